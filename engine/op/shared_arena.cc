/*
 * Gives containers their handles, stores insertion values and text, and can cut all three back to
 * a checkpoint. The methods forward to one Inner that all copies share, where containers, values
 * and text each have a lock of their own. An id enters through register_container, which appends
 * to vectors sharing one index; its parent and depth are set at once for root ids, or later
 * through set_parent, the resolver and get_depth. Text and values are only appended, so ops can
 * refer to them by range, and rollback trims each part to the sizes that checkpoint_for_rollback
 * recorded.
 */
#include "engine/op/shared_arena.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/probed_erase.h"
#include "engine/ds/str_arena.h"
#include "engine/kv/yerl_mutex.h"

namespace yerl {

// Named rather than anonymous: the class below keeps these as fields, which GCC warns about
// when this file is compiled inside a unity batch.
namespace arena_parts {

// The text store's guard, a bit of the document's lock word. Typing holds it already with the
// document's locks, marked for this thread; anything else takes it for each call.
class TextGuard {
 public:
  // The test compares the word itself, not just whether some lock is held: a thread that holds one
  // arena's text lock through TextHeld still locks the word of another arena.
  [[gnu::always_inline]] explicit TextGuard(mutex_detail::LockWord& word) noexcept
      : word_(arena_detail::text_held_here == &word ? nullptr : &word) {
    if (word_) word_->lock(SharedArena::kTextLock);
  }
  TextGuard(const TextGuard&) = delete;
  TextGuard& operator=(const TextGuard&) = delete;
  [[gnu::always_inline]] ~TextGuard() {
    if (word_) word_->unlock(SharedArena::kTextLock);
  }

 private:
  // Null when the constructor took nothing, so that the destructor leaves a lock marked by
  // TextHeld to its holder.
  mutex_detail::LockWord* word_;
};

constexpr uint16_t kMaxDepth = SharedArena::kMaxContainerDepth;
// A parent chain longer than any depth can be only a cycle from malformed data.
constexpr size_t kMaxChain = size_t{kMaxDepth} + 1;

// Depth 0 stands for "not known" and passes down, so an unknown parent gives an unknown child. A
// parent at 65535 also gives 0, because adding one would wrap the 16-bit value; a parent at 3
// gives 4.
uint16_t child_depth(uint16_t parent_depth) {
  if (parent_depth == 0 || parent_depth == kMaxDepth) return 0;
  return static_cast<uint16_t>(parent_depth + 1);
}

// A named root that is not a mergeable child: it has no parent.
bool is_plain_root(const ContainerID& id) { return id.is_root() && !id.is_mergeable(); }

// Container ids to their arena index: an open-addressing table of indices into the ids, probed
// linearly. A word a slot, where a hash map's node and bucket took about fifty bytes a container.
class IdIndex {
 public:
  std::optional<uint32_t> find(const ContainerID& id, const std::vector<ContainerID>& ids) const {
    // With no slots mask() would wrap to the largest size_t and the loop would read outside the
    // table, so an empty table is answered first. Otherwise the loop is sure to meet a 0, since
    // insert keeps at least an eighth of the slots free.
    if (slots_.empty()) return std::nullopt;
    for (size_t i = home(id); slots_[i] != 0; i = (i + 1) & mask()) {
      const uint32_t index = slots_[i] - 1;
      if (ids[index] == id) return index;
    }
    return std::nullopt;
  }
  // Requires ids[index] not indexed yet.
  void insert(uint32_t index, const std::vector<ContainerID>& ids) {
    // Sixteen slots take 14 ids; the fifteenth makes 15 > 14 and doubles the table to 32. An empty
    // table has a limit of 0, so the first insert grows it to 16.
    if (size_ + 1 > slots_.size() / 8 * 7) grow(ids);
    place(index, ids);
    ++size_;
  }
  // Requires ids[index] indexed.
  void erase(uint32_t index, const std::vector<ContainerID>& ids) {
    // The search starts from the id's hash but compares stored indices, so ids[index] must still
    // hold the id while this runs.
    size_t i = home(ids[index]);
    while (slots_[i] != index + 1) i = (i + 1) & mask();
    // Clearing the slot alone would break the probe run and hide the entries behind it from find,
    // which stops at the first 0. The lambda reads an entry's home slot from ids, so the ids of
    // all entries still indexed have to be in place too.
    erase_probed(slots_, i, [&](uint32_t slot) { return home(ids[slot - 1]); });
    --size_;
  }

