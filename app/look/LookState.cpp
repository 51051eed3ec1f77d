/*
 * Ties the panel windows to the state they draw: it installs their painters, filters their mouse
 * events and runs the timers that animate them. Pointer events on the charm go to the keychain,
 * whose callbacks pass drags and taps on to the operations in LookNeeds; events on the body set
 * the hover state or become clicks. The animation timers ask for redisplays and stop when their
 * motion is over. install() needs the panels to exist, as it returns without doing anything
 * otherwise.
 */
#include "app/look/LookState.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>
#include <utility>

#include <QScreen>
#include <QTimer>
#include <QWidget>
#include "app/keys/OpenKey.h"
#include "app/look/Charms.h"
#include "app/look/CheatSheet.h"
#include "app/look/ThemeViews.h"

#include "app/look/StickyPadMenu.h"
#include "app/panels/InputShape.h"
#include "app/panels/Panels.h"
#include "app/threads/Handoff.h"
#include "app/vaults/VaultSync.h"
#include "app/zotero/Zotero.h"

namespace look {
namespace {

// The functions are copied, so the picks do not depend on the LookNeeds they came from. pickTool
// is wrapped because a pick here always names a tool, while the operation also accepts none.
ToolPicks zazezPicks(const LookNeeds& zazez) {
  ToolPicks picks;
  picks.pickTool = [pick = zazez.pickTool](shell::DrawingTool tool) { pick(tool); };
  picks.pickPen = zazez.pickPen;
  picks.addNote = zazez.addNote;
  picks.attachFiles = zazez.attach;
  return picks;
}

}  // namespace

// The picks must be copied out of `needs` before std::move empties it. Members are initialised in
// the order they are declared, so `picks` has to stay declared ahead of `zazez_`.
LookState::LookState(LookNeeds needs)
    : QObject(needs.owner),
      picks(zazezPicks(needs)),
      zazez_(std::move(needs)),
      chainTimer_(new QTimer(this)),
      reactionTimer_(new QTimer(this)),
      wiggleTimer_(new QTimer(this)),
      swellTimer_(new QTimer(this)),
      motionTimer_(new QTimer(this)),
      hourTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("look::LookState"));
  // Integer division makes this 16 ms, slightly faster than the 1/60 s the simulation step stands
  // for.
  chainTimer_->setInterval(1000 / 60);
  connect(chainTimer_, &QTimer::timeout, this, [this] {
    keychain.step();
    chainStepped();
  });
  // The chain decides when it needs steps; the timer merely follows, so an idle chain costs no
  // wake-ups.
  keychain.onRunning = [this](bool running) {
    if (running)
      chainTimer_->start();
    else
      chainTimer_->stop();
  };
  wiggleTimer_->setInterval(1000 / 60);
  connect(wiggleTimer_, &QTimer::timeout, this, [this] {
    themeView.sinceHoverChange = hoverClock_.elapsed() / 1000.0;
    // The timer is stopped before the redisplay below, so one last frame past the end is still
    // asked for and the body is not left in mid-wiggle. The swell, slot motion and reaction timers
    // do the same.
    if (themeView.sinceHoverChange > 0.6) wiggleTimer_->stop();
    if (auto* panels = zazez_.panels()) panels->redisplay(shell::Panel::zazez);
  });
  swellTimer_->setInterval(1000 / 60);
  connect(swellTimer_, &QTimer::timeout, this, [this] {
    if (swellClock_.elapsed() > 1500) swellTimer_->stop();
    if (auto* panels = zazez_.panels()) panels->redisplay(shell::Panel::zazez);
  });
  // The time of day changes without any event, so a redisplay every five minutes lets the
  // hour-dependent tint catch up.
  hourTimer_->setInterval(300 * 1000);
  connect(hourTimer_, &QTimer::timeout, this, [this] {
    if (auto* panels = zazez_.panels()) {
      panels->redisplay(shell::Panel::zazez);
      panels->redisplay(shell::Panel::keychain);
    }
  });
  themeView.motion = std::make_shared<SlotMotion>();
  // The body may be drawn on a worker thread while this one waits; the timer starts here.
  themeView.motion->onMoving = [this] {
    // A QTimer may only be started from its own thread, so the start is posted. Several posts may
    // arrive for one motion; the active check keeps them from restarting the interval.
    threads::post(this, [this] {
      if (!motionTimer_->isActive()) motionTimer_->start();
    });
  };
  motionTimer_->setInterval(1000 / 60);
  connect(motionTimer_, &QTimer::timeout, this, [this] {
    if (!themeView.motion->moving()) motionTimer_->stop();
    if (auto* panels = zazez_.panels()) panels->redisplay(shell::Panel::zazez);
  });
  reactionTimer_->setInterval(1000 / 60);
  connect(reactionTimer_, &QTimer::timeout, this, [this] {
    if (reactionTime() > kPopDuration) reactionTimer_->stop();
    if (auto* panels = zazez_.panels()) panels->redisplay(shell::Panel::reaction);
  });
}

