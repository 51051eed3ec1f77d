// The canvas without its widget: the open sheet's five parts, the view (zoom and offset, y up),
// the gesture state of the pointer, the cached bitmap's state and the operations on all of them.
// `CanvasView` turns Qt events into these operations and paints with the render functions.
// Callers outside the canvas hold one of its faces instead: `CanvasReading` to look,
// `CanvasEditing` to change things by id, `CanvasCommands` as the panel's controller. It is final,
// so the canvas's own calls, its gestures' and its render functions' are not dispatched.
// Main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariant>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/canvas/CanvasCommands.h"
#include "app/canvas/CanvasHooks.h"
#include "app/canvas/CanvasKeys.h"
#include "app/canvas/ContextMenu.h"
#include "app/canvas/HandedFiles.h"
#include "app/canvas/LandedWords.h"
#include "app/canvas/PdfReads.h"
#include "app/canvas/PenSettings.h"
#include "app/canvas/Recognition.h"
#include "app/canvas/RenderCache.h"
#include "app/canvas/TidyTies.h"
#include "app/canvas/gestures/Gesture.h"
#include "app/canvasservices/CanvasServices.h"
#include "app/canvasservices/PasteServices.h"
#include "app/canvasservices/ViewerHandles.h"
#include "app/sheets/Layers.h"
#include "app/sheets/Sheet.h"
#include "app/sheets/SheetEdits.h"
#include "core/publish/api.h"
#include "core/vault/renames.h"

class QMimeData;
class QPainter;

namespace platform {
class Clock;
class FileOpener;
class MovieFrames;
}  // namespace platform
namespace cards::SheetCards {
struct Ref;
}
namespace platform {
class TextRecognizer;
}
namespace cards::LinkCards {
class DOIRecords;
}
namespace cards::Zotero {
class Library;
}
namespace cards::SourceCheck {
struct Finding;
}
namespace service {
struct ZoteroItem;
}

namespace canvas {

using sheets::Layers::Item;

// Whether a card of `kind` can show its link's page, so takes the page size: an http or https
// link, on a kind that is no picture, PDF, quote, vault note or sheet.
bool canShowPage(sheets::Card::Kind kind, const std::optional<std::string>& link);

enum class Cursor { arrow, openHand, closedHand, crosshair, toolDrawn, arrowWithBadge, takeOut, notAllowed };

class CanvasModel final : public QObject, public CanvasCommands {
  Q_OBJECT
 public:
  explicit CanvasModel(platform::Clock& clock, QObject* parent = nullptr);
  ~CanvasModel() override;

  // --- tool and pen settings (the owner sets them) -------------------------------------------
  const PenSettings& pen() const override { return pen_; }
  // Each puts one setting in place with nothing else set off; `setTool`, `setColor`,
  // `setStickerID` and `setThreadColor` below set off what a change of them does.
  void placeTool(std::optional<sheets::DrawingTool> tool) { pen_.tool = tool; }
  void placeColor(const QColor& colour) { pen_.color = colour; }
  void setInkSize(double size) override { pen_.inkSize = size; }
  void placeStickerID(std::optional<std::string> sticker) override { pen_.stickerID = std::move(sticker); }
  void setStickerScale(double scale) { pen_.stickerScale = scale; }
  void setStickerTurn(double turn) { pen_.stickerTurn = turn; }
  void setTextSize(double size) { pen_.textSize = size; }
  void setStencilShape(shell::StencilShape shape) override { pen_.stencilShape = shape; }
  void setStencilFill(std::optional<sheets::ShapeFill> fill) override { pen_.stencilFill = fill; }
  void setStencilPen(sheets::DrawingTool tool) override { pen_.stencilPen = tool; }
  void placeThreadColor(const sheets::RGBA& colour) { pen_.threadColor = colour; }

  // --- modes ----------------------------------------------------------------------------------
  // Whether the panel's window has the keyboard.
  bool hasKeyboard() const override { return hasKeyboard_; }
  void setHasKeyboard(bool has) override { hasKeyboard_ = has; }
  // The hand tool is out: a drag pans.
  bool handOut() const { return handOut_; }
  void placeHandOut(bool out) override { handOut_ = out; }
  // The sheet is locked against changes.
  bool isLocked() const override { return isLocked_; }
  void setLocked(bool locked) override { isLocked_ = locked; }
  bool isShown() const { return isShown_; }
  // The reach key is held: the pointer reaches through to the window behind.
  bool reaching() const override { return reaching_; }
  void setReaching(bool reaching) { reaching_ = reaching; }
  bool showingCheatSheet() const { return showingCheatSheet_; }
  void setShowingCheatSheet(bool showing) override { showingCheatSheet_ = showing; }
  bool spaceHeld() const { return spaceHeld_; }
  void setSpaceHeld(bool held) { spaceHeld_ = held; }
  // How much of the pad shows now (it fades), and how much it shows at rest.
  double padShown() const override { return padShown_; }
  void setPadShown(double shown) { padShown_ = shown; }
  double padOpacity() const override { return padOpacity_; }
  void placePadOpacity(double opacity) override { padOpacity_ = opacity; }
  bool dotGrid() const override { return dotGrid_; }
  void setDotGrid(bool dots) override { dotGrid_ = dots; }

