// Sticky notes and typed words painted in a y-up painter set to sheet coordinates.
#pragma once

#include <QColor>
#include <QPen>
#include <optional>

#include "app/sheets/Sheet.h"

class QPainter;
namespace shell {
class Defaults;
}

namespace canvas {

// A note's paper with its shadow, top strip, curled corner and words, turned by its angle.
void drawNote(QPainter& painter, const sheets::Stroke& stroke);
// Typed words: a highlighter band behind each line, the outline, then the letters.
void drawWords(QPainter& painter, const sheets::Stroke& stroke);

// The "wordOutline" setting (on unless it holds false), read from `defaults` once they are given.
void setWordOutlineDefaults(const shell::Defaults* defaults);
bool wordOutline();
// A dark outline for light letters, a light one otherwise (always light for the highlighter);
// none for notes and areas.
std::optional<QColor> outlineColour(const sheets::Stroke& stroke);
// The pen a line's outline is stroked with, in `ring`, for letters of `pointSize`.
QPen wordOutlinePen(const QColor& ring, double pointSize);

}  // namespace canvas
