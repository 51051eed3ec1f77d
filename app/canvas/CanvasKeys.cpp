// The keyboard on the canvas: holding ⌘ for the cheat sheet, the ordered handling of a key
// press, the ⌘ table, turning and sizing the stencil and sticker tools, and the view keys.
#include <QKeyEvent>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/canvas/CanvasModel.h"
#include "app/canvasservices/Viewers.h"
#include "app/platform/Desktop.h"
#include "core/geometry/fit_view.h"

namespace canvas {

using sheets::DrawingTool;

namespace {

// Turns key presses and modifier changes into canvas actions. A press arrives as a KeyPress and
// goes either to keyDown, an ordered chain in which the first branch to return true ends the
// handling, or to performKeyEquivalent, which goes almost straight to the ⌘ table in commandKey.
// keyDown falls back on that same table for keys it has no branch for, arrows aside. The order of
// the branches is the behaviour: overlays and typing come before tools, and the picked things
// before the tool in hand. The ⌘-hold timer and shownByHolding_ are shared by flagsChanged,
// cancelCommandHold and both entry points.
constexpr double pi = 3.14159265358979323846;

// Zero is left out on purpose: callers subtract 1 from the digit to get an index counted from 0,
// so "0" would give -1.
bool isDigit(const QString& c) { return c.size() == 1 && c[0] >= QChar('1') && c[0] <= QChar('9'); }
// "=" counts as plus because it shares a key with "+" on many layouts, so stepping up works
// without ⇧.
bool isPlus(const QString& c) { return c == "+" || c == "="; }
bool isMinus(const QString& c) { return c == "-" || c == "_"; }
bool isInk(const std::optional<DrawingTool>& t) {
  return t == DrawingTool::pencil || t == DrawingTool::gelPen || t == DrawingTool::highlighter;
}

long roundAway(double v) { return std::lround(v); }  // lround rounds halves away from zero

}  // namespace

// --- KeyPress --------------------------------------------------------------------------------------

KeyPress KeyPress::from(const QKeyEvent& event, std::optional<int> latinKey) {
  KeyPress p;
  p.key = event.key() == Qt::Key_Backtab ? int(Qt::Key_Tab) : event.key();
  // This replaces only `key`. `text` below still comes from the event, so shortcuts read the Latin
  // key while typing keeps the letters of the active layout.
  if (latinKey) p.key = *latinKey;
  auto mods = event.modifiers();
  p.shift = mods & Qt::ShiftModifier || event.key() == Qt::Key_Backtab;
  p.command = mods & Qt::ControlModifier;
  p.option = mods & Qt::AltModifier;
  p.control = mods & Qt::MetaModifier;
  p.repeat = event.isAutoRepeat();
  p.text = event.text();
  return p;
}

QString KeyPress::characters() const {
  // Qt numbers Key_A to Key_Z as the capital ASCII letters, so the key value is itself the
  // character and only the case has to follow ⇧. Caps Lock plays no part.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    QChar c(static_cast<char16_t>(key));
    return QString(shift ? c : c.toLower());
  }
  if (key == Qt::Key_Space) return QStringLiteral(" ");
  // Qt reports a shifted symbol as its own key, ⇧] as Key_BraceRight for example, so ⇧ is not
  // applied again here. Arrows, Esc and the like lie far above 0x7f and fall through to the empty
  // string.
  if (key > 0x20 && key < 0x7f) return QString(QChar(static_cast<char16_t>(key)));
  return {};
}

