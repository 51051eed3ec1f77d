// The export panel over the sheet on the canvas, copying and saving the sheet, and the one save
// dialog every export to a file goes through.
#include <QClipboard>
#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QTimeZone>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <map>

#include "app/account/PublishModel.h"
#include "app/canvas/CanvasView.h"
#include "app/canvas/PickedSheet.h"
#include "app/cards/MathsPreparing.h"
#include "app/export/ClientServices.h"
#include "app/export/ExportPanel.h"
#include "app/export/PublishTab.h"
#include "app/export/SheetExport.h"
#include "app/geometry/Geometry.h"
#include "app/importing/ImportPanel.h"
#include "app/look/SavedNotice.h"
#include "app/panels/Panels.h"
#include "app/platform/Choosers.h"
#include "app/platform/Desktop.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sheetstore/SheetStore.h"
#include "app/shell/ExportDesk.h"
#include "app/shell/PublishHooks.h"
#include "app/shell/ZazezController.h"
#include "app/sounds/Sounds.h"
#include "app/storedsettings/StoredSettings.h"
#include "app/telemetry/Telemetry.h"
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
  // A frame without area leaves the window where it is. Otherwise the middles are lined up: a
  // window 400 wide in a frame at x 100 and 1000 wide goes to 100 + 500 - 200 = 400.
  if (frame.w <= 0 || frame.h <= 0) return;
  window.move(static_cast<int>(frame.x + frame.w / 2 - window.width() / 2.0),
              static_cast<int>(frame.y + frame.h / 2 - window.height() / 2.0));
}

}  // namespace controller_export

using namespace controller_export;

ExportDesk::ExportDesk(ZazezController& zazez) : zazez_(zazez), saveFolder_(zazez.defaults()) {}

// Gone before the model it shows.
ExportDesk::~ExportDesk() { delete panel_; }

void ExportDesk::toggle() {
  if (showing_)
    close();
  else
    open(std::nullopt);
}

