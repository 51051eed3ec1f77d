#include "core/geometry/fit_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace core::geometry {
namespace fit_view_test {

TEST(FitView, ZoomsToTheTighterSideAndCentres) {
  struct Row {
    Frame content, screen;
    double least, greatest;
    ViewFit want;
  };
  const double nan = std::nan("");
  for (const auto& row : {
           // 0.9 × 1000 / 2000 beats 0.9 × 800 / 400; the middle (1000, 200) lands on (500, 400).
           Row{{0, 0, 2000, 400}, {0, 0, 1000, 800}, 0.1, 4, {0.45, 50, 310}},
           // Neither width nor height: zoom 1, whatever the bounds say.
           Row{{10, 20, 0, 0}, {0, 0, 100, 100}, 2, 4, {2, 30, 10}},
           // A tiny box is held to the largest zoom; a bound that is no number is ignored.
           Row{{0, 0, 1, 1}, {0, 0, 100, 100}, 0.1, 4, {4, 48, 48}},
           Row{{0, 0, 1, 1}, {0, 0, 100, 100}, nan, nan, {90, 5, 5}},
       }) {
    auto fit = fit_view(row.content, row.screen, 0.9, row.least, row.greatest);
    EXPECT_NEAR(fit.zoom, row.want.zoom, 1e-9);
    EXPECT_NEAR(fit.x, row.want.x, 1e-9);
    EXPECT_NEAR(fit.y, row.want.y, 1e-9);
  }
}

// Sizes past what a double holds, as a box of far-off things adds up to: the least zoom and a
// view that is a number, with the middle at the origin where it is lost.
TEST(FitView, SizesPastWhatADoubleHoldsGiveAView) {
  const double inf = INFINITY, nan = std::nan("");
  for (const Frame& content : {Frame{-1.7e308, 0, inf, 10}, Frame{0, -1e308, 10, nan},
                               Frame{nan, nan, nan, nan}, Frame{inf, -inf, inf, inf}}) {
    auto fit = fit_view(content, {0, 0, 100, 100}, 0.9, 0.1, 4);
    EXPECT_EQ(fit.zoom, 0.1);
    EXPECT_TRUE(std::isfinite(fit.x) && std::isfinite(fit.y)) << fit.x << " " << fit.y;
  }
}

}  // namespace fit_view_test
}  // namespace core::geometry
