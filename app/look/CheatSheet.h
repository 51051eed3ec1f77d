// The cheat sheet: the keys and gestures that work right now, in sections picked by the state
// the user is in, drawn as a card in the theme's look.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/shell/Geometry.h"
#include "app/shell/StoredSettings.h"

class QPainter;

namespace look {

struct CheatRow {
  std::string keys, does;
  bool operator==(const CheatRow&) const = default;
};
struct CheatSection {
  std::string title;
  std::vector<CheatRow> rows;
  bool operator==(const CheatSection&) const = default;
};

struct CheatState {
  std::optional<shell::DrawingTool> tool;
  bool handOut = false;
  bool pickedUp = false;
  bool oneCardPicked = false;  // exactly one link, file or card among the picked pictures
  bool viewerOpen = false;
  std::optional<std::string> openKeyTitle;  // none when the open key is off
  bool zotero = false, obsidian = false;
};

std::optional<CheatSection> toolSection(std::optional<shell::DrawingTool> tool, bool handOut);
std::vector<CheatSection> cheatSections(const CheatState& state);

// The card, 860 × 600 points at the painter's origin.
void drawCheatSheet(QPainter& p, const std::vector<CheatSection>& sections, shell::ZazezTheme theme);

}  // namespace look
