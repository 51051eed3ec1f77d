// Qt's keys and input methods into the model's key handling. Tab is taken before the focus chain
// sees it, and every key the canvas would take is claimed at ShortcutOverride so no panel action
// steals it.
#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "app/canvas/CanvasView.h"
#include "app/canvas/LatinKeys.h"

namespace canvas {
namespace {

bool isModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_AltGr;
}

Qt::KeyboardModifiers modifierOf(int key) {
  switch (key) {
    case Qt::Key_Shift:
      return Qt::ShiftModifier;
    case Qt::Key_Control:
      return Qt::ControlModifier;
    case Qt::Key_Alt:
      return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
      return Qt::MetaModifier;
    default:
      return {};
  }
}

// A viewer over the canvas holds the keyboard: its keys pass the canvas on their way up, and the
// viewer's own shortcuts (Esc, ⌘Return) must see them before its page does, which may never hand
// them back.
bool viewerHoldsKeys(const QWidget* canvas) {
  const QWidget* focused = QApplication::focusWidget();
  return focused && focused != canvas && canvas->isAncestorOf(focused);
}

// The ⌘ keys the canvas has a use for; the others stay free for the panel's actions.
bool claims(const KeyPress& k, bool typing) {
  if (!k.command || typing) return true;
  if (k.isArrow() || k.key == Qt::Key_Return || k.key == Qt::Key_Enter) return true;
  QString c = k.characters();
  return c.size() == 1 && QStringLiteral("=+-012[]{}tTgGzZkievVcCxda,onl").contains(c[0]);
}

}  // namespace

KeyPress CanvasView::press(const QKeyEvent& event) const {
  // Only keys without a Latin symbol are looked up again, in the Latin layout.
  std::optional<int> latin;
  int key = event.key();
  bool latinAlready = key < 0x7f || (key >= Qt::Key_Escape && key <= 0x01ffffff);
  if (!latinAlready) latin = latinKey(event.nativeScanCode());
  return KeyPress::from(event, latin);
}

void CanvasView::followTyping() {
  bool typing = model.typing().has_value() || model.labelling();
  if (!typing) model.setPreedit({});
  if (testAttribute(Qt::WA_InputMethodEnabled) != typing) setAttribute(Qt::WA_InputMethodEnabled, typing);
  if (typing && hasFocus())
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition);
}

bool CanvasView::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (!isModifierKey(k->key()) && !viewerHoldsKeys(this) && claims(press(*k), model.typing().has_value())) {
      e->accept();
      return true;
    }
  }
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      keyPressEvent(k);
      return true;
    }
  }
  if (gestureEvent(e)) return true;
  return QWidget::event(e);
}

void CanvasView::keyPressEvent(QKeyEvent* event) {
  if (isModifierKey(event->key())) {
    auto mods = event->modifiers() | modifierOf(event->key());
    model.flagsChanged(mods & Qt::ShiftModifier, mods & Qt::MetaModifier, mods & Qt::AltModifier,
                       mods & Qt::ControlModifier);
    return;
  }
  KeyPress k = press(*event);
  if (handOverToViewer(*event, k)) return;
  bool taken = k.command ? model.performKeyEquivalent(k) || model.keyDown(k) : model.keyDown(k);
  followTyping();
  applyCursor();
  if (!taken) QWidget::keyPressEvent(event);
}

bool CanvasView::handOverToViewer(const QKeyEvent& event, const KeyPress& k) {
  // The scrolling keys reach an open viewer even while the canvas has the keyboard.
  bool scrolls = k.isArrow() || k.key == Qt::Key_Space || k.key == Qt::Key_PageUp ||
                 k.key == Qt::Key_PageDown || k.key == Qt::Key_Home || k.key == Qt::Key_End;
  if (!scrolls || k.command || k.option || k.control || !model.overlayOpen()) return false;
  QWidget* view = model.overlayKeyView();
  if (!view || !view->parentWidget()) return false;
  QWidget* focused = QApplication::focusWidget();
  if (focused && (focused == view->parentWidget() || view->parentWidget()->isAncestorOf(focused)))
    return false;
  view->setFocus(Qt::OtherFocusReason);
  QKeyEvent again(event.type(), event.key(), event.modifiers(), event.nativeScanCode(),
                  event.nativeVirtualKey(), event.nativeModifiers(), event.text(), event.isAutoRepeat(),
                  event.count());
  QCoreApplication::sendEvent(view, &again);
  return true;
}

void CanvasView::keyReleaseEvent(QKeyEvent* event) {
  if (isModifierKey(event->key())) {
    auto mods = event->modifiers() & ~modifierOf(event->key());
    model.flagsChanged(mods & Qt::ShiftModifier, mods & Qt::MetaModifier, mods & Qt::AltModifier,
                       mods & Qt::ControlModifier);
    return;
  }
  // X11 repeats a held key as release and press pairs; only the real release ends the pan.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && model.spaceHeld()) {
    model.spaceReleased();
    applyCursor();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void CanvasView::inputMethodEvent(QInputMethodEvent* event) {
  model.inputMethod(event->commitString(), event->preeditString());
  followTyping();
  event->accept();
}

QVariant CanvasView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return model.typing().has_value();
    case Qt::ImCursorRectangle: {
      auto r = model.caretRect();
      if (!r) return QRect();
      QPointF a = model.offset() + r->topLeft() * model.zoom();
      QRectF view(a, r->size() * model.zoom());
      return QRectF(view.x(), height() - view.bottom(), view.width(), view.height()).toAlignedRect();
    }
    case Qt::ImCursorPosition:
      return model.typing() ? model.typing()->caret : 0;
    case Qt::ImAnchorPosition:
      return model.typing() ? model.typing()->anchor : 0;
    case Qt::ImSurroundingText:
      return model.typedText();
    case Qt::ImCurrentSelection: {
      if (!model.typing()) return QString();
      return utf16Slice(model.typedText(), model.typing()->anchor, model.typing()->caret);
    }
    default:
      return QWidget::inputMethodQuery(query);
  }
}

}  // namespace canvas
