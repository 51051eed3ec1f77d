// ContainerStore: the current state of every container of a document. Each container is kept in
// a ContainerWrapper that may hold only its stored entry, the entry with its value decoded, or its
// decoded state; the stored entries of all containers live in the state key-value store. States
// are decoded only when first needed, and wrappers that hold only bytes and a value are dropped
// again (second-chance cache of 2048) since they can be reloaded at any time.
//
// Corrupt stored entries are reported as errors by every operation that may meet them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/kv/kv_wrapper.h"
#include "engine/op/shared_arena.h"
#include "engine/state/container_wrapper.h"

namespace yerl {

// An exported state table may also hold, under this key, the frontiers of the state it holds.
inline constexpr uint8_t kStateFrontiersKey[] = {'f', 'r'};
inline ByteSpan state_frontiers_key() { return ByteSpan(kStateFrontiersKey, 2); }
inline bool is_state_frontiers_key(ByteSpan key) {
  return key.size() == 2 && key[0] == kStateFrontiersKey[0] && key[1] == kStateFrontiersKey[1];
}

// Root containers whose stored entries are removed while their value is empty.
struct HiddenEmptyRoots {
  std::mutex mutex;
  std::unordered_set<ContainerID> ids;
};

class ContainerStore {
 public:
  static constexpr size_t kCacheLimit = 2048;

  explicit ContainerStore(SharedArena arena, std::shared_ptr<HiddenEmptyRoots> hidden_roots = nullptr);

  const SharedArena& arena() const { return arena_; }
  const KvWrapper& kv() const { return kv_; }
  bool evicted() const { return evicted_; }
  uint8_t load_level() const { return load_level_; }
  // Present only for a state that came from a shallow snapshot.
  std::optional<KvWrapper> shallow_root_store;

  // The decoded state, created empty when the container has none; the wrapper is no longer flushed.
  vova::Result<ContainerState*, YerlError> get_or_create_mut(ContainerIdx idx);
  // The wrapper, loaded from the stored entry when needed; null when the container is nowhere.
  vova::Result<ContainerWrapper*, YerlError> get_state(ContainerIdx idx);
  vova::Result<const ContainerState*, YerlError> get_decoded_state(ContainerIdx idx);
  vova::Result<ContainerState*, YerlError> get_decoded_state_mut(ContainerIdx idx);
  // The wrapper when it is in memory with its state decoded; null otherwise. Loads, creates and
  // marks nothing: for the edits that run on every keystroke.
  ContainerWrapper* decoded_in_memory(ContainerIdx idx) {
    ContainerWrapper* w = in_memory(idx);
    return w && w->is_decoded() ? w : nullptr;
  }
  // Registers the id and makes sure a wrapper of its kind exists, without decoding anything.
  vova::Result<ContainerIdx, YerlError> ensure_container(const ContainerID& id);
  bool contains_id(const ContainerID& id) const;

  // Runs `query` (wrapper -> Result<T>) on the container's wrapper without creating an empty
  // state; `fallback` when the container is neither in memory nor stored.
  template <class T, class Query>
  vova::Result<T, YerlError> with_wrapper(ContainerIdx idx, Query&& query, T fallback);

  // The container's value; the default value of its kind when it is nowhere.
  vova::Result<YerlValue, YerlError> get_value(ContainerIdx idx);
  vova::Result<std::vector<std::pair<InternalString, YerlValue>>, YerlError> get_map_entries(
      ContainerIdx idx);
  vova::Result<std::optional<YerlValue>, YerlError> map_get(ContainerIdx idx, std::string_view key);
  // Reads of lists and texts from their values: nothing is created for a container nobody wrote
  // and nothing is marked changed. 0 or none when the container is nowhere.
  vova::Result<size_t, YerlError> list_len(ContainerIdx idx);
  vova::Result<std::optional<YerlValue>, YerlError> list_get(ContainerIdx idx, size_t index);
  vova::Result<std::optional<uint64_t>, YerlError> text_unicode_len(ContainerIdx idx) {
    return text_len(idx, PosType::Unicode);
  }
  // In UTF-8 bytes, UTF-16 code units or Unicode scalar values.
  vova::Result<std::optional<uint64_t>, YerlError> text_len(ContainerIdx idx, PosType unit);