 private:
  // Works as a modulus because the slot count is a power of two: with 16 slots the mask is 15, and
  // a hash of 35 lands in slot 3.
  size_t mask() const { return slots_.size() - 1; }
  size_t home(const ContainerID& id) const { return std::hash<ContainerID>{}(id)&mask(); }
  void place(uint32_t index, const std::vector<ContainerID>& ids) {
    size_t i = home(ids[index]);
    while (slots_[i] != 0) i = (i + 1) & mask();
    slots_[i] = index + 1;
  }
  void grow(const std::vector<ContainerID>& ids) {
    // After the swap slots_ is the new zeroed table and old the filled one. Each index is placed
    // again because its home slot depends on the mask; size_ stays, as no id is added.
    std::vector<uint32_t> old(std::max<size_t>(16, slots_.size() * 2), 0);
    old.swap(slots_);
    for (uint32_t slot : old)
      if (slot != 0) place(slot - 1, ids);
  }

  std::vector<uint32_t> slots_;  // empty, or a power of two; an index + 1, 0 for a free slot
  size_t size_ = 0;
};

// The container table, behind the arena's readers-writer lock.
struct ArenaContainers {
  // ids, depths and parents share one index, the one inside ContainerIdx, and have to grow and
  // shrink together. A depth of 0 means that it has not been worked out.
  std::vector<ContainerID> ids;
  std::vector<uint16_t> depths;
  std::vector<ContainerIdx> roots;
  IdIndex id_index;
  // By arena index, beside ids: kNoLink while the parent is not known, kNoParent for a recorded
  // "no parent", else the parent's arena index + kFirstParent. A word, where a hash map's entry
  // took about forty bytes a container.
  static constexpr uint32_t kNoLink = 0, kNoParent = 1, kFirstParent = 2;
  std::vector<uint32_t> parents;
  std::shared_ptr<const ParentResolver> resolver;

  ContainerIdx append(const ContainerID& id) {
    const auto idx =
        ContainerIdx::from_index_and_type(static_cast<uint32_t>(ids.size()), id.container_type());
    ids.push_back(id);
    depths.push_back(0);
    parents.push_back(kNoLink);
    // The id has to be in ids before this call, since the index hashes ids[index] instead of being
    // given the id.
    id_index.insert(idx.to_index(), ids);
    return idx;
  }

  std::optional<ContainerIdx> find(const ContainerID& id) const {
    const std::optional<uint32_t> index = id_index.find(id, ids);
    if (!index) return std::nullopt;
    return ContainerIdx::from_index_and_type(*index, ids[*index].container_type());
  }

  void link(uint32_t child, std::optional<ContainerIdx> parent) {
    // A parent at arena index 5 is stored as 7, which keeps 0 and 1 free for the two special
    // states. Only the link changes here; the depth is left to the caller.
    parents[child] = parent ? parent->to_index() + kFirstParent : kNoParent;
  }
  // The recorded parent link of `child`: none when it is not known.
  std::optional<std::optional<ContainerIdx>> link_of(uint32_t child) const {
    // The two layers of optional carry three states: an empty outer one means the parent is
    // unknown, an empty inner one means the container is known to have none, and otherwise the
    // inner one holds the parent's handle.
    const uint32_t l = parents[child];
    if (l == kNoLink) return std::nullopt;
    if (l == kNoParent) return std::optional<ContainerIdx>();
    const uint32_t p = l - kFirstParent;
    return std::optional<ContainerIdx>(ContainerIdx::from_index_and_type(p, ids[p].container_type()));
  }

