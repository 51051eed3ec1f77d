/*
 * Joins and rewrites container diffs by dispatching on their kind. Lists and texts share one
 * item-by-item transform, maps are merged key by key, trees are lists of actions matched by
 * target, and counters are plain sums. Composing demands two diffs of one kind, while transforming
 * diffs of different kinds changes nothing.
 */
#include "engine/event/diff.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "engine/base/error.h"

namespace yerl {

// Counts code points by skipping continuation bytes (10xxxxxx). In "aéb", whose bytes are a, C3,
// A9, b, position 2 gives offset 3; a position at or past the end gives the full size.
size_t utf8_offset_of_unicode(std::string_view utf8, uint64_t at) {
  uint64_t seen = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<uint8_t>(utf8[i]) & 0xC0) == 0x80) continue;
    if (seen == at) return i;
    ++seen;
  }
  return utf8.size();
}

TreeDiff::TreeDiff() = default;
TreeDiff::TreeDiff(const TreeDiff& other) = default;
TreeDiff::TreeDiff(TreeDiff&& other) noexcept = default;
TreeDiff& TreeDiff::operator=(const TreeDiff& other) = default;
TreeDiff& TreeDiff::operator=(TreeDiff&& other) noexcept = default;
TreeDiff::~TreeDiff() = default;

namespace {

// Rebuilds `self` item by item so that it applies after `other`; both start from one state.
template <class V, class Attr>
DeltaRope<V, Attr> transform_delta(const DeltaRope<V, Attr>& self, const DeltaRope<V, Attr>& other,
                                   bool prefer_self) {
  using Item = DeltaItem<V, Attr>;
  constexpr uint64_t kEndless = std::numeric_limits<uint64_t>::max();
  auto inserts = [](const Item* item) { return item && item->is_replace() && item->value_len() > 0; };
  // An exhausted side acts as an endless retain. The loop runs only while one side has an item, so
  // the minimum taken below is always a real length.
  auto length = [&](const Item* item) { return item ? item->rle_len() : kEndless; };

  DeltaRope<V, Attr> out;
  DeltaIter<V, Attr> mine = self.iter();
  DeltaIter<V, Attr> theirs = other.iter();
  while (mine.current() || theirs.current()) {
    const Item* a = mine.current();
    const Item* b = theirs.current();
    // An item that covers nothing would never be consumed.
    if (a && a->rle_len() == 0) {
      mine.next();
      continue;
    }
    if (b && b->rle_len() == 0) {
      theirs.next();
      continue;
    }
    // With both inserting at one place, "X" here and "YZ" in `other`, preferring self gives insert
    // "X", retain 2; otherwise the result is retain 2, insert "X".
    if (inserts(a) && (prefer_self || !inserts(b))) {
      uint64_t n = a->value_len();
      out.push_insert(a->value, a->attr);
      (void)mine.consume(n);
      continue;
    }
    if (inserts(b)) {
      uint64_t n = b->value_len();
      // The other side's insert is already in the document when this diff applies, so it is
      // stepped over without attributes.
      out.push_retain(n, Attr{});
      (void)theirs.consume(n);
      continue;
    }
    // Neither side inserts at this point, so both items cover the same n units of the shared
    // starting state. Kinds and attributes are read before consuming, which moves the iterators
    // on.
    uint64_t n = std::min(length(a), length(b));
    const bool other_deletes = b && b->is_replace();
    const bool self_retains = a && a->is_retain();
    const bool self_deletes = a && a->is_replace();
    Attr attr = a ? a->attr : Attr{};
    if (a) (void)mine.consume(n);
    if (b) (void)theirs.consume(n);
    // Units the other side deleted are gone, so nothing may retain or delete them again. Deleting
    // 5 against a delete of the first 3 leaves a delete of 2.
    if (other_deletes) continue;
    if (self_retains) {
      out.push_retain(n, std::move(attr));
    } else if (self_deletes) {
      out.push_delete(n);
    } else {
      out.push_retain(n, Attr{});
    }
  }
  out.chop();
  return out;
}

void compose_map(ResolvedMapDelta& self, const ResolvedMapDelta& next) {
  for (const auto& [key, value] : next.updated) {
    auto [it, inserted] = self.updated.try_emplace(key, value);
    // The higher `idlp` wins, not simply the later diff; on a tie the existing entry stays.
    if (!inserted && value.idlp > it->second.idlp) it->second = value;
  }
}

// Keeps the last action for each target, then drops targets the other diff touched. The first walk
// runs backwards, so the second reverses it to restore the order: A1, B1, A2, C1 against a diff
// touching B becomes A2, C1.
void transform_tree(TreeDiff& self, const TreeDiff& other) {
  std::unordered_set<TreeID> met;
  std::vector<TreeDiffItem> kept;
  for (auto it = self.diff.rbegin(); it != self.diff.rend(); ++it) {
    if (met.insert(it->target).second) kept.push_back(std::move(*it));
  }
  std::unordered_set<TreeID> touched;
  for (const TreeDiffItem& item : other.diff) touched.insert(item.target);
  self.diff.clear();
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (!touched.count(it->target)) self.diff.push_back(std::move(*it));
  }
}

}  // namespace

