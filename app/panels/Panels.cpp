#include "app/panels/Panels.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "app/panels/InputShape.h"
#include "app/platform/Compositing.h"
#include "app/platform/Desktop.h"
#include "app/platform/PanelFlags.h"

namespace shell {
namespace {

class PanelWindow : public QWidget {
 public:
  PanelWindow() : QWidget(nullptr, platform::panelWindowFlags()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    // The panels are never the active window; their help shows all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
  }
  std::function<void(QPainter&)> paint;
  std::function<void(bool)> hover;
  std::function<void(Panels::Pull, QPoint)> pull;
  std::function<void(QPoint)> menu;

 protected:
  void enterEvent(QEnterEvent*) override {
    if (hover) hover(true);
  }
  void leaveEvent(QEvent*) override {
    if (hover) hover(false);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) {
      if (menu) menu(e->globalPosition().toPoint());
      return;
    }
    pressedAt_ = e->globalPosition().toPoint();
    dragging_ = false;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!pressedAt_ || !pull) return;
    if (!dragging_ && (e->globalPosition().toPoint() - *pressedAt_).manhattanLength() < 3) return;
    if (!dragging_) pull(Panels::Pull::drag, *pressedAt_);
    dragging_ = true;
    pull(Panels::Pull::drag, e->globalPosition().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!pressedAt_) return;
    pressedAt_.reset();
    if (pull) pull(dragging_ ? Panels::Pull::release : Panels::Pull::tap, e->globalPosition().toPoint());
    dragging_ = false;
  }

  void paintEvent(QPaintEvent*) override {
    if (!shaped) {
      if (!paint) return;
      QPainter painter(this);
      paint(painter);
      return;
    }
    // Drawn aside first, so the window's shape can follow what was drawn.
    qreal ratio = devicePixelRatioF();
    QImage drawn(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    if (paint) {
      QPainter aside(&drawn);
      paint(aside);
    }
    look::setDrawnShape(*this, drawn);
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(), drawn);
  }

 public:
  // Shaped to what it draws, for a screen without a compositing manager.
  void setShaped(bool on) {
    if (shaped == on) return;
    shaped = on;
    if (!on) look::clearDrawnShape(*this);
    update();
  }
  bool shaped = false;

 private:
  std::optional<QPoint> pressedAt_;
  bool dragging_ = false;
};

// The key panel's content: it hands every key to the canvas as if the canvas had the keyboard.
class KeyCatcher : public PanelWindow {
 public:
  QPointer<QWidget> target;

 protected:
  void keyPressEvent(QKeyEvent* e) override { forward(e); }
  void keyReleaseEvent(QKeyEvent* e) override { forward(e); }

 private:
  void forward(QKeyEvent* e) {
    if (target)
      QCoreApplication::sendEvent(target, e);
    else
      e->accept();  // swallowed once the canvas is gone
  }
};

int baseLevel(Panel p) {
  switch (p) {
    case Panel::keychain:
      return 102;
    case Panel::overlay:
    case Panel::key:
      return 25;
    default:
      return 101;
  }
}

bool startsIgnoringMouse(Panel p) {
  return p == Panel::key || p == Panel::hint || p == Panel::cheat || p == Panel::reaction;
}

}  // namespace

Panels::Panels(platform::Windows& windows, ScreenSpace space, std::unique_ptr<QWidget> overlay)
    : windows_(windows), space_(space) {
  for (int i = 0; i < kPanelCount; ++i) {
    auto panel = static_cast<Panel>(i);
    QWidget* w;
    if (panel == Panel::overlay) {
      w = overlay.release();
      w->setWindowFlags(platform::panelWindowFlags());
      w->setAttribute(Qt::WA_TranslucentBackground);
      w->setAttribute(Qt::WA_ShowWithoutActivating);
      w->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    } else if (panel == Panel::key) {
      w = new KeyCatcher;
    } else {
      w = new PanelWindow;
    }
    // Only the key panel may take the keyboard, and only when the controller gives it.
    if (panel != Panel::key) w->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    // The key panel is the one window that takes the keyboard; its own name keeps it apart.
    w->setWindowTitle(panel == Panel::key ? "Vovadavare keys" : "Vovadavare");
    ignores_[i] = startsIgnoringMouse(panel);
    // On X a window transparent for input hears no keys either: the key panel lets the pointer
    // through by an empty input shape instead.
    if (ignores_[i] && panel != Panel::key) w->setWindowFlag(Qt::WindowTransparentForInput);
    windows_by_panel_[i] = w;
    levels_[i] = baseLevel(panel);
    w->winId();  // the native window exists from here on, so its hints can be set before mapping
    if (panel == Panel::key) look::setInputDisc(*w, {}, 0);
    windows_.markPanel(static_cast<uint64_t>(w->winId()));
  }
  if (auto* compositing = windows_.compositing()) {
    compositing->watch([this](bool on) { setComposited(on); });
    setComposited(compositing->active());
  }
}

