// Typed words' outlines stroked ahead of their turn, side by side on Qt's pool, for one painter
// that draws a whole sheet into a large picture: stroking them is most of that drawing, and one
// after another on the drawing thread it is the longest wait of a large PNG. Each outline is
// stroked into a bitmap of its own under the device transform the line will be drawn with, moved
// by whole pixels, and laid with the raster engine's own blend: the same bytes as stroking it in
// place. A line is laid from ahead only when the painter's state is the one it was made for;
// otherwise it is stroked as ever.
#pragma once

#include <QRectF>
#include <QTransform>
#include <memory>
#include <span>

#include "app/sheets/Sheet.h"

class QPainter;
class QPen;

namespace canvas {

namespace Ink {
struct TextLine;
}

class OutlinesAhead {
 public:
  // For the words among `strokes`, drawn in that order on `painter` (a raster picture that may
  // be clipped to its rectangle, no more) once its world transform is moved by `offset`. Lines
  // are laid out and their letters made here; the stroking starts on the pool at once, a bounded
  // number ahead of the line drawn last. Only one lives at a time: a second stays idle.
  OutlinesAhead(QPainter& painter, std::span<const sheets::Stroke* const> strokes, QPointF offset = {});
  // Waits for the strokes under way; the rest are dropped.
  ~OutlinesAhead();
  OutlinesAhead(const OutlinesAhead&) = delete;
  OutlinesAhead& operator=(const OutlinesAhead&) = delete;

  // How many lines it was made for, and how many were laid from ahead so far.
  size_t lines() const;
  size_t laid() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Lays `line`'s outline in `pen` from the living OutlinesAhead when it was stroked ahead for
// this painter in this state; false, laying nothing, otherwise. Safe on any thread.
bool layOutlineAhead(QPainter& painter, const Ink::TextLine& line, const QPen& pen);

}  // namespace canvas