  ContainerIdx register_id(const ContainerID& id) {
    // Mergeable children name their parent map, which is registered after them, up the chain.
    std::vector<ContainerIdx> children;
    // first is the handle of the requested id when it was new, and last is where the walk up the
    // chain stopped. When the very first lookup succeeds, first stays empty and last is the
    // answer.
    std::optional<ContainerIdx> first;
    ContainerIdx last;
    ContainerID cur = id;
    while (true) {
      if (auto found = find(cur)) {
        last = *found;
        break;
      }
      const ContainerIdx idx = append(cur);
      if (!first) first = idx;
      // A normal id does not name its parent, so its link and depth stay unknown until set_parent
      // or the resolver supplies them.
      if (cur.is_normal()) {
        last = idx;
        break;
      }
      // Mergeable children are listed as well, because their ids are root ids even though they
      // have a parent.
      roots.push_back(idx);
      std::optional<std::pair<ContainerID, std::string>> parsed = cur.parse_mergeable();
      if (!parsed) {
        link(idx.to_index(), std::nullopt);
        depths[idx.to_index()] = 1;
        last = idx;
        break;
      }
      children.push_back(idx);
      cur = std::move(parsed->first);
    }
    // Runs from the top of the chain down, so a parent's depth is set before its child reads it.
    // For C inside B inside root A, all new, children is [C, B] and last is A: B is linked to A at
    // depth 2, then C to B at depth 3.
    for (size_t k = children.size(); k-- > 0;) {
      const ContainerIdx parent = k + 1 < children.size() ? children[k + 1] : last;
      link(children[k].to_index(), parent);
      depths[children[k].to_index()] = child_depth(depths[parent.to_index()]);
    }
    return first ? *first : last;
  }

  void check(ContainerIdx idx) const {
    if (idx.to_index() >= ids.size()) YERL_INTERNAL_ERROR("container index out of range of the arena");
  }

  void set_parent(ContainerIdx child, std::optional<ContainerIdx> parent) {
    check(child);
    if (parent) check(*parent);
    link(child.to_index(), parent);
    // When the parent's own depth is unknown the child's becomes 0, and get_depth works it out
    // later by following the link just written.
    depths[child.to_index()] = parent ? child_depth(depths[parent->to_index()]) : 1;
  }

  // Climbs until it meets a known depth, a recorded "no parent" or a plain root, then comes back
  // down and stores a depth for each container passed, so later calls can stop sooner. It can
  // register containers on the way, when the resolver names a parent that is new to the arena.
  uint16_t get_depth(ContainerIdx idx) {
    check(idx);
    std::vector<uint32_t> chain;  // containers waiting for their parent's depth, child first
    uint32_t cur = idx.to_index();
    uint16_t base = 0;
    while (true) {
      if (chain.size() > kMaxChain) return 0;
      if (depths[cur] != 0) {
        base = depths[cur];
        break;
      }
      if (const auto l = link_of(cur)) {
        if (!*l) {
          depths[cur] = 1;
          base = 1;
          break;
        }
        chain.push_back(cur);
        cur = (*l)->to_index();
        continue;
      }
      const ContainerID& id = ids[cur];
      if (is_plain_root(id)) {
        depths[cur] = 1;
        base = 1;
        break;
      }
      // Without a link only the resolver can place the container. Giving up stores nothing for it,
      // so a call made after set_parent can still succeed.
      if (!resolver) return 0;
      std::optional<ContainerID> parent_id = (*resolver)(id);
      if (!parent_id) return 0;
      ContainerIdx parent;
      if (auto found = find(*parent_id)) {
        parent = *found;
      } else {
        parent = register_id(*parent_id);
      }
      if (is_plain_root(*parent_id)) {
        if (parents[parent.to_index()] == kNoLink) link(parent.to_index(), std::nullopt);
        if (depths[parent.to_index()] == 0) depths[parent.to_index()] = 1;
      }
      // Only the depth that follows from the resolver's answer is kept here; the link itself is
      // recorded by get_parent.
      chain.push_back(cur);
      cur = parent.to_index();
    }
    // The container nearest the known ancestor was pushed last and is served first: base 1 with
    // the chain [C, B] gives B 2 and C 3. Beyond the deepest depth child_depth gives 0, and the
    // rest of the chain stays unknown.
    for (size_t k = chain.size(); k-- > 0;) {
      base = child_depth(base);
      if (base == 0) return 0;
      depths[chain[k]] = base;
    }
    return base;
  }
};

// The text store, with what rolling it back needs: where each appended text starts, since a
// slice of the store may not span two appends.
struct TextStore {
  StrArena arena;
  std::vector<uint32_t> append_starts;

