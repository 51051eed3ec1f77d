/*
 * Finds the stretch of the tool row that takes hover and the slot nearest the pointer, and turns a
 * slot's name into one of the caller's actions. Nothing is kept between calls. A slot's name is
 * all that links nearestSlot to pickSlot, so a new form of name needs its own branch in pickSlot.
 */
#include "app/look/ToolStrip.h"

#include <charconv>
#include <cmath>

namespace look {

StripSpan stripSpan(std::span<const ToolSlot> slots) {
  if (slots.empty()) return {};
  // Seeded from the first slot, not from 0, so a row lying wholly right of 0 keeps its true left
  // end.
  double lo = slots.front().frame.left(), hi = slots.front().frame.right();
  for (const auto& s : slots) {
    lo = std::min(lo, s.frame.left());
    hi = std::max(hi, s.frame.right());
  }
  return {lo - 4, hi + 4};
}

std::optional<std::string> nearestSlot(std::span<const ToolSlot> slots, double x) {
  const ToolSlot* best = nullptr;
  double bestDistance = 0;
  for (const auto& s : slots) {
    double d = std::abs(x - s.frame.center().x());
    if (!best || d < bestDistance) best = &s, bestDistance = d;
  }
  if (!best) return std::nullopt;
  return best->name;
}

void pickSlot(const ToolPicks& picks, std::span<const Colour> palette, std::string_view name) {
  if (name == "clip") {
    if (picks.attachFiles) picks.attachFiles();
    return;
  }
  if (name == "note") {
    if (picks.addNote) picks.addNote();
    return;
  }
  // Tools are tried before the "pen" prefix, so a tool whose raw value begins with "pen" is never
  // read as a palette index.
  if (auto tool = shell::toolFromRaw(name)) {
    if (picks.pickTool) picks.pickTool(*tool);
    return;
  }
  if (!name.starts_with("pen")) return;
  std::string_view rest = name.substr(3);
  // from_chars takes no plus sign, so one is dropped: "pen2" and "pen+2" both pick palette[2].
  // "pen", "pen2x" and an overflowing number fail the parse check, "pen-1" the range check.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  long index = -1;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
  if (rest.empty() || error != std::errc() || end != rest.data() + rest.size()) return;
  if (index < 0 || index >= static_cast<long>(palette.size())) return;
  if (picks.pickPen) picks.pickPen(palette[static_cast<size_t>(index)]);
}

QString toolLabel(shell::DrawingTool tool) {
  using T = shell::DrawingTool;
  switch (tool) {
    case T::pencil:
      return QStringLiteral("Pencil · P");
    case T::eraser:
      return QStringLiteral("Eraser · E");
    case T::gelPen:
      return QStringLiteral("Gel pen · P");
    case T::highlighter:
      return QStringLiteral("Highlighter · P");
    case T::lasso:
      return QStringLiteral("Tweezers · V");
    case T::stencil:
      return QStringLiteral("Stencil · S");
    case T::sticker:
      return QStringLiteral("Stickers · K");
    case T::pin:
      return QStringLiteral("Pin · I");
  }
  return {};
}

}  // namespace look
