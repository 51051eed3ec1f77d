/*
 * Joins one archive to its two panels, the drawer and the tab at the edge. start() hands over
 * painters that read the present state at each paint, so a change needs only redisplay() to
 * appear. The event filter and the drop targets turn input into calls on the archive. The tab
 * moves on its own track: moveTab() aims its springs at the depth that hovering, a drag, the
 * drawer and the panel's openness call for, then keeps asking for frames until they rest.
 */
#include "app/archive/ArchivePanel.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QDrag>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/archive/ArchiveDrag.h"
#include "app/archive/ArchiveDrawer.h"
#include "app/look/SavedNotice.h"
#include "app/outsidehooks/OutsideHooks.h"
#include "app/panels/DropTarget.h"
#include "app/panels/Panels.h"
#include "app/platform/ClipboardTypes.h"
#include "app/platform/Desktop.h"
#include "app/platform/FileOpener.h"
#include "app/sheets/Cards.h"
#include "app/sheets/Pasteboard.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sounds/Sounds.h"
#include "app/storedsettings/StoredSettings.h"
#include "app/telemetry/Telemetry.h"

namespace archive {

using shell::Panel;

// The base class reads needs.owner before needs is moved into needs_, and clock_ is bound from the
// member because the parameter is empty by then. This relies on needs_ being declared before
// clock_. The depth spring starts at 9, the depth tabDepth() gives a shut, untouched tab.
ArchivePanel::ArchivePanel(shell::PanelNeeds needs, std::string zazezFolder, platform::Trash& trash)
    : QObject(needs.owner),
      needs_(std::move(needs)),
      clock_(needs_.clock),
      archive_(std::make_unique<Archive>(
          [zazezFolder = std::move(zazezFolder)] {
            // The folder is passed as a function, so the shared workspace folder is looked up anew
            // when asked. An empty fallback stays empty: adding the suffix would give "/Archive"
            // at the root of the disk.
            if (auto* folder = sheets::ZazezFolder::shared()) return folder->sharedSubfolder("Archive");
            return zazezFolder.empty() ? std::string() : zazezFolder + "/Archive";
          },
          trash)),
      depth_(look::Spring::response(0.3, 0.65), 9),
      swell_(look::Spring::response(0.25, 0.45), 1) {
  archive_->reload();
}

ArchivePanel::~ArchivePanel() {
  // The timers' callbacks capture this, so pending ones must not outlive the panel. An id of 0
  // means that no timer is running.
  for (int* timer : {&tabTimer_, &swellTimer_, &peekTimer_})
    if (*timer) clock_.cancel(*timer);
}

void ArchivePanel::start() {
  auto* panels = needs_.panels();
  // Without panels started_ stays false, so a later call can still do the work; after a success a
  // second call would connect the signals twice.
  if (!panels || started_) return;
  started_ = true;
  panels->setPainter(Panel::archive, [this](QPainter& p) {
    DrawerLook look{archive_->items(),
                    [this](const Item& item) { return archive_->thumbnail(item); },
                    highlight,
                    archive_->lastRemoved() ? std::optional(archive_->lastRemoved()->name) : std::nullopt,
                    dropSpot == DropSpot::shelf,
                    archive_->unreadable(),
                    scroll};
    drawDrawer(p, look);
  });
  panels->setPainter(Panel::archiveEdge, [this](QPainter& p) { drawArchiveTab(p, tabLook()); });
  panels->onHover(Panel::archiveEdge, [this](bool inside) {
    hovering = inside;
    moveTab();
  });
  panels->onPull(Panel::archiveEdge, [this](shell::Panels::Pull pull, shell::Point) {
    if (pull == shell::Panels::Pull::tap) toggle();
  });
  panels->widget(Panel::archiveEdge)->setToolTip(kTabHelp);
  panels->widget(Panel::archive)->installEventFilter(this);
  connect(archive_.get(), &Archive::changed, this, [this] {
    // The list may have become shorter, which would leave the old scroll past its end.
    scroll = std::clamp(scroll, 0.0, drawer::maxScroll(archive_->items().size()));
    redisplay();
  });
  connect(archive_.get(), &Archive::thumbnailsChanged, this, [this] { redisplay(); });
  // Another first workspace is another archive.
  if (auto* folder = sheets::ZazezFolder::shared())
    connect(folder, &sheets::ZazezFolder::changed, this, [this] { archive_->reload(); });
}

void ArchivePanel::takeDrops(shell::DropTarget& target, bool onShelf) {
  // A card dragged out of the drawer is not taken back in.
  target.accepts = [](const QMimeData& data, QObject*) {
    return !data.formats().isEmpty() && !data.hasFormat(cards::archivedCardType());
  };
  target.take = [this, onShelf](const QMimeData& data, QPointF) { return drop(data, onShelf); };
  target.targeted = [this, onShelf](bool on) {
    // A target that is left clears only its own spot. When a drag goes from the tab to the drawer
    // and the drawer reports first, the tab's late report finds shelf there and leaves it.
    if (on)
      setDropSpot(onShelf ? DropSpot::shelf : DropSpot::archive);
    else if (dropSpot == (onShelf ? DropSpot::shelf : DropSpot::archive))
      setDropSpot(std::nullopt);
  };
}

void ArchivePanel::setDropSpot(std::optional<DropSpot> spot) {
  if (spot == dropSpot) return;
  dropSpot = spot;
  redisplay();
  moveTab();
}

void ArchivePanel::toggle() {
  shell::Sounds::play("swish", 0, 1);
  if (showing()) {
    close();
    return;
  }
  if (onOpening) onOpening();
  // Read again at each opening, before the tiles are centred, so the positions come from the
  // present entries.
  archive_->reload();
  showing_ = true;
  shell::Telemetry::send("archive_shown");
  if (auto* panels = needs_.panels()) {
    // Placed while still hidden, from the tab's present frame, so the drawer doesn't appear at an
    // old place.
    panels->setFrame(Panel::archive,
                     drawerFrame(panels->frame(Panel::archiveEdge), drawer::kWidth, drawer::kHeight));
    panels->orderFront(Panel::archive);
  }
  centreHighlight();
  moveTab();
}

void ArchivePanel::close() {
  if (!showing()) return;
  showing_ = false;
  // A highlight lasts for one showing; the next opening by the tab singles out nothing.
  highlight.reset();
  if (auto* panels = needs_.panels()) panels->orderOut(Panel::archive);
  moveTab();
}

void ArchivePanel::showItem(const std::string& name) {
  // Opening comes first because toggle() reloads the entries. Its own centring still sees the old
  // highlight, so centring runs again once the new name is set.
  if (!showing()) toggle();
  highlight = name;
  centreHighlight();
}

void ArchivePanel::centreHighlight() {
  if (highlight) {
    const auto& items = archive_->items();
    auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.name == *highlight; });
    // A name that isn't among the entries leaves the scroll as it was, but the drawer is still
    // redrawn.
    if (it != items.end()) scroll = drawer::scrollToCentre(size_t(it - items.begin()), items.size());
  }
  redisplay();
}

