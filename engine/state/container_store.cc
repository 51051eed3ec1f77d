/*
 * Keeps the state of a document's containers in two layers: a table of wrappers indexed by
 * container index, and a key-value store of encoded entries keyed by container id. Reads look in
 * the table first and load from the store on a miss; mutable access clears a wrapper's flushed
 * mark, and encode_all later writes the unflushed ones back. The touch method bounds how many
 * flushed wrappers stay cached, and an eviction makes load_wrapper walk the store again. After
 * decode the table starts empty and fills on demand.
 */
#include "engine/state/container_store.h"

#include <algorithm>

#include "engine/base/mergeable.h"
#include "engine/codec/version_codec.h"

namespace yerl {

namespace {

// Whether a container's value shows nothing; unknown containers are never empty.
bool is_empty_value(const YerlValue& v) {
  if (const YerlStringValue* s = v.as_string()) return s->size() == 0;
  if (const YerlListValue* l = v.as_list()) return l->size() == 0;
  if (const YerlMapValue* m = v.as_map()) return m->size() == 0;
  // A counter shows as a double, so one standing at 0 counts as empty.
  if (const double* d = v.as_double()) return *d == 0.0;
  return false;
}

std::vector<uint8_t> key_of(const ContainerID& id) { return id.to_bytes(); }

// A map keeps a mergeable child as a marker, which its state and stored value hold as they are;
// whoever reads the map's value sees the child instead. Maps hold many byte strings and almost
// never a marker: the map is copied only when it holds one.
YerlValue with_mergeable_children(YerlValue value, const std::optional<ContainerID>& id) {
  const YerlMapValue* map = value.as_map();
  // Markers are parsed against the map's own id, so without an id the value is returned as it
  // stands.
  if (!map || !id) return value;
  const auto& entries = map->entries();
  const auto is_marker = [&](const auto& e) {
    const YerlBinaryValue* b = e.second.as_binary();
    // The size test comes first because it is cheap and spares most byte strings the parse.
    return b && b->size() == 8 && parse_mergeable_marker(e.second, *id, e.first).has_value();
  };
  if (std::none_of(entries.begin(), entries.end(), is_marker)) return value;
  YerlMap shown;
  shown.reserve(entries.size());
  for (const auto& [key, v] : entries) shown.emplace(key, translate_mergeable_marker_value(v, *id, key));
  return YerlValue::map(std::move(shown));
}

}  // namespace

ContainerStore::ContainerStore(SharedArena arena, std::shared_ptr<HiddenEmptyRoots> hidden_roots)
    : arena_(std::move(arena)), hidden_roots_(std::move(hidden_roots)) {
  // encode_all locks this object's mutex without a null check, so there must always be one.
  if (!hidden_roots_) hidden_roots_ = std::make_shared<HiddenEmptyRoots>();
}

// Only ever grows; a smaller n changes nothing. Growing the last chunk can move its slots, so a
// wrapper pointer held from before need not survive a call that adds a slot.
void ContainerStore::Slots::resize(size_t n) {
  while (size_ < n) {
    if (chunks_.empty() || chunks_.back().size() == kChunk) chunks_.emplace_back();
    std::vector<Slot>& last = chunks_.back();
    // Fills the last chunk as far as it goes and leaves the rest to the next pass. With 5 slots in
    // it and 3 more needed, want is 8, unless kChunk is smaller.
    const size_t want = std::min(kChunk, last.size() + (n - size_));
    // Doubling keeps one-by-one growth cheap, and the cap keeps a chunk from reserving past
    // kChunk: at capacity 8, a want of 9 reserves 16 if kChunk allows.
    if (want > last.capacity()) last.reserve(std::min(kChunk, std::max(want, 2 * last.capacity())));
    // Must come before the resize, as it counts the added slots from the chunk's old size.
    size_ += want - last.size();
    last.resize(want);
  }
}

// Puts a wrapper in its slot, growing the table first when the index lies beyond it, and hands
// back what was there.
std::optional<ContainerWrapper> ContainerStore::wrapper_at(ContainerIdx idx, ContainerWrapper wrapper) {
  const size_t i = idx.to_index();
  if (i >= slots_.size()) slots_.resize(i + 1);
  std::optional<ContainerWrapper> old = slots_[i].take();
  slots_[i] = std::move(wrapper);
  return old;
}

// A stored entry wins over a fresh empty state, so content already encoded is not hidden by a new
// container. The slot is overwritten either way, which is why callers check memory first.
vova::Result<ContainerWrapper*, YerlError> ContainerStore::load_or_create(ContainerIdx idx) {
  std::optional<ContainerID> id = arena_.get_container_id(idx);
  if (!id) internal_error("assertion failed: container index is registered");
  if (std::optional<SharedBytes> bytes = kv_.get(key_of(*id))) {
    VOVA_TRY(w, ContainerWrapper::try_new_from_bytes(std::move(*bytes)));
    wrapper_at(idx, std::move(w));
  } else {
    wrapper_at(idx, ContainerWrapper::new_decoded(ContainerState::new_empty(idx), arena_));
  }
  return &*slots_[idx.to_index()];
}

vova::Result<ContainerState*, YerlError> ContainerStore::get_or_create_mut(ContainerIdx idx) {
  ContainerWrapper* w = in_memory(idx);
  if (!w) {
    VOVA_TRY(loaded, load_or_create(idx));
    w = loaded;
  }
  if (!w->decoded_state()) VOVA_TRY_VOID(w->decode_state(idx));
  // The caller may change the state through the returned pointer. Left flushed, the wrapper would
  // be skipped by encode_all and could be evicted by touch, and the change would be lost.
  w->flushed = false;
  return w->decoded_state();
}

// Creates nothing: a null pointer in a successful result means the container is neither in memory
// nor stored, while an error means its entry could not be read.
vova::Result<ContainerWrapper*, YerlError> ContainerStore::get_state(ContainerIdx idx) {
  if (ContainerWrapper* w = in_memory(idx)) return w;
  std::optional<ContainerID> id = arena_.get_container_id(idx);
  if (!id) return static_cast<ContainerWrapper*>(nullptr);
  std::optional<SharedBytes> bytes = kv_.get(key_of(*id));
  if (!bytes) return static_cast<ContainerWrapper*>(nullptr);
  VOVA_TRY(w, ContainerWrapper::try_new_from_bytes(std::move(*bytes)));
  wrapper_at(idx, std::move(w));
  return &*slots_[idx.to_index()];
}

vova::Result<const ContainerState*, YerlError> ContainerStore::get_decoded_state(ContainerIdx idx) {
  VOVA_TRY(w, get_state(idx));
  if (!w) return static_cast<const ContainerState*>(nullptr);
  if (!w->decoded_state()) VOVA_TRY_VOID(w->decode_state(idx));
  // The flushed mark is left alone, so reading a state does not cause it to be written again.
  return static_cast<const ContainerState*>(w->decoded_state());
}

vova::Result<ContainerState*, YerlError> ContainerStore::get_decoded_state_mut(ContainerIdx idx) {
  VOVA_TRY(w, get_state(idx));
  if (!w) return static_cast<ContainerState*>(nullptr);
  VOVA_TRY_VOID(w->decode_state(idx));
  w->flushed = false;
  return w->decoded_state();
}

vova::Result<ContainerIdx, YerlError> ContainerStore::ensure_container(const ContainerID& id) {
  const ContainerIdx idx = arena_.register_container(id);
  ContainerWrapper* w = in_memory(idx);
  // A wrapper of another kind in the slot does not count as this container and is replaced from
  // the store or by an empty state.
  if (!w || !(w->kind() == id.container_type())) VOVA_TRY_VOID(load_or_create(idx));
  return idx;
}

// Looks the id up without registering it. The store is asked last, because a container may be
// stored without being loaded, or may have been evicted.
bool ContainerStore::contains_id(const ContainerID& id) const {
  if (std::optional<ContainerIdx> idx = arena_.id_to_idx(id)) {
    const size_t i = idx->to_index();
    if (i < slots_.size() && slots_[i] && slots_[i]->kind() == id.container_type()) return true;
  }
  return kv_.get(key_of(id)).has_value();
}

vova::Result<YerlValue, YerlError> ContainerStore::get_value(ContainerIdx idx) {
  VOVA_TRY(value, with_wrapper(
                      idx, [idx](ContainerWrapper& w) { return w.get_value(idx); },
                      container_default_value(idx.get_type())));
  // Only maps carry mergeable markers. get_map_entries and map_get do not go through this step.
  if (idx.get_type() != ContainerType::Map) return value;
  return with_mergeable_children(std::move(value), arena_.get_container_id(idx));
}

vova::Result<std::vector<std::pair<InternalString, YerlValue>>, YerlError> ContainerStore::get_map_entries(
    ContainerIdx idx) {
  return with_wrapper(
      idx, [idx](ContainerWrapper& w) { return w.map_entries(idx); },
      std::vector<std::pair<InternalString, YerlValue>>{});
}

vova::Result<std::optional<YerlValue>, YerlError> ContainerStore::map_get(ContainerIdx idx,
                                                                          std::string_view key) {
  return with_wrapper(
      idx, [idx, key](ContainerWrapper& w) { return w.map_get(idx, key); }, std::optional<YerlValue>());
}

vova::Result<size_t, YerlError> ContainerStore::list_len(ContainerIdx idx) {
  return with_wrapper(
      idx, [idx](ContainerWrapper& w) { return w.list_len(idx); }, size_t{0});
}

vova::Result<std::optional<YerlValue>, YerlError> ContainerStore::list_get(ContainerIdx idx, size_t index) {
  return with_wrapper(
      idx, [idx, index](ContainerWrapper& w) { return w.list_get(idx, index); }, std::optional<YerlValue>());
}

vova::Result<std::optional<uint64_t>, YerlError> ContainerStore::text_len(ContainerIdx idx, PosType unit) {
  return with_wrapper(
      idx, [idx, unit](ContainerWrapper& w) { return w.text_len(idx, unit); }, std::optional<uint64_t>());
}

void ContainerStore::touch(ContainerIdx idx) {
  // Only a flushed wrapper that still holds its lazy value can be dropped; evicting one with
  // unwritten changes would lose them.
  auto eligible = [](const ContainerWrapper* w) { return w && w->flushed && w->is_lazy_with_value(); };
  ContainerWrapper* w = in_memory(idx);
  if (!eligible(w)) return;
  if (!w->queued) {
    w->queued = true;
    clock_.push_back(idx);
  }
  w->recently_used = true;
  while (clock_.size() > kCacheLimit) {
    const ContainerIdx front = clock_.front();
    clock_.pop_front();
    ContainerWrapper* f = in_memory(front);
    if (!eligible(f)) continue;
    // A recently used wrapper gets one more round: its mark is cleared and it goes to the back. If
    // every mark is set, the first pass clears them all and the wrapper that was first in line is
    // evicted on the second, so the loop ends.
    if (std::exchange(f->recently_used, false)) {
      clock_.push_back(front);
      continue;
    }
    f->queued = false;
    slots_[front.to_index()].reset();
    // Tells load_wrapper that the table is no longer complete, even at load level 2.
    evicted_ = true;
  }
}

vova::Result<void, YerlError> ContainerStore::encode_all() {
  std::vector<std::vector<uint8_t>> removals;
  std::vector<std::pair<std::vector<uint8_t>, SharedBytes>> writes;
  {
    std::lock_guard<std::mutex> lock(hidden_roots_->mutex);
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i]) continue;
      ContainerWrapper& w = *slots_[i];
      const ContainerIdx idx = slot_idx(i, w);
      std::optional<ContainerID> id = arena_.get_container_id(idx);
      if (!id) internal_error("assertion failed: stored container is registered");
      // This comes before the flushed check, so a root hidden after it was last written still has
      // its stored entry removed once its value is empty.
      if (id->is_root() && !hidden_roots_->ids.empty() && hidden_roots_->ids.count(*id) &&
          (w.is_decoded() || w.is_lazy_with_value())) {
        VOVA_TRY(value, w.get_value_readonly(idx));
        if (is_empty_value(value)) {
          removals.push_back(key_of(*id));
          w.flushed = true;
          continue;
        }
      }
      if (w.flushed) continue;
      if (w.is_decoded() && w.depth() == 0) {
        // Created before its place was known; take it from the arena now.
        ContainerState state = std::move(*w.decoded_state());
        // The move above leaves the old wrapper hollow, so it is replaced as a whole before it is
        // encoded.
        w = ContainerWrapper::new_decoded(std::move(state), arena_);
      }
      VOVA_TRY(bytes, w.encode());
      w.flushed = true;
      writes.emplace_back(key_of(*id), std::move(bytes));
    }
  }
  for (const auto& key : removals) kv_.remove(key);
  for (auto& [key, bytes] : writes) kv_.set(key, std::move(bytes));
  return {};
}

