// Visitors' notes on the canvas: a round bubble with one square corner on the note's point,
// coloured after the visitor's name and carrying its first letter, and a paper card beside the
// note being read. Drawn over everything else into a y-up painter in sheet coordinates, at
// `scale` = 1 / zoom so they keep one size on screen.
#pragma once

#include <QColor>
#include <optional>
#include <string>
#include <vector>

#include "core/publish/api.h"

class QPainter;

namespace canvas {

// The palette colour of a visitor's name; a note without a name is "Someone's".
QColor visitorColour(const std::string& name);
// The visitor's initial: the first character of the shown name as a reader sees it (a letter with
// its accents, a whole emoji), in upper case.
QString visitorInitial(const std::string& name);
void drawVisitorMarker(QPainter& painter, const core::publish::PublishNote& note, bool reading, double scale);
void drawVisitorCard(QPainter& painter, const core::publish::PublishNote& note, double scale);
// Every note's bubble, then the card of the first note whose id is `reading`.
void drawVisitorMarks(QPainter& painter, const std::vector<core::publish::PublishNote>& notes,
                      const std::optional<std::string>& reading, double scale);

}  // namespace canvas
