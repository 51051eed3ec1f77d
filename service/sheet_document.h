// SheetDocument: one open sheet kept as a collaborative engine document with undo. The
// application hands it the whole sheet after each burst of canvas changes, steps undo and redo
// and reads the sheet back. Every call holds the document's lock for its whole run; a fault
// inside a call comes back as a CoreError and the document goes on from the sheet it last held
// (LiveSlot::run).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/live_sheet.h"
#include "core/doc/sheet_json_cache.h"
#include "core/edit/edits.h"
#include "core/edit/workers.h"
#include "core/records/sheet.h"
#include "service/frame.h"

namespace service {

// A live sheet and the lock that guards it, shared by every handle onto the same sheet.
struct LiveSlot {
  explicit LiveSlot(core::doc::LiveSheet sheet) : live(std::move(sheet)) {}
  ~LiveSlot();
  LiveSlot(const LiveSlot&) = delete;
  LiveSlot& operator=(const LiveSlot&) = delete;

  CallLock lock{CallLock::Poisoning::Ignore};
  core::doc::LiveSheet live;
  core::doc::SheetJsonCache applied;      // the JSON of the last apply, so the next reads only its changes
  std::optional<uint64_t> applied_stamp;  // the live sheet's stamp when it was last written from `applied`
  std::optional<uint64_t> handed_stamp;   // the live sheet's nodes stamp after the last apply of either kind
  // The live sheet's stamp while its groups are those last applied, or answered by an edit made in
  // step with what was applied: a part may then leave them out.
  std::optional<uint64_t> groups_stamp;
  // A copy of the live sheet while `spare_stamp` is its stamp: an edit works on it rather than on a
  // fresh copy of every node, and a part handed over is put into it as into the live sheet.
  core::doc::CoreSheet spare;
  std::optional<uint64_t> spare_stamp;
  // Why a big edit's write, ended after the edit answered, failed; kept until written() takes it.
  std::optional<CoreError> unwritten;
  // A big edit's write into the engine, going on on a kept thread after the edit answered. Last,
  // so the slot waits for it before anything else goes.
  core::edit::Later<std::optional<CoreError>> writing;

  // Runs `call` under the lock, after any write still going on, answering as CallLock::run does.
  // A fault inside (out of memory, say) may leave the engine's locks poisoned, and the engine
  // stops the program at their next use, its dropping included: the document is then set aside
  // for good, and before the next call touches it a fresh one is made from `live.sheet`, the sheet
  // as last written or as it was being written (its undo steps are lost).
  template <class F>
  auto run(F&& call) {
    return lock.run([&] {
      settle();
      renew();
      try {
        return call();
      } catch (...) {
        broken = true;
        throw;
      }
    });
  }

  // Waits for a write still going on; whoever holds the lock does so before touching `live`.
  void settle();

  // `live`'s engine document is not to be used again (see run).
  bool broken = false;

 private:
  // When broken, sets the engine document aside and makes a fresh one of the cached sheet; throws
  // (leaving it broken) when that fails.
  void renew();
};

using core::edit::Edit;

// The answer to an edit that changed the sheet: only what changed, so a big sheet is not written
// and read whole after every edit.
struct Edited {
  // The sheet's details, groups, pins and threads, and of its strokes and pictures only those the
  // edit made or changed, in the file's form; their z is not their place in the sheet. Handed
  // over as it is, so a big edit's things are neither written as text nor read back.
  core::SheetV1 changes;
  std::vector<core::Uuid> order;     // the id of every stroke and picture, in drawing order
  std::optional<std::string> group;  // made or chosen by group and join
  std::vector<std::string> added;    // the ids of what the edit added, in the order made
  // The engine still takes the edit in: written() tells how that ended.
  bool writing = false;
};

// One part of a level of the group tree: a group or a single thing (exactly one is set).
struct LayerPart {
  std::optional<std::string> group;
  std::optional<std::string> thing;
  std::vector<std::string> members;  // the things it holds, bottom-most first
};

class SheetDocument {
 public:
  using Bytes = std::vector<uint8_t>;