void Diff::compose_ref(const Diff& next) {
  if (kind() != next.kind()) internal_error("internal error: entered unreachable code");
  switch (kind()) {
    case Kind::List:
      as_list()->compose(*next.as_list());
      return;
    case Kind::Text:
      as_text()->compose(*next.as_text());
      return;
    case Kind::Map:
      compose_map(*as_map(), *next.as_map());
      return;
    case Kind::Tree: {
      auto& items = as_tree()->diff;
      items.insert(items.end(), next.as_tree()->diff.begin(), next.as_tree()->diff.end());
      return;
    }
    case Kind::Counter:
      // Index 4 is the place of the double in `Payload`, which must stay in step with `Kind`.
      std::get<4>(v_) += *next.as_counter();
      return;
    case Kind::Unknown:
      break;
  }
  internal_error("internal error: entered unreachable code");
}

vova::Result<Diff, Diff> Diff::compose(Diff next) && {
  // Tested up front because `compose_ref` treats a mismatch as an internal error; here the caller
  // gets this diff back instead.
  if (kind() != next.kind() || kind() == Kind::Unknown) return vova::err(std::move(*this));
  compose_ref(next);
  return std::move(*this);
}

void Diff::transform(const Diff& other, bool prefer_self) {
  if (kind() != other.kind()) return;
  switch (kind()) {
    case Kind::List:
      *as_list() = transform_delta(*as_list(), *other.as_list(), prefer_self);
      return;
    case Kind::Text:
      *as_text() = transform_delta(*as_text(), *other.as_text(), prefer_self);
      return;
    case Kind::Map:
      if (prefer_self) return;
      // Unlike composing, this ignores `idlp`: a key the other diff wrote is dropped whichever
      // write is newer.
      for (const auto& entry : other.as_map()->updated) as_map()->updated.erase(entry.first);
      return;
    case Kind::Tree:
      if (prefer_self || as_tree()->diff.empty() || other.as_tree()->diff.empty()) return;
      transform_tree(*as_tree(), *other.as_tree());
      return;
    // Additions give the same sum in either order, so a counter needs no rewriting.
    case Kind::Counter:
    case Kind::Unknown:
      return;
  }
}

bool Diff::is_empty() const {
  switch (kind()) {
    case Kind::List:
      return as_list()->empty();
    case Kind::Text:
      return as_text()->empty();
    case Kind::Map:
      return as_map()->updated.empty();
    case Kind::Tree:
      return as_tree()->diff.empty();
    case Kind::Counter:
      // Rounding can leave a remainder where deltas cancel out: 0.1 + 0.2 - 0.3 gives about
      // 5.6e-17, which is below the bound of about 2.2e-16 and counts as empty.
      return std::fabs(*as_counter()) < DBL_EPSILON;
    case Kind::Unknown:
      return true;
  }
  return true;
}

}  // namespace yerl
