/*
 * Holds a run of one peer's changes as encoded bytes, as parsed changes, or both, and converts
 * between them on demand. from_bytes decodes just the header, which is enough for the peer and the
 * counter and lamport ranges. ensure_parsed later adds the changes and to_bytes the encoding, and
 * each is kept once made. changes() and the two searches need a parsed block, while keys() and
 * containers() need bytes.
 */
#include "engine/change/changes_block.h"

#include <algorithm>
#include <limits>

#include "engine/base/error.h"

namespace yerl {

vova::Result<ChangesBlock, YerlError> ChangesBlock::from_bytes(std::shared_ptr<const Bytes> bytes) {
  VOVA_TRY(header, decode_block_header(ByteSpan(*bytes)));
  // The last counter is the end of the last change, so even a single change needs two entries.
  if (header->counters.size() < 2)
    return vova::err(YerlError::decode_error("Decode block error: missing counters"));
  if (header->lamports.empty())
    return vova::err(YerlError::decode_error("Decode block error: missing lamports"));
  const size_t n = header->counters.size();
  // Lamports have no such end entry, so the last change's length comes from the counters. Counters
  // 0, 4, 10 and lamports 7, 20 give length 6 and a lamport end of 26.
  const int64_t last_len = int64_t{header->counters[n - 1]} - header->counters[n - 2];
  const int64_t lamport_end = int64_t{header->lamports.back()} + last_len;
  if (lamport_end < 0 || lamport_end > int64_t{std::numeric_limits<Lamport>::max()})
    return vova::err(YerlError::decode_error("Decode block error: lamport overflow"));

  ChangesBlock block;
  block.peer_ = header->peer;
  block.counter_range_ = {header->counter, header->counters.back()};
  block.lamport_range_ = {header->lamports.front(), static_cast<Lamport>(lamport_end)};
  // The size is read before bytes is moved away, and header is moved last because the ranges above
  // read from it.
  block.size_ = bytes->size();
  block.bytes_ = std::move(bytes);
  block.header_.set(std::move(header));
  return block;
}

ChangesBlock ChangesBlock::from_changes(std::vector<Change> changes) {
  return from_changes(std::make_shared<const std::vector<Change>>(std::move(changes)));
}

// Both ranges come from the first and last change alone, so the list must be in counter and
// lamport order.
ChangesBlock ChangesBlock::from_changes(std::shared_ptr<const std::vector<Change>> changes) {
  YERL_ASSERT(changes && !changes->empty());
  ChangesBlock block;
  block.peer_ = changes->front().id.peer;
  block.counter_range_ = {changes->front().id.counter, changes->back().ctr_end()};
  block.lamport_range_ = {changes->front().lamport, changes->back().lamport_end()};
  block.changes_ = std::move(changes);
  return block;
}

vova::Result<void, YerlError> ChangesBlock::ensure_parsed(const SharedArena& arena) {
  if (changes_) return {};
  VOVA_TRY(header, this->header());
  VOVA_TRY(changes, decode_change_block(ByteSpan(*bytes_), *header, arena));
  // Set only after both decodes succeed, so a failure leaves the block unparsed and the call can
  // be repeated.
  changes_ = std::make_shared<const std::vector<Change>>(std::move(changes));
  return {};
}

const std::vector<Change>& ChangesBlock::changes() const {
  if (!changes_) YERL_INTERNAL_ERROR("change block read before it was parsed");
  return *changes_;
}

std::shared_ptr<const Bytes> ChangesBlock::to_bytes(const SharedArena& arena) {
  if (bytes_) return bytes_;
  auto bytes = std::make_shared<const Bytes>(encode_change_block(*changes_, arena));
  // The header is decoded back from the new bytes, so the cached header matches the encoding that
  // later reads use.
  auto header = decode_block_header(ByteSpan(*bytes));
  if (!header.ok())
    YERL_INTERNAL_ERROR("a block just encoded does not decode: " + header.error().to_string());
  header_.set(std::move(header).value());
  bytes_ = bytes;
  return bytes;
}

vova::Result<std::shared_ptr<const ChangesBlockHeader>, YerlError> ChangesBlock::header() const {
  if (auto header = header_.get()) return header;
  // A block built from changes has no bytes until to_bytes has run.
  if (!bytes_) YERL_INTERNAL_ERROR("header of a change block without bytes");
  VOVA_TRY(header, decode_block_header(ByteSpan(*bytes_)));
  return header_.set(std::move(header));
}

vova::Result<std::shared_ptr<const std::vector<InternalString>>, YerlError> ChangesBlock::keys() const {
  VOVA_TRY(header, this->header());
  return block_keys(ByteSpan(*bytes_), *header);
}

vova::Result<std::shared_ptr<const std::vector<ContainerID>>, YerlError> ChangesBlock::containers() const {
  VOVA_TRY(header, this->header());
  return block_containers(ByteSpan(*bytes_), *header);
}

// Without a match the index is where the counter would fall. With starts 0, 10, 20 and end 30,
// counter 15 gives {true, 1}, 30 gives {false, 3} and -5 gives {false, 0}.
ChangesBlock::CounterPosition ChangesBlock::find_change_by_counter(Counter counter) const {
  const std::vector<Change>& all = changes();
  if (all.empty()) return {false, 0};
  // The last change whose start is at most `counter`. The changes cover their counters without
  // gaps and are mostly of like lengths, so the first probe is where `counter` falls in
  // proportion, and it or its neighbour is mostly the answer: a plain binary search took a
  // cache miss per halving of a large block.
  // The ends come from the block's range, and a change's end from the next one's start: a
  // change's length is read off its last op, a miss or two away, for each search.
  size_t lo = 0, hi = all.size();
  const int64_t first = all.front().id.counter;
  const int64_t end = counter_range_.second;
  // Staying strictly inside the range keeps the divisor positive and the guess from going
  // negative.
  if (counter > first && counter < end && all.size() > 2) {
    const size_t n = all.size();
    const size_t g =
        std::min(n - 1, static_cast<size_t>((counter - first) * static_cast<int64_t>(n) / (end - first)));
    if (all[g].id.counter <= counter) {
      lo = g;
      if (g + 1 < n) {
        if (all[g + 1].id.counter > counter) {
          hi = g + 1;
        } else {
          lo = g + 1;
        }
      }
    } else {
      hi = g;
      if (g > 0 && all[g - 1].id.counter <= counter) lo = g - 1;
    }
  }
  // all[hi] starts after counter, or hi is the size; all[lo] starts at or before it, unless lo is
  // 0. The probe above only narrows these bounds, so a poor guess costs steps, not correctness.
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (all[mid].id.counter <= counter) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const Change& c = all[lo];
  if (counter < c.id.counter) return {false, lo};
  const int64_t c_end =
      lo + 1 < all.size() ? int64_t{all[lo + 1].id.counter} : int64_t{c.id.counter} + c.atom_len();
  if (int64_t{counter} >= c_end) return {false, lo + 1};
  return {true, lo};
}

// The result is the last change starting at or below lamport, which need not contain it: for
// changes at lamports 5 and 20, each 3 long, 12 gives index 0.
std::optional<size_t> ChangesBlock::get_change_by_lamport_lte(Lamport lamport) const {
  const std::vector<Change>& all = changes();
  if (all.empty() || all.front().lamport > lamport) return std::nullopt;
  size_t lo = 0, hi = all.size();
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (all[mid].lamport <= lamport) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace yerl
