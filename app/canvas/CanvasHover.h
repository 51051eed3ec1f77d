// The pointer over the canvas with no button held: the hover cursor and box, the visitor note
// read under it, reaching through to the window behind while the reach key is held, the drag of
// things off the sheet ending, and a drag from outside over the sheet.
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

class CanvasHover : public CanvasPart<CanvasHover> {
 public:
  // Drag-out (DragOut.cpp): one payload for other applications and where its image starts.

  bool draggingOut() const { return gestureIs<DragOutGesture>(); }
  int reachTimer() const { return reachTimer_; }
  QRectF viewRect(const QRectF& sheetRect) const;
  // The cursor for the pointer at `p` (sheet) while the application has the keyboard.
  Cursor hoverCursor(QPointF p) const;
  void mouseMoved(QPointF viewPoint);
  void readVisitorNoteAt(QPointF p);
  void mouseExited();
  void setIgnoresMouse(bool ignores);
  // Polls the reach key every 1/30 s while a tool is held and the canvas shows. When the owner
  // calls it at each change of the modifier keys (`reachKeyTold`), the poll runs only while the
  // key is held or its reach lasts, and an idle canvas never wakes for it.
  void watchReach() override;
  bool reachKeyTold() const { return reachKeyTold_; }
  void setReachKeyTold(bool told) override { reachKeyTold_ = told; }
  void updateReach();
  void endReaching();
  // A drag of things off the sheet ended, however it ended.
  void endDragOut();
  // Each change, and only a change, redraws and tells the owner.
  void setDropOver(bool over);

 protected:
  bool reachWanted() const;

  bool reachKeyTold_ = false;
  std::optional<bool> ignoringMouse_;
  int reachTimer_ = 0;
  std::shared_ptr<std::function<void()>> reachTick_;  // the reach key's poll
};

}  // namespace canvas
