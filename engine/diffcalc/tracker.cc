#include "engine/diffcalc/tracker.h"

#include <algorithm>
#include <set>

namespace yerl {

namespace {

void raise(VersionVector& vv, PeerID peer, Counter end) {
  if (end > 0 && vv.get(peer) < end) vv.insert(peer, end);
}

}  // namespace

TrackerStatus& Tracker::target_status(Atom& a, bool on_diff) {
  if (!on_diff) return a.status;
  if (!a.diff_status) a.diff_status = a.status;
  return *a.diff_status;
}

void Tracker::recount(uint32_t node, bool was_active, bool had_diff) {
  const Atom& a = atoms_[node];
  Block& b = blocks_[a.block];
  const bool active = a.status.active();
  if (active != was_active) {
    active ? ++b.active : --b.active;
    active ? ++active_total_ : --active_total_;
  }
  if (a.diff_status.has_value() && !had_diff) {
    ++b.changed;
    diffed_.push_back(node);
  }
}

size_t Tracker::index_in_block(uint32_t node) const {
  const std::vector<uint32_t>& nodes = blocks_[atoms_[node].block].nodes;
  return static_cast<size_t>(std::find(nodes.begin(), nodes.end(), node) - nodes.begin());
}

template <class F>
void Tracker::for_each_after(uint32_t node, F&& f) const {
  size_t r = 0, i = 0;
  if (node != kNil) {
    r = rank_[atoms_[node].block];
    i = index_in_block(node) + 1;
  }
  for (; r < order_.size(); ++r, i = 0) {
    const std::vector<uint32_t>& nodes = blocks_[order_[r]].nodes;
    for (; i < nodes.size(); ++i) {
      if (!f(nodes[i])) return;
    }
  }
}

uint32_t Tracker::nth_active(uint32_t k) const {
  for (uint32_t b : order_) {
    const Block& block = blocks_[b];
    if (k >= block.active) {
      k -= block.active;
      continue;
    }
    for (uint32_t n : block.nodes) {
      if (atoms_[n].status.active() && k-- == 0) return n;
    }
  }
  return kNil;
}

uint32_t Tracker::node_before_pos(uint32_t pos) const {
  if (pos == 0 || order_.empty()) return kNil;
  const uint32_t n = nth_active(pos - 1);
  // A position past the end (only from inconsistent input) lands at the end.
  return n != kNil ? n : blocks_[order_.back()].nodes.back();
}

std::optional<uint32_t> Tracker::node_of(ID id) const {
  auto peer = entries_.find(id.peer);
  if (peer == entries_.end()) return std::nullopt;
  auto it = peer->second.upper_bound(id.counter);
  if (it == peer->second.begin()) return std::nullopt;
  --it;
  const Entry& e = it->second;
  const int64_t off = int64_t(id.counter) - it->first;
  if (off >= e.len) return std::nullopt;
  switch (e.kind) {
    case Entry::Kind::Insert:
    case Entry::Kind::Root:
      return e.first_node + static_cast<uint32_t>(off);
    case Entry::Kind::Move:
      return e.first_node;
    case Entry::Kind::Delete:
      return std::nullopt;
  }
  return std::nullopt;
}

bool Tracker::node_before(uint32_t a, uint32_t b) const {
  if (a == b || a == kNil) return false;
  if (b == kNil) return true;
  const uint32_t ra = rank_[atoms_[a].block], rb = rank_[atoms_[b].block];
  if (ra != rb) return ra < rb;
  return index_in_block(a) < index_in_block(b);
}

void Tracker::link_after(uint32_t after, uint32_t node) {
  uint32_t id;
  size_t at;
  if (after != kNil) {
    id = atoms_[after].block;
    at = index_in_block(after) + 1;
  } else if (!order_.empty()) {
    id = order_.front();
    at = 0;
  } else {
    id = 0;
    at = 0;
    blocks_.emplace_back();
    order_.push_back(0);
    rank_.push_back(0);
  }
  Atom& a = atoms_[node];
  a.block = id;
  blocks_[id].nodes.insert(blocks_[id].nodes.begin() + static_cast<std::ptrdiff_t>(at), node);
  if (a.status.active()) {
    ++blocks_[id].active;
    ++active_total_;
  }
  if (a.diff_status) ++blocks_[id].changed;
  if (blocks_[id].nodes.size() <= kBlockMax) return;

  // Split the full block in two halves; the second gets a new id right after it.
  const uint32_t fresh = static_cast<uint32_t>(blocks_.size());
  blocks_.emplace_back();
  Block& old = blocks_[id];
  Block& half = blocks_[fresh];
  const auto mid = old.nodes.begin() + static_cast<std::ptrdiff_t>(old.nodes.size() / 2);
  half.nodes.assign(mid, old.nodes.end());
  old.nodes.erase(mid, old.nodes.end());
  for (uint32_t n : half.nodes) {
    Atom& moved = atoms_[n];
    moved.block = fresh;
    if (moved.status.active()) {
      --old.active;
      ++half.active;
    }
    if (moved.diff_status) {
      --old.changed;
      ++half.changed;
    }
  }
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(rank_[id]) + 1, fresh);
  rank_.push_back(0);
  for (size_t r = 0; r < order_.size(); ++r) rank_[order_[r]] = static_cast<uint32_t>(r);
}