Panels::~Panels() {
  if (auto* compositing = windows_.compositing()) compositing->watch(nullptr);
  for (auto* w : windows_by_panel_) delete w;
}

void Panels::setComposited(bool on) {
  bool changed = composited_ != on;
  composited_ = on;
  // The sheet's window draws the desktop under its ink instead, and the key panel draws nothing.
  std::erase_if(seeThrough_, [](const QPointer<QWidget>& w) { return !w; });
  for (int i = 0; i < kPanelCount; ++i)
    if (auto* w = dynamic_cast<PanelWindow*>(windows_by_panel_[i]);
        w && static_cast<Panel>(i) != Panel::key &&
        std::find(seeThrough_.begin(), seeThrough_.end(), w) == seeThrough_.end())
      w->setShaped(!on);
  for (auto& w : seeThrough_) look::followDrawnShape(*w, !on);
  if (changed && onCompositing_) onCompositing_(on);
}

void Panels::setOutOfSight(bool out) {
  if (outOfSight_ == out) return;
  outOfSight_ = out;
  std::erase_if(seeThrough_, [](const QPointer<QWidget>& w) { return !w; });
  std::vector<QWidget*> all(windows_by_panel_.begin(), windows_by_panel_.end());
  for (auto& w : seeThrough_) all.push_back(w);
  for (QWidget* w : all) {
    look::setOutOfSight(*w, out);
    if (out) continue;
    // Back, each takes the shape it had: what it draws, or the whole window.
    if (auto* panel = dynamic_cast<PanelWindow*>(w); panel && panel->shaped)
      panel->update();
    else if (look::followsDrawnShape(*w))
      look::followDrawnShape(*w, true);
    else
      look::clearDrawnShape(*w);
  }
}

void Panels::keepSeeThrough(QWidget& window) {
  std::erase_if(seeThrough_, [](const QPointer<QWidget>& w) { return !w; });
  if (std::find(seeThrough_.begin(), seeThrough_.end(), &window) == seeThrough_.end())
    seeThrough_.emplace_back(&window);
  // A panel whose drawing is its widgets' is shaped after them, not after its painter alone.
  if (auto* panel = dynamic_cast<PanelWindow*>(&window)) panel->setShaped(false);
  look::followDrawnShape(window, !composited_);
  if (outOfSight_) look::setOutOfSight(window, true);
}

bool Panels::holds(const QWidget& window) const {
  return std::find(windows_by_panel_.begin(), windows_by_panel_.end(), &window) != windows_by_panel_.end() ||
         std::find(seeThrough_.begin(), seeThrough_.end(), &window) != seeThrough_.end();
}

QWidget* Panels::widget(Panel panel) { return windows_by_panel_[static_cast<int>(panel)]; }

void Panels::setPainter(Panel panel, std::function<void(QPainter&)> paint) {
  if (auto* w = dynamic_cast<PanelWindow*>(widget(panel))) w->paint = std::move(paint);
}

void Panels::setFrame(Panel panel, const Rect& frame) {
  Rect q = space_.toQt(frame);
  QRect r(static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y)),
          std::max(1, static_cast<int>(std::lround(q.w))), std::max(1, static_cast<int>(std::lround(q.h))));
  if (widget(panel)->geometry() == r) return;
  widget(panel)->setGeometry(r);
  // X keeps the input shape Qt gave as the mouse came back: a wider line's button would let
  // clicks through to the sheet.
  if (takesWhole_[static_cast<int>(panel)] && !ignores_[static_cast<int>(panel)])
    look::setInputRect(*widget(panel), QRectF(0, 0, r.width(), r.height()));
}

Rect Panels::frame(Panel panel) const {
  QRect g = windows_by_panel_[static_cast<int>(panel)]->geometry();
  return space_.fromQt(Rect{static_cast<double>(g.x()), static_cast<double>(g.y()),
                            static_cast<double>(g.width()), static_cast<double>(g.height())});
}

