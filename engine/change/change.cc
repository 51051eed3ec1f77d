/*
 * Measures, extends, cuts and compares a Change. Lengths and searches rest on the ops being in
 * counter order without gaps. push_op keeps the list short by merging, and slice uses the order to
 * find its first op, then checks that the result covers exactly the requested range.
 */
#include "engine/change/change.h"

#include <algorithm>

#include "engine/base/error.h"

namespace yerl {

uint32_t Change::atom_len() const {
  if (ops.empty()) return 0;
  // Ops starting at 10 whose last op is at 14 with length 3 give 14 + 3 - 10 = 7. The sum is done
  // in 64 bits so that an end past the Counter range does not overflow.
  return static_cast<uint32_t>(int64_t{ops.back().counter} + ops.back().atom_len() - ops.front().counter);
}

// An op that does not merge is appended without a check of its counter, so the caller must pass
// ops in order.
bool Change::push_op(const Op& op) {
  if (!ops.empty() && ops.back().is_mergable(op)) {
    ops.back().merge(op);
    return true;
  }
  ops.push_back(op);
  return false;
}

bool Change::push_op(Op&& op) {
  if (!ops.empty() && ops.back().is_mergable(op)) {
    ops.back().merge(op);
    return true;
  }
  ops.push_back(std::move(op));
  return false;
}

Change Change::slice(uint32_t from, uint32_t to) const {
  if (!(from < to)) YERL_INTERNAL_ERROR("assertion failed: from < to");
  if (!(to <= atom_len())) YERL_INTERNAL_ERROR("assertion failed: to <= self.atom_len()");
  const int64_t start = int64_t{id.counter} + from;
  const int64_t end = int64_t{id.counter} + to;

  auto holds_start = [&](const Op& op) {
    return op.counter <= start && start < int64_t{op.counter} + op.atom_len();
  };
  size_t first = 0;
  if (ops.size() < 8) {
    while (first < ops.size() && !holds_start(ops[first])) ++first;
  } else {
    // The last op whose counter is at most start holds it.
    auto it = std::upper_bound(ops.begin(), ops.end(), start,
                               [](int64_t c, const Op& op) { return c < op.counter; });
    first = it == ops.begin() ? 0 : static_cast<size_t>(it - ops.begin()) - 1;
  }

  Change out;
  out.id = ID(id.peer, saturating_add(id.counter, from));
  out.lamport = lamport + from;
  // A cut at 2 of a change starting at counter 100 depends on counter 101, the atom just before
  // it.
  out.deps = from == 0 ? deps : Frontiers(ID(id.peer, saturating_add(out.id.counter, -1)));
  out.timestamp = timestamp;
  out.commit_msg = commit_msg;
  for (size_t i = first; i < ops.size() && ops[i].counter < end; ++i) {
    const Op& op = ops[i];
    const int64_t op_end = int64_t{op.counter} + op.atom_len();
    if (op_end <= start) continue;
    // For an op at 100 with length 4 and a slice of 102..105, the cut is 2..4; the rest comes from
    // the next op.
    const auto cut_from = static_cast<uint32_t>(std::max<int64_t>(start - op.counter, 0));
    const auto cut_to = static_cast<uint32_t>(std::min<int64_t>(end - op.counter, op.atom_len()));
    out.ops.push_back(op.slice(cut_from, cut_to));
  }
  if (out.ops.empty() || out.ops.front().counter != start)
    YERL_INTERNAL_ERROR("assertion failed: sliced change starts at its first op");
  if (int64_t{out.ops.back().counter} + out.ops.back().atom_len() != end)
    YERL_INTERNAL_ERROR("assertion failed: sliced change ends at its last op");
  return out;
}

bool operator==(const Change& a, const Change& b) {
  // Messages are compared by content, not by pointer, and a null message differs from an empty
  // one.
  const bool same_msg = (a.commit_msg == nullptr && b.commit_msg == nullptr) ||
                        (a.commit_msg && b.commit_msg && *a.commit_msg == *b.commit_msg);
  return a.id == b.id && a.lamport == b.lamport && a.deps == b.deps && a.timestamp == b.timestamp &&
         same_msg && a.ops == b.ops;
}

}  // namespace yerl