  // --- the sheet's parts ------------------------------------------------------------------------
  const std::vector<sheets::Stroke>& strokes() const override { return strokes_; }
  const std::vector<sheets::SheetImage>& images() const override { return images_; }
  // Writes go through these so the derived caches follow.
  void setStrokes(std::vector<sheets::Stroke> strokes);
  void setImages(std::vector<sheets::SheetImage> images);
  void changeStrokes(const std::function<void(std::vector<sheets::Stroke>&)>& change) override;
  // Puts a stroke on top of the list, every other left as it was.
  void addStroke(sheets::Stroke stroke) override;
  void changeImages(const std::function<void(std::vector<sheets::SheetImage>&)>& change) override;
  const std::vector<std::pair<sheets::Uuid, sheets::Uuid>>& groupParents() const override {
    return groupParents_;
  }
  const std::vector<sheets::Pin>& pins() const override { return pins_; }
  const std::vector<sheets::PinThread>& threads() const override { return threads_; }
  // Replace the groups, pins or threads whole; nothing is redrawn or committed.
  void setGroupParents(std::vector<std::pair<sheets::Uuid, sheets::Uuid>> parents) {
    groupParents_ = std::move(parents);
  }
  void setPins(std::vector<sheets::Pin> pins) override { pins_ = std::move(pins); }
  void setThreads(std::vector<sheets::PinThread> threads) override { threads_ = std::move(threads); }
  // Each stroke's boxes, found when first asked for and forgotten when it changes: the box it is
  // drawn in, and its points' left, bottom, right and top; and whether it may hold a new line, so
  // a line drawn on a full sheet looks closely only at the notes and drawn loops.
  enum class Holding : uint8_t { nothing, note, loop };
  // Each part is known once its flag is set: one byte of flags rather than an optional's for
  // each, as every stroke of a full sheet has its boxes.
  struct StrokeBoxes {
    enum Known : uint8_t { drawnKnown = 1, pointsKnown = 2, holdingKnown = 4 };
    QRectF drawn;
    std::array<double, 4> points{};
    uint8_t known = 0;
    Holding holding = Holding::nothing;
  };
  const std::vector<StrokeBoxes>& strokeBoxes() const { return strokeBounds_; }
  // After a change the strokes' observer did not see: the boxes and a redraw under way are
  // forgotten, unless only depths are being filled in.
  void forgetStrokeBoxes() override;

  // --- selection, typing and gestures ---------------------------------------------------------
  const IndexSet& selectedImages() const override { return selectedImages_; }
  void setSelectedImages(IndexSet picked);
  const IndexSet& selectedStrokes() const override { return selectedStrokes_; }
  // Picks these strokes, the pictures left as they are; nothing is repainted.
  void setSelectedStrokes(IndexSet picked) { selectedStrokes_ = std::move(picked); }
  // The group stepped into: a press picks the things inside it.
  const std::optional<sheets::Uuid>& scope() const { return scope_; }
  void setScope(std::optional<sheets::Uuid> group) override { scope_ = std::move(group); }
  // What the pin tool has picked: a pin or a thread.
  const std::optional<sheets::Uuid>& pickedPin() const { return pickedPin_; }
  const std::optional<sheets::Uuid>& pickedThread() const { return pickedThread_; }
  void pickPin(std::optional<sheets::Uuid> pin) override { pickedPin_ = std::move(pin); }
  void pickThread(std::optional<sheets::Uuid> thread) override { pickedThread_ = std::move(thread); }
  // What is being typed; none when nothing is.
  const std::optional<Typing>& typing() const override { return typing_; }
  void setTyping(std::optional<Typing> typing) { typing_ = typing; }
  // Whether the blinking caret shows now.
  bool caretOn() const override { return caretOn_; }
  // The style the picked things were last tidied in.
  const std::optional<Tidy::Style>& tidied() const { return tidied_; }
  void setTidied(std::optional<Tidy::Style> style) { tidied_ = style; }
  // Where the thread-to-be from the held pin ends: the pointer, as it last moved.
  const std::optional<QPointF>& stringEnd() const { return stringEnd_; }
  void setStringEnd(QPointF p) { stringEnd_ = p; }
  // From a drag's first move to its release: the view paces its repaints to the screen meanwhile.
  bool dragging() const { return dragging_; }
  double lastDragTime() const { return lastDragTime_; }

  // --- the gesture under way (app/canvas/gestures/) -------------------------------------------
  const Gesture& gesture() const { return gesture_; }
  template <class G>
  bool gestureIs() const {
    return std::holds_alternative<G>(gesture_);
  }
  template <class G>
  const G* gestureAs() const {
    return std::get_if<G>(&gesture_);
  }
  template <class G>
  G* gestureAs() {
    return std::get_if<G>(&gesture_);
  }
  // Starts `g`, ending whatever gesture was under way without its release.
  template <class G>
  G& startGesture(G g) {
    return gesture_.emplace<G>(std::move(g));
  }
  // Takes the gesture out when it is a `G`, leaving none under way.
  template <class G>
  std::optional<G> takeGesture() {
    auto* g = std::get_if<G>(&gesture_);
    if (!g) return std::nullopt;
    std::optional<G> taken(std::move(*g));
    gesture_.emplace<std::monostate>();
    return taken;
  }
  void endGesture() { gesture_.emplace<std::monostate>(); }
  // A pointer gesture holds the sheet (a save waits for it); typing a label does not.
  bool gestureHoldsSheet() const override;
  // What the drag of the picked things has moved them by so far; nothing without one.
  QPointF moveOffset() const;
  // The guides a dragged thing shows, lined up with others.
  const std::vector<std::pair<QPointF, QPointF>>& guideLines() const;
  // The feedback the gesture draws, below the picked things' marks, above them, and over all.
  enum class Feedback { below, above, over };
  void drawGesture(QPainter& painter, Feedback layer);
  // The box round what a press here would pick, drawn while the pointer is over it.
  const std::optional<QRectF>& hoverBox() const override { return hoverBox_; }
  Cursor cursor() const { return cursor_; }
  void setCursor(Cursor cursor) { cursor_ = cursor; }

  // --- the view and the cached bitmap --------------------------------------------------------
  double zoom() const override { return zoom_; }
  QPointF offset() const override { return offset_; }  // view points
  QSizeF bounds() const override { return bounds_; }   // the view's size in points
  double scale() const override { return scale_; }     // device pixels per point; 0 without a window
  // What the widget learns of its window; nothing is redrawn.
  void setBounds(QSizeF size) { bounds_ = size; }
  void setScale(double pixelsPerPoint) { scale_ = pixelsPerPoint; }
  // Puts the view at a zoom or an offset with nothing redrawn or told, as a workspace's kept view
  // is restored; the user's moves go through `setView`.
  void placeZoom(double zoom) { zoom_ = zoom; }
  void placeOffset(QPointF offset) override { offset_ = offset; }
  // The drawn bitmap, which the render functions keep.
  RenderCache& renderCache() { return render_; }
  const RenderCache& renderCache() const { return render_; }

