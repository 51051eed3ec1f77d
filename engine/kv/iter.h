// Double-ended iterators over sorted tables and the memory table, and the merges that give the
// store's range reads: each key once, in ascending order from the front and descending from the
// back, with the newest version of it. The two ends of an iterator never cross.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/kv/block.h"
#include "engine/kv/bytes.h"
#include "engine/kv/kv_error.h"

namespace yerl {

class SsTable;

using KvPair = std::pair<SharedBytes, SharedBytes>;
using MemTable = std::map<SharedBytes, SharedBytes, BytesLess>;

// One end of a key range.
struct Bound {
  enum class Kind { Included, Excluded, Unbounded };
  Kind kind = Kind::Unbounded;
  SharedBytes key;

  static Bound included(ByteSpan key) { return {Kind::Included, SharedBytes::copy_of(key)}; }
  static Bound excluded(ByteSpan key) { return {Kind::Excluded, SharedBytes::copy_of(key)}; }
  static Bound unbounded() { return {}; }
};

class KvIterator {
 public:
  virtual ~KvIterator() = default;
  virtual std::optional<KvPair> next() = 0;
  virtual std::optional<KvPair> next_back() = 0;
};

// The entries of one table within a range. Borrows the table. A block that fails to decode reads
// as empty and its error is kept.
class SsTableIter final : public KvIterator {
 public:
  static SsTableIter new_scan(const SsTable& table, const Bound& start, const Bound& end);

  std::optional<KvPair> next() override;
  std::optional<KvPair> next_back() override;
  bool is_exhausted() const;
  // The key next() or next_back() would give; requires !is_exhausted().
  const SharedBytes& front_key() const { return front_.key; }
  const SharedBytes& back_key() const { return back_.key; }
  const std::optional<YerlError>& error() const { return error_; }

 private:
  // One end: an entry of a block. Entry indices may step one past either end of their block.
  struct End {
    BlockPtr block;            // null when the block did not decode
    std::ptrdiff_t block_idx;  // signed so the back can step before block 0
    std::ptrdiff_t entry;
    SharedBytes key;  // the entry's key while the end is on an entry
  };

  explicit SsTableIter(const SsTable& table) : table_(&table) {}
  std::ptrdiff_t block_len(const End& end) const;
  void load(End& end);
  void settle_front();
  void settle_back();

  const SsTable* table_;
  End front_{};
  End back_{};
  std::optional<YerlError> error_;
};

// Merges table iterators, newest table first: among equal keys the newest wins and older copies are
// dropped as they meet.
class MergeIterator final : public KvIterator {
 public:
  explicit MergeIterator(std::vector<SsTableIter> iters) : iters_(std::move(iters)) {}
  std::optional<KvPair> next() override;
  std::optional<KvPair> next_back() override;
  // The first block decoding error any table met, if one did.
  const std::optional<YerlError>& error() const { return error_; }

 private:
  void drop_exhausted();

  std::vector<SsTableIter> iters_;  // newest table first
  std::optional<YerlError> error_;
};

// A range of the memory table, optionally without its tombstones (empty values). Borrows the table.
class MemTableIter final : public KvIterator {
 public:
  MemTableIter(const MemTable& table, const Bound& start, const Bound& end, bool skip_empty);
  std::optional<KvPair> next() override;
  std::optional<KvPair> next_back() override;

 private:
  MemTable::const_iterator front_;
  MemTable::const_iterator back_;  // one past the last entry still to give
  bool skip_empty_;
};

// Merges the memory table (A) over the tables (B): on equal keys A wins. With `filter_empty`, pairs
// whose winning value is empty are skipped.
class MemMergeIterator final : public KvIterator {
 public:
  MemMergeIterator(std::unique_ptr<KvIterator> a, std::unique_ptr<KvIterator> b, bool filter_empty);
  std::optional<KvPair> next() override;
  std::optional<KvPair> next_back() override;

 private:
  struct Side {
    std::unique_ptr<KvIterator> iter;
    std::optional<KvPair> front;  // peeked, not yet given
    std::optional<KvPair> back;
  };
  static std::optional<KvPair>& peek_front(Side& side);
  static std::optional<KvPair>& peek_back(Side& side);

  Side a_;
  Side b_;
  bool filter_empty_;
};

}  // namespace yerl
