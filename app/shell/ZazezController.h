// ZazezController: the one main-thread object that runs the panel at the screen edge. It keeps
// the panel's state and stored settings, owns the panel windows and lays them out, opens and
// closes the panel with the slide, keeps the one hint line, holds the open sheet and applies the
// open key. Views read its state and are told of changes through `changed`; it reaches the
// desktop only through the interfaces of app/platform.
#pragma once

#include <QObject>
#include <QtContainerFwd>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sheets/SheetStore.h"
#include "app/shell/Geometry.h"
#include "app/shell/OpenKey.h"
#include "app/shell/StoredSettings.h"

namespace platform {
class Clock;
class KeySource;
class HotKeys;
class Windows;
class Trash;
}  // namespace platform
namespace canvas {
class CanvasView;
}
class QFileDialog;

namespace shell {

class Defaults;
class KeyWatcher;
class Panels;

// What the controller is lent by whoever makes it.
struct Desktop {
  Defaults& defaults;
  platform::Clock& clock;
  platform::KeySource& keys;
  platform::HotKeys& hotKeys;
  platform::Windows& windows;
  platform::Trash& trash;
  std::string zazezFolder;  // the folder the sheets live under
};

struct HintAction {
  std::string title;
  std::function<void()> run;
};

class ZazezController : public QObject {
  Q_OBJECT
 public:
  // Reads every stored setting; shows nothing and starts nothing.
  explicit ZazezController(Desktop desktop);
  ~ZazezController() override;

  // Builds the panels, puts the current sheet on the canvas, starts the key watcher and the open
  // key, and lays the closed panel out. Run once.
  void start();

  // Stored settings, read at init; assigning through the setters stores them.
  StoredSettings settings;
  void setLocked(bool locked);
  void setWordOutline(bool on);
  void setRestingLabelOn(bool on);
  void setPinchInFront(bool on);
  void setOpenKey(OpenKey key);
  void setOpenOn(OpenOn on);
  void setOpenShortcut(const std::optional<Shortcut>& shortcut);
  void setTool(std::optional<DrawingTool> tool);
  void setColor(const look::Colour& colour);
  void setStencilColor(const std::optional<look::Colour>& colour);
  void setStencilFill(std::optional<ShapeFill> fill);

  // Panel state.
  bool isOpen = false;
  double openness = 0;
  double rest = 0;
  std::optional<DrawingTool> tool = DrawingTool::gelPen;
  std::optional<DrawingTool> lastTool;
  bool handOut = false;
  bool hoveringZazez = false;
  bool attaching = false;
  bool hasKeyboard = false;
  bool steppedBack = false;
  bool openKeyTaken = false;
  bool showingSheets = false;
  bool showingPads = false;
  bool showingArchive = false;
  double shownAlpha = 1;
  std::array<double, 2> shownAway{1, 1};  // zazez, controls
  Rect visibleFrame;                      // of the panel's screen, y up
  Rect screenFrame;

  // The hint line and the state lines under the panel.
  std::optional<std::string> hint;
  std::optional<HintAction> hintAction;
  std::optional<std::string> stateTag;
  std::optional<std::string> restingLabel;
  bool cheatSheetShown = false;
  std::optional<std::string> reactionWord;

  // The open sheet's head; its things live on the canvas.
  core::doc::CoreSheet current;
  std::vector<sheets::SheetSummary> sheets;

  // Hint line.
  void showHint(std::optional<std::string> text, std::optional<std::string> actionTitle = std::nullopt,
                std::function<void()> action = nullptr);
  void runHintAction();

  // Geometry and layout.
  PanelPlace place() const;
  Rect zazezFrame() const { return shell::zazezFrame(place()); }
  void placeEdgePieces();
  void refreshRest();
  void arrangePanels();
  void giveKeyboardBack();
  void screenParametersChanged(const Rect& visible, const Rect& whole);
  look::Colour toolColour() const;

