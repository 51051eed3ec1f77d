// The controller's side of the vaults: the pass after each new sheet list, cards following notes
// moved in the vault, the question before links in the user's notes are rewritten, and Copy
// Obsidian Link.
#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>

#include "app/canvas/CanvasView.h"
#include "app/notepreview/NotePreview.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ZazezController.h"
#include "app/sounds/Sounds.h"
#include "app/telemetry/Telemetry.h"
#include "app/vaults/ObsidianNotes.h"
#include "app/vaults/Vaults.h"

namespace vaults {

// C++ builds members in the order the class declares them, whatever the order here, so list and
// links have to be declared ahead of sync, which is handed both.
Vaults::Vaults(shell::Defaults& defaults, platform::Clock& clock,
               std::function<std::optional<sheets::Workspace>()> workspace)
    : list(defaults),
      links(defaults,
            [] {
              // The folder is looked up on each call, not once at construction; while there is
              // none, links gets an empty list.
              auto* folder = sheets::ZazezFolder::shared();
              return folder ? folder->list() : std::vector<sheets::Workspace>{};
            }),
      sync({defaults, clock, list, links, std::move(workspace)}) {}

// "1 link", "2 links".
std::string counted(int n, const std::string& one, const std::string& many) {
  // Only exactly 1 takes the singular: 0 gives "0 links".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// With 3 links in 2 notes of the vault Work, the text starts "3 links in 2 notes in Work point to
// this sheet by its old name."
std::string linkQuestionText(const LinkUpdate& update) {
  std::string text = counted(update.links, "link", "links") + " in " +
                     counted(update.notes, "note", "notes") + " in " + update.vault +
                     " point to this sheet by its old name. They'd point to its new one.";
  // With nothing unclear the sentence is left out altogether.
  if (update.unclear > 0)
    text.append(" ")
        .append(update.unclear == 1 ? std::string("1 link isn't")
                                    : std::to_string(update.unclear) + " links aren't")
        .append(" changed: it could mean a note of yours with the same name.");
  return text + " Links not updated still work: a note at the old name leads to the sheet.";
}

}  // namespace vaults

namespace shell {

// Has to run before vaults(), vaultLinkOn() or copyObsidianLink(), which use vaults_ without
// checking it.
void ZazezController::startVaults() {
  vaults_ = std::make_unique<vaults::Vaults>(desktop_.defaults, desktop_.clock);
  // The QPointer turns null once the controller is destroyed, so a callback that outlives it does
  // nothing or gives a neutral answer.
  QPointer<ZazezController> self(this);
  vaults_->sync.onNotesRenamed = [self](const std::string& vault, const vaults::Moves& moves) {
    if (self) self->applyNoteRenames(vault, moves);
  };
  vaults_->sync.askToUpdateLinks = [self](const vaults::LinkUpdate& update) {
    return self ? self->askToUpdateLinks(update) : vaults::LinkChoice::never;
  };
  auto& list = vaults_->list;
  // The list is held by reference and lives inside vaults_, so this hook and the next are good
  // only as long as that object.
  canvasCommands().hooks().noteCard = [&list](const std::string& link) {
    return vaults::openURLCard(link, list);
  };
  canvasCommands().hooks().noteFileCard = [&list](const std::string& file) {
    return vaults::fileCard(file, list);
  };
  notepreview::vaultNamed = [self](const std::string& name) {
    notepreview::VaultPlace place;
    if (!self) return place;
    auto vault = self->vaults().list.vault(name);
    // A name that isn't in the list comes back with listed false and the folder left at its
    // default.
    place.listed = vault.has_value();
    if (vault) place.folder = self->vaults().list.folder(*vault);
    return place;
  };
}

vaults::Vaults& ZazezController::vaults() { return *vaults_; }

bool ZazezController::vaultLinkOn() const { return vaults_->sync.writesToVault(); }

// Without a current workspace nothing happens, not even a hint. A sheet that has no link yet
// leaves the clipboard as it was.
void ZazezController::copyObsidianLink(const sheets::Uuid& id) {
  auto* zazez = sheets::ZazezFolder::shared();
  if (!zazez || !zazez->current()) return;
  auto link = vaults_->sync.obsidianLink(id, *zazez->current());
  if (!link) {
    showHint("It isn't in your vault yet · it's written a moment after the sheet changes");
    return;
  }
  Telemetry::send("obsidian_link_copied");
  if (auto* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(QString::fromStdString(*link));
  }
  Sounds::play("tick", 0, 1);
  showHint("Link copied · paste it into a note in Obsidian");
}

// The open sheet is changed through the canvas and saved from there; the others are loaded,
// changed and saved in the store one by one.
void ZazezController::applyNoteRenames(const std::string& vault, const vaults::Moves& moves) {
  if (canvasCommands().applyVaultRenames(moves, vault)) saveSheet();
  for (const auto& summary : sheets_->store().summaries().value_or(std::vector<sheets::SheetSummary>{})) {
    // Already handled above: the stored copy must not be changed separately from the one on the
    // canvas.
    if (summary.id == sheets_->current().id) continue;
    auto sheet = sheets_->store().load(summary.id);
    // A sheet that can't be loaded, or that no move touches, is skipped, so its modified time
    // stays as it was.
    if (!sheet || !vaults::applyRenames(moves, vault, sheet->images)) continue;
    sheet->modified = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    sheets_->store().save(*sheet);
  }
  // A new sheet list, as after any other change of the sheets: the vault pass follows it.
  sheets_->reload();
  Q_EMIT changed();
}

// Called by the sync, which gets the user's choice as the return value. An open panel is stepped
// back with no tool in hand before the question, and takeToolBack() follows the answer.
vaults::LinkChoice ZazezController::askToUpdateLinks(const vaults::LinkUpdate& update) {
  closeSheets(true);
  if (slide_->isOpen()) {
    state_.setSteppedBack(true);
    setTool(std::nullopt);
    arrangePanels();
  }
  Alert a{"Update links to “" + update.sheet + "”?",
          vaults::linkQuestionText(update),
          {"Just Once", "Always Update", "Don't Update"}};
  size_t pressed = alert(a);
  takeToolBack();
  // The numbers are positions in the button list above; everything but 0 and 1 counts as "Don't
  // Update".
  if (pressed == 0) return vaults::LinkChoice::once;
  if (pressed == 1) return vaults::LinkChoice::always;
  return vaults::LinkChoice::never;
}

}  // namespace shell
