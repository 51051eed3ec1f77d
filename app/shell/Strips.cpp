// The stencil strip and the sticker strip: their panels, what a click or wheel on them does, and
// the sticker strip's scroll and spring.
#include <QCoreApplication>
#include <QDir>
#include <QEasingCurve>
#include <QHelpEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "app/canvas/CanvasView.h"
#include "app/look/Springs.h"
#include "app/look/ToolStrips.h"
#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/sheetdrawing/Stencils.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/Strips.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"

namespace shell {

namespace {

QPointF inPanel(const Rect& frame, Point at) { return {at.x - frame.x, frame.maxY() - at.y}; }

// The strips' wheel and help: the panels hand them here.
class StripEvents : public QObject {
 public:
  using QObject::QObject;
  std::function<void(QWidget*, const QWheelEvent&)> wheel;
  std::function<std::optional<std::string>(QWidget*, QPointF)> help;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    if (event->type() == QEvent::Wheel && wheel) {
      wheel(widget, *static_cast<QWheelEvent*>(event));
      event->accept();
      return true;
    }
    if (event->type() == QEvent::ToolTip && help) {
      auto* at = static_cast<QHelpEvent*>(event);
      if (auto text = help(widget, at->pos()))
        QToolTip::showText(at->globalPos(), QString::fromStdString(*text), widget);
      else
        QToolTip::hideText();
      return true;
    }
    return false;
  }
};

const look::Spring kStickerSpring = look::Spring::response(0.3, 0.6);
constexpr double kStickerSpringSettles = 1.5;

}  // namespace

Strips::Strips(ZazezController& zazez) : zazez_(zazez) {}

void Strips::start() {
  auto* library = canvas::StickerLibrary::shared();
  zazez_.panels()->setPainter(Panel::stencil, [this](QPainter& p) {
    look::drawStencilStrip(p, {zazez_.settings().theme, zazez_.settings().stencilShape,
                               zazez_.settings().stencilFill, zazez_.toolColour()});
  });
  zazez_.panels()->setPainter(Panel::sticker,
                              [this](QPainter& p) { look::drawStickerStrip(p, stickerStrip()); });
  zazez_.panels()->onPull(Panel::stencil, [this](Panels::Pull pull, Point at) {
    if (pull != Panels::Pull::tap) return;
    auto pick = look::stencilStripHit(inPanel(zazez_.panels()->frame(Panel::stencil), at));
    if (!pick) return;
    using K = look::StencilPick::Kind;
    if (pick->kind == K::shape)
      return zazez_.pickShape(canvas::allStencilShapes()[static_cast<size_t>(pick->index)]);
    if (pick->kind == K::fill) {
      std::optional<ShapeFill> fill;
      if (pick->index > 0) fill = pick->index == 1 ? ShapeFill::hatch : ShapeFill::wash;
      zazez_.setStencilFill(fill);
    } else {
      auto palette = look::inks(zazez_.settings().theme);
      zazez_.setStencilColor(palette[static_cast<size_t>(pick->index)]);
    }
    Sounds::play("tick", 0, 1);
    zazez_.arrangePanels();
  });
  zazez_.panels()->onPull(Panel::sticker, [this](Panels::Pull pull, Point at) {
    if (pull != Panels::Pull::tap) return;
    auto strip = stickerStrip();
    auto pick = look::stickerStripHit(strip, inPanel(zazez_.panels()->frame(Panel::sticker), at),
                                      zazez_.panels()->widget(Panel::sticker));
    if (!pick) return;
    if (pick->kind == look::StickerPick::Kind::tab) return pickStickerGroup(strip.groups[pick->index].name);
    pickSticker(strip.groups[*strip.current].stickers[pick->index]);
  });
  auto* events = new StripEvents(this);
  events->wheel = [this](QWidget*, const QWheelEvent& e) {
    auto strip = stickerStrip();
    QPointF at = e.position();
    look::scrollStickerStrip(strip, at, look::wheelPoints(e.pixelDelta(), e.angleDelta()),
                             zazez_.panels()->widget(Panel::sticker));
    if (strip.scroll == scroll_ && strip.tabScroll == tabScroll_) return;
    // The hand on the wheel wins over a running scroll to the chosen sticker.
    delete scrolling_;
    scroll_ = strip.scroll;
    tabScroll_ = strip.tabScroll;
    zazez_.panels()->redisplay(Panel::sticker);
  };
  events->help = [this](QWidget* widget, QPointF at) -> std::optional<std::string> {
    if (widget == zazez_.panels()->widget(Panel::stencil)) return look::stencilStripHelp(at);
    return look::stickerStripHelp(stickerStrip(), at, widget);
  };
  for (Panel strip : {Panel::sticker, Panel::stencil}) {
    zazez_.panels()->widget(strip)->installEventFilter(events);
    // The panels never become active; their help shows all the same.
    zazez_.panels()->widget(strip)->setAttribute(Qt::WA_AlwaysShowToolTips);
  }
  connect(&zazez_, &ZazezController::changed, this, [this] {
    if (!zazez_.panels()) return;
    // Taking up the sticker tool rescans the stickers folder.
    if (zazez_.state().tool() == DrawingTool::sticker && tool_ != DrawingTool::sticker)
      if (auto* library = canvas::StickerLibrary::shared()) library->reload();
    tool_ = zazez_.state().tool();
    zazez_.panels()->redisplay(Panel::stencil);
    zazez_.panels()->redisplay(Panel::sticker);
  });
  connect(library, &canvas::StickerLibrary::changed, this, [this] {
    if (auto* panels = zazez_.panels()) panels->redisplay(Panel::sticker);
  });
  auto& model = zazez_.canvasCommands();
  model.placeStickerID(zazez_.settings().stickerID);
  model.hooks().onPickShape = [this](int position) { zazez_.pickShapeNumber(position); };
  model.hooks().onPickSticker = [this](int position) { zazez_.pickStickerNumber(position); };
  model.hooks().onStepFill = [this] {
    zazez_.setStencilFill(canvas::nextFill(zazez_.settings().stencilFill));
    Sounds::play("tick", 0, 1);
    zazez_.arrangePanels();
  };
}

