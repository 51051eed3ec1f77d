// The panel's views as plain functions of the panel's look and a QPainter: the panel body, the zip
// pull and the hint line, and the panel menu. The theme views themselves come later; the body
// draws the case in its fabric meanwhile.
#pragma once

#include <optional>
#include <string>

#include "app/geometry/Geometry.h"

class QPainter;
class QRectF;

namespace shell {
struct Point;
}  // namespace shell

namespace look {

class LookState;
struct LookNeeds;
using shell::ZazezTheme;

// The panel body inside the zazez panel: the theme view cut to the part that is out, tinted by
// the hour (0…23, the current hour when none), scaled and turned to the panel's edge.
void drawZazezBody(const LookState& look, QPainter& painter, std::optional<int> hour = std::nullopt);
// The body as the panel window paints it, with every step: drawn on one thread into a picture of
// its own, then laid on the window. Painting the window directly lets Qt split each large fill over
// its thread pool, and waking the pool costs more than the fill.
void paintZazezBody(const LookState& look, QPainter& painter, std::optional<int> hour = std::nullopt);
// The zip pull hanging from the case.
void drawZipPull(const LookState& look, QPainter& painter);
// What the hint line shows: the hint, else the state line (each with the hint's button, if any),
// else the resting line; none when there is neither.
struct HintContent {
  std::string text;
  bool resting = false;
  std::optional<std::string> button;
  ZazezTheme theme = ZazezTheme::afterSchool;
  bool operator==(const HintContent&) const = default;
};
std::optional<HintContent> hintContent(const LookNeeds& zazez);
// One line centred in `area`, in the painter's opacity.
void drawHintContent(QPainter& painter, const HintContent& content, const QRectF& area);
// The hint line, else the state line, else the resting line.
void drawHintLine(const LookState& look, QPainter& painter);
// How wide a hint panel shows the line whole, its outline and shadow too; 0 while none shows.
double hintLineWidth(const LookState& look);
// The hint's button in a hint panel of `area`; empty while the hint has none.
QRectF hintButton(const LookState& look, const QRectF& area);
// The panel menu at a y-up screen point.
void showZazezMenu(const LookState& look, const shell::Point& at);

}  // namespace look
