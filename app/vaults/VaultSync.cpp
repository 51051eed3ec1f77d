/*
 * Runs a pass as a chain of continuations on the main thread. run builds a Pass, nextLink picks a
 * link, and writeLink and updateLinks send the slow work to the worker through offMain; whatever
 * ends the work on a link calls nextLink again, until no link is left and finish closes the pass.
 * While the writer runs, it asks for sheets through MainThreadSheets, which blocks the worker
 * until the main thread answers. Both threads meet only in Shared, under its mutex, and quitting
 * there ends such waits and stops new calls.
 */
#include "app/vaults/VaultSync.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimeZone>
#include <QtDebug>
#include <chrono>

#include "app/platform/Desktop.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/Layers.h"
#include "app/sheets/ZazezFolder.h"
#include "app/storedsettings/Defaults.h"
#include "app/threads/Handoff.h"
#include "app/vaults/ObsidianVaults.h"
#include "app/vaults/VaultLinks.h"
#include "service/vault.h"
#include "service/zazez_store.h"

namespace vaults {
namespace {

constexpr std::string_view kUpdates = "vaultLinkUpdates";

// Without an application object the caller counts as on the main thread, so a sheet is read
// directly instead of waiting for an event loop that is not there.
bool onMainThread() {
  auto* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

// Seconds east of UTC at this moment, daylight saving included: 3600 for UTC+1, -18000 for UTC-5.
int32_t offsetNow() { return QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTimeUtc()); }

// The data the writer asks of one sheet, read on the main thread.
std::optional<service::VaultSheet> sheetData(sheets::SheetStore& store, const std::string& id) {
  auto uuid = core::Uuid::parse(id);
  if (!uuid) return std::nullopt;
  auto sheet = store.load(*uuid);
  if (!sheet) return std::nullopt;
  // Done before the JSON is made, so the writer sees the filled-in layers; `sheet` is the copy
  // loaded here and is not stored again.
  sheets::Layers::fillMissing(sheet->strokes, sheet->images);
  auto json = sheet->jsonData();
  if (!json) return std::nullopt;
  service::VaultSheet out;
  out.json = std::move(*json);
  for (const auto& [thing, r] : canvas::thingFrames(*sheet))
    out.boxes[thing] = core::Frame{r.x, r.y, r.w, r.h};
  // The picture and the folder are extras: without them the sheet still goes to the writer, while
  // a failed load or failed JSON answers none.
  if (auto png = canvas::renderImage(*sheet, 1600)) out.snapshot = png->toStdString();
  if (auto folder = store.store().folder(uuid->to_string()); folder && *folder) out.folder = **folder;
  return out;
}

// Plain values, so a copy can go to the worker and outlive the link and workspace it came from.
// Each call makes its own VaultWriting from it instead of sharing one between threads.
struct Writer {
  std::string base, vault, folder, workspace, workspaceName;
  int32_t offset = 0;
  std::optional<service::VaultWriting> make() const {
    auto made = service::VaultWriting::make(base, vault, folder, workspace, workspaceName, offset);
    if (!made) return std::nullopt;
    return std::move(*made);
  }
};

Writer writerFor(const std::string& vaultFolder, const std::string& vaultName, const VaultLink& link,
                 const sheets::Workspace& workspace) {
  std::string base = vaultFolder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Slashes at the end are cut first, so "/data/Vault/" with the folder "Sheets" gives
  // "/data/Vault/Sheets".
  return {base + "/" + link.folder, vaultName,      link.folder,
          workspace.id.to_string(), workspace.name, offsetNow()};
}

}  // namespace

// Held by shared_ptr from VaultSync, its running calls and the writer's host, so the mutex
// outlives whichever goes first. `quitting` is never set back to false.
struct VaultSync::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool quitting = false;
  int calls = 0;  // running on the worker
};

// One run over the links, copied at its start: links changed meanwhile count from the next pass
// on. The store is a QPointer because it may be destroyed between two steps.
struct VaultSync::Pass {
  QPointer<sheets::SheetStore> store;
  sheets::Workspace workspace;
  std::vector<VaultLink> links;
  size_t next = 0;
};

namespace {

// The writer's host: its questions, asked on the worker, are answered on the main thread.
class MainThreadSheets : public service::VaultHost {
 public:
  using Read = std::function<std::optional<service::VaultSheet>(const std::string&)>;
  // `keep` must own the mutex, condition and flag passed beside it, since the class stores only
  // references to them.
  MainThreadSheets(QObject* context, std::shared_ptr<void> keep, std::mutex& mutex,
                   std::condition_variable& changed, const bool& quitting, Read read)
      : context_(context),
        keep_(std::move(keep)),
        mutex_(mutex),
        changed_(changed),
        quitting_(quitting),
        read_(std::make_shared<Read>(std::move(read))) {}