vova::Result<std::optional<Frontiers>, YerlError> ContainerStore::decode(SharedBytes bytes) {
  if (!kv_.is_empty()) internal_error("assertion failed: the state store decodes only into an empty store");
  if (auto imported = kv_.import_all(std::move(bytes)); !imported) {
    return vova::err(YerlError::decode_error(std::move(imported).error()));
  }
  std::optional<Frontiers> frontiers;
  // The frontiers share the store with the containers, but their key is not a container id. They
  // are taken out here because load_wrapper and register_stored_roots parse each key as one.
  if (std::optional<SharedBytes> fr = kv_.remove(state_frontiers_key())) {
    VOVA_TRY(f, decode_frontiers(fr->view()));
    frontiers = std::move(f);
  }
  KvWrapper shared(kv_.store());
  // The resolver captures its own wrapper of the store and not this object, and lets the arena
  // find a parent from the stored header without loading the container.
  arena_.set_parent_resolver([shared](const ContainerID& id) -> std::optional<ContainerID> {
    std::optional<SharedBytes> entry = shared.get(id.to_bytes());
    if (!entry) return std::nullopt;
    auto header = ContainerWrapper::parse_header(entry->view());
    if (!header) return std::nullopt;  // the arena then reports the container as not found
    return header->parent;
  });
  slots_.clear();
  clock_.clear();
  evicted_ = false;
  // Level 0 means nothing stored is registered yet, 1 that the roots are, and 2 that the wrappers
  // were loaded.
  load_level_ = 0;
  return frontiers;
}