double LookState::reactionTime() const {
  return reactionClock_.isValid() ? reactionClock_.elapsed() / 1000.0 : 0;
}

// An event equal to the one held is ignored, so a repeat does not restart the animation. A
// different one replaces it and starts the clock from zero.
void LookState::showReaction(ReactionEvent event) {
  if (reaction == event) return;
  reaction = std::move(event);
  reactionClock_.start();
  reactionTimer_->start();
  if (auto* panels = zazez_.panels()) panels->redisplay(shell::Panel::reaction);
}

namespace {
const Spring kSwellSpring = Spring::response(0.25, 0.55);
}

// Gives the scale at `seconds` after the last change of target, starting from the state saved
// then.
double LookState::swellAfter(double seconds) const {
  return kSwellSpring.after(swellFrom_, swellTarget_, seconds).position;
}

void LookState::setDropOver(bool over) {
  double target = over ? 1.06 : 1.0;
  if (target == swellTarget_) return;
  double t = swellClock_.isValid() ? swellClock_.elapsed() / 1000.0 : 0;
  // The spring's present state, worked out against the old target, becomes the new start, so the
  // target has to change after this line. A drag that leaves while the body is still growing then
  // turns back from where it is, without a jump.
  swellFrom_ = kSwellSpring.after(swellFrom_, swellTarget_, t);
  swellTarget_ = target;
  swellClock_.start();
  swellTimer_->start();
}

QPointF LookState::charmCentre() const { return charmPlacement(keychain.points()).position; }

void LookState::install() {
  auto* panels = zazez_.panels();
  if (!panels) return;
  panels->setPainter(shell::Panel::reaction,
                     [this](QPainter& p) { drawReaction(p, reaction, reactionTime()); });
  panels->setIgnoresMouse(shell::Panel::reaction, true);
  panels->setPainter(shell::Panel::keychain, [this](QPainter& p) {
    drawKeychain(p, keychain, *this, QDateTime::currentDateTime().time().hour());
  });
  auto* window = panels->widget(shell::Panel::keychain);
  window->setToolTip(keychainHelp(*this));
  window->installEventFilter(this);
  // The zazez is given the pointer in screen coordinates, not the keychain's clamped target, so
  // `pointer_` must be up to date before keychain.drag() is called.
  keychain.onDrag = [this] { zazez_.zipDragged(pointer_); };
  keychain.onDragEnd = [this] { zazez_.zipReleased(); };
  keychain.onTap = [this] { zazez_.zipTapped(); };
  panels->setPainter(shell::Panel::cheat, [this](QPainter& p) {
    // The clock starts at the first painting and is not restarted here, which gives the card the
    // steady time it measures its fade against.
    if (!cheatClock_.isValid()) cheatClock_.start();
    bool moving = cheatCard.paint(
        p, zazez_.cheatSheetShown(), [this] { return cheatSections(cheatState()); }, zazez_.settings().theme,
        cheatClock_.elapsed() / 1000.0);
    // Each moving frame asks for just one more, so the redisplays end by themselves once paint()
    // returns false. With `this` as context, a pending call is dropped if the object goes first.
    if (moving)
      QTimer::singleShot(1000 / 60, this, [this] {
        if (auto* panels = zazez_.panels ? zazez_.panels() : nullptr) panels->redisplay(shell::Panel::cheat);
      });
  });
  hourTimer_->start();
  auto* body = panels->widget(shell::Panel::zazez);
  // Without tracking, Qt sends moves only while a button is down, and the tools would not react to
  // a hovering pointer.
  body->setMouseTracking(true);
  body->installEventFilter(this);
  chainStepped();
}

void LookState::setHovering(bool hovering) {
  if (themeView.hovering == hovering) return;
  themeView.hovering = hovering;
  themeView.sinceHoverChange = 0;
  hoverClock_.start();
  wiggleTimer_->start();
}

// The input disc has to follow the charm at each step; otherwise clicks would land where the charm
// was. It reaches 4 points past half the charm's side, and the rest of the window lets the pointer
// through.
void LookState::chainStepped() {
  auto* panels = zazez_.panels();
  if (!panels) return;
  auto* window = panels->widget(shell::Panel::keychain);
  setInputDisc(*window, charmCentre(), kCharmSide / 2 + 4);
  panels->redisplay(shell::Panel::keychain);
}

bool LookState::eventFilter(QObject* watched, QEvent* event) {
  auto* panels = zazez_.panels();
  // Hidden panels, and panels being taken down, have nothing to say.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!panels || !widget || !widget->isVisible()) return false;
  if (watched == panels->widget(shell::Panel::keychain)) return chainEvent(event);
  if (watched == panels->widget(shell::Panel::zazez))
    return bodyEvent(panels->widget(shell::Panel::zazez), event);
  return false;
}

