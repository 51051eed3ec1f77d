// The tool in hand: taking tools up and putting them away, the tool keys, Escape, the hint that
// names the tool, and stepping the ink's colour and size.
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <cmath>

#include "app/archive/ArchivePanel.h"
#include "app/canvas/CanvasView.h"
#include "app/look/ToolArt.h"
#include "app/platform/Desktop.h"
#include "app/platform/MacKeys.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/shell/KeyWatcher.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"

namespace shell {

namespace {

std::string_view penName(DrawingTool pen) {
  switch (pen) {
    case DrawingTool::pencil:
      return "Pencil";
    case DrawingTool::highlighter:
      return "Highlighter";
    default:
      return "Gel pen";
  }
}

// Exact equality: the same four components.
look::Colour nextColour(std::span<const look::Colour> palette, const look::Colour& after, bool backward) {
  if (palette.empty()) return after;
  auto n = static_cast<long>(palette.size());
  for (long i = 0; i < n; ++i)
    if (palette[static_cast<size_t>(i)] == after)
      return palette[static_cast<size_t>(((i + (backward ? -1 : 1)) % n + n) % n)];
  return backward ? palette.back() : palette.front();
}

// Sees every event of the application and consumes none.
class LocalMonitor : public QObject {
 public:
  LocalMonitor(QObject* parent, std::function<bool(QEvent*)> seen)
      : QObject(parent), seen_(std::move(seen)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    seen_(event);
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool(QEvent*)> seen_;
};

// The mac flag bits of the modifiers held besides the key itself.
long long heldFlags(Qt::KeyboardModifiers mods) {
  long long f = 0;
  if (mods & Qt::ShiftModifier) f |= flags::shift;
  if (mods & Qt::MetaModifier) f |= flags::control;
  if (mods & Qt::AltModifier) f |= flags::option;
  if (mods & Qt::ControlModifier) f |= flags::command;
  return f;
}

}  // namespace

void ZazezController::watchLocally() {
  auto* monitor = new LocalMonitor(this, [this](QEvent* event) {
    auto type = event->type();
    if (type == QEvent::MouseButtonPress) {
      // A click between two taps breaks the double tap.
      openKey_.breakTap();
      return false;
    }
    // Keys typed into our own windows count only when the watcher hears nothing.
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || keyWatcher_->listening()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto code = platform::macKeyCode(key->nativeVirtualKey());
    if (!code) return false;
    long long own = platform::modifierFlags(*code);
    long long others = heldFlags(key->modifiers()) & ~own;
    if (own) {
      flagsChanged(*code, others | (type == QEvent::KeyPress ? own : 0));
    } else if (type == QEvent::KeyPress) {
      watchedKeyDown(*code, key->isAutoRepeat(), others);
    }
    return false;
  });
  QCoreApplication::instance()->installEventFilter(monitor);
}

void ZazezController::pickTool(std::optional<DrawingTool> wanted) {
  // Until the panel is open no tool is in hand, whatever was last held: a pick then is the tool
  // the opening gives, never a second click putting it away.
  if (slide_->isOpen() && state_.tool() && wanted == state_.tool() && !state_.handOut()) wanted.reset();
  if (!slide_->isOpen() && wanted) slide_->openWithTool(wanted);
  setTool(wanted);
  if (state_.tool()) Telemetry::send("tool_picked", {{"tool", Telemetry::value(rawValue(*state_.tool()))}});
  if (state_.tool() == DrawingTool::sticker)
    if (auto* library = canvas::StickerLibrary::shared()) library->reload();
  Sounds::play("tap", 0, 1);
  toolHint();
  arrangePanels();
}

void ZazezController::pickPen(const look::Colour& colour) {
  Telemetry::send("pen_picked");
  if (slide_->isOpen() && state_.tool() == DrawingTool::gelPen && settings_.color == colour) {
    setTool(std::nullopt);
  } else {
    // Picked while the panel still slides open, the pen is the one the opening puts in hand.
    if (!slide_->isOpen()) slide_->openWithTool(DrawingTool::gelPen);
    setTool(DrawingTool::gelPen);
    setColor(colour);
  }
  Sounds::play("tap", 0, 1);
  toolHint();
  arrangePanels();
}

void ZazezController::setStencilShape(StencilShape shape) {
  settings_.stencilShape = shape;
  desktop_.defaults.setText("stencilShape", rawValue(shape));
}

void ZazezController::pickToolKey(DrawingTool wanted, std::optional<StencilShape> shape) {
  if (shape) setStencilShape(*shape);
  if (state_.tool() == wanted && !state_.handOut()) {
    if (shape) {
      Sounds::play("tick", 0, 1);
      arrangePanels();
    }
    return;
  }
  pickTool(wanted);
}

DrawingTool ZazezController::lastPenTool() const {
  switch (settings_.lastPen) {
    case DrawingTool::highlighter:
    case DrawingTool::gelPen:
      return settings_.lastPen;
    default:
      return DrawingTool::pencil;
  }
}

bool ZazezController::toolKey(const std::string& key) {
  struct Simple {
    const char* key;
    DrawingTool tool;
    std::optional<StencilShape> shape;
  };
  static const Simple simple[] = {
      {"v", DrawingTool::lasso, std::nullopt},
      {"e", DrawingTool::eraser, std::nullopt},
      {"k", DrawingTool::sticker, std::nullopt},
      {"i", DrawingTool::pin, std::nullopt},
      {"s", DrawingTool::stencil, std::nullopt},
      {"r", DrawingTool::stencil, StencilShape::square},
      {"d", DrawingTool::stencil, StencilShape::diamond},
      {"o", DrawingTool::stencil, StencilShape::circle},
      {"a", DrawingTool::stencil, StencilShape::arrow},
      {"l", DrawingTool::stencil, StencilShape::line},
  };
  for (const auto& s : simple)
    if (key == s.key) {
      pickToolKey(s.tool, s.shape);
      return true;
    }
  if (key == "p") {
    DrawingTool next = lastPenTool();
    if (state_.tool() == DrawingTool::pencil) next = DrawingTool::gelPen;
    if (state_.tool() == DrawingTool::gelPen) next = DrawingTool::highlighter;
    if (state_.tool() == DrawingTool::highlighter) next = DrawingTool::pencil;
    pickToolKey(next, std::nullopt);
    return true;
  }
  if (key == "t") {
    DrawingTool pen = lastPenTool();
    pickToolKey(pen, std::nullopt);
    showHint(std::string(penName(pen)) + " · click a spot and type");
    return true;
  }
  if (key == "n") {
    noteFromKey();
    return true;
  }
  if (key == "?") {
    showCheatSheet(!side_->cheatSheetShown());
    return true;
  }
  if (key == "h") {
    if (state_.handOut()) return true;
    setTool(DrawingTool::lasso);
    state_.holdHandOut();
    canvasCommands().placeHandOut(true);
    Sounds::play("tap", 0, 1);
    showHint("Hand · drag to move the sheet · V to pick things up");
    arrangePanels();
    return true;
  }
  return false;
}

void ZazezController::tweezersInOpenPanel() {
  closeSheets(true);
  setTool(DrawingTool::lasso);
  if (slide_->isOpen()) {
    arrangePanels();
  } else {
    slide_->dropZipDrag();
    slide(1);
  }
}

void ZazezController::noteFromKey() {
  closeSheets(true);
  setTool(DrawingTool::lasso);
  stickNoteOnceOpen();
}

void ZazezController::addNote() {
  closeSheets(true);
  setTool(std::nullopt);
  stickNoteOnceOpen();
}

void ZazezController::stickNoteOnceOpen() {
  if (slide_->isOpen()) {
    arrangePanels();
    canvasCommands().addStickyNote(std::nullopt, look::qcolour(settings_.noteColor));
    return;
  }
  // Opening takes up a tool, which would end the typing on a note stuck on before.
  slide_->stickNoteOnOpen();
  slide_->dropZipDrag();
  slide(1);
}

std::string ZazezController::comeBackPhrase() const {
  if (auto key = openKeyHint()) return *key + " or touch the zazez to come back";
  return "touch the zazez to come back";
}

void ZazezController::toolHint() {
  std::string text;
  if (!state_.tool() && state_.attaching()) {
    // A save or file dialog of ours is up: the way back to the tools would lead away from it.
    hints_->clear();
    return;
  }
  if (!state_.tool()) {
    text = "Tools away · clicks go to your apps · " + comeBackPhrase();
  } else {
    switch (*state_.tool()) {
      case DrawingTool::pencil:
      case DrawingTool::gelPen:
      case DrawingTool::highlighter:
        text = std::string(penName(*state_.tool())) +
               " · P for the next pen · + − ink · Tab colour · click a spot to type";
        break;
      case DrawingTool::eraser:
        text = "Eraser · E · rub over a line to remove it · + − size";
        break;
      case DrawingTool::lasso:
        text = "Tweezers · V · loop around ink or pictures to pick them up · double-click words to edit";
        break;
      case DrawingTool::stencil:
        text =
            settings_.stencilShape == StencilShape::area
                ? "Area · drag to mark one out, in the ink in hand · then type its name · drag its header to "
                  "move it and what's in it"
                : "Stencil · S · 1–9 or R D O A L for a shape · F fills · drag to trace · click in a shape "
                  "to "
                  "write · [ ] turn · + − line · Tab colour";
        break;
      case DrawingTool::sticker:
        text = "Stickers · K · click to stick · 1–9 or scroll to switch · + − size · [ ] turn";
        break;
      case DrawingTool::pin:
        text = "Pin · I · click a thing to pin it · drag to another thing for a thread · Tab colour";
        break;
    }
  }
  showHint(text);
}

void ZazezController::putToolAway() {
  if (!state_.tool()) return;
  setTool(std::nullopt);
  Sounds::play("tap", 0, 1);
  toolHint();
  arrangePanels();
}

bool ZazezController::popoverShown() const {
  return side_->showingSheets() || search_->showingArchive() || side_->showingPads();
}

bool ZazezController::escapePopover() {
  // The sheets list opens over the drawer or the pads, and either of them closes the list: this
  // order is the order they stand in.
  if (side_->showingSheets())
    side_->closeSheetsList(true);
  else if (search_->showingArchive())
    search_->archivePanel().close();
  else if (side_->showingPads())
    side_->hidePads();
  else
    return false;
  Sounds::play("swish", 0, 1);
  escapes_.popoverClosed(desktop_.clock.now());
  Q_EMIT changed();
  return true;
}

bool ZazezController::doubleEscape(double at, bool watched) {
  // An Escape that closes a viewer over a card, or a popover, never counts towards closing the
  // panel.
  const auto& model = canvasCommands();
  double clockNow = desktop_.clock.now();
  if (model.overlayOpen() || (model.overlayClosedAt() && clockNow - *model.overlayClosedAt() < 0.15) ||
      popoverShown() || escapes_.popoverJustClosed(clockNow)) {
    escapes_.forget();
    return false;
  }
  // The layout reads the grace on its own clock, whatever stamped the key.
  if (escapes_.press(watched && at >= 0 ? at : clockNow, clockNow, watched) && slide_->openness() > 0) {
    escapes_.forget();
    closeZazez();
    return true;
  }
  return false;
}

void ZazezController::escapeElsewhere() {
  // Our popover in front is closed first, whatever is in hand.
  bool popover = popoverShown();
  if ((!popover && (!state_.tool() || !slide_->isOpen())) || desktop_.windows.ownsKeyboard() ||
      canvasCommands().overlayOpen())
    return;
  // The Escape that cancelled our own chooser was typed in our window, not elsewhere.
  if (state_.attaching() || attaching_->chooserJustClosed()) return;
  Point pointer;
  if (standIns_.pointerAt) {
    pointer = standIns_.pointerAt();
  } else {
    QPoint at = QCursor::pos();
    pointer = ScreenSpace{state_.screenFrame().maxY()}.fromQt(Point{double(at.x()), double(at.y())});
  }
  // Pixel rows counted up from the bottom: the top row is the screen's, its lower edge is not.
  const Rect& F = state_.screenFrame();
  if (pointer.x < F.minX() || pointer.x >= F.maxX() || pointer.y <= F.minY() || pointer.y > F.maxY()) return;
  if (!escapePopover()) putToolAway();
}

void ZazezController::closeZazez() {
  if (state_.tool()) {
    setTool(std::nullopt);
    arrangePanels();
  }
  closeSheets(true);
  slide_->dropZipDrag();
  slide(0);
}

// --- inks ------------------------------------------------------------------------------------

bool ZazezController::stepColour(bool backward) {
  if (!state_.tool()) return false;
  auto inks = look::inks(settings_.theme);
  switch (*state_.tool()) {
    case DrawingTool::pencil:
      if (settings_.theme == ZazezTheme::afterSchool) {
        showHint("The pencil only comes in graphite · P for the gel pen");
        return true;
      }
      [[fallthrough]];
    case DrawingTool::gelPen:
      setColor(nextColour(inks, settings_.color, backward));
      break;
    case DrawingTool::highlighter: {
      auto palette = look::highlighterColours();
      settings_.highlighterColor = nextColour(palette, settings_.highlighterColor, backward);
      long long at = 0;
      for (size_t i = 0; i < palette.size(); ++i)
        if (palette[i] == settings_.highlighterColor) {
          at = static_cast<long long>(i);
          break;
        }
      desktop_.defaults.setNumber("highlighter", static_cast<double>(at));
      break;
    }
    case DrawingTool::stencil:
      setStencilColor(nextColour(inks, toolColour(), backward));
      break;
    case DrawingTool::pin:
      // The thread colour steps on the canvas, which recolours what the pin tool holds.
      canvasCommands().stepThreadColor(backward);
      return true;
    default:
      return false;
  }
  Sounds::play("tick", backward ? -1 : 1, 1);
  arrangePanels();
  return true;
}

void ZazezController::stepInkSize(int step) {
  int at = static_cast<int>(settings_.inkSize) + step;
  if (at < 0 || at > 2) return;
  setInkSize(static_cast<InkSize>(at));
}

void ZazezController::setInkSize(InkSize size) {
  int step = static_cast<int>(size) - static_cast<int>(settings_.inkSize);
  settings_.inkSize = size;
  desktop_.defaults.setText("inkSize", rawValue(size));
  Sounds::play("tick", step, 1);
  std::string name(rawValue(size));
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  showHint(name + " ink · + − change it");
  arrangePanels();
}

void ZazezController::textSizeHint(double size) {
  showHint("Text size · " + std::to_string(static_cast<long>(std::trunc(size))) +
           " · + − before you type, ⌘+ ⌘− while typing");
}

}  // namespace shell
