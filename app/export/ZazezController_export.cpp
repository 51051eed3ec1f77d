// The controller's side of the export panel: opening and closing it over the sheet on the canvas,
// copying and saving the sheet, and the one save dialog every export to a file goes through.
#include <QClipboard>
#include <QDate>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QTimeZone>
#include <chrono>
#include <filesystem>

#include "app/account/PublishModel.h"
#include "app/account/PublishTab.h"
#include "app/canvas/CanvasView.h"
#include "app/canvas/PickedSheet.h"
#include "app/cards/MathsPreparing.h"
#include "app/export/ClientServices.h"
#include "app/export/ExportPanel.h"
#include "app/export/SheetExport.h"
#include "app/look/SavedNotice.h"
#include "app/platform/Desktop.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/SheetStore.h"
#include "app/shell/Geometry.h"
#include "app/shell/Panels.h"
#include "app/shell/Sounds.h"
#include "app/shell/StoredSettings.h"
#include "app/shell/Telemetry.h"
#include "app/shell/ZazezController.h"
#include "core/store/files.h"
#include "service/citations.h"
#include "service/vault.h"

namespace shell {

using exporting::ExportModel;
using Copy = ExportModel::Copy;
using Format = ExportModel::Format;

namespace controller_export {

// Puts `window` in the middle of `frame`, given in Qt's screen coordinates.
void centre(QWidget& window, const Rect& frame) {
  // An empty frame has no middle, so the window stays where it is. Otherwise a 300-wide window in
  // a frame at x 100 and 800 wide gets its left edge at 100 + 400 - 150 = 350.
  if (frame.w <= 0 || frame.h <= 0) return;
  window.move(static_cast<int>(frame.x + frame.w / 2 - window.width() / 2.0),
              static_cast<int>(frame.y + frame.h / 2 - window.height() / 2.0));
}

}  // namespace controller_export

using namespace controller_export;

void ZazezController::toggleExport() {
  if (showingExport)
    closeExport();
  else
    openExport(std::nullopt);
}

// Opens the panel, or loads it afresh when it is already up. Services, model and panel are made at
// the first opening and kept for later ones, in that order, because the model is built on the
// services and the panel on the model.
void ZazezController::openExport(std::optional<ExportModel::Tab> tab) {
  Telemetry::send("export_shown",
                  {{"tab", std::string(tab ? ExportModel::rawValue(*tab) : std::string_view("last"))}});
  if (!exportServices) {
    outside();
    exportServices = std::make_unique<exporting::ClientServices>(outsideClients);
  }
  if (!exporter) exporter = std::make_unique<ExportModel>(desktop_.defaults, desktop_.clock, *exportServices);
  if (!exportPanel) {
    exporting::PanelCommands commands;
    commands.close = [this] { closeExport(); };
    commands.save = [this] { exportToFile(); };
    commands.copy = [this](Copy kind) { copyExport(kind); };
    commands.sendZotero = [this] { sendToZotero(); };
    commands.sendReadwise = [this] { sendToReadwise(); };
    commands.linkCards = [this](const exporting::Source& source) { linkSourceToZotero(source); };
    commands.showInZotero = [this](const std::string& key) { showInZotero(key); };
    // The tabs on offer depend on the settings and the services, so they are worked out anew at
    // each step and not remembered from when the panel was made.
    commands.nextTab = [this] {
      exporter->setTab(ExportModel::next(exporter->tab(), desktop_.defaults, *exportServices));
    };
    commands.tabs = [this] { return ExportModel::offered(desktop_.defaults, *exportServices); };
    // Gives no tab unless both the web client and the services are the kinds the publish model
    // works with; the casts are the test for that.
    commands.publishTab = [this](QWidget* panel) -> QWidget* {
      auto* client = dynamic_cast<account::WebClient*>(web.get());
      auto* services = dynamic_cast<exporting::ClientServices*>(exportServices.get());
      if (!client || !services) return nullptr;
      auto* model = new account::PublishModel(*client, desktop_.clock);
      auto* view = new account::PublishTab(*model, account::PublishTab::controllerHooks(*this), panel);
      // The view owns the model, so the two are deleted together and nothing else has to free the
      // model.
      model->setParent(view);
      // Runs long after this function has returned, perhaps when the tab is gone. The QPointer
      // turns null with the view, and since the model is the view's child, that one check covers
      // the bare `model` pointer too.
      services->onPublish = [this, model, view = QPointer<QWidget>(view)](const sheets::Sheet& whole,
                                                                          const std::string& title) {
        if (!view) return;
        model->load({whole, store().folder(whole)}, title);
        static_cast<account::PublishTab*>(view.data())->refresh();
      };
      return view;
    };
    auto* panel =
        new exporting::ExportPanel(*exporter, desktop_.clock, desktop_.defaults, std::move(commands));
    exportPanel = panel;
    if (panels_) panels_->keepSeeThrough(*panel);
  }
  // The whole sheet and the picked part are both handed over, so the model has either at hand
  // without coming back to the canvas.
  sheets::Sheet whole = canvasSheet();
  cards::prepareMaths(whole.strokes);  // the export draws them; made one at a time, so asked now
  std::optional<sheets::Sheet> picked = canvas::pickedSheet(canvas_->model);
  std::string title;
  if (currentSheetName) {
    title = *currentSheetName;
  } else {
    // The offset is the one in force when the sheet was created, not today's. Where summer time is
    // UTC+2 and winter time UTC+1, a sheet made in July is titled with 7200 seconds even when
    // exported in January, so its name doesn't shift with the season.
    auto created = current.created.time_since_epoch().count();
    int offset = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::fromSecsSinceEpoch(created));
    title = service::sheet_title(std::nullopt, static_cast<double>(created), offset);
  }
  // Comes before the check below on purpose: asking again while the panel is up still gives it the
  // sheet and the picked things as they are now. Only the placing, showing and sound are skipped.
  exporter->open(std::move(whole), std::move(picked), title, std::nullopt, tab);
  if (showingExport) return;
  showingExport = true;
  // The conversion to Qt's coordinates needs the top edge of the whole screen; the visible frame's
  // top stands in when no screen height is known.
  centre(*exportPanel,
         ScreenSpace{screenFrame.h > 0 ? screenFrame.maxY() : visibleFrame.maxY()}.toQt(visibleFrame));
  exportPanel->show();
  exportPanel->raise();
  exportPanel->activateWindow();
  exportPanel->setFocus();
  Sounds::play("tap", 0, 0.5);
  // Paired with stopKeys in closeExport; the early returns on showingExport in both functions keep
  // the two calls matched.
  exportPanel->watchKeys();
  Q_EMIT changed();
}

