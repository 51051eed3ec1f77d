/*
 * Keeps one search window and its edge tab in step with a single `showing_` flag. `start` runs
 * first and builds the view, the painters and the tab's hover and tap hooks; `show` and `close`
 * then flip the flag, open or close the model, and install or remove the application-wide event
 * filter. Key presses pass from that filter to `key`, which acts on the highlighted result. The
 * tab moves by one self-renewing timer that both its painter and `moveTab` may start.
 */
#include "app/search/SearchPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>

#include "app/keys/OpenKey.h"
#include "app/panels/InputShape.h"
#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/platform/PanelKeys.h"
#include "app/search/SearchTab.h"
#include "app/search/SearchView.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sounds/Sounds.h"
#include "app/storedsettings/StoredSettings.h"
#include "app/telemetry/Telemetry.h"

namespace search {
namespace {

namespace keys {
constexpr int up = 126, down = 125, enter = 36, keypadEnter = 76, c = 8, tab = 48, escape = 53, k = 40;
}

// Keys are compared on these four bits alone, so any other bit in the flags does not turn a plain
// arrow into a modified one.
constexpr long long kModifiers =
    shell::flags::shift | shell::flags::control | shell::flags::option | shell::flags::command;

size_t workspaceCount() {
  auto* folder = sheets::ZazezFolder::shared();
  return folder ? folder->list().size() : 0;
}

}  // namespace

// The base reads `needs.owner` before `needs` is moved from; the clock and the model then use
// `needs_` and `clock_`, which the class declares in that order.
SearchPanel::SearchPanel(shell::PanelNeeds needs)
    : QObject(needs.owner), needs_(std::move(needs)), clock_(needs_.clock), model_(clock_) {}

SearchPanel::~SearchPanel() {
  if (filtering_ && qApp) qApp->removeEventFilter(this);
  if (tabTimer_) clock_.cancel(tabTimer_);
}

void SearchPanel::start() {
  auto* panels = needs_.panels();
  if (!panels || view_) return;
  using shell::Panel;
  QWidget* window = panels->widget(Panel::search);
  // Unlike the edge panels, search takes the keyboard.
  window->setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
  window->setAttribute(Qt::WA_X11DoNotAcceptFocus, false);
  window->setAttribute(Qt::WA_ShowWithoutActivating, false);
  view_ = new SearchView(model_, window);
  view_->onOpen = [this](const Entry& entry) {
    if (onOpen) onOpen(entry);
  };
  panels->setPainter(Panel::search, [this](QPainter& p) { view_->paintBox(p); });
  window->installEventFilter(this);

  panels->setPainter(Panel::searchEdge, [this](QPainter& p) {
    const auto& s = needs_.settings();
    // The zazez's opening moves the lift's target too; the tab springs after it as after a hover.
    double now = clock_.now();
    lift_.aim(tabLift(hovering_, showing_, needs_.openness()), now);
    // A paint can start the timer itself, because the openness may change without a call to
    // `moveTab`; a nonzero `tabTimer_` keeps it to one at a time.
    if (!tabTimer_ && !(lift_.resting(now) && tilt_.resting(now)))
      tabTimer_ = clock_.after(1.0 / 60, [this] {
        tabTimer_ = 0;
        moveTab();
      });
    const SearchTab tab{s.edge, s.zazezSize, s.theme, lift_.at(now), tilt_.at(now)};
    drawSearchTab(p, tab);
    // The pointer counts only where the tab has come out of the edge.
    if (QRectF hit = searchTabHitArea(tab); hit != hitArea_) {
      hitArea_ = hit;
      if (auto* panels = needs_.panels()) look::setInputRect(*panels->widget(Panel::searchEdge), hit);
    }
  });
  panels->onHover(Panel::searchEdge, [this](bool inside) {
    hovering_ = inside;
    moveTab();
  });
  panels->onPull(Panel::searchEdge, [this](shell::Panels::Pull pull, shell::Point) {
    if (pull == shell::Panels::Pull::tap) toggle();
  });
  panels->widget(Panel::searchEdge)->setToolTip(QString::fromStdString(shell::keyGlyphs("Search · ⌘K")));
}

double SearchPanel::shownLift() const { return lift_.at(clock_.now()); }
double SearchPanel::shownTilt() const { return tilt_.at(clock_.now()); }

// Each round aims, asks for a redraw and books the next one 1/60 s later, until both springs rest.
// The callback clears the id first, or the check below would take the timer that just fired for a
// pending one and end the animation.
void SearchPanel::moveTab() {
  double now = clock_.now();
  lift_.aim(tabLift(hovering_, showing_, needs_.openness()), now);
  tilt_.aim(tabTilt(hovering_), now);
  redisplayTab();
  if (tabTimer_ || (lift_.resting(now) && tilt_.resting(now))) return;
  tabTimer_ = clock_.after(1.0 / 60, [this] {
    tabTimer_ = 0;
    moveTab();
  });
}

void SearchPanel::redisplayTab() {
  if (auto* panels = needs_.panels()) panels->redisplay(shell::Panel::searchEdge);
}

void SearchPanel::show() {
  if (showing_) return;
  shell::Telemetry::send("search_shown");
  if (onShowing) onShowing();
  showing_ = true;
  model_.open();
  if (auto* panels = needs_.panels()) {
    const shell::Rect V = needs_.visibleFrame();
    // With y growing upwards, the panel's top lies 14% of the visible height below the frame's:
    // for a frame from 0 to 1000 and a panel 400 high, y is 1000 - 140 - 400 = 460.
    panels->setFrame(shell::Panel::search,
                     {V.midX() - SearchView::kWidth / 2, V.maxY() - 0.14 * V.h - SearchView::kHeight,
                      SearchView::kWidth, SearchView::kHeight});
    panels->makeKey(shell::Panel::search);
    panels->orderFront(shell::Panel::search);
    if (view_) view_->field()->setFocus(Qt::OtherFocusReason);
  }
  shell::Sounds::play("tap", 0, 0.5);
  if (!filtering_ && qApp) {
    qApp->installEventFilter(this);
    filtering_ = true;
  }
  moveTab();
}

void SearchPanel::close(bool handBack) {
  if (!showing_) return;
  // Cleared before the window is ordered out, so a deactivation this causes finds it false in
  // `eventFilter` and does not close again.
  showing_ = false;
  model_.close();
  if (auto* panels = needs_.panels()) panels->orderOut(shell::Panel::search);
  if (handBack && onHandBack) onHandBack();
  if (filtering_ && qApp) qApp->removeEventFilter(this);
  filtering_ = false;
  moveTab();
}

void SearchPanel::toggle() {
  if (showing_)
    close();
  else
    show();
}

bool SearchPanel::key(int keyCode, long long flags, bool fieldSelection) {
  long long mods = flags & kModifiers;
  auto entry = model_.highlightedEntry();
  switch (keyCode) {
    case keys::up:
    case keys::down:
      if (mods) return false;
      model_.move(keyCode == keys::up ? -1 : 1);
      return true;
    case keys::enter:
    case keys::keypadEnter:
      // Enter counts as used even without a result, so the field does not get it.
      if (mods == 0) {
        if (entry && onOpen) onOpen(*entry);
        return true;
      }
      if (mods == shell::flags::command) {
        if (entry) model_.copy(*entry);
        return true;
      }
      return false;
    case keys::c:
      // Left to the field when nothing is copied, so the field's own copy still has its turn.
      return mods == shell::flags::command && !fieldSelection && entry && model_.copy(*entry);
    case keys::tab:
      // Shift-Tab does the same as Tab. From one chosen workspace the first press goes to `here`,
      // the next to `all`. With fewer than two workspaces the key is still used up, so it does not
      // move the focus.
      if (mods & ~shell::flags::shift) return false;
      if (workspaceCount() >= 2)
        model_.setScope(model_.scope() == Scope::here() ? Scope::all() : Scope::here());
      return true;
    case keys::escape:
      if (mods) return false;
      close();
      return true;
    case keys::k:
      if (mods != shell::flags::command) return false;
      close();
      return true;
    default:
      return false;
  }
}

// Hears the window from `start` on, and the whole application while showing, because the focused
// field receives the keys rather than the window.
bool SearchPanel::eventFilter(QObject* watched, QEvent* event) {
  QWidget* window = needs_.panels() ? needs_.panels()->widget(shell::Panel::search) : nullptr;
  if (!window) return false;
  // Another window took the keyboard, so it is not handed back. The view's own menu can deactivate
  // the window too and must not close it.
  if (watched == window && event->type() == QEvent::WindowDeactivate && showing_ &&
      !(view_ && view_->menuOpen())) {
    close(false);
    return false;
  }
  if (event->type() != QEvent::KeyPress || !showing_) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != window) return false;
  auto* e = static_cast<QKeyEvent*>(event);
  auto code = platform::panelKeyCode(*e);
  if (!code) return false;
  bool selection = view_ && view_->field()->hasSelectedText();
  return key(*code, platform::panelFlags(e->modifiers()), selection);
}

}  // namespace search
