// Landing spots: the cascade from an anchor, passing over the positions things already have their
// middles on.
#include "app/canvas/LandingSpots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace canvas {
namespace landing_spots_test {

QRectF around(QPointF middle, double w = 40, double h = 30) {
  return {middle.x() - w / 2, middle.y() - h / 2, w, h};
}

TEST(LandingSpots, TheCascadePassesOverWhatIsThere) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<QRectF> boxes;
    size_t count;
    std::vector<QPointF> spots;  // from the anchor (100, 100)
  };
  const Case cases[] = {
      {"nothing there", {}, 3, {{100, 100}, {128, 72}, {156, 44}}},
      {"none asked", {around({100, 100})}, 0, {}},
      {"the anchor taken", {around({100, 100})}, 2, {{128, 72}, {156, 44}}},
      {"a middle a little off still takes it", {around({113, 87}, 200, 10)}, 1, {{128, 72}}},
      {"half a step off takes neither", {around({114, 100})}, 2, {{100, 100}, {128, 72}}},
      {"a gap in the run is used",
       {around({100, 100}), around({156, 44})},
       3,
       {{128, 72}, {184, 16}, {212, -12}}},
      {"a big box over the spot does not take it", {QRectF(0, 0, 400, 400)}, 1, {{100, 100}}},
      {"null and endless boxes are left out", {QRectF(), QRectF(-inf, 0, inf, 10)}, 1, {{100, 100}}},
  };
  for (const auto& c : cases) {
    LandingSpots spots(c.boxes);
    EXPECT_EQ(spots.take({100, 100}, c.count), c.spots) << c.name;
  }
  // What was handed out is taken: the next call goes on after it.
  LandingSpots spots({});
  spots.take({0, 0}, 2);
  EXPECT_EQ(spots.take({0, 0}, 1), std::vector<QPointF>({{56, -56}}));
  // Far out, cells share, and the answer stays the same.
  LandingSpots far({around({1e12, -1e12})});
  EXPECT_EQ(far.take({1e12, -1e12}, 1), std::vector<QPointF>({{1e12 + 28, -1e12 - 28}}));
}

// On crowded random sheets the spots are those a plain look at every middle gives.
TEST(LandingSpots, AnswerAsAPlainScan) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> near(-100, 700), size(1, 300);
  std::uniform_int_distribution<int> grid(-5, 25);
  for (int sheet = 0; sheet < 50; ++sheet) {
    std::vector<QRectF> boxes;
    for (int i = 0; i < 200; ++i) {
      // Half of them on the cascade's own positions, give or take a little.
      QPointF m =
          i % 2 ? QPointF(near(random), near(random))
                : QPointF(28.0 * grid(random) + near(random) / 60, -28.0 * grid(random) + near(random) / 60);
      boxes.push_back(around(m, size(random), size(random)));
    }
    std::vector<QPointF> middles;
    for (const auto& b : boxes) middles.push_back(b.center());
    std::vector<QPointF> plain;
    for (int n = 0; plain.size() < 30; ++n) {
      QPointF spot(28.0 * n, -28.0 * n);
      bool taken = std::any_of(middles.begin(), middles.end(), [&](QPointF m) {
        return std::abs(m.x() - spot.x()) < 14 && std::abs(m.y() - spot.y()) < 14;
      });
      if (!taken) plain.push_back(spot);
    }
    EXPECT_EQ(LandingSpots(boxes).take({0, 0}, 30), plain) << sheet;
  }
}

}  // namespace landing_spots_test
}  // namespace canvas
