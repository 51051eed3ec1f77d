// The small live picture of the panel that the welcome and the settings' Look section show: the
// open panel of one theme and fabric hanging from a screen edge, drawn from a look of its own so
// it never touches the real panel.
#pragma once

#include <QRectF>
#include <QSizeF>

#include "app/look/SchoolCase.h"

class QPainter;

namespace settings {

// The open panel of `theme` in `fabric`, with the star charm, medium, on the top edge, the gel pen
// in hand and every other setting at a newcomer's value; `from` gives only what the panel does not
// fix (the dot grid, the labels, the shortcut).
look::PanelLook previewLook(const shell::StoredSettings& from, shell::ZazezTheme theme, look::Fabric fabric);

// The panel's unscaled size for the preview: 258 × 100 for After School, 272 × 104 for Pixel Quest.
QSizeF previewPanelSize(shell::ZazezTheme theme);
// min(230 / width, 1): it depends on the theme only, never on the room the card gives.
double previewScale(shell::ZazezTheme theme);
// The preview's height: the panel's height and 16.
double previewHeight(shell::ZazezTheme theme);

// Draws the preview across `width` at `topLeft`: the edge bar, the scaled panel centred under it,
// on kraft, rounded 8.
void drawPanelPreview(QPainter& p, const look::PanelLook& look, QPointF topLeft, double width);

}  // namespace settings
