// The vault pass: every link of the current workspace that is on gets its workspace's sheets
// written as notes into its vault folder, 2 s after the sheet list last changed. Before writing,
// notes the user moved in the vault are reported so the cards that open them can follow; after
// writing, links in the user's own notes to sheet notes the writer renamed are rewritten once the
// user agrees. The writer, the link scan and the edits run on a worker thread; the main thread
// never waits for them, and the writer's questions about a sheet hop to the main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/sheets/Sheet.h"
#include "app/sheets/WorkspaceList.h"
#include "app/sheetstore/SheetStore.h"
#include "core/vault/renames.h"

namespace platform {
class Clock;
}
namespace shell {
class Defaults;
}

namespace vaults {

class ObsidianVaults;
class VaultLinks;
struct VaultLink;

using Moves = std::vector<core::vault::NoteMove>;

enum class LinkChoice { always, once, never };

// The question put to the user after the writer renamed sheet notes.
struct LinkUpdate {
  std::string sheet;  // the last rename's new note name; "the sheet" without renames
  int links = 0, notes = 0, unclear = 0;
  std::string vault;
  bool operator==(const LinkUpdate&) const = default;
};

// One note or canvas to rewrite: its path inside the vault, its text as scanned and its new text.
struct Edit {
  std::string path;
  std::string before, text;
};
struct Repointed {
  std::vector<Edit> edits;
  int links = 0, unclear = 0;
};

// The links in the vault's notes and canvases outside the linked `folder` that name a renamed
// note, rewritten. Any thread.
Repointed repoint(const Moves& renames, const std::string& vaultFolder, const std::string& folder);
// Writes each edit in place of its file, atomically and keeping its mode; a file that no longer
// holds the scanned text, or is no plain file, is left alone and logged. Answers how many were
// written. Any thread.
int applyEdits(const std::vector<Edit>& edits, const std::string& vaultFolder);
// Repoints the cards among `images` that open a moved note of `vault`; false, and the images as
// they were, when none changed or the answer does not fit.
bool applyRenames(const Moves& renames, const std::string& vault, std::vector<sheets::SheetImage>& images);
// The ids of the sheet's pictures without card, file or link, in order.
std::vector<sheets::Uuid> plainPictureIDs(const sheets::Sheet& sheet);
// The date in words the writer puts into the notes of deleted sheets: the locale's long date.
std::string dateInWords(sheets::Date when);
// "obsidianOn": true unless it holds false.
bool obsidianOn(const shell::Defaults& defaults);

class VaultSync : public QObject {
  Q_OBJECT
 public:
  struct Setup {
    shell::Defaults& defaults;
    platform::Clock& clock;
    ObsidianVaults& vaults;
    VaultLinks& links;
    // The current workspace; the installed ZazezFolder's when unset.
    std::function<std::optional<sheets::Workspace>()> workspace = nullptr;
  };
  explicit VaultSync(Setup setup);
  // Stops the hops and waits for the running call.
  ~VaultSync() override;

  // A pass `seconds` from now, replacing the one waiting; nothing when no link of the current
  // workspace is on or Obsidian is off.
  void schedule(sheets::SheetStore& store, double seconds);
  // A pass now, or one 0.2 s after the running one.
  void run(sheets::SheetStore& store);
  // Whether Obsidian is on and a link of the current workspace is on.
  bool writesToVault() const;
  // The wiki link to the sheet's note in the first linked folder holding one.
  std::optional<std::string> obsidianLink(const sheets::Uuid& sheet, const sheets::Workspace& workspace);

  // Quitting: the writer's questions are answered none from now on.
  void quit();
  // A call runs on the worker.
  bool busy() const;
  // Waits up to `seconds` for the worker; false when it still runs.
  bool settle(double seconds);

  // Notes moved in a vault, by the vault's name; the controller repoints its cards.
  std::function<void(const std::string& vault, const Moves& moves)> onNotesRenamed;
  // Asked whether to rewrite links in the user's notes; never without an answer.
  std::function<LinkChoice(const LinkUpdate&)> askToUpdateLinks;

  bool running() const { return running_; }
  bool waiting() const { return pending_ != 0; }
  int passes = 0;  // finished passes

 Q_SIGNALS:
  void passEnded();

 private:
  struct Pass;
  struct Shared;
  void nextLink(std::shared_ptr<Pass> pass);
  void writeLink(std::shared_ptr<Pass> pass, const VaultLink& link, const std::string& vaultFolder,
                 const std::string& vaultName);
  void updateLinks(std::shared_ptr<Pass> pass, Moves renames, std::string vaultFolder, std::string vault,
                   std::string folder);
  void finish(std::shared_ptr<Pass> pass);
  // Runs `work` on the worker, then `then` with its answer here.
  template <class T>
  void offMain(std::function<T()> work, std::function<void(T)> then);
  std::optional<sheets::Workspace> currentWorkspace() const;

  Setup setup_;
  int pending_ = 0;
  bool running_ = false, again_ = false;
  QPointer<sheets::SheetStore> againStore_;
  std::shared_ptr<Shared> shared_;
  QThreadPool worker_;
};

}  // namespace vaults