  // --- owner callbacks ------------------------------------------------------------------------
  // What the canvas tells its owner and asks of it; the owner sets them in its wiring.
  CanvasHooks& hooks() override { return hooks_; }
  const CanvasHooks& hooks() const { return hooks_; }
  // Opens files in their own application; none opens nothing.
  platform::FileOpener* fileOpener() const { return fileOpener_; }
  void setFileOpener(platform::FileOpener* opener) override { fileOpener_ = opener; }

  // --- change path and history ----------------------------------------------------------------
  sheets::SheetEdits& edits() override;
  bool isDirty() const override { return isDirty_; }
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
  bool hasSelection() const override { return !selectedStrokes_.empty() || !selectedImages_.empty(); }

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
  QPointF sheetPoint(QPointF viewPoint) const { return (viewPoint - offset_) / zoom_; }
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

  // Steps that belong to other gestures, filled in by their own work.
  std::optional<size_t> areaNameAt(QPointF p) const;           // CanvasModel_shapes.cpp
  bool pressPictureTape(QPointF p, const Pointer& event);      // CanvasModel_tape.cpp
  void startLetterSelection(QPointF p, const Pointer& event);  // CanvasTyping.cpp
  void extendLetterSelection(QPointF p);
  void endLabelling(bool keep) { endThreadLabel(keep); }
  void endMove();
  void dragOut(const std::pair<IndexSet, IndexSet>& things);  // DragOut.cpp
  // The topmost sticky note whose corner grip lies under `p`.
  std::optional<size_t> noteGripAt(QPointF p) const;
  void startNoteResize(size_t index);
  QRectF carriedBox(const IndexSet& strokes, const IndexSet& images) const;
  void autoGroup(size_t index) override;  // a stroke just put down
  // The drawing rub of the tool for a step of `distance` sheet points at time `t`.
  void playRub(double distance, double t);  // CanvasModel_rub.cpp
  void stopRub();
  // A sound at its own loudness, straight to the sound player; `step` leans it left or right.
  void playSound(const char* effect, double gain, double step = 0) { play(effect, step, gain); }
  void readNewPictureWords() override;  // CanvasModel_words.cpp
  void layoutPlayer() override;         // CanvasModel_viewers.cpp
  void layoutLivePages() override;
  void sendEvent(const std::string& event) { sendEvent(event, "{}"); }
  void editTypedWords(size_t index, QPointF at);
  // A press on a movie's play mark opens the movie; true when the press was on one.
  bool openMovieMark(QPointF p);

  // --- adding things (CanvasModel_adding.cpp) -------------------------------------------------
  using CardItem = canvas::CardItem;
  // The middle of the view as a sheet point.
  QPointF viewCentre() const override {
    return sheetPoint(QPointF(bounds_.width() / 2, bounds_.height() / 2));
  }
  // The middles for `count` things added with no place of their own: the cascade from `from`, else
  // from the landing anchor, passing over every position where a thing already has its middle.
  std::vector<QPointF> landingSpots(size_t count, std::optional<QPointF> from = std::nullopt) const;
  // Where things given no place start their cascade: the view's middle, but while a paste or an
  // arrival from outside runs, under the pointer when it is over the sheet.
  QPointF landingAnchor() const { return landFrom_ ? *landFrom_ : viewCentre(); }
  void arriving(const std::function<void()>& add) override;
  // Things given no place (`at` none) land on the landing spots; at a place, they cascade from it.
  int addCards(const std::vector<CardItem>& items, std::optional<QPointF> at) override;
  bool addCard(const CardItem& item) override;
  int addCardGroup(const std::vector<CardItem>& items) override;
  void addSheetCard(const cards::SheetCards::Ref& ref, std::optional<QPointF> at) override;
  int addObsidianCards(const std::vector<std::pair<sheets::Card, std::string>>& notes,
                       std::optional<QPointF> at) override;
  int addPictures(const std::vector<QByteArray>& datas, std::optional<QPointF> at,
                  const std::vector<std::optional<std::string>>& files = {}) override;
  void addFiles(const std::vector<std::string>& paths, std::optional<QPointF> at) override;
  // How many files added at once are each placed as a step of their own: the undo history's depth.
  static constexpr size_t kEachItsOwnStep = 100;
  int attachFiles(const std::vector<std::string>& paths) override;
  bool handingFiles() const override { return !handed_.empty() || handed_.reading > 0 || !drops_.empty(); }
  // Whether the file's name says it is a picture, which goes on as the picture it shows.
  static bool isPictureFile(const std::string& path);
  // An address longer than the core's kMostLinkBytes makes no card; the hint says kLinkTooLong.
  void addLinkCards(const std::vector<std::string>& links, std::optional<QPointF> at) override;
  static constexpr std::string_view kLinkTooLong = "That address is too long to be a link";
  void addQuote(const std::string& words, const std::string& source, std::optional<QPointF> at) override;
  sheets::Uuid placeWords(const std::string& text, std::optional<double> fontSize, const QColor& colour,
                          QPointF at) override;
  // A sticker at `at`, which joins the group of what it is stuck on unless `stuck` is false: one put
  // down only to wait for its place is offered to grouping there (`autoGroup`) instead.
  sheets::Uuid placeSticker(const std::string& sticker, std::optional<double> angle, QPointF at, double size,
                            bool stuck = true) override;
  // Copies bigger than this are made on a worker thread.
  static constexpr int64_t kCopyInBackground = 64ll << 20;
  // Copies under way on workers, for the hint line and tests.
  int copying() const override { return copying_; }
  // PDFs placed as tiles while they are read aside, and what was said of those left as tiles.
  PdfReads& pdfReads() override { return pdfReads_; }
  // Counts the sheets put on the canvas, so late work can tell the sheet changed under it.
  int sheetsShown() const { return sheetsShown_; }

