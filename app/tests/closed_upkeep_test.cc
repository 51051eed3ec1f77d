// The shut panel hands back its drawings and free heap once it has rested, once per close.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "app/canvas/CanvasView.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/shell/ClosedUpkeep.h"
#include "app/tests/shell_fixture.h"

namespace shelltest {
namespace closed_upkeep_test {

using shell::ClosedUpkeep;
constexpr double kRest = ClosedUpkeep::kRest;

// Steps of a panel's life, each followed by the hand-backs made so far.
struct Step {
  enum Kind { closing, openness, wait } kind;
  double value = 0;
  int givenBack = 0;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(ClosedUpkeep, OncePerCloseAfterRestingShut) {
  const std::vector<Case> cases{
      {"a slide shut hands back once, only after resting",
       {{Step::openness, 1, 0},
        {Step::closing, 0, 0},
        {Step::openness, 0.7, 0},
        {Step::wait, kRest, 0},  // mid-slide: nothing
        {Step::openness, 0.2, 0},
        {Step::openness, 0, 0},
        {Step::wait, kRest - 0.1, 0},
        {Step::wait, 0.2, 1},
        {Step::openness, 0, 1},  // shut again without a close in between: nothing more
        {Step::wait, 10 * kRest, 1}}},
      {"opening before the rest is over puts it off to the next rest shut",
       {{Step::closing, 0, 0},
        {Step::openness, 0, 0},
        {Step::wait, kRest / 2, 0},
        {Step::openness, 0.4, 0},
        {Step::wait, 10 * kRest, 0},
        {Step::openness, 0, 0},
        {Step::wait, kRest, 1}}},
      {"a close under way when another comes owes one hand-back",
       {{Step::closing, 0, 0},
        {Step::openness, 0, 0},
        {Step::wait, kRest / 2, 0},
        {Step::closing, 0, 0},
        {Step::openness, 0, 0},
        {Step::wait, kRest / 2, 1},
        {Step::wait, 10 * kRest, 1}}},
      {"each close that rests hands back",
       {{Step::closing, 0, 0},
        {Step::openness, 0, 0},
        {Step::wait, kRest, 1},
        {Step::openness, 1, 1},
        {Step::closing, 0, 1},
        {Step::openness, 0, 1},
        {Step::wait, kRest, 2}}},
      {"shut without a close owes nothing", {{Step::openness, 0, 0}, {Step::wait, 10 * kRest, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeClock clock;
    platform::FakeHeap heap;
    int drops = 0;
    ClosedUpkeep upkeep(clock, &heap, [&] {
      EXPECT_EQ(heap.givenBack, drops++) << "the drawings go first, so their pages go back too";
    });
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.kind == Step::closing) upkeep.closing();
      if (s.kind == Step::openness) upkeep.openness(s.value);
      if (s.kind == Step::wait) clock.advance(s.value);
      EXPECT_EQ(heap.givenBack, s.givenBack) << "after step " << i;
      EXPECT_EQ(drops, heap.givenBack);
    }
  }
}

TEST(ClosedUpkeep, NothingFiresOnceGoneAndNoHeapIsFine) {
  platform::FakeClock clock;
  platform::FakeHeap heap;
  int dropped = 0;
  {
    ClosedUpkeep upkeep(clock, &heap, [&] { ++dropped; });
    upkeep.closing();
    upkeep.openness(0);
  }
  clock.advance(10 * kRest);
  EXPECT_EQ(heap.givenBack, 0);
  EXPECT_EQ(clock.pending(), 0u);
  ClosedUpkeep bare(clock, nullptr, [&] { ++dropped; });
  bare.closing();
  bare.openness(0);
  clock.advance(kRest);
  EXPECT_EQ(dropped, 1);
}

// A save and the reading after it use much and let go of it: once the work has been quiet for a
// rest, open or shut, the free pages go back, and nothing kept is dropped.
TEST(ClosedUpkeep, QuietWorkGivesBackTheFreeHeapOnly) {
  platform::FakeClock clock;
  platform::FakeHeap heap;
  int dropped = 0;
  bool reading = false;
  ClosedUpkeep upkeep(clock, &heap, [&] { ++dropped; });
  upkeep.busy = [&] { return reading; };
  upkeep.openness(1);
  upkeep.worked();
  clock.advance(kRest / 2);
  upkeep.worked();  // more work puts it off
  clock.advance(kRest - 0.1);
  EXPECT_EQ(heap.givenBack, 0);
  reading = true;
  clock.advance(0.2);
  EXPECT_EQ(heap.givenBack, 0) << "not while a reading is under way";
  clock.advance(3 * kRest);
  EXPECT_EQ(heap.givenBack, 0);
  reading = false;
  clock.advance(kRest);
  EXPECT_EQ(heap.givenBack, 1);
  clock.advance(10 * kRest);
  EXPECT_EQ(heap.givenBack, 1) << "once per run of work";
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(clock.pending(), 0u);
}

// What the next save makes again at a cost goes only after a long quiet: a pause between lines,
// with a save in it, keeps it, lines drawn since the last save keep it until the next one has
// rested, and a reading under way puts it off.
TEST(ClosedUpkeep, LongQuietLetsGoOfWhatSavesKeep) {
  platform::FakeClock clock;
  platform::FakeHeap heap;
  int settled = 0;
  int settledLong = 0;
  bool reading = false;
  bool drawn = false;
  ClosedUpkeep upkeep(clock, &heap, {});
  upkeep.busy = [&] { return reading; };
  upkeep.unsaved = [&] { return drawn; };
  upkeep.settle = [&] { ++settled; };
  upkeep.settleLong = [&] {
    ++settledLong;
    EXPECT_EQ(heap.givenBack, settled + settledLong - 1) << "its pages go back after it";
  };
  upkeep.openness(1);
  upkeep.worked();
  clock.advance(kRest);
  EXPECT_EQ(settled, 1);
  clock.advance(ClosedUpkeep::kLongRest - 0.1);
  upkeep.worked();  // the next line's save
  clock.advance(kRest + ClosedUpkeep::kLongRest - 0.1);
  EXPECT_EQ(settled, 2);
  EXPECT_EQ(settledLong, 0);
  clock.advance(0.2);
  EXPECT_EQ(settledLong, 1);
  EXPECT_EQ(heap.givenBack, 3);
  clock.advance(10 * ClosedUpkeep::kLongRest);
  EXPECT_EQ(settledLong, 1) << "once per run of work";

  upkeep.worked();
  clock.advance(kRest);
  reading = true;
  clock.advance(3 * ClosedUpkeep::kLongRest);
  EXPECT_EQ(settledLong, 1) << "not while a reading is under way";
  reading = false;
  clock.advance(ClosedUpkeep::kLongRest);
  EXPECT_EQ(settledLong, 2);
  EXPECT_EQ(heap.givenBack, 5);

  upkeep.worked();
  clock.advance(kRest);
  drawn = true;  // lines drawn after the save, the next save not yet due
  clock.advance(10 * ClosedUpkeep::kLongRest);
  EXPECT_EQ(settledLong, 2);
  drawn = false;
  upkeep.worked();  // their save
  clock.advance(kRest + ClosedUpkeep::kLongRest);
  EXPECT_EQ(settledLong, 3);
  EXPECT_EQ(clock.pending(), 0u);
}

class ClosedUpkeepShell : public ShellFixture {
 protected:
  void SetUp() override {
    make();
    zazez->start();
  }
  // A view bitmap and a kept layer, as a frame of the open sheet leaves them.
  void drawFrame() {
    auto& model = zazez->canvas().model;
    model.renderCache().cache = QImage(64, 40, QImage::Format_ARGB32_Premultiplied);
    QImage frame(64, 40, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    canvas::LayerKey key;
    key.add(int64_t{7});
    ASSERT_TRUE(canvas::drawThroughLayer(p, key, QRectF(4, 4, 20, 10), QPainter::CompositionMode_SourceOver,
                                         [](QPainter& on) { on.fillRect(QRectF(4, 4, 20, 10), Qt::blue); }));
    ASSERT_GT(canvas::keptLayerBytes(), 0u);
  }
  bool drawingsKept() { return zazez->canvas().model.renderCache().cache && canvas::keptLayerBytes() > 0; }
};

TEST_F(ClosedUpkeepShell, TheStartAndEachCloseHandBackOnceShut) {
  clock.advance(kRest);
  EXPECT_EQ(heap.givenBack, 1) << "the start's leftovers, once it rests shut";
  clock.advance(10 * kRest);
  EXPECT_EQ(heap.givenBack, 1);

  open();
  drawFrame();
  clock.advance(10 * kRest);
  EXPECT_EQ(heap.givenBack, 1) << "never while open";
  EXPECT_TRUE(drawingsKept());

  zazez->slide(0);
  clock.advance(0.05);
  EXPECT_FALSE(zazez->slider().isOpen());
  EXPECT_GT(zazez->slider().openness(), 0) << "still sliding";
  clock.advance(1);
  ASSERT_EQ(zazez->slider().openness(), 0);
  EXPECT_EQ(heap.givenBack, 1) << "the slide and the save closing sets off go first";
  EXPECT_TRUE(drawingsKept());
  clock.advance(kRest);
  EXPECT_EQ(heap.givenBack, 2);
  EXPECT_FALSE(zazez->canvas().model.renderCache().cache);
  EXPECT_EQ(canvas::keptLayerBytes(), 0u);

  // Opened again within the rest: nothing until it rests shut.
  open();
  zazez->slide(0);
  clock.advance(1);
  zazez->slide(1);
  clock.advance(10 * kRest);
  EXPECT_EQ(heap.givenBack, 2);
  zazez->slide(0);
  clock.advance(1 + kRest);
  EXPECT_EQ(heap.givenBack, 3);
}

}  // namespace closed_upkeep_test
}  // namespace shelltest