// Hides the panel without deleting it, so the model and its last sheet stay for the next opening.
// Calling it when the panel is closed does nothing, which lets exportToFile call it without asking
// first.
void ZazezController::closeExport() {
  if (!showingExport) return;
  showingExport = false;
  refreshVisitorNotes();
  exportPanel->hide();
  exportPanel->stopKeys();
  Q_EMIT changed();
}

namespace controller_export {

// The file name the user starts from: the title without characters file managers refuse.
std::string fileBase(const std::string& title) {
  // Each refused character becomes a space, and a space is dropped at the start or after another
  // one. "Notes: a/b." first gives "Notes a b.", then loses its last dot and ends as "Notes a b".
  std::string out;
  // Unsigned, so the bytes of UTF-8 letters, 0x80 and above, pass through; as signed values they
  // would be negative and count as control characters below 0x20.
  for (unsigned char c : title) {
    bool bad = c < 0x20 || c == 0x7f ||
               std::string_view("\"#*/:<>?[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
    char put = bad ? ' ' : static_cast<char>(c);
    if (put == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(put);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  // Leading dots go as well, since they would make a hidden file on Unix. A title of "..." has
  // nothing left after the trimming and becomes "Sheet".
  size_t start = out.find_first_not_of(". ");
  out = start == std::string::npos ? std::string() : out.substr(start);
  return out.empty() ? "Sheet" : out;
}

std::string joinedWith(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += between;
    out += parts[i];
  }
  return out;
}

// The sheet's sources as RIS or CSL JSON, through a fresh sheet holding only its things; a core
// that fails gives an empty RIS text or an empty CSL list.
std::string citationFile(const sheets::Sheet& sheet, bool ris) {
  sheets::Sheet holder = sheets::Sheet::make();
  holder.images = sheet.images;
  // An empty text is not valid JSON, so the CSL form falls back to an empty array that a reader
  // can still parse.
  std::string fallback = ris ? std::string() : std::string("[]\n");
  auto json = holder.jsonData();
  if (!json.ok()) return fallback;
  std::string today = exporting::isoToday();
  auto text =
      ris ? service::ris_for(*json, std::nullopt, today) : service::csl_json_for(*json, std::nullopt, today);
  return text.ok() ? *text : fallback;
}

// The Markdown at `path` and, in "pictures" beside it, a copy of each plain picture found and of
// each PDF card's file. A PDF whose name is taken there by other bytes goes under a numbered one.
// Files that can't be found or copied are left out.
bool writeMarkdown(const std::string& path, const std::vector<core::Uuid>& pictures,
                   const std::vector<std::string>& pdfs, const std::string& text) {
  // The text decides the result: if it can't be written, nothing is copied and the save fails, but
  // once it is written the answer is true whatever becomes of the copies.
  if (!core::store::write_file(path, text)) return false;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  for (const auto& id : pictures) {
    auto from = sheets::Pictures::pictureURL(id);
    if (!from) continue;
    std::string name = std::filesystem::path(*from).filename().string();
    // The name is joined into a path below the folder, so one that safe_name refuses is passed
    // over before it gets there.
    if (!core::store::safe_name(name)) continue;
    auto bytes = core::store::read_plain(*from);
    if (!bytes.ok() || !*bytes) continue;
    (void)core::store::write_below(folder, "pictures/" + name, **bytes, false);
  }
  for (const auto& value : pdfs) {
    auto from = sheets::AttachedFiles::fileURL(value);
    if (!from) continue;
    std::string name = std::filesystem::path(value).filename().string();
    if (!core::store::safe_name(name)) continue;
    auto bytes = core::store::read_plain(*from);
    if (!bytes.ok() || !*bytes) continue;
    // "Paper.pdf", "Paper 2.pdf", ...: the first free or holding these bytes already.
    const std::filesystem::path named(name);
    // Say "Paper.pdf" is there with other bytes and "Paper 2.pdf" with these: the loop stops at n
    // = 2 and writes nothing, so saving the same sheet again doesn't pile up copies. If "Paper
    // 2.pdf" were absent it would be written. After 1000 taken names the file is left out.
    for (int n = 1; n <= 1000; ++n) {
      std::string candidate =
          n == 1 ? name : named.stem().string() + " " + std::to_string(n) + named.extension().string();
      auto there = core::store::read_below(folder, "pictures/" + candidate);
      if (there.ok() && *there && **there == **bytes) break;
      // A name that can't be read counts as taken, not as free, so whatever stands there is not
      // written over.
      if (!there.ok() || *there) continue;
      (void)core::store::write_below(folder, "pictures/" + candidate, **bytes, false);
      // One attempt at the first free name; a failed write doesn't move on to the next number.
      break;
    }
  }
  return true;
}

std::string sourcesCount(size_t n) { return n == 1 ? "1 source" : std::to_string(n) + " sources"; }

}  // namespace controller_export

void ZazezController::exportToFile() {
  const ExportModel& model = *exporter;
  // A copy, as are the title and the settings below: the save dialog isn't modal, so by the time
  // the user accepts, the model may have been opened on another sheet.
  sheets::Sheet sheet = model.sheet();
  std::string base = fileBase(model.title());
  std::string title = model.title();
  Format format = model.format();
  Telemetry::send("exported", {{"format", std::string(ExportModel::rawValue(format))}, {"to", "file"}});
  // The panel gives way to the save dialog, and cancelling that dialog does not bring it back.
  closeExport();
  // Runs only after a successful write. The check for revealSaved is made then, not now, and
  // look::revealInFolder is used when none is set.
  auto done = [this](const std::string& path) {
    look::showSaved(
        *this, path,
        revealSaved ? revealSaved : std::function<void(const std::string&)>(look::revealInFolder));
  };
  auto background = model.background();
  int scale = model.scale();
  switch (format) {
    case Format::png:
      // The PNG and the PDF are drawn inside the writer, after the user has accepted, so a
      // cancelled dialog costs no drawing and a failed drawing is reported like a failed write.
      // The text formats below are made before the dialog opens.
      saveWithPanel(
          base + ".png", FileType{"PNG picture (*.png)", "png"}, "A picture of it.", done,
          [sheet, background, scale](const std::string& path) {
            auto data = exporting::pngData(sheet, background, scale);
            return data && core::store::write_file(
                               path, std::string_view(data->constData(), static_cast<size_t>(data->size())));
          });
      break;
    case Format::pdf:
      saveWithPanel(
          base + ".pdf", FileType{"PDF document (*.pdf)", "pdf"},
          "One page, its ink sharp at any size and its words searchable.", done,
          [sheet, background, title](const std::string& path) {
            auto data = exporting::pdfData(sheet, background, title);
            return data && core::store::write_file(
                               path, std::string_view(data->constData(), static_cast<size_t>(data->size())));
          });
      break;
    case Format::markdown: {
      // Sorted apart because they are found in different places later: plain pictures by their id,
      // PDF cards by their kept file's name. A thing with a card, file or link is not a plain
      // picture.
      std::vector<core::Uuid> plain;
      std::vector<std::string> pdfs;
      for (const auto& thing : sheet.images) {
        if (!thing.card && !thing.file && !thing.link) plain.push_back(thing.id);
        if (thing.card && thing.card->kind == sheets::Card::Kind::pdf && thing.file)
          pdfs.push_back(*thing.file);
      }
      std::optional<std::string> folder;
      // Stays unset without plain pictures, so the text isn't told of a folder for them.
      if (!plain.empty()) folder = "pictures";
      auto words = exporting::markdownText(sheet, title, folder);
      std::string text = words.ok() ? *words : exporting::noteText(sheet, title, folder);
      std::string message =
          plain.empty() && pdfs.empty()
              ? "What's on it, as words."
              : "What's on it, as words, with its pictures and PDFs in “pictures” beside it.";
      saveWithPanel(
          base + ".md", FileType{"Markdown (*.md)", "md"}, message, done,
          [plain, pdfs, text](const std::string& path) { return writeMarkdown(path, plain, pdfs, text); });
      break;
    }
    case Format::bibtex: {
      auto entries = canvas_->model.bibtexEntries(sheet.images, true);
      // With no entries this is a single newline, and the file is still written.
      std::string text = joinedWith(entries, "\n\n") + "\n";
      saveWithPanel(base + ".bib", FileType{"BibTeX (*.bib)", "bib"},
                    "For LaTeX and Overleaf, or to import into Zotero, Mendeley or EndNote.", done,
                    [text](const std::string& path) { return core::store::write_file(path, text); });
      break;
    }
    case Format::ris: {
      std::string text = citationFile(sheet, true);
      saveWithPanel(base + ".ris", FileType{"RIS (*.ris)", "ris"},
                    "For Zotero, EndNote and Mendeley: every source as what it is.", done,
                    [text](const std::string& path) { return core::store::write_file(path, text); });
      break;
    }
    case Format::csl: {
      std::string text = citationFile(sheet, false);
      saveWithPanel(base + ".json", FileType{"CSL JSON (*.json)", "json"},
                    "CSL JSON, for Zotero, Pandoc and anything that cites with CSL.", done,
                    [text](const std::string& path) { return core::store::write_file(path, text); });
      break;
    }
  }
}

void ZazezController::copyExport(Copy kind) {
  ExportModel& model = *exporter;
  Telemetry::send("exported", {{"format", std::string(exporting::rawValue(kind))}, {"to", "clipboard"}});
  const sheets::Sheet& sheet = model.sheet();
  // Filled first and handed over at the very end: a picture or PDF that can't be drawn returns
  // early, leaving the clipboard as it was and showing no stamp. The text kinds have no such exit
  // and go through even when the core fails.
  auto mime = std::make_unique<QMimeData>();
  std::string detail;
  switch (kind) {
    case Copy::picture: {
      auto data = exporting::pngData(sheet, model.background(), model.scale());
      if (!data) return;
      mime->setData(QStringLiteral("image/png"), *data);
      auto size = model.sizeText(model.scale());
      detail = size ? "Picture · " + *size : "Picture";
      break;
    }
    case Copy::pdf: {
      auto data = exporting::pdfData(sheet, model.background(), model.title());
      if (!data) return;
      mime->setData(QStringLiteral("application/pdf"), *data);
      detail = "PDF";
      break;
    }
    case Copy::markdown: {
      // No picture folder is named, since a clipboard has nothing beside it to link to.
      auto words = exporting::markdownText(sheet, model.title(), std::nullopt);
      mime->setText(QString::fromStdString(
          words.ok() ? *words : exporting::noteText(sheet, model.title(), std::nullopt)));
      detail = "Markdown";
      break;
    }
    case Copy::citations: {
      auto found = exporting::citations(sheet.images);
      auto texts = found.ok() ? *found : std::vector<std::string>{};
      mime->setText(QString::fromStdString(joinedWith(texts, "\n\n")));
      detail = texts.size() == 1 ? "1 citation" : std::to_string(texts.size()) + " citations";
      break;
    }
    case Copy::bibtex: {
      auto entries = canvas_->model.bibtexEntries(sheet.images, true);
      mime->setText(QString::fromStdString(joinedWith(entries, "\n\n") + "\n"));
      // Asked for only to count: the stamp gives the number of different citation texts, not of
      // entries copied, and 0 when the core fails.
      auto found = exporting::citations(sheet.images);
      bool latex =
          exporting::BibOptions::saved(desktop_.defaults).dialect == exporting::BibOptions::Dialect::biblatex;
      detail =
          std::string(latex ? "BibLaTeX" : "BibTeX") + " · " + sourcesCount(found.ok() ? found->size() : 0);
      break;
    }
    case Copy::ris:
    case Copy::csl: {
      mime->setText(QString::fromStdString(citationFile(sheet, kind == Copy::ris)));
      auto found = exporting::citations(sheet.images);
      detail = std::string(kind == Copy::ris ? "RIS · " : "CSL JSON · ") +
               sourcesCount(found.ok() ? found->size() : 0);
      break;
    }
  }
  // The clipboard takes ownership of the data, hence the release.
  QGuiApplication::clipboard()->setMimeData(mime.release());
  model.stamp("COPIED", detail, std::chrono::system_clock::now());
  Sounds::play("thunk", 0, 1);
}

// Returns as soon as the dialog is shown. What to do with the chosen path waits in pendingSave
// until savePanelEnded runs `write` and, if that succeeds, `done`; both outlive this call, so what
// they capture must be held by value or live as long as the controller.
void ZazezController::saveWithPanel(const std::string& name, const std::optional<FileType>& type,
                                    const std::string& message, std::function<void(const std::string&)> done,
                                    std::function<bool(const std::string&)> write) {
  // Rejecting emits finished at once, so savePanelEnded clears the earlier save and brings its
  // tool back before this one goes on. Done after pendingSave is set below, it would throw the new
  // save away.
  if (savePanel) savePanel->reject();
  auto* dialog = new QFileDialog(nullptr, QString::fromStdString(message));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // Qt's own dialog: the same on every desktop, and it can stay above the panel.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
  dialog->setModal(false);
  if (type) {
    dialog->setNameFilter(QString::fromStdString(type->filter));
    // Added when the user types a name without an extension: "notes" is saved as "notes.png" for a
    // picture.
    dialog->setDefaultSuffix(QString::fromStdString(type->suffix));
  }
  dialog->selectFile(QString::fromStdString(name));
  // The tool is noted here, before putToolAway, so that savePanelEnded can pick it again.
  pendingSave = PendingSave{std::move(done), std::move(write), tool};
  savePanel = dialog;
  attaching = true;
  putToolAway();
  // The sheet fades while the dialog is up, as it does for the paper clip's chooser.
  arrangePanels();
  closeSheets(true);
  QPointer<ZazezController> self(this);
  connect(dialog, &QDialog::finished, this, [self, dialog](int result) {
    if (!self) return;
    // An empty list becomes an empty path, which savePanelEnded takes as nothing to save.
    QStringList files = dialog->selectedFiles();
    self->savePanelEnded(result == QDialog::Accepted,
                         files.isEmpty() ? std::string() : files.front().toStdString());
  });
  dialog->show();
  // Placed after show, when the dialog has been laid out and its width and height are the real
  // ones.
  centre(*dialog,
         ScreenSpace{screenFrame.h > 0 ? screenFrame.maxY() : visibleFrame.maxY()}.toQt(visibleFrame));
  dialog->raise();
  dialog->activateWindow();
  Q_EMIT changed();
}

// The one end of every save, accepted, cancelled or replaced by a newer one. The state is put back
// first and the writing comes last.
void ZazezController::savePanelEnded(bool accepted, const std::string& path) {
  // This runs inside the dialog's own finished signal, so deleting it outright would pull it away
  // from under the code that is calling.
  if (savePanel) savePanel->deleteLater();
  savePanel = nullptr;
  // Taken out and cleared before the callbacks run, so one that starts another save finds the
  // place free and its new save isn't wiped afterwards.
  PendingSave pending = pendingSave.value_or(PendingSave{});
  pendingSave.reset();
  attaching = false;
  // The key watcher hears the Escape that cancelled the dialog after the fact.
  chooserClosedAt = desktop_.clock.now();
  // The tool comes back first, so its hint doesn't cover what the save says.
  if (pending.toolBefore)
    pickTool(pending.toolBefore);
  else
    arrangePanels();
  if (accepted && !path.empty() && pending.write) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path serves
    // as the name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (!pending.write(path)) {
      Sounds::play("thunk", 0, 1);
      showHint("Couldn't save " + name);
    } else if (pending.done) {
      // A `done` takes over the telling entirely; the tick and the "Saved" hint are for callers
      // that give none.
      pending.done(path);
    } else {
      Sounds::play("tick", 0, 1);
      showHint("Saved " + name);
    }
  }
  Q_EMIT changed();
}

