// What every part of the canvas shares: the open sheet's five parts and the caches derived from
// them, the picked things, the gesture under way, the view, the pen and the modes. Each part of
// `CanvasModel` (CanvasPins.h, CanvasViewers.h, ...) reaches it as a virtual base, so their own
// work reads the sheet as the model does; what one part asks of another goes through the model.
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
class CanvasModel;

// The state the parts share; `CanvasModel` alone makes one.
class CanvasState : public CanvasCommands {
 public:
  CanvasState(const CanvasState&) = delete;
  CanvasState& operator=(const CanvasState&) = delete;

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

  // --- selection, typing and gestures ---------------------------------------------------------
  const IndexSet& selectedImages() const override { return selectedImages_; }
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
  // The feedback the gesture draws, below the picked things' marks, above them, and over all.
  enum class Feedback { below, above, over };
  // The box round what a press here would pick, drawn while the pointer is over it.
  const std::optional<QRectF>& hoverBox() const override { return hoverBox_; }
  Cursor cursor() const { return cursor_; }
  void setCursor(Cursor cursor) { cursor_ = cursor; }

  // --- the view and the cached bitmap --------------------------------------------------------
  double zoom() const override { return zoom_; }
  QPointF offset() const override { return offset_; }  // view points
  QSizeF bounds() const override { return bounds_; }   // the view's size in points
  double scale() const override { return scale_; }     // device pixels per point; 0 without a window
  QPointF sheetPoint(QPointF viewPoint) const { return (viewPoint - offset_) / zoom_; }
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
  bool isDirty() const override { return isDirty_; }
  // --- putting down, typing, observers --------------------------------------------------------
  bool hasSelection() const override { return !selectedStrokes_.empty() || !selectedImages_.empty(); }
  // --- depth order and ids --------------------------------------------------------------------

 protected:
  explicit CanvasState(platform::Clock& clock) : clock_(clock) {}
  ~CanvasState() = default;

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
  std::optional<Typing> typing_;
  std::optional<Tidy::Style> tidied_;
  Cursor cursor_ = Cursor::arrow;
  RenderCache render_;
  platform::FileOpener* fileOpener_ = nullptr;
  std::optional<std::string> readingVisitorNote_;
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
  IndexSet selectedImages_;
  bool isDirty_ = false;
  int settleTimer_ = 0;
  int blinkTimer_ = 0;
};

// A part of the model: its own state and operations, with the shared state as a virtual base.
// What it asks of the other parts goes through `model()`.
template <class Part>
class CanvasPart : public virtual CanvasState {
 protected:
  // Provided rather than defaulted: GCC deletes a defaulted one, the shared state having no
  // default constructor, though the model alone constructs that virtual base.
  CanvasPart() {}  // NOLINT(modernize-use-equals-default)
  ~CanvasPart() = default;
  CanvasModel& model() { return static_cast<CanvasModel&>(static_cast<Part&>(*this)); }
  const CanvasModel& model() const {
    return static_cast<const CanvasModel&>(static_cast<const Part&>(*this));
  }
};

}  // namespace canvas
