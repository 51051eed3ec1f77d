// The picked things on the clipboard and back: copying, cutting and deleting them, duplicating,
// grouping and ungrouping, picking all, the picture of them, and pasting a clipping as one step.
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

class CanvasClipboard : public CanvasPart<CanvasClipboard> {
 public:
  // The picked things as clip JSON from the document; none without a document or on failure.
  std::optional<std::string> pickedClip() override;
  // The picked things alone as PNG, their box grown by 4 at twice the scale.
  std::optional<QByteArray> pickedPicture();
  // Draws the picked things in depth order with the box's lower-left corner at the origin (y up).
  void drawPicked(QPainter& painter, const QRectF& box);
  void copyPicked();
  void copySelection() { copyPicked(); }
  void cutPicked();
  void deletePicked();
  void deleteSelection() { deletePicked(); }
  void duplicateSelection();
  void groupSelection();
  void ungroupSelection();
  void pickAll();
  void markLanding(const QRectF& box);
  struct LastPaste {
    QPointF spot;
    int count = 0;
  };
  const std::optional<LastPaste>& lastPaste() const { return lastPaste_; }
  // Puts a clipping's things on the sheet as one step: centred on `at` (fanning out on repeats),
  // or 24 right and 24 down of where they were when duplicating.
  void pasteClipping(const QByteArray& data, std::optional<QPointF> at, bool duplicating);

 protected:
  std::optional<LastPaste> lastPaste_;
};

}  // namespace canvas
