/*
 * Holds the colour tables and the pure functions that turn look options into names, colours and
 * outlines. The enums serve as indexes into the name tables, and reading a stored name searches
 * those same names, so writing and reading agree. washColour matches an ink against the palettes
 * and returns the wash at the same index, or blends one for other colours. LumpyRect::points walks
 * a rounded rectangle and then shifts its points by a repeatable wobble. Nothing here keeps state
 * between calls.
 */
#include "app/lookvalues/Look.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace look {
namespace {

// The order counts: washColour pairs the ink at index i with the wash at index i, so an ink added,
// removed or moved here needs the same change in kSchoolWashes and kSchoolInksAlt.
constexpr Colour kSchoolInks[] = {{0.184, 0.306, 0.659}, {0.9, 0.3, 0.5},    {0.14, 0.6, 0.49},
                                  {0.95, 0.42, 0.13},    {0.53, 0.41, 0.85}, {0.165, 0.165, 0.2}};
constexpr Colour kPixelInks[] = {{0.9, 0.3, 0.29},  {0.23, 0.44, 0.85}, {0.2, 0.6, 0.26},
                                 {0.9, 0.49, 0.08}, {0.6, 0.35, 0.82},  {0.17, 0.13, 0.25}};
// The Alt lists serve washColour alone; inks() doesn't offer them. They follow the order of the
// main palettes and share their washes.
constexpr Colour kSchoolInksAlt[] = {{0.184, 0.306, 0.659}, {0.941, 0.478, 0.627}, {0.247, 0.718, 0.604},
                                     {1.0, 0.541, 0.298},   {0.608, 0.498, 0.878}, {0.165, 0.165, 0.2}};
constexpr Colour kPixelInksAlt[] = {{0.9, 0.3, 0.29}, {0.23, 0.44, 0.85}, {0.25, 0.68, 0.29},
                                    {0.95, 0.6, 0.2}, {0.6, 0.35, 0.82},  {0.17, 0.13, 0.25}};
constexpr Colour kSchoolWashes[] = {{0.816, 0.871, 0.976}, {0.996, 0.851, 0.894}, {0.792, 0.933, 0.886},
                                    {1.0, 0.882, 0.784},   {0.894, 0.863, 0.98},  {0.902, 0.89, 0.863}};
constexpr Colour kPixelWashes[] = {{1.0, 0.843, 0.824}, {0.824, 0.882, 0.984}, {0.82, 0.937, 0.812},
                                   {1.0, 0.898, 0.749}, {0.91, 0.851, 0.973},  {0.894, 0.875, 0.918}};
constexpr Colour kHighlighters[] = {
    {1.0, 0.86, 0.2}, {1.0, 0.5, 0.72}, {0.45, 0.88, 0.4}, {0.4, 0.75, 1.0}, {1.0, 0.62, 0.25}};

// Compares against rawValue itself, so the two directions can't drift apart. The match is exact:
// "navy" is found, "Navy" is not. A value missing from `all` can be written but not read back.
template <class E, size_t N>
std::optional<E> fromRaw(std::string_view raw, const std::array<E, N>& all) {
  for (auto e : all)
    if (rawValue(e) == raw) return e;
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(ZazezTheme v) { return v == ZazezTheme::pixel ? "pixel" : "afterSchool"; }
std::string_view rawValue(Fabric v) {
  // Listed in the enum's order, because the value is the index. A new fabric needs its name at the
  // same place here and an entry in fabricFromRaw.
  constexpr std::string_view names[] = {"navy", "cream", "sakura", "black"};
  return names[static_cast<int>(v)];
}
std::string_view rawValue(CharmKind v) {
  constexpr std::string_view names[] = {"star",      "cat",   "cloud",     "riceBall", "sakura",
                                        "windChime", "maple", "snowflake", "coin"};
  return names[static_cast<int>(v)];
}
std::string_view rawValue(ZazezSize v) {
  constexpr std::string_view names[] = {"small", "medium", "large"};
  return names[static_cast<int>(v)];
}

std::optional<ZazezTheme> themeFromRaw(std::string_view raw) {
  return fromRaw(raw, std::array{ZazezTheme::afterSchool, ZazezTheme::pixel});
}
std::optional<Fabric> fabricFromRaw(std::string_view raw) {
  return fromRaw(raw, std::array{Fabric::navy, Fabric::cream, Fabric::sakura, Fabric::black});
}
// Takes in the coin as well, so a stored "coin" reads back although the panel menu doesn't list
// it.
std::optional<CharmKind> charmFromRaw(std::string_view raw) {
  return fromRaw(raw, std::array{CharmKind::star, CharmKind::cat, CharmKind::cloud, CharmKind::riceBall,
                                 CharmKind::sakura, CharmKind::windChime, CharmKind::maple,
                                 CharmKind::snowflake, CharmKind::coin});
}
std::optional<ZazezSize> sizeFromRaw(std::string_view raw) {
  return fromRaw(raw, std::array{ZazezSize::small, ZazezSize::medium, ZazezSize::large});
}

std::string shownName(Fabric v) {
  std::string s(rawValue(v));
  // "sakura" becomes "Sakura". The cast to unsigned char is needed because toupper is undefined
  // for negative char values.
  s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// These names are for display and differ from the raw ones (star is "Gold Star"), so they can't be
// passed to charmFromRaw.
std::string shownName(CharmKind v) {
  constexpr std::string_view names[] = {"Gold Star",  "Shy Cat",        "Sleepy Cloud",
                                        "Rice Ball",  "Cherry Blossom", "Wind Chime",
                                        "Maple Leaf", "Snowflake",      "Lucky Coin"};
  return std::string(names[static_cast<int>(v)]);
}

FabricColours fabricColours(Fabric f) {
  switch (f) {
    case Fabric::navy:
      return {{0.933, 0.949, 1.0}, {0.2, 0.275, 0.478}, {0.149, 0.212, 0.373}, {0.094, 0.133, 0.247}};
    case Fabric::cream:
      return {{1.0, 0.98, 0.94}, {0.957, 0.902, 0.788}, {0.886, 0.812, 0.659}, {0.49, 0.392, 0.251}};
    case Fabric::sakura:
      return {{1.0, 0.95, 0.965}, {0.965, 0.725, 0.8}, {0.91, 0.592, 0.694}, {0.62, 0.29, 0.4}};
    case Fabric::black:
      return {{0.945, 0.945, 0.96}, {0.173, 0.173, 0.204}, {0.118, 0.118, 0.145}, {0.05, 0.05, 0.07}};
  }
  // Reached just for a value outside the enum; the result is then four times the default Colour,
  // opaque black.
  return {};
}

Colour lineColour(ZazezTheme theme) {
  return theme == ZazezTheme::pixel ? colours::pixelLine : colours::schoolLine;
}

// The span points into a constant table that lasts as long as the program, so callers may keep it.
std::span<const Colour> inks(ZazezTheme theme) {
  return theme == ZazezTheme::pixel ? std::span<const Colour>(kPixelInks)
                                    : std::span<const Colour>(kSchoolInks);
}

std::span<const Colour> highlighterColours() { return kHighlighters; }

Colour washColour(double red, double green, double blue, double alpha) {
  const std::span<const Colour> inkLists[] = {kSchoolInks, kPixelInks, kSchoolInksAlt, kPixelInksAlt};
  const std::span<const Colour> washLists[] = {kSchoolWashes, kPixelWashes, kSchoolWashes, kPixelWashes};
  for (int l = 0; l < 4; ++l)
    for (size_t i = 0; i < inkLists[l].size(); ++i) {
      const auto& ink = inkLists[l][i];
      // The tolerance is on the summed difference of the three channels, so slightly rounded inks
      // still match. For (0.19, 0.31, 0.66) the first school ink is off by 0.006 + 0.004 + 0.001 =
      // 0.011, and its wash is returned. Alpha plays no part in the match, and the washes are
      // opaque.
      if (std::abs(red - ink.r) + std::abs(green - ink.g) + std::abs(blue - ink.b) < 0.03)
        return washLists[l][i];
    }
  // An unknown colour keeps a fifth of itself and moves the rest of the way to a near-white.
  // Opaque black gives (0.8, 0.792, 0.776), and an alpha of 0.5 becomes 0.9.
  auto mix = [](double own, double target) { return 0.2 * own + 0.8 * target; };
  return {mix(red, 1.0), mix(green, 0.99), mix(blue, 0.97), mix(alpha, 1.0)};
}

// Both ends of each range are included. Anything outside 0–23 falls through to night.
TimeOfDay timeOfDay(int hour) {
  if (hour >= 7 && hour <= 15) return TimeOfDay::day;
  if (hour >= 16 && hour <= 18) return TimeOfDay::evening;
  return TimeOfDay::night;
}

std::vector<shell::Point> LumpyRect::points(const shell::Rect& r) const {
  using shell::Point;
  const double pi = std::numbers::pi;
  std::vector<Point> pts;
  double minX = r.x, minY = r.y, maxX = r.x + r.w, maxY = r.y + r.h;
  struct Corner {
    Point centre;
    double start, radius;
  };
  // Each arc starts at the given angle and turns a quarter. With y down, growing angles run
  // clockwise on screen, so the outline goes top-left, top-right, bottom-right, bottom-left. A
  // corner's place here must match its index in `radii`.
  const Corner corners[4] = {
      {{minX + radii[0], minY + radii[0]}, pi, radii[0]},
      {{maxX - radii[1], minY + radii[1]}, 3 * pi / 2, radii[1]},
      {{maxX - radii[2], maxY - radii[2]}, 0, radii[2]},
      {{minX + radii[3], maxY - radii[3]}, pi / 2, radii[3]},
  };
  // Where each of the first three sides ends, which is the point where the next corner's arc
  // begins.
  const Point sideEnds[3] = {{maxX - radii[1], minY}, {maxX, maxY - radii[2]}, {minX + radii[3], maxY}};
  // Adds points about 7 apart between the last point and `q`, leaving out `q` itself because the
  // next arc adds it. A side of 70 gives m = 10 and nine new points; one shorter than 14 gets
  // none. Both `q` and `l` are copies because push_back may move the vector's storage, and the
  // last call passes an element of it.
  auto fill = [&](Point q) {
    Point l = pts.back();
    int m = static_cast<int>(std::hypot(q.x - l.x, q.y - l.y) / 7);
    for (int k = 1; m > 1 && k < m; ++k)
      pts.push_back({l.x + (q.x - l.x) * k / m, l.y + (q.y - l.y) * k / m});
  };
  for (int c = 0; c < 4; ++c) {
    const auto& corner = corners[c];
    if (corner.radius > 0) {
      // About one step per 3 units of radius, but at least three: radius 12 gives 4 steps and 5
      // points, radius 6 gives 3 steps and 4 points.
      int n = std::max(3, static_cast<int>(corner.radius / 3));
      for (int k = 0; k <= n; ++k) {
        double th = corner.start + (pi / 2) * k / n;
        pts.push_back(
            {corner.centre.x + corner.radius * std::cos(th), corner.centre.y + corner.radius * std::sin(th)});
      }
    } else {
      // With radius 0 the centre is the corner itself, so one point is enough.
      pts.push_back(corner.centre);
    }
    if (c < 3) fill(sideEnds[c]);
  }
  // Fills the left side back to the start. The first point isn't repeated, so whoever draws the
  // outline has to close it.
  fill(pts.front());
  Point centre{r.midX(), r.midY()};
  for (size_t i = 0; i < pts.size(); ++i) {
    double dx = pts[i].x - centre.x, dy = pts[i].y - centre.y;
    // At least 1, so a point on the centre doesn't divide by zero.
    double len = std::max(1.0, std::hypot(dx, dy));
    // The weights add up to 1, so w stays within -1…1 and no point moves more than `wobble`
    // towards or away from the centre. It depends on the index and seed alone, so the same
    // rectangle comes out the same at every drawing.
    double w = 0.6 * std::sin(1.37 * i + seed) + 0.4 * std::sin(0.53 * i + 2 * seed);
    pts[i] = {pts[i].x + wobble * w * dx / len, pts[i].y + wobble * w * dy / len};
  }
  return pts;
}

}  // namespace look