  // Cards changed in place keep their scale, left edge and top edge.
  static void changeCard(std::vector<sheets::SheetImage>& images, const sheets::Uuid& id,
                         const std::function<void(sheets::SheetImage&)>& change);
  void resizeCard(const sheets::Uuid& id, sheets::Card::Size size);
  bool cardTakesSize(size_t index, sheets::Card::Size size) const;
  void setCardSize(sheets::Card::Size size, const IndexSet& pictures);
  void stepCardSize(const IndexSet& picked, bool backwards);
  void pickCardSize(const std::string& raw);
  void setPictureFrame(const sheets::Uuid& id, const QRectF& frame);
  // A change that arrived by itself: written at once as a background change, never an undo step.
  void writeCard(const sheets::Uuid& id, const std::function<void(sheets::SheetImage&)>& change) override;

  // Link previews and page shots; without a fetcher or shooter none are made.
  LinkCards::Fetcher* previews() const { return previews_; }
  void setPreviews(LinkCards::Fetcher* fetcher) { previews_ = fetcher; }
  PageShots* pageShots() const { return pageShots_; }
  void setPageShots(PageShots* shooter) { pageShots_ = shooter; }
  platform::MovieFrames* movieFrames() const { return movieFrames_; }
  void setMovieFrames(platform::MovieFrames* frames) override { movieFrames_ = frames; }
  // The cards whose previews are being fetched, and the downloads under way with their shares.
  const std::set<sheets::Uuid>& fetching() const { return fetching_; }
  const std::map<sheets::Uuid, std::optional<double>>& downloads() const { return downloads_; }
  int downloadTicks() const { return downloadTicks_; }  // the running tick timer's token
  void fetchPreviews() override;
  void previewProgress(std::optional<double> value, const sheets::Uuid& id);
  void setDownload(const sheets::Uuid& id, std::optional<double> value, bool done);
  void takePreview(const LinkCards::Preview& preview, const sheets::Uuid& id);
  void redrawCard(const sheets::Uuid& id);
  void shootPages(const std::vector<size_t>& indices, bool force);
  void pageShotArrived(const std::optional<QByteArray>& data, const std::string& folder,
                       const sheets::Uuid& id, bool force);
  void refreshCardPreview(const sheets::Uuid& id);

  // The viewer a stuck thing was taken from, and how many were stuck beside it since.
  const std::optional<sheets::Uuid>& overlaySource() const { return overlaySource_; }
  void setOverlaySource(std::optional<sheets::Uuid> source) { overlaySource_ = std::move(source); }
  unsigned stuckFromOverlay() const { return stuckFromOverlay_; }
  // The open viewer's frame in view points, when one is open.
  const std::optional<QRectF>& overlayFrame() const { return overlayFrame_; }
  void setOverlayFrame(std::optional<QRectF> frame) { overlayFrame_ = frame; }
  QPointF spotBeside(QSizeF size) const;
  QRectF openArea() const;

  // What new strokes are put down on.
  struct Holder {
    bool isImage = false;
    size_t index = 0;
  };
  std::optional<Holder> findHolder(const std::vector<QPointF>& points, const IndexSet& newStrokes);
  void autoGroup(const IndexSet& newStrokes, const std::vector<QPointF>& points);

 private:
  // The sheet's parts replaced whole, with what was picked among them let go.
  void takeParts(sheets::SheetEdits::Contents contents);
  void settleAdded(size_t added);
  void reportCardsAdded(const std::vector<CardItem>& items, size_t added);
  void sendEvent(const std::string& event, const std::string& properties);
  void sound(const char* effect);
  void keepInBackground(const std::string& path, std::optional<QPointF> spot);
  // Plain file tiles waiting to be placed together, as one step.
  // The files to draw a card of: where each was kept, its kept value and its spot.
  struct Tiles {
    std::vector<std::string> paths, kept;
    std::vector<QPointF> places;
  };
  // With `tiles`, a file that becomes a plain tile is added to them rather than placed.
  void placeKeptFile(const std::string& kept, std::optional<QPointF> spot, Tiles* tiles = nullptr);
  // With `drawn`, datas[i] is drawn[i] as the app encoded it, kept as it is (drawn[i] is taken).
  int placePictures(const std::vector<QByteArray>& datas, std::optional<QPointF> at,
                    const std::vector<QPointF>& spots, const std::vector<std::optional<std::string>>& files,
                    std::vector<QImage>* drawn = nullptr);
  // What places `count` pictures: `keep` keeps the i-th as `id` (shown at most that many pixels
  // big, `unkept` taking it back out when its file fails later) and gives its size, or none to pass
  // it over.
  using KeepPicture = std::function<std::optional<QSizeF>(
      size_t i, const sheets::Uuid& id, QSize shown, const std::function<void(const std::string&)>& unkept)>;
  int placeEach(size_t count, std::optional<QPointF> at, const std::vector<QPointF>& spots,
                const std::vector<std::optional<std::string>>& files, const KeepPicture& keep);
  // As addFiles, the cascade of files given no place starting at `from` when given.
  void addFilesFrom(const std::vector<std::string>& paths, std::optional<QPointF> at,
                    std::optional<QPointF> from);
  // Takes the handed files' shares until none wait or a share's time is spent, asking the event
  // loop for a turn to go on; how many files it took (pictures only once placed).
  int attachHanded();
  int attachPictures(const std::vector<HandedFiles::File>& pictures);
  // Picture files read, decoded and encoded on the pool.
  struct PicturesRead;
  // The next share of handed pictures, read aside; it lands in landHanded.
  void readHandedAside();
  void landHanded(const std::shared_ptr<PicturesRead>& read, int sheet);
  // A run of many plain files, sorted and their cards drawn on the pool, then placed a share a
  // turn in landFiles, each copied into the sheet with its card's picture once placed.
  struct FilesRead;
  void readFilesAside(std::vector<HandedFiles::File> run);
  void drawFilesAside(const std::shared_ptr<FilesRead>& read);
  void landFiles(const std::shared_ptr<FilesRead>& read);
  // A drop naming picture files, whose pictures are read aside; each drop lands whole once they
  // are, in the order the drops came.
  struct DropRead;
  void readDropAside(const std::shared_ptr<DropRead>& drop);
  void landDrops();
  void landDrop(DropRead& drop);
  void scheduleDownloadTick();

