// The stencil strip and the sticker strip: their panels, what a click on them picks, the picks
// themselves, and the sticker library they read.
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
#include "app/canvas/Stencils.h"
#include "app/canvas/StickerLibrary.h"
#include "app/look/Springs.h"
#include "app/look/ToolStrips.h"
#include "app/platform/Desktop.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/Defaults.h"
#include "app/shell/Panels.h"
#include "app/shell/StandIns.h"
#include "app/shell/ZazezController.h"

namespace shell {

namespace {

// Shipped packs: share/vovadavare/stickers of the prefix, else those the program was given.
std::string shippedPacks(const std::string& given) {
  // The installed packs win over the given path whenever their directory exists, even if it is
  // empty.
  QDir installed(QCoreApplication::applicationDirPath() + "/../share/vovadavare/stickers");
  if (installed.exists()) return installed.canonicalPath().toStdString();
  return given;
}

// A library of its own for each controller started: it borrows the controller's defaults and Trash.
void installLibrary(Defaults& defaults, platform::Trash& trash, const std::string& fallbackRoot,
                    const std::string& packs) {
  canvas::StickerPlaces places;
  // Holds its own copy of the fallback, since the library calls it long after this function has
  // returned.
  auto root = [fallbackRoot] {
    auto* zazez = sheets::ZazezFolder::shared();
    return zazez ? zazez->sharedBase() : fallbackRoot;
  };
  places.sharedRoot = root;
  places.stickers = [root] {
    if (auto* zazez = sheets::ZazezFolder::shared()) return zazez->sharedSubfolder("Stickers");
    QDir().mkpath(QString::fromStdString(root() + "/Stickers"));
    return root() + "/Stickers";
  };
  places.loose = [] {
    // Looked up at each call, and empty without a workspace folder.
    auto* zazez = sheets::ZazezFolder::shared();
    return zazez ? zazez->scratch() + "/Loose" : std::string();
  };
  places.sheetFile = [](const std::string& relative) { return sheets::Pictures::storeLookup(relative); };
  places.resources = shippedPacks(packs);
  // Hands ownership to the library's shared slot; the defaults and Trash stay borrowed and must
  // outlive their use there.
  canvas::StickerLibrary::install(
      std::make_unique<canvas::StickerLibrary>(defaults, trash, std::move(places)));
}

// Turns a screen point, with y counted upwards, into a panel point, with y counted down from the
// top edge. For a frame with x 100 and maxY 90, the point (120, 80) becomes (20, 10).
QPointF inPanel(const Rect& frame, Point at) { return {at.x - frame.x, frame.maxY() - at.y}; }

// The strips' wheel and help: the panels hand them here.
class StripEvents : public QObject {
 public:
  using QObject::QObject;
  // Either function may stay unset; its events then pass through unfiltered.
  std::function<void(QWidget*, const QWheelEvent&)> wheel;
  std::function<std::optional<std::string>(QWidget*, QPointF)> help;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    if (event->type() == QEvent::Wheel && wheel) {
      wheel(widget, *static_cast<QWheelEvent*>(event));
      // Accepted and reported as handled, so the wheel does not also scroll something behind the
      // strip.
      event->accept();
      return true;
    }
    if (event->type() == QEvent::ToolTip && help) {
      auto* at = static_cast<QHelpEvent*>(event);
      // No text at this point hides a tip left over from the previous one. The event counts as
      // handled either way, so the widget shows none of its own.
      if (auto text = help(widget, at->pos()))
        QToolTip::showText(at->globalPos(), QString::fromStdString(*text), widget);
      else
        QToolTip::hideText();
      return true;
    }
    return false;
  }
};

// Drives the lift of the chosen sticker and the drop of the one it replaces.
const look::Spring kStickerSpring = look::Spring::response(0.3, 0.6);
// Past this time stickerLift returns the exact end values and the redraw timer stops, so both must
// use the same limit.
constexpr double kStickerSpringSettles = 1.5;

}  // namespace