  // Writes every changed container into the state key-value store.
  vova::Result<void, YerlError> encode_all();
  // Imports an exported state key-value store into this empty store; answers the frontiers it
  // carried under "fr".
  vova::Result<std::optional<Frontiers>, YerlError> decode(SharedBytes bytes);
  // Gives every stored container a wrapper.
  vova::Result<void, YerlError> load_wrapper();
  // Registers every stored root container in the arena.
  vova::Result<void, YerlError> register_stored_roots();

  // Puts a wrapper in the slot of `idx` and answers the one it replaces.
  std::optional<ContainerWrapper> wrapper_at(ContainerIdx idx, ContainerWrapper wrapper);
  // Records a read for the cache.
  void touch(ContainerIdx idx);
  // The wrapper in memory at a slot, if any; for walks over all containers.
  size_t slot_count() const { return slots_.size(); }
  ContainerWrapper* slot(size_t index) { return slots_[index] ? &*slots_[index] : nullptr; }
  // The handle of a slot's container, from the slot and its wrapper's kind.
  static ContainerIdx slot_idx(size_t index, const ContainerWrapper& w) {
    return ContainerIdx::from_index_and_type(static_cast<uint32_t>(index), w.kind());
  }

 private:
  vova::Result<ContainerWrapper*, YerlError> load_or_create(ContainerIdx idx);
  ContainerWrapper* in_memory(ContainerIdx idx) {
    const size_t i = idx.to_index();
    return i < slots_.size() && slots_[i] ? &*slots_[i] : nullptr;
  }

  // The wrappers by arena index, in chunks of kChunk: a document of many containers holds no
  // unused half of a doubled vector, and growing moves only the last chunk.
  // A slot holds a wrapper or a vacant one, which takes no more room than an optional's flag.
  class Slot {
   public:
    Slot() : w_(ContainerWrapper::vacant()) {}
    explicit operator bool() const { return !w_.is_vacant(); }
    ContainerWrapper& operator*() { return w_; }
    ContainerWrapper* operator->() { return &w_; }
    const ContainerWrapper* operator->() const { return &w_; }
    void reset() { w_ = ContainerWrapper::vacant(); }
    Slot& operator=(ContainerWrapper&& w) {
      w_ = std::move(w);
      return *this;
    }
    // The wrapper, taken; the slot is left vacant.
    std::optional<ContainerWrapper> take() {
      if (w_.is_vacant()) return std::nullopt;
      std::optional<ContainerWrapper> out(std::move(w_));
      w_ = ContainerWrapper::vacant();
      return out;
    }

   private:
    ContainerWrapper w_;
  };
  class Slots {
   public:
    static constexpr size_t kChunk = 1024;
    size_t size() const { return size_; }
    Slot& operator[](size_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const Slot& operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
    void resize(size_t n);  // grows only
    void clear() {
      chunks_.clear();
      size_ = 0;
    }

   private:
    std::vector<std::vector<Slot>> chunks_;  // all full but the last
    size_t size_ = 0;
  };

  Slots slots_;
  std::deque<ContainerIdx> clock_;  // the cache's queue
  SharedArena arena_;
  KvWrapper kv_;
  std::shared_ptr<HiddenEmptyRoots> hidden_roots_;
  bool evicted_ = false;    // the cache dropped a wrapper since the last full load
  uint8_t load_level_ = 2;  // 2 all loaded, 1 stored roots registered, 0 nothing of the store known
};

template <class T, class Query>
vova::Result<T, YerlError> ContainerStore::with_wrapper(ContainerIdx idx, Query&& query, T fallback) {
  if (ContainerWrapper* w = in_memory(idx)) {
    auto result = query(*w);
    touch(idx);
    return result;
  }
  std::optional<ContainerID> id = arena_.get_container_id(idx);
  if (!id) return fallback;
  std::optional<SharedBytes> bytes = kv_.get(id->to_bytes());
  if (!bytes) return fallback;
  VOVA_TRY(w, ContainerWrapper::try_new_from_bytes(std::move(*bytes)));
  auto result = query(w);
  if (w.is_decoded() || w.is_lazy_with_value()) {
    wrapper_at(idx, std::move(w));
    touch(idx);
  }
  return result;
}

}  // namespace yerl