  // Called from the worker, this blocks until the main thread has read the sheet or quitting is
  // set. None therefore means either that the sheet could not be read or that the program is
  // quitting.
  std::optional<service::VaultSheet> sheet(const std::string& id) override {
    if (onMainThread()) return (*read_)(id);
    struct Hop {
      bool done = false;
      std::optional<service::VaultSheet> answer;
    };
    // Shared with the posted closure: on quitting this call returns early, and the closure may
    // still write its answer later.
    auto hop = std::make_shared<Hop>();
    {
      std::lock_guard lock(mutex_);
      if (quitting_) return std::nullopt;
    }
    auto keep = keep_;
    auto read = read_;
    auto* mutex = &mutex_;
    auto* changed = &changed_;
    const bool* quitting = &quitting_;
    // Captures no `this`: the host may be gone by the time the closure runs, so it holds `keep`,
    // the reader and the hop itself.
    threads::post(context_, [keep, read, mutex, changed, quitting, hop, id] {
      std::optional<service::VaultSheet> answer;
      bool gone;
      {
        std::lock_guard lock(*mutex);
        gone = *quitting;
      }
      // Read without the lock: loading and drawing a sheet takes time, and quit and busy need the
      // same mutex.
      if (!gone) answer = (*read)(id);
      std::lock_guard lock(*mutex);
      hop->answer = std::move(answer);
      hop->done = true;
      changed->notify_all();
    });
    std::unique_lock lock(mutex_);
    // The condition is shared by all hops, so a wake-up alone proves nothing; the predicate checks
    // this hop's own answer.
    changed_.wait(lock, [&] { return hop->done || quitting_; });
    if (!hop->done) return std::nullopt;
    return std::move(hop->answer);
  }

 private:
  QObject* context_;
  std::shared_ptr<void> keep_;  // the shared state the references below live in
  std::mutex& mutex_;
  std::condition_variable& changed_;
  const bool& quitting_;
  std::shared_ptr<Read> read_;
};

}  // namespace

bool obsidianOn(const shell::Defaults& defaults) { return defaults.boolean("obsidianOn").value_or(true); }

// Empty when ICU has no format for the locale or the formatting fails.
std::string dateInWords(sheets::Date when) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icu::Locale::getDefault()));
  if (!format) return {};
  icu::UnicodeString text;
  // ICU counts dates in milliseconds since 1970 as a double: one day after the epoch is 86400000.
  double ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
  format->format(ms, text, status);
  if (U_FAILURE(status)) return {};
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::vector<sheets::Uuid> plainPictureIDs(const sheets::Sheet& sheet) {
  std::vector<sheets::Uuid> out;
  for (const auto& image : sheet.images)
    if (!image.card && !image.file && !image.link) out.push_back(image.id);
  return out;
}

bool applyRenames(const Moves& renames, const std::string& vault, std::vector<sheets::SheetImage>& images) {
  // The renaming works on a sheet's JSON, so the images travel in an otherwise empty sheet and are
  // read back from the result.
  sheets::Sheet scratch = sheets::Sheet::make();
  scratch.canvasSize = {0, 0};
  scratch.images = images;
  auto json = scratch.jsonData();
  auto renamed = service::vault_renames(json ? std::string_view(*json) : std::string_view(), renames, vault);
  if (!renamed || !*renamed) return false;
  auto read = sheets::Sheet::fromJson(**renamed);
  // A different number of images means the result does not match what was sent; `images` is
  // assigned only after this check.
  if (!read || read->images.size() != images.size()) return false;
  images = std::move(read->images);
  return true;
}

VaultSync::VaultSync(Setup setup) : setup_(std::move(setup)), shared_(std::make_shared<Shared>()) {
  // One thread, so calls run one after another and a scan never overlaps a write.
  worker_.setMaxThreadCount(1);
}

// The order matters: the timer is cancelled so no new pass starts, then quit wakes a worker
// waiting for a sheet. Waiting first could hang, because this thread is the one that would have to
// answer.
VaultSync::~VaultSync() {
  if (pending_) setup_.clock.cancel(pending_);
  quit();
  threads::waitForDone(worker_);
}

void VaultSync::quit() {
  std::lock_guard lock(shared_->mutex);
  shared_->quitting = true;
  shared_->changed.notify_all();
}

// A call counts until its answer reaches the main thread, so this stays true for a moment after
// the worker is done.
bool VaultSync::busy() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->calls > 0;
}

bool VaultSync::settle(double seconds) { return threads::waitForDone(worker_, int(seconds * 1000)); }

