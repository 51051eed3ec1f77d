// The charm pictures, each 28 × 28 points, drawn centred in a box.
#pragma once

#include <QRectF>

#include "app/lookvalues/Look.h"

class QPainter;

namespace look {

inline constexpr double kCharmSide = 28;
void drawCharm(QPainter& p, CharmKind kind, const QRectF& box);

}  // namespace look