bool Panels::showForFront(Panel panel) {
  auto* w = widget(panel);
  if (w->isVisible()) return false;
  windows_.markPanel(static_cast<uint64_t>(w->winId()));
  w->show();
  return true;
}

void Panels::orderFront(Panel panel) {
  showForFront(panel);
  fronted_[static_cast<int>(panel)] = ++frontings_;
  restack();
}

void Panels::orderFront(std::span<const Panel> panels) {
  auto before = stacking();
  for (Panel panel : panels) {
    showForFront(panel);
    fronted_[static_cast<int>(panel)] = ++frontings_;
  }
  if (stacking() != before) restack();
}

void Panels::onHover(Panel panel, std::function<void(bool)> report) {
  if (auto* w = dynamic_cast<PanelWindow*>(widget(panel))) w->hover = std::move(report);
}

void Panels::onPull(Panel panel, std::function<void(Pull, Point)> report) {
  if (auto* w = dynamic_cast<PanelWindow*>(widget(panel)))
    w->pull = [this, report = std::move(report)](Pull pull, QPoint at) {
      report(pull, space_.fromQt(Point{double(at.x()), double(at.y())}));
    };
}

void Panels::onMenu(Panel panel, std::function<void(Point)> report) {
  if (auto* w = dynamic_cast<PanelWindow*>(widget(panel)))
    w->menu = [this, report = std::move(report)](QPoint at) {
      report(space_.fromQt(Point{double(at.x()), double(at.y())}));
    };
}

void Panels::setKeyTarget(QWidget* target) {
  if (auto* catcher = dynamic_cast<KeyCatcher*>(widget(Panel::key))) catcher->target = target;
}

void Panels::orderOut(Panel panel) { widget(panel)->hide(); }

bool Panels::isVisible(Panel panel) const { return windows_by_panel_[static_cast<int>(panel)]->isVisible(); }

void Panels::setIgnoresMouse(Panel panel, bool ignores) {
  int i = static_cast<int>(panel);
  if (ignores_[i] == ignores) return;
  ignores_[i] = ignores;
  // Told to the native window directly: changing a widget's flags would unmap and remake it.
  auto* w = widget(panel);
  auto flags = w->windowFlags();
  flags.setFlag(Qt::WindowTransparentForInput, ignores);
  w->overrideWindowFlags(flags);
  if (auto* handle = w->windowHandle()) handle->setFlags(flags);
  takesWhole_[i] = !ignores && panel != Panel::key;
  if (takesWhole_[i]) look::setInputRect(*w, QRectF(QPointF(), w->size()));
}

bool Panels::ignoresMouse(Panel panel) const { return ignores_[static_cast<int>(panel)]; }

bool Panels::inFront(Panel panel, Panel other) const {
  auto order = stacking();
  auto a = std::find(order.begin(), order.end(), static_cast<int>(panel));
  auto b = std::find(order.begin(), order.end(), static_cast<int>(other));
  return a != order.end() && b != order.end() && a > b;
}

void Panels::setAlpha(Panel panel, double alpha) { widget(panel)->setWindowOpacity(alpha); }

void Panels::setLevel(Panel panel, int level) {
  levels_[static_cast<int>(panel)] = level;
  restack();
}

void Panels::redisplay(Panel panel) { widget(panel)->update(); }

void Panels::makeKey(Panel panel) {
  auto* w = widget(panel);
  w->show();
  w->raise();
  w->activateWindow();
}

std::vector<int> Panels::stacking() const {
  std::vector<int> order;
  for (int i = 0; i < kPanelCount; ++i)
    if (windows_by_panel_[i]->isVisible() && levels_[i] > 0) order.push_back(i);
  // Within a level the panel ordered front last stands in front.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return std::pair(levels_[a], fronted_[a]) < std::pair(levels_[b], fronted_[b]);
  });
  return order;
}

void Panels::restack() {
  // A panel at level 0 has stepped back behind every window, ours too (the settings, a dialog): the
  // panels are no window manager's, so none would put a window over them.
  for (int i = 0; i < kPanelCount; ++i)
    if (windows_by_panel_[i]->isVisible() && levels_[i] == 0) windows_by_panel_[i]->lower();
  // X has no window levels: raising the visible panels lowest level first keeps them in order.
  for (int i : stacking()) windows_by_panel_[i]->raise();
  // A window of ours kept on top (a question, a chooser) stays over them: with no window manager
  // to keep it there, the full-screen sheet raised here would cover it and take its clicks.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && !holds(*w)) w->raise();
}

}  // namespace shell