// Returning true keeps an event from the window, and false lets it go on. A tooltip event only
// refreshes the text and goes on, so Qt shows the new help itself.
bool LookState::chainEvent(QEvent* event) {
  // The help follows the theme and the open key as they are now.
  if (event->type() == QEvent::ToolTip)
    zazez_.panels()->widget(shell::Panel::keychain)->setToolTip(keychainHelp(*this));
  // The window's native handle exists from its first showing; only then can it be shaped.
  if (event->type() == QEvent::Show) {
    // The zero delay shapes the window after the show event has been handled.
    QTimer::singleShot(0, this, [this] { chainStepped(); });
    return false;
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      break;
    default:
      return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  // Right-button presses and releases go on to the window and neither start nor end a drag.
  if (mouse->button() == Qt::RightButton) return false;
  if (event->type() == QEvent::MouseButtonPress) {
    // The last press's release went elsewhere (to a grab, a popup): that drag is dropped, telling
    // no one, so this one is measured from where it began.
    if (pressing_) keychain.dropPress();
    pressing_ = true;
  }
  // Moves and releases without a press seen here are swallowed, so hovering over the charm cannot
  // drag it.
  if (!pressing_) return true;
  if (event->type() == QEvent::MouseButtonRelease) {
    pressing_ = false;
    keychain.endDrag();
  } else {
    auto* screen = zazez_.panels()->widget(shell::Panel::keychain)->screen();
    double height = screen ? screen->geometry().height() : 0;
    // Qt's y grows downwards while the zazez expects it upwards: on a screen 1080 high, a pointer
    // at y = 300 becomes 780.
    pointer_ = {mouse->globalPosition().x(), height - mouse->globalPosition().y()};
    keychain.drag(mouse->position());
  }
  chainStepped();
  return true;
}

// Positions are mapped back through the inverse of the body's transform, so hit tests work in the
// coordinates the body is laid out in. Moves and left-button events return false because the
// window needs them too, for dragging the panel.
bool LookState::bodyEvent(QWidget* window, QEvent* event) {
  auto toView = [&](QPointF at) { return bodyTransform(*this, QRectF(window->rect())).inverted().map(at); };
  auto* panels = zazez_.panels();
  switch (event->type()) {
    case QEvent::Enter:
      // Entering counts as hovering only while the zazez is fully closed.
      setHovering(zazez_.openness() == 0);
      return false;
    case QEvent::Leave:
      setHovering(false);
      if (themeView.nearTool || themeView.hoveredSlot) {
        themeView.nearTool.reset();
        themeView.hoveredSlot.reset();
        panels->redisplay(shell::Panel::zazez);
      }
      return false;
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      QToolTip::showText(help->globalPos(), helpAt(*this, themeView, toView(help->pos())), window);
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      QPointF at = toView(mouse->position());
      std::optional<std::string> near = nearSlotAt(*this, themeView, at),
                                 under = slotUnder(*this, themeView, at);
      // Moves come in far more often than the slot changes, so the body is redrawn only on a
      // change.
      if (near != themeView.nearTool || under != themeView.hoveredSlot) {
        themeView.nearTool = near;
        themeView.hoveredSlot = under;
        panels->redisplay(shell::Panel::zazez);
      }
      return false;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) bodyPress_ = mouse->globalPosition();
      // The sticky pad's own menu picks the paper of new notes.
      if (mouse->button() == Qt::RightButton &&
          slotAt(*this, themeView, toView(mouse->position())) == "note") {
        showStickyPadMenu(*this, mouse->globalPosition().toPoint());
        return true;
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !bodyPress_) return false;
      // A press that travelled 3 points on the screen is a drag of the panel, not a click, as the
      // window itself counts it: the panel follows the pointer, so where it is in the window says
      // nothing of how far it went.
      QPointF d = mouse->globalPosition() - *std::exchange(bodyPress_, std::nullopt);
      // The Manhattan length adds both axes: 1 right and 1 down is 2 and still a click, while 2
      // and 2 make 4, a drag.
      if (d.manhattanLength() < 3) clickBody(*this, themeView, toView(mouse->position()), picks);
      panels->redisplay(shell::Panel::zazez);
      return false;
    }
    default:
      return false;
  }
}

// Takes a snapshot of the state that picks the cheat sheet's sections; the card asks for it when
// it begins to show.
CheatState LookState::cheatState() const {
  const auto& s = zazez_.settings();
  CheatState state;
  state.tool = zazez_.tool();
  state.handOut = zazez_.handOut();
  state.pickedUp = zazez_.hasSelection();
  // This operation and viewerOpen may be left unset and then count as false, since calling an
  // empty std::function throws. The others are called unchecked and must be set.
  state.oneCardPicked = zazez_.oneCardPicked && zazez_.oneCardPicked();
  state.viewerOpen = zazez_.viewerOpen && zazez_.viewerOpen();
  // The import key names what the panel menu gives it.
  state.zotero = zotero::isOn(zazez_.defaults);
  state.obsidian = vaults::obsidianOn(zazez_.defaults);
  // The title is filled in only when the open key has a phrase, so an open key that is off leaves
  // it empty.
  if (shell::phrase(s.openKey, s.openShortcut)) state.openKeyTitle = shell::title(s.openKey, s.openShortcut);
  return state;
}

}  // namespace look
