/*
 * Walks key ranges from both ends over sorted tables and the memory table, and merges the results.
 * A table scan holds a front and a back position, and after each step moves them off block edges
 * until they rest on an entry or cross. MergeIterator joins several table scans by comparing their
 * current keys, while MemMergeIterator has to pull pairs ahead and hold them until they are given.
 * In both merges the earlier source wins on equal keys, so the order of sources carries meaning.
 */
#include "engine/kv/iter.h"

#include "engine/kv/sstable.h"

namespace yerl {

SsTableIter SsTableIter::new_scan(const SsTable& table, const Bound& start, const Bound& end) {
  SsTableIter it(table);
  const auto blocks = static_cast<std::ptrdiff_t>(table.block_count());
  if (blocks == 0) {
    it.front_.block_idx = 0;
    // Back before front is what is_exhausted() reads as an empty range.
    it.back_.block_idx = -1;
    return it;
  }

  if (start.kind == Bound::Kind::Unbounded) {
    it.front_.block_idx = 0;
    it.load(it.front_);
    it.front_.entry = 0;
  } else {
    it.front_.block_idx = static_cast<std::ptrdiff_t>(table.find_block_idx(start.key));
    it.load(it.front_);
    // A block that failed to load has length 0, so entry 0 already lies past its end and
    // settle_front() moves on to the next block.
    it.front_.entry = it.front_.block ? static_cast<std::ptrdiff_t>(it.front_.block->seek_ge(start.key)) : 0;
  }
  if (end.kind == Bound::Kind::Unbounded) {
    it.back_.block_idx = blocks - 1;
    it.load(it.back_);
    it.back_.entry = it.block_len(it.back_) - 1;
  } else {
    it.back_.block_idx = static_cast<std::ptrdiff_t>(table.find_back_block_idx(end.key));
    it.load(it.back_);
    // Entry -1 means nothing in this block qualifies, and settle_back() then steps to the block
    // before.
    it.back_.entry = it.back_.block ? it.back_.block->seek_le(end.key) : -1;
  }
  it.settle_front();
  it.settle_back();

  // Exclusions apply once both ends sit on entries: the entry next to a block edge may be the key.
  if (start.kind == Bound::Kind::Excluded && !it.is_exhausted() && it.front_.key == start.key) it.next();
  // Exhaustion is tested again because dropping the start key may have used up the range.
  if (end.kind == Bound::Kind::Excluded && !it.is_exhausted() && it.back_.key == end.key) it.next_back();
  return it;
}

// Both positions are inclusive: front and back on the same entry still leave one to give, and the
// range ends once they cross.
bool SsTableIter::is_exhausted() const {
  return front_.block_idx > back_.block_idx ||
         (front_.block_idx == back_.block_idx && front_.entry > back_.entry);
}

std::ptrdiff_t SsTableIter::block_len(const End& end) const {
  return end.block ? static_cast<std::ptrdiff_t>(end.block->len()) : 0;
}

// On failure the block becomes null, which block_len() counts as empty, so the scan passes over
// it. Only the first error is kept.
void SsTableIter::load(End& end) {
  auto block = table_->block(static_cast<size_t>(end.block_idx));
  if (block.ok()) {
    end.block = std::move(block).value();
    return;
  }
  end.block.reset();
  if (!error_) error_ = block.error();
}

// Moves the front off block ends onto the next entry, never past the back's block.
void SsTableIter::settle_front() {
  while (front_.block_idx <= back_.block_idx && front_.entry >= block_len(front_)) {
    ++front_.block_idx;
    front_.entry = 0;
    if (front_.block_idx <= back_.block_idx) {
      load(front_);
    } else {
      front_.block.reset();
    }
  }
  // The key is stored here so that merges can compare it repeatedly without reading the block
  // again. Once the ends have crossed, the block may be null and must not be read.
  if (!is_exhausted()) front_.key = front_.block->key_at(static_cast<size_t>(front_.entry));
}

void SsTableIter::settle_back() {
  while (back_.block_idx >= front_.block_idx && back_.entry < 0) {
    --back_.block_idx;
    if (back_.block_idx >= front_.block_idx) {
      load(back_);
      // An empty or failed block gives -1 here, which keeps the loop stepping back.
      back_.entry = block_len(back_) - 1;
    } else {
      back_.block.reset();
    }
  }
  if (!is_exhausted()) back_.key = back_.block->key_at(static_cast<size_t>(back_.entry));
}

std::optional<KvPair> SsTableIter::next() {
  if (is_exhausted()) return std::nullopt;
  // The value is taken before settling, which may replace the block.
  KvPair out{front_.key, front_.block->value_at(static_cast<size_t>(front_.entry))};
  ++front_.entry;
  settle_front();
  return out;
}

std::optional<KvPair> SsTableIter::next_back() {
  if (is_exhausted()) return std::nullopt;
  KvPair out{back_.key, back_.block->value_at(static_cast<size_t>(back_.entry))};
  --back_.entry;
  settle_back();
  return out;
}

// Saves an error before its iterator is erased, since it would be lost with it. Erasing keeps the
// remaining iterators in order, newest first.
void MergeIterator::drop_exhausted() {
  std::erase_if(iters_, [&](const SsTableIter& it) {
    if (it.error() && !error_) error_ = it.error();
    return it.is_exhausted();
  });
}

// Finds the smallest front key in one pass. With fronts c, b, b, newest first, the second table
// takes over from the first, the third steps past its b, and the second's b is given.
std::optional<KvPair> MergeIterator::next() {
  SsTableIter* holder = nullptr;
  for (SsTableIter& it : iters_) {
    if (it.is_exhausted()) continue;
    if (!holder) {
      holder = &it;
      continue;
    }
    const int c = SharedBytes::compare_bytes(it.front_key(), holder->front_key());
    if (c == 0) {
      it.next();  // shadowed by a newer table
    } else if (c < 0) {
      holder = &it;
    }
  }
  std::optional<KvPair> out;
  if (holder) out = holder->next();
  // Erasing moves the iterators in the vector, so `holder` must not be used after this.
  drop_exhausted();
  return out;
}

std::optional<KvPair> MergeIterator::next_back() {
  SsTableIter* holder = nullptr;
  for (SsTableIter& it : iters_) {
    if (it.is_exhausted()) continue;
    if (!holder) {
      holder = &it;
      continue;
    }
    const int c = SharedBytes::compare_bytes(it.back_key(), holder->back_key());
    if (c == 0) {
      it.next_back();
    } else if (c > 0) {
      holder = &it;
    }
  }
  std::optional<KvPair> out;
  if (holder) out = holder->next_back();
  drop_exhausted();
  return out;
}

// Turns the bounds into a half-open range from front_ up to back_. Over keys a, b, c, a range from
// b included to c excluded puts front_ on b and back_ on c, giving just b.
MemTableIter::MemTableIter(const MemTable& table, const Bound& start, const Bound& end, bool skip_empty)
    : skip_empty_(skip_empty) {
  switch (start.kind) {
    case Bound::Kind::Included:
      front_ = table.lower_bound(start.key.view());
      break;
    case Bound::Kind::Excluded:
      front_ = table.upper_bound(start.key.view());
      break;
    case Bound::Kind::Unbounded:
      front_ = table.begin();
      break;
  }
  switch (end.kind) {
    case Bound::Kind::Included:
      back_ = table.upper_bound(end.key.view());
      break;
    case Bound::Kind::Excluded:
      back_ = table.lower_bound(end.key.view());
      break;
    case Bound::Kind::Unbounded:
      back_ = table.end();
      break;
  }
  // A start after the end leaves nothing.
  if (front_ == table.end() || (back_ != table.end() && bytes_less(back_->first, front_->first))) {
    // Excluding b at both ends puts front_ on c and back_ on b. Without this the loops, which stop
    // only when the two meet, would run past the end.
    front_ = back_;
  }
}

std::optional<KvPair> MemTableIter::next() {
  while (front_ != back_) {
    const auto& entry = *front_++;
    if (skip_empty_ && entry.second.empty()) continue;
    return KvPair(entry.first, entry.second);
  }
  return std::nullopt;
}

std::optional<KvPair> MemTableIter::next_back() {
  while (front_ != back_) {
    // back_ is one past the next entry, so it steps before it is read.
    const auto& entry = *--back_;
    if (skip_empty_ && entry.second.empty()) continue;
    return KvPair(entry.first, entry.second);
  }
  return std::nullopt;
}

MemMergeIterator::MemMergeIterator(std::unique_ptr<KvIterator> a, std::unique_ptr<KvIterator> b,
                                   bool filter_empty)
    : filter_empty_(filter_empty) {
  a_.iter = std::move(a);
  b_.iter = std::move(b);
}

// A side whose front has run out still holds what it peeked from the back.
std::optional<KvPair>& MemMergeIterator::peek_front(Side& side) {
  if (!side.front) {
    side.front = side.iter->next();
    // The underlying iterator is used up, so a pair peeked from the other end is the last one of
    // this side. Without the swap it would be missed when the caller changes direction.
    if (!side.front && side.back) side.front.swap(side.back);
  }
  return side.front;
}

std::optional<KvPair>& MemMergeIterator::peek_back(Side& side) {
  if (!side.back) {
    side.back = side.iter->next_back();
    if (!side.back && side.front) side.back.swap(side.front);
  }
  return side.back;
}

std::optional<KvPair> MemMergeIterator::next() {
  for (;;) {
    auto& a = peek_front(a_);
    auto& b = peek_front(b_);
    if (!a && !b) return std::nullopt;
    std::optional<KvPair> out;
    if (a && (!b || !bytes_less(b->first, a->first))) {
      // The losing copy is dropped while `a` still holds the key to compare with, so it cannot
      // surface on a later call.
      if (b && b->first == a->first) b.reset();
      // `out` is empty, so the swap also clears the slot and the next peek fetches a new pair.
      out.swap(a);
    } else {
      out.swap(b);
    }
    // An empty value from the winning side has already removed the other side's copy, so skipping
    // it hides the key altogether.
    if (filter_empty_ && out->second.empty()) continue;
    return out;
  }
}

std::optional<KvPair> MemMergeIterator::next_back() {
  for (;;) {
    auto& a = peek_back(a_);
    auto& b = peek_back(b_);
    if (!a && !b) return std::nullopt;
    std::optional<KvPair> out;
    // From the back the larger key goes first, and a tie still goes to `a`.
    if (a && (!b || !bytes_less(a->first, b->first))) {
      if (b && b->first == a->first) b.reset();
      out.swap(a);
    } else {
      out.swap(b);
    }
    if (filter_empty_ && out->second.empty()) continue;
    return out;
  }
}

}  // namespace yerl
