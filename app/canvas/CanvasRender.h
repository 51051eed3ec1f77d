// Drawing the canvas: the cached bitmap of the sheet and its upkeep (full render, repainting a
// box, shifting it for a pan, redrawing it step by step at a new zoom) and the frame shown on
// screen. Plain functions of the model and a painter, so tests render at any scale offscreen.
// View points grow upwards like sheet points; the painter's y-down space is flipped once here.
#pragma once

#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

#include "app/canvas/CanvasModel.h"

class QPainter;
class QImage;

namespace canvas {

// A widget point (y down) as a view point (y up) in a view `height` high, and back.
inline QPointF viewPoint(QPointF widgetPoint, double height) {
  return {widgetPoint.x(), height - widgetPoint.y()};
}

// A transparent bitmap of the view's size at its scale; none without a window or a bitmap.
std::optional<QImage> makeCacheBitmap(const CanvasModel& model);
// Draws one thing of the sheet in sheet coordinates.
void drawThing(const CanvasModel& model, QPainter& painter, const Item& item);
// The whole order into a painter on the view's bitmap, cleared first when asked.
void renderCache(CanvasModel& model, QPainter& painter, bool clearFirst, const QRectF& sheetBox);
// Erases `viewRect` and draws what is not excluded and meets `sheetBox`.
void paintCacheRegion(CanvasModel& model, QPainter& painter, const QRectF& viewRect,
                      const std::vector<Item>* order, const QRectF& sheetBox);
// Repaints a sheet box of the cache; answers the view rectangle repainted.
std::optional<QRectF> repaintCache(CanvasModel& model, const QRectF& sheetBox,
                                   const std::vector<Item>* order);
// Runs `step` on the bitmap under the view's transform, in sheet coordinates.
void paintOnCache(const CanvasModel& model, QImage& bitmap, const std::function<void(QPainter&)>& step);
// One step of the progressive redraw at a new zoom.
void continueUnderway(CanvasModel& model);
// Follows a pan at the cache's zoom by whole device pixels, repainting the uncovered strips.
void shiftCache(CanvasModel& model);
// How far (sheet points) a line's ink can reach beyond its points.
double inkReach(const sheets::Stroke& stroke);
// Marks for display the view around the last pieces of the line under way.
void displayLiveInkTail(CanvasModel& model);
// The line under way: from its own bitmap, brought up to its last point, else drawn whole.
void drawLiveInk(CanvasModel& model, QPainter& painter, const sheets::Stroke& stroke);
// Paints `stroke` onto the painter from the bitmap of the line under way when that bitmap holds
// this line at this view (brought up to its last point first); false, painting nothing, if not.
bool copyLiveInk(CanvasModel& model, QPainter& painter, const sheets::Stroke& stroke);
// One frame of the canvas onto a painter on the widget (y down); `dirty` in view points.
// `overClear`: what the painter holds there is clear, so the pad may be copied from a bitmap.
void drawCanvas(CanvasModel& model, QPainter& painter, const QRectF& dirty, bool overClear = false);
// Lets go of every bitmap kept so that frames copy rather than draw (the view's, the line under
// way's, the mode ring's, the pad's, the kept layers of single things); the next frame makes them again.
void dropDrawings(CanvasModel& model);
// Lets go of the view-sized bitmaps a frame makes again at little cost (the line under way's and
// the pad's) and keeps the view's own and the kept layers, for an open panel at rest.
void dropRestingBitmaps(CanvasModel& model);

}  // namespace canvas
