// Arranging the picked things: nudging them with the arrow keys, tidying them into a grid or a
// style, fitting, the ink palette and its colour and fill steps, and their order in depth, with
// the answers of such edits taken back in.
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

class CanvasArrange : public CanvasPart<CanvasArrange> {
 public:
  void reorder(core::edit::Reorder how);
  // Takes the answered sheet's things and picks those with these ids.
  void takeEdited(sheets::Sheet sheet, const std::set<sheets::Uuid>& ids);
  // Takes the answer's version of each thing the canvas has, keeping its depth and place.
  void takeEditedInPlace(const sheets::Sheet& sheet);

  // One arrow-key step; steps within a second of each other are one undo step.
  void nudge(QPointF by);
  QRectF unitBox(const std::pair<IndexSet, IndexSet>& unit) const;
  // Arranges `tidyBlocks`; a thing in two blocks moves with the first, and the area tidied inside
  // stays where it is.
  void tidy(Tidy::Style style);
  // ⌘T: a grid first, then the style after the last tidy of this selection.
  void tidy();
  void tidyItem(const std::string& raw);
  bool canFitStroke(size_t index) const;
  bool canFit() const;
  void fitSelection();
  // The ink palette; highlighter ink steps through its own colours.
  const std::vector<QColor>& palette() const { return palette_; }
  void setPalette(std::vector<QColor> colours) { palette_ = std::move(colours); }
  std::vector<size_t> colourableStrokes() const;
  std::vector<sheets::RGBA> paletteFor(const sheets::Stroke& stroke) const;
  // Tab and ⇧Tab; false when nothing picked can take a colour.
  bool stepColour(bool backwards);
  void pickColour(const QColor& colour);
  IndexSet fillableStrokes() const;
  // F; false when no picked closed loop can be filled.
  bool stepFill();

 protected:
  std::optional<double> lastNudge_;
  std::vector<QColor> palette_ = {
      QColor::fromRgbF(0.184f, 0.306f, 0.659f), QColor::fromRgbF(0.9f, 0.3f, 0.5f),
      QColor::fromRgbF(0.14f, 0.6f, 0.49f),     QColor::fromRgbF(0.95f, 0.42f, 0.13f),
      QColor::fromRgbF(0.53f, 0.41f, 0.85f),    QColor::fromRgbF(0.165f, 0.165f, 0.2f)};
};

}  // namespace canvas
