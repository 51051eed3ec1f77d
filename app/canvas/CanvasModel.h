// The canvas without its widget: the open sheet's five parts, the view (zoom and offset, y up),
// the gesture state of the pointer, the cached bitmap's state and the operations on all of them.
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
#include "app/canvas/CanvasMenus.h"
#include "app/canvas/CanvasPins.h"
#include "app/canvas/CanvasShapes.h"
#include "app/canvas/CanvasState.h"
#include "app/canvas/CanvasViewers.h"
#include "app/canvas/CanvasWords.h"

class QMimeData;
class QPainter;

namespace canvas {

class CanvasModel final : public QObject,
                          public virtual CanvasState,
                          public CanvasShapes,
                          public CanvasHover,
                          public CanvasMenus,
                          public CanvasArrange,
                          public CanvasWords,
                          public CanvasClipboard,
                          public CanvasAdding,
                          public CanvasViewers,
                          public CanvasPins {
  Q_OBJECT
  friend class CanvasShapes;
  friend class CanvasHover;
  friend class CanvasMenus;
  friend class CanvasArrange;
  friend class CanvasWords;
  friend class CanvasClipboard;
  friend class CanvasAdding;
  friend class CanvasViewers;
  friend class CanvasPins;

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

  // --- the view as a sheet opens ---------------------------------------------------------------
  // Everything on the sheet in view, through the core's fit; home on an empty sheet.
  void fitEverything(bool hint);
  // Home when everything shows there, else everything fitted with a hint naming the zoom.
  void fitOnOpen() override;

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
  void startLetterSelection(QPointF p, const Pointer& event);  // CanvasTyping.cpp
  void extendLetterSelection(QPointF p);
  void endLabelling(bool keep) { endThreadLabel(keep); }
  void endMove();
  // The topmost sticky note whose corner grip lies under `p`.
  std::optional<size_t> noteGripAt(QPointF p) const;
  void startNoteResize(size_t index);
  QRectF carriedBox(const IndexSet& strokes, const IndexSet& images) const;
  // A sound at its own loudness, straight to the sound player; `step` leans it left or right.
  void playSound(const char* effect, double gain, double step = 0) { play(effect, step, gain); }
  void sendEvent(const std::string& event) { sendEvent(event, "{}"); }
  void editTypedWords(size_t index, QPointF at);
  // A press on a movie's play mark opens the movie; true when the press was on one.
  bool openMovieMark(QPointF p);

  // --- adding things (CanvasModel_adding.cpp) -------------------------------------------------

 private:
  // The sheet's parts replaced whole, with what was picked among them let go.
  void takeParts(sheets::SheetEdits::Contents contents);
  void sendEvent(const std::string& event, const std::string& properties);
  void sound(const char* effect);

 public:
  // --- card viewers (CanvasModel_viewers.cpp) -------------------------------------------------

 private:
 public:
  // --- the picked things and groups ------------------------------------------------------------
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

  // --- what lies under a point ------------------------------------------------------------------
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
  // --- order commands and edit answers --------------------------------------------------------

  // --- handles of the picked things ------------------------------------------------------------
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

  // --- the view --------------------------------------------------------------------------------
  // The one way the view changes; callers clamp the zoom.
  void setView(bool hint, double newZoom, QPointF newOffset) override;
  // Zooms by `factor` keeping the sheet point under `viewPoint` in place.
  void zoomAbout(QPointF viewPoint, double factor);
  void zoomStep(int direction) override;
  struct Scroll {
    QPointF delta;  // view points; y positive up the screen, as the wheel turns away
    bool precise = false, command = false, option = false;
    enum class Phase { none, mayBegin, began, changed, ended, cancelled } phase = Phase::none;
    bool momentum = false;
  };
  // False when the event is for the window behind (no tool held).
  bool scrollWheel(const Scroll& scroll, QPointF at);
  void pinchBy(double delta, QPointF at);
  void twistBy(double degrees);
  void otherMouseDown(QPointF at);
  void otherMouseDragged(QPointF at);
  void otherMouseUp() { takeGesture<PanGesture>(); }
  // The space bar let go: the pan ends.
  void spaceReleased();
  // The union of every thing's box (`thingBox`); null on an empty sheet.
  QRectF everythingBounds() const override;
  double gatheredScroll() const { return gatheredScroll_; }
  // --- keyboard and typing (CanvasKeys.cpp, CanvasTyping.cpp) -----------------------------------
  // A viewer is open over a card.
  bool overlayOpen() const override { return overlayOpen_; }
  void setOverlayOpen(bool open) { overlayOpen_ = open; }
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

  // --- overlays (Overlays.cpp) ------------------------------------------------------------------
  using Landed = canvas::Landed;
  const std::optional<Landed>& landed() const override { return landed_; }
  void forgetLanded() { landed_.reset(); }
  // A drag that the canvas would take is over it.
  bool dropOver() const override { return dropOver_; }
  void placeDropOver(bool over) { dropOver_ = over; }
  // The pad's grid dots, from its colour.
  const QColor& padDotColour() const override { return padDotColour_; }
  void setPadDotColour(const QColor& colour) override { padDotColour_ = colour; }
  // The running fade's timer; 0 with none.
  int padFade() const override { return padFade_; }
  // Marks `box` round things just put on the sheet; `ring` closes in from afar.
  void land(const QRectF& box, bool ring);
  void landedTick();
  // Fades `padShown` to `target` over 0.32 s; a fade under way restarts from what it shows.
  void fadePad(double target) override;
  // Sets the pad at once, ending any fade.
  void setPadOpacity(double value) override;
  double now() const override;

  // Tab on picked things: steps the picked notes' paper, as its own undo step; false with none.
  bool stepPickedNotesPaper(bool backwards);
  void refreshCursor() override;  // CanvasModel_commands.cpp
  // --- eraser, stencil, stickers, snapping, ties (CanvasModel_eraser.cpp, CanvasModel_shapes.cpp)

 private:
 public:
  // --- the context menu, card actions, tape and drag-out ------------------------------------------
  // --- clipboard, paste and structural commands (CanvasModel_clipboard.cpp, _paste.cpp) ---------
  // --- the paste keys and drops (CanvasModel_pasteboard.cpp) ------------------------------------
  // --- arranging the picked things (CanvasModel_arrange.cpp) -------------------------------------
  // --- hover and reaching through (CanvasModel_hover.cpp) ----------------------------------------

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
  // --- words in pictures and papers found for cards (CanvasModel_words.cpp) --------------------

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
  void blink();
  // The topmost stroke in depth order that `holds` takes.
  std::optional<size_t> topmostStroke(const std::function<bool(const sheets::Stroke&)>& holds) const;

  const std::vector<size_t>& marked() const;
  void followMarked(size_t kept, const std::vector<size_t>& changedAt);
};

}  // namespace canvas