  // A new document holding the sheet given as sheet JSON.
  static Answer<std::shared_ptr<SheetDocument>> from_json(std::string_view json);
  // A document made of saved snapshots and updates, in any order.
  static Answer<std::shared_ptr<SheetDocument>> from_parts(const std::vector<Bytes>& parts);
  // A handle onto a live sheet that others may share.
  explicit SheetDocument(std::shared_ptr<LiveSlot> slot) : slot_(std::move(slot)) {}

  // Writes the whole sheet as the next version under `step`. Unreadable JSON and another sheet's
  // id change nothing.
  Answer<void> apply(std::string_view json, Step step);
  // Writes only what changed since the last apply as the next version under `step`: `json` is
  // sheet JSON with the sheet's details, groups, pins and threads and, of its strokes and
  // pictures, those that changed or came (on top of all the others); the things with ids in
  // `removed` go, everything else stays. False, with nothing written, when the document's things
  // changed otherwise since the last apply or the part does not read as such a change: the whole sheet is
  // then to be applied. An edit written before it answered (not `writing`) counts as handed: the
  // caller takes its answer into what it last handed over. With `groups_kept`, `json` holds no
  // groups and the document keeps its own, which must be those last applied or answered by such an
  // edit, with nothing written since (false otherwise).
  Answer<bool> apply_part(std::string_view json, const std::vector<core::Uuid>& removed, Step step,
                          bool groups_kept = false);
  // The caller holds the sheet this document was made from: parts may follow without a whole
  // apply first. False, changing nothing, when its things changed otherwise since it was made or
  // last applied.
  Answer<bool> held_as_made();
  Answer<bool> can_redo();
  Answer<bool> can_undo();
  // The changes `version` (bytes of version()) lacks, as an updates blob.
  Answer<Bytes> changes_since(std::span<const uint8_t> version);
  // The sheet as the document holds it now; the cache is left alone.
  Answer<std::string> current_json();
  // The clip of the named things as JSON; ids that do not read are passed over.
  Answer<std::string> copy(const std::vector<std::string>& ids);
  // Applies one structural edit under `step`. None when it changed nothing: then nothing is
  // committed. A paste clip that does not read fails before anything changes; a paste takes
  // `read` as its clip when given, which the caller read from the same text. `meanwhile`, when
  // given, sees the answer's changes and order on the calling thread as soon as they are written.
  // A big edit answers while the engine still takes it in on another thread (`writing` is set);
  // every later call waits for that write first.
  Answer<std::optional<Edited>> edit(const Edit& edit, Step step,
                                     const core::convert::CoreClip* read = nullptr,
                                     const std::function<void(const Edited&)>& meanwhile = {});
  // Waits for an edit's write still going on. Fails, once, with why such a write failed after its
  // edit answered: the document then holds the sheet as it was before that edit.
  Answer<void> written();
  // Empties the user's redo steps.
  Answer<void> forget_redo();
  // Imports changes made elsewhere; the cache and the steps stay until sheet() reads them.
  Answer<void> merge(std::span<const uint8_t> changes);
  // The parts of one level of the group tree, front-most first: inside the group `within` names,
  // or the top level when it is absent or no id.
  Answer<std::vector<LayerPart>> layers(const std::optional<std::string>& within);
  // False when there is nothing to redo; true after redoing and reading the sheet back.
  Answer<bool> redo();
  // Reads the document into the cache and answers it as sheet JSON.
  Answer<std::string> sheet();
  // The cached sheet as sheet JSON, without reading the document.
  Answer<std::string> sheet_json();
  // The cached sheet's id, upper-case.
  Answer<std::string> sheet_id();
  Answer<Bytes> snapshot();
  Answer<bool> undo();
  // The number of user undo steps.
  Answer<uint32_t> mark();
  // The count of the document's writes but saves' (ZazezStore::save_record's `taken_at`).
  Answer<uint64_t> writes();
  // The document's version as encoded version-vector bytes.
  Answer<Bytes> version();

 private:
  // Runs `call` on the live sheet under the lock; a fault becomes a CoreError.
  template <class F>
  auto locked(F&& call);

  std::shared_ptr<LiveSlot> slot_;
};

}  // namespace service
