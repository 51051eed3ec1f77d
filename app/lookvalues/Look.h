// The panel's look as values: the look options with their stored and shown names, fabric
// colours, the shared colours, the ink palettes and their washes, the time of day and the
// hand-drawn rounded rectangle. No Qt; colours are sRGB components 0…1.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/geometry/Geometry.h"

namespace look {

using shell::ZazezSize;
using shell::ZazezTheme;

struct Colour {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Colour&) const = default;
};

enum class Fabric { navy, cream, sakura, black };
enum class CharmKind { star, cat, cloud, riceBall, sakura, windChime, maple, snowflake, coin };
enum class TimeOfDay { day, evening, night };

std::string_view rawValue(ZazezTheme v);
std::string_view rawValue(Fabric v);
std::string_view rawValue(CharmKind v);
std::string_view rawValue(ZazezSize v);
// Each is none for any text but the raw values.
std::optional<ZazezTheme> themeFromRaw(std::string_view raw);
std::optional<Fabric> fabricFromRaw(std::string_view raw);
std::optional<CharmKind> charmFromRaw(std::string_view raw);
std::optional<ZazezSize> sizeFromRaw(std::string_view raw);

std::string shownName(Fabric v);
std::string shownName(CharmKind v);

struct FabricColours {
  Colour lining, colour, shade, line;
};
FabricColours fabricColours(Fabric f);

namespace colours {
inline constexpr Colour schoolLine{0.149, 0.196, 0.31};
inline constexpr Colour pixelLine{0.17, 0.13, 0.25};
inline constexpr Colour gold{1.0, 0.79, 0.24};
inline constexpr Colour paper{0.99, 0.97, 0.92};
inline constexpr Colour pencilGraphite{0.33, 0.345, 0.38};
// The ink of the paper-and-ink views and of the drawn symbols.
inline constexpr Colour paperInk{0.12, 0.106, 0.094};
}  // namespace colours

// The theme's line colour.
Colour lineColour(ZazezTheme theme);
// The six inks of the theme.
std::span<const Colour> inks(ZazezTheme theme);
std::span<const Colour> highlighterColours();
// The wash shade of an ink.
Colour washColour(double red, double green, double blue, double alpha);

// Hours 7–15 are day, 16–18 evening, the rest night.
TimeOfDay timeOfDay(int hour);

// The wobbly outline of a paper-like rounded rectangle (y down), as the points its smooth path
// runs through midway; `radii` are top-left, top-right, bottom-right, bottom-left.
struct LumpyRect {
  std::array<double, 4> radii{};
  double wobble = 0;
  double seed = 0;
  // The outline points after the wobble, in drawing order.
  std::vector<shell::Point> points(const shell::Rect& r) const;
};

}  // namespace look
