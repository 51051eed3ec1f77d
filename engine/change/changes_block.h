// ChangesBlock: a run of consecutive changes of one peer as the change store keeps it: parsed
// changes, encoded bytes, or both. Bytes are decoded only as far as a reader needs: the header for
// counter and lamport ranges, the changes for replay.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/change/block_codec.h"
#include "engine/change/change.h"
#include "engine/change/once_cell.h"
#include "engine/codec/varint.h"
#include "engine/op/shared_arena.h"

namespace yerl {

class YerlError;

class ChangesBlock {
 public:
  // Where a counter lies among a parsed block's changes.
  struct CounterPosition {
    bool found;
    size_t index;  // the change holding it, or where such a change would go
  };

  // A block of stored bytes; its header is decoded at once.
  static vova::Result<ChangesBlock, YerlError> from_bytes(std::shared_ptr<const Bytes> bytes);
  // A block of parsed changes: a non-empty run of one peer's consecutive changes.
  static ChangesBlock from_changes(std::vector<Change> changes);
  // The same over changes shared with their owner, who must not change them while they are shared.
  static ChangesBlock from_changes(std::shared_ptr<const std::vector<Change>> changes);

  PeerID peer() const { return peer_; }
  // Counters start (inclusive) to end (exclusive).
  std::pair<Counter, Counter> counter_range() const { return counter_range_; }
  std::pair<Lamport, Lamport> lamport_range() const { return lamport_range_; }
  // Byte length when made from bytes, else 0.
  uint64_t size() const { return size_; }
  bool is_parsed() const { return changes_ != nullptr; }
  bool has_bytes() const { return bytes_ != nullptr; }

  // Decodes the changes when only bytes are held, registering what they touch in `arena`. On
  // failure the block stays as it was.
  vova::Result<void, YerlError> ensure_parsed(const SharedArena& arena);
  // The parsed changes; requires is_parsed().
  const std::vector<Change>& changes() const;
  // The encoded bytes, encoding the parsed changes first when only they are held.
  std::shared_ptr<const Bytes> to_bytes(const SharedArena& arena);

  // The decoded header (bytes only), decoding it on first need.
  vova::Result<std::shared_ptr<const ChangesBlockHeader>, YerlError> header() const;
  // The key and container tables of the bytes, decoded on first need and kept.
  vova::Result<std::shared_ptr<const std::vector<InternalString>>, YerlError> keys() const;
  vova::Result<std::shared_ptr<const std::vector<ContainerID>>, YerlError> containers() const;

  // Requires is_parsed(). The change holding `counter`, or where it would be inserted.
  CounterPosition find_change_by_counter(Counter counter) const;
  // Requires is_parsed(). The last change starting at or before `lamport`.
  std::optional<size_t> get_change_by_lamport_lte(Lamport lamport) const;

 private:
  ChangesBlock() = default;

  PeerID peer_ = 0;
  std::pair<Counter, Counter> counter_range_{0, 0};
  std::pair<Lamport, Lamport> lamport_range_{0, 0};
  uint64_t size_ = 0;
  std::shared_ptr<const std::vector<Change>> changes_;  // null while only bytes are held
  std::shared_ptr<const Bytes> bytes_;                  // null while only changes are held
  OnceCell<ChangesBlockHeader> header_;
};

}  // namespace yerl
