// What the panel's controller and its desks tell the canvas: the hand's settings and the modes
// from the panel, the sheet shown and its view, what the panel's keys, drops and menus add, the
// changes that arrive by themselves and the owner's callbacks. `CanvasModel` implements it.
// Main thread only.
#pragma once

#include <QColor>
#include <QPointF>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/canvas/CanvasEditing.h"
#include "app/canvas/CanvasHooks.h"
#include "core/vault/renames.h"

class QMimeData;

namespace platform {
class FileOpener;
class MovieFrames;
}  // namespace platform
namespace cards::SourceCheck {
struct Finding;
}
namespace service {
struct ZoteroItem;
}

namespace canvas {

class CanvasCommands : public CanvasEditing {
 public:
  // --- the hand ------------------------------------------------------------------------------------
  // Each sets off what a change of it does; the `place` ones put the setting alone.
  virtual void setTool(std::optional<sheets::DrawingTool> newTool) = 0;
  virtual void setColor(const QColor& colour) = 0;
  virtual void setHandOut(bool out) = 0;
  virtual void placeHandOut(bool out) = 0;
  virtual void placeStickerID(std::optional<std::string> sticker) = 0;
  virtual void setInkSize(double size) = 0;
  virtual void setStencilShape(shell::StencilShape shape) = 0;
  virtual void setStencilFill(std::optional<sheets::ShapeFill> fill) = 0;
  virtual void setStencilPen(sheets::DrawingTool tool) = 0;
  // The next (or previous) thread colour, recolouring what the pin tool holds.
  virtual void stepThreadColor(bool backward) = 0;

  // --- the modes -------------------------------------------------------------------------------
  virtual void setLocked(bool locked) = 0;
  virtual void setShown(bool shown) = 0;
  virtual void setHasKeyboard(bool has) = 0;
  virtual void setDotGrid(bool dots) = 0;
  // The pad at once, or faded to `target` over 0.32 s; `placePadOpacity` sets its rest alone.
  virtual void setPadOpacity(double value) = 0;
  virtual void placePadOpacity(double opacity) = 0;
  virtual void fadePad(double target) = 0;
  virtual void setPadDotColour(const QColor& colour) = 0;
  virtual void watchReach() = 0;
  virtual void setReachKeyTold(bool told) = 0;
  virtual void setShowingCheatSheet(bool showing) = 0;
  // The pad's running fade's timer; 0 with none.
  virtual int padFade() const = 0;
  virtual void flagsChanged(bool shift, bool control, bool option, bool command) = 0;
  virtual void refreshCursor() = 0;
  // A viewer is open over a card.
  virtual bool overlayOpen() const = 0;
  // When a viewer last closed, on the canvas's clock.
  virtual const std::optional<double>& overlayClosedAt() const = 0;
  virtual void closeOverlays() = 0;
  virtual void layoutPlayer() = 0;
  virtual void layoutLivePages() = 0;
  // The one picked card, file or link.
  virtual std::optional<size_t> pickedThing() const = 0;

  // --- the sheet shown and its view -------------------------------------------------------------
  // The owner's load: parts in place and shown, nothing pending.
  virtual void showParts(sheets::SheetEdits::Contents contents) = 0;
  virtual void clearStrokes() = 0;
  // Home when everything shows there, else everything fitted with a hint naming the zoom.
  virtual void fitOnOpen() = 0;
  virtual void placeOffset(QPointF offset) = 0;
  virtual void zoomStep(int direction) = 0;
  virtual void viewMoved() = 0;
  // Brings the thing into view and picks it; false when the sheet has no such thing.
  virtual bool showThing(const sheets::Uuid& id) = 0;
  // Picks exactly these things and repaints what they cover before and after.
  virtual void setSelection(IndexSet strokes, IndexSet images) = 0;
  // The group stepped into: a press picks the things inside it.
  virtual void setScope(std::optional<sheets::Uuid> group) = 0;
  virtual std::set<sheets::Uuid> pickedIDs() = 0;
  // What the pin tool has picked: a pin or a thread.
  virtual void pickPin(std::optional<sheets::Uuid> pin) = 0;
  virtual void pickThread(std::optional<sheets::Uuid> thread) = 0;
  // The picked things as clip JSON from the document; none without a document or on failure.
  virtual std::optional<std::string> pickedClip() = 0;
  // A pointer gesture holds the sheet (a save waits for it); typing a label does not.
  virtual bool gestureHoldsSheet() const = 0;
  virtual void fillMissingDepths() = 0;

  // --- what the panel adds --------------------------------------------------------------------
  virtual void addStickyNote(std::optional<QPointF> at, const QColor& paper) = 0;
  // Files chosen or handed over, from the landing anchor on (the view's middle).
  virtual int attachFiles(const std::vector<std::string>& paths) = 0;
  // Runs `add`, in which what is given no place lands from under the pointer when it is over the
  // sheet (else the view's middle), as what arrives from outside does.
  virtual void arriving(const std::function<void()>& add) = 0;
  // Whether files handed over are still being read or wait to be placed.
  virtual bool handingFiles() const = 0;
  // `ownDrag`: the drag comes from this process.
  virtual bool canAddFromPasteboard(const QMimeData& data, bool ownDrag) const = 0;
  virtual bool addFromPasteboard(const QMimeData& data, std::optional<QPointF> at, bool ownDrag) = 0;
  // What the owner just appended: picked up with the tweezers, and marked.
  virtual void selectAdded(size_t strokesBefore, size_t imagesBefore) = 0;

  // --- changes that arrive by themselves ------------------------------------------------------
  virtual bool applyVaultRenames(const std::vector<core::vault::NoteMove>& moves,
                                 const std::string& vault) = 0;
  virtual bool applyFindings(const std::vector<cards::SourceCheck::Finding>& findings) = 0;
  virtual void refreshZoteroCard(const sheets::Uuid& picture, const service::ZoteroItem& item) = 0;
  // Written at once as a background change, never an undo step.
  virtual void writeCard(const sheets::Uuid& id, const std::function<void(sheets::SheetImage&)>& change) = 0;
  virtual void readNewPictureWords() = 0;
  virtual void fetchPreviews() = 0;
  virtual void setVisitorNotes(std::vector<VisitorNote> notes) = 0;
  virtual void stickVisitorNote(const VisitorNote& note, const QColor& paper) = 0;
  virtual void showVisitorNote(const VisitorNote& note) = 0;

  virtual std::vector<std::string> bibtexEntries(const std::vector<sheets::SheetImage>& pictures,
                                                 bool saved) const = 0;

  // What the canvas tells its owner and asks of it, and the desktop's doors it is given.
  virtual CanvasHooks& hooks() = 0;
  virtual void setFileOpener(platform::FileOpener* opener) = 0;
  virtual void setMovieFrames(platform::MovieFrames* frames) = 0;

 protected:
  ~CanvasCommands() = default;
};

}  // namespace canvas