std::optional<sheets::Workspace> VaultSync::currentWorkspace() const {
  if (setup_.workspace) return setup_.workspace();
  auto* folder = sheets::ZazezFolder::shared();
  if (!folder) return std::nullopt;
  return folder->current();
}

bool VaultSync::writesToVault() const {
  if (!obsidianOn(setup_.defaults)) return false;
  auto workspace = currentWorkspace();
  if (!workspace) return false;
  for (const auto& link : setup_.links.links(workspace->id))
    if (link.isOn) return true;
  return false;
}

// Each request restarts the wait: with 2 s asked for at 0 s and again at 1 s, the pass starts at 3
// s. When nothing is to be written, a timer already waiting is left alone, and run checks again
// whether Obsidian is on.
void VaultSync::schedule(sheets::SheetStore& store, double seconds) {
  if (!writesToVault()) return;
  if (pending_) setup_.clock.cancel(pending_);
  QPointer<sheets::SheetStore> held(&store);
  pending_ = setup_.clock.after(seconds, [this, held] {
    pending_ = 0;
    // The store may have been destroyed while the timer ran.
    if (held) run(*held);
  });
}

void VaultSync::run(sheets::SheetStore& store) {
  // However many requests come during a pass, they set one flag and lead to one further pass.
  if (running_) {
    again_ = true;
    return;
  }
  if (!obsidianOn(setup_.defaults)) return;
  auto workspace = currentWorkspace();
  if (!workspace) return;
  running_ = true;
  auto pass = std::make_shared<Pass>();
  pass->store = &store;
  pass->workspace = *workspace;
  pass->links = setup_.links.links(workspace->id);
  nextLink(pass);
}

template <class T>
void VaultSync::offMain(std::function<T()> work, std::function<void(T)> then) {
  // `shared` is copied into both closures, so the count can be lowered without going through
  // `this`.
  auto shared = shared_;
  {
    std::lock_guard lock(shared->mutex);
    // Quitting: the pass stops where it is.
    if (shared->quitting) return;
    ++shared->calls;
  }
  threads::start(worker_, [this, shared, work = std::move(work), then = std::move(then)] {
    // The answer sits behind a shared_ptr, so copying the posted closure does not copy a long list
    // of edits.
    auto answer = std::make_shared<T>(work());
    threads::post(this, [shared, answer, then] {
      {
        std::lock_guard lock(shared->mutex);
        // Lowered before `then`, which may start the next call, and the lock is released by then,
        // because offMain takes the same mutex.
        --shared->calls;
      }
      then(std::move(*answer));
    });
  });
}

// `next` moves on before the link is used, so coming back here always continues with the following
// one. With links off, on, on, the first call skips the first and writes the second, and the next
// call writes the third. A link whose vault is unknown or not found now is passed over and gets
// its turn again in a later pass.
void VaultSync::nextLink(std::shared_ptr<Pass> pass) {
  while (pass->next < pass->links.size()) {
    VaultLink link = pass->links[pass->next++];
    if (!link.isOn) continue;
    auto vault = setup_.vaults.byID(link.vault);
    if (!vault) continue;
    auto folder = setup_.vaults.folder(*vault);
    if (!folder) continue;
    writeLink(pass, link, *folder, vault->name);
    return;
  }
  finish(pass);
}

void VaultSync::writeLink(std::shared_ptr<Pass> pass, const VaultLink& link, const std::string& vaultFolder,
                          const std::string& vaultName) {
  Writer writer = writerFor(vaultFolder, vaultName, link, pass->workspace);
  std::string linkFolder = link.folder;
  offMain<Moves>(
      [writer] {
        // A writer that cannot be made counts as no moves, and the pass still goes on to the
        // sheets.
        auto writing = writer.make();
        return writing ? writing->moved_notes() : Moves{};
      },
      [this, pass, writer, vaultFolder, vaultName, linkFolder](Moves moves) {
        if (!moves.empty() && onNotesRenamed) onNotesRenamed(vaultName, moves);
        // A sheet list that cannot be read is no empty workspace: writing it would leave a
        // "deleted" note for every sheet.
        auto listed = pass->store ? pass->store->summaries() : std::nullopt;
        if (!listed) return nextLink(pass);
        std::vector<service::SheetBrief> briefs;
        for (const auto& s : *listed)
          briefs.push_back({s.id.to_string(), s.name, double(s.created.time_since_epoch().count()),
                            double(s.modified.time_since_epoch().count())});
        // Cut to whole seconds, and the date in words and the number given to the writer come from
        // the same instant.
        auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        std::string today = dateInWords(now);
        double seconds = double(now.time_since_epoch().count());
        QPointer<sheets::SheetStore> store = pass->store;
        // Held by shared_ptr because std::function needs a closure that can be copied; the
        // worker's closure keeps the host alive for the whole write.
        auto host = std::make_shared<MainThreadSheets>(
            this, shared_, shared_->mutex, shared_->changed, shared_->quitting,
            [store](const std::string& id) -> std::optional<service::VaultSheet> {
              // Runs on the main thread, where the QPointer can be checked and used without the
              // store vanishing in between.
              if (!store) return std::nullopt;
              return sheetData(*store, id);
            });
        offMain<service::VaultOutcome>(
            [writer, briefs, today, host, seconds] {
              auto writing = writer.make();
              if (!writing) return service::VaultOutcome{};
              return writing->write(briefs, today, *host, seconds);
            },
            [this, pass, vaultFolder, vaultName, linkFolder](service::VaultOutcome outcome) {
              for (const auto& problem : outcome.problems)
                qWarning("Vovadavare: vault pass: %s", problem.c_str());
              if (outcome.renamed.empty()) return nextLink(pass);
              // The notes of renamed sheets moved: cards opening them follow, as for notes the
              // user moved.
              if (onNotesRenamed) onNotesRenamed(vaultName, outcome.renamed);
              updateLinks(pass, std::move(outcome.renamed), vaultFolder, vaultName, linkFolder);
            });
      });
}

