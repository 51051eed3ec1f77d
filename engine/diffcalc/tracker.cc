#include "engine/diffcalc/tracker.h"

#include <algorithm>
#include <map>

#include "engine/base/error.h"

namespace yerl {

namespace {

// Typed text costs one fragment per this many atoms at most, and a lookup walks at most this
// many runs.
constexpr uint32_t kFragmentMax = 256;

void raise(VersionVector& vv, PeerID peer, Counter end) {
  if (end > 0 && vv.get(peer) < end) vv.insert(peer, end);
}

bool runs_content(TrackerContent::Kind k) {
  return k == TrackerContent::Kind::Text || k == TrackerContent::Kind::Value ||
         k == TrackerContent::Kind::Root;
}

// Offsets [from, to) of an insert's atoms now live in `leaf`.
template <class Runs>
void set_runs(Runs& runs, uint32_t from, uint32_t to, LeafIndex leaf) {
  if (from >= to) return;
  // Kept between calls to spare an allocation per split.
  thread_local std::vector<typename Runs::Run> out;
  out.clear();
  auto add = [&](LeafIndex l, uint32_t n) {
    if (n == 0) return;
    if (!out.empty() && out.back().first == l) {
      out.back().second += n;
    } else {
      out.emplace_back(l, n);
    }
  };
  uint32_t at = 0;
  for (const auto& [l, n] : runs) {
    const uint32_t s = at, e = at + n;
    at = e;
    if (e <= from || s >= to) {
      add(l, n);
      continue;
    }
    if (s < from) add(l, from - s);
    if (s <= from) add(leaf, to - from);
    if (e > to) add(l, e - to);
  }
  runs.assign(out);
}

// Finds the fragments of one peer's list holding counters asked for in increasing order: each
// search starts where the one before ended and gallops over the fragments between, so targets
// near each other share the lines a search reads, where a search of the whole list for each
// missed the cache at its last halvings.
template <class List>
class FragmentGallop {
 public:
  explicit FragmentGallop(const List& list) : list_(list) {}
  // The index of the fragment holding `c`, or SIZE_MAX; `c` is at least the one asked before.
  size_t find(Counter c) {
    const List& l = list_;
    if (l.empty() || l[0].counter > c) return SIZE_MAX;
    size_t reach = 1;
    while (at_ + reach < l.size() && l[at_ + reach].counter <= c) {
      at_ += reach;
      reach *= 2;
    }
    const auto from = l.begin() + static_cast<std::ptrdiff_t>(at_) + 1;
    const auto to = l.begin() + static_cast<std::ptrdiff_t>(std::min(at_ + reach, l.size()));
    at_ = static_cast<size_t>(
              std::upper_bound(from, to, c, [](Counter v, const auto& f) { return v < f.counter; }) -
              l.begin()) -
          1;
    return int64_t(c) - l[at_].counter < l[at_].len ? at_ : SIZE_MAX;
  }

