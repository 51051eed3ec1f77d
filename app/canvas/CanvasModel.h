// The canvas without its widget: the owner of its parts. The state they share is `CanvasState`
// (the open sheet's five parts and their caches, the picked things, the gesture under way, the
// view, the pen and the modes); each part is a class of its own header, holding its own state
// and operations: `CanvasSelection`, `CanvasViewing`, `CanvasKeyboard`, `CanvasHover`,
// `CanvasShapes`, `CanvasPins`, `CanvasAdding`, `CanvasClipboard`, `CanvasArrange`,
// `CanvasMenus`, `CanvasViewers`, `CanvasWords` and `CanvasOverlays`. The model holds them and
// keeps the change path, the history, the depth order, the cache's upkeep, the pointer's
// dispatch to the gestures and the agent's operations; a part reaches another through it.
// `CanvasView` turns Qt events into these operations and paints with the render functions.
// Callers outside the canvas hold one of its faces instead: `CanvasReading` to look,
// `CanvasEditing` to change things by id, `CanvasCommands` as the panel's controller. It is final,
// so the canvas's own calls, its gestures' and its render functions' are not dispatched.
// Main thread only.
#pragma once

#include "app/canvas/CanvasAdding.h"
#include "app/canvas/CanvasArrange.h"
#include "app/canvas/CanvasClipboard.h"
#include "app/canvas/CanvasHover.h"
#include "app/canvas/CanvasKeyboard.h"
#include "app/canvas/CanvasMenus.h"
#include "app/canvas/CanvasOverlays.h"
#include "app/canvas/CanvasPins.h"
#include "app/canvas/CanvasSelection.h"
#include "app/canvas/CanvasShapes.h"
#include "app/canvas/CanvasState.h"
#include "app/canvas/CanvasViewers.h"
#include "app/canvas/CanvasViewing.h"
#include "app/canvas/CanvasWords.h"

class QMimeData;
class QPainter;

