/*
 * Turns the loosely typed defaults into a complete StoredSettings, replacing what is missing or
 * unusable with a fallback. Enum cases are stored as the names rawValue gives and found again by
 * fromRaw, which compares those same names; colours from a palette are stored as positions by
 * storeColor and looked up by storedColor. Both directions must therefore agree on the names and
 * on the order of the palette. Within read, the theme has to be settled before the inks, because
 * it selects their palette.
 */
#include "app/storedsettings/StoredSettings.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/storedsettings/Defaults.h"

namespace shell {
namespace {

// A note's colour is stored as its position here, so reordering the entries or inserting one
// before the end changes what stored positions mean. The first entry is the fallback.
constexpr NamedColour kNotePapers[] = {{"Butter", {1.0, 0.9, 0.5}},
                                       {"Pink", {1.0, 0.76, 0.82}},
                                       {"Mint", {0.72, 0.92, 0.8}},
                                       {"Sky", {0.72, 0.86, 0.98}}};
// The first entry is the pad's colour when none is stored. read takes the pad's colour as three
// numbers, not as a position in this table.
constexpr NamedColour kPadColours[] = {
    {"Black", {0, 0, 0}},          {"Ink", {0.13, 0.13, 0.15}},
    {"Dusk", {0.24, 0.24, 0.30}},  {"Chalk", {0.17, 0.24, 0.21}},
    {"Washi", {0.96, 0.93, 0.85}}, {"Butter", {1.0, 0.95, 0.75}},
    {"Mint", {0.86, 0.95, 0.90}},  {"Sky", {0.86, 0.92, 0.98}},
    {"Blush", {0.99, 0.89, 0.90}}, {"Lavender", {0.92, 0.90, 0.98}},
    {"White", {1, 1, 1}},
};

// Tries the listed cases one by one, so a case left out of `all` can't be read back even though
// rawValue has a name for it. Text that matches no case gives none, just as an absent value does.
template <class E, size_t N>
std::optional<E> fromRaw(const std::optional<std::string>& raw, const std::array<E, N>& all) {
  if (!raw) return std::nullopt;
  for (auto e : all)
    if (rawValue(e) == *raw) return e;
  return std::nullopt;
}

// Keeps the order, so a position in the result is the same position in the named palette.
std::vector<look::Colour> colours(std::span<const NamedColour> named) {
  std::vector<look::Colour> out;
  for (const auto& n : named) out.push_back(n.colour);
  return out;
}

}  // namespace

std::string_view rawValue(InkSize v) {
  // Indexed by the enum's value, here and in the tables below: the names must stand in the order
  // of the cases, and a new case needs its name at the same place.
  constexpr std::string_view names[] = {"fine", "regular", "bold"};
  return names[static_cast<int>(v)];
}
std::string_view rawValue(DrawingTool v) {
  constexpr std::string_view names[] = {"pencil", "eraser",  "gelPen",  "highlighter",
                                        "lasso",  "stencil", "sticker", "pin"};
  return names[static_cast<int>(v)];
}
std::string_view rawValue(StencilShape v) {
  constexpr std::string_view names[] = {"square",   "diamond", "circle", "arrow", "line",
                                        "triangle", "star",    "bubble", "area"};
  return names[static_cast<int>(v)];
}
std::string_view rawValue(ShapeFill v) { return v == ShapeFill::hatch ? "hatch" : "wash"; }
std::string_view rawValue(ZazezEdge v) {
  constexpr std::string_view names[] = {"left", "right", "top", "bottom"};
  return names[static_cast<int>(v)];
}

std::optional<DrawingTool> toolFromRaw(std::string_view raw) {
  return fromRaw(
      std::optional<std::string>(raw),
      std::array{DrawingTool::pencil, DrawingTool::eraser, DrawingTool::gelPen, DrawingTool::highlighter,
                 DrawingTool::lasso, DrawingTool::stencil, DrawingTool::sticker, DrawingTool::pin});
}

// read uses this to refuse a stored last pen that names a tool of another kind.
bool isPen(DrawingTool tool) {
  return tool == DrawingTool::pencil || tool == DrawingTool::gelPen || tool == DrawingTool::highlighter;
}

std::span<const NamedColour> notePapers() { return kNotePapers; }
std::span<const NamedColour> padColours() { return kPadColours; }

std::optional<look::Colour> storedColor(const Defaults& defaults, std::string_view key,
                                        std::span<const look::Colour> palette) {
  auto i = defaults.integer(key);
  // Checked while still signed, because a negative position cast to size_t would become a huge
  // index. With the four note papers 3 gives Sky, while 4 and -1 give none; an empty palette gives
  // none for any position.
  if (!i || *i < 0 || *i >= static_cast<long long>(palette.size())) return std::nullopt;
  return palette[static_cast<size_t>(*i)];
}

void storeColor(Defaults& defaults, std::string_view key, const std::optional<look::Colour>& colour,
                std::span<const look::Colour> palette) {
  if (colour) {
    // Matches by equality and takes the first match: Mint among the note papers is stored as 2.
    // The same palette must be passed when reading.
    auto it = std::find(palette.begin(), palette.end(), *colour);
    if (it != palette.end()) {
      defaults.setNumber(key, static_cast<double>(it - palette.begin()));
      return;
    }
  }
  // Reached both for no colour and for one outside the palette, so an older position can't stay
  // behind and read as the current choice.
  defaults.remove(key);
}

StoredSettings StoredSettings::read(const Defaults& d, const std::optional<std::string>& workspaceFabric) {
  StoredSettings s;
  s.stencilShape = fromRaw(d.text("stencilShape"),
                           std::array{StencilShape::square, StencilShape::diamond, StencilShape::circle,
                                      StencilShape::arrow, StencilShape::line, StencilShape::triangle,
                                      StencilShape::star, StencilShape::bubble, StencilShape::area})
                       .value_or(StencilShape::circle);
  s.stencilFill = fromRaw(d.text("stencilFill"), std::array{ShapeFill::hatch, ShapeFill::wash});
  s.stickerGroupID = d.text("stickerGroup");
  s.stickerID = d.text("sticker");
  auto highlighters = look::highlighterColours();
  // A position out of range is pulled to the nearest end instead of falling back: -3 gives the
  // first colour and one past the end gives the last. This needs a palette with at least one
  // colour.
  long long h = std::clamp<long long>(d.integer("highlighter").value_or(0), 0,
                                      static_cast<long long>(highlighters.size()) - 1);
  s.highlighterColor = highlighters[static_cast<size_t>(h)];
  // A stored 1.7 becomes 1; an absent value leaves the struct's 0.1.
  if (auto o = d.number("padOpacity")) s.padOpacity = std::clamp(*o, 0.0, 1.0);
  s.dotGrid = d.boolean("padDotGrid").value_or(false);
  s.padColor = kPadColours[0].colour;
  // Only a list of exactly three numbers replaces the default set above; the fourth component is
  // fixed at 1.
  if (auto l = d.list("padColor"); l && l->numbers && l->numbers->size() == 3)
    s.padColor = {(*l->numbers)[0], (*l->numbers)[1], (*l->numbers)[2], 1};
  s.sheetsExpanded = d.boolean("sheetsExpanded").value_or(false);
  s.restingLabelOn = d.boolean("restingLabel").value_or(true);
  // Absent reads on: typed words are drawn outlined until the user turns it off.
  s.wordOutline = d.boolean("wordOutline").value_or(true);
  s.pinchInFront = d.boolean("pinchInFront").value_or(true);
  s.openKey = openKeyFromStored(d.text("openKey"));
  s.openOn = openOnFromStored(d.text("openOn"));
  if (auto bytes = d.bytes("openShortcut")) s.openShortcut = Shortcut::fromJson(*bytes);
  s.along = d.number("along").value_or(0.5);
  s.locked = d.boolean("locked").value_or(false);
  auto papers = colours(kNotePapers);
  s.noteColor = storedColor(d, "noteColor", papers).value_or(papers[0]);
  // Any list under this key counts as moved, even one that is not two numbers; controlsPlace then
  // stays none.
  if (auto l = d.list("controlsPlace")) {
    s.controlsMoved = true;
    if (l->numbers && l->numbers->size() == 2) s.controlsPlace = Point{(*l->numbers)[0], (*l->numbers)[1]};
  }
  s.theme =
      d.text("theme") == std::optional<std::string>("pixel") ? ZazezTheme::pixel : ZazezTheme::afterSchool;
  // The workspace's text wins outright: if it names no fabric the result is navy, and the fabric
  // in the defaults is not consulted.
  auto fabricText = workspaceFabric ? workspaceFabric : d.text("fabric");
  s.fabric = fabricText ? look::fabricFromRaw(*fabricText).value_or(look::Fabric::navy) : look::Fabric::navy;
  s.charm = d.text("charm") ? look::charmFromRaw(*d.text("charm")).value_or(look::CharmKind::star)
                            : look::CharmKind::star;
  s.zazezSize = d.text("zazezSize") ? look::sizeFromRaw(*d.text("zazezSize")).value_or(ZazezSize::medium)
                                    : ZazezSize::medium;
  s.inkSize = fromRaw(d.text("inkSize"), std::array{InkSize::fine, InkSize::regular, InkSize::bold})
                  .value_or(InkSize::regular);
  // A valid tool that is not a pen, such as "eraser", is ignored and leaves gelPen.
  if (auto t = d.text("lastPen"); t && toolFromRaw(*t) && isPen(*toolFromRaw(*t)))
    s.lastPen = *toolFromRaw(*t);
  // The palette depends on the theme read above, so one stored position can stand for different
  // inks under different themes.
  auto inks = look::inks(s.theme);
  s.color = storedColor(d, "color", inks).value_or(inks[0]);
  // Stays none when nothing usable is stored, unlike the ink colour above, which falls back to the
  // first ink.
  s.stencilColor = storedColor(d, "stencilColor", inks);
  s.edge = fromRaw(d.text("edge"),
                   std::array{ZazezEdge::left, ZazezEdge::right, ZazezEdge::top, ZazezEdge::bottom})
               .value_or(ZazezEdge::right);
  return s;
}

}  // namespace shell
