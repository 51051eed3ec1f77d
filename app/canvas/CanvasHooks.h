// What the canvas model tells its owner and asks of it: callbacks named for the event, each
// left empty by default, which the canvas then skips (or answers as its comment says). The owner
// sets them once in its wiring; the canvas only calls them. Main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/sheets/Sheet.h"
#include "core/publish/api.h"

class QMimeData;

namespace canvas {

// One payload of a drag to other applications and where its image starts.
struct DragPayload {
  std::shared_ptr<QMimeData> data;  // the drag session takes it
  QImage image;
  QRectF frame;  // view points, y up
};

struct CanvasHooks {
  using VisitorNote = core::publish::PublishNote;

  std::function<void()> onDirty, onWantsKeyboard, onWantsTweezers;
  // A press on the canvas, and whether ⌘ is held (a press that may drag things out).
  std::function<void(bool command)> onMouseDown;
  std::function<void(const std::string&)> onHint, onAutoGrouped;
  std::function<void(double, QPointF)> onViewChanged;
  std::function<void(double)> onZoomChanged;
  std::function<void(int)> onImagesAdded;
  std::function<void(const std::vector<sheets::SheetImage>&)> onNewSources;
  // Usage events: the name and its properties as one JSON object's text.
  std::function<void(const std::string&, const std::string&)> onEvent;
  std::function<void(const std::string&)> onSound;
  // The owner's window takes the keyboard while a viewer is open, and gives it back after.
  std::function<void()> onOverlayOpened, onOverlayClosed;
  std::function<void(const std::string&)> onOpenSheet, onShowInZotero;
  // The card of the vault note an obsidian://open address names; none when not found.
  std::function<std::optional<sheets::Card>(const std::string&)> noteCard;
  // The card and obsidian://open link of a Markdown file inside one of the user's vaults.
  std::function<std::optional<std::pair<sheets::Card, std::string>>(const std::string&)> noteFileCard;
  // The user's BibTeX options: BibLaTeX, abstracts.
  std::function<std::pair<bool, bool>()> savedBibOptions;
  std::function<void(const QColor&)> onNoteColour;
  std::function<void()> onPassThrough;
  std::function<void(int)> onStepSticker;
  std::function<void(bool)> onCheatSheet;
  std::function<bool()> onEscapeTap;
  std::function<void()> onEscape, onStepFill;
  std::function<void(int)> onWorkspaceKey, onWorkspaceStep, onFlip, onStepSize, onPickShape, onPickSticker;
  std::function<bool(const std::string&)> onToolKey;
  std::function<bool(bool)> onNextColour;
  std::function<void()> onSearch, onImport, onExport, onOpenSettings, onAttach, onNewSheet, onLayers;
  std::function<void(double)> onTextSize;
  std::function<void(const std::string&)> onSaveBibTeX;
  std::function<void(const QUrl&, std::optional<std::string>)> onSaveToReader;
  // Called after anything was handed to another application (the open panel tucks away).
  std::function<void()> onOpenedOutside;
  // Readwise features on and a token stored.
  std::function<bool()> readwiseReady;
  // The citation texts and BibTeX entries of pictures: the core's through a sheet holding them.
  std::function<std::vector<std::string>(const std::vector<sheets::SheetImage>&)> citationTexts;
  // The widget runs the drag session; set while one runs.
  std::function<void(DragPayload&)> onStartDrag;
  // The pointer in view points while it is over the view; the widget sets it.
  std::function<std::optional<QPointF>()> pointerInView;
  // The open workspace's Archive/ folder, from which our own drags bring archived cards.
  std::function<std::string()> archiveFolder;
  // A citation dragged out of Zotero, how many items the drag names (none when it does not say)
  // and the drop point; false when Zotero features are off, so the drop is read as other text.
  std::function<bool(const std::string&, std::optional<int>, QPointF)> onZoteroDrop;
  // Whether the reach key is held; none never reaches.
  std::function<bool()> reachKeyDown;
  // Whether Alt is held now, outside any event; unset, it never is.
  std::function<bool()> optionDown;
  // The canvas's window lets clicks through to the program behind, or takes them.
  std::function<void(bool)> onIgnoreMouse;
  std::function<void()> onStandingChanged;
  std::function<void(const VisitorNote&)> onStickVisitorNote, onRemoveVisitorNote;
  // Whether the canvas's window is visible, takes the pointer and is the window under it;
  // unset, the cursor is never touched.
  std::function<bool()> underPointer;
};

}  // namespace canvas
