// The highlight of a chosen row in the panel look's lists (the archive drawer's, search's): a
// rounded amber wash behind the row and a thin ink outline over it.
#pragma once

#include <QColor>
#include <functional>

#include "app/look/Look.h"
#include "app/look/ToolArt.h"

class QPainter;
class QRectF;

namespace look {

// The panel look's shared colours.
namespace panel {
inline constexpr Colour ink{0.12, 0.106, 0.094};
inline constexpr Colour paper{0.984, 0.973, 0.941};
inline constexpr Colour cream{0.95, 0.915, 0.84};
inline constexpr Colour amber{0.914, 0.663, 0.11};
inline constexpr Colour red{0.84, 0.33, 0.17};
}  // namespace panel

// Runs `row` between the wash and the outline when `on`; just `row` otherwise.
void rowHighlight(QPainter& p, const QRectF& rect, bool on, const std::function<void(QPainter&)>& row);

}  // namespace look