bool ArchivePanel::drop(const QMimeData& data, bool onShelf) {
  // The result is the number of things kept. With none the drop is refused, and neither sound nor
  // gulp follows.
  int kept = archive_->take(data);
  if (kept < 1) {
    needs_.hint("The archive couldn't keep that");
    return false;
  }
  shell::Telemetry::send("archived", {{"count", kept}, {"on_shelf", onShelf}});
  shell::Sounds::play("swish", 0, 1);
  if (onShelf) return true;
  ++gulps;
  gulp();
  // While the main panel is open a hint is enough; while it is shut the drawer itself shows
  // briefly what arrived.
  if (needs_.isOpen())
    needs_.hint(kept == 1 ? "Archived · click the folder to see it"
                          : "Archived " + std::to_string(kept) + " things · click the folder to see them");
  else
    peek();
  return true;
}

void ArchivePanel::peek() {
  if (!showing()) toggle();
  // Another drop restarts the wait: drops at 0 s and 2 s put the first check at 5 s.
  if (peekTimer_) clock_.cancel(peekTimer_);
  peekTimer_ = clock_.after(3.0, [this] { peekTick(); });
}

void ArchivePanel::peekTick() {
  // This timer has fired, so its id is dropped before any return; a stale one would later be
  // cancelled as if it were pending.
  peekTimer_ = 0;
  if (!showing()) return;
  shell::Point pointer;
  if (auto given = pointerAt ? pointerAt() : std::nullopt) {
    pointer = *given;
  } else {
    QPoint at = QCursor::pos();
    auto* primary = QGuiApplication::primaryScreen();
    // Qt counts y downwards from the top of the primary screen, while the panels' frames count it
    // upwards, so the cursor is converted before it is compared.
    shell::ScreenSpace space{primary ? double(primary->geometry().height()) : 0};
    pointer = space.fromQt(shell::Point{double(at.x()), double(at.y())});
  }
  auto inside = [&](const shell::Rect& r) {
    return pointer.x >= r.minX() && pointer.x <= r.maxX() && pointer.y >= r.minY() && pointer.y <= r.maxY();
  };
  auto* panels = needs_.panels();
  if (!panels || (!inside(panels->frame(Panel::archive)) && !inside(panels->frame(Panel::archiveEdge)))) {
    close();
    return;
  }
  peekTimer_ = clock_.after(3.0, [this] { peekTick(); });
}