namespace canvas {

class CanvasModel final : public QObject,
                          public virtual CanvasState,
                          public CanvasSelection,
                          public CanvasViewing,
                          public CanvasKeyboard,
                          public CanvasHover,
                          public CanvasShapes,
                          public CanvasPins,
                          public CanvasAdding,
                          public CanvasClipboard,
                          public CanvasArrange,
                          public CanvasMenus,
                          public CanvasViewers,
                          public CanvasWords,
                          public CanvasOverlays {
  Q_OBJECT
  friend class CanvasSelection;
  friend class CanvasViewing;
  friend class CanvasKeyboard;
  friend class CanvasHover;
  friend class CanvasShapes;
  friend class CanvasPins;
  friend class CanvasAdding;
  friend class CanvasClipboard;
  friend class CanvasArrange;
  friend class CanvasMenus;
  friend class CanvasViewers;
  friend class CanvasWords;
  friend class CanvasOverlays;

 public:
  explicit CanvasModel(platform::Clock& clock, QObject* parent = nullptr);
  ~CanvasModel() override;

  // Writes go through these so the derived caches follow.
  void setStrokes(std::vector<sheets::Stroke> strokes);
  void setImages(std::vector<sheets::SheetImage> images);
  void changeStrokes(const std::function<void(std::vector<sheets::Stroke>&)>& change) override;
  // Puts a stroke on top of the list, every other left as it was.
  void addStroke(sheets::Stroke stroke) override;
  void changeImages(const std::function<void(std::vector<sheets::SheetImage>&)>& change) override;
  // After a change the strokes' observer did not see: the boxes and a redraw under way are
  // forgotten, unless only depths are being filled in.
  void forgetStrokeBoxes() override;
  void setSelectedImages(IndexSet picked);
  // A pointer gesture holds the sheet (a save waits for it); typing a label does not.
  bool gestureHoldsSheet() const override;
  // What the drag of the picked things has moved them by so far; nothing without one.
  QPointF moveOffset() const;
  // The guides a dragged thing shows, lined up with others.
  const std::vector<std::pair<QPointF, QPointF>>& guideLines() const;
  void drawGesture(QPainter& painter, Feedback layer);
  // --- change path and history ----------------------------------------------------------------
  sheets::SheetEdits& edits() override;
  void setDirty(bool dirty) override;
  void redrawAll() override;
  // The owner's load: parts in place, nothing pending, the document forgotten.
  void showParts(sheets::SheetEdits::Contents contents) override;
  void loadParts(sheets::SheetEdits::Contents contents) override;
  sheets::SheetEdits::Contents parts() const;
  void undo() override;
  void redo() override;
  void rollBack(int64_t mark) override;
  // Closes the pending change; outside agent runs the next change is a new undo step.
  void beginChange() override;
  // --- putting down, typing, observers --------------------------------------------------------
  void putDown() override;
  void endTyping() override;
  void typingChanged();
  // Shows the caret and blinks it every 0.53 s until typing ends.
  void startCaretBlink();
  // --- depth order and ids --------------------------------------------------------------------
  std::vector<Item> sortByDepth();
  std::optional<Item> itemFor(const sheets::Uuid& id) const override;
  double depthOf(const Item& item) const;
  sheets::Uuid thingID(const Item& item) override;
  std::set<sheets::Uuid> pickedIDs() override;
  void fillMissingDepths() override;
  void raiseToTop(const IndexSet& strokes, const IndexSet& images);
  sheets::Uuid settleNewNote() override;
  void centreStroke(size_t index, QPointF point);

  // --- rendering upkeep -----------------------------------------------------------------------
  bool cacheIsCurrent() const {
    return render_.cache && render_.cacheZoom == zoom_ && render_.cacheOffset == offset_;
  }
  bool isExcluded(const Item& item) const;
  QRectF drawnBox(const Item& item);
  // Repaints `box` (sheet) into a current cache, else redraws all; an empty box marks everything.
  void redrawBox(const QRectF& box);
  // Draws new strokes onto a current cache; else redraws all.
  void addToCache(const std::vector<size_t>& strokeIndices);
  void viewMoved() override;
  void settle();

  // --- pointer --------------------------------------------------------------------------------
  // Chooses the gesture the press starts; a press that starts none may still act (a double click).
  void mouseDown(const Pointer& event);
  void mouseDragged(const Pointer& event);
  void mouseUp(const Pointer& event);
  void finishGesture();
  Cursor toolCursor() const;
  // The owner changed the ink colour: a line being drawn goes on in the new one.
  void continueLineInColour(const QColor& colour);
  std::optional<size_t> typedWordsAt(QPointF p) const;
  // The thread whose label is being typed, and its words so far.
  const ThreadLabelGesture* labelling() const { return gestureAs<ThreadLabelGesture>(); }
  // The pin a press of the pin tool holds, whose thread-to-be follows the pointer.
  std::optional<sheets::Uuid> stringFrom() const;
  void endLabelling(bool keep) { endThreadLabel(keep); }
  // A sound at its own loudness, straight to the sound player; `step` leans it left or right.
  void playSound(const char* effect, double gain, double step = 0) { play(effect, step, gain); }
  void sendEvent(const std::string& event) { sendEvent(event, "{}"); }
  void editTypedWords(size_t index, QPointF at);
  // A press on a movie's play mark opens the movie; true when the press was on one.
  bool openMovieMark(QPointF p);

 private:
  // The sheet's parts replaced whole, with what was picked among them let go.
  void takeParts(sheets::SheetEdits::Contents contents);
  void sendEvent(const std::string& event, const std::string& properties);
  void sound(const char* effect);

 public:
  // --- what the viewers and drops tell the canvas ----------------------------------------------
  // A viewer is open over a card.
  bool overlayOpen() const override { return overlayOpen_; }
  void setOverlayOpen(bool open) { overlayOpen_ = open; }

  using Landed = canvas::Landed;
  // A drag that the canvas would take is over it.
  bool dropOver() const override { return dropOver_; }
  void placeDropOver(bool over) { dropOver_ = over; }
  void refreshCursor() override;

  // Marks (parts of) the view for display; the widget repaints.
  void display() override { Q_EMIT displayNeeded(QRectF()); }
  void displayIn(const QRectF& viewRect) { Q_EMIT displayNeeded(viewRect); }

 public:
  // --- operations for the agent and the panel controller (CanvasModel_commands.cpp) -----------
  // The one stroke (with a key) or picture whose id begins with `text`, trimmed and lowercased.
  std::optional<Item> itemForIdPrefix(const std::string& text) const override;
  using ViewState = canvas::ViewState;
  ViewState viewState() const override;
  void fitRect(const QRectF& box, double maxZoom) override;
  void moveThings(const std::vector<Item>& items, std::optional<QPointF> to,
                  std::optional<QPointF> by) override;
  bool resizeThing(const Item& item, double width, std::optional<double> height) override;
  bool editText(const Item& item, const std::string& text) override;
  void deleteThings(const std::vector<Item>& items) override;
  std::optional<sheets::Uuid> groupThings(const std::vector<Item>& items) override;
  void ungroupThings(const std::vector<Item>& items) override;
  bool disconnectThings(const Item& a, const Item& b) override;
  void arrangeThings(const std::vector<Item>& items, bool toFront) override;
  // Depths and keys filled, pins on nothing and their threads dropped; nothing committed.
  void dropLooseEnds() override;
  // Shrinks a note's letters (not below 11) until its words fit its paper.
  static void fitNoteText(sheets::Stroke& stroke);

  void clearStrokes() override;
  // Follows notes of the vault that were given new names, in the cards; background changes only.
  bool applyVaultRenames(const std::vector<core::vault::NoteMove>& moves, const std::string& vault) override;
  bool showThing(const sheets::Uuid& id) override;
  using VisitorNote = core::publish::PublishNote;
  const std::vector<VisitorNote>& visitorNotes() const override { return visitorNotes_; }
  // Forgets the note being read when it is gone, and redraws; the same list changes nothing.
  void setVisitorNotes(std::vector<VisitorNote> notes) override;
  // The visitor note being read, by id.
  const std::optional<std::string>& readingVisitorNote() const override { return readingVisitorNote_; }
  void setReadingVisitorNote(std::optional<std::string> id) { readingVisitorNote_ = std::move(id); }
  void stickVisitorNote(const VisitorNote& note, const QColor& paper) override;
  void showVisitorNote(const VisitorNote& note) override;
  // The menu items carry the note's id; the first note with it goes to `callback`.
  void sendVisitorNote(const QVariant& represented,
                       const std::function<void(const VisitorNote&)>& callback) const;

  // The owner's settings, each with what a change sets off.
  void setTool(std::optional<sheets::DrawingTool> newTool) override;
  void setStickerID(std::optional<std::string> sticker);
  void setColor(const QColor& colour) override;
  void setHandOut(bool out) override;
  void setShown(bool shown) override;

 private:
  std::vector<VisitorNote> visitorNotes_;

 public:
 Q_SIGNALS:
  // An empty rectangle: the whole view. View points, y up.
  void displayNeeded(const QRectF& viewRect);
  // `cursor` changed while the pointer is over the canvas's window.
  void cursorNeeded();

 private:
  void stepHistory(std::optional<sheets::Sheet> (sheets::SheetEdits::*step)(), const std::string& event);
  // The press of the tool in hand where nothing on the sheet took it.
  void startToolGesture(sheets::DrawingTool tool, QPointF p, const Pointer& event);
  // The observer of `strokes`: with `kept`, the first `kept` stayed as they were but for those at
  // `changedAt`.
  void stroked(size_t kept = 0, const std::vector<size_t>& changedAt = {});
  void imaged();  // the observer of `images`
  // Layers::fillMissing on the canvas's arrays, told to their observers.
  void fillMissing();
  void blink();
  // The topmost stroke in depth order that `holds` takes.
  std::optional<size_t> topmostStroke(const std::function<bool(const sheets::Stroke&)>& holds) const;

  const std::vector<size_t>& marked() const;
  void followMarked(size_t kept, const std::vector<size_t>& changedAt);
};

}  // namespace canvas