void ZazezController::startStickerLibrary() {
  installLibrary(desktop_.defaults, desktop_.trash, desktop_.zazezFolder, desktop_.stickerPacks);
  auto* library = canvas::StickerLibrary::shared();
  // It borrows our defaults and Trash, so it goes with us.
  connect(this, &QObject::destroyed, [library] {
    if (canvas::StickerLibrary::shared() == library) canvas::StickerLibrary::install(nullptr);
  });
}

void ZazezController::startStrips() {
  auto* library = canvas::StickerLibrary::shared();
  panels_->setPainter(Panel::stencil, [this](QPainter& p) {
    look::drawStencilStrip(p, {settings.theme, settings.stencilShape, settings.stencilFill, toolColour()});
  });
  // The strip is put together afresh for each painting, so it shows the present pick, scroll and
  // lift.
  panels_->setPainter(Panel::sticker, [this](QPainter& p) { look::drawStickerStrip(p, stickerStrip()); });
  panels_->onPull(Panel::stencil, [this](Panels::Pull pull, Point at) {
    // Only a tap picks; the other kinds of pull are ignored.
    if (pull != Panels::Pull::tap) return;
    auto pick = look::stencilStripHit(inPanel(panels_->frame(Panel::stencil), at));
    if (!pick) return;
    using K = look::StencilPick::Kind;
    // The index counts in the order of allStencilShapes, which the number keys' pickShapeNumber
    // uses too.
    if (pick->kind == K::shape)
      return pickShape(canvas::allStencilShapes()[static_cast<size_t>(pick->index)]);
    if (pick->kind == K::fill) {
      // Index 0 leaves the fill empty, 1 is hatch and anything above is wash.
      std::optional<ShapeFill> fill;
      if (pick->index > 0) fill = pick->index == 1 ? ShapeFill::hatch : ShapeFill::wash;
      setStencilFill(fill);
    } else {
      // The colour comes from the current theme's inks, so the same index can give another colour
      // under another theme.
      auto palette = look::inks(settings.theme);
      setStencilColor(palette[static_cast<size_t>(pick->index)]);
    }
    Sounds::play("tick", 0, 1);
    arrangePanels();
  });
  panels_->onPull(Panel::sticker, [this](Panels::Pull pull, Point at) {
    if (pull != Panels::Pull::tap) return;
    // One strip serves both the hit test and the lookup below, so the index found belongs to the
    // same list of groups.
    auto strip = stickerStrip();
    auto pick = look::stickerStripHit(strip, inPanel(panels_->frame(Panel::sticker), at),
                                      panels_->widget(Panel::sticker));
    if (!pick) return;
    if (pick->kind == look::StickerPick::Kind::tab) return pickStickerGroup(strip.groups[pick->index].name);
    // A pick that isn't a tab counts within the current group's stickers, so it depends on the
    // strip having a current group.
    pickSticker(strip.groups[*strip.current].stickers[pick->index]);
  });
  // One filter serves both strips and, as a child of the controller, is deleted with it.
  auto* events = new StripEvents(this);
  events->wheel = [this](QWidget*, const QWheelEvent& e) {
    // The scroll is worked out on a temporary strip and copied back only if it moved.
    auto strip = stickerStrip();
    QPointF at = e.position();
    look::scrollStickerStrip(strip, at, look::wheelPoints(e.pixelDelta(), e.angleDelta()),
                             panels_->widget(Panel::sticker));
    // At the end of its travel the wheel changes nothing, so there is no redraw and a running
    // scroll goes on.
    if (strip.scroll == stickerScroll && strip.tabScroll == stickerTabScroll) return;
    // The hand on the wheel wins over a running scroll to the chosen sticker.
    delete stickerScrolling;
    stickerScroll = strip.scroll;
    stickerTabScroll = strip.tabScroll;
    panels_->redisplay(Panel::sticker);
  };
  events->help = [this](QWidget* widget, QPointF at) -> std::optional<std::string> {
    // The filter is shared, so the widget tells which strip is asked; any other than the stencil's
    // is the sticker strip.
    if (widget == panels_->widget(Panel::stencil)) return look::stencilStripHelp(at);
    return look::stickerStripHelp(stickerStrip(), at, widget);
  };
  for (Panel strip : {Panel::sticker, Panel::stencil}) {
    panels_->widget(strip)->installEventFilter(events);
    // The panels never become active; their help shows all the same.
    panels_->widget(strip)->setAttribute(Qt::WA_AlwaysShowToolTips);
  }
  connect(this, &ZazezController::changed, this, [this] {
    if (!panels_) return;
    // Taking up the sticker tool rescans the stickers folder.
    if (tool == DrawingTool::sticker && stripTool != DrawingTool::sticker)
      if (auto* library = canvas::StickerLibrary::shared()) library->reload();
    // Remembered after the comparison above, so the folder is rescanned once on taking up the tool
    // and not at every later change.
    stripTool = tool;
    panels_->redisplay(Panel::stencil);
    panels_->redisplay(Panel::sticker);
  });
  // A rescan can add or remove stickers without any change in the controller, so the library's own
  // signal redraws the strip.
  connect(library, &canvas::StickerLibrary::changed, this, [this] {
    if (panels_) panels_->redisplay(Panel::sticker);
  });
  auto& model = canvas_->model;
  // Gives the canvas the stored pick at the start; pickSticker keeps the two in step from then on.
  model.stickerID = settings.stickerID;
  model.onPickShape = [this](int position) { pickShapeNumber(position); };
  model.onPickSticker = [this](int position) { pickStickerNumber(position); };
  model.onStepFill = [this] {
    // Steps on from the fill in the settings, so a fill picked on the strip is where the next step
    // begins.
    setStencilFill(canvas::nextFill(settings.stencilFill));
    Sounds::play("tick", 0, 1);
    arrangePanels();
  };
}

