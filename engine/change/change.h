// Change: one entry of the history, a run of ops of one peer with consecutive counters and
// lamports. Atom n of a change (from 0) has counter id.counter + n and lamport lamport + n.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/op/op.h"

namespace yerl {

struct Change {
  ID id;  // of its first atom
  Lamport lamport = 0;
  Frontiers deps;
  int64_t timestamp = 0;
  std::shared_ptr<const std::string> commit_msg;  // shared, never changed; null for none
  std::vector<Op> ops;                            // in counter order

  // Counters covered: from the first op's counter to the end of the last op (0 without ops).
  uint32_t atom_len() const;
  Counter ctr_end() const { return saturating_add(id.counter, atom_len()); }
  Lamport lamport_end() const { return lamport + atom_len(); }
  ID id_last() const { return ID(id.peer, ctr_end() - 1); }
  IdSpan id_span() const { return IdSpan(id.peer, id.counter, ctr_end()); }

  // Appends an op, merging it into the last op when it continues it; true when merged.
  bool push_op(const Op& op);
  // The same; an op merged into the last one is only read, never moved.
  bool push_op(Op&& op);

  // The change cut to atoms from..to (from < to <= atom_len()). Past the start its only
  // dependency is its own previous op.
  Change slice(uint32_t from, uint32_t to) const;

  friend bool operator==(const Change& a, const Change& b);
};

}  // namespace yerl