void ExportDesk::open(std::optional<ExportModel::Tab> tab) {
  // Sent on every call, also when the panel is already up. A missing tab is reported as "last".
  Telemetry::send("export_shown",
                  {{"tab", std::string(tab ? ExportModel::rawValue(*tab) : std::string_view("last"))}});
  // The services, the model and the panel are made on the first opening and then kept, since
  // close() only hides the panel. Their order matters: the model is built on the services, and the
  // panel on the model.
  if (!services_) {
    services_ = std::make_unique<exporting::ClientServices>(zazez_.services().sharedOutside());
  }
  if (!model_) model_ = std::make_unique<ExportModel>(zazez_.defaults(), zazez_.desktopClock(), *services_);
  if (!panel_) {
    exporting::PanelCommands commands;
    commands.close = [this] { close(); };
    commands.save = [this] { toFile(); };
    commands.copy = [this](Copy kind) { copy(kind); };
    commands.sendZotero = [this] { sendToZotero(); };
    commands.sendReadwise = [this] { sendToReadwise(); };
    commands.linkCards = [this](const exporting::Source& source) { linkSourceToZotero(source); };
    commands.showInZotero = [this](const std::string& key) { zazez_.showInZotero(key); };
    commands.nextTab = [this] {
      model_->setTab(ExportModel::next(model_->tab(), zazez_.defaults(), *services_));
    };
    commands.tabs = [this] { return ExportModel::offered(zazez_.defaults(), *services_); };
    // Both casts must find the concrete client and services. With either one missing or of another
    // type the command returns null and no publish tab is made.
    commands.publishTab = [this](QWidget* panel) -> QWidget* {
      auto* client = dynamic_cast<account::WebClient*>(zazez_.standIns().web.get());
      auto* services = dynamic_cast<exporting::ClientServices*>(services_.get());
      if (!client || !services) return nullptr;
      // On its own paper, the size of what is on the sheet, for a tab about 380 points wide.
      auto* model = new account::PublishModel(*client, zazez_.desktopClock(), [](const sheets::Sheet& sheet) {
        return exporting::previewImage(sheet, exporting::Background::paper, 380);
      });
      auto* view = new account::PublishTab(*model, publishHooks(zazez_), panel);
      // The view owns the model from here on, so the two go together and nothing else has to
      // delete it.
      model->setParent(view);
      // A publish or a copied link lands its stamp on the panel, over the export model's.
      QObject::connect(model, &account::PublishModel::changed, view, [model, panel] {
        // Runs at each change of the publish model. With no stamp on it, an empty optional and an
        // empty announcement are passed on.
        std::optional<exporting::Stamp> stamp;
        if (model->stamp)
          stamp = exporting::Stamp{model->stamp->id, model->stamp->words, model->stamp->detail,
                                   model->stamp->date};
        // The cast is unchecked, so this command may only ever be given an ExportPanel as its
        // parent.
        static_cast<exporting::ExportPanel*>(panel)->setPublishStamp(
            stamp, model->stamp ? account::stampAnnouncement(*model->stamp) : std::string());
      });
      services->onPublish = [this, model, view = QPointer<QWidget>(view)](const sheets::Sheet& whole,
                                                                          const std::string& title) {
        // The services keep this callback and can outlast the view, so the view is tested first.
        // The raw model pointer needs no test of its own: as the view's child it lasts as long as
        // the view does.
        if (!view) return;
        model->load({whole, zazez_.store().folder(whole)}, title);
        static_cast<account::PublishTab*>(view.data())->refresh();
      };
      return view;
    };
    auto* panel =
        new exporting::ExportPanel(*model_, zazez_.desktopClock(), zazez_.defaults(), std::move(commands));
    panel_ = panel;
    if (zazez_.panels()) zazez_.panels()->keepSeeThrough(*panel);
  }
  // Search and the import panel are closed before the sheet is read, whether or not the export
  // panel is already up.
  zazez_.closeSearch();
  if (auto* importer = zazez_.services().importer()) importer->close();
  sheets::Sheet whole = zazez_.canvasSheet();
  cards::prepareMaths(whole.strokes);  // the export draws them; made one at a time, so asked now
  std::optional<sheets::Sheet> picked = canvas::pickedSheet(zazez_.canvasCommands());
  std::string title;
  if (zazez_.sheets().currentName()) {
    title = *zazez_.sheets().currentName();
  } else {
    // The creation time is used as whole seconds since the epoch. The zone's offset is asked for
    // that moment and not for now, so a sheet made in July in a zone with summer time keeps the
    // same hour in its title when it is exported in January.
    auto created = zazez_.sheets().current().created.time_since_epoch().count();
    int offset = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::fromSecsSinceEpoch(created));
    title = service::sheet_title(std::nullopt, static_cast<double>(created), offset);
  }
  // The way back to this sheet, carried by what is sent out.
  std::optional<std::string> link;
  // Without a current folder the link stays unset. With one, it names both the folder and the
  // sheet.
  if (auto* folder = sheets::ZazezFolder::shared(); folder && folder->current()) {
    auto made =
        service::open_link(folder->current()->id.to_string(), zazez_.sheets().current().id.to_string());
    // A link that can't be made, or that doesn't parse as a URL, falls back to the plain one that
    // only opens the app.
    QUrl url(QString::fromStdString(made.ok() ? *made : std::string("vovadavare://open")));
    link = url.isValid() ? url.toString(QUrl::FullyEncoded).toStdString() : std::string("vovadavare://open");
  }
  // The model is loaded again on every call, so asking for a tab while the panel is up also brings
  // in the sheet as it is now. The return below then leaves the panel's place and focus alone.
  model_->open(std::move(whole), std::move(picked), title, std::move(link), tab);
  if (showing_) return;
  showing_ = true;
  // The frames are turned into Qt's coordinates from the top edge of the whole screen. When the
  // screen's frame has no height yet, the visible frame's top edge stands in for it.
  centre(*panel_, ScreenSpace{zazez_.state().screenFrame().h > 0 ? zazez_.state().screenFrame().maxY()
                                                                 : zazez_.state().visibleFrame().maxY()}
                      .toQt(zazez_.state().visibleFrame()));
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
  panel_->setFocus();
  Sounds::play("tap", 0, 0.5);
  // Paired with stopKeys() in close(). The early return above keeps it from being started twice
  // for one showing.
  panel_->watchKeys();
  Q_EMIT zazez_.changed();
}

void ExportDesk::close() {
  if (!showing_) return;
  // Cleared before the calls below, so a close() reached again through one of them returns at
  // once. While it is true the panel exists, as only open() sets it, after making one.
  showing_ = false;
  zazez_.refreshVisitorNotes();
  panel_->hide();
  panel_->stopKeys();
  Q_EMIT zazez_.changed();
}

