/*
 * Drives the shape and sticker strips through a controller built on the shell fixture, and judges
 * the result by saved defaults, recorded events and sounds, visible panels and the canvas model's
 * pen. Sticker pictures are real PNG files written under the fixture's root, and the shared
 * sticker library turns their folders into groups. Several tests write a picture after the library
 * was read, confirm that it is not listed yet, then open the panel or another workspace and look
 * again. Time moves only when a test advances the fixture's clock, so sliding and springing can be
 * checked at chosen moments.
 */
#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <functional>

#include "app/canvas/CanvasView.h"
#include "app/look/ToolStrips.h"
#include "app/panels/Panels.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/tests/shell_fixture.h"

namespace shelltest {
namespace strips_controller_test {

using shell::DrawingTool;
using shell::StencilShape;

// Encodes a 20 by 20 square in memory. The string keeps the array's full length, zero bytes
// included, so streaming it to a binary file writes the whole PNG.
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
  // The sticker folders are written before start(), so they are there when the library is first
  // read. Sounds and events are cleared last, so a test sees none left over from starting and
  // opening.
  StripsTest() {
    fs::path stickers = fs::path(root) / "Zazez" / "Stickers";
    for (auto [name, colour] : {std::pair{"a.png", Qt::red}, {"b.png", Qt::green}, {"c.png", Qt::blue}}) {
      fs::create_directories(stickers / "Ones");
      // An output stream creates no folders, so the group's folder has to exist first. The
      // temporary stream closes at the end of the statement, leaving a complete file.
      std::ofstream(stickers / "Ones" / name, std::ios::binary) << pngOf(colour);
    }
    fs::create_directories(stickers / "Empty");
    make().start();
    open();
    sounds.clear();
    events.clear();
  }
  canvas::StickerLibrary& library() { return *canvas::StickerLibrary::shared(); }
  // Looks the group up by id on each call, so a check made after the folder is read again sees the
  // new list. A missing group throws, which fails the test at once.
  const canvas::StickerGroup& ones() {
    for (const auto& g : library().groups())
      if (g.id() == "Ones") return g;
    throw std::runtime_error("no group Ones");
  }
};

TEST_F(StripsTest, PickingShapesAndFills) {
  zazez->pickTool(DrawingTool::stencil);
  // Cleared again so that the exact lists below hold only what picking the shape adds.
  sounds.clear();
  events.clear();
  zazez->pickShapeNumber(2);
  EXPECT_EQ(defaults->text("stencilShape"), "circle");
  EXPECT_EQ(events, std::vector<std::string>{"stencil_shape_picked shape=circle"});
  EXPECT_EQ(sounds, std::vector<std::string>{"tick@1.0"});
  // Emptied first, so text found afterwards must come from picking the area.
  zazez->hintLine().clear();
  zazez->pickShape(StencilShape::area);
  EXPECT_TRUE(zazez->hintLine().text()) << "the area's hint";
  EXPECT_TRUE(zazez->panels()->isVisible(shell::Panel::stencil));
  auto& model = zazez->canvas().model;
  std::vector<std::optional<std::string>> stored;
  // Three steps go round the fills: hatch, wash, then no stored value at all.
  for (int i = 0; i < 3; ++i) {
    model.hooks().onStepFill();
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
  zazez->useSettings([&](shell::StoredSettings& set) { set.stickerGroupID = "Gone"; });
  // A fatal check, because the next line dereferences the group.
  ASSERT_TRUE(zazez->stickerGroup());
  EXPECT_EQ(zazez->stickerGroup()->id(), library().groups().front().id());
  zazez->strips().pickStickerGroup("Ones");
  EXPECT_EQ(defaults->text("stickerGroup"), "Ones");
  EXPECT_TRUE(events.empty());
  sounds.clear();
  // Numbers count from zero: with three stickers 0 to 2 are valid, so 5 is ignored and 2 picks the
  // last.
  zazez->pickStickerNumber(5);
  EXPECT_TRUE(sounds.empty()) << "out of range: nothing";
  zazez->pickStickerNumber(2);
  EXPECT_EQ(defaults->text("sticker"), ones().stickers[2]);
  EXPECT_EQ(zazez->canvas().model.pen().stickerID, ones().stickers[2]);
  EXPECT_EQ(events, std::vector<std::string>{"sticker_picked"});
  auto strip = zazez->stickerStrip();
  ASSERT_TRUE(strip.current);
  // The strip's current is an optional index into its groups, hence the check before it is
  // dereferenced.
  EXPECT_EQ(strip.groups[*strip.current].name, "Ones");
  EXPECT_EQ(strip.chosen, ones().stickers[2]);
}

// Opening with the stickers in hand reads their folder again: one added while shut is in the group.
TEST_F(StripsTest, OpeningWithTheStickersInHandFindsOnesAddedMeanwhile) {
  zazez->pickTool(DrawingTool::sticker);
  // The panel is slid shut and given two seconds before the file is added, so only the later
  // open() can find it.
  zazez->slide(0);
  clock.advance(2);
  ASSERT_EQ(ones().stickers.size(), 3u);
  std::ofstream(fs::path(root) / "Zazez" / "Stickers" / "Ones" / "d.png", std::ios::binary)
      << pngOf(Qt::black);
  open();
  ASSERT_EQ(zazez->state().tool(), DrawingTool::sticker);
  EXPECT_EQ(ones().stickers.size(), 4u);
}

// Taking up the stickers with none chosen, or one whose picture is gone, puts the group's first in hand.
TEST_F(StripsTest, TheStickersComeWithOneInHand) {
  zazez->useSettings([&](shell::StoredSettings& set) {
    set.stickerGroupID = "Ones";
    set.stickerID = std::nullopt;
  });
  zazez->pickTool(DrawingTool::sticker);
  EXPECT_EQ(zazez->settings().stickerID, ones().stickers.front());
  EXPECT_EQ(zazez->canvas().model.pen().stickerID, ones().stickers.front());
  // The tool is put down first, so that picking it again counts as taking it up with the missing
  // sticker stored.
  zazez->pickTool(std::nullopt);
  zazez->useSettings([&](shell::StoredSettings& set) { set.stickerID = "Ones/gone.png"; });
  zazez->pickTool(DrawingTool::sticker);
  EXPECT_EQ(zazez->canvas().model.pen().stickerID, ones().stickers.front());
}

TEST_F(StripsTest, TheChosenStickerSpringsOutAndTheOldOneBack) {
  zazez->pickTool(DrawingTool::sticker);
  // A copy of the ids, used for the rest of the test.
  auto ids = ones().stickers;
  zazez->pickSticker(ids[0]);
  // Long enough for the first spring to settle at exactly 1, so its way back starts from a known
  // place.
  clock.advance(5);
  EXPECT_EQ(zazez->strips().stickerLift(ids[0]), 1);
  zazez->pickSticker(ids[1]);
  EXPECT_EQ(zazez->strips().stickerLift(ids[1]), 0) << "starts where it stood";
  EXPECT_EQ(zazez->strips().stickerLift(ids[0]), 1);
  double peak = 0, low = 1;
  // Samples 1.2 seconds in steps of 0.02. A spring with damping 0.6 overshoots by exp(-0.6π /
  // 0.8), about 0.095, so the rising lift peaks near 1.095 and the falling one dips to about
  // -0.095. The tolerance of 0.01 leaves room for a peak between two samples.
  for (int i = 0; i < 60; ++i) {
    clock.advance(0.02);
    peak = std::max(peak, zazez->strips().stickerLift(ids[1]));
    low = std::min(low, zazez->strips().stickerLift(ids[0]));
  }
  // Damping 0.6 overshoots by about a tenth before it settles.
  EXPECT_NEAR(peak, 1.095, 0.01);
  EXPECT_NEAR(low, -0.095, 0.01);
  // After two more seconds both springs must rest on their exact ends, so the checks compare for
  // equality.
  clock.advance(2);
  EXPECT_EQ(zazez->strips().stickerLift(ids[1]), 1);
  EXPECT_EQ(zazez->strips().stickerLift(ids[0]), 0);
  EXPECT_EQ(zazez->strips().stickerLift(ids[2]), 0);
  // Picking the same sticker again springs nothing.
  zazez->pickSticker(ids[1]);
  EXPECT_EQ(zazez->strips().stickerLift(ids[1]), 1);
}

// Installing shipped packs may take seconds; windows that exist meanwhile look started while the
// open key is not heard yet. The library is whole before the first window is made.
class StartOrderTest : public ShellFixture {};

// Reads the library as it stands and dereferences the shared pointer, so a controller must have
// been started before.
bool listed(const std::string& name) {
  const auto& groups = canvas::StickerLibrary::shared()->groups();
  return std::any_of(groups.begin(), groups.end(), [&](const auto& g) { return g.id() == name; });
}

// A group put in the stickers folder while the panel was shut shows when it opens with the
// sticker tool in hand.
TEST_F(StripsTest, TheStickersFolderIsReadAgainWhenThePanelOpensWithTheStickerTool) {
  zazez->pickTool(DrawingTool::sticker);
  zazez->slide(0);
  clock.advance(2);
  fs::path stickers = fs::path(root) / "Zazez" / "Stickers";
  fs::create_directories(stickers / "Later");
  std::ofstream(stickers / "Later" / "d.png", std::ios::binary) << pngOf(Qt::yellow);
  // Shows that writing the folder alone changes nothing, so the group found later comes from
  // opening.
  ASSERT_FALSE(listed("Later"));
  open();
  ASSERT_EQ(zazez->state().tool(), DrawingTool::sticker);
  EXPECT_TRUE(listed("Later")) << "opened with the sticker tool in hand";
}

// Built on the plain fixture because the test installs its own two workspaces before the
// controller is made.
class StickersAcrossWorkspaces : public ShellFixture {};

TEST_F(StickersAcrossWorkspaces, OpeningAnotherWorkspaceReadsTheStickersAgain) {
  install({{"A", workspaceFolder("a")}, {"B", workspaceFolder("b")}});
  make().start();
  open();
  // The new group goes into the first workspace's folder although the second is opened below.
  fs::create_directories(fs::path(root) / "a" / "Stickers" / "Fresh");
  std::ofstream(fs::path(root) / "a" / "Stickers" / "Fresh" / "e.png", std::ios::binary) << pngOf(Qt::cyan);
  ASSERT_FALSE(listed("Fresh"));
  zazez->openWorkspace(sheets::ZazezFolder::shared()->list()[1].id);
  // Confirms that entry 1 of the list was B before the stickers are judged.
  ASSERT_EQ(sheets::ZazezFolder::shared()->current()->name, "B");
  EXPECT_TRUE(listed("Fresh")) << "the shared stickers, read again for the workspace opened";
}

struct WatchedWindows : platform::FakeWindows {
  std::function<void()> firstMark;
  // The callback runs before the base class handles the mark, while the list of marked panels is
  // still empty, so it sees the state just ahead of the first window. Without a callback the call
  // simply passes through.
  void markPanel(uint64_t id) override {
    if (marked.empty() && firstMark) firstMark();
    FakeWindows::markPanel(id);
  }
};

TEST_F(StartOrderTest, StickerLibraryIsReadyBeforeAnyWindow) {
  fs::create_directories(fs::path(root) / "Zazez" / "Stickers" / "Ones");
  std::ofstream(fs::path(root) / "Zazez" / "Stickers" / "Ones" / "a.png", std::ios::binary) << pngOf(Qt::red);
  WatchedWindows watched;
  std::vector<std::string> seen;
  bool installed = false;
  // Captures locals by reference; they are declared before the controller and so outlive it.
  watched.firstMark = [&] {
    auto* library = canvas::StickerLibrary::shared();
    installed = library != nullptr;
    if (library)
      for (const auto& g : library->groups()) seen.push_back(g.id());
  };
  // Constructed directly instead of through make(), so that the watched windows can take the place
  // of the fixture's own.
  auto controller = std::make_unique<shell::ZazezController>(
      shell::Desktop{*defaults, clock, keys, hotKeys, watched, trash, root + "/Zazez"});
  controller->state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
  controller->start();
  EXPECT_TRUE(installed);
  // The exact list also shows that the callback ran once, since a second run would add the group
  // again.
  EXPECT_EQ(seen, std::vector<std::string>{"Ones"});
  EXPECT_FALSE(watched.marked.empty());
}

}  // namespace strips_controller_test
}  // namespace shelltest