void ZazezController::setShownAlpha(double alpha) {
  if (alpha == shownAlpha) return;
  shownAlpha = alpha;
  // Drops the fade under way, or two would pull overlayAlpha towards different ends. Zero means no
  // step is waiting.
  if (shownFade_) desktop_.clock.cancel(shownFade_), shownFade_ = 0;
  // Steps of a 60th of a second on the desktop clock, from wherever the sheet stands now.
  const double from = overlayAlpha, start = desktop_.clock.now(), length = 0.25;
  // The function holds itself only weakly, as a strong hold would be a cycle that is never freed.
  // Each waiting clock call keeps it alive instead, so it goes when the fade ends or its call is
  // cancelled.
  auto step = std::make_shared<std::function<void()>>();
  *step = [this, weak = std::weak_ptr(step), from, start, length, alpha] {
    // Worked out from elapsed time, so late steps don't stretch the fade. Going from 1 to 0.4,
    // after 0.125 of the 0.25 seconds t is 0.5 and the alpha 0.7; the cap at 1 keeps a late last
    // step from overshooting.
    const double t = std::min(1.0, (desktop_.clock.now() - start) / length);
    overlayAlpha = from + (alpha - from) * t;
    if (panels_) panels_->setAlpha(Panel::overlay, overlayAlpha);
    // This step's call has been used up, so its id is forgotten before another is asked for.
    shownFade_ = 0;
    if (t < 1)
      if (auto again = weak.lock()) shownFade_ = desktop_.clock.after(1.0 / 60, [again] { (*again)(); });
  };
  shownFade_ = desktop_.clock.after(0, [step] { (*step)(); });
  applyAway();
}

std::string ZazezController::documentsFolder(const std::string& fallback) const {
  // Qt gives an empty string when it can't determine the location; `fallback` is then the folder
  // that holds "Documents", not the documents folder itself.
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return documents.isEmpty() ? fallback + "/Documents" : documents.toStdString();
}

void ZazezController::moveFolderChosen(const std::string& folder) {
  // Every file is on this computer, so nothing has to be fetched before the move.
  adoptFolder(folder);
}

}  // namespace shell
