#include <QBuffer>
#include <QImage>

#include "app/canvas/CanvasView.h"
#include "app/canvas/StickerLibrary.h"
#include "app/look/ToolStrips.h"
#include "app/shell/Panels.h"
#include "app/tests/shell_fixture.h"

namespace shelltest {
namespace strips_controller_test {

using shell::DrawingTool;
using shell::StencilShape;

std::string pngOf(QColor colour) {
  QImage image(20, 20, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

class StripsTest : public ShellFixture {
 protected:
  StripsTest() {
    fs::path stickers = fs::path(root) / "Zazez" / "Stickers";
    for (auto [name, colour] : {std::pair{"a.png", Qt::red}, {"b.png", Qt::green}, {"c.png", Qt::blue}}) {
      fs::create_directories(stickers / "Ones");
      std::ofstream(stickers / "Ones" / name, std::ios::binary) << pngOf(colour);
    }
    fs::create_directories(stickers / "Empty");
    make().start();
    open();
    sounds.clear();
    events.clear();
  }
  canvas::StickerLibrary& library() { return *canvas::StickerLibrary::shared(); }
  const canvas::StickerGroup& ones() {
    for (const auto& g : library().groups())
      if (g.id() == "Ones") return g;
    throw std::runtime_error("no group Ones");
  }
};

TEST_F(StripsTest, PickingShapesAndFills) {
  zazez->pickTool(DrawingTool::stencil);
  sounds.clear();
  events.clear();
  zazez->pickShapeNumber(2);
  EXPECT_EQ(defaults->text("stencilShape"), "circle");
  EXPECT_EQ(events, std::vector<std::string>{"stencil_shape_picked shape=circle"});
  EXPECT_EQ(sounds, std::vector<std::string>{"tick@1.0"});
  zazez->hint.reset();
  zazez->pickShape(StencilShape::area);
  EXPECT_TRUE(zazez->hint) << "the area's hint";
  EXPECT_TRUE(zazez->panels()->isVisible(shell::Panel::stencil));
  auto& model = zazez->canvas().model;
  std::vector<std::optional<std::string>> stored;
  for (int i = 0; i < 3; ++i) {
    model.onStepFill();
    stored.push_back(defaults->text("stencilFill"));
  }
  EXPECT_EQ(stored, (std::vector<std::optional<std::string>>{"hatch", "wash", std::nullopt}));
  zazez->pickTool(DrawingTool::pencil);
  EXPECT_FALSE(zazez->panels()->isVisible(shell::Panel::stencil));
}

TEST_F(StripsTest, PickingStickersAndGroups) {
  zazez->pickTool(DrawingTool::sticker);
  EXPECT_TRUE(zazez->panels()->isVisible(shell::Panel::sticker));
  events.clear();
  ASSERT_EQ(ones().stickers.size(), 3u);
  // A stored group naming no folder: the first group is in hand.
  zazez->settings.stickerGroupID = "Gone";
  ASSERT_TRUE(zazez->stickerGroup());
  EXPECT_EQ(zazez->stickerGroup()->id(), library().groups().front().id());
  zazez->pickStickerGroup("Ones");
  EXPECT_EQ(defaults->text("stickerGroup"), "Ones");
  EXPECT_TRUE(events.empty());
  sounds.clear();
  zazez->pickStickerNumber(5);
  EXPECT_TRUE(sounds.empty()) << "out of range: nothing";
  zazez->pickStickerNumber(2);
  EXPECT_EQ(defaults->text("sticker"), ones().stickers[2]);
  EXPECT_EQ(zazez->canvas().model.stickerID, ones().stickers[2]);
  EXPECT_EQ(events, std::vector<std::string>{"sticker_picked"});
  auto strip = zazez->stickerStrip();
  ASSERT_TRUE(strip.current);
  EXPECT_EQ(strip.groups[*strip.current].name, "Ones");
  EXPECT_EQ(strip.chosen, ones().stickers[2]);
}

}  // namespace strips_controller_test
}  // namespace shelltest
