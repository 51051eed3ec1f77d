#include "app/geometry/Geometry.h"

#include <gtest/gtest.h>

namespace shell {
namespace geometry_test {

const Rect kVisible{0, 0, 1440, 875};

TEST(GeometryZazezFrame, Table) {
  struct Case {
    ZazezTheme theme;
    ZazezSize size;
    ZazezEdge edge;
    double along, openness, rest;
    Rect frame;
  };
  const Case cases[] = {
      {ZazezTheme::afterSchool, ZazezSize::medium, ZazezEdge::right, 0.5, 0, 0, {1414, 308.5, 26, 258}},
      {ZazezTheme::afterSchool, ZazezSize::medium, ZazezEdge::right, 0.5, 1, 0, {1340, 308.5, 100, 258}},
      // resting keeps 6 % of the lift: 26 + 74 × 0.06
      {ZazezTheme::afterSchool,
       ZazezSize::medium,
       ZazezEdge::right,
       0.5,
       1,
       1,
       {1440 - 30.44, 308.5, 30.44, 258}},
      {ZazezTheme::afterSchool, ZazezSize::medium, ZazezEdge::left, 1, 0, 0, {0, 875 - 258, 26, 258}},
      {ZazezTheme::afterSchool, ZazezSize::medium, ZazezEdge::top, 1, 0, 0, {1440 - 258, 875 - 26, 258, 26}},
      {ZazezTheme::pixel, ZazezSize::large, ZazezEdge::bottom, 0, 1, 0, {0, 0, 340, 130}},
      {ZazezTheme::pixel,
       ZazezSize::small,
       ZazezEdge::top,
       0.5,
       0,
       0,
       {(1440 - 217.6) / 2, 875 - 28.8, 217.6, 28.8}},
      // half-way through the smooth step: a = 0.5 → shown 0.5
      {ZazezTheme::afterSchool,
       ZazezSize::medium,
       ZazezEdge::right,
       0.5,
       0.15,
       0,
       {1440 - 63, 308.5, 63, 258}},
  };
  for (const auto& c : cases) {
    Rect f = zazezFrame({c.theme, c.size, c.edge, c.along, c.openness, c.rest, kVisible});
    EXPECT_NEAR(f.x, c.frame.x, 1e-9);
    EXPECT_NEAR(f.y, c.frame.y, 1e-9);
    EXPECT_NEAR(f.w, c.frame.w, 1e-9);
    EXPECT_NEAR(f.h, c.frame.h, 1e-9);
  }
  // A screen shorter than the panel starts it at hi − L.
  Rect f =
      zazezFrame({ZazezTheme::afterSchool, ZazezSize::medium, ZazezEdge::right, 0, 0, 0, {0, 0, 800, 200}});
  EXPECT_EQ(f.y, 200 - 258);
}

TEST(GeometryScreenSpace, OpenFrameOnTheTestDisplay) {
  // 1440 × 900 with nothing reserved: the open body stands at (1340, 321) either way up.
  Rect up = zazezFrame(
      {ZazezTheme::afterSchool, ZazezSize::medium, ZazezEdge::right, 0.5, 1, 0, {0, 0, 1440, 900}});
  EXPECT_EQ(up, (Rect{1340, 321, 100, 258}));
  ScreenSpace space{900};
  EXPECT_EQ(space.toQt(Rect{10, 20, 30, 40}), (Rect{10, 840, 30, 40}));
  EXPECT_EQ(space.fromQt(space.toQt(Rect{10, 20, 30, 40})), (Rect{10, 20, 30, 40}));
}

TEST(GeometryKeychain, ZipPullRunsAlongTheEdge) {
  PanelPlace p{ZazezTheme::afterSchool, ZazezSize::medium, ZazezEdge::right, 0.5, 0.2, 0, kVisible};
  Rect F = zazezFrame(p);
  // Below 0.3 the pull stays 16 points along; b = −44 × (1 − lifted) + 65.
  double lifted = shownAmount(0.2, 0).lifted;
  Point k = keychainPoint(p);
  EXPECT_NEAR(k.y, F.maxY() - 16, 1e-9);
  EXPECT_NEAR(k.x, F.maxX() - (-44 * (1 - lifted) + 65), 1e-9);
  p.openness = 1;
  F = zazezFrame(p);
  k = keychainPoint(p);
  EXPECT_NEAR(k.y, F.maxY() - 236, 1e-9);
  EXPECT_NEAR(k.x, F.maxX() - 65, 1e-9);
  p.theme = ZazezTheme::pixel;
  p.edge = ZazezEdge::bottom;
  F = zazezFrame(p);
  k = keychainPoint(p);
  EXPECT_NEAR(k.x, F.maxX() - 258, 1e-9);
  EXPECT_NEAR(k.y, F.minY() + 78, 1e-9);
}

TEST(GeometryEdgePieces, TabsMoveToWhereTheyFit) {
  PanelPlace p{ZazezTheme::afterSchool, ZazezSize::medium, ZazezEdge::right, 0.5, 0, 0, kVisible};
  auto f = edgePieceFrames(p);
  Rect F = zazezFrame(p);
  // The right edge runs downwards: stack and archive below the panel, search above.
  EXPECT_EQ(f[EdgePiece::stack], (Rect{1440 - 70, F.minY() - 6 - 64, 70, 64}));
  EXPECT_EQ(f[EdgePiece::archive], (Rect{1440 - 60, F.minY() - 6 - 64 - 6 - 58, 60, 58}));
  EXPECT_EQ(f[EdgePiece::search], (Rect{1440 - 62, F.maxY() + 6, 62, 52}));

  p.along = 1;  // at the very top: search no longer fits above and goes below the archive
  f = edgePieceFrames(p);
  F = zazezFrame(p);
  EXPECT_EQ(f[EdgePiece::search], (Rect{1440 - 62, F.minY() - 6 - 64 - 6 - 58 - 6 - 52, 62, 52}));

  p.along = 0;  // at the bottom: the tabs below run off the screen and move above
  f = edgePieceFrames(p);
  F = zazezFrame(p);
  for (auto [piece, frame] : f) EXPECT_TRUE(kVisible.contains(frame)) << static_cast<int>(piece);
  EXPECT_EQ(f[EdgePiece::search], (Rect{1440 - 62, F.maxY() + 6, 62, 52}));
  EXPECT_EQ(f[EdgePiece::archive], (Rect{1440 - 60, F.maxY() + 6 + 52 + 6, 60, 58}));
}

TEST(GeometrySlide, SixteenStepsToExactlyOpenAndBack) {
  double o = 0;
  std::vector<double> steps;
  while (o != 1) steps.push_back(o = slideStep(o, 1));
  ASSERT_EQ(steps.size(), 16u);
  EXPECT_DOUBLE_EQ(steps[0], 0.2);
  EXPECT_DOUBLE_EQ(steps[1], 0.36);
  EXPECT_DOUBLE_EQ(steps[2], 0.488);
  EXPECT_EQ(steps.back(), 1.0);
  int closing = 0;
  while (o != 0) o = slideStep(o, 0), ++closing;
  EXPECT_EQ(closing, 16);
}

}  // namespace geometry_test
}  // namespace shell
