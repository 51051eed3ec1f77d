#include <QDateTime>
#include <QFileDialog>
#include <QKeySequence>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

#include "app/archive/ArchivePanel.h"
#include "app/canvas/CanvasView.h"
#include "app/dates/Dates.h"
#include "app/look/LookState.h"
#include "app/panels/DropTarget.h"
#include "app/panels/PanelNeeds.h"
#include "app/panels/Panels.h"
#include "app/platform/Choosers.h"
#include "app/platform/ClipboardTypes.h"
#include "app/platform/Desktop.h"
#include "app/platform/FileOpener.h"
#include "app/platform/MovieFrames.h"
#include "app/platform/ReachKey.h"
#include "app/search/SearchEntry.h"
#include "app/sheets/Cards.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/Attaching.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "core/store/files.h"
#include "core/store/lookups.h"
#include "service/zotero.h"

namespace shell {

Attaching::Attaching(ZazezController& zazez, platform::Clock& clock) : zazez_(zazez), clock_(clock) {}

void Attaching::chooserClosed() { chooserClosedAt_ = clock_.now(); }

void Attaching::start() {
  auto& model = zazez_.canvasCommands();
  // New pictures need a folder before any sheet is shown; without one they would land in the
  // process's current folder.
  if (sheets::Pictures::workingFolder().empty())
    if (auto* zazez = sheets::ZazezFolder::shared())
      sheets::Pictures::setWorkingFolder(zazez->scratch() + "/Loose");
  model.hooks().onImagesAdded = [this](int count) { zazez_.imagesAdded(count); };
  model.hooks().onAutoGrouped = [this](const std::string& name) { autoGrouped(name); };
  model.hooks().onNewSources = [this](const std::vector<sheets::SheetImage>& added) {
    checkAddedSources(added);
  };
  // The paper clip's key comes through the canvas's key table.
  model.hooks().onAttach = [this] { attach(); };
  // The first frame of an attached movie becomes its tile's picture; the decoder keeps no state.
  static platform::DecodedMovieFrames movieFrames;
  model.setMovieFrames(&movieFrames);
  zazez_.searchDesk().archivePanel().archive().movieFrames = &movieFrames;
  // An attached file's "Open" and a movie's play mark hand it to the desktop.
  static platform::DesktopFileOpener files;
  model.setFileOpener(&files);
  installDropTargets();

  // Reaching through: the reach key lets clicks go to the program behind, except over things.
  model.hooks().onIgnoreMouse = [this](bool ignores) {
    if (zazez_.panels()) zazez_.panels()->setIgnoresMouse(Panel::overlay, ignores);
  };
  model.hooks().reachKeyDown = [key = std::make_shared<platform::XReachKey>()] { return key->down(); };
  model.hooks().onStandingChanged = [this] {
    zazez_.refreshRestingLabel();
    Q_EMIT zazez_.changed();
  };
  model.hooks().archiveFolder = [] {
    auto* zazez = sheets::ZazezFolder::shared();
    return zazez ? zazez->sharedSubfolder("Archive") : std::string();
  };
}

void Attaching::installDropTargets() {
  if (!zazez_.panels()) return;
  const QString fileOrLink = QStringLiteral("text/uri-list");
  const QString png = QStringLiteral("image/png"), tiff = QStringLiteral("image/tiff");
  const QString text = QStringLiteral("text/plain");
  if (QWidget* zazez = zazez_.panels()->widget(Panel::zazez)) {
    auto* target = new DropTarget(zazez, {cards::archivedCardType(), fileOrLink, png, tiff, text,
                                          QString::fromLatin1(platform::mime::kStickyNote)});
    // A drag that started on the canvas is the canvas's own move, not a drop.
    target->accepts = [this](const QMimeData& data, QObject* source) {
      for (auto* o = source; o; o = o->parent())
        if (o == &zazez_.canvas()) return false;
      return zazez_.canvasCommands().canAddFromPasteboard(data, source != nullptr);
    };
    target->take = [this, target](const QMimeData& data, QPointF) {
      return dropOnZazez(data, target->dragFromHere);
    };
    target->targeted = [this](bool on) {
      zazez_.look().setDropOver(on);
      auto& spot = zazez_.searchDesk().archivePanel().dropSpot;
      if (on)
        zazez_.searchDesk().archivePanel().setDropSpot(archive::DropSpot::zazez);
      else if (spot == archive::DropSpot::zazez)
        zazez_.searchDesk().archivePanel().setDropSpot(std::nullopt);
    };
  }
  zazez_.searchDesk().archivePanel().start();
  for (Panel panel : {Panel::archiveEdge, Panel::archive}) {
    QWidget* widget = zazez_.panels()->widget(panel);
    if (!widget) continue;
    zazez_.searchDesk().archivePanel().takeDrops(*new DropTarget(widget, archive::Archive::dropTypes()),
                                                 panel == Panel::archive);
  }
}

void Attaching::selectLanded() {
  if (landedSince_) zazez_.canvasCommands().selectAdded(landedSince_->first, landedSince_->second);
  landedSince_.reset();
}

bool Attaching::chooserJustClosed() const {
  return chooserClosedAt_ >= 0 && clock_.now() - chooserClosedAt_ < 1;
}

bool Attaching::dropOnZazez(const QMimeData& data, bool ownDrag) {
  auto& model = zazez_.canvasCommands();
  if (!model.canAddFromPasteboard(data, ownDrag)) return false;
  Telemetry::send("dropped_on_zazez");
  zazez_.closeSheets(true);
  std::pair<size_t, size_t> before{model.strokes().size(), model.images().size()};
  if (zazez_.slider().isOpen()) {
    if (zazez_.state().tool() != DrawingTool::lasso) zazez_.setTool(DrawingTool::lasso);
    zazez_.arrangePanels();
  } else {
    zazez_.bringOut(DrawingTool::lasso);
  }
  if (!model.addFromPasteboard(data, std::nullopt, ownDrag)) return false;
  // What landed is picked up once the panel is out.
  if (zazez_.slider().isOpen())
    model.selectAdded(before.first, before.second);
  else
    landedSince_ = before;
  return true;
}

void Attaching::attach() {
  if (chooser_) {
    chooser_->raise();
    chooser_->activateWindow();
    return;
  }
  // The folder of the last files attached, else home.
  auto* chooser = platform::makeChooser({QStringLiteral("Attach Files"),
                                         QStringLiteral("Pictures are taped onto the sheet; other files are "
                                                        "kept with it, as a card you can open."),
                                         QStringLiteral("Attach")},
                                        lastFolder_, nullptr);
  chooser->setFileMode(QFileDialog::ExistingFiles);
  chooser->setAcceptMode(QFileDialog::AcceptOpen);
  // It can stay above the panel.
  chooser->setWindowFlag(Qt::WindowStaysOnTopHint);
  chooser->setModal(false);
  std::optional<DrawingTool> toolBefore = zazez_.state().tool();
  chooser_ = chooser;
  zazez_.state().setAttaching(true);
  zazez_.putToolAway();
  zazez_.arrangePanels();
  zazez_.closeSheets(true);
  Sounds::play("swish", 0, 1);
  zazez_.showHint("Paper clip · choose pictures or files in the file manager");
  QObject::connect(chooser, &QDialog::finished, this, [this, chooser, toolBefore](int result) {
    if (result == QDialog::Accepted) lastFolder_ = chooser->directory().absolutePath();
    chosen(result == QDialog::Accepted, chooser->selectedFiles(), toolBefore);
  });
  chooser->show();
  // Centred on the visible part of the panel's screen.
  Rect qt = ScreenSpace{zazez_.state().screenFrame().h > 0 ? zazez_.state().screenFrame().maxY()
                                                           : zazez_.state().visibleFrame().maxY()}
                .toQt(zazez_.state().visibleFrame());
  if (qt.w > 0 && qt.h > 0)
    chooser->move(static_cast<int>(qt.x + qt.w / 2 - chooser->width() / 2.0),
                  static_cast<int>(qt.y + qt.h / 2 - chooser->height() / 2.0));
  chooser->raise();
  chooser->activateWindow();
  Q_EMIT zazez_.changed();
}

void Attaching::addHandedFiles(const std::vector<std::string>& paths) {
  zazez_.bringOut();
  // Handed over from outside: under the pointer, where the user is looking.
  auto& model = zazez_.canvasCommands();
  int added = 0;
  model.arriving([&] { added = model.attachFiles(paths); });
  zazez_.imagesAdded(added);
}

void Attaching::addHandedPages(const std::vector<std::string>& links) {
  zazez_.bringOut();
  QList<QUrl> urls;
  for (const auto& link : links) urls.push_back(QUrl(QString::fromStdString(link)));
  QMimeData data;
  data.setUrls(urls);
  auto& model = zazez_.canvasCommands();
  model.arriving([&] { model.addFromPasteboard(data, std::nullopt, false); });
}

void Attaching::chosen(bool accepted, const QStringList& files, std::optional<DrawingTool> toolBefore) {
  if (chooser_) chooser_->deleteLater();
  chooser_ = nullptr;
  zazez_.state().setAttaching(false);
  chooserClosed();
  if (accepted && !files.isEmpty()) {
    zazez_.bringOut();
    zazez_.pickTool(toolBefore.value_or(DrawingTool::lasso));
    std::vector<std::string> paths;
    for (const QString& file : files) paths.push_back(file.toStdString());
    zazez_.imagesAdded(zazez_.canvasCommands().attachFiles(paths));
  } else if (toolBefore) {
    zazez_.pickTool(toolBefore);
  } else {
    zazez_.arrangePanels();
  }
  Q_EMIT zazez_.changed();
}

void Attaching::autoGrouped(const std::string& name) {
  if (zazez_.defaults().boolean("toldAboutAutoGroup").value_or(false)) return;
  zazez_.defaults().setBool("toldAboutAutoGroup", true);
  zazez_.showHint("Grouped with the " + name + " it's on · they move together · ⌘⇧G ungroups");
}

namespace {

// The source id of a thing that counts as a source: a card other than a quote or a page taken
// from a PDF, or a bare link.
std::optional<std::string> sourceOf(const sheets::SheetImage& image) {
  if (image.card && (image.card->kind == sheets::Card::Kind::quote || image.card->page)) return std::nullopt;
  if (!image.card && !image.link) return std::nullopt;
  std::optional<std::string_view> link, detail;
  if (image.link) link = *image.link;
  if (image.card && image.card->detail) detail = *image.card->detail;
  return service::source_identity(link, detail);
}

}  // namespace

void Attaching::checkAddedSources(const std::vector<sheets::SheetImage>& added) {
  std::set<std::string> sources;
  std::set<sheets::Uuid> ids;
  for (const auto& image : added) {
    ids.insert(image.id);
    if (auto source = sourceOf(image)) sources.insert(*source);
  }
  if (sources.empty()) return;
  const auto& images = zazez_.canvasCommands().images();
  for (size_t i = 0; i < images.size(); ++i) {
    if (ids.count(images[i].id)) continue;
    auto source = sourceOf(images[i]);
    if (!source || !sources.count(*source)) continue;
    sheets::Uuid id = images[i].id;
    // Picked and brought into view, wherever on the sheet it lies.
    zazez_.showHint("Already on this sheet", "Show", [this, id] { zazez_.canvasCommands().showThing(id); });
    return;
  }
  // In name order, so a search reads the same folders first every time; the store's walk, which
  // takes no link for a sheet folder and never throws when the folder changes under it.
  findSourceElsewhere(core::store::sheet_folders(zazez_.desktopZazezFolder() + "/Sheets"),
                      std::move(sources));
}

struct Attaching::SourceScan {
  std::vector<std::string> folders;
  std::set<std::string> sources;
  sheets::Uuid skipping;
  int task = 0;
};

namespace {

// The first thing of the sheet in `folder` whose source is one of `sources`, with the sheet's id;
// none for the `skipping` sheet or a folder that does not read.
std::optional<std::pair<sheets::Uuid, sheets::Uuid>> sourceIn(const std::string& folder,
                                                              const std::set<std::string>& sources,
                                                              const sheets::Uuid& skipping) {
  // Another sheet's folder is outside input: a pipe or a link there must not stop the app.
  auto json = core::store::read_below(folder, "sheet.json");
  if (!json || !*json) return std::nullopt;
  auto sheet = sheets::Sheet::fromJson(**json);
  if (!sheet || sheet->id == skipping) return std::nullopt;
  for (const auto& image : sheet->images)
    if (auto source = sourceOf(image); source && sources.count(*source))
      return std::pair(sheet->id, image.id);
  return std::nullopt;
}

}  // namespace

void Attaching::scanFrom(const std::shared_ptr<const SourceScan>& scan, size_t from) {
  for (size_t i = from; i < scan->folders.size(); ++i) {
    if (duplicateTask_ != scan->task) return;
    if (auto hit = sourceIn(scan->folders[i], scan->sources, scan->skipping)) {
      sheets::Uuid sheet = hit->first, thing = hit->second;
      zazez_.showHint("Already on “" + placeName(sheet) + "”", "Go There",
                      [self = QPointer<Attaching>(this), sheet, thing] {
                        if (self) self->goToThing(sheet, thing);
                      });
      return;
    }
    // Every eighth folder the scan lets typing and drawing go on; gone with us, it ends.
    if (i % 8 == 7) {
      ++scanPauses_;
      QTimer::singleShot(0, this, [this, scan, i] { scanFrom(scan, i + 1); });
      return;
    }
  }
}

void Attaching::findSourceElsewhere(std::vector<std::string> folders, std::set<std::string> sources) {
  auto scan = std::make_shared<SourceScan>();
  scan->folders = std::move(folders);
  scan->sources = std::move(sources);
  scan->skipping = zazez_.sheets().current().id;
  scan->task = ++duplicateTask_;
  scanFrom(scan, 0);
}

std::string Attaching::placeName(const sheets::Uuid& sheet) const {
  for (const auto& summary : zazez_.sheets().list()) {
    if (summary.id != sheet) continue;
    if (summary.name) return *summary.name;
    return "the sheet from " + look::skeletonDate(summary.created, "dMMM");
  }
  return "another sheet";
}

void Attaching::goToThing(const sheets::Uuid& sheet, const sheets::Uuid& thing) {
  // Opened as a search result is: counted as one, and the search panel goes.
  search::Entry entry;
  entry.thing = thing;
  entry.place = search::SheetPlace{std::nullopt, sheet};
  zazez_.searchDesk().openResult(entry);
}

}  // namespace shell