void Tracker::insert_atoms(IdFull id, uint32_t pos, TrackerContent content, uint32_t len,
                           std::optional<ID> moved_from) {
  const uint32_t left = node_before_pos(pos);
  const std::optional<ID> origin_left = left == kNil ? std::nullopt : std::optional<ID>(atoms_[left].id.id());

  // Atoms not yet inserted at this version sit between the insertion point and the right origin;
  // the new run goes among them by the fugue rule.
  std::vector<uint32_t> between;
  uint32_t right = kNil;
  for_each_after(left, [&](uint32_t i) {
    if (!atoms_[i].status.future) {
      right = i;
      return false;
    }
    between.push_back(i);
    return true;
  });
  const std::optional<ID> origin_right =
      right == kNil ? std::nullopt : std::optional<ID>(atoms_[right].id.id());
  const uint32_t right_parent = (right != kNil && atoms_[right].origin_left == origin_left) ? right : kNil;

  uint32_t cursor = left;
  std::set<ID> passed;
  bool hold = false;
  for (uint32_t o : between) {
    const Atom& other = atoms_[o];
    if (other.origin_left != origin_left && (!other.origin_left || !passed.count(*other.origin_left))) break;
    passed.insert(other.id.id());
    if (other.origin_left == origin_left) {
      if (other.origin_right == origin_right) {
        if (other.id.peer > id.peer) break;
        hold = false;
      } else {
        uint32_t q = kNil;
        if (other.origin_right) {
          auto node = node_of(*other.origin_right);
          if (node && atoms_[*node].origin_left == origin_left) q = *node;
        }
        if (q == right_parent) {
          if (other.id.peer > id.peer) break;
          hold = false;
        } else {
          hold = node_before(q, right_parent);
        }
      }
    }
    if (!hold) cursor = o;
  }

  const uint32_t first = static_cast<uint32_t>(atoms_.size());
  for (uint32_t k = 0; k < len; ++k) {
    Atom a;
    a.id = IdFull(id.peer, id.counter + static_cast<Counter>(k), id.lamport + k);
    a.origin_left =
        k == 0 ? origin_left : std::optional<ID>(ID(id.peer, id.counter + static_cast<Counter>(k) - 1));
    a.origin_right = origin_right;
    a.content = content.advance(k);
    a.moved_from = moved_from;
    atoms_.push_back(a);
    link_after(k == 0 ? cursor : first + k - 1, first + k);
  }
}

void Tracker::seed(IdFull id, TrackerContent content, uint32_t len) {
  if (len == 0) return;
  uint32_t last = order_.empty() ? kNil : blocks_[order_.back()].nodes.back();
  const uint32_t first = static_cast<uint32_t>(atoms_.size());
  for (uint32_t k = 0; k < len; ++k) {
    Atom a;
    a.id = IdFull(id.peer, id.counter + static_cast<Counter>(k), id.lamport + k);
    if (last != kNil) a.origin_left = atoms_[last].id.id();
    a.content = content.advance(k);
    atoms_.push_back(a);
    link_after(last, first + k);
    last = first + k;
  }
  std::map<Counter, Entry>& peer = entries_[id.peer];
  // A run continuing the previous root run of the peer joins it.
  if (auto it = peer.lower_bound(id.counter); it != peer.begin()) {
    --it;
    Entry& prev = it->second;
    if (prev.kind == Entry::Kind::Root && int64_t(it->first) + prev.len == id.counter &&
        prev.first_node + prev.len == first) {
      prev.len += len;
      return;
    }
  }
  Entry e;
  e.kind = Entry::Kind::Root;
  e.len = len;
  e.first_node = first;
  peer[id.counter] = std::move(e);
}