bool KeyPress::isArrow() const {
  return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// --- holding ⌘ -------------------------------------------------------------------------------------

void CanvasKeyboard::flagsChanged(bool shift, bool control, bool option, bool command) {
  // Each modifier change starts the wait over, so ⌘ followed by ⇧ within 0.9 s never brings the
  // sheet up by holding.
  if (commandHold_) clock_.cancel(commandHold_);
  commandHold_ = 0;
  if (pen_.tool == DrawingTool::pin) refreshCursor();
  bool readerActive = model().reader_ && model().reader_->isActive();
  if (command && !shift && !control && !option && !showingCheatSheet_ && !readerActive) {
    commandHold_ = clock_.after(0.9, [this] {
      // The timer has fired, so its id is cleared first; otherwise a later change would cancel a
      // timer that is already spent.
      commandHold_ = 0;
      shownByHolding_ = true;
      if (hooks_.onCheatSheet) hooks_.onCheatSheet(true);
    });
    return;
  }
  // Only the release of ⌘ hides the sheet, and only when holding showed it. Adding ⇧ while ⌘ stays
  // down leaves it up, and a sheet opened some other way is not touched.
  if (!command && shownByHolding_) {
    shownByHolding_ = false;
    if (hooks_.onCheatSheet) hooks_.onCheatSheet(false);
  }
}

// Ends the hold whatever the modifiers are: unlike flagsChanged it hides a sheet shown by holding
// even if ⌘ is still down.
void CanvasKeyboard::cancelCommandHold() {
  if (commandHold_) clock_.cancel(commandHold_);
  commandHold_ = 0;
  if (shownByHolding_) {
    shownByHolding_ = false;
    if (hooks_.onCheatSheet) hooks_.onCheatSheet(false);
  }
}

// --- key presses -----------------------------------------------------------------------------------

bool CanvasKeyboard::keyDown(const KeyPress& k) {
  // The timer is stopped but kept, so a ⌘ release still hides what holding showed.
  if (commandHold_) clock_.cancel(commandHold_);
  QString c = k.characters();
  bool esc = k.key == Qt::Key_Escape;
  // Any key closes the cheat sheet. Esc and "?" do nothing more, while other keys go on to act as
  // usual. The flag is cleared first, so releasing ⌘ afterwards does not report the closing a
  // second time.
  if (showingCheatSheet_) {
    shownByHolding_ = false;
    if (hooks_.onCheatSheet) hooks_.onCheatSheet(false);
    if (esc || c == "?") return true;
  }
  // Esc with the focus in a live page only brings the keyboard back to the canvas. It must come
  // before the other Esc branches, or the same press would also close overlays or put things down.
  // Null entries in livePages_ are skipped.
  if (esc && std::any_of(model().livePages_.begin(), model().livePages_.end(),
                         [](const auto& page) { return page && page->hasFocus(); })) {
    // The keyboard comes back as when a viewer closes; with a tool in hand the panel takes it.
    model().overlayClosedAt_ = now();
    if (hooks_.onOverlayClosed) hooks_.onOverlayClosed();
    if (pen_.tool && hooks_.onWantsKeyboard) hooks_.onWantsKeyboard();
    return true;
  }
  if (esc && overlayOpen_) {
    closeOverlays();
    return true;
  }
  // The hook may decline by returning false, and then Esc goes on down the chain. Auto-repeat is
  // kept from it, so holding Esc counts as one tap.
  if (esc && !k.repeat && hooks_.onEscapeTap && hooks_.onEscapeTap()) return true;
  // This stands before typing, so ⌃1 to ⌃9 switch workspace even in the middle of a word; typing
  // is ended first. ⌃1 gives index 0.
  if (k.control && !k.shift && !k.option && !k.command && isDigit(c) && !k.repeat) {
    endTyping();
    if (hooks_.onWorkspaceKey) hooks_.onWorkspaceKey(c[0].digitValue() - 1);
    return true;
  }
  // A key that typing declines goes on down the chain, which is why several branches below test
  // `typing_` again.
  if (typing_ && typingKey(k)) return true;
  if (model().labelling() && model().threadLabelKey(k)) return true;
  bool noCtrlCmd = !k.control && !k.command;
  bool plain = noCtrlCmd && !k.option;
  bool returnKey = k.key == Qt::Key_Return || k.key == Qt::Key_Enter;
  if (overlayOpen_ && plain &&
      (k.isArrow() || k.key == Qt::Key_Space || k.key == Qt::Key_PageUp || k.key == Qt::Key_PageDown ||
       k.key == Qt::Key_Home || k.key == Qt::Key_End))
    return false;  // the overlay's own view takes it
  // Return with a thread picked by the pin tool labels it (below).
  if (returnKey && !typing_ && k.noModifiers() && !(pen_.tool == DrawingTool::pin && pickedThread_)) {
    // Return is taken even when pickedThing finds nothing to open, so it never reaches the
    // branches below.
    if (auto thing = pickedThing()) model().openThing(*thing, false);
    return true;
  }
  if (k.key == Qt::Key_Space && !typing_) {
    if (plain) {
      // Auto-repeat sends Space again and again while it is held. Only the first press sets the
      // cursor, but each one is taken.
      if (!spaceHeld_) {
        spaceHeld_ = true;
        cursor_ = Cursor::openHand;
      }
      return true;
    }
  }
  // The letter is lowered, so ⇧ makes no difference to a tool key. A hook that returns false
  // leaves the key to the branches below, and so does auto-repeat.
  if (!typing_ && !k.repeat && plain && !c.isEmpty() && c != " " && hooks_.onToolKey &&
      hooks_.onToolKey(c.toLower().toStdString()))
    return true;
  if (isInk(pen_.tool) && noCtrlCmd && (isPlus(c) || isMinus(c))) {
    if (hooks_.onStepSize) hooks_.onStepSize(isPlus(c) ? 1 : -1);
    return true;
  }
  if ((c == "f" || c == "F") && plain) {
    // The model gets the first chance at F. Only when it declines does F step the fill of the
    // stencil tool itself.
    if (model().stepFill()) return true;
    if (pen_.tool == DrawingTool::stencil) {
      if (hooks_.onStepFill) hooks_.onStepFill();
      return true;
    }
  }
  bool tabKey = k.key == Qt::Key_Tab;
  // Picked things come before the tool in hand. With the stencil tool and a selection, [ turns the
  // selection; with nothing picked the same key reaches turnTool further down.
  if ((pen_.tool == DrawingTool::lasso || pen_.tool == DrawingTool::stencil) && hasSelection() && noCtrlCmd) {
    if (c == "[" || c == "]") {
      model().scaleAndTurn(QPointF(), true, true, 1, (c == "[" ? -1 : 1) * pi / 12);
      return true;
    }
    if (isPlus(c) || isMinus(c)) {
      // The smaller factor is 1 / 1.15, so one + followed by one − brings things back to the size
      // they had.
      model().scaleAndTurn(QPointF(), true, true, isPlus(c) ? 1.15 : 0.8695652173913044, 0);
      return true;
    }
    if (tabKey) {
      // The calls are tried in turn and the first to return true ends the chain, so one Tab
      // changes only one kind of thing. If all three decline, Tab goes on to onNextColour.
      if (model().stepPickedNotesPaper(k.shift) || model().stepColour(k.shift) ||
          model().stepCardSize(k.shift))
        return true;
    }
  }
  if (tabKey && plain && hooks_.onNextColour && hooks_.onNextColour(k.shift)) return true;
  if ((pen_.tool == DrawingTool::stencil || pen_.tool == DrawingTool::sticker) && noCtrlCmd) {
    if (c == "[" || c == "]") {
      turnTool(c == "[" ? 1 : -1);
      return true;
    }
    if (isPlus(c) || isMinus(c)) {
      int step = isPlus(c) ? 1 : -1;
      if (pen_.tool == DrawingTool::sticker)
        stepStickerSize(step);
      else if (hooks_.onStepSize)
        hooks_.onStepSize(step);
      return true;
    }
  }
  // These keys must come before the general Esc and Delete branches, which look at hasSelection
  // and know nothing of a picked pin or thread.
  if (pen_.tool == DrawingTool::pin && (pickedThread_ || pickedPin_)) {
    if (k.key == Qt::Key_Backspace || k.key == Qt::Key_Delete) {
      model().removePickedPinOrThread();
      return true;
    }
    if (pickedThread_ && k.noModifiers() && returnKey) {
      model().startThreadLabel();
      return true;
    }
    if (pickedThread_ && k.noModifiers() && k.isArrow()) {
      model().pointThread(k.key);
      return true;
    }
    if (esc) {
      pickedThread_.reset();
      pickedPin_.reset();
      display();
      return true;
    }
  }
  // One Esc undoes one level: first step out of a group, then put the selection down, and only
  // with nothing picked tell the owner.
  if (esc) {
    if (pen_.tool == DrawingTool::lasso && hasSelection() && model().stepOutOfGroup()) return true;
    if (hasSelection())
      putDown();
    else if (hooks_.onEscape)
      hooks_.onEscape();
    return true;
  }
  if ((k.key == Qt::Key_Backspace || k.key == Qt::Key_Delete) && hasSelection()) {
    model().deletePicked();
    return true;
  }
  if (isDigit(c) && (pen_.tool == DrawingTool::stencil || pen_.tool == DrawingTool::sticker) && !k.command) {
    int n = c[0].digitValue() - 1;
    if (pen_.tool == DrawingTool::stencil && hooks_.onPickShape) hooks_.onPickShape(n);
    if (pen_.tool == DrawingTool::sticker && hooks_.onPickSticker) hooks_.onPickSticker(n);
    return true;
  }
  if (!k.isArrow()) {
    // Brackets stop here even with ⌘ held, so the ⌘[ and ⌘] of the table take effect through
    // performKeyEquivalent, which does not pass this line.
    if (c == "[" || c == "]") return true;
    if (noCtrlCmd && (isPlus(c) || isMinus(c))) {
      if (hooks_.onStepSize) hooks_.onStepSize(isPlus(c) ? 1 : -1);
      return true;
    }
    return commandKey(k);
  }
  // Arrows without ⌃, ⌥ or ⌘ were already handed to the overlay above. Those left are swallowed,
  // so no sheet flips or moves behind an open overlay.
  if (overlayOpen_) return true;
  bool horizontal = k.key == Qt::Key_Left || k.key == Qt::Key_Right;
  int direction = k.key == Qt::Key_Left || k.key == Qt::Key_Down ? -1 : 1;
  // This must come before the plain ⌘ test below, which would otherwise flip a sheet for ⇧⌘←.
  // Vertical arrows and repeats are taken without effect.
  if (k.shift && k.command) {
    if (horizontal && !k.repeat) {
      endTyping();
      if (hooks_.onWorkspaceStep) hooks_.onWorkspaceStep(direction);
    }
    return true;
  }
  if (k.command || k.option) {
    if (horizontal && hooks_.onFlip) hooks_.onFlip(direction);
    return true;
  }
  if (hasSelection()) {
    // Dividing by the zoom keeps the step the same on screen. At zoom 2 a plain press moves things
    // by 0.5 on the sheet, and ⇧ makes it 5. Up has direction 1, so y grows upwards.
    double d = (k.shift ? 10 : 1) / zoom_;
    model().nudge(horizontal ? QPointF(direction * d, 0) : QPointF(0, direction * d));
  } else if (horizontal && hooks_.onHint) {
    hooks_.onHint("⌘← ⌘→ flip sheets · arrows move what's picked up");
  }
  return true;
}

bool CanvasKeyboard::performKeyEquivalent(const KeyPress& k) {
  if (commandHold_) clock_.cancel(commandHold_);
  // An open reader gets ⌘ keys first for its own zoom. If it takes the key, neither the cheat
  // sheet nor the canvas zoom changes.
  if (model().reader_ && k.command && !k.control && !k.option &&
      model().reader_->zoomKey(k.characters().toStdString()))
    return true;
  if (showingCheatSheet_) {
    shownByHolding_ = false;
    if (hooks_.onCheatSheet) hooks_.onCheatSheet(false);
  }
  return commandKey(k);
}

// --- the ⌘ table -----------------------------------------------------------------------------------

bool CanvasKeyboard::commandKey(const KeyPress& k) {
  if (!k.command) return false;
  QString c = k.characters();
  // While typing, ⌘+ and ⌘− size the text instead of zooming. Any other ⌘ key that typing declines
  // ends the typing before the table runs, and `picked` is read only after that, so it reflects
  // the state typing leaves behind.
  if (typing_) {
    if (isPlus(c) || isMinus(c)) {
      stepTextSize(isPlus(c) ? 1 : -1);
      return true;
    }
    if (typingCommandKey(k)) return true;
    endTyping();
  }
  bool alone = !k.shift && !k.control && !k.option;
  bool picked = hasSelection();
  auto hint = [this](const char* text) {
    if (hooks_.onHint) hooks_.onHint(text);
  };
  auto call = [](const std::function<void()>& f) {
    if (f) f();
    return true;
  };
  if ((k.key == Qt::Key_Return || k.key == Qt::Key_Enter) && alone)
    if (auto thing = pickedThing(); thing && model().openThing(*thing, true)) return true;
  if (k.key == Qt::Key_C && k.shift && !k.control && !k.option) {
    if (auto thing = pickedThing())
      model().copyLink(*thing);
    else
      hint("Pick up a link to copy it · ⇧⌘C");
    return true;
  }
  // characters() ignores ⌥, so ⌥⌘C also reads as "c". It has to be caught here, ahead of the plain
  // copy further down.
  if (k.key == Qt::Key_C && k.option && !k.shift && !k.control) {
    model().copyCitations();
    return true;
  }
  if (isPlus(c)) return zoomStep(1), true;
  if (c == "-") return zoomStep(-1), true;
  if (c == "0") {
    setView(true, 1, QPointF(0, 0));
    hint("Home · 100%");
    return true;
  }
  if (c == "1") return model().fitEverything(true), true;
  if (c == "2") return zoomToPicked(), true;
  struct Order {
    const char* key;
    core::edit::Reorder how;
  };
  static constexpr std::array<Order, 4> orders{{
      {"]", core::edit::Reorder::Forward},
      {"[", core::edit::Reorder::Backward},
      {"}", core::edit::Reorder::Front},
      {"{", core::edit::Reorder::Back},
  }};
  // The table holds characters, not modifiers: ⇧ turns ] into }, which is how Forward becomes
  // Front. With nothing picked these keys match nothing and the method returns false.
  for (const auto& o : orders)
    if (picked && c == o.key) {
      model().reorder(o.how);  // which hints what it did
      return true;
    }
  // From here on the case of the letter stands for ⇧: "t" is ⌘T and "T" is ⇧⌘T.
  if (picked && c == "t") return model().tidy(), true;
  if (picked && c == "T") return model().fitSelection(), true;
  if (picked && c == "g") return model().groupSelection(), true;
  if (picked && c == "G") return model().ungroupSelection(), true;
  if (c == "z") return undo(), true;
  if (c == "Z") return redo(), true;
  if (c == "k") return call(hooks_.onSearch);
  if (c == "i") return call(hooks_.onImport);
  if (c == "e") return call(hooks_.onExport);
  if (c == "v") return model().paste(false), true;
  if (c == "V") return model().paste(true), true;
  if (picked && c == "c") return model().copyPicked(), true;
  if (picked && c == "x") {
    // Copying comes first, while the things are still on the sheet to be copied.
    model().copyPicked();
    model().deletePicked();
    return true;
  }
  if (picked && c == "d") return model().duplicateSelection(), true;
  if (c == "a" && pen_.tool == DrawingTool::lasso) return model().pickAll(), true;
  if (c == ",") return call(hooks_.onOpenSettings);
  if (c == "o") return call(hooks_.onAttach);
  if (c == "n") return call(hooks_.onNewSheet);
  if (c == "l") return call(hooks_.onLayers);
  return false;
}

// --- the view --------------------------------------------------------------------------------------

void CanvasKeyboard::zoomToPicked() {
  if (!hasSelection()) {
    if (hooks_.onHint) hooks_.onHint("Pick something up first · ⌘2 zooms to it · ⌘1 shows everything");
    return;
  }
  QRectF box = model().selectionBox();
  // isNull holds only when width and height are both zero, so a perfectly flat line still gets
  // zoomed to, while a box with no extent at all leaves the view alone.
  if (box.isNull() || bounds_.isEmpty()) return;
  auto fit = core::geometry::fit_view({box.x(), box.y(), box.width(), box.height()},
                                      {0, 0, bounds_.width(), bounds_.height()}, 0.6, 0.1, 1.5);
  setView(true, fit.zoom, QPointF(fit.x, fit.y));
}

// --- turning and sizing the tools ------------------------------------------------------------------

void CanvasKeyboard::turnTool(int steps) {
  // Sticker and stencil each keep their own turn. The reference lets the arithmetic below write
  // back to whichever is in use.
  double& angle = pen_.tool == DrawingTool::sticker ? pen_.stickerTurn : pen_.stencilTurn;
  angle = std::fmod(angle + steps * (-pi / 12), 2 * pi);
  // The hint counts degrees opposite in sign to the stored angle. One "[" from 0 stores -pi/12 and
  // reads 15°; one "]" stores pi/12, gives -15, and reads 345° after 360 is added. The remainder
  // also turns a rounded 360 into 0, shown as "Straight".
  long n = roundAway(angle * -180 / pi) % 360;
  if (n < 0) n += 360;
  model().playSound("tick", 0.6, steps);
  if (hooks_.onHint)
    hooks_.onHint(n == 0 ? "Straight · [ and ] turn it"
                         : "Turned " + std::to_string(n) + "° · [ and ] turn it");
  refreshCursor();
}

void CanvasKeyboard::stepStickerSize(int steps) {
  static constexpr std::array<double, 8> sizes{0.5, 0.7, 1, 1.4, 2, 2.8, 4, 5};
  int i = 7;
  // Finds the first listed size not below the present one; above 4 it stays at the last index.
  // From 1, a step up goes from index 2 to 3 and gives 1.4. From an unlisted 1.2 the start is
  // already 1.4, so up gives 2 and down gives 1.
  for (int j = 0; j < 7; ++j)
    if (pen_.stickerScale <= sizes[static_cast<size_t>(j)]) {
      i = j;
      break;
    }
  // Clamping holds the ends: stepping up from 5 stays at 5, but still clicks and hints.
  pen_.stickerScale = sizes[static_cast<size_t>(std::clamp(i + steps, 0, 7))];
  model().playSound("tick", 0.6, steps);
  // QString::number drops trailing zeros, so the hint says ×1.4, where std::to_string would give
  // 1.400000.
  if (hooks_.onHint)
    hooks_.onHint("Sticker size ×" + QString::number(pen_.stickerScale, 'g').toStdString() +
                  " · + − change it");
  refreshCursor();
}

}  // namespace canvas
