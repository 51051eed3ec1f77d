// Words' light outline in a PDF as letters of a font made of those outlines. Stroked as paths, a
// word's outline is hundreds of curves, and Qt writes and deflates them again at every word; as a
// font each letter's outline is stored once and a word's costs a few bytes a letter.
#pragma once

#include <QGlyphRun>
#include <QList>
#include <QPointF>

class QPainter;
class QPen;

namespace canvas {

// Fills what `pen` (opaque, solid, at opacity 1) strokes along the letters of `runs`, drawn at
// `origin`, as text of a font made once for each font, size and pen. The made font maps no
// character, so the outline adds no text to the PDF. False, drawing nothing, when a letter has no
// outline in a made font (one outside Latin, a ligature) or no font could be made: the caller
// strokes the letters then.
bool drawOutlineAsText(QPainter& painter, const QList<QGlyphRun>& runs, QPointF origin, const QPen& pen);

}  // namespace canvas