  BytesSlice append(std::string_view text) {
    if (text.empty()) return BytesSlice();
    // Read before the append, while the byte total is still the offset at which the new text will
    // begin.
    append_starts.push_back(arena.totals().bytes);
    return arena.append(text);
  }
  BytesSpot append_spot(std::string_view text) {
    append_starts.push_back(arena.totals().bytes);
    return arena.append_spot(text);
  }

  uint32_t unicode_to_byte_index(uint32_t unicode) const { return arena.unicode_to_byte(unicode); }

  // Keeps the first `bytes` bytes (a boundary between appends) in a new store; slices handed out
  // earlier keep the old buffers.
  void truncate(uint32_t bytes) {
    // After appends of 4, 6 and 5 bytes the starts are 0, 4 and 10. Keeping 10 bytes copies 0..4
    // and 4..10 one by one, as a slice must stay within one append, and stops at the start 10.
    // Going through append rebuilds the totals and the list of starts.
    TextStore kept;
    for (size_t i = 0; i < append_starts.size() && append_starts[i] < bytes; ++i) {
      const uint32_t end = i + 1 < append_starts.size() ? std::min(append_starts[i + 1], bytes) : bytes;
      kept.append(arena.slice_bytes(append_starts[i], end).bytes());
    }
    *this = std::move(kept);
  }
};

}  // namespace arena_parts
using namespace arena_parts;

// The state that all copies of one SharedArena point to. With a lock for each part, adding values
// does not hold up a container lookup, and readers of the container table can share theirs.
struct SharedArena::Inner {
  mutable std::shared_mutex containers_lock;
  ArenaContainers containers;
  mutable std::mutex values_lock;
  std::vector<YerlValue> values;
  // The text store's lock and, beside it, the document's.
  mutable mutex_detail::LockWord locks;
  TextStore text;

