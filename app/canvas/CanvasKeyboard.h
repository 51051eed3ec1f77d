// The keyboard on the canvas: the keys and key equivalents it takes, the ⌘ hold that shows the
// cheat sheet, the tool's turn and the sticker's size, and typing: letters into notes and words,
// the caret, letter selection, the input method's commit and its unfinished text.
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

class CanvasKeyboard : public CanvasPart<CanvasKeyboard> {
 public:
  void startLetterSelection(QPointF p, const Pointer& event);  // CanvasTyping.cpp
  void extendLetterSelection(QPointF p);
  // An input method's unfinished text, drawn at the caret, never stored.
  const QString& preedit() const override { return preedit_; }
  void setPreedit(const QString& text) { preedit_ = text; }
  // Modifier changes; `command` alone held 0.9 s shows the cheat sheet.
  void flagsChanged(bool shift, bool control, bool option, bool command) override;
  void cancelCommandHold();
  // Each answers whether the canvas took the key.
  bool keyDown(const KeyPress& press);
  bool performKeyEquivalent(const KeyPress& press);
  bool commandKey(const KeyPress& press);
  void turnTool(int steps);
  void stepStickerSize(int steps);
  void zoomToPicked();
  bool typingKey(const KeyPress& press);
  bool typingCommandKey(const KeyPress& press);
  void stepTextSize(int step);
  void replaceTyped(size_t index, int from, int to, const QString& text);
  void removeTypedStroke(size_t index);
  void typeFirstText(size_t index, const QString& text);
  // Where the caret stands, in sheet points; none without one.
  std::optional<QRectF> caretRect() const override;
  // An input method's commit replaces the selection as typed letters do; its preedit is only shown.
  void inputMethod(const QString& commit, const QString& preeditText);
  QString typedText() const;

 protected:
  QString preedit_;
  int commandHold_ = 0;  // the pending ⌘-hold timer
  bool shownByHolding_ = false;
};

}  // namespace canvas