  // Opening and closing.
  void slide(double target);
  void setOpenness(double value);
  void zipDragged(Point pointer);
  void zipReleased();
  void zipTapped();
  void reactWord(const std::string& word);
  bool sliding() const { return zipTimer_ != 0; }

  // The open sheet.
  core::doc::CoreSheet canvasSheet() const;
  bool canvasIsEmpty() const;
  bool saveSheet();
  void loadSheet(const core::doc::CoreSheet& sheet, bool reframe);
  void showSheet(const core::doc::CoreSheet& sheet);
  void newSheet();

  // Small panel states.
  void showCheatSheet(bool show);
  void closeSheets(bool remember);
  void refreshRestingLabel();
  void focusKeyPanel();

  // The open key.
  void applyOpenKey();
  void openKeyPressed();
  std::optional<std::string> openKeyHint() const;

  // The tool in hand, Escape and the inks.
  void pickTool(std::optional<DrawingTool> wanted);
  void pickPen(const look::Colour& colour);
  // A tool key never puts its own tool away.
  void pickToolKey(DrawingTool wanted, std::optional<StencilShape> shape);
  // True when the typed character is a tool key.
  bool toolKey(const std::string& key);
  void noteFromKey();
  void toolHint();
  std::string comeBackPhrase() const;
  void putToolAway();
  // True when this Escape, the second in a row, closed the panel.
  bool doubleEscape();
  void escapeElsewhere();
  void closeZazez();
  void setStencilShape(StencilShape shape);
  // True when the Tab key was used.
  bool stepColour(bool backward);
  void stepInkSize(int step);
  void setInkSize(InkSize size);
  void textSizeHint(double size);
  double lastEscape = 0, escapeGraceUntil = 0;

  // Ends the application the way the delegate quits; set by the delegate.
  std::function<void()> onQuit;

  // The settings window, which comes with the settings; nothing opens yet.
  void openSettings() {}

  canvas::CanvasView& canvas() { return *canvas_; }
  Panels* panels() { return panels_.get(); }
  KeyWatcher& keyWatcher() { return *keyWatcher_; }
  DoubleTap openTap;

  // --- attaching and things added (ZazezController_attach.cpp) ------------------------------
  // The paper clip: one non-modal chooser, kept above the panel.
  void attach();
  void attachChosen(bool accepted, const QStringList& files, std::optional<DrawingTool> toolBefore);
  void imagesAdded(int count);
  void autoGrouped(const std::string& name);
  // Tells when a source just added is already on the open sheet.
  void checkAddedSources(const std::vector<sheets::SheetImage>& added);
  QFileDialog* attachPanel = nullptr;
  // Wires the canvas's adding callbacks and the paper clip's key; run by start.
  void startAdding();
  // The zazez, the archive's edge tab and its drawer take drops; the drops themselves are the
  // panel's and the archive's own work.
  void installDropTargets();

 Q_SIGNALS:
  // Any state a view draws changed.
  void changed();

 private:
  void storeTool();
  void didOpen();
  void zipTicks(double from, double to);
  void slideStep(double target);
  void restStep(double target);
  void applyAway();
  void flagsChanged(int keyCode, long long flags);
  void watchedKeyDown(int keyCode, bool autoRepeat, long long flags);
  std::optional<DrawingTool> storedTool() const;
  DrawingTool lastPenTool() const;

  Desktop desktop_;
  std::unique_ptr<canvas::CanvasView> canvas_;
  std::unique_ptr<Panels> panels_;  // made at start
  std::unique_ptr<KeyWatcher> keyWatcher_;
  std::unique_ptr<sheets::SheetStore> store_;
  int hintTimer_ = 0;  // pending clearing of the hint line
  int zipTimer_ = 0;   // the running slide's next step
  int restTimer_ = 0;
  int tagTimer_ = 0;
  int cheatTimer_ = 0;
  double lastTick_ = 0;
  struct ZipDrag {
    Point mouse;
    double openness, lastT, lastTime, speed;
  };
  std::optional<ZipDrag> zipDrag_;
  std::optional<DrawingTool> toolOnOpen_;
};

}  // namespace shell
