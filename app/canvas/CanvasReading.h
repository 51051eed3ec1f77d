// What the canvas shows, read without changing it: the sheet's parts, what is picked and typed,
// the pen, the modes the painters mark and the view. The painters over the cached sheet, the
// layers list and the agent's replies read through it. `CanvasModel` implements it. Main thread only.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/canvas/PenSettings.h"
#include "app/canvas/gestures/GestureKit.h"
#include "app/sheets/Layers.h"
#include "app/sheets/Sheet.h"
#include "core/publish/api.h"

namespace canvas {

using sheets::Layers::Item;

// What is being typed: a caret on a one-point stroke, or letters of the stroke at `index`.
struct Typing {
  enum class Kind { caret, text };
  Kind kind = Kind::caret;
  size_t index = 0;  // caret: the dot stroke; text: the stroke typed into
  int caret = 0;
  int anchor = 0;
  static Typing atCaret(size_t dot) { return {Kind::caret, dot, 0, 0}; }
  static Typing inText(size_t index, int caret, int anchor) { return {Kind::text, index, caret, anchor}; }
  bool operator==(const Typing&) const = default;
};

// The mark round things just put on the sheet.
struct Landed {
  QRectF box;  // sheet points
  double at = 0;
  bool ring = false;
};

struct ViewState {
  double zoom = 1;
  QRectF visible;  // the whole view, sheet points
};

class CanvasReading {
 public:
  using VisitorNote = core::publish::PublishNote;

  // --- the sheet's parts, in list order ------------------------------------------------------
  virtual const std::vector<sheets::Stroke>& strokes() const = 0;
  virtual const std::vector<sheets::SheetImage>& images() const = 0;
  virtual const std::vector<std::pair<sheets::Uuid, sheets::Uuid>>& groupParents() const = 0;
  virtual const std::vector<sheets::Pin>& pins() const = 0;
  virtual const std::vector<sheets::PinThread>& threads() const = 0;
  // Changed since the last save.
  virtual bool isDirty() const = 0;
  // Visitors' notes on the published sheet, and the one being read.
  virtual const std::vector<VisitorNote>& visitorNotes() const = 0;
  virtual const std::optional<std::string>& readingVisitorNote() const = 0;

  // --- things and their groups -----------------------------------------------------------------
  virtual std::optional<Item> itemFor(const sheets::Uuid& id) const = 0;
  // A null rectangle when the index names nothing.
  virtual QRectF thingBox(const Item& item) const = 0;
  // The union of every thing's box; null on an empty sheet.
  virtual QRectF everythingBounds() const = 0;
  virtual std::optional<sheets::Uuid> groupOf(const Item& item) const = 0;
  virtual std::pair<IndexSet, IndexSet> thingsInGroup(const sheets::Uuid& group) const = 0;

  // --- what is picked and typed ------------------------------------------------------------------
  virtual const IndexSet& selectedStrokes() const = 0;
  virtual const IndexSet& selectedImages() const = 0;
  virtual bool hasSelection() const = 0;
  // None when nothing is typed.
  virtual const std::optional<Typing>& typing() const = 0;
  // Whether the blinking caret shows now, and where it stands in sheet points.
  virtual bool caretOn() const = 0;
  virtual std::optional<QRectF> caretRect() const = 0;
  // An input method's unfinished text, drawn at the caret.
  virtual const QString& preedit() const = 0;
  // The box round what a press here would pick.
  virtual const std::optional<QRectF>& hoverBox() const = 0;
  virtual const std::optional<Landed>& landed() const = 0;

  // --- the hand and the modes ---------------------------------------------------------------
  virtual const PenSettings& pen() const = 0;
  virtual bool hasKeyboard() const = 0;
  virtual bool reaching() const = 0;
  virtual bool isLocked() const = 0;
  virtual bool dropOver() const = 0;
  virtual bool dotGrid() const = 0;
  // How much of the pad shows now, how much at rest, and its grid dots' colour.
  virtual double padShown() const = 0;
  virtual double padOpacity() const = 0;
  virtual const QColor& padDotColour() const = 0;
  // The canvas's clock, in seconds.
  virtual double now() const = 0;

  // --- the view (y up) ----------------------------------------------------------------------------
  virtual double zoom() const = 0;
  virtual QPointF offset() const = 0;  // view points
  virtual QSizeF bounds() const = 0;   // the view's size in points
  virtual double scale() const = 0;    // device pixels per point; 0 without a window
  virtual ViewState viewState() const = 0;
  // The middle of the view as a sheet point.
  virtual QPointF viewCentre() const = 0;

 protected:
  ~CanvasReading() = default;
};

}  // namespace canvas
