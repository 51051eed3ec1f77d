// The search tab at the edge: how far it sticks out and tilts, and that its glass is drawn toward
// the screen edge whichever edge it is on.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/search/SearchTab.h"
#include "app/tests/qt_support.h"

namespace search {
namespace search_tab_test {

TEST(SearchTab, LiftAndTilt) {
  struct Case {
    bool hovering, showing;
    double openness, lift, tilt;
  };
  for (auto c : {Case{false, false, 0, 30, 0}, Case{false, false, 1, 42, 0}, Case{true, false, 0, 56, -9},
                 Case{false, true, 0.5, 56, 0}}) {
    EXPECT_DOUBLE_EQ(tabLift(c.hovering, c.showing, c.openness), c.lift);
    EXPECT_DOUBLE_EQ(tabTilt(c.hovering), c.tilt);
  }
  EXPECT_DOUBLE_EQ(tabScale(shell::ZazezSize::small), 0.8);
  EXPECT_DOUBLE_EQ(tabScale(shell::ZazezSize::large), 1.25);
}

// The drawn pixels' bounding box.
QRect inked(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(SearchTab, TheGlassSitsTowardItsEdge) {
  apptest::ensureApp();
  struct Case {
    shell::ZazezEdge edge;
    QSize frame;
    // Which side of the frame the drawing leans to at rest: the screen edge's.
    std::function<bool(const QRect&, const QSize&)> toward;
  };
  std::vector<Case> cases{
      {shell::ZazezEdge::top,
       {52, 62},
       [](const QRect& r, const QSize& f) { return r.top() < f.height() - r.bottom(); }},
      {shell::ZazezEdge::bottom,
       {52, 62},
       [](const QRect& r, const QSize& f) { return f.height() - r.bottom() < r.top(); }},
      {shell::ZazezEdge::left,
       {62, 52},
       [](const QRect& r, const QSize& f) { return r.left() < f.width() - r.right(); }},
      {shell::ZazezEdge::right,
       {62, 52},
       [](const QRect& r, const QSize& f) { return f.width() - r.right() < r.left(); }},
  };
  for (const auto& c : cases) {
    QImage rest(c.frame, QImage::Format_ARGB32_Premultiplied),
        lifted(c.frame, QImage::Format_ARGB32_Premultiplied);
    rest.fill(Qt::transparent);
    lifted.fill(Qt::transparent);
    {
      QPainter p(&rest);
      drawSearchTab(p, {c.edge, shell::ZazezSize::medium, shell::ZazezTheme::afterSchool, 30, 0});
    }
    {
      QPainter p(&lifted);
      drawSearchTab(p, {c.edge, shell::ZazezSize::medium, shell::ZazezTheme::afterSchool, 56, 0});
    }
    QRect a = inked(rest), b = inked(lifted);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_TRUE(c.toward(a, c.frame)) << int(c.edge);
    // Lifting brings more of the glass out of the edge into the frame.
    EXPECT_GT(b.width() * b.height(), a.width() * a.height()) << int(c.edge);
  }
}

// The tab takes the pointer only where it has come out of the edge: the frame moved toward the
// edge by 62 − lift, so at rest the empty part of its window lets clicks through.
TEST(SearchTab, TakesThePointerWhereItHasComeOut) {
  using E = shell::ZazezEdge;
  using S = shell::ZazezSize;
  struct Case {
    E edge;
    S size;
    double lift;
    QRectF hit;
  };
  for (const auto& c : std::vector<Case>{
           {E::top, S::medium, 30, {0, 0, 52, 30}},
           {E::top, S::medium, 56, {0, 0, 52, 56}},
           {E::bottom, S::medium, 42, {0, 20, 52, 42}},
           {E::left, S::medium, 30, {0, 0, 30, 52}},
           {E::right, S::medium, 30, {32, 0, 30, 52}},
           {E::right, S::large, 56, {7.5, 0, 70, 65}},
           {E::top, S::small, 62, {0, 0, 41.6, 49.6}},
       }) {
    QRectF hit = searchTabHitArea({c.edge, c.size, shell::ZazezTheme::afterSchool, c.lift, 0});
    EXPECT_NEAR(hit.left(), c.hit.left(), 1e-9) << int(c.edge) << " " << c.lift;
    EXPECT_NEAR(hit.top(), c.hit.top(), 1e-9) << int(c.edge) << " " << c.lift;
    EXPECT_NEAR(hit.width(), c.hit.width(), 1e-9) << int(c.edge) << " " << c.lift;
    EXPECT_NEAR(hit.height(), c.hit.height(), 1e-9) << int(c.edge) << " " << c.lift;
  }
}

}  // namespace search_tab_test
}  // namespace search