void ZazezController::pickShape(StencilShape shape) {
  setStencilShape(shape);
  Telemetry::send("stencil_shape_picked", {{"shape", std::string(rawValue(shape))}});
  Sounds::play("tick", 0, 1);
  if (shape == StencilShape::area) toolHint();
  arrangePanels();
}

void ZazezController::pickShapeNumber(int position) {
  // Checked here because the position comes from the canvas and may lie beyond the list.
  auto shapes = canvas::allStencilShapes();
  if (position >= 0 && static_cast<size_t>(position) < shapes.size())
    pickShape(shapes[static_cast<size_t>(position)]);
}

std::optional<canvas::StickerGroup> ZazezController::stickerGroup() const {
  auto* library = canvas::StickerLibrary::shared();
  if (!library || library->groups().empty()) return std::nullopt;
  const auto& groups = library->groups();
  // An id that matches no group, or none stored, gives the first group. The strip therefore has a
  // current group whenever the library has any.
  if (settings.stickerGroupID)
    for (const auto& g : groups)
      if (g.id() == *settings.stickerGroupID) return g;
  return groups.front();
}

void ZazezController::pickSticker(const std::string& id) {
  Telemetry::send("sticker_picked");
  // Picking the chosen sticker again still stores it and ticks, but starts neither the spring nor
  // the scroll.
  bool moved = settings.stickerID != id;
  // Called before the setting changes, while it still names the sticker being left.
  if (moved) springSticker(settings.stickerID);
  settings.stickerID = id;
  desktop_.defaults.setText("sticker", id);
  canvas_->model.stickerID = id;
  Sounds::play("tick", 0, 1);
  arrangePanels();
  if (!moved) return;
  // Built after the pick is stored, so it already carries the new choice.
  auto strip = stickerStrip();
  if (!strip.current) return;
  const auto& ids = strip.groups[*strip.current].stickers;
  auto at = std::find(ids.begin(), ids.end(), id);
  // A sticker outside the group in hand has no place in the strip, so nothing scrolls.
  if (at == ids.end()) return;
  double target = look::stickerScrollFor(strip, static_cast<size_t>(at - ids.begin()));
  // Removed before a new one starts, so two animations never write the scroll at once. The new one
  // begins at the present scroll, so a quick second pick goes on from where the first had got to.
  delete stickerScrolling;
  auto* scroll = new QVariantAnimation(this);
  stickerScrolling = scroll;
  scroll->setStartValue(stickerScroll);
  scroll->setEndValue(target);
  scroll->setDuration(200);
  scroll->setEasingCurve(QEasingCurve::OutQuad);
  connect(scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    stickerScroll = v.toDouble();
    if (panels_) panels_->redisplay(Panel::sticker);
  });
  // Deleted when it stops, so the pointer must be cleared. The comparison keeps an old animation's
  // end from clearing the pointer to a newer one.
  connect(scroll, &QObject::destroyed, this, [this, scroll] {
    if (stickerScrolling == scroll) stickerScrolling = nullptr;
  });
  scroll->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZazezController::pickStickerNumber(int position) {
  // The same group that stickerStrip marks as current, so numbers and clicks pick from one list.
  auto group = stickerGroup();
  if (!group || position < 0 || static_cast<size_t>(position) >= group->stickers.size()) return;
  pickSticker(group->stickers[static_cast<size_t>(position)]);
}