  Inner() { locks.add_lock(SharedArena::kTextLock); }
};

SharedArena::SharedArena() : inner_(std::make_shared<Inner>()) {}

mutex_detail::LockWord* SharedArena::lock_word() const { return &inner_->locks; }

ContainerIdx SharedArena::register_container(const ContainerID& id) const {
  {
    // A known id needs only the shared lock. Two threads that both miss here still get one handle,
    // because register_id looks the id up again under the exclusive lock.
    std::shared_lock lock(inner_->containers_lock);
    if (auto found = inner_->containers.find(id)) return *found;
  }
  std::unique_lock lock(inner_->containers_lock);
  return inner_->containers.register_id(id);
}

std::optional<ContainerIdx> SharedArena::id_to_idx(const ContainerID& id) const {
  std::shared_lock lock(inner_->containers_lock);
  return inner_->containers.find(id);
}

std::optional<ContainerID> SharedArena::get_container_id(ContainerIdx idx) const {
  std::shared_lock lock(inner_->containers_lock);
  if (idx.to_index() >= inner_->containers.ids.size()) return std::nullopt;
  return inner_->containers.ids[idx.to_index()];
}

vova::Result<std::optional<ContainerIdx>, YerlError> SharedArena::get_parent(ContainerIdx idx) const {
  // The id and the resolver are copied out for use after the lock is released. The shared pointer
  // keeps the resolver alive even if set_parent_resolver replaces it meanwhile.
  std::shared_ptr<const ParentResolver> resolver;
  std::optional<ContainerID> id;
  {
    std::shared_lock lock(inner_->containers_lock);
    inner_->containers.check(idx);
    id = inner_->containers.ids[idx.to_index()];
    if (is_plain_root(*id)) return std::optional<ContainerIdx>();
    if (const auto l = inner_->containers.link_of(idx.to_index())) return *l;
    resolver = inner_->containers.resolver;
  }
  // The resolver may use the arena itself, so it runs unlocked.
  std::optional<ContainerID> parent_id;
  if (resolver) parent_id = (*resolver)(*id);
  if (!parent_id) return vova::err(YerlError::containers_not_found({*id}));
  const ContainerIdx parent = register_container(*parent_id);
  // With the link recorded, the next call is answered from the table without asking the resolver.
  set_parent(idx, parent);
  return std::optional<ContainerIdx>(parent);
}

void SharedArena::set_parent(ContainerIdx child, std::optional<ContainerIdx> parent) const {
  std::unique_lock lock(inner_->containers_lock);
  inner_->containers.set_parent(child, parent);
}

uint16_t SharedArena::get_depth(ContainerIdx idx) const {
  // Exclusive although the call looks like a read: the climb stores depths and may append
  // containers.
  std::unique_lock lock(inner_->containers_lock);
  return inner_->containers.get_depth(idx);
}

void SharedArena::set_parent_resolver(ParentResolver resolver) const {
  // An empty function becomes a null pointer, which get_parent and get_depth take as having no
  // resolver.
  auto shared = resolver ? std::make_shared<const ParentResolver>(std::move(resolver)) : nullptr;
  std::unique_lock lock(inner_->containers_lock);
  inner_->containers.resolver = std::move(shared);
}

std::vector<ContainerIdx> SharedArena::root_containers() const {
  std::shared_lock lock(inner_->containers_lock);
  return inner_->containers.roots;
}

size_t SharedArena::container_count() const {
  std::shared_lock lock(inner_->containers_lock);
  return inner_->containers.ids.size();
}

ArenaText SharedArena::alloc_str_with_slice(std::string_view text) const {
  TextGuard lock(inner_->locks);
  TextStore& store = inner_->text;
  // Taken by value, so that it still holds the earlier totals once the append has changed them.
  const StrArena::Totals before = store.arena.totals();
  if (text.empty())
    return ArenaText{store.arena.slice_bytes(before.bytes, before.bytes), before.unicode, before.unicode};
  BytesSlice stored = store.append(text);
  const StrArena::Totals& after = store.arena.totals();
  if (before.bytes > after.bytes) YERL_INTERNAL_ERROR("text store shrank while appending");
  // With 3 characters stored, a text of 2 characters gets the range 3..5, however many bytes it
  // takes.
  return ArenaText{std::move(stored), before.unicode, after.unicode};
}

ArenaSpot SharedArena::append_text(std::string_view text) const {
  TextGuard lock(inner_->locks);
  TextStore& store = inner_->text;
  const StrArena::Totals before = store.arena.totals();
  const BytesSpot stored = store.append_spot(text);
  const StrArena::Totals& after = store.arena.totals();
  if (before.bytes > after.bytes) YERL_INTERNAL_ERROR("text store shrank while appending");
  return ArenaSpot{stored, before.bytes, before.unicode, after.unicode};
}

BytesSlice SharedArena::slice_of(const ArenaSpot& spot) const {
  TextGuard lock(inner_->locks);
  // The range lies within the single append that made the spot, which a slice of the store
  // requires.
  return inner_->text.arena.slice_bytes(spot.byte_start, spot.byte_start + spot.bytes.len());
}

BytesSlice SharedArena::slice_text(uint32_t start, uint32_t end) const {
  TextGuard lock(inner_->locks);
  const TextStore& store = inner_->text;
  if (store.arena.totals().bytes == 0) return BytesSlice();
  // Checked on characters first: the byte lookup cannot go past the stored text.
  if (start > end) YERL_INTERNAL_ERROR("assertion failed: start <= end");
  if (end > store.arena.totals().unicode) YERL_INTERNAL_ERROR("assertion failed: end <= max_len");
  // Characters and bytes drift apart after the first character that is not ASCII: in "aé" the
  // characters 1..2 are the bytes 1..3.
  const uint32_t byte_start = store.unicode_to_byte_index(start);
  const uint32_t byte_end = store.unicode_to_byte_index(end);
  return store.arena.slice_bytes(byte_start, byte_end);
}

uint32_t SharedArena::text_unicode_len() const {
  TextGuard lock(inner_->locks);
  return inner_->text.arena.totals().unicode;
}

std::pair<uint32_t, uint32_t> SharedArena::alloc_values(const std::vector<YerlValue>& values) const {
  std::lock_guard lock(inner_->values_lock);
  // With 4 values stored, adding 3 gives {4, 7}, the end being exclusive. Adding none gives an
  // empty range at the current size.
  const auto start = static_cast<uint32_t>(inner_->values.size());
  inner_->values.insert(inner_->values.end(), values.begin(), values.end());
  return {start, static_cast<uint32_t>(inner_->values.size())};
}

std::optional<YerlValue> SharedArena::get_value(uint32_t index) const {
  std::lock_guard lock(inner_->values_lock);
  // An index past the end is an ordinary "none" here, while get_values treats a range past the end
  // as an internal error.
  if (index >= inner_->values.size()) return std::nullopt;
  return inner_->values[index];
}

std::vector<YerlValue> SharedArena::get_values(uint32_t start, uint32_t end) const {
  std::lock_guard lock(inner_->values_lock);
  if (start > end || end > inner_->values.size()) YERL_INTERNAL_ERROR("value range out of the arena");
  return std::vector<YerlValue>(inner_->values.begin() + start, inner_->values.begin() + end);
}

size_t SharedArena::value_count() const {
  std::lock_guard lock(inner_->values_lock);
  return inner_->values.size();
}

bool SharedArena::can_import_snapshot() const {
  {
    TextGuard lock(inner_->locks);
    if (inner_->text.arena.totals().bytes != 0) return false;
  }
  std::lock_guard lock(inner_->values_lock);
  return inner_->values.empty();
}

ArenaCheckpoint SharedArena::checkpoint_for_rollback() const {
  // The three parts are read one after the other under their own locks, so they describe one
  // moment only if nothing is added to the arena meanwhile.
  ArenaCheckpoint c;
  {
    std::shared_lock lock(inner_->containers_lock);
    c.containers = inner_->containers.ids.size();
    c.roots = inner_->containers.roots.size();
  }
  {
    std::lock_guard lock(inner_->values_lock);
    c.values = inner_->values.size();
  }
  TextGuard lock(inner_->locks);
  const StrArena& text = inner_->text.arena;
  c.text_bytes = text.totals().bytes;
  c.text_index_len = text.index().size();
  c.text_utf16 = text.totals().utf16;
  c.text_unicode = text.totals().unicode;
  return c;
}

void SharedArena::rollback(const ArenaCheckpoint& c) const {
  {
    std::unique_lock lock(inner_->containers_lock);
    ArenaContainers& t = inner_->containers;
    if (c.containers > t.ids.size()) YERL_INTERNAL_ERROR("rollback checkpoint ahead of the arena");
    // The index lets go of the new ids while the vector still holds them, since erase hashes them
    // from there; the vectors are cut only afterwards.
    for (size_t i = c.containers; i < t.ids.size(); ++i) t.id_index.erase(static_cast<uint32_t>(i), t.ids);
    t.ids.erase(t.ids.begin() + static_cast<std::ptrdiff_t>(c.containers), t.ids.end());
    if (t.depths.size() > c.containers) t.depths.resize(c.containers);
    if (t.roots.size() > c.roots) t.roots.resize(c.roots);
    t.parents.resize(c.containers);
    // A surviving container may have been linked to one that is now gone. With 3 containers kept,
    // the link value 6 means index 4 and is reset to unknown, while 4 means index 2 and stays.
    for (uint32_t& l : t.parents) {
      if (l >= ArenaContainers::kFirstParent && l - ArenaContainers::kFirstParent >= c.containers) {
        l = ArenaContainers::kNoLink;
      }
    }
  }
  {
    std::lock_guard lock(inner_->values_lock);
    if (inner_->values.size() > c.values) inner_->values.resize(c.values);
  }
  TextGuard lock(inner_->locks);
  TextStore& text = inner_->text;
  // Cutting back to nothing needs no copying, only a fresh store. When no text was added since the
  // checkpoint the byte counts are equal and the store is left as it is.
  if (c.text_bytes == 0) {
    text = TextStore{};
  } else if (c.text_bytes < text.arena.totals().bytes) {
    text.truncate(c.text_bytes);
  }
}

}  // namespace yerl
