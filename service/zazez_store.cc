/*
 * Puts the sheet store behind one lock and translates between its core types and the JSON, id and
 * path text that callers use. Each live document sits in a slot with its own lock, and slots_
 * refers to slots weakly, so it keeps no document alive. The cache of the last JSON read for a
 * save moves between saved_ and the slot of the saved sheet: it is lent after a save and fetched
 * back before the next, and lent_to_ names the borrower. Where both locks are needed, the store's
 * is taken first.
 */
#include "service/zazez_store.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/convert.h"
#include "core/doc/sheet_json_cache.h"
#include "core/records/json_forms.h"
#include "service/sheet_files.h"

namespace service {

namespace {

namespace doc = core::doc;

// The store's view of a live slot: the document under the lock every handle on it takes.
class SlotDocument final : public core::store::LiveDocument {
 public:
  explicit SlotDocument(std::shared_ptr<LiveSlot> slot) : slot_(std::move(slot)) {}

  void hold(const std::function<void(doc::LiveSheet&)>& work) override {
    // run gives a fault back as a value, so dropping it would let the store take failed work for
    // finished work.
    auto done = slot_->run([&] { work(slot_->live); });
    // A fault inside goes on to where the store's own call entered the core.
    if (!done) throw std::runtime_error(std::move(done).error().what);
  }

  // The spare copy the next edit works on stays in step: only the details changed, and those are
  // few, where its nodes are the whole sheet.
  void details_written(doc::LiveSheet& live, uint64_t was) override {
    LiveSlot& slot = *slot_;
    // A spare that was not in step before the change is left alone, since new details would pass
    // off its old nodes as current. With was at 7 and the live stamp now 8, a spare at 7 is
    // brought to 8 and one at 6 stays as it is.
    if (slot.spare_stamp != was) return;
    // Cleared first and set again last: if a step between throws, the half-built spare is not
    // marked as in step.
    slot.spare_stamp.reset();
    // Moved aside first, because the assignment below replaces the whole spare, nodes included.
    std::vector<doc::CoreNode> nodes = std::move(slot.spare.nodes);
    slot.spare = doc::details_of(live.sheet);
    slot.spare.nodes = std::move(nodes);
    slot.spare_stamp = live.sheet_stamp;
  }

  void drop_kept() override {
    (void)slot_->run([&] {
      LiveSlot& slot = *slot_;
      // Each copy goes together with its stamp, since a stamp left behind would vouch for an empty
      // copy. The live sheet is not touched.
      slot.applied = doc::SheetJsonCache();
      slot.applied_stamp.reset();
      slot.spare = doc::CoreSheet();
      slot.spare_stamp.reset();
    });
  }

  // Handles are built from this, so they share the store's slot and its lock.
  const std::shared_ptr<LiveSlot>& slot() const { return slot_; }