 public:
  // --- card viewers (CanvasModel_viewers.cpp) -------------------------------------------------
  // Makes the viewers; without one none open.
  viewers::Factory* viewerFactory() const { return viewerFactory_; }
  void setViewerFactory(viewers::Factory* factory) { viewerFactory_ = factory; }
  // The open viewers; none when closed.
  viewers::PDFReader* reader() const { return reader_.get(); }
  viewers::Player* player() const { return player_.get(); }
  viewers::WebPeek* peek() const { return peek_.get(); }
  viewers::NotePreview* notePreview() const { return notePreview_.get(); }
  viewers::ZoteroPeek* zoteroPeek() const { return zoteroPeek_.get(); }
  const std::vector<viewers::Held<viewers::LivePage>>& livePages() const { return livePages_; }
  // Holds `reader` as the open reader, as opening a PDF does once it is made.
  void holdReader(viewers::Held<viewers::PDFReader> reader) { reader_ = std::move(reader); }
  // Lets every live page go.
  void dropLivePages() { livePages_.clear(); }
  // When a viewer last closed, on the model's clock.
  const std::optional<double>& overlayClosedAt() const override { return overlayClosedAt_; }
  void setOverlayClosedAt(std::optional<double> at) { overlayClosedAt_ = at; }

  void openPDF(size_t index);
  void stickPDFPicture(const QByteArray& data, int64_t page, std::optional<QRectF> region,
                       const std::string& title, const std::string& fileName);
  void stickPDFWords(const std::string& words, int64_t page, const std::string& title,
                     const std::string& fileName);
  void stickBesidePDF(sheets::Card card, const std::optional<QByteArray>& picture);
  void showTaken(const sheets::Uuid& thing);
  void closeReader();
  void markTaken();
  void playVideo(const std::string& videoID, const sheets::Uuid& picture, std::optional<int64_t> start);
  void stickMoment(int64_t second, const std::string& videoID, const sheets::Uuid& picture);
  // Window points are the canvas's view points here: the canvas fills its window.
  void grabPlayer(QPointF at);
  void dragPlayer(QPointF at);
  void letGoPlayer();
  void openLivePage(size_t index);
  viewers::LivePage* makeLivePage(const sheets::Uuid& picture, const std::string& address,
                                  const std::optional<QImage>& still);
  void openWebPeek(size_t index, const std::optional<std::string>& address);
  void stickPageWords(const std::string& words, const std::string& address,
                      const std::optional<std::string>& title);
  void addPageBeside(const std::string& address, const std::optional<std::string>& title);
  void resetLivePage(const sheets::Uuid& picture);
  void keepPageShot(const QByteArray& data, const sheets::Uuid& picture);
  std::optional<QUrl> linkToOpen(const sheets::SheetImage& image) const;
  void overlayClosed();
  void openNotePreview(size_t index);
  void openMarkdownPage(size_t index);
  void stickNoteWords(const std::string& words, const std::string& noteTitle, const std::string& noteAddress);
  void refreshNoteCard(const sheets::Uuid& picture, const std::string& address);
  void refreshPageCard(const std::string& text, const sheets::Uuid& picture);
  bool applyFindings(const std::vector<cards::SourceCheck::Finding>& findings) override;
  void refreshZoteroCard(const sheets::Uuid& picture, const service::ZoteroItem& item) override;
  bool hasZoteroDetails(size_t index) const;
  void openZoteroPeek(size_t index, bool refresh);
  void stickZoteroWords(const std::string& words, const sheets::Uuid& picture);
  void copyBibTeX(const IndexSet& pictures);
  std::optional<std::string> openHereTitle(size_t index) const;
  std::optional<std::string> openElsewhereTitle(size_t index) const;
  std::optional<std::string> openOutsideTitle(size_t index) const;

 private:
  void viewerOpened(const sheets::Uuid& source, const QRectF& frame);
  QRectF besideFrame(size_t index, double share, double widest) const;
  // The reader over the PDF at `path` of the picture at `index`, once it has been read.
  void showPDF(size_t index, const std::string& path, std::optional<MarkdownPages::PdfPreview> preview);
  std::optional<std::string> pathOfFile(const std::string& file) const;
  void backgroundChange(const std::function<void()>& change);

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
  void reorder(core::edit::Reorder how);
  // Takes the answered sheet's things and picks those with these ids.
  void takeEdited(sheets::Sheet sheet, const std::set<sheets::Uuid>& ids);
  // Takes the answer's version of each thing the canvas has, keeping its depth and place.
  void takeEditedInPlace(const sheets::Sheet& sheet);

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
  // Tab on picked things: steps the cards' size when some picked picture has a card.
  bool stepCardSize(bool backwards);
  // The one picked card, file or link.
  std::optional<size_t> pickedThing() const override { return pickedCard(); }
  bool openThing(size_t image, bool ownApplication);
  void copyLink(size_t image) { copyPictureLink(image); }
  void copyCitations() { copyCitations(selectedImages_); }
  void closeOverlays() override;  // CanvasModel_viewers.cpp
  // The open viewer's view that takes the scrolling keys: the reader's, else the peek's, the note
  // preview's, the Zotero peek's or the player's; none with no viewer open.
  QWidget* overlayKeyView();
  void refreshCursor() override;  // CanvasModel_commands.cpp