vova::Result<void, YerlError> ContainerStore::load_wrapper() {
  if (load_level_ == 2 && !evicted_) return {};
  for (KvPair& entry : kv_.collect_entries()) {
    VOVA_TRY(id, ContainerID::try_from_bytes(entry.first.data(), entry.first.size()));
    const ContainerIdx idx = arena_.register_container(id);
    ContainerWrapper* w = in_memory(idx);
    // A wrapper already in memory is kept, since it may hold changes that the stored entry lacks.
    if (w && w->kind() == id.container_type()) continue;
    VOVA_TRY(loaded, ContainerWrapper::try_new_from_bytes(std::move(entry.second)));
    wrapper_at(idx, std::move(loaded));
  }
  evicted_ = false;
  load_level_ = 2;
  return {};
}

vova::Result<void, YerlError> ContainerStore::register_stored_roots() {
  // Level 2 also suffices, because load_wrapper registers each stored container, roots included.
  // This walk reads keys alone, so it is the cheaper way to learn the roots.
  if (load_level_ != 0) return {};
  for (const SharedBytes& key : kv_.collect_keys()) {
    VOVA_TRY(id, ContainerID::try_from_bytes(key.data(), key.size()));
    if (id.is_root()) arena_.register_container(id);
  }
  load_level_ = 1;
  return {};
}

}  // namespace yerl
