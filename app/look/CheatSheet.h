// The cheat sheet: the keys and gestures that work right now, in sections picked by the state
// the user is in, drawn as a card in the theme's look.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/geometry/Geometry.h"
#include "app/storedsettings/StoredSettings.h"

class QPainter;
class QPaintDevice;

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
// The type's scale that lets the sections fit the card (1 when they fit as they are), and the
// lowest point their rows reach at it (nothing when even the smallest type runs off the card).
double cheatSheetScale(const std::vector<CheatSection>& sections, shell::ZazezTheme theme,
                       const QPaintDevice* device);
std::optional<double> cheatSheetBottom(const std::vector<CheatSection>& sections, shell::ZazezTheme theme,
                                       const QPaintDevice* device);
void drawCheatSheet(QPainter& p, const std::vector<CheatSection>& sections, shell::ZazezTheme theme);

// The card as it comes and goes: shown, it fades in while growing from 96 % about its centre,
// over 0.18 s easing out, and leaves the same way. Its sections are the ones of the moment it
// was shown; they do not follow later changes until it shows again.
class CheatCard {
 public:
  // Draws the card at `now` (seconds on any steady clock) for the state `shown`, taking the
  // sections from `sections` when it begins to show. True while it is still on its way.
  bool paint(QPainter& p, bool shown, const std::function<std::vector<CheatSection>()>& sections,
             shell::ZazezTheme theme, double now);

 private:
  bool shown_ = false;
  double changedAt_ = -1e9;
  std::vector<CheatSection> sections_;
};

}  // namespace look