void Tracker::insert(IdFull id, uint32_t pos, TrackerContent content, uint32_t len) {
  if (len == 0) return;
  const Counter applied = applied_.get(id.peer);
  if (applied > id.counter) {
    const Counter last = id.counter + static_cast<Counter>(len) - 1;
    if (current_.get(id.peer) <= last) forward_to(id.peer, id.counter + static_cast<Counter>(len));
    if (last < applied) {
      raise(current_, id.peer, last + 1);
      return;
    }
    const uint32_t k = static_cast<uint32_t>(applied - id.counter);
    id = IdFull(id.peer, applied, id.lamport + k);
    pos += k;
    content = content.advance(k);
    len -= k;
  }
  const uint32_t first = static_cast<uint32_t>(atoms_.size());
  insert_atoms(id, pos, content, len, std::nullopt);
  Entry e;
  e.kind = Entry::Kind::Insert;
  e.len = len;
  e.first_node = first;
  entries_[id.peer][id.counter] = std::move(e);
  raise(current_, id.peer, id.counter + static_cast<Counter>(len));
  raise(applied_, id.peer, id.counter + static_cast<Counter>(len));
}

void Tracker::remove(ID op, uint32_t pos, uint32_t len, bool reversed) {
  if (len == 0) return;
  const Counter applied = applied_.get(op.peer);
  if (applied > op.counter) {
    const Counter last = op.counter + static_cast<Counter>(len) - 1;
    if (current_.get(op.peer) <= last) forward_to(op.peer, op.counter + static_cast<Counter>(len));
    if (last < applied) {
      raise(current_, op.peer, last + 1);
      return;
    }
    // The recorded prefix is already invisible, so the rest starts at the same position.
    len -= static_cast<uint32_t>(applied - op.counter);
    op.counter = applied;
  }
  record_remove(op, pos, len, reversed);
}

void Tracker::record_remove(ID op, uint32_t pos, uint32_t len, bool reversed) {
  std::vector<uint32_t> nodes;
  const uint32_t first = nth_active(pos);
  if (first != kNil) {
    nodes.push_back(first);
    for_each_after(first, [&](uint32_t i) {
      if (nodes.size() >= len) return false;
      if (atoms_[i].status.active()) nodes.push_back(i);
      return true;
    });
  }
  Entry e;
  e.kind = Entry::Kind::Delete;
  e.len = len;
  // Counter k of a reversed delete removed the k-th atom from the end.
  if (reversed) std::reverse(nodes.begin(), nodes.end());
  for (uint32_t n : nodes) {
    atoms_[n].status.delete_times += 1;
    recount(n, true, atoms_[n].diff_status.has_value());
    e.targets.push_back(atoms_[n].id.id());
  }
  entries_[op.peer][op.counter] = std::move(e);
  raise(current_, op.peer, op.counter + static_cast<Counter>(len));
  raise(applied_, op.peer, op.counter + static_cast<Counter>(len));
}

void Tracker::move(IdFull op, uint32_t from, uint32_t to) {
  if (applied_.get(op.peer) > op.counter) {
    if (current_.get(op.peer) <= op.counter) forward_to(op.peer, op.counter + 1);
    raise(current_, op.peer, op.counter + 1);
    return;
  }
  const uint32_t source = nth_active(from);
  Entry e;
  e.kind = Entry::Kind::Move;
  e.len = 1;
  std::optional<ID> source_id;
  if (source != kNil) {
    atoms_[source].status.delete_times += 1;
    recount(source, true, atoms_[source].diff_status.has_value());
    source_id = atoms_[source].id.id();
    e.targets.push_back(*source_id);
  }
  e.first_node = static_cast<uint32_t>(atoms_.size());
  insert_atoms(op, to, TrackerContent{TrackerContent::Kind::MoveAnchor, 0}, 1, source_id);
  entries_[op.peer][op.counter] = std::move(e);
  raise(current_, op.peer, op.counter + 1);
  raise(applied_, op.peer, op.counter + 1);
}

