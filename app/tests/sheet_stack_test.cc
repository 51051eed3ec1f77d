#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWheelEvent>

#include "app/canvas/CanvasView.h"
#include "app/look/SheetStack.h"
#include "app/shell/EdgeViews.h"
#include "app/tests/shell_fixture.h"
#include "app/welcome/QuestTour.h"

namespace look {
namespace sheet_stack_test {

using shell::ZazezEdge;

TEST(SheetStack, CountsAndLifts) {
  for (auto [stored, drawn] : {std::pair<size_t, int>{0, 1}, {1, 1}, {5, 5}, {7, 5}})
    EXPECT_EQ(stackCount({.sheets = stored}), drawn) << stored;
  // Five sheets, closed and still: the front sheet hangs 9 below the top line, each behind 3
  // less; hovered, 26 down to 14.
  auto bottoms = [](const StackState& s) {
    std::vector<double> out;
    for (const auto& sheet : pileSheets(s, stackLift(s))) out.insert(out.begin(), sheet.frame.bottom());
    return out;
  };
  EXPECT_EQ(bottoms({.sheets = 5}), (std::vector<double>{9, 6, 3, 0, -3}));
  EXPECT_EQ(bottoms({.sheets = 5, .hovering = true}), (std::vector<double>{26, 23, 20, 17, 14}));
  EXPECT_EQ(stackLift({.openness = 1}), 26);
  EXPECT_EQ(stackLift({.pull = 1}), 26);
  // The tour's invitation lifts the pile; it bobs only without reduce motion, pull or hover.
  EXPECT_EQ(stackLift({.invite = true, .reduceMotion = true}), 26);
  EXPECT_FALSE(stackBobs({.invite = true, .reduceMotion = true}));
  EXPECT_TRUE(stackBobs({.invite = true}));
  EXPECT_FALSE(stackBobs({.hovering = true, .invite = true}));
  EXPECT_EQ(bobOffset(0.5), 0);
  EXPECT_GT(bobOffset(1.15), 8);
  EXPECT_NEAR(bobOffset(1.6 + 0.5), 0, 1e-9);
}

// The pile on the top edge at 4 pixels a point.
QImage drawn(const StackState& s, double lift) {
  QSizeF size = stackPanelSize(s);
  QImage image(int(size.width() * 4), int(size.height() * 4), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.scale(4, 4);
  drawStack(p, s, lift, 0);
  return image;
}

// The far right and bottom of the outlines, in points.
QPointF inkExtent(const QImage& image) {
  QPointF far(-1, -1);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QRgb c = image.pixel(x, y);
      if (qAlpha(c) > 200 && qRed(c) < 120)
        far = QPointF(std::max(far.x(), x / 4.0), std::max(far.y(), y / 4.0));
    }
  return far;
}

TEST(SheetStack, DrawsOneToFiveEdgesTurnedForTheEdge) {
  apptest::ensureApp();
  // Each sheet behind reaches 2.5 further right and the pile shifts 1.2 left per extra sheet, so
  // the hovered outline's right end tells how many are drawn; the front sheet's bottom is the lift.
  const std::pair<size_t, int> counts[] = {{0, 1}, {7, 5}};
  for (auto [stored, shown] : counts) {
    StackState s{.sheets = stored, .edge = ZazezEdge::top};
    EXPECT_EQ(int(pileSheets(s, 9).size()), shown);
    QPointF hovered = inkExtent(drawn(s, 26));
    EXPECT_NEAR(hovered.x(), 57 + 1.3 * (shown - 1), 1.0) << stored;
    EXPECT_NEAR(hovered.y(), 26, 1.0) << stored;
    EXPECT_NEAR(inkExtent(drawn(s, 9)).y(), 9, 1.0) << stored;
  }

  StackState left{.sheets = 1, .size = ZazezSize::large, .edge = ZazezEdge::left};
  EXPECT_EQ(stackPanelSize(left), QSizeF(70 * 1.25, 64 * 1.25));
  // On the left edge the sheets hang rightward: the pile's top line is the panel's left side.
  QPointF top = pileToPanel(left).map(QPointF(32, 0)), hanging = pileToPanel(left).map(QPointF(32, 20));
  EXPECT_GT(hanging.x(), top.x());
  EXPECT_NEAR(hanging.y(), top.y(), 1e-9);
  StackState bottom{.edge = ZazezEdge::bottom};
  EXPECT_LT(pileToPanel(bottom).map(QPointF(32, 20)).y(), pileToPanel(bottom).map(QPointF(32, 0)).y());
}

TEST(SheetStack, RuledSheetHasRulesEverySixAndAMargin) {
  apptest::ensureApp();
  QImage image(50 * 4, 60 * 4, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.scale(4, 4);
    drawSheetEdge(p, QRectF(0, 0, 50, 60), ZazezTheme::afterSchool, true);
  }
  auto blueish = [&](double x, double y) {
    QRgb c = image.pixel(int(x * 4), int(y * 4));
    return qBlue(c) > qRed(c) + 20;
  };
  for (double y : {16.0, 22.0, 28.0, 52.0}) EXPECT_TRUE(blueish(30, y)) << y;
  for (double y : {13.0, 19.0, 25.0}) EXPECT_FALSE(blueish(30, y)) << y;
  QRgb margin = image.pixel(9 * 4, 10 * 4);
  EXPECT_GT(qRed(margin), qBlue(margin) + 20);
  QRgb beside = image.pixel(12 * 4, 10 * 4);
  EXPECT_EQ(qRed(beside), 255);
}

TEST(SheetStack, WheelFlips) {
  using P = ScrollFlipper::Phase;
  ScrollFlipper f;
  // Exactly 30 does not flip; one more flips toward the list's start and starts again.
  EXPECT_EQ(f.feed(true, 30, P::began), std::nullopt);
  EXPECT_EQ(f.feed(true, 1, P::changed), -1);
  EXPECT_EQ(f.scrolled, 0);
  int flips = 0;
  for (int i = 0; i < 100; ++i) flips += f.feed(true, -1, i ? P::changed : P::began).has_value();
  EXPECT_EQ(flips, 3);
  EXPECT_EQ(f.feed(true, 500, P::momentum), std::nullopt);
  EXPECT_EQ(f.feed(false, -1, P::none), 1);
  EXPECT_EQ(f.feed(false, 0, P::none), std::nullopt);

  // From Qt: a notch flips once, a touchpad's small angle steps gather, momentum never counts.
  auto wheel = [](QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
    return QWheelEvent(QPointF(), QPointF(), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false);
  };
  ScrollFlipper q;
  EXPECT_EQ(q.feed(wheel({}, {0, 120}, Qt::NoScrollPhase)), -1);
  EXPECT_EQ(q.feed(wheel({}, {0, -120}, Qt::NoScrollPhase)), 1);
  EXPECT_EQ(q.feed(wheel({}, {0, 100}, Qt::ScrollBegin)), std::nullopt);  // 25
  EXPECT_EQ(q.feed(wheel({}, {0, 24}, Qt::ScrollUpdate)), -1);            // 31
  EXPECT_EQ(q.feed(wheel({0, 40}, {0, 120}, Qt::ScrollMomentum)), std::nullopt);
  EXPECT_EQ(q.feed(wheel({0, 40}, {0, 120}, Qt::ScrollUpdate)), -1);
}

class StackPull : public shelltest::ShellFixture {};

TEST_F(StackPull, TearsOffPastTwentyEightAndClicksToggleTheBrowser) {
  auto& z = make();
  z.useSettings([&](shell::StoredSettings& set) { set.edge = ZazezEdge::right; });
  shell::EdgeViews views(z);
  views.reduceMotion = true;
  // On the right edge the pile hangs leftward: a pull is the pointer moving left.
  auto pull = [&](double by) {
    views.dragStack({500, 300}, {500 - 2, 300});
    views.dragStack({500, 300}, {500 - by, 300});
    double shown = views.shownPull();
    views.releaseStack();
    return shown;
  };
  // A drawn sheet, so a tear-off has something to save.
  z.canvas().model.setStrokes({shelltest::ShellFixture::inkedSheet().strokes});
  EXPECT_EQ(pull(28), 28);
  EXPECT_EQ(z.side().tornOff(), 0);
  EXPECT_EQ(pull(28.5), 28.5);
  EXPECT_EQ(z.side().tornOff(), 1);
  EXPECT_EQ(pull(60), 40);
  // Toward the edge: no pull, no tear-off and no click.
  sounds.clear();
  EXPECT_EQ(pull(-20), 0);
  EXPECT_TRUE(sounds.empty() || sounds.back() != "swish@1.0");
  EXPECT_FALSE(z.side().showingSheets());

  sounds.clear();
  views.clickStack();
  EXPECT_TRUE(z.side().showingSheets());
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "swish@1.0"), 1);
  views.clickStack();
  EXPECT_FALSE(z.side().showingSheets());
}

// The tour's tear-off quest lifts the pile and bobs it, from the moment the quest begins until
// it lands, and no longer once the tour is over.
TEST_F(StackPull, TheTearOffQuestLiftsAndBobsThePile) {
  make().start();
  auto* views = zazez->edgeViews();
  ASSERT_TRUE(views);
  views->reduceMotion = false;
  for (int i = 0; i < 60; ++i) clock.advance(1.0 / 60);
  ASSERT_NEAR(views->shownLift(), 9, 0.01);
  zazez->startQuests(welcome::Quest::keep, false);
  EXPECT_TRUE(views->stackState().invite);
  EXPECT_TRUE(views->bobbing());
  for (int i = 0; i < 60; ++i) clock.advance(1.0 / 60);
  EXPECT_NEAR(views->shownLift(), 26, 0.5);
  zazez->quests()->advance(welcome::Quest::keep);
  EXPECT_FALSE(views->stackState().invite);
  EXPECT_FALSE(views->bobbing());
  for (int i = 0; i < 60; ++i) clock.advance(1.0 / 60);
  EXPECT_NEAR(views->shownLift(), 9, 0.5);
}

}  // namespace sheet_stack_test
}  // namespace look
