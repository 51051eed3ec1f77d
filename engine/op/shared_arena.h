// SharedArena: one per document, shared by its op log, state, transactions and handlers. It gives
// every container a 32-bit ContainerIdx and knows its parent and depth, and it keeps the values of
// list insertions and the text of text insertions, which ops refer to by index range and byte slice.
// It only grows, except when an import fails and it is rolled back to a checkpoint.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/base/value.h"
#include "engine/ds/bytes_slice.h"

namespace yerl {

class YerlError;
namespace mutex_detail {
class LockWord;
}

namespace arena_detail {
// The lock word whose text bit this thread holds through SharedArena::TextHeld, if any.
inline thread_local constinit const mutex_detail::LockWord* text_held_here = nullptr;
}  // namespace arena_detail

// Tells the parent of a container whose parent link is not recorded (installed by the container
// store when states come from stored bytes).
using ParentResolver = std::function<std::optional<ContainerID>(const ContainerID&)>;

// What rollback needs to cut the arena back to an earlier size.
struct ArenaCheckpoint {
  uint32_t text_bytes = 0;
  size_t text_index_len = 0;
  uint32_t text_utf16 = 0;
  uint32_t text_unicode = 0;
  size_t containers = 0;
  size_t roots = 0;
  size_t values = 0;
};

// A text insertion's place in the text store: its bytes and its range in Unicode scalar values.
struct ArenaText {
  BytesSlice slice;
  uint32_t unicode_start = 0;
  uint32_t unicode_end = 0;
};

// Where a typed text landed in the text store: its bytes, without a reference to their buffer
// (the store keeps every buffer), and its first byte's place in the store and its range in
// Unicode scalar values.
struct ArenaSpot {
  BytesSpot bytes;
  uint32_t byte_start = 0;
  uint32_t unicode_start = 0;
  uint32_t unicode_end = 0;
};

class SharedArena {
 public:
  // An empty arena: no containers, no resolver, no values, no text.
  SharedArena();

  // Copies share the one arena.
  SharedArena(const SharedArena&) = default;
  SharedArena& operator=(const SharedArena&) = default;

  // The handle of `id`, registering it when new. A mergeable child also registers its parent map.
  ContainerIdx register_container(const ContainerID& id) const;
  // The handle of a registered id.
  std::optional<ContainerIdx> id_to_idx(const ContainerID& id) const;
  // The id at the handle's index; none for an index never handed out.
  std::optional<ContainerID> get_container_id(ContainerIdx idx) const;
  // The parent of a registered container: none for a named root. A container whose parent is
  // neither recorded nor known to the resolver (bytes from a peer naming a container no known op
  // created) gives an error rather than stopping. Requires a registered handle.
  vova::Result<std::optional<ContainerIdx>, YerlError> get_parent(ContainerIdx idx) const;
  // Records the parent link and the depth that follows from it. Requires registered handles.
  void set_parent(ContainerIdx child, std::optional<ContainerIdx> parent) const;
  // Depth in the container hierarchy: 1 for a root, parent's + 1 for a child, 0 when not known
  // (yet) or past kMaxContainerDepth. Requires a registered handle.
  uint16_t get_depth(ContainerIdx idx) const;
  // The deepest a container may sit: its depth is stored in 16 bits.
  static constexpr uint16_t kMaxContainerDepth = 65535;
  // Whether a container created in `parent` would sit deeper than the bound.
  bool child_too_deep(ContainerIdx parent) const { return get_depth(parent) == kMaxContainerDepth; }
  void set_parent_resolver(ParentResolver resolver) const;
  // Handles of every container registered under a root id, in registration order.
  std::vector<ContainerIdx> root_containers() const;
  size_t container_count() const;

  // The word of the text store's lock, bit kTextLock. The document keeps its own locks in it, so
  // that a local edit takes the text store with them in one atomic operation.
  mutex_detail::LockWord* lock_word() const;
  static constexpr std::uint32_t kTextLock = 8;
  // Marks the text store's lock as held by this thread for as long as it lives: the text store's
  // calls on this thread then take no lock. The caller holds kTextLock of lock_word().
  class TextHeld {
   public:
    explicit TextHeld(const SharedArena& arena)
        : prev_(std::exchange(arena_detail::text_held_here, arena.lock_word())) {}
    TextHeld(const TextHeld&) = delete;
    TextHeld& operator=(const TextHeld&) = delete;
    ~TextHeld() { arena_detail::text_held_here = prev_; }

   private:
    const mutex_detail::LockWord* prev_;
  };

  // Appends the text to the text store.
  ArenaText alloc_str_with_slice(std::string_view text) const;
  // Appends non-empty text without handing out a slice: typing mostly joins the text to the run
  // and the op before it, and a slice costs a locked count of its buffer's holders on the way in
  // and again on the way out.
  ArenaSpot append_text(std::string_view text) const;
  // The slice to keep of text that append_text stored.
  BytesSlice slice_of(const ArenaSpot& spot) const;
  // The text store's bytes from character `start` to character `end`. Requires
  // start <= end <= the number of characters stored.
  BytesSlice slice_text(uint32_t start, uint32_t end) const;
  // Number of Unicode scalar values stored.
  uint32_t text_unicode_len() const;

  // Appends copies of the values (payloads shared) and answers the index range they occupy.
  std::pair<uint32_t, uint32_t> alloc_values(const std::vector<YerlValue>& values) const;
  std::optional<YerlValue> get_value(uint32_t index) const;
  // Requires start <= end <= the number of values.
  std::vector<YerlValue> get_values(uint32_t start, uint32_t end) const;
  size_t value_count() const;

  // True while no value and no text is stored (registered containers do not count).
  bool can_import_snapshot() const;
  ArenaCheckpoint checkpoint_for_rollback() const;
  // Undoes everything added since the checkpoint. Slices handed out earlier keep their bytes.
  void rollback(const ArenaCheckpoint& checkpoint) const;

  // Whether two handles share one arena.
  bool same_arena(const SharedArena& other) const { return inner_ == other.inner_; }

  struct Inner;

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace yerl