// Puts the drawer against the side of the tab that faces the screen, centred along the edge. For a
// left tab ending at x 60 with its middle at y 400, a drawer 440 high starts at (60, 180). As y
// runs up, a top tab's drawer hangs below it at minY - h.
shell::Rect ArchivePanel::drawerFrame(const shell::Rect& tab, double w, double h) const {
  using shell::ZazezEdge;
  double x = 0, y = 0;
  switch (needs_.settings().edge) {
    case ZazezEdge::left:
      x = tab.maxX(), y = tab.midY() - h / 2;
      break;
    case ZazezEdge::right:
      x = tab.minX() - w, y = tab.midY() - h / 2;
      break;
    case ZazezEdge::top:
      x = tab.midX() - w / 2, y = tab.minY() - h;
      break;
    case ZazezEdge::bottom:
      x = tab.midX() - w / 2, y = tab.maxY();
      break;
  }
  const shell::Rect V = needs_.visibleFrame();
  // The lower bound first, so the upper one wins when the drawer is larger than the room.
  x = std::min(std::max(x, V.minX() + 8), V.maxX() - w - 8);
  // In a room from 0 to 400 a drawer 440 high gets 8 from the lower bound and then -48 from the
  // upper one. Its top thus stays in sight at 392 and the overflow falls below.
  y = std::min(std::max(y, V.minY() + 8), V.maxY() - h - 8);
  return {x, y, w, h};
}

double ArchivePanel::targetDepth() const {
  // Only a drag over the tab counts as a drag here; one over the drawer leaves the tab at the
  // depth of a shown drawer.
  return tabDepth(dropSpot == DropSpot::archive, hovering, showing(), needs_.openness());
}

ArchiveTabLook ArchivePanel::tabLook() const {
  const auto& s = needs_.settings();
  // One reading of the clock serves both springs, so depth and swell belong to the same instant.
  double now = clock_.now();
  return {s.edge, s.zazezSize, s.theme, depth_.at(now), swell_.at(now), archive_->items().size()};
}

void ArchivePanel::gulp() {
  swell_.aim(1.12, clock_.now());
  // A gulp during the 0.25 s swell aims at 1.12 again but keeps the running timer, so the return
  // to 1 isn't put off.
  if (!swellTimer_)
    swellTimer_ = clock_.after(0.25, [this] {
      swellTimer_ = 0;
      swell_.aim(1, clock_.now());
      moveTab();
    });
  moveTab();
}

void ArchivePanel::moveTab() {
  double now = clock_.now();
  depth_.aim(targetDepth(), now);
  if (auto* panels = needs_.panels()) panels->redisplay(Panel::archiveEdge);
  // At most one frame timer runs. Calls during the movement only change the aim, and the chain
  // ends once both springs rest.
  if (tabTimer_ || (depth_.resting(now) && swell_.resting(now))) return;
  tabTimer_ = clock_.after(1.0 / 60, [this] {
    // Cleared before the call below, which would otherwise take the frame as still pending and
    // stop the movement.
    tabTimer_ = 0;
    moveTab();
  });
}

void ArchivePanel::redisplay() {
  if (auto* panels = needs_.panels()) {
    // Both are redrawn because the tab carries the archive's count too.
    panels->redisplay(Panel::archive);
    panels->redisplay(Panel::archiveEdge);
  }
}

void ArchivePanel::scrollBy(double points) {
  double was = scroll;
  scroll = std::clamp(scroll + points, 0.0, drawer::maxScroll(archive_->items().size()));
  if (scroll != was) redisplay();
}

void ArchivePanel::clickDrawer(QPointF at) {
  if (archive_->lastRemoved()) {
    QWidget* window = needs_.panels() ? needs_.panels()->widget(Panel::archive) : nullptr;
    // The button is tested before the tiles, so a click within its frame can't open an entry as
    // well.
    if (drawer::putBackFrame(window).contains(at)) {
      if (archive_->putBack()) shell::Sounds::play("swish", 0, 1);
      redisplay();
      return;
    }
  }
  const auto& items = archive_->items();
  if (auto index = drawer::tileAt(at, items.size(), scroll)) openItem(items[*index].name);
}

void ArchivePanel::openItem(const std::string& name) {
  std::string path = archive_->url(name);
  // The hook gets the path of any entry, kept links included, so none of the handling below runs
  // when it is set.
  if (open) {
    open(path);
    return;
  }
  // A kept link opens its page, and only a web page.
  QUrl file = QUrl::fromLocalFile(QString::fromStdString(path));
  if (auto link = canvas::Pasteboard::weblocLink(file)) {
    if (link->scheme() == QLatin1String("http") || link->scheme() == QLatin1String("https"))
      QDesktopServices::openUrl(*link);
    // A link with another scheme, such as file:, ends here too and is not passed on to the file
    // opener.
    return;
  }
  platform::DesktopFileOpener().open(path);
}