 private:
  std::shared_ptr<LiveSlot> slot_;
};

std::optional<std::string> json_or_none(const std::optional<doc::CoreSheet>& sheet) {
  if (!sheet) return std::nullopt;
  return sheet_to_json(*sheet);
}

std::optional<std::string> path_or_none(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return path_text(*path);
}

}  // namespace

// The callback given to the store captures this, so the object must stay at one address for as
// long as the store can make documents.
ZazezStore::ZazezStore(std::string root, std::shared_ptr<Platform> platform)
    : store_(std::move(root), std::move(platform),
             [this](doc::LiveSheet live) -> std::shared_ptr<core::store::LiveDocument> {
               // Dead entries are swept only when a document is made. In between they stay in the
               // map, so each lookup must also lock the weak pointer and test it for null.
               std::erase_if(slots_, [](const auto& kept) { return kept.second.expired(); });
               auto slot = std::make_shared<LiveSlot>(std::move(live));
               // The id is read from the slot because live has already been moved into it. An
               // older slot of the same id loses its place in the map but lives on with whoever
               // holds it.
               slots_[slot->live.sheet.id] = slot;
               return std::make_shared<SlotDocument>(std::move(slot));
             }),
      saved_(std::make_unique<core::doc::SheetJsonCache>()) {}

ZazezStore::~ZazezStore() = default;

// True when saved_ holds the lent cache again. False covers three cases: nothing was lent, the
// document is gone, or the slot's call failed.
bool ZazezStore::read_saved_back() {
  // Forgotten before the lookup, so a fetch that fails is not tried again.
  auto id = std::exchange(lent_to_, std::nullopt);
  if (!id) return false;
  auto found = slots_.find(*id);
  auto slot = found == slots_.end() ? nullptr : found->second.lock();
  if (!slot) return false;
  auto taken = slot->run([&] {
    *saved_ = std::exchange(slot->applied, doc::SheetJsonCache());
    // The slot's cache is empty now, so no stamp may claim that it matches the live sheet.
    slot->applied_stamp.reset();
  });
  return bool(taken);
}

// The pointer leads into saved_ and holds only until that cache is read into, lent or replaced, so
// callers must finish with the sheet before they call lend_saved.
vova::Result<const core::doc::CoreSheet*, core::DocError> ZazezStore::read_saved(std::string_view json) {
  (void)read_saved_back();
  // This works whether or not the cache came back; that only decides what the new text can be read
  // against.
  VOVA_TRY_VOID(saved_->read(json));
  return &saved_->sheet();
}

void ZazezStore::lend_saved(const core::Uuid& id) {
  auto found = slots_.find(id);
  auto slot = found == slots_.end() ? nullptr : found->second.lock();
  // Without a live document the cache stays in saved_, where the next read finds it directly.
  if (!slot) return;
  // Its text may not be what the live sheet was last written from: the next whole hand-over
  // compares every thing, as after any save.
  auto lent = slot->run([&] {
    slot->applied = std::exchange(*saved_, doc::SheetJsonCache());
    slot->applied_stamp.reset();
  });
  // Set only after the exchange went through, so that read_saved_back does not fetch from a slot
  // that was never given the cache.
  if (lent) lent_to_ = id;
}

// Runs the call on the store under the store's lock. A fault caught by the lock and an error
// returned by the call are folded into one Answer, so callers have a single result to check.
template <class F>
auto ZazezStore::locked(F&& call) {
  using A = std::invoke_result_t<F, core::store::SheetStore&>;
  return flatten<typename A::value_type>(lock_.run([&]() -> A { return call(store_); }));
}

Answer<std::optional<std::string>> ZazezStore::refresh_sheet(std::string_view id) {
  return locked([&](core::store::SheetStore& store) -> Answer<std::optional<std::string>> {
    VOVA_TRY(sheet, read_id(id));
    return json_or_none(store.changed_elsewhere(sheet));
  });
}

Answer<std::optional<std::string>> ZazezStore::remove(std::string_view id) {
  return locked([&](core::store::SheetStore& store) -> Answer<std::optional<std::string>> {
    VOVA_TRY(sheet, read_id(id));
    return path_or_none(store.remove(sheet));
  });
}

Answer<std::optional<std::shared_ptr<SheetDocument>>> ZazezStore::adopt(
    std::string_view id, std::optional<std::string_view> fresh) {
  using Handle = std::optional<std::shared_ptr<SheetDocument>>;
  return locked([&](core::store::SheetStore& store) -> Answer<Handle> {
    std::optional<doc::CoreSheet> given;
    // The JSON is read before the id, so its error comes first when both are bad, and the store is
    // asked for nothing until both are good.
    if (fresh) {
      VOVA_TRY(read, sheet_from_json(*fresh));
      given = std::move(read);
    }
    VOVA_TRY(sheet, read_id(id));
    auto document = store.document(sheet, given);
    // The store having no document is a success without a handle, not an error.
    if (!document) return Handle();
    // The cast relies on the store's documents coming from the constructor's callback, which makes
    // a SlotDocument. A store that handed out another kind would make this undefined behaviour.
    return Handle(std::make_shared<SheetDocument>(static_cast<SlotDocument&>(*document).slot()));
  });
}

Answer<bool> ZazezStore::take_read(core::store::ReadAhead read) {
  return locked(
      [&](core::store::SheetStore& store) -> Answer<bool> { return store.take_read(std::move(read)); });
}

Answer<std::optional<std::string>> ZazezStore::duplicate(std::string_view id, double now) {
  return locked([&](core::store::SheetStore& store) -> Answer<std::optional<std::string>> {
    VOVA_TRY(sheet, read_id(id));
    return json_or_none(store.duplicate(sheet, now));
  });
}

Answer<std::optional<std::string>> ZazezStore::file_path(std::string_view relative) {
  return locked([&](core::store::SheetStore& store) -> Answer<std::optional<std::string>> {
    return path_or_none(store.find(relative));
  });
}

Answer<std::string> ZazezStore::folder_name(std::string_view id, double created) {
  return locked([&](core::store::SheetStore& store) -> Answer<std::string> {
    VOVA_TRY(sheet, read_id(id));
    return path_text(store.folder(sheet, created));
  });
}

Answer<void> ZazezStore::forget_cache() {
  return locked([](core::store::SheetStore& store) -> Answer<void> {
    store.forget();
    return {};
  });
}

Answer<void> ZazezStore::drop_kept() {
  return locked([&](core::store::SheetStore& store) -> Answer<void> {
    // Covers the cache only while it is at home; one that is lent sits in a slot's applied, which
    // SlotDocument::drop_kept clears.
    saved_ = std::make_unique<core::doc::SheetJsonCache>();
    store.drop_kept();
    return {};
  });
}

Answer<void> ZazezStore::release_history() {
  return locked([&](core::store::SheetStore& store) -> Answer<void> {
    store.release_history();
    return {};
  });
}

Answer<std::optional<ZazezStore::Loaded>> ZazezStore::load_sheet(std::string_view id) {
  return locked([&](core::store::SheetStore& store) -> Answer<std::optional<Loaded>> {
    VOVA_TRY(sheet, read_id(id));
    auto loaded = store.load(sheet);
    if (!loaded) return std::optional<Loaded>();
    // Written before the sheet is moved into the result on the next line.
    std::string json = sheet_to_json(*loaded);
    return std::optional<Loaded>(Loaded{std::move(json), std::move(*loaded)});
  });
}

Answer<std::optional<std::string>> ZazezStore::read_sheet_file(std::string_view id) {
  return locked([&](core::store::SheetStore& store) -> Answer<std::optional<std::string>> {
    VOVA_TRY(sheet, read_id(id));
    return json_or_none(store.peek(sheet));
  });
}

Answer<std::optional<std::string>> ZazezStore::rename(std::string_view id,
                                                      std::optional<std::string_view> name) {
  return locked([&](core::store::SheetStore& store) -> Answer<std::optional<std::string>> {
    VOVA_TRY(sheet, read_id(id));
    std::optional<std::string> named;
    // A missing name reaches the store as none and not as an empty text, so the two stay distinct.
    if (name) named = std::string(*name);
    return json_or_none(store.rename(sheet, named));
  });
}

namespace {

// Whether the things of `written` are those of `given` but for the depths given to things that
// had none, which were on top of the rest and stay there in the same order.
template <class Thing>
bool same_but_new_depths(const std::vector<Thing>& given, const std::vector<Thing>& written) {
  if (given.size() != written.size()) return false;
  // Things are matched by position, so the same things in another order count as different. Given
  // depths 1 and none, written depths 1 and 2 pass if all else is equal.
  for (size_t i = 0; i < given.size(); ++i) {
    if (given[i].z == written[i].z) {
      if (!(given[i] == written[i])) return false;
      continue;
    }
    // Only an absent depth may differ: a 3 that became a 2 is a real change.
    if (given[i].z) return false;
    // Copied only when a depth was filled in; things with an unchanged depth are compared in
    // place.
    Thing placed = given[i];
    placed.z = written[i].z;
    if (!(placed == written[i])) return false;
  }
  return true;
}

// A field added to sheets must be compared below too.
static_assert(core::json::detail::field_count<core::SheetV1> == 10);

// The allowance for depths reaches only strokes and images; a difference in any other field gives
// false. Those two lists stand last, so a difference in the other fields ends the comparison
// before they are walked.
bool same_but_new_depths(const core::SheetV1& given, const core::SheetV1& written) {
  return given.id == written.id && given.name == written.name && given.created == written.created &&
         given.modified == written.modified && given.canvas_size == written.canvas_size &&
         given.group_parents == written.group_parents && given.pins == written.pins &&
         given.threads == written.threads && same_but_new_depths(given.strokes, written.strokes) &&
         same_but_new_depths(given.images, written.images);
}

std::vector<core::Uuid> kept_ids(const std::vector<std::string>& keeping) {
  std::vector<core::Uuid> kept;
  for (const std::string& text : keeping) {
    // A text that is no id is passed over and does not fail the save, but the store is not told of
    // it.
    if (auto id = core::Uuid::parse(text)) kept.push_back(*id);
  }
  return kept;
}

}  // namespace

Answer<std::string> ZazezStore::save(std::string_view json, const std::vector<std::string>& keeping) {
  return locked([&](core::store::SheetStore& store) -> Answer<std::string> {
    auto read = read_saved(json);
    if (!read) return vova::err(failed(read.error()));
    const doc::CoreSheet& sheet = **read;
    // Copied out because sheet refers into saved_, which lend_saved empties while the id is still
    // needed.
    const core::Uuid id = sheet.id;
    auto saved = store.save(sheet, kept_ids(keeping));
    // Done before the result is looked at, so the cache is lent after a failed save as well as a
    // good one.
    lend_saved(id);
    if (!saved) return vova::err(failed(saved.error()));
    // The file's text is the saved sheet's JSON: it need not be written twice.
    if (auto text = store.file_text(id)) return std::move(*text);
    return sheet_to_json(*saved);
  });
}

Answer<ZazezStore::SavedRecord> ZazezStore::save_record(std::string_view json,
                                                        const std::vector<std::string>& keeping,
                                                        std::optional<uint64_t> taken_at) {
  return locked([&](core::store::SheetStore& store) -> Answer<SavedRecord> {
    auto read = read_saved(json);
    if (!read) return vova::err(failed(read.error()));
    SavedRecord out;
    const doc::CoreSheet& sheet = **read;
    const core::Uuid id = sheet.id;
    auto saved = store.save_shared(sheet, kept_ids(keeping), taken_at);
    if (!saved) {
      // Lent separately on this path, because a successful save still needs saved_ for the
      // comparison below.
      lend_saved(id);
      return vova::err(failed(saved.error()));
    }
    out.sheet = std::move(*saved);
    out.record = store.written_record(id);
    // When the store has no written record, one is converted from the saved sheet, so a successful
    // answer has a record either way.
    if (!out.record) out.record = std::make_shared<core::SheetV1>(core::convert::sheet_for_file(*out.sheet));
    // Compared as read, not as text: most often it holds, and the app then converts nothing back.
    const core::SheetV1* given = saved_->file();
    // Without a file form of the given sheet there is nothing to compare, and the answer is false:
    // the app then takes the record as changed.
    out.as_given = given && same_but_new_depths(*given, *out.record);
    // Asked under the same hold of the lock as the save, so no other call through this store can
    // come between and change what these answers describe.
    out.merged = store.merged_outside();
    out.newer = store.saved_newer();
    out.mark = store.written_mark(id);
    // Comes last because both sheet and given point into saved_.
    lend_saved(id);
    return out;
  });
}

// Plants a cache that was read elsewhere in the sheet's slot, so that its next save has something
// to read against. The cache is moved from only inside the slot's call, so when there is no live
// document the caller still has it.
Answer<bool> ZazezStore::prime_saved(std::string_view id, core::doc::SheetJsonCache&& read) {
  return locked([&](core::store::SheetStore&) -> Answer<bool> {
    VOVA_TRY(sheet, read_id(id));
    auto found = slots_.find(sheet);
    auto slot = found == slots_.end() ? nullptr : found->second.lock();
    if (!slot) return false;
    // The text of the last save, wherever it is, is not read against any more.
    if (lent_to_ && *lent_to_ != sheet) (void)read_saved_back();
    *saved_ = doc::SheetJsonCache();
    // Lent to its document, as a save leaves it.
    auto lent = slot->run([&] {
      slot->applied = std::move(read);
      // No stamp is given, since nothing here shows that the text matches the live sheet.
      slot->applied_stamp.reset();
    });
    if (!lent) return false;
    // From here read_saved_back finds the cache just as if lend_saved had put it there.
    lent_to_ = sheet;
    return true;
  });
}

Answer<std::optional<std::string>> ZazezStore::folder(std::string_view id) {
  return locked([&](core::store::SheetStore& store) -> Answer<std::optional<std::string>> {
    VOVA_TRY(sheet, read_id(id));
    // None here means the store knows of no saved folder for the sheet; a bad id is an error
    // instead.
    return path_or_none(store.saved_folder(sheet));
  });
}

Answer<core::json::Layout> ZazezStore::layout(std::string_view id) {
  return locked([&](core::store::SheetStore& store) -> Answer<core::json::Layout> {
    VOVA_TRY(sheet, read_id(id));
    return store.layout(sheet);
  });
}

Answer<void> ZazezStore::set_folders(std::vector<std::string> folders) {
  return locked([&](core::store::SheetStore& store) -> Answer<void> {
    store.set_search(std::move(folders));
    return {};
  });
}

Answer<void> ZazezStore::set_utc_offset(int32_t offset) {
  return locked([&](core::store::SheetStore& store) -> Answer<void> {
    store.set_utc_offset(offset);
    return {};
  });
}

Answer<std::vector<ListedSheet>> ZazezStore::list() {
  return locked([](core::store::SheetStore& store) -> Answer<std::vector<ListedSheet>> {
    std::vector<ListedSheet> listed;
    for (core::store::Summary& row : store.summaries()) {
      listed.push_back(ListedSheet{row.id.to_string(), std::move(row.name), row.created, row.modified,
                                   path_text(row.folder), row.changed});
    }
    return listed;
  });
}

Answer<std::vector<UnreadSheet>> ZazezStore::unreadable() {
  return locked([](core::store::SheetStore& store) -> Answer<std::vector<UnreadSheet>> {
    std::vector<UnreadSheet> out;
    // A folder is listed even when no id came with it, so an unreadable sheet is not lost from
    // view.
    for (auto& [folder, id] : store.unreadable())
      out.push_back(UnreadSheet{path_text(folder), id ? std::optional(id->to_string()) : std::nullopt});
    return out;
  });
}

}  // namespace service