void ZazezController::pickStickerGroup(const std::string& name) {
  // The name passed in is the group's id, as stickerStrip fills it in, and stickerGroup compares
  // against that id.
  settings.stickerGroupID = name;
  desktop_.defaults.setText("stickerGroup", name);
  Sounds::play("tick", 0, 1);
  // The old offset belonged to the other group's stickers, so the new group starts at its
  // beginning.
  stickerScroll = 0;
  if (panels_) panels_->redisplay(Panel::sticker);
  Q_EMIT changed();
}

void ZazezController::springSticker(const std::optional<std::string>& leaving) {
  // Only one leaving sticker is remembered. Going quickly from A to B to C, B drops with the
  // spring while A is at rest at once.
  stickerLeaving = leaving;
  stickerSprungAt = desktop_.clock.now();
  // A timer already running serves the new spring too, as the start time above was just reset and
  // it runs until that one settles.
  if (stickerSpringing || !panels_) return;
  auto* ticks = new QTimer(this);
  stickerSpringing = ticks;
  connect(ticks, &QTimer::timeout, this, [this, ticks] {
    // Redrawn before the time is checked, so the tick that ends the spring still asks for a last
    // picture.
    if (panels_) panels_->redisplay(Panel::sticker);
    if (desktop_.clock.now() - stickerSprungAt < kStickerSpringSettles) return;
    // Cleared at once, so a pick made before the deferred deletion starts a new timer.
    stickerSpringing = nullptr;
    ticks->deleteLater();
  });
  // A tick every 16 ms, about 60 redraws a second.
  ticks->start(16);
}

double ZazezController::stickerLift(const std::string& id) const {
  bool chosen = settings.stickerID == id, leaving = stickerLeaving == id;
  double t = desktop_.clock.now() - stickerSprungAt;
  // Stickers neither chosen nor leaving stay at 0, and after settling the chosen one is exactly 1
  // and the one left exactly 0.
  if (t >= kStickerSpringSettles || (!chosen && !leaving)) return chosen ? 1 : 0;
  // The chosen sticker goes from 0 to 1 and the leaving one from 1 to 0 over the same time, so one
  // start time serves both.
  return kStickerSpring.after({chosen ? 0.0 : 1.0, 0}, chosen ? 1 : 0, t).position;
}

look::StickerStrip ZazezController::stickerStrip() const {
  look::StickerStrip strip;
  strip.theme = settings.theme;
  strip.chosen = settings.stickerID;
  strip.scroll = stickerScroll;
  strip.tabScroll = stickerTabScroll;
  // Asked for each sticker when the strip is drawn, so the height follows the clock from one
  // redraw to the next.
  strip.lift = [this](const std::string& id) { return stickerLift(id); };
  auto* library = canvas::StickerLibrary::shared();
  // Without a library the strip has no groups, no current one and no picture function.
  if (!library) return strip;
  auto group = stickerGroup();
  for (const auto& g : library->groups()) {
    // Taken before the group is added, so the size is the index it is about to get: the third
    // group finds 2 already there and becomes number 2.
    if (group && g.id() == group->id()) strip.current = strip.groups.size();
    strip.groups.push_back({g.id(), g.stickers});
  }
  // Pictures are fetched by id when drawn, so building a strip loads none.
  strip.picture = [library](const std::string& id) { return library->image(id); };
  return strip;
}

}  // namespace shell