void ArchivePanel::copyItem(const std::string& name) {
  QUrl file = QUrl::fromLocalFile(QString::fromStdString(archive_->url(name)));
  auto* data = new QMimeData;
  data->setUrls({file});
  // GNOME file managers read this form, where the first line says copy rather than cut; other
  // programs use the plain URL list. The clipboard takes ownership of data.
  data->setData(platform::mime::kGnomeFiles, "copy\n" + file.toEncoded());
  QGuiApplication::clipboard()->setMimeData(data);
}

void ArchivePanel::drawerMenu(QPointF at, QPoint global) {
  const auto& items = archive_->items();
  auto index = drawer::tileAt(at, items.size(), scroll);
  if (!index) return;
  // A copy, because exec() runs an event loop in which the archive may reload and change the list
  // that items refers to.
  Item item = items[*index];
  QMenu menu;
  menu.addAction(QStringLiteral("Open"), this, [this, item] { openItem(item.name); });
  menu.addAction(QStringLiteral("Show in Folder"), this, [this, item] {
    std::string path = archive_->url(item.name);
    if (reveal)
      reveal(path);
    else
      look::revealInFolder(path);
    if (shell::finderShownHook) shell::finderShownHook();
  });
  menu.addAction(QStringLiteral("Copy"), this, [this, item] { copyItem(item.name); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("Remove from Archive"), this, [this, item] { archive_->remove(item); });
  menu.exec(global);
}

void ArchivePanel::dragItem(size_t index) {
  const auto& items = archive_->items();
  if (index >= items.size()) return;
  Item item = items[index];
  QWidget* window = needs_.panels() ? needs_.panels()->widget(Panel::archive) : nullptr;
  if (!window) return;
  auto* drag = new QDrag(window);
  // The drag takes ownership of the data, hence release(); Qt disposes of the drag itself after
  // exec().
  drag->setMimeData(dragData(archive_->url(item.name)).release());
  QImage picture = archive_->thumbnail(item);
  if (!picture.isNull()) {
    double ratio = window->devicePixelRatioF();
    // Scaled in device pixels and shown in points. At ratio 2 a 300 by 200 picture becomes 144 by
    // 96 pixels, drawn as 72 by 48 points, and the hot spot at (36, 24) is its middle.
    QImage shown = picture.scaled(QSize(72, 72) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(shown);
    pixmap.setDevicePixelRatio(ratio);
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(int(shown.width() / ratio / 2), int(shown.height() / ratio / 2)));
  }
  // Only copying is offered, so a receiver isn't invited to move the entry out of the archive.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool ArchivePanel::eventFilter(QObject* watched, QEvent* event) {
  auto* window = qobject_cast<QWidget*>(watched);
  if (!window) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Other buttons pass through and leave press_ alone, so only the left one can start a click
      // or a drag.
      if (mouse->button() != Qt::LeftButton) return false;
      press_ = mouse->position();
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!press_) return false;
      QPointF d = mouse->position() - *press_;
      // A small slip still counts as a click: (2, 3) is about 3.6 points, while (3, 3) is about
      // 4.2 and starts a drag.
      if (std::hypot(d.x(), d.y()) < 4) return true;
      auto index = drawer::tileAt(*press_, archive_->items().size(), scroll);
      // The tile comes from where the press began, not from where the pointer is now. The press is
      // forgotten before the drag's own event loop runs, so neither a further move nor the release
      // can act on it again.
      press_.reset();
      if (index) dragItem(*index);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !press_) return false;
      press_.reset();
      clickDrawer(mouse->position());
      return true;
    }
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      // Touchpads tend to report pixels, which are used as they are. A wheel notch of 120 becomes
      // 40 points, and the sign turns because scroll grows downwards: -60 scrolls 20 further down.
      double step =
          !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y() : wheel->angleDelta().y() / 120.0 * 40;
      scrollBy(-step);
      return true;
    }
    case QEvent::ContextMenu: {
      auto* menu = static_cast<QContextMenuEvent*>(event);
      drawerMenu(menu->pos(), menu->globalPos());
      return true;
    }
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      const auto& items = archive_->items();
      if (auto index = drawer::tileAt(help->pos(), items.size(), scroll))
        QToolTip::showText(help->globalPos(),
                           QString::fromStdString(items[*index].name) +
                               QStringLiteral(" · click to open · drag it out anywhere"),
                           window);
      else
        QToolTip::hideText();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace archive
