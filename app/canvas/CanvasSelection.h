// The picked things and what lies under a point: picking exactly some things, widening a pick to
// its groups, stepping into and out of groups, the boxes of things and of the pick, the topmost
// thing, note top or ink line under a point, the lasso, the handles that scale and turn the pick,
// and a note's corner grip. The picked sets themselves are shared state (CanvasState.h).
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

class CanvasSelection : public CanvasPart<CanvasSelection> {
 public:
  void endMove();
  // The topmost sticky note whose corner grip lies under `p`.
  std::optional<size_t> noteGripAt(QPointF p) const;
  void startNoteResize(size_t index);
  QRectF carriedBox(const IndexSet& strokes, const IndexSet& images) const;
  // Picks exactly these things and repaints what they cover before and after.
  void setSelection(IndexSet strokes, IndexSet images) override;
  // The things widened to the groups a press picks; leaves `scope` when none of them is in it.
  std::pair<IndexSet, IndexSet> pickUnits(IndexSet strokes, IndexSet images);
  bool isOnPicked(QPointF p) const;
  std::vector<Item> pickedItems() const;
  bool picksWholeGroup() const;
  bool stepIntoGroup(const Item& item);
  bool stepOutOfGroup();
  // Moves the picked things, and what lies in picked areas, by `by` (sheet units).
  void shiftPicked(QPointF by);
  // After a move only what the user picked stays picked, not what the areas carried.
  void dropCarriedThings(const std::pair<IndexSet, IndexSet>& carried);
  std::optional<sheets::Uuid> groupOf(const Item& item) const override;
  // Innermost first; a cycle in `groupParents` ends the chain.
  std::vector<sheets::Uuid> groupChain(const Item& item) const;
  std::pair<IndexSet, IndexSet> thingsInGroup(const sheets::Uuid& group) const override;
  std::optional<sheets::Uuid> groupToPick(const Item& item, const std::optional<sheets::Uuid>& within) const;
  std::pair<IndexSet, IndexSet> withGroups(std::pair<IndexSet, IndexSet> things) const;
  // The boxes of the direct parts of a picked group; empty for loose things or a single part.
  std::vector<QRectF> partBoxes() const;
  // A null rectangle when the index names nothing.
  QRectF thingBox(const Item& item) const override;
  QRectF selectionBox() const;
  // The lone picked stroke when it is an area and no picture is picked.
  std::optional<size_t> pickedArea() const;

  // The topmost thing under `p` (sheet), at most one; `fills` lets filled loops catch their inside.
  std::pair<IndexSet, IndexSet> thingAt(QPointF p, bool fills = true) const;
  // Whether `p` lies on the picked things; inside a lone picked area only its border and name band.
  bool pickedBoxHit(QPointF p) const;
  std::optional<Item> pictureAt(QPointF p) const;
  // The sticky note whose top band, by which a note is taken, lies under `p`.
  std::optional<size_t> noteTopAt(QPointF p) const;
  // The plain ink line under `p`, caught on its line only.
  std::optional<size_t> inkLineAt(QPointF p) const;
  // Steps the paper of the notes among `notes` to the next (or previous) of the four papers.
  void stepNotePaper(const std::vector<size_t>& notes, bool backward);
  // The box around what a press at `p` would pick; `clear` drops it.
  void updateHoverBox(QPointF p, bool clear);
  // Turns the drawn loop, or a click, into a pick; nothing without a loop under way.
  void finishLasso();
  // Draws the things of `lifted` moved by `by`, and what lies over them in place (sheet painter).
  void drawLifted(QPainter& painter, const std::vector<Item>& lifted, QPointF by);
  // The handles of the picked things.
  struct Handle {
    enum class Kind { corner, turn };
    Kind kind = Kind::corner;
    QPointF at;  // a corner's place
    bool operator==(const Handle&) const = default;
  };
  std::optional<Handle> handleAt(QPointF p) const;
  void startHandleDrag(const Handle& handle, QPointF p);
  // A drag step of the handle (or stretch) gesture under way.
  void dragHandle(QPointF p);
  // Scales and turns (radians, counter-clockwise) the picked things about `centre`.
  void scaleAndTurn(QPointF centre, bool aroundBoxCentre, bool asStep, double scale, double turn);
  // Ties follow the things they hold on to.
  void updateTies();
  void drawHandles(QPainter& painter) const;

  // Tab on picked things: steps the picked notes' paper, as its own undo step; false with none.
  bool stepPickedNotesPaper(bool backwards);

 protected:
};

}  // namespace canvas
