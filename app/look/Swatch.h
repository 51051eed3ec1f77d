// The small pad pictures: the swatch of the view controls (and of menus that show the pad as it
// stands) and the round colour mark of a pad menu's colour items.
#pragma once

#include <QRectF>

#include "app/lookvalues/Look.h"

class QPainter;

namespace look {

// The pad as the controls show it in `box` (16 × 18 there): its colour filled at max(0.35,
// `opacity`), nothing at 0; an outline in `ink`, dashed while the pad is clear; a dot-grid mark.
void drawSwatch(QPainter& p, const QRectF& box, const Colour& pad, double opacity, bool dotGrid,
                const Colour& ink);
// A colour item's mark in `box` (14 × 14): an oval inset 1, ringed grey, heavier when `current`.
void drawMenuSwatch(QPainter& p, const QRectF& box, const Colour& colour, bool current);

}  // namespace look