  // --- pins and threads (CanvasModel_pins.cpp) ----------------------------------------------------
 public:
  const std::set<sheets::Uuid>& hoveredPins() const { return hoveredPins_; }
  // A pin's place on the sheet: pulled, or its share of its thing's box (moved with the picked).
  std::optional<QPointF> pinPoint(const sheets::Pin& pin) const;
  std::optional<QPointF> pinPointForID(const sheets::Uuid& id) const;
  // The boxes of pictures and notes above the pin's thing that hold `at`; a hidden pin has some.
  std::vector<QRectF> pinCovers(const sheets::Pin& pin, const std::vector<Item>& order, QPointF at) const;
  // Where every pin with a point stands and the boxes covering it, worked out in one pass.
  struct PinPlaces {
    std::unordered_map<sheets::Uuid, QPointF> at;
    std::unordered_map<sheets::Uuid, std::vector<QRectF>> covers;
  };
  PinPlaces pinPlaces() const;
  std::optional<sheets::Pin> pinAt(QPointF p) const;
  using PinPull = PinPullGesture;
  std::optional<sheets::Uuid> stickPin(const Item& thing, QPointF p);
  void holdPin(const sheets::Uuid& id, QPointF p);
  void pinToolPress(QPointF p, int clickCount);
  void pinToolRelease(QPointF p);
  // The pin tool's press opens one undo step at most, at its first change.
  void openPinStep();
  void takeOutAt(QPointF p);
  void removePickedPinOrThread();
  void finishPinPull(const PinPull& pull);
  // With ⌥ held: the take-out cursor over a pin or a thread, else the not-allowed one.
  Cursor pinToolOptionCursor(QPointF p) const;
  void runThread(const sheets::Uuid& from, const sheets::Uuid& to);
  std::optional<sheets::Uuid> threadAt(QPointF p) const;
  void startThreadLabel(const sheets::Uuid& id);
  void startThreadLabel() {
    if (pickedThread_) startThreadLabel(*pickedThread_);
  }
  void endThreadLabel(bool keep = true);
  bool threadLabelKey(const KeyPress& press);
  void typeIntoLabel(const QString& typed);
  void pointThread(const sheets::Uuid& id, int key);
  void pointThread(int key) {
    if (pickedThread_) pointThread(*pickedThread_, key);
  }
  // Tab with the pin tool: the next (or previous) thread colour, recolouring what is held.
  void stepThreadColor(bool backward) override;
  void setThreadColor(const sheets::RGBA& colour);
  std::set<sheets::Uuid> litPins();
  void updatePinHover(QPointF p, bool clear);
  // A move without a press: the hover, and the thread-to-be following the pointer from a held pin.
  void pinPointerMoved(QPointF p);
  // Draws every pin and thread over the sheet (sheet painter).
  void drawPinsAndThreads(QPainter& painter);
  // One seeded source for the wobble of new shapes and the tilt of stickers; tests seed it.
  void seedRandomness(uint64_t seed) { randomness_.seed(seed); }
  double randomIn(double low, double high);

  // --- eraser, stencil, stickers, snapping, ties (CanvasModel_eraser.cpp, CanvasModel_shapes.cpp)
  void erasePress(QPointF p);
  void eraseAlong(QPointF a, QPointF b);
  void stencilPress(QPointF p, const Pointer& event);
  // `t`: the drag event's time, which the rub's speed is measured by.
  void stencilDrag(StencilGesture& shape, QPointF p, double t, bool even = false, bool fromCenter = false);
  void finishStencil(StencilGesture shape, QPointF p);
  void stickerPress(QPointF p);
  void restartSnapTimer();
  void stopSnapTimer();
  void snapHeldStroke();
  // Groups the parts of a line drawn in several colours.
  void groupLineInColours(std::vector<size_t> parts);
  void writeInShape(size_t index);
  void nameArea(size_t index, QPointF p);
  // Picks along what the picked areas hold; answers what was picked so.
  std::optional<std::pair<IndexSet, IndexSet>> carryAreaContents();
  // Sounds go to the player with their pan (or step) and gain.
  void play(const char* effect, double step, double gain);

 private:
  // Takes the pins and threads of an answered sheet.
  void takePins(const sheets::Sheet& sheet);
  sheets::Stroke stencilStroke(std::vector<QPointF> points, double wobbleSeed);
  // Makes the stencil line or arrow a tie when its ends land on things; answers the hint.
  std::optional<std::string> tieShape(std::vector<sheets::Stroke>& parts, double wobbleSeed);

 public:
  // --- the context menu, card actions, tape and drag-out ------------------------------------------
  // (CanvasModel_menu.cpp, CanvasModel_cards.cpp, CanvasModel_tape.cpp, DragOut.cpp)
  // The menu for a right-click at `viewPoint`; none opens no menu. A click on a thing picks it.
  std::optional<Menu> contextMenu(QPointF viewPoint);
  // Runs a menu item's action on the canvas.
  void perform(const MenuItem& item);
  // The citation texts of the sources among these pictures, one per source.
  std::vector<std::string> pictureSources(const IndexSet& pictures) const;
  bool pickedInGroup() const;
  // The one picked picture with a link, a file or a card; none when not exactly one.
  std::optional<size_t> pickedCard() const;
  bool isCardOrFile(size_t index) const;
  struct TidyBlocks {
    std::vector<std::pair<IndexSet, IndexSet>> blocks;
    std::optional<size_t> area;  // the area whose inside is tidied
  };
  // The things that move together when the picked things are tidied, in order.
  TidyBlocks tidyBlocks() const;
  // Steps into the group one level inside the scope that holds the first picked thing.
  void selectInside();
  // Keeps the files a copied clipping's pictures need in the copied-things folder, so a paste
  // after the sheet changed, or on another sheet, still finds them.
  static void stashCopied(const std::vector<sheets::SheetImage>& clippingPictures);

  void openHere(size_t index);
  void openElsewhere(size_t index);
  void openOutside(size_t index);
  void openInBrowser(const sheets::SheetImage& picture);
  // The first picture with this id; none for data that is no id or an id no picture has.
  std::optional<size_t> itemPicture(const MenuItem::Data& data) const;
  // Hands an address to the desktop: web addresses and safe local files only; false otherwise.
  bool openURL(const QUrl& url);
  void afterOpenedOutside() {
    if (hooks_.onOpenedOutside) hooks_.onOpenedOutside();
  }

  // Copies to the clipboard (CanvasModel_cards.cpp).
  void copyPictureLink(size_t index);
  void copyCitations(const IndexSet& pictures);
  void saveAllBibTeX();
  void copyWords(size_t index);
  void copyImage(size_t index);
  // A card drawn into its frame's size at two pixels a point; none when it can't be made.
  std::optional<QImage> cardImage(const sheets::SheetImage& picture) const;
  std::vector<std::string> bibtexEntries(const std::vector<sheets::SheetImage>& pictures,
                                         bool saved) const override;

