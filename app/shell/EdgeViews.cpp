/*
 * Gives the edge panels (the stack, the view controls, the pads and the sheet browser) their
 * painting and their pointer handling, and turns gestures into calls on the controller. The stack
 * and the view controls keep little of their own: a fresh state is gathered from the controller
 * for painting and for hit tests, so what is drawn and what is clicked agree. Gestures arrive as a
 * run of drags ended by a release, or as a tap; the drag flags set on the way decide what the
 * release does. The pile's lift and pull move on a clock timer that runs while something is
 * unsettled. Wheel, tooltip, cursor and name field events come through the event filter.
 */
#include "app/shell/EdgeViews.h"

#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "app/canvas/CanvasView.h"
#include "app/keys/OpenKey.h"
#include "app/look/Fonts.h"
#include "app/look/SheetBrowser.h"
#include "app/look/Springs.h"
#include "app/look/Swatch.h"
#include "app/platform/Desktop.h"
#include "app/platform/ReduceMotion.h"
#include "app/shell/SheetsBrowser.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/welcome/QuestTour.h"

namespace shell {

namespace {
// Carries the pile from one lift to the next; started again from the current position and speed
// when the target changes.
const look::Spring kLiftSpring = look::Spring::response(0.3, 0.7);
// Brings a released pull back to 0.
const look::Spring kPullSpring = look::Spring::response(0.3, 0.6);

}  // namespace

// The check marks and the ringed swatch are read once, as the menu is built, so a menu has to be
// built anew for each showing. The actions hold `zazez` by reference, so the menu must not outlive
// the controller.
void addPadMenu(QMenu& into, ZazezController& zazez) {
  auto* pad = into.addMenu("Pad");
  for (const auto& level : look::padOpacityLevels()) {
    auto* a = pad->addAction(QString::fromUtf8(level.name.data(), qsizetype(level.name.size())),
                             [&zazez, v = level.value] { zazez.setPadOpacity(v); });
    a->setCheckable(true);
    a->setChecked(look::levelChecked(zazez.settings().padOpacity, level.value));
  }
  pad->addSeparator();
  auto* grid = pad->addAction("Dot Grid", [&zazez] { zazez.toggleDotGrid(); });
  grid->setCheckable(true);
  grid->setChecked(zazez.settings().dotGrid);
  pad->addSeparator();
  for (const auto& c : padColours()) {
    // 28 pixels at a ratio of 2 make the 14 by 14 points drawn into below, sharp on dense screens.
    QPixmap mark(28, 28);
    mark.setDevicePixelRatio(2);
    mark.fill(Qt::transparent);
    {
      // The painter lives in its own block so that it has let go of the pixmap before the icon
      // copies it.
      QPainter p(&mark);
      look::drawMenuSwatch(p, QRectF(0, 0, 14, 14), c.colour, c.colour == zazez.settings().padColor);
    }
    pad->addAction(QIcon(mark), QString::fromUtf8(c.name.data(), qsizetype(c.name.size())),
                   [&zazez, colour = c.colour] { zazez.pickPadColour(colour, false); });
  }
}

// The controller is the QObject parent and so deletes this. Without panels only the resting lift
// is set up: no handlers, no browser and no connection to `changed`.
EdgeViews::EdgeViews(ZazezController& zazez) : QObject(&zazez), zazez_(zazez), clock_(zazez.desktopClock()) {
  reduceMotion = platform::reduceMotion();
  // Starting at the target, with nothing to travel, keeps the pile from springing into place when
  // it first shows.
  lift_.position = lift_.target = lift_.from = look::stackLift(stackState());
  auto* panels = zazez.panels();
  if (!panels) return;
  panels->setPainter(Panel::stack, [this](QPainter& p) {
    double bob = bobbing() ? look::bobOffset(clock_.now() - bobStart_) : 0;
    look::drawStack(p, stackState(), lift_.position, bob);
  });
  panels->onHover(Panel::stack, [this](bool inside) { hoverStack(inside); });
  // The first drag's point is kept as the start of the gesture, and a release or tap forgets it,
  // so the next gesture begins afresh. It sits behind a shared pointer because the callback may be
  // copied, and copies must see the same start.
  panels->onPull(Panel::stack,
                 [this, from = std::make_shared<std::optional<Point>>()](Panels::Pull pull, Point at) {
                   if (pull == Panels::Pull::drag) {
                     if (!*from) *from = at;
                     dragStack(**from, at);
                     return;
                   }
                   if (pull == Panels::Pull::release) releaseStack();
                   if (pull == Panels::Pull::tap) clickStack();
                   from->reset();
                 });
  panels->onMenu(Panel::stack, [this](Point) { stackMenu(QCursor::pos()); });
  panels->widget(Panel::stack)->setToolTip(look::kStackHelp);
  panels->widget(Panel::stack)->installEventFilter(this);

  panels->setPainter(Panel::viewControls, [this](QPainter& p) {
    look::drawViewControls(p, controlsState(), zazez_.side().controlsSize().first);
  });
  panels->onPull(Panel::viewControls,
                 [this, from = std::make_shared<std::optional<Point>>()](Panels::Pull pull, Point at) {
                   if (pull == Panels::Pull::drag) {
                     if (!*from) *from = at;
                     dragControls(**from, at);
                     return;
                   }
                   if (pull == Panels::Pull::release) releaseControls();
                   if (pull == Panels::Pull::tap) tapControls(at);
                   from->reset();
                 });
  // The menu belongs to the grip alone; a right click elsewhere on the controls does nothing. The
  // click's point has y up, so the menu opens at the cursor's own position in Qt's coordinates
  // instead.
  panels->onMenu(Panel::viewControls, [this](Point at) {
    if (look::controlAt(controlsState(), zazez_.side().controlsSize().first,
                        local(Panel::viewControls, at)) != look::Control::grip)
      return;
    QMenu menu;
    auto* back = menu.addAction("Put Back in Corner", [this] { zazez_.putControlsBack(); });
    back->setEnabled(zazez_.settings().controlsMoved);
    menu.exec(QCursor::pos());
  });
  panels->widget(Panel::viewControls)->installEventFilter(this);
  // The grip shows the open hand while the pointer is over it.
  panels->widget(Panel::viewControls)->setMouseTracking(true);

  // `dragged` holds a value only while the slider is being dragged; it lets the panel draw the
  // knob at a value not yet in the settings.
  panels->setPainter(Panel::pads, [this](QPainter& p) {
    look::drawPadsPanel(p, {zazez_.settings().theme, zazez_.settings().padColor, zazez_.settings().padOpacity,
                            zazez_.settings().dotGrid, dragged});
  });
  panels->onPull(Panel::pads,
                 [this, from = std::make_shared<std::optional<Point>>()](Panels::Pull pull, Point at) {
                   if (pull == Panels::Pull::drag) {
                     if (!*from) *from = at;
                     dragPads(**from, at);
                     return;
                   }
                   if (pull == Panels::Pull::release) releasePads();
                   if (pull == Panels::Pull::tap) tapPads(at);
                   from->reset();
                 });
  panels->widget(Panel::pads)->installEventFilter(this);

  browser_ = new SheetsBrowser(zazez, panels->widget(Panel::sheets));
  // The browser draws itself as a child; the panel draws its card too, so that a panel shaped to
  // what it draws, on a screen without a compositing manager, shows the browser and takes its clicks.
  panels->setPainter(Panel::sheets, [this](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    look::drawBrowserCard(p, browser_->width(), browser_->height());
  });
  panels->widget(Panel::sheets)->installEventFilter(this);

  // Any change may alter the sheet count, the openness or the theme, so the lift is aimed again
  // and the panels repaint. The sheets panel is given its frame only when the size differs; a
  // difference in position alone is left.
  connect(&zazez, &ZazezController::changed, this, [this] {
    auto* panels = zazez_.panels();
    if (!panels) return;
    if (zazez_.side().showingSheets()) {
      Rect want = zazez_.sheetsPanelFrame(), have = panels->frame(Panel::sheets);
      if (want.w != have.w || want.h != have.h) panels->setFrame(Panel::sheets, want);
    }
    animate();
    panels->redisplay(Panel::stack);
    panels->redisplay(Panel::viewControls);
    panels->redisplay(Panel::pads);
  });
}

EdgeViews::~EdgeViews() {
  // The pending tick holds `this` and would run on a destroyed object.
  if (timer_) clock_.cancel(timer_);
}

// Turns a point with y up into the panel's own coordinates, y down from its top left. With a frame
// at x 100 whose top edge is at 240, the point (130, 230) becomes (30, 10).
QPointF EdgeViews::local(Panel panel, Point at) const {
  Rect f = zazez_.panels() ? zazez_.panels()->frame(panel) : Rect{};
  return {at.x - f.x, f.maxY() - at.y};
}

// --- the stack -------------------------------------------------------------------------------

look::StackState EdgeViews::stackState() const {
  // A snapshot for one use: openness, hover and pull change between frames, so it should not be
  // kept.
  look::StackState s;
  s.sheets = zazez_.sheets().list().size();
  s.openness = zazez_.slider().openness();
  s.size = zazez_.settings().zazezSize;
  s.edge = zazez_.settings().edge;
  s.theme = zazez_.settings().theme;
  s.hovering = hovering_;
  s.pull = pull_;
  // The tour's last quest is tearing a sheet off: the pile lifts and bobs until it lands.
  if (auto* tour = zazez_.quests()) s.invite = tour->step() == welcome::Quest::keep && !tour->landed();
  s.reduceMotion = reduceMotion;
  return s;
}

bool EdgeViews::bobbing() const { return look::stackBobs(stackState()); }

// Aims the lift at what the present state asks for and makes sure a tick is coming. Calling it
// often is harmless: one timer runs at a time, and with nothing to move it ends after a single
// repaint.
void EdgeViews::animate() {
  double now = clock_.now();
  double target = look::stackLift(stackState());
  // Only a new target restarts the spring, from where the pile is and as fast as it moves, so
  // there is no jump. Restarting on each call would keep setting its time back to zero.
  if (target != lift_.target) {
    lift_.from = lift_.position;
    lift_.fromVelocity = lift_.velocity;
    lift_.since = now;
    lift_.target = target;
  }
  if (!timer_) timer_ = clock_.after(1.0 / 60, [this] { tick(); });
}

void EdgeViews::tick() {
  timer_ = 0;
  double now = clock_.now();
  // Worked out from the start of the motion and the time since, not added up frame by frame, so a
  // late tick lands where it should.
  auto at = kLiftSpring.after({lift_.from, lift_.fromVelocity}, lift_.target, now - lift_.since);
  lift_.position = at.position;
  lift_.velocity = at.velocity;
  // Both must be small: a spring swinging through its target is close to it but still fast. Once
  // settled it is put exactly on the target.
  bool liftSettled = std::abs(lift_.position - lift_.target) < 0.01 && std::abs(lift_.velocity) < 0.1;
  if (liftSettled) lift_.position = lift_.target, lift_.velocity = 0;
  bool pullSettled = true;
  if (pullRelease_) {
    auto back = kPullSpring.after({pullFrom_, 0}, 0, now - *pullRelease_);
    // The spring may swing past 0, but the pile cannot be pulled the other way, so the drawn pull
    // stops at 0 while the settling test sees the true position.
    pull_ = std::max(0.0, back.position);
    pullSettled = std::abs(back.position) < 0.01 && std::abs(back.velocity) < 0.1;
    if (pullSettled) pull_ = 0, pullRelease_.reset();
  }
  if (auto* panels = zazez_.panels()) panels->redisplay(Panel::stack);
  // A bobbing pile has no end to reach, so the ticks go on for as long as it bobs.
  if (!liftSettled || !pullSettled || bobbing()) timer_ = clock_.after(1.0 / 60, [this] { tick(); });
}

void EdgeViews::hoverStack(bool inside) {
  hovering_ = inside;
  animate();
}

void EdgeViews::dragStack(Point from, Point to) {
  // Screen travel (y up) into the pile's own unscaled, unturned points.
  QPointF travel(to.x - from.x, from.y - to.y);
  // The inverse also undoes the map's offset, which a distance must not have; taking away the
  // mapped origin removes it. Were the map a doubling plus an offset, a travel of (0, 20) would
  // come out as (0, 10).
  QTransform inverse = look::pileToPanel(stackState()).inverted();
  QPointF pile = inverse.map(travel) - inverse.map(QPointF(0, 0));
  // Under 4 points the hand merely shook: (3, 2) is 3.6 and still a click, (3, 3) is 4.2 and a
  // drag. Once a drag, it stays one even if the pointer comes back.
  if (!stackDragged_ && std::hypot(pile.x(), pile.y()) < 4) return;
  stackDragged_ = true;
  // Catching the pile as it springs back ends that spring, or the next tick would overwrite the
  // pull.
  pullRelease_.reset();
  // Just the travel down the pile counts, up to 40: a travel of 55 pulls 40, and one upwards pulls
  // 0.
  pull_ = std::clamp(pile.y(), 0.0, 40.0);
  animate();
  if (auto* panels = zazez_.panels()) panels->redisplay(Panel::stack);
}

// A press that never got past the drag threshold arrives as a release too, and counts as a click.
void EdgeViews::releaseStack() {
  if (!stackDragged_) {
    clickStack();
    return;
  }
  stackDragged_ = false;
  // A pull of exactly 28 tears nothing off. Either way the pile then springs back from where it
  // was let go.
  if (pull_ > 28) zazez_.tearOffSheet();
  pullFrom_ = pull_;
  pullRelease_ = clock_.now();
  animate();
}

void EdgeViews::clickStack() {
  stackDragged_ = false;
  Sounds::play("swish", 0, 1);
  if (zazez_.side().showingSheets())
    zazez_.closeSheets(true);
  else
    zazez_.openSheets();
}

void EdgeViews::stackMenu(const QPoint& global) {
  QMenu menu;
  addPadMenu(menu, zazez_);
  menu.addAction("Clear Sheet", [this] { zazez_.clearSheet(); });
  menu.addSeparator();
  menu.addAction("New Sheet", [this] { zazez_.newSheetFromCanvas(); });
  // The sheet is looked up when the action runs, so it is the one current then.
  menu.addAction("Move Sheet to Bin", [this] { zazez_.deleteSheet(zazez_.sheets().current().id); });
  menu.exec(global);
}

// --- the view controls -----------------------------------------------------------------------

look::ViewControlsState EdgeViews::controlsState() const {
  look::ViewControlsState s;
  s.theme = zazez_.settings().theme;
  s.locked = zazez_.settings().locked;
  s.zoomPercent = zazez_.state().zoomPercent();
  s.name = zazez_.sheets().currentName();
  s.naming = zazez_.sheets().naming();
  s.showingLayers = zazez_.showingLayers();
  s.showingPads = zazez_.side().showingPads();
  s.padColor = zazez_.settings().padColor;
  s.padOpacity = zazez_.settings().padOpacity;
  s.dotGrid = zazez_.settings().dotGrid;
  return s;
}

void EdgeViews::tapControls(Point at) {
  using C = look::Control;
  auto& model = zazez_.canvasCommands();
  switch (
      look::controlAt(controlsState(), zazez_.side().controlsSize().first, local(Panel::viewControls, at))) {
    case C::name:
      startNaming();
      break;
    case C::zoomOut:
      model.zoomStep(-1);
      Sounds::play("tick", -1, 0.5);
      break;
    case C::percent:
      // Back to the origin at full size. The hint hook may be unset, hence the test before the
      // call.
      model.setView(true, 1, QPointF(0, 0));
      if (model.hooks().onHint) model.hooks().onHint("Home · 100%");
      Sounds::play("tick", 0, 0.5);
      break;
    case C::zoomIn:
      model.zoomStep(1);
      Sounds::play("tick", 1, 0.5);
      break;
    case C::layers:
      if (zazez_.showingLayers())
        zazez_.hideLayers(true);
      else
        zazez_.showLayers();
      break;
    case C::pad:
      zazez_.togglePads();
      break;
    case C::lock:
      zazez_.toggleLock();
      break;
    // The grip answers to drags and to its menu, not to taps.
    case C::grip:
    case C::none:
      break;
  }
}

void EdgeViews::dragControls(Point from, Point to) {
  if (!gripDrag_) {
    // The gesture's start decides, not where the pointer is now: a drag begun off the grip never
    // moves the panel, even if it crosses the grip later.
    if (look::controlAt(controlsState(), zazez_.side().controlsSize().first,
                        local(Panel::viewControls, from)) != look::Control::grip)
      return;
    gripDrag_ = true;
    Rect f = zazez_.panels()->frame(Panel::viewControls);
    // The pointer's start and the panel's corner are handed over before the first move; after that
    // the current point is enough.
    zazez_.side().startControlsDrag(from, {f.x, f.y});
    if (auto* w = zazez_.panels()->widget(Panel::viewControls)) w->setCursor(Qt::ClosedHandCursor);
  }
  zazez_.dragControls(to);
}

void EdgeViews::releaseControls() {
  if (!gripDrag_) return;
  gripDrag_ = false;
  zazez_.side().endControlsDrag();
  // Still over the grip, the hand opens again.
  if (auto* w = zazez_.panels()->widget(Panel::viewControls))
    w->setCursor(w->underMouse() && look::controlAt(controlsState(), zazez_.side().controlsSize().first,
                                                    w->mapFromGlobal(QCursor::pos())) == look::Control::grip
                     ? Qt::OpenHandCursor
                     : Qt::ArrowCursor);
}

void EdgeViews::startNaming() {
  auto* panels = zazez_.panels();
  if (!panels || zazez_.sheets().naming()) return;
  // Set before the controls are placed and their boxes measured below, since both the state and
  // the layout may depend on it.
  zazez_.sheets().setNaming(true);
  zazez_.placeControls();
  QWidget* panel = panels->widget(Panel::viewControls);
  auto* field = new QLineEdit(panel);
  nameField_ = field;
  field->setPlaceholderText("Untitled");
  field->setText(QString::fromStdString(zazez_.sheets().currentName().value_or("")));
  field->setFont(look::fontFor(look::Face::rounded, 12, QFont::Black, field));
  field->setFrame(false);
  field->setStyleSheet("QLineEdit { background: white; border-radius: 4px; }");
  // The field sits 4 points inside the name's box: a box of 100 by 24 leaves 92 by 16.
  for (auto& b : look::controlBoxes(controlsState(), zazez_.side().controlsSize().first))
    if (b.control == look::Control::name) field->setGeometry(b.box.adjusted(4, 4, -4, -4).toRect());
  field->installEventFilter(this);
  field->show();
  // Panels never take the keyboard; this one does until the naming ends.
  if (auto* handle = panel->windowHandle()) handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
  panel->activateWindow();
  Q_EMIT zazez_.changed();
  // Focus waits for the next turn of the event loop, after the activation asked for above. With
  // the field as context, the call is dropped if the field is deleted first.
  QTimer::singleShot(0, field, [field] { field->setFocus(); });
}

// No name means the naming was given up, as with Escape; otherwise the text is handed on, even
// when empty.
void EdgeViews::endNaming(std::optional<std::string> name) {
  if (!nameField_) return;
  QLineEdit* field = nameField_;
  // Forgotten and unwatched before it is hidden: hiding takes its focus away, and that event would
  // otherwise come back here and keep the text that Escape had just given up.
  nameField_ = nullptr;
  field->removeEventFilter(this);
  field->hide();
  // Deleted later because this can be running inside the field's own event.
  field->deleteLater();
  if (auto* panels = zazez_.panels())
    if (auto* handle = panels->widget(Panel::viewControls)->windowHandle())
      handle->setFlag(Qt::WindowDoesNotAcceptFocus, true);
  zazez_.finishNaming(name);
  zazez_.placeControls();
}

// --- the pads panel --------------------------------------------------------------------------

void EdgeViews::tapPads(Point at) {
  auto hit = look::padsHit(local(Panel::pads, at));
  switch (hit.kind) {
    case look::PadsHit::Kind::swatch:
      zazez_.pickPadColour(padColours()[hit.swatch].colour, true);
      break;
    case look::PadsHit::Kind::slider:
      zazez_.setPadOpacity(hit.value);
      break;
    case look::PadsHit::Kind::dotGrid:
      zazez_.toggleDotGrid();
      break;
    case look::PadsHit::Kind::none:
      break;
  }
}

void EdgeViews::dragPads(Point from, Point to) {
  if (!sliderDrag_) {
    // A drag must begin on the slider; from then on x alone sets the value, so the pointer may
    // stray above or below.
    if (look::padsHit(local(Panel::pads, from)).kind != look::PadsHit::Kind::slider) return;
    sliderDrag_ = true;
  }
  double v = look::sliderValue(local(Panel::pads, to).x());
  dragged = v;
  // While dragging the opacity is only previewed; the release sets it.
  zazez_.previewPadOpacity(v);
  if (auto* panels = zazez_.panels()) panels->redisplay(Panel::pads);
}

void EdgeViews::releasePads() {
  if (!sliderDrag_) return;
  sliderDrag_ = false;
  // Set before `dragged` is cleared, so the repaint finds the new value in the settings and the
  // knob stays put.
  if (dragged) zazez_.setPadOpacity(*dragged);
  dragged.reset();
  if (auto* panels = zazez_.panels()) panels->redisplay(Panel::pads);
}

// --- events the panels do not report ---------------------------------------------------------

bool EdgeViews::eventFilter(QObject* watched, QEvent* event) {
  auto* panels = zazez_.panels();
  // Tested before the panels are needed. Escape and Return are swallowed; a lost focus keeps the
  // text like Return, but goes on to the field, which has its own handling to do.
  if (nameField_ && watched == nameField_) {
    if (event->type() == QEvent::KeyPress) {
      int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Escape) {
        endNaming(std::nullopt);
        return true;
      }
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        endNaming(nameField_->text().toStdString());
        return true;
      }
    }
    if (event->type() == QEvent::FocusOut) endNaming(nameField_->text().toStdString());
    return false;
  }
  if (!panels) return false;
  // Left alone during a grip drag, so the closed hand stays even when the pointer leaves the grip.
  if (watched == panels->widget(Panel::viewControls) && !gripDrag_ &&
      (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave)) {
    auto* widget = panels->widget(Panel::viewControls);
    // The event type is tested first because a Leave is not a mouse event and must not be cast to
    // one.
    bool overGrip = event->type() == QEvent::MouseMove &&
                    look::controlAt(controlsState(), zazez_.side().controlsSize().first,
                                    static_cast<QMouseEvent*>(event)->position()) == look::Control::grip;
    if (overGrip)
      widget->setCursor(Qt::OpenHandCursor);
    else
      widget->unsetCursor();
    return false;
  }
  if (watched == panels->widget(Panel::stack) && event->type() == QEvent::Wheel) {
    // A wheel event need not complete a step, but it is swallowed either way.
    if (auto step = flipper.feed(*static_cast<QWheelEvent*>(event))) zazez_.flipSheet(*step);
    event->accept();
    return true;
  }
  if (watched == panels->widget(Panel::sheets) && event->type() == QEvent::Resize && browser_) {
    // The browser fills its panel by following each resize here.
    browser_->setGeometry(panels->widget(Panel::sheets)->rect());
    return false;
  }
  // Help depends on the spot under the pointer for the controls and the pads. The stack has one
  // fixed tooltip, set in the constructor, and is left to Qt.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    std::string text;
    if (watched == panels->widget(Panel::viewControls)) {
      auto s = controlsState();
      text = keyGlyphs(
          look::controlHelp(look::controlAt(s, zazez_.side().controlsSize().first, help->pos()), s));
    } else if (watched == panels->widget(Panel::pads)) {
      text = look::padsHelp(help->pos());
    } else {
      return false;
    }
    // A spot without help hides the tooltip, or the last one could linger.
    if (text.empty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), QString::fromStdString(text));
    return true;
  }
  return false;
}

}  // namespace shell
