// The highlight of a chosen row in the panel look's lists (the archive drawer's, search's): a
// rounded amber wash behind the row and a thin ink outline over it.
#pragma once

#include <QColor>
#include <functional>

#include "app/look/ToolArt.h"
#include "app/lookvalues/Look.h"

class QPainter;
class QRectF;

namespace look {

// Runs `row` between the wash and the outline when `on`; just `row` otherwise.
void rowHighlight(QPainter& p, const QRectF& rect, bool on, const std::function<void(QPainter&)>& row);

}  // namespace look