  // Grabbing pictures by the tape and the corner (CanvasModel_tape.cpp).
  std::pair<double, double> lineUp(LiningUp& lining, const IndexSet& strokes, const IndexSet& images,
                                   bool free, double dx, double dy);

  // Drag-out (DragOut.cpp): one payload for other applications and where its image starts.
  using DragPayload = canvas::DragPayload;
  std::optional<DragPayload> dragPayload(const sheets::SheetImage& picture);
  std::optional<DragPayload> dragPayload(const std::pair<IndexSet, IndexSet>& things) const;
  void dragOutPicture(const sheets::SheetImage& picture);
  // --- clipboard, paste and structural commands (CanvasModel_clipboard.cpp, _paste.cpp) ---------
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

  // --- the paste keys and drops (CanvasModel_pasteboard.cpp) ------------------------------------
  const CitationReader* citations() const { return citations_; }
  void setCitations(const CitationReader* readers) { citations_ = readers; }
  // The pointer when it is over the view, else the view's middle, as a sheet point.
  QPointF pasteSpot() const;
  // Lands what is given no place from `from` for as long as it lives.
  class LandingFrom {
   public:
    LandingFrom(CanvasModel& model, QPointF from) : model_(model), before_(model.landFrom_) {
      model.landFrom_ = from;
    }
    ~LandingFrom() { model_.landFrom_ = before_; }
    LandingFrom(const LandingFrom&) = delete;
    LandingFrom& operator=(const LandingFrom&) = delete;

   private:
    CanvasModel& model_;
    std::optional<QPointF> before_;
  };
  // ⌘V (or ⇧⌘V with `wordsOnly`) from the clipboard.
  void paste(bool wordsOnly);
  void pasteFrom(const QMimeData& data);
  void pasteWordsFrom(const QMimeData& data);
  // Words to go on typing in, at `at` or on the landing spot.
  void addWords(const QString& text, std::optional<QPointF> at);
  // A blank note to type on, centred on `at` or on the landing spot from the middle of the view.
  void addStickyNote(std::optional<QPointF> at, const QColor& paper) override;
  // Reference cards; the hint names `fileName` (a dropped list) or the format (pasted text).
  int addSourceCards(const CitationReader::Read& read, const std::optional<std::string>& fileName,
                     std::optional<QPointF> at);
  void addCitationLinks(const std::vector<std::string>& links, std::optional<QPointF> at);
  // A text long or shaped enough to read as a page becomes a Markdown page card, its text kept as
  // a file; words when it can't be kept.
  void pastePage(const QString& text);
  // The landing mark around everything appended after these counts.
  void markAdded(size_t strokesBefore, size_t imagesBefore);
  // What the owner just appended: picked up with the tweezers, and marked.
  void selectAdded(size_t strokesBefore, size_t imagesBefore) override;
  // `ownDrag`: the drag comes from this process, the only source of archived cards.
  bool canAddFromPasteboard(const QMimeData& data, bool ownDrag) const override;
  bool addFromPasteboard(const QMimeData& data, std::optional<QPointF> at, bool ownDrag) override;
  // The pictures and files a pasteboard holds or names, from one reading; at `at` in a cascade,
  // else each on its landing spot. Link and note cards say so themselves, so they are told apart.
  struct FilesAdded {
    int placed = 0;
    bool linksOrNotes = false;
    bool toldTooLarge = false;  // a picture too large to add was told as such
  };
  FilesAdded addFilesFrom(const QMimeData& data, std::optional<QPointF> at);
  // The files a pasteboard names that are not read as pictures, by what they become.
  struct OfferedFiles {
    std::vector<std::string> webLinks, plain;
    std::vector<std::pair<sheets::Card, std::string>> notes;
  };
  void sortOffered(const QList<QUrl>& files, OfferedFiles& into) const;
  // The offered files, after the `pictures` placed before them.
  FilesAdded placeOffered(const OfferedFiles& files, std::optional<QPointF> at, int pictures,
                          bool toldTooLarge);
  // When the pasteboard names picture files, reads them aside and lands the whole drop later.
  bool dropAside(const QMimeData& data, std::optional<QPointF> at);
  bool takeZoteroDrop(const QMimeData& data, std::optional<QPointF> place);

  // --- arranging the picked things (CanvasModel_arrange.cpp) -------------------------------------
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

  // --- hover and reaching through (CanvasModel_hover.cpp) ----------------------------------------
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
  void setThreadColor(const QColor& colour);
  void setHandOut(bool out) override;
  void setShown(bool shown) override;

 private:
  std::vector<VisitorNote> visitorNotes_;

 public:
  // --- words in pictures and papers found for cards (CanvasModel_words.cpp) --------------------
  // Without a recognizer nothing is read; without records or a library nothing is looked up.
  const std::shared_ptr<platform::TextRecognizer>& recognizer() const { return recognizer_; }
  void setRecognizer(std::shared_ptr<platform::TextRecognizer> r) { recognizer_ = std::move(r); }
  const std::shared_ptr<cards::LinkCards::DOIRecords>& doiRecords() const { return doiRecords_; }
  void setDoiRecords(std::shared_ptr<cards::LinkCards::DOIRecords> r) { doiRecords_ = std::move(r); }
  const std::shared_ptr<cards::Zotero::Library>& zotero() const { return zotero_; }
  void setZotero(std::shared_ptr<cards::Zotero::Library> library) { zotero_ = std::move(library); }
  // Pictures whose reading is scheduled and has not come back.
  const std::set<sheets::Uuid>& readingWords() const { return readingWords_; }
  using WordSources = std::vector<std::pair<sheets::Uuid, TextReader::Source>>;
  void readPictureWords(std::shared_ptr<const WordSources> items, size_t next);
  // Writes the words of pictures read meanwhile, as one background change.
  void writeLandedWords();
  // Fills a PDF's card from the record of the DOI its words name; `then` runs when done.
  void lookUpDOI(const sheets::Uuid& id, const std::string& words, std::function<void()> then);
  // Tells the user when a new card's paper is already in their Zotero library.
  void findCardsInZotero(const std::vector<sheets::Uuid>& ids);
  // The last `count` pictures are new sources: the owner checks them, their citations are looked up.
  void lookUpAdded(size_t count);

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

