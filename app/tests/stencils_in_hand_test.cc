#include <gtest/gtest.h>

#include "app/canvas/CanvasView.h"
#include "app/tests/shell_fixture.h"

namespace shell {
namespace {

class StencilsInHandTest : public shelltest::ShellFixture {
 protected:
  void SetUp() override {
    StickerLibrary::shared().groups = {{"/stickers/Faces", {"smile", "wink", "frown"}},
                                       {"/stickers/Stars", {"gold", "silver"}}};
    make().start();
    open();
  }
  void TearDown() override { StickerLibrary::shared().groups.clear(); }
  canvas::CanvasModel& model() { return zazez->canvas().model; }
};

TEST_F(StencilsInHandTest, NumberKeysPickShapesAndTheAreaHints) {
  zazez->setTool(DrawingTool::stencil);
  model().onPickShape(8);
  EXPECT_EQ(zazez->settings.stencilShape, StencilShape::area);
  EXPECT_EQ(defaults->text("stencilShape"), "area");
  EXPECT_EQ(events.back(), "stencil_shape_picked shape=area");
  EXPECT_EQ(model().stencilShape, StencilShape::area) << "the canvas draws the shape in hand";
  std::string areaHint = zazez->hint.value_or("");
  EXPECT_NE(areaHint.find("Area"), std::string::npos);
  model().onPickShape(0);
  EXPECT_EQ(zazez->settings.stencilShape, StencilShape::square);
  EXPECT_EQ(zazez->hint.value_or(""), areaHint) << "other shapes leave the hint line alone";
  EXPECT_EQ(zazez->tool, DrawingTool::stencil);
}

TEST_F(StencilsInHandTest, FillSteps) {
  zazez->setStencilFill(std::nullopt);
  std::vector<std::optional<ShapeFill>> seen;
  for (int i = 0; i < 3; ++i) {
    zazez->stepFill();
    seen.push_back(zazez->settings.stencilFill);
  }
  EXPECT_EQ(seen, (std::vector<std::optional<ShapeFill>>{ShapeFill::hatch, ShapeFill::wash, std::nullopt}));
  EXPECT_FALSE(defaults->text("stencilFill"));
  EXPECT_EQ(sounds.back(), "tick@1.0");
}

TEST_F(StencilsInHandTest, TheStickerGroupInHandAndSteppingThroughIt) {
  zazez->settings.stickerGroupID = "Gone";
  ASSERT_TRUE(zazez->stickerGroup());
  EXPECT_EQ(zazez->stickerGroup()->folder, "/stickers/Faces") << "a missing folder falls back to the first";
  zazez->settings.stickerGroupID = "Stars";
  EXPECT_EQ(zazez->stickerGroup()->folder, "/stickers/Stars");
  zazez->settings.stickerGroupID = "Faces";

  struct Case {
    std::optional<std::string> from;
    int step;
    std::string to;
  };
  const Case cases[] = {
      {"frown", 1, "smile"},                         // past the last comes the first
      {"smile", -1, "frown"}, {"gold", 1, "smile"},  // from another group: the first, whichever way
      {"gold", -1, "smile"},  {std::nullopt, -1, "smile"},
  };
  events.clear();
  for (const auto& c : cases) {
    zazez->settings.stickerID = c.from;
    zazez->stepSticker(c.step);
    EXPECT_EQ(zazez->settings.stickerID, c.to);
    EXPECT_EQ(defaults->text("sticker"), c.to);
    EXPECT_EQ(model().stickerID, c.to);
  }
  EXPECT_TRUE(events.empty()) << "stepping sends nothing";

  zazez->settings.stickerID = "smile";
  sounds.clear();
  zazez->pickStickerAt(4);
  EXPECT_EQ(zazez->settings.stickerID, "smile") << "no fifth sticker in a group of three";
  EXPECT_TRUE(sounds.empty());
  zazez->pickStickerAt(1);
  EXPECT_EQ(zazez->settings.stickerID, "wink");
  EXPECT_EQ(events.back(), "sticker_picked");
}

TEST_F(StencilsInHandTest, TabStepsTheThreadColourWithThePin) {
  zazez->setTool(DrawingTool::pin);
  const auto& palette = sheets::Pin::colors();
  model().threadColor = palette[4];
  EXPECT_TRUE(model().onNextColour(false));
  EXPECT_EQ(model().threadColor, palette[0]);
  EXPECT_EQ(sounds.back(), "tick@1.0");
}

}  // namespace
}  // namespace shell