// Scans, asks if needed, then edits. Its branches end in nextLink, directly or after the edits, so
// declining or finding nothing does not hold up the remaining links.
void VaultSync::updateLinks(std::shared_ptr<Pass> pass, Moves renames, std::string vaultFolder,
                            std::string vault, std::string folder) {
  // A function, not a value: it is read before the scan, to spare it on "never", and again
  // afterwards, so an "always" set meanwhile needs no question.
  auto preference = [this] { return setup_.defaults.text(kUpdates).value_or("ask"); };
  if (preference() == "never") return nextLink(pass);
  offMain<Repointed>([renames, vaultFolder, folder] { return repoint(renames, vaultFolder, folder); },
                     [this, pass, renames, vaultFolder, vault, preference](Repointed found) {
                       // Unclear links alone raise no question, since there would be nothing to
                       // write.
                       if (found.links < 1) return nextLink(pass);
                       // Copies the edits, as the worker uses them after `found` is gone.
                       auto apply = [this, pass, vaultFolder, edits = found.edits] {
                         offMain<int>([edits, vaultFolder] { return applyEdits(edits, vaultFolder); },
                                      [this, pass](int) { nextLink(pass); });
                       };
                       if (preference() == "always") return apply();
                       // With nobody to ask, the user's notes stay as they are.
                       if (!askToUpdateLinks) return nextLink(pass);
                       LinkUpdate question;
                       question.sheet = "the sheet";
                       if (!renames.empty()) {
                         const std::string& to = renames.back().to;
                         auto slash = to.rfind('/');
                         // Only the note's own name is shown: "Work/Plan B" becomes "Plan B".
                         question.sheet = slash == std::string::npos ? to : to.substr(slash + 1);
                       }
                       question.links = found.links;
                       question.notes = int(found.edits.size());
                       question.unclear = found.unclear;
                       question.vault = vault;
                       switch (askToUpdateLinks(question)) {
                         case LinkChoice::always:
                           // Stored before the edits start, so later passes rewrite without
                           // asking.
                           setup_.defaults.setText(kUpdates, "always");
                           return apply();
                         case LinkChoice::once:
                           return apply();
                         case LinkChoice::never:
                           break;
                       }
                       nextLink(pass);
                     });
}

// `running_` and `passes` are updated before the signal, so a slot sees the pass as ended and may
// start another at once. A request that came during the pass goes through schedule, which checks
// again whether there is anything to write.
void VaultSync::finish(std::shared_ptr<Pass> pass) {
  running_ = false;
  ++passes;
  Q_EMIT passEnded();
  if (again_) {
    again_ = false;
    if (pass->store) schedule(*pass->store, 0.2);
  }
}

// Works on the calling thread, without the worker. A link that is off, has no reachable vault or
// holds no note for the sheet is passed over, so list order decides when several folders have one.
std::optional<std::string> VaultSync::obsidianLink(const sheets::Uuid& sheet,
                                                   const sheets::Workspace& workspace) {
  for (const auto& link : setup_.links.links(workspace.id)) {
    if (!link.isOn) continue;
    auto vault = setup_.vaults.byID(link.vault);
    if (!vault) continue;
    auto folder = setup_.vaults.folder(*vault);
    if (!folder) continue;
    auto writing = writerFor(*folder, vault->name, link, workspace).make();
    if (!writing) continue;
    if (auto text = writing->link(sheet.to_string())) return text;
  }
  return std::nullopt;
}

}  // namespace vaults
