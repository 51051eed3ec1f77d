/*
 * Brings pictures, files and links onto the open sheet, whether dropped, chosen in a dialog or
 * handed over by a caller, and passes them to the canvas model through addFromPasteboard or
 * attachFiles. The model reports back through hooks set in startAdding. One of these looks for an
 * added source already on this sheet and, failing that, searches the saved sheets in slices of
 * eight folders. Adding to a closed panel first forgets the zip drag and slides the panel out. The
 * counter duplicateTask ties a running search to its number, so a newer search ends an older one.
 */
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
#include "app/cards/Cards.h"
#include "app/look/Dates.h"
#include "app/look/LookState.h"
#include "app/platform/ClipboardTypes.h"
#include "app/platform/Desktop.h"
#include "app/platform/MovieFrames.h"
#include "app/platform/ReachKey.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/Defaults.h"
#include "app/shell/DropTarget.h"
#include "app/shell/PanelNeeds.h"
#include "app/shell/Panels.h"
#include "app/shell/StandIns.h"
#include "app/shell/Telemetry.h"
#include "app/shell/ZazezController.h"
#include "core/store/files.h"
#include "service/zotero.h"

namespace shell {

void ZazezController::startAdding() {
  // New pictures need a folder before any sheet is shown; without one they would land in the
  // process's current folder.
  if (sheets::Pictures::workingFolder().empty())
    if (auto* zazez = sheets::ZazezFolder::shared())
      sheets::Pictures::setWorkingFolder(zazez->scratch() + "/Loose");
  canvas_->model.hooks().onImagesAdded = [this](int count) { imagesAdded(count); };
  canvas_->model.hooks().onAutoGrouped = [this](const std::string& name) { autoGrouped(name); };
  canvas_->model.hooks().onNewSources = [this](const std::vector<sheets::SheetImage>& added) {
    checkAddedSources(added);
  };
  // The paper clip's key comes through the canvas's key table.
  canvas_->model.hooks().onAttach = [this] { attach(); };
  // The first frame of an attached movie becomes its tile's picture; the decoder keeps no state.
  static platform::DecodedMovieFrames movieFrames;
  // Canvas and archive both keep a pointer to the one reader; as a static it stays at the same
  // address until the process exits.
  canvas_->model.movieFrames = &movieFrames;
  // This call builds the archive panel if nothing has asked for it yet.
  archivePanel().archive().movieFrames = &movieFrames;
  installDropTargets();

  // Reaching through: the reach key lets clicks go to the program behind, except over things.
  canvas_->model.hooks().onIgnoreMouse = [this](bool ignores) {
    // The pointer is tested when the hook fires, so a controller without panels ignores the
    // request.
    if (panels_) panels_->setIgnoresMouse(Panel::overlay, ignores);
  };
  // The shared pointer keeps one key reader alive for as long as a copy of the hook exists, and
  // lets the lambda be copied.
  canvas_->model.hooks().reachKeyDown = [key = std::make_shared<platform::XReachKey>()] {
    return key->down();
  };
  canvas_->model.hooks().onStandingChanged = [this] {
    refreshRestingLabel();
    Q_EMIT changed();
  };
  // The shared folder is looked up at each call, so one that appears after startup is found.
  canvas_->model.hooks().archiveFolder = [] {
    auto* zazez = sheets::ZazezFolder::shared();
    return zazez ? zazez->sharedSubfolder("Archive") : std::string();
  };
}

void ZazezController::installDropTargets() {
  // Without panels the archive panel is not started here either.
  if (!panels_) return;
  const QString fileOrLink = QStringLiteral("text/uri-list");
  const QString png = QStringLiteral("image/png"), tiff = QStringLiteral("image/tiff");
  const QString text = QStringLiteral("text/plain");
  if (QWidget* zazez = panels_->widget(Panel::zazez)) {
    auto* target = new DropTarget(zazez, {cards::archivedCardType(), fileOrLink, png, tiff, text,
                                          QString::fromLatin1(platform::mime::kStickyNote)});
    // A drag that started on the canvas is the canvas's own move, not a drop.
    target->accepts = [this](const QMimeData& data, QObject* source) {
      // The drag may have begun in a child of the canvas, so the whole parent chain is walked. A
      // null source skips the loop.
      for (auto* o = source; o; o = o->parent())
        if (o == canvas_.get()) return false;
      return canvas_->model.canAddFromPasteboard(data, source != nullptr);
    };
    target->take = [this, target](const QMimeData& data, QPointF) {
      return dropOnZazez(data, target->dragFromHere);
    };
    target->targeted = [this](bool on) {
      look::LookState::of(*this).setDropOver(on);
      auto& spot = archivePanel().dropSpot;
      // Leaving clears the spot only while it still names this panel. If another target has set
      // its own spot by then, a late leave must not wipe it.
      if (on)
        archivePanel().setDropSpot(archive::DropSpot::zazez);
      else if (spot == archive::DropSpot::zazez)
        archivePanel().setDropSpot(std::nullopt);
    };
  }
  archivePanel().start();
  for (Panel panel : {Panel::archiveEdge, Panel::archive}) {
    QWidget* widget = panels_->widget(panel);
    if (!widget) continue;
    // The flag is true for the archive itself and false for its edge strip.
    archivePanel().takeDrops(*new DropTarget(widget, archive::Archive::dropTypes()), panel == Panel::archive);
  }
}

// Data the model refuses returns false before anything changes. Past that check the sheets close
// and the panel opens, even if adding then fails.
bool ZazezController::dropOnZazez(const QMimeData& data, bool ownDrag) {
  auto& model = canvas_->model;
  if (!model.canAddFromPasteboard(data, ownDrag)) return false;
  Telemetry::send("dropped_on_zazez");
  closeSheets(true);
  // Counts taken before adding mark where the new things begin, provided the model appends them:
  // with 5 strokes and 2 images, a dropped picture becomes image 2, and selectAdded gets (5, 2).
  // If the panel is not open yet, the pair waits in landedSince.
  std::pair<size_t, size_t> before{model.strokes().size(), model.images().size()};
  if (isOpen) {
    if (tool != DrawingTool::lasso) setTool(DrawingTool::lasso);
    arrangePanels();
  } else {
    toolOnOpen_ = DrawingTool::lasso;
    zipDrag_.reset();
    slide(1);
  }
  if (!model.addFromPasteboard(data, std::nullopt, ownDrag)) return false;
  // What landed is picked up once the panel is out.
  if (isOpen)
    model.selectAdded(before.first, before.second);
  else
    landedSince = before;
  return true;
}

// Built on first use and kept in archivePanel_, so later calls return the same panel.
archive::ArchivePanel& ZazezController::archivePanel() {
  if (archivePanel_) return *archivePanel_;
  auto* panel = new archive::ArchivePanel(panelNeeds(), desktop_.zazezFolder, desktop_.trash);
  archivePanel_ = panel;
  panel->onOpening = [this] { closeSheets(true); };
  // pointerAt is read at each call, so one set after the panel was built still counts.
  panel->pointerAt = [this]() -> std::optional<Point> {
    if (pointerAt) return pointerAt();
    return std::nullopt;
  };
  // With the panel as context object, Qt drops the connection when the panel is destroyed, and the
  // captured pointer is not used after that.
  connect(this, &ZazezController::changed, panel, [panel] { panel->moveTab(); });
  return *panel;
}

// Asks the member, not archivePanel(), so the question does not build a panel.
bool ZazezController::showingArchive() const { return archivePanel_ && archivePanel_->showing(); }

PanelNeeds ZazezController::panelNeeds() {
  // The lambdas read the controller's state when called, so the panel sees present values, not
  // those from its creation. The written-out reference type on settings matters: a deduced one
  // would return a copy.
  return {
      .owner = this,
      .clock = desktop_.clock,
      .panels = [this] { return panels(); },
      .settings = [this]() -> const StoredSettings& { return settings; },
      .openness = [this] { return openness; },
      .isOpen = [this] { return isOpen; },
      .visibleFrame = [this] { return visibleFrame; },
      .hint = [this](const std::string& text) { showHint(text); },
  };
}

// One chooser at a time: a second call brings the open one forward. The method returns while the
// chooser is still up, and attachChosen does the rest once it finishes, accepted or not.
void ZazezController::attach() {
  if (attachPanel) {
    attachPanel->raise();
    attachPanel->activateWindow();
    return;
  }
  auto* chooser = new QFileDialog(
      nullptr, QStringLiteral("Pictures are taped onto the sheet; other files are kept with it, "
                              "as a card you can open."));
  chooser->setFileMode(QFileDialog::ExistingFiles);
  chooser->setAcceptMode(QFileDialog::AcceptOpen);
  chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Attach"));
  // Qt's own chooser: the same on every desktop, and it can stay above the panel.
  chooser->setOption(QFileDialog::DontUseNativeDialog);
  chooser->setWindowFlag(Qt::WindowStaysOnTopHint);
  chooser->setModal(false);
  // Must be read before putToolAway(); attachChosen uses it to give the tool back.
  std::optional<DrawingTool> toolBefore = tool;
  attachPanel = chooser;
  attaching = true;
  putToolAway();
  arrangePanels();
  closeSheets(true);
  Sounds::play("swish", 0, 1);
  showHint("Paper clip · choose pictures or files in the file manager");
  // The file list is read here while the chooser still exists; attachChosen then schedules its
  // deletion.
  QObject::connect(chooser, &QDialog::finished, this, [this, chooser, toolBefore](int result) {
    attachChosen(result == QDialog::Accepted, chooser->selectedFiles(), toolBefore);
  });
  chooser->show();
  // Centred on the visible part of the panel's screen.
  Rect qt = ScreenSpace{screenFrame.h > 0 ? screenFrame.maxY() : visibleFrame.maxY()}.toQt(visibleFrame);
  // Centring comes after show(), when the dialog has its laid-out size. With a visible part 1920
  // wide starting at x 0 and a chooser 800 wide, x becomes 0 + 960 - 400 = 560. An empty rectangle
  // leaves the dialog where it is.
  if (qt.w > 0 && qt.h > 0)
    chooser->move(static_cast<int>(qt.x + qt.w / 2 - chooser->width() / 2.0),
                  static_cast<int>(qt.y + qt.h / 2 - chooser->height() / 2.0));
  chooser->raise();
  chooser->activateWindow();
  Q_EMIT changed();
}

void ZazezController::addHandedFiles(const std::vector<std::string>& paths) {
  if (!isOpen) {
    zipDrag_.reset();
    slide(1);
  }
  // The count goes straight to imagesAdded, the method the onImagesAdded hook also calls.
  imagesAdded(canvas_->model.attachFiles(paths));
}

void ZazezController::addHandedPages(const std::vector<std::string>& links) {
  if (!isOpen) {
    zipDrag_.reset();
    slide(1);
  }
  // The links are packed as a URL list so that they take the same way in as dropped ones; the
  // false says the drag is not our own.
  QList<QUrl> urls;
  for (const auto& link : links) urls.push_back(QUrl(QString::fromStdString(link)));
  QMimeData data;
  data.setUrls(urls);
  canvas_->model.addFromPasteboard(data, std::nullopt, false);
}

void ZazezController::attachChosen(bool accepted, const QStringList& files,
                                   std::optional<DrawingTool> toolBefore) {
  // Runs inside the chooser's own finished signal, so the chooser may only be deleted later, once
  // that signal has returned.
  if (attachPanel) attachPanel->deleteLater();
  attachPanel = nullptr;
  attaching = false;
  chooserClosedAt = desktop_.clock.now();
  // Accepting with no files counts as cancelling: a tool held before comes back, and with none
  // only the panels are arranged. Chosen files bring the lasso if no tool was held.
  if (accepted && !files.isEmpty()) {
    if (!isOpen) {
      zipDrag_.reset();
      slide(1);
    }
    pickTool(toolBefore.value_or(DrawingTool::lasso));
    std::vector<std::string> paths;
    for (const QString& file : files) paths.push_back(file.toStdString());
    imagesAdded(canvas_->model.attachFiles(paths));
  } else if (toolBefore) {
    pickTool(toolBefore);
  } else {
    arrangePanels();
  }
  Q_EMIT changed();
}

void ZazezController::autoGrouped(const std::string& name) {
  // A missing value counts as not told yet. The flag is stored, so the hint stays a one-time thing
  // across starts.
  if (desktop_.defaults.boolean("toldAboutAutoGroup").value_or(false)) return;
  desktop_.defaults.setBool("toldAboutAutoGroup", true);
  showHint("Grouped with the " + name + " it's on · they move together · ⌘⇧G ungroups");
}

namespace {

// The source id of a thing that counts as a source: a card other than a quote or a page taken
// from a PDF, or a bare link.
std::optional<std::string> sourceOf(const sheets::SheetImage& image) {
  if (image.card && (image.card->kind == sheets::Card::Kind::quote || image.card->page)) return std::nullopt;
  if (!image.card && !image.link) return std::nullopt;
  // These views borrow the image's own strings and are used up within this call.
  std::optional<std::string_view> link, detail;
  if (image.link) link = *image.link;
  if (image.card && image.card->detail) detail = *image.card->detail;
  return service::source_identity(link, detail);
}

}  // namespace

// This sheet is searched first, in memory; the disk is read only if nothing matches here.
void ZazezController::checkAddedSources(const std::vector<sheets::SheetImage>& added) {
  std::set<std::string> sources;
  std::set<sheets::Uuid> ids;
  for (const auto& image : added) {
    ids.insert(image.id);
    if (auto source = sourceOf(image)) sources.insert(*source);
  }
  if (sources.empty()) return;
  const auto& images = canvas_->model.images();
  for (size_t i = 0; i < images.size(); ++i) {
    // The added things are already among the model's images and would otherwise match themselves.
    if (ids.count(images[i].id)) continue;
    auto source = sourceOf(images[i]);
    if (!source || !sources.count(*source)) continue;
    // The button may be pressed much later, when indices have shifted or the thing is gone, so the
    // id is kept and looked up again then.
    sheets::Uuid id = images[i].id;
    showHint("Already on this sheet", "Show", [this, id] {
      auto& model = canvas_->model;
      auto item = model.itemFor(id);
      if (!item || !item->isImage()) return;
      model.putDown();
      model.setSelectedImages({item->index});
      model.redrawAll();
    });
    return;
  }
  std::vector<std::string> folders;
  std::error_code ec;
  // With ec given, a Sheets folder that cannot be opened yields no entries instead of an
  // exception. Plain files pass this loop too; sourceIn turns down whatever has no readable
  // sheet.json.
  for (const auto& entry : std::filesystem::directory_iterator(desktop_.zazezFolder + "/Sheets", ec)) {
    std::string name = entry.path().filename().string();
    if (!name.empty() && name[0] != '.') folders.push_back(entry.path().string());
  }
  // In name order, so a search reads the same folders first every time.
  std::sort(folders.begin(), folders.end());
  findSourceElsewhere(std::move(folders), std::move(sources));
}

namespace {

// What one search needs, shared read-only by its slices; task is the number it drew from
// duplicateTask.
struct SourceScan {
  std::vector<std::string> folders;
  std::set<std::string> sources;
  sheets::Uuid skipping;
  int task = 0;
};

// The first thing of the sheet in `folder` whose source is one of `sources`, with the sheet's id;
// none for the skipped sheet or a folder that does not read.
std::optional<std::pair<sheets::Uuid, sheets::Uuid>> sourceIn(const std::string& folder,
                                                              const SourceScan& scan) {
  // Another sheet's folder is outside input: a pipe or a link there must not stop the app.
  auto json = core::store::read_below(folder, "sheet.json");
  // The result has two layers, and either one being empty means there is nothing to parse.
  if (!json || !*json) return std::nullopt;
  auto sheet = sheets::Sheet::fromJson(**json);
  // The skipped sheet is known by the id inside its file, not by its folder's name.
  if (!sheet || sheet->id == scan.skipping) return std::nullopt;
  for (const auto& image : sheet->images)
    if (auto source = sourceOf(image); source && scan.sources.count(*source))
      return std::pair(sheet->id, image.id);
  return std::nullopt;
}

void scanFrom(QPointer<ZazezController> z, const std::shared_ptr<const SourceScan>& scan, size_t from) {
  for (size_t i = from; i < scan->folders.size(); ++i) {
    // During a pause the controller may go away or a newer search may start; either ends this one.
    if (!z || z->duplicateTask != scan->task) return;
    if (auto hit = sourceIn(scan->folders[i], *scan)) {
      sheets::Uuid sheet = hit->first, thing = hit->second;
      z->showHint("Already on “" + z->placeName(sheet) + "”", "Go There", [z, sheet, thing] {
        if (z) z->goToThing(sheet, thing);
      });
      return;
    }
    // Every eighth folder the scan lets typing and drawing go on.
    if (i % 8 == 7) {
      ++z->scanPauses;
      // Folders 0 to 7 make the first slice, and the next starts at 8. The zero timer fires after
      // waiting events are handled, and the lambda's copy of scan keeps the data alive until then.
      QTimer::singleShot(0, z, [z, scan, i] { scanFrom(z, scan, i + 1); });
      return;
    }
  }
}

}  // namespace

void ZazezController::findSourceElsewhere(std::vector<std::string> folders, std::set<std::string> sources) {
  auto scan = std::make_shared<SourceScan>();
  scan->folders = std::move(folders);
  scan->sources = std::move(sources);
  scan->skipping = current.id;
  // Raising the counter makes a paused older search stop at its next check. The first slice of the
  // new one runs before this method returns.
  scan->task = ++duplicateTask;
  scanFrom(QPointer<ZazezController>(this), scan, 0);
}

// An unnamed sheet is called by its creation day, such as "the sheet from 5 Mar"; one missing from
// the list is "another sheet".
std::string ZazezController::placeName(const sheets::Uuid& sheet) const {
  for (const auto& summary : sheets) {
    if (summary.id != sheet) continue;
    if (summary.name) return *summary.name;
    return "the sheet from " + look::skeletonDate(summary.created, "dMMM");
  }
  return "another sheet";
}

void ZazezController::goToThing(const sheets::Uuid& sheet, const sheets::Uuid& thing) {
  // The sheet has to be open before showThing, which works on the canvas's present contents.
  if (sheet != current.id) openSheet(sheet);
  tweezersInOpenPanel();
  canvas_->model.setTool(DrawingTool::lasso);
  canvas_->model.showThing(thing);
}

}  // namespace shell