 private:
  const List& list_;
  size_t at_ = 0;  // the last fragment found: it starts at or before every counter to come
};

// Grows a peer's last fragment by an insert of `len` atoms into its last run's leaf, when that
// fragment is of `kind`, ends at `counter` and has room; false otherwise.
template <class List, class Kind>
bool extend_last_run(List& list, Kind kind, Counter counter, uint32_t len, LeafIndex leaf) {
  if (list.empty()) return false;
  auto& last = list.back();
  if (last.kind != kind || int64_t(last.counter) + last.len != counter || last.len + len >= kFragmentMax ||
      last.runs.back().first != leaf)
    return false;
  last.runs.back().second += len;
  last.len += len;
  return true;
}

}  // namespace

bool Tracker::SpanTrait::can_merge(const Span& left, const Span& right) {
  const Counter end = left.id.counter + static_cast<Counter>(left.len);
  return left.id.peer == right.id.peer && left.status == right.status &&
         left.diff_status == right.diff_status && end == right.id.counter &&
         left.id.lamport + left.len == right.id.lamport &&
         right.origin_left == SlimId::of(ID(left.id.peer, end - 1)) &&
         left.origin_right == right.origin_right && runs_content(left.content.kind) &&
         left.content.kind == right.content.kind && left.content.advance(left.len) == right.content;
}

void Tracker::SpanTrait::merge_left(Span& right, Span&& left) {
  right.id = left.id;
  right.origin_left = left.origin_left;
  right.content = left.content;
  right.len += left.len;
}

Tracker::Span Tracker::SpanTrait::split(Span& s, uint64_t offset) {
  const uint32_t k = static_cast<uint32_t>(offset);
  Span right = s;
  right.id = IdFull(s.id.peer, s.id.counter + static_cast<Counter>(k), s.id.lamport + k);
  right.len = s.len - k;
  right.content = s.content.advance(k);
  right.origin_left = SlimId::of(ID(s.id.peer, s.id.counter + static_cast<Counter>(k) - 1));
  s.len = k;
  return right;
}

const Tracker::Fragment* Tracker::fragment_at(const Fragments& list, Counter c) const {
  auto it = std::upper_bound(list.begin(), list.end(), c,
                             [](Counter v, const Fragment& f) { return v < f.counter; });
  if (it == list.begin()) return nullptr;
  --it;
  return int64_t(c) - it->counter < it->len ? &*it : nullptr;
}

std::optional<Tracker::Place> Tracker::place_of(ID id) const {
  auto peer = ids_.find(id.peer);
  if (peer == ids_.end()) return std::nullopt;
  return place_in(fragment_at(peer->second, id.counter), id.counter);
}

std::optional<Tracker::Place> Tracker::place_in(const Fragment* f, Counter counter) const {
  if (!f) return std::nullopt;
  switch (f->kind) {
    case Fragment::Kind::Insert:
    case Fragment::Kind::Root: {
      uint32_t off = static_cast<uint32_t>(counter - f->counter);
      for (const auto& [leaf, n] : f->runs) {
        if (off < n) {
          const Span* s = rope_.get_elem(leaf);
          if (!s || counter < s->id.counter || counter - s->id.counter >= Counter(s->len))
            YERL_INTERNAL_ERROR("tracker id map points at a span without the id");
          return Place{leaf, static_cast<uint64_t>(counter - s->id.counter)};
        }
        off -= n;
      }
      return std::nullopt;
    }
    case Fragment::Kind::Move:
      return Place{f->anchor, 0};
    case Fragment::Kind::Delete:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ID> Tracker::origin_left_at(Place p) const {
  const Span& s = *rope_.get_elem(p.leaf);
  if (p.offset == 0) return s.origin_left.get();
  return ID(s.id.peer, s.id.counter + static_cast<Counter>(p.offset) - 1);
}

bool Tracker::place_before(std::optional<Place> a, std::optional<Place> b) const {
  if (!a || a == b) return false;
  if (!b) return true;
  if (a->leaf == b->leaf) return a->offset < b->offset;
  const Path pa = rope_.path_to_leaf(a->leaf), pb = rope_.path_to_leaf(b->leaf);
  for (size_t i = 1; i < pa.size() && i < pb.size(); ++i) {
    if (pa[i].slot != pb[i].slot) return pa[i].slot < pb[i].slot;
  }
  return false;
}

std::optional<Tracker::Place> Tracker::nth_active(uint32_t pos) const {
  struct Finder {
    // An insert and a delete go on to the span after the one found.
    using ReadsNextLeaf [[maybe_unused]] = void;
    uint64_t node_len(const SpanCache& c) const { return static_cast<uint64_t>(c.active); }
    void skip(const SpanCache&) const {}
    std::pair<uint64_t, bool> leaf(const Span& s, uint64_t left) const {
      return {left, s.status.active() && left < s.len};
    }
  } finder;
  auto r = rope_.query(pos, finder);
  if (!r || !r->found) return std::nullopt;
  return r->cursor;
}

void Tracker::repoint(LeafIndex leaf) {
  const Span& s = *rope_.get_elem(leaf);
  // A move anchor is one atom and never split.
  if (s.content.kind == TrackerContent::Kind::MoveAnchor) return;
  auto found = ids_.find(s.id.peer);
  if (found == ids_.end()) YERL_INTERNAL_ERROR("tracker repoints ids of an unknown peer");
  Fragments& list = found->second;
  const Counter hi = s.id.counter + static_cast<Counter>(s.len);
  Counter pos = s.id.counter;
  auto it = std::upper_bound(list.begin(), list.end(), pos,
                             [](Counter v, const Fragment& f) { return v < f.counter; });
  if (it != list.begin()) --it;
  for (; pos < hi && it != list.end(); ++it) {
    if (it->counter > pos || int64_t(it->counter) + it->len <= pos) break;
    if (it->kind != Fragment::Kind::Insert && it->kind != Fragment::Kind::Root)
      YERL_INTERNAL_ERROR("tracker repoints ids that are not inserted atoms");
    const uint32_t from = static_cast<uint32_t>(pos - it->counter);
    const uint32_t to = static_cast<uint32_t>(std::min<int64_t>(it->len, int64_t(hi) - it->counter));
    set_runs(it->runs, from, to, leaf);
    pos = it->counter + static_cast<Counter>(to);
  }
  if (pos != hi) YERL_INTERNAL_ERROR("tracker id map does not cover a span");
}

LeafIndex Tracker::isolate(LeafIndex leaf, uint32_t from, uint32_t to) {
  if (to < rope_.get_elem(leaf)->len) repoint(*rope_.split_leaf_if_needed(Cursor{leaf, to}));
  if (from > 0) {
    leaf = *rope_.split_leaf_if_needed(Cursor{leaf, from});
    repoint(leaf);
  }
  return leaf;
}

void Tracker::push_fragment(PeerID peer, Fragment f) {
  Fragments& list = ids_[peer];
  if (!list.empty() && list.back().counter <= f.counter) {
    Fragment& last = list.back();
    const bool touching = int64_t(last.counter) + last.len == f.counter && last.len + f.len < kFragmentMax;
    if (touching && last.kind == f.kind) {
      const bool runs = (f.kind == Fragment::Kind::Insert || f.kind == Fragment::Kind::Root) &&
                        f.runs.size() == 1 && last.runs.back().first == f.runs[0].first;
      const int64_t step = last.reversed ? -int64_t(last.len) : int64_t(last.len);
      const bool targets = f.kind == Fragment::Kind::Delete && last.reversed == f.reversed &&
                           last.target.peer == f.target.peer &&
                           int64_t(last.target.counter) + step == f.target.counter;
      if (runs) {
        last.runs.back().second += f.len;
        last.len += f.len;
        return;
      }
      if (targets) {
        last.len += f.len;
        return;
      }
    }
  }
  // Ops of a peer arrive in counter order; anything else still finds its place.
  auto at = list.end();
  if (!list.empty() && list.back().counter > f.counter) {
    at = std::upper_bound(list.begin(), list.end(), f.counter,
                          [](Counter v, const Fragment& x) { return v < x.counter; });
  }
  if ((f.kind == Fragment::Kind::Insert || f.kind == Fragment::Kind::Root) && f.runs.size() == 1 &&
      f.len > kFragmentMax) {
    std::vector<Fragment> pieces;
    for (uint32_t from = 0; from < f.len; from += kFragmentMax) {
      Fragment piece = f;
      piece.counter = f.counter + static_cast<Counter>(from);
      piece.len = std::min(kFragmentMax, f.len - from);
      piece.runs = Runs(f.runs[0].first, piece.len);
      pieces.push_back(std::move(piece));
    }
    list.insert(at, std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
  } else {
    list.insert(at, std::move(f));
  }
}

template <class Edit>
void Tracker::edit_ids(PeerID peer, Counter lo, Counter hi, bool on_diff, Edit&& edit, size_t hint) {
  auto found = ids_.find(peer);
  if (found == ids_.end()) return;
  // Splits only re-point runs, so the fragment list stays put; consecutive ids mostly fall in
  // the fragment of the one before, which spares a search.
  const Fragments& list = found->second;
  hint = std::min(hint, list.size());
  while (lo < hi) {
    const Fragment* f = nullptr;
    if (hint < list.size() && list[hint].counter <= lo && int64_t(lo) - list[hint].counter < list[hint].len) {
      f = &list[hint];
    } else if (hint + 1 < list.size() && list[hint + 1].counter <= lo &&
               int64_t(lo) - list[hint + 1].counter < list[hint + 1].len) {
      f = &list[++hint];
    } else if ((f = fragment_at(list, lo))) {
      hint = static_cast<size_t>(f - list.data());
    }
    const std::optional<Place> p = place_in(f, lo);
    if (!p) {
      ++lo;  // not an atom: a delete's own id
      continue;
    }
    const Span& s = *rope_.get_elem(p->leaf);
    const Counter end = std::min<Counter>(hi, s.id.counter + static_cast<Counter>(s.len));
    const LeafIndex leaf =
        isolate(p->leaf, static_cast<uint32_t>(p->offset), static_cast<uint32_t>(end - s.id.counter));
    Span& t = *rope_.get_elem_mut(leaf);
    if (on_diff && !t.diff_status) t.diff_status = t.status;
    edit(on_diff ? *t.diff_status : t.status);
    if (batching_) {
      rope_.refresh_leaf(leaf, stale_);
    } else {
      rope_.update_cache_to_root(ArenaIndex::leaf(leaf));
    }
    lo = end;
  }
}

LeafIndex Tracker::insert_span(IdFull id, uint32_t pos, TrackerContent content, uint32_t len) {
  Span n;
  n.id = id;
  n.len = len;
  n.content = content;
  if (rope_.empty()) return rope_.push(std::move(n)).leaf;

  // The insertion point: just after the atom before `pos`, or the start of the rope.
  Place start{*rope_.first_leaf(), 0};
  if (pos > 0) {
    if (auto before = nth_active(pos - 1)) {
      start = Place{before->leaf, before->offset + 1};
    } else {
      start = *rope_.last_cursor();  // past the end only from inconsistent input
    }
  }
  std::optional<ID> origin_left;
  if (start.offset > 0) {
    const Span& s = *rope_.get_elem(start.leaf);
    origin_left = ID(s.id.peer, s.id.counter + static_cast<Counter>(start.offset) - 1);
  }

  // Spans not yet inserted at this version sit between the insertion point and the right origin;
  // the new span goes among them by the fugue rule.
  // Kept between calls to spare an allocation per insert.
  thread_local std::vector<LeafIndex> between;
  between.clear();
  std::optional<Place> right;
  std::optional<LeafIndex> next = start.leaf;
  if (start.offset >= rope_.get_elem(start.leaf)->len) {
    next = rope_.next_leaf(start.leaf);
  } else if (!rope_.get_elem(start.leaf)->status.future) {
    right = start;
    next.reset();
  }
  for (; next; next = rope_.next_leaf(*next)) {
    if (!rope_.get_elem(*next)->status.future) {
      right = Place{*next, 0};
      break;
    }
    between.push_back(*next);
  }
  std::optional<ID> origin_right;
  if (right) {
    const Span& s = *rope_.get_elem(right->leaf);
    origin_right = ID(s.id.peer, s.id.counter + static_cast<Counter>(right->offset));
  }
  const std::optional<Place> right_parent =
      right && origin_left_at(*right) == origin_left ? right : std::nullopt;

  Place cursor = start;
  std::map<ID, Counter> passed;  // id ranges of the spans passed: start -> end
  auto was_passed = [&](ID x) {
    auto it = passed.upper_bound(x);
    if (it == passed.begin()) return false;
    --it;
    return it->first.peer == x.peer && x.counter < it->second;
  };
  bool hold = false;
  for (LeafIndex o : between) {
    const Span& other = *rope_.get_elem(o);
    const std::optional<ID> other_left = other.origin_left.get(), other_right = other.origin_right.get();
    if (other_left != origin_left && (!other_left || !was_passed(*other_left))) break;
    passed[other.id.id()] = other.id.counter + static_cast<Counter>(other.len);
    if (other_left == origin_left) {
      if (other_right == origin_right) {
        if (other.id.peer > id.peer) break;
        hold = false;
      } else {
        std::optional<Place> q;
        if (other_right) {
          auto p = place_of(*other_right);
          if (p && origin_left_at(*p) == origin_left) q = p;
        }
        if (q == right_parent) {
          if (other.id.peer > id.peer) break;
          hold = false;
        } else {
          hold = place_before(q, right_parent);
        }
      }
    }
    if (!hold) cursor = Place{o, other.len};
  }

  n.origin_left = SlimId::of(origin_left);
  n.origin_right = SlimId::of(origin_right);
  auto done = rope_.insert_by_path(cursor, std::move(n));
  if (done.split_leaf) repoint(*done.split_leaf);
  return done.cursor.leaf;
}

void Tracker::seed(IdFull id, TrackerContent content, uint32_t len) {
  if (len == 0) return;
  Span s;
  s.id = id;
  s.len = len;
  s.content = content;
  if (auto last = rope_.last_leaf()) {
    const Span& l = *rope_.get_elem(*last);
    s.origin_left = SlimId::of(ID(l.id.peer, l.id.counter + static_cast<Counter>(l.len) - 1));
  }
  const LeafIndex leaf = rope_.push(std::move(s)).leaf;
  Fragment f;
  f.kind = Fragment::Kind::Root;
  f.counter = id.counter;
  f.len = len;
  f.runs = Runs(leaf, len);
  push_fragment(id.peer, std::move(f));
  raise(current_, id.peer, id.counter + static_cast<Counter>(len));
  raise(applied_, id.peer, id.counter + static_cast<Counter>(len));
}

void Tracker::end_seed(const VersionVector& root) {
  for (const auto& [peer, end] : root) {
    raise(current_, peer, end);
    raise(applied_, peer, end);
  }
}

void Tracker::insert(IdFull id, uint32_t pos, TrackerContent content, uint32_t len) {
  if (len == 0) return;
  const Counter applied = applied_.get(id.peer);
  if (applied > id.counter) {
    const Counter last = id.counter + static_cast<Counter>(len) - 1;
    advance_to(id.peer, std::min(last + 1, applied));
    if (last < applied) return;
    const uint32_t k = static_cast<uint32_t>(applied - id.counter);
    id = IdFull(id.peer, applied, id.lamport + k);
    pos += k;
    content = content.advance(k);
    len -= k;
  }
  show_wanted();
  const LeafIndex leaf = insert_span(id, pos, content, len);
  // Typing into one run extends its fragment without building a new one.
  if (auto found = ids_.find(id.peer);
      found != ids_.end() && extend_last_run(found->second, Fragment::Kind::Insert, id.counter, len, leaf)) {
    raise(current_, id.peer, id.counter + static_cast<Counter>(len));
    raise(applied_, id.peer, id.counter + static_cast<Counter>(len));
    return;
  }
  Fragment f;
  f.counter = id.counter;
  f.len = len;
  f.runs = Runs(leaf, len);
  push_fragment(id.peer, std::move(f));
  raise(current_, id.peer, id.counter + static_cast<Counter>(len));
  raise(applied_, id.peer, id.counter + static_cast<Counter>(len));
}

void Tracker::remove(ID op, uint32_t pos, uint32_t len, bool reversed) {
  if (len == 0) return;
  const Counter applied = applied_.get(op.peer);
  if (applied > op.counter) {
    const Counter last = op.counter + static_cast<Counter>(len) - 1;
    advance_to(op.peer, std::min(last + 1, applied));
    if (last < applied) return;
    // The recorded prefix is already invisible, so the rest starts at the same position.
    len -= static_cast<uint32_t>(applied - op.counter);
    op.counter = applied;
  }
  show_wanted();
  record_remove(op, pos, len, reversed);
}

void Tracker::record_remove(ID op, uint32_t pos, uint32_t len, bool reversed) {
  // The visible atoms removed, as id runs in document order.
  std::vector<IdSpan> runs;
  uint32_t left = len;
  if (auto first = nth_active(pos)) {
    uint64_t off = first->offset;
    for (std::optional<LeafIndex> l = first->leaf; l && left > 0; l = rope_.next_leaf(*l), off = 0) {
      const Span& s = *rope_.get_elem(*l);
      if (!s.status.active()) continue;
      const uint32_t take = std::min<uint32_t>(left, s.len - static_cast<uint32_t>(off));
      const Counter c = s.id.counter + static_cast<Counter>(off);
      runs.emplace_back(s.id.peer, c, c + static_cast<Counter>(take));
      left -= take;
    }
  }
  for (const IdSpan& r : runs) {
    edit_ids(r.peer, r.counter.start, r.counter.end, false, [](TrackerStatus& s) { s.delete_times += 1; });
  }
  // Counter k of a reversed delete removed the k-th atom from the end.
  if (reversed) std::reverse(runs.begin(), runs.end());
  Counter c = op.counter;
  for (const IdSpan& r : runs) {
    const uint32_t n = static_cast<uint32_t>(r.counter.end - r.counter.start);
    Fragment f;
    f.kind = Fragment::Kind::Delete;
    f.counter = c;
    f.len = n;
    f.reversed = reversed && n > 1;
    f.target = ID(r.peer, f.reversed ? r.counter.end - 1 : r.counter.start);
    push_fragment(op.peer, std::move(f));
    c += static_cast<Counter>(n);
  }
  raise(current_, op.peer, op.counter + static_cast<Counter>(len));
  raise(applied_, op.peer, op.counter + static_cast<Counter>(len));
}

void Tracker::move(IdFull op, uint32_t from, uint32_t to) {
  if (applied_.get(op.peer) > op.counter) {
    advance_to(op.peer, op.counter + 1);
    return;
  }
  show_wanted();
  Fragment f;
  f.kind = Fragment::Kind::Move;
  f.counter = op.counter;
  f.len = 1;
  std::optional<ID> source_id;
  if (auto source = nth_active(from)) {
    const Span& s = *rope_.get_elem(source->leaf);
    source_id = ID(s.id.peer, s.id.counter + static_cast<Counter>(source->offset));
    edit_ids(source_id->peer, source_id->counter, source_id->counter + 1, false,
             [](TrackerStatus& st) { st.delete_times += 1; });
    f.target = *source_id;
    f.has_source = true;
  }
  f.anchor = insert_span(op, to, TrackerContent{TrackerContent::Kind::MoveAnchor, 0}, 1);
  push_fragment(op.peer, std::move(f));
  raise(current_, op.peer, op.counter + 1);
  raise(applied_, op.peer, op.counter + 1);
}

void Tracker::walk(PeerID peer, Counter lo, Counter hi, bool forward, bool on_diff) {
  auto found = ids_.find(peer);
  if (found == ids_.end() || lo >= hi) return;
  // The id ranges to change, gathered first: changing them splits spans and re-points fragments.
  struct Step {
    ID start;
    Counter end;
    bool future;  // else a delete count
    // The fragment holding `start`, when known, among the fragments of start's peer, `in`.
    size_t fragment = SIZE_MAX;
    const Fragments* in = nullptr;
  };
  std::vector<Step> steps;
  const Fragments& list = found->second;
  auto it = std::upper_bound(list.begin(), list.end(), lo,
                             [](Counter v, const Fragment& f) { return v < f.counter; });
  if (it != list.begin()) --it;
  for (; it != list.end() && it->counter < hi; ++it) {
    const Fragment& f = *it;
    const Counter s = std::max(lo, f.counter);
    const Counter e = static_cast<Counter>(std::min<int64_t>(hi, int64_t(f.counter) + f.len));
    if (s >= e) continue;
    switch (f.kind) {
      case Fragment::Kind::Insert:
      case Fragment::Kind::Root:
        steps.push_back({ID(peer, s), e, true, static_cast<size_t>(it - list.begin()), &list});
        break;
      case Fragment::Kind::Delete: {
        const Counter a = s - f.counter, b = e - f.counter;
        if (f.reversed) {
          steps.push_back({ID(f.target.peer, f.target.counter - b + 1), f.target.counter - a + 1, false});
        } else {
          steps.push_back({ID(f.target.peer, f.target.counter + a), f.target.counter + b, false});
        }
        break;
      }
      case Fragment::Kind::Move:
        if (f.has_source) steps.push_back({f.target, f.target.counter + 1, false});
        steps.push_back(
            {ID(peer, f.counter), f.counter + 1, true, static_cast<size_t>(it - list.begin()), &list});
        break;
    }
  }
  // The targets of deletes and moves lie anywhere in their peers' fragments: they are found in
  // id order, together.
  thread_local std::vector<Step*> targets;
  targets.clear();
  for (Step& st : steps) {
    if (st.fragment == SIZE_MAX) targets.push_back(&st);
  }
  std::sort(targets.begin(), targets.end(), [](const Step* a, const Step* b) { return a->start < b->start; });
  for (size_t i = 0; i < targets.size();) {
    const PeerID of = targets[i]->start.peer;
    size_t j = i;
    while (j < targets.size() && targets[j]->start.peer == of) ++j;
    if (auto peer_list = ids_.find(of); peer_list != ids_.end()) {
      FragmentGallop gallop(peer_list->second);
      for (; i < j; ++i) {
        targets[i]->fragment = gallop.find(targets[i]->start.counter);
        targets[i]->in = &peer_list->second;
      }
    }
    i = j;
  }
  const int32_t step = forward ? 1 : -1;
  // Steps in id order reach spans, and their slots in parent nodes, scattered over the rope's
  // arenas: each is asked for a few steps ahead, the slot once the span is near, so the misses
  // overlap instead of each stalling its step.
  auto leaf_of = [&](const Step& st) -> std::optional<LeafIndex> {
    if (!st.in || st.fragment >= st.in->size()) return std::nullopt;
    const Fragment& f = (*st.in)[st.fragment];
    if (f.kind == Fragment::Kind::Move) return f.anchor;
    uint32_t off = static_cast<uint32_t>(st.start.counter - f.counter);
    for (const auto& [leaf, n] : f.runs) {
      if (off < n) return leaf;
      off -= n;
    }
    return std::nullopt;
  };
  constexpr size_t kAhead = 6;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (i + 2 * kAhead < steps.size()) {
      if (auto l = leaf_of(steps[i + 2 * kAhead])) rope_.prefetch_leaf(*l);
    }
    if (i + kAhead < steps.size()) {
      if (auto l = leaf_of(steps[i + kAhead])) rope_.prefetch_slot_of(*l);
    }
    const Step& st = steps[i];
    if (st.future) {
      edit_ids(
          st.start.peer, st.start.counter, st.end, on_diff, [&](TrackerStatus& s) { s.future = !forward; },
          st.fragment);
    } else {
      edit_ids(st.start.peer, st.start.counter, st.end, on_diff,
               [&](TrackerStatus& s) { s.delete_times += step; });
    }
  }
}

void Tracker::advance_to(PeerID peer, Counter end) {
  if (!lagging_) {
    if (current_.get(peer) >= end) return;
    wanted_ = current_;
    lagging_ = true;
  }
  raise(wanted_, peer, end);
}

void Tracker::walk_to(const VersionVector& version, bool on_diff) {
  // A walk reads no counts, so the caches are brought up to date once at its end: each node
  // once, rather than every edited leaf's whole path.
  batching_ = true;
  stale_.clear();
  for (const auto& [peer, end] : current_) {
    const Counter to = std::max<Counter>(version.get(peer), 0);
    if (to < end) walk(peer, to, end, false, on_diff);
  }
  for (const auto& [peer, end] : version) {
    const Counter from = std::max<Counter>(current_.get(peer), 0);
    if (end > from) walk(peer, from, end, true, on_diff);
  }
  batching_ = false;
  rope_.refresh_dirty(stale_);
}

void Tracker::show_wanted() {
  if (!lagging_) return;
  lagging_ = false;
  walk_to(wanted_, false);
  current_ = std::move(wanted_);
  wanted_ = VersionVector();
}

void Tracker::checkout(const VersionVector& version, bool on_diff_status) {
  if (!on_diff_status) {
    // Replays check out version after version; only the last one asked for before the statuses
    // are read gets walked to.
    wanted_ = version;
    lagging_ = true;
    return;
  }
  show_wanted();
  // The counts lead to every span still carrying a diff status.
  rope_.update_where([](const SpanCache& c) { return c.changed > 0; },
                     [](Span& s) { s.diff_status.reset(); });
  walk_to(version, true);
}

std::vector<TrackerDiffItem> Tracker::diff(const VersionVector& from, const VersionVector& to) {
  // One version is shown by the statuses and the other kept beside them: whichever of the two
  // the statuses already show needs no walk.
  const bool reversed = !(current_ == from) && current_ == to;
  if (reversed || current_ == from) {
    lagging_ = false;
    wanted_ = VersionVector();
  } else {
    checkout(from, false);
  }
  checkout(reversed ? from : to, true);
  std::vector<TrackerDiffItem> out;
  // A changed span adds at most itself and the retain before it. Growing by doubling would
  // write every item about twice, into fresh pages, for a diff as long as the whole list.
  out.reserve(2 * size_t{rope_.root_cache().changed} + 1);
  // The inserted move anchors (id, item), given the placements they replaced once all are known.
  thread_local std::vector<std::pair<ID, size_t>> anchors;
  anchors.clear();
  auto push = [&](TrackerDiffItem::Kind kind, const Span* s, uint32_t n) {
    if (!out.empty() && out.back().kind == kind) {
      TrackerDiffItem& last = out.back();
      if (kind != TrackerDiffItem::Kind::Insert) {
        last.len += n;
        return;
      }
      const bool continues = s->content.kind != TrackerContent::Kind::MoveAnchor &&
                             last.content.kind == s->content.kind &&
                             last.content.advance(last.len) == s->content && last.id.peer == s->id.peer &&
                             int64_t(last.id.counter) + last.len == s->id.counter &&
                             int64_t(last.id.lamport) + last.len == s->id.lamport;
      if (continues) {
        last.len += n;
        return;
      }
    }
    TrackerDiffItem item;
    item.kind = kind;
    item.len = n;
    if (kind == TrackerDiffItem::Kind::Insert) {
      item.content = s->content;
      item.id = s->id;
      if (s->content.kind == TrackerContent::Kind::MoveAnchor) anchors.emplace_back(s->id.id(), out.size());
    }
    out.push_back(item);
  };
  // Only spans with a diff status differ between the versions. One walk in document order visits
  // the subtrees holding any and passes the others by their counts: the visible atoms passed
  // over on the way are one retain. It drops the diff statuses as it reads them, which spares the
  // next diff a walk over every span to clear them.
  int64_t active_before = 0, consumed = 0;
  auto visit_span = [&](const Span& s) {
    if (active_before > consumed)
      push(TrackerDiffItem::Kind::Retain, nullptr, static_cast<uint32_t>(active_before - consumed));
    consumed = active_before + (s.status.active() ? int64_t(s.len) : 0);
    const bool before = reversed ? s.diff_status->active() : s.status.active();
    const bool after = reversed ? s.status.active() : s.diff_status->active();
    if (before && after) {
      push(TrackerDiffItem::Kind::Retain, &s, s.len);
    } else if (after) {
      push(TrackerDiffItem::Kind::Insert, &s, s.len);
    } else if (before) {
      push(TrackerDiffItem::Kind::Delete, &s, s.len);
    }
  };
  rope_.update_where(
      [&](const SpanCache& c) {
        if (c.changed > 0) return true;
        active_before += c.active;
        return false;
      },
      [&](Span& s) {
        if (!s.diff_status) YERL_INTERNAL_ERROR("tracker diff count names a span without a diff status");
        visit_span(s);
        active_before += s.status.active() ? int64_t(s.len) : 0;
        s.diff_status.reset();
      });
  // Found in id order rather than one search of a long list for each, in document order.
  std::sort(anchors.begin(), anchors.end());
  for (size_t i = 0; i < anchors.size();) {
    const PeerID of = anchors[i].first.peer;
    size_t j = i;
    while (j < anchors.size() && anchors[j].first.peer == of) ++j;
    if (auto peer_list = ids_.find(of); peer_list != ids_.end()) {
      FragmentGallop gallop(peer_list->second);
      for (; i < j; ++i) {
        const size_t at = gallop.find(anchors[i].first.counter);
        if (at == SIZE_MAX) continue;
        const Fragment& f = peer_list->second[at];
        if (f.kind == Fragment::Kind::Move && f.has_source) out[anchors[i].second].moved_from = f.target;
      }
    }
    i = j;
  }
  if (!out.empty() && out.back().kind == TrackerDiffItem::Kind::Retain) out.pop_back();
  return out;
}

}  // namespace yerl
