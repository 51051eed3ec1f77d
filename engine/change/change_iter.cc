/*
 * Walks ops lazily, handing out one per next() call and clipping each to a counter span.
 * ChangeOpsInSpanFlatten takes block and change pairs from ChangeSource, drains a ChangeOpsInSpan
 * over each, and ends with its trailing walk if it has one.
 */
#include "engine/change/change_iter.h"

#include <algorithm>
#include <limits>

#include "engine/base/error.h"

namespace yerl {

std::optional<std::pair<std::shared_ptr<const ChangesBlock>, size_t>> ChangeSource::next() {
  while (entry_ < entries_.size()) {
    Entry& e = entries_[entry_];
    // started_ tells whether index_ already belongs to this entry. It is cleared on moving on, so
    // the next entry, or the trailing one, starts from its own begin.
    if (!started_) {
      index_ = e.begin;
      started_ = true;
    }
    if (index_ < e.end) {
      if (!e.block->is_parsed()) YERL_INTERNAL_ERROR("change source block is not parsed");
      return std::make_pair(e.block, index_++);
    }
    ++entry_;
    started_ = false;
  }
  if (trailing_) {
    if (!started_) {
      index_ = trailing_->begin;
      started_ = true;
    }
    if (index_ < trailing_->end) {
      if (!trailing_->block->is_parsed()) YERL_INTERNAL_ERROR("change source block is not parsed");
      return std::make_pair(trailing_->block, index_++);
    }
    trailing_.reset();
  }
  return std::nullopt;
}

std::optional<RichOp> ChangeOpsInSpan::next() {
  const Change& change = block_->changes()[change_];
  while (op_ < change.ops.size()) {
    const Op& op = change.ops[op_++];
    const int64_t n = op.atom_len();
    // The clamp below takes the length as a 32-bit bound, which a longer op wraps below 0.
    if (n > std::numeric_limits<int32_t>::max())
      YERL_INTERNAL_ERROR("min > max. min = 0, max = " + std::to_string(static_cast<int32_t>(n)));
    // Offsets are relative to the op. An op at 10 with length 5 and a span of 12..14 gives 2..4; a
    // span of 20..30 clamps both to 5, which is empty and skipped.
    const int64_t start = std::clamp<int64_t>(int64_t{start_} - op.counter, 0, n);
    const int64_t end = std::clamp<int64_t>(int64_t{end_} - op.counter, 0, n);
    if (start == end) continue;
    // This is the lamport of the op's first atom, not of the cut; the start offset is passed
    // separately.
    const auto lamport = static_cast<Lamport>(change.lamport + uint32_t(op.counter - change.id.counter));
    // Through emplace: GCC 12 wrongly calls the variants uninitialised when the op converts on return.
    std::optional<RichOp> out;
    out.emplace(RichOp{op, change.id.peer, lamport, change.timestamp, static_cast<uint32_t>(start),
                       static_cast<uint32_t>(end)});
    return out;
  }
  return std::nullopt;
}

std::optional<RichOp> ChangeOpsInSpanFlatten::next() {
  while (true) {
    if (current_) {
      if (auto op = current_->next()) return op;
      // A change with no op left in the span yields nothing, so the loop goes on to the next
      // change instead of ending the walk.
      current_.reset();
    }
    if (!source_done_) {
      if (auto next = source_.next()) {
        current_.emplace(std::move(next->first), next->second, start_, end_);
        continue;
      }
      source_done_ = true;
    }
    if (trailing_) {
      auto op = trailing_->next();
      if (!op) trailing_.reset();
      return op;
    }
    return std::nullopt;
  }
}

}  // namespace yerl