  platform::Clock& clock_;
  CanvasHooks hooks_;
  PenSettings pen_;
  bool hasKeyboard_ = false;
  bool handOut_ = false;
  bool isLocked_ = false;
  bool isShown_ = true;
  bool reaching_ = false;
  bool showingCheatSheet_ = false;
  bool spaceHeld_ = false;
  double padShown_ = 0, padOpacity_ = 0;
  bool dotGrid_ = false;
  bool dropOver_ = false;
  bool overlayOpen_ = false;
  bool reachKeyTold_ = false;
  QColor padDotColour_;
  std::optional<Typing> typing_;
  QString preedit_;
  std::optional<Tidy::Style> tidied_;
  Cursor cursor_ = Cursor::arrow;
  RenderCache render_;
  platform::FileOpener* fileOpener_ = nullptr;
  int copying_ = 0;
  PdfReads pdfReads_;
  HandedFiles handed_;
  std::deque<std::shared_ptr<DropRead>> drops_;
  std::optional<QPointF> landFrom_;  // while a paste or an arrival from outside runs
  int sheetsShown_ = 0;
  LinkCards::Fetcher* previews_ = nullptr;
  PageShots* pageShots_ = nullptr;
  platform::MovieFrames* movieFrames_ = nullptr;
  std::set<sheets::Uuid> fetching_;
  std::map<sheets::Uuid, std::optional<double>> downloads_;
  int downloadTicks_ = 0;
  std::optional<sheets::Uuid> overlaySource_;
  unsigned stuckFromOverlay_ = 0;
  std::optional<QRectF> overlayFrame_;
  viewers::Factory* viewerFactory_ = nullptr;
  viewers::Held<viewers::PDFReader> reader_;
  viewers::Held<viewers::Player> player_;
  viewers::Held<viewers::WebPeek> peek_;
  viewers::Held<viewers::NotePreview> notePreview_;
  viewers::Held<viewers::ZoteroPeek> zoteroPeek_;
  std::vector<viewers::Held<viewers::LivePage>> livePages_;
  std::optional<double> overlayClosedAt_;
  double gatheredScroll_ = 0;
  int commandHold_ = 0;  // the pending ⌘-hold timer
  bool shownByHolding_ = false;
  std::optional<Landed> landed_;
  int landedTimer_ = 0;
  int padFade_ = 0;
  std::set<sheets::Uuid> hoveredPins_;
  std::optional<sheets::Uuid> hoveredThread_;
  std::mt19937_64 randomness_{std::random_device{}()};
  int snapTimer_ = 0;
  std::optional<LastPaste> lastPaste_;
  const CitationReader* citations_ = nullptr;
  std::optional<double> lastNudge_;
  std::vector<QColor> palette_ = {
      QColor::fromRgbF(0.184f, 0.306f, 0.659f), QColor::fromRgbF(0.9f, 0.3f, 0.5f),
      QColor::fromRgbF(0.14f, 0.6f, 0.49f),     QColor::fromRgbF(0.95f, 0.42f, 0.13f),
      QColor::fromRgbF(0.53f, 0.41f, 0.85f),    QColor::fromRgbF(0.165f, 0.165f, 0.2f)};
  std::optional<bool> ignoringMouse_;
  int reachTimer_ = 0;
  std::optional<std::string> readingVisitorNote_;
  std::shared_ptr<platform::TextRecognizer> recognizer_;
  std::shared_ptr<cards::LinkCards::DOIRecords> doiRecords_;
  std::shared_ptr<cards::Zotero::Library> zotero_;
  std::set<sheets::Uuid> readingWords_;
  LandedWords landedWords_;  // read, still in readingWords_, written together
  // The sheet's groups, pins and threads beside the strokes and pictures.
  std::vector<std::pair<sheets::Uuid, sheets::Uuid>> groupParents_;
  std::vector<sheets::Pin> pins_;
  std::vector<sheets::PinThread> threads_;
  std::vector<StrokeBoxes> strokeBounds_;
  bool ordering_ = false;  // depths alone are being filled in: the caches stay
  double zoom_ = 1;
  QPointF offset_;
  QSizeF bounds_;
  double scale_ = 0;
  Gesture gesture_;
  IndexSet selectedStrokes_;
  std::optional<sheets::Uuid> scope_, pickedThread_, pickedPin_;
  bool caretOn_ = true;
  std::optional<QPointF> stringEnd_;
  double lastDragTime_ = 0;  // the rub's clock
  bool dragging_ = false;
  std::optional<QRectF> hoverBox_;
  std::unique_ptr<sheets::SheetEdits> edits_;
  std::vector<sheets::Stroke> strokes_;
  std::vector<sheets::SheetImage> images_;
  // The depth order of both, kept until either changes: every frame with something picked asks.
  std::optional<std::vector<Item>> depthOrder_;
  // The places of the notes, areas and tied lines among the strokes, ascending, found when first
  // asked for and followed as the strokes change: every press asks for a note's top or an area's
  // name, and every gesture's end for the ties, which a full sheet then does not answer by going
  // over every stroke.
  mutable std::optional<std::vector<size_t>> marked_;
  const std::vector<size_t>& marked() const;
  void followMarked(size_t kept, const std::vector<size_t>& changedAt);
  IndexSet selectedImages_;
  bool isDirty_ = false;
  int settleTimer_ = 0;
  int blinkTimer_ = 0;
  std::shared_ptr<std::function<void()>> padFadeStep_;  // the running fade's step
  double padFadeTarget_ = 0;                            // where it goes
  bool reachWanted() const;
  std::shared_ptr<std::function<void()>> reachTick_;  // the reach key's poll
};

}  // namespace canvas
