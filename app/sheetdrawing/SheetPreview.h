// A whole sheet as one picture on its paper: the 4:3 frame around everything on it, the drawing
// of every thing in order with pins and threads on top, and the PNG the sheet store keeps as
// preview.png (width 360: 720 × 540 pixels). Main thread only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <optional>
#include <span>

#include "app/sheets/Sheet.h"

class QPainter;

namespace canvas {

// The 4:3 rectangle of the sheet the preview shows: at least 800 × 600 and 24 points around the
// content, centred on it; none without strokes and pictures.
std::optional<QRectF> previewFrame(const sheets::Sheet& sheet);
// The same from the boxes of the things, in the sheet's lists' order, strokes first: each
// stroke's bounds, each picture's thingBox.
std::optional<QRectF> previewFrame(std::span<const std::optional<QRectF>> boxes);
QRectF thingBox(const sheets::SheetImage& image);
// The rectangle the sheet's exported and published pictures show: every stroke's bounds and every
// picture's frame grown by 5, with a 40-point margin; none when that has no area or is not finite.
std::optional<QRectF> exportBounds(const sheets::Sheet& sheet);
// Every thing in the drawing order (ink at `lineScale`), then pins and threads at their scales,
// into a y-up painter set to sheet coordinates.
void drawSheetThings(QPainter& painter, const sheets::Sheet& sheet, double lineScale, double pinScale,
                     double labelScale);
// The preview bitmap `width` points wide at 2 pixels a point, the content's top at its top.
std::optional<QImage> renderBitmap(const sheets::Sheet& sheet, double width);
// The same showing `frame` rather than the sheet's own.
std::optional<QImage> renderBitmap(const sheets::Sheet& sheet, double width, const QRectF& frame);
// `drawn`, a bitmap made by renderBitmap showing `frame`, with `above`'s things drawn over it as
// renderBitmap draws them: when all of them lie above all that `drawn` holds, the same pixels
// as drawing the whole afresh. No pins nor threads may lie on `drawn`: they would end up below.
QImage renderOver(QImage drawn, const sheets::Sheet& above, double width, const QRectF& frame);
// That bitmap as PNG bytes; none for an empty sheet or a failed encoding.
std::optional<QByteArray> renderImage(const sheets::Sheet& sheet, double width);

}  // namespace canvas