namespace controller_export {

// The file name the user starts from: the title without characters file managers refuse.
std::string fileBase(const std::string& title) {
  std::string out;
  for (unsigned char c : title) {
    // Control characters and the listed signs count as bad. The byte is unsigned here, so the
    // bytes of accented and other non-ASCII letters, 0x80 and up, aren't mistaken for control
    // characters and pass through whole.
    bool bad = c < 0x20 || c == 0x7f ||
               std::string_view("\"#*/:<>?[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
    char put = bad ? ' ' : static_cast<char>(c);
    // Drops leading spaces and folds runs into one, counting the spaces just put in for bad
    // characters: "Notes: A/B?" becomes "Notes A B " here, and the loop below takes off the last
    // space.
    if (put == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(put);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  size_t start = out.find_first_not_of(". ");
  out = start == std::string::npos ? std::string() : out.substr(start);
  return out.empty() ? "Sheet" : out;
}

// The separator goes between parts only, so one part comes back unchanged and an empty list gives
// an empty string.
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
  std::string fallback = ris ? std::string() : std::string("[]\n");
  auto json = holder.jsonData();
  if (!json.ok()) return fallback;
  std::string today = exporting::isoToday();
  auto text =
      ris ? service::ris_for(*json, std::nullopt, today) : service::csl_json_for(*json, std::nullopt, today);
  return text.ok() ? *text : fallback;
}

// The Markdown alone at `path` when there is nothing to copy. Otherwise `path` is a folder, made
// when missing, holding the Markdown under the folder's own name and, in its "pictures", a copy of
// each plain picture found and of each PDF card's file, which the card's line links to. A PDF
// whose name is taken there by other bytes goes under a numbered one. Files that can't be found or
// copied are left out, and unlinked.
bool writeMarkdown(const std::string& path, const exporting::MarkdownCopies& copies,
                   const sheets::Sheet& sheet, const std::string& title) {
  if (copies.pictures.empty() && copies.pdfs.empty()) {
    // When markdownText fails, noteText provides the words instead, so a failure there doesn't
    // stop the save. The folder branch at the end does the same.
    auto words = exporting::markdownText(sheet, title, std::nullopt);
    return core::store::write_file(path,
                                   words.ok() ? *words : exporting::noteText(sheet, title, std::nullopt));
  }
  std::filesystem::path chosen(path);
  // A path ending in a slash has no file name: "/home/Notes/" becomes "/home/Notes", so that the
  // name read from it below isn't empty.
  if (!chosen.has_filename()) chosen = chosen.parent_path();
  // "Notes.md" typed for the folder names the words inside: the folder is "Notes", not "Notes.md"
  // holding "Notes.md.md".
  if (const std::string name = chosen.filename().string();
      name.size() > 3 && QString::fromStdString(name.substr(name.size() - 3)).toLower() == ".md")
    chosen.replace_filename(name.substr(0, name.size() - 3));
  const std::string folder = chosen.string();
  std::error_code failed;
  // Makes the chosen folder along with its "pictures". A failure ends the save here, before
  // anything has been written.
  if (!core::store::make_folders(folder + "/pictures", failed)) return false;
  // Pictures keep their own file names and get no entry in `linked`; the words are only told the
  // folder's name for them. One that can't be copied is passed over without failing the save.
  for (const auto& id : copies.pictures) {
    auto from = sheets::Pictures::pictureURL(id);
    if (!from) continue;
    std::string name = std::filesystem::path(*from).filename().string();
    if (!core::store::safe_name(name)) continue;
    auto bytes = core::store::read_plain(*from);
    // Two things are tested: that the read succeeded, and that it brought any bytes back.
    if (!bytes.ok() || !*bytes) continue;
    (void)core::store::write_below(folder, "pictures/" + name, **bytes, false);
  }
  // The copies come before the words, which link to the names they took.
  std::map<core::Uuid, std::string> linked;
  for (const auto& [id, value] : copies.pdfs) {
    auto from = sheets::AttachedFiles::fileURL(value);
    if (!from) continue;
    std::string name = std::filesystem::path(value).filename().string();
    if (!core::store::safe_name(name)) continue;
    auto bytes = core::store::read_plain(*from);
    if (!bytes.ok() || !*bytes) continue;
    // "Paper.pdf", "Paper 2.pdf", ...: the first free or holding these bytes already.
    for (int n = 1; n <= 1000; ++n) {
      // Say "Paper.pdf" is there with other bytes: n = 1 moves on, and n = 2 finds "Paper 2.pdf"
      // free and writes it. Saving to the same folder again finds these bytes under n = 2 and
      // links to them without another copy. Two cards with the same file share one copy in the
      // same way.
      std::string relative = "pictures/" + exporting::copyName(name, n);
      auto there = core::store::read_below(folder, relative);
      if (there.ok() && *there && **there == **bytes) {
        linked.emplace(id, relative);
        break;
      }
      // An entry that can't be read counts as taken, just like one with other bytes, so only a
      // name known to be free reaches the write.
      if (!there.ok() || *there) continue;
      // The card is linked only once its file has been written. A failed write ends the search
      // instead of trying the next number, and the card stays unlinked.
      if (core::store::write_below(folder, relative, **bytes, false).ok()) linked.emplace(id, relative);
      break;
    }
  }
  // Set only when there are pictures. With PDFs alone it stays empty, and their paths reach the
  // words through `linked`.
  std::optional<std::string> pictures;
  if (!copies.pictures.empty()) pictures = "pictures";
  auto words = exporting::markdownText(sheet, title, pictures, linked);
  // The words take the folder's name: choosing "Notes" writes "Notes/Notes.md". Only this last
  // write decides the result; the copies before it can't make the save fail.
  return core::store::write_below(folder, chosen.filename().string() + ".md",
                                  words.ok() ? *words : exporting::noteText(sheet, title, pictures))
      .ok();
}

std::string sourcesCount(size_t n) { return n == 1 ? "1 source" : std::to_string(n) + " sources"; }

}  // namespace controller_export

void ExportDesk::toFile() {
  const ExportModel& model = *model_;
  // Copied, not referred to: the write runs when the dialog ends, long after this method returns,
  // and by then open() may have loaded another sheet into the model.
  sheets::Sheet sheet = model.sheet();
  std::string base = fileBase(model.title());
  std::string title = model.title();
  Format format = model.format();
  Telemetry::send("exported", {{"format", std::string(ExportModel::rawValue(format))}, {"to", "file"}});
  // Hides the panel before the save dialog comes up. The model stays, so reading the background
  // and scale from it below still works.
  close();
  auto done = [this](const std::string& path) {
    // A reveal function set on the desk takes the place of the usual one that shows the file in
    // its folder.
    look::showSaved(
        zazez_.look(), path,
        revealSaved_ ? revealSaved_ : std::function<void(const std::string&)>(look::revealInFolder));
  };
  auto background = model.background();
  int scale = model.scale();
  switch (format) {
    case Format::png:
      saveWithPanel(
          base + ".png", FileType{"PNG picture (*.png)", "png"}, "A picture of it.", done,
          [sheet, background, scale](const std::string& path) {
            // Drawn only once a path has been accepted, so a cancelled dialog costs no drawing. No
            // data makes the write return false, which savePanelEnded reports as a save that
            // failed.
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
      // Worked out once, before the dialog, because it decides both what is asked for and what is
      // written. The test below must stay the same as the one at the top of writeMarkdown, or a
      // name chosen for a file would be turned into a folder, or the other way round.
      exporting::MarkdownCopies copies = exporting::markdownCopies(sheet);
      auto write = [copies, sheet, title](const std::string& path) {
        return writeMarkdown(path, copies, sheet, title);
      };
      // With files to copy the save is a folder holding the words and their "pictures".
      if (copies.pictures.empty() && copies.pdfs.empty())
        saveWithPanel(base + ".md", FileType{"Markdown (*.md)", "md"}, "What's on it, as words.", done,
                      write);
      else
        saveWithPanel(base, std::nullopt, "A folder with " + base + ".md and its pictures.", done, write);
      break;
    }
    case Format::bibtex: {
      // Unlike the picture and the PDF, the text is made before the dialog opens, so the write
      // only has to carry a string. Two entries are parted by an empty line and the text ends with
      // a line break.
      auto entries = zazez_.canvasCommands().bibtexEntries(sheet.images, true);
      std::string text = joinedWith(entries, "\n\n") + "\n";
      saveWithPanel(base + ".bib", FileType{"BibTeX (*.bib)", "bib"},
                    "For LaTeX and Overleaf, or to import into Zotero, Mendeley or EndNote.", done,
                    [text](const std::string& path) { return core::store::write_file(path, text); });
      break;
    }
    case Format::ris: {
      // A sheet whose sources can't be turned into RIS still gets its dialog, and saves an empty
      // file.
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

void ExportDesk::copy(Copy kind) {
  ExportModel& model = *model_;
  // Sent before the content is made, so a copy that then gives up below has been counted too.
  Telemetry::send("exported", {{"format", std::string(exporting::rawValue(kind))}, {"to", "clipboard"}});
  const sheets::Sheet& sheet = model.sheet();
  // Held by a unique_ptr so that the early returns below free it.
  auto mime = std::make_unique<QMimeData>();
  std::string detail;
  switch (kind) {
    case Copy::picture: {
      auto data = exporting::pngData(sheet, model.background(), model.scale());
      // Without a picture the method ends here: the clipboard keeps what it had, and there is
      // neither a stamp nor a sound. The PDF case does the same.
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
      // No pictures folder is named, as nothing is copied alongside words on the clipboard.
      auto words = exporting::markdownText(sheet, model.title(), std::nullopt);
      mime->setText(QString::fromStdString(
          words.ok() ? *words : exporting::noteText(sheet, model.title(), std::nullopt)));
      detail = "Markdown";
      break;
    }
    case Copy::citations: {
      auto found = exporting::citations(sheet.images);
      // A failed lookup is treated as an empty list, so the text is empty and the stamp reads "0
      // citations".
      auto texts = found.ok() ? *found : std::vector<std::string>{};
      mime->setText(QString::fromStdString(joinedWith(texts, "\n\n")));
      detail = texts.size() == 1 ? "1 citation" : std::to_string(texts.size()) + " citations";
      break;
    }
    case Copy::bibtex: {
      auto entries = zazez_.canvasCommands().bibtexEntries(sheet.images, true);
      mime->setText(QString::fromStdString(joinedWith(entries, "\n\n") + "\n"));
      // The number on the stamp comes from a separate look through the sheet's things, not from
      // the entries just copied. If it fails, the stamp says "0 sources".
      auto found = exporting::citations(sheet.images);
      bool latex =
          exporting::BibOptions::saved(zazez_.defaults()).dialect == exporting::BibOptions::Dialect::biblatex;
      detail =
          std::string(latex ? "BibLaTeX" : "BibTeX") + " · " + sourcesCount(found.ok() ? found->size() : 0);
      break;
    }
    case Copy::ris:
    case Copy::csl: {
      // Both formats share this case, and `kind` picks the text here and the label below.
      mime->setText(QString::fromStdString(citationFile(sheet, kind == Copy::ris)));
      auto found = exporting::citations(sheet.images);
      detail = std::string(kind == Copy::ris ? "RIS · " : "CSL JSON · ") +
               sourcesCount(found.ok() ? found->size() : 0);
      break;
    }
  }
  // The clipboard takes ownership of the data, hence the release. The cases that give up return
  // before this line, so the clipboard is replaced only when there is something to put there.
  QGuiApplication::clipboard()->setMimeData(mime.release());
  model.stamp("COPIED", detail, std::chrono::system_clock::now());
  Sounds::play("thunk", 0, 1);
}

namespace {

// A save dialog that can end on an existing folder. On its own, QFileDialog would open such a
// folder and stay up, waiting for a file name.
class FolderSaveDialog : public QFileDialog {
 public:
  FolderSaveDialog(const QString& caption, const QString& start) : QFileDialog(nullptr, caption, start) {}

 protected:
  void accept() override {
    const QStringList files = selectedFiles();
    // Calling QDialog's accept by name skips QFileDialog's handling and closes the dialog with the
    // folder as its choice. A new name or an ordinary file still goes the usual way.
    if (!files.isEmpty() && QFileInfo(files.front()).isDir())
      QDialog::accept();
    else
      QFileDialog::accept();
  }
};

}  // namespace

void ExportDesk::saveWithPanel(const std::string& name, const std::optional<FileType>& type,
                               const std::string& message, std::function<void(const std::string&)> done,
                               std::function<bool(const std::string&)> write) {
  // Only one save can be pending. reject() emits finished at once, so savePanelEnded has cleared
  // the old save and given the tool back before anything below runs. Done later, it would clear
  // the new save instead, and the tool noted below would be the wrong one.
  if (savePanel_) savePanel_->reject();
  // A short title, "Save as Markdown", and the message inside, where a long one has room.
  std::string kind = type ? type->filter.substr(0, type->filter.find(" (")) : std::string();
  const QString caption = QString::fromStdString(kind.empty() ? "Save" : "Save as " + kind);
  const QString start = QString::fromStdString(saveFolder_.start());
  // A save without a type is a folder: one that is there already is taken, not stepped into.
  auto* dialog = platform::makeChooser({caption, QString::fromStdString(message), {}}, start, nullptr,
                                       type ? nullptr : new FolderSaveDialog(caption, start));
  // Save mode with AnyFile accepts a name that isn't on disk yet.
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // It can stay above the panel.
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
  // The dialog doesn't block: this method returns while it is up, and the outcome arrives through
  // the finished signal.
  dialog->setModal(false);
  if (type) {
    // The suffix is added to a name typed without one, so "Notes" is saved as "Notes.md". A folder
    // save sets neither, which leaves its name as typed.
    dialog->setNameFilter(QString::fromStdString(type->filter));
    dialog->setDefaultSuffix(QString::fromStdString(type->suffix));
  }
  dialog->selectFile(QString::fromStdString(name));
  // The tool is noted before putToolAway() below, as it couldn't be read afterwards and
  // savePanelEnded has to bring it back.
  pendingSave_ = PendingSave{std::move(done), std::move(write), zazez_.state().tool()};
  savePanel_ = dialog;
  // Stays on until savePanelEnded turns it off, whichever way the dialog ends.
  zazez_.state().setAttaching(true);
  zazez_.putToolAway();
  // The sheet fades while the dialog is up, as it does for the paper clip's chooser.
  zazez_.arrangePanels();
  zazez_.closeSheets(true);
  QPointer<ExportDesk> self(this);
  connect(dialog, &QDialog::finished, this, [self, dialog](int result) {
    if (!self) return;
    // Read while the dialog is still ours to ask, since savePanelEnded gives it up for deletion. A
    // cancelled dialog may still have a selection, so the result is passed along with the path.
    QStringList files = dialog->selectedFiles();
    self->savePanelEnded(result == QDialog::Accepted,
                         files.isEmpty() ? std::string() : files.front().toStdString());
  });
  // Shown before it is centred, because centre() works from the window's width and height and
  // show() gives a window without a set size its own.
  dialog->show();
  centre(*dialog, ScreenSpace{zazez_.state().screenFrame().h > 0 ? zazez_.state().screenFrame().maxY()
                                                                 : zazez_.state().visibleFrame().maxY()}
                      .toQt(zazez_.state().visibleFrame()));
  dialog->raise();
  dialog->activateWindow();
  Q_EMIT zazez_.changed();
}

void ExportDesk::savePanelEnded(bool accepted, const std::string& path) {
  // This runs inside the dialog's own finished signal, so the dialog can't be deleted on the spot;
  // deleteLater waits for the event loop.
  if (savePanel_) savePanel_->deleteLater();
  savePanel_ = nullptr;
  // Moved to a local and cleared before any callback runs, so a new save started from `done` keeps
  // its own pending state.
  PendingSave pending = pendingSave_.value_or(PendingSave{});
  pendingSave_.reset();
  zazez_.state().setAttaching(false);
  // The key watcher hears the Escape that cancelled the dialog after the fact.
  zazez_.attacher().chooserClosed();
  // The tool comes back first, so its hint doesn't cover what the save says.
  if (pending.toolBefore)
    zazez_.pickTool(pending.toolBefore);
  else
    zazez_.arrangePanels();
  if (accepted && !path.empty() && pending.write) {
    // Takes what follows the last slash: "/home/Notes.md" gives "Notes.md". Without a slash the
    // search returns npos, which wraps to 0 when 1 is added, and the whole path is used.
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (!pending.write(path)) {
      Sounds::play("thunk", 0, 1);
      zazez_.showHint("Couldn't save " + name);
    } else {
      // The folder is remembered only after a write that worked, so a failed save doesn't change
      // where the next dialog starts.
      saveFolder_.remember(path);
      if (pending.done) {
        pending.done(path);
      } else {
        Sounds::play("tick", 0, 1);
        zazez_.showHint("Saved " + name);
      }
    }
  }
  // Emitted for a cancelled save too, since the tool and the attaching state have changed either
  // way.
  Q_EMIT zazez_.changed();
}

}  // namespace shell