void Tracker::walk(PeerID peer, Counter lo, Counter hi, bool forward, bool on_diff) {
  auto found = entries_.find(peer);
  if (found == entries_.end() || lo >= hi) return;
  auto& map = found->second;
  auto it = map.upper_bound(lo);
  if (it != map.begin()) --it;
  const int32_t step = forward ? 1 : -1;
  // Changes the chosen status of a node and keeps the block counts in step.
  auto change = [&](uint32_t node, auto&& edit) {
    Atom& a = atoms_[node];
    const bool was_active = a.status.active(), had_diff = a.diff_status.has_value();
    edit(target_status(a, on_diff));
    recount(node, was_active, had_diff);
  };
  auto bump_target = [&](ID target) {
    if (auto node = node_of(target)) change(*node, [&](TrackerStatus& s) { s.delete_times += step; });
  };
  auto set_future = [&](uint32_t node) { change(node, [&](TrackerStatus& s) { s.future = !forward; }); };
  for (; it != map.end() && it->first < hi; ++it) {
    const Entry& e = it->second;
    const Counter start = std::max(lo, it->first);
    const Counter end = std::min<int64_t>(hi, int64_t(it->first) + e.len);
    for (Counter c = start; c < end; ++c) {
      const uint32_t off = static_cast<uint32_t>(c - it->first);
      switch (e.kind) {
        case Entry::Kind::Insert:
          set_future(e.first_node + off);
          break;
        case Entry::Kind::Delete:
          if (off < e.targets.size()) bump_target(e.targets[off]);
          break;
        case Entry::Kind::Move:
          if (!e.targets.empty()) bump_target(e.targets[0]);
          set_future(e.first_node);
          break;
        case Entry::Kind::Root:
          break;
      }
    }
  }
}

void Tracker::forward_to(PeerID peer, Counter end) { walk(peer, current_.get(peer), end, true, false); }

void Tracker::checkout(const VersionVector& version, bool on_diff_status) {
  if (on_diff_status) {
    for (uint32_t n : diffed_) {
      if (atoms_[n].diff_status) {
        atoms_[n].diff_status.reset();
        --blocks_[atoms_[n].block].changed;
      }
    }
    diffed_.clear();
  }
  for (const auto& [peer, end] : current_) {
    const Counter to = std::max<Counter>(version.get(peer), 0);
    if (to < end) walk(peer, to, end, false, on_diff_status);
  }
  for (const auto& [peer, end] : version) {
    const Counter from = std::max<Counter>(current_.get(peer), 0);
    if (end > from) walk(peer, from, end, true, on_diff_status);
  }
  if (!on_diff_status) current_ = version;
}

std::vector<TrackerDiffItem> Tracker::diff(const VersionVector& from, const VersionVector& to) {
  checkout(from, false);
  checkout(to, true);
  std::vector<TrackerDiffItem> out;
  auto push = [&](TrackerDiffItem::Kind kind, const Atom* a, uint32_t n = 1) {
    if (!out.empty() && out.back().kind == kind) {
      TrackerDiffItem& last = out.back();
      if (kind != TrackerDiffItem::Kind::Insert) {
        last.len += n;
        return;
      }
      const bool continues = a->content.kind != TrackerContent::Kind::MoveAnchor &&
                             last.content.kind == a->content.kind &&
                             last.content.advance(last.len) == a->content && last.id.peer == a->id.peer &&
                             int64_t(last.id.counter) + last.len == a->id.counter &&
                             int64_t(last.id.lamport) + last.len == a->id.lamport;
      if (continues) {
        ++last.len;
        return;
      }
    }
    TrackerDiffItem item;
    item.kind = kind;
    item.len = n;
    if (kind == TrackerDiffItem::Kind::Insert) {
      item.content = a->content;
      item.id = a->id;
      item.moved_from = a->moved_from;
    }
    out.push_back(item);
  };
  for (uint32_t b : order_) {
    const Block& block = blocks_[b];
    if (block.changed == 0) {
      // Nothing here differs between the versions.
      if (block.active > 0) push(TrackerDiffItem::Kind::Retain, nullptr, block.active);
      continue;
    }
    for (uint32_t i : block.nodes) {
      const Atom& a = atoms_[i];
      const bool before = a.status.active();
      const bool after = a.diff_status ? a.diff_status->active() : before;
      if (before && after) {
        push(TrackerDiffItem::Kind::Retain, &a);
      } else if (after) {
        push(TrackerDiffItem::Kind::Insert, &a);
      } else if (before) {
        push(TrackerDiffItem::Kind::Delete, &a);
      }
    }
  }
  if (!out.empty() && out.back().kind == TrackerDiffItem::Kind::Retain) out.pop_back();
  return out;
}

}  // namespace yerl