void Strips::pickSticker(const std::string& id) {
  Telemetry::send("sticker_picked");
  bool moved = zazez_.settings().stickerID != id;
  if (moved) springSticker(zazez_.settings().stickerID);
  zazez_.storeSticker(id);
  zazez_.canvasCommands().placeStickerID(id);
  Sounds::play("tick", 0, 1);
  zazez_.arrangePanels();
  if (!moved) return;
  auto strip = stickerStrip();
  if (!strip.current) return;
  const auto& ids = strip.groups[*strip.current].stickers;
  auto at = std::find(ids.begin(), ids.end(), id);
  if (at == ids.end()) return;
  double target = look::stickerScrollFor(strip, static_cast<size_t>(at - ids.begin()));
  delete scrolling_;
  auto* scroll = new QVariantAnimation(this);
  scrolling_ = scroll;
  scroll->setStartValue(scroll_);
  scroll->setEndValue(target);
  scroll->setDuration(200);
  scroll->setEasingCurve(QEasingCurve::OutQuad);
  connect(scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    scroll_ = v.toDouble();
    if (auto* panels = zazez_.panels()) panels->redisplay(Panel::sticker);
  });
  connect(scroll, &QObject::destroyed, this, [this, scroll] {
    if (scrolling_ == scroll) scrolling_ = nullptr;
  });
  scroll->start(QAbstractAnimation::DeleteWhenStopped);
}

void Strips::pickStickerGroup(const std::string& name) {
  zazez_.storeStickerGroup(name);
  Sounds::play("tick", 0, 1);
  scroll_ = 0;
  if (auto* panels = zazez_.panels()) panels->redisplay(Panel::sticker);
  Q_EMIT zazez_.changed();
}

void Strips::springSticker(const std::optional<std::string>& leaving) {
  leaving_ = leaving;
  sprungAt_ = zazez_.desktopClock().now();
  if (springing_ || !zazez_.panels()) return;
  auto* ticks = new QTimer(this);
  springing_ = ticks;
  connect(ticks, &QTimer::timeout, this, [this, ticks] {
    if (auto* panels = zazez_.panels()) panels->redisplay(Panel::sticker);
    if (zazez_.desktopClock().now() - sprungAt_ < kStickerSpringSettles) return;
    springing_ = nullptr;
    ticks->deleteLater();
  });
  ticks->start(16);
}

double Strips::stickerLift(const std::string& id) const {
  bool chosen = zazez_.settings().stickerID == id, leaving = leaving_ == id;
  double t = zazez_.desktopClock().now() - sprungAt_;
  if (t >= kStickerSpringSettles || (!chosen && !leaving)) return chosen ? 1 : 0;
  return kStickerSpring.after({chosen ? 0.0 : 1.0, 0}, chosen ? 1 : 0, t).position;
}

look::StickerStrip Strips::stickerStrip() const {
  look::StickerStrip strip;
  strip.theme = zazez_.settings().theme;
  strip.chosen = zazez_.settings().stickerID;
  strip.scroll = scroll_;
  strip.tabScroll = tabScroll_;
  strip.lift = [this](const std::string& id) { return stickerLift(id); };
  auto* library = canvas::StickerLibrary::shared();
  if (!library) return strip;
  auto group = zazez_.stickerGroup();
  for (const auto& g : library->groups()) {
    if (group && g.id() == group->id()) strip.current = strip.groups.size();
    strip.groups.push_back({g.id(), g.stickers});
  }
  strip.picture = [library](const std::string& id) { return library->image(id); };
  return strip;
}

}  // namespace shell
