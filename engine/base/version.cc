/*
 * Versions are kept as arrays sorted by peer with one entry per peer, and the code here relies on
 * that order and keeps it: lookups search for a peer's slot, and merges walk two arrays side by
 * side. A mutable vector changes its array in place, whereas the persistent one builds a new array
 * and swaps it in, so earlier copies keep theirs. Frontiers move between an empty, a single and a
 * shared list form as IDs come and go. Before a list is edited in place, unique_map gives this
 * object its own copy if others share it.
 */
#include "engine/base/version.h"

#include <algorithm>

#include "engine/codec/hash.h"

namespace yerl {

size_t PeerHash::operator()(PeerID p) const noexcept {
  Hasher h;
  h.write_u64(p);
  return h.finish();
}

VersionVector::VersionVector(std::initializer_list<std::pair<const PeerID, Counter>> entries) {
  entries_.reserve(entries.size());
  for (const auto& [peer, counter] : entries) {
    // insert would overwrite, so this check is what makes the first of two entries for a peer win.
    if (!contains_peer(peer)) insert(peer, counter);
  }
}

void VersionVector::merge(const VersionVector& other) {
  // Both sorted: a single pass, with appends only when other has peers this one lacks.
  auto it = entries_.begin();
  for (const auto& [peer, counter] : other.entries_) {
    if (counter <= 0) continue;
    while (it != entries_.end() && it->first < peer) ++it;
    if (it != entries_.end() && it->first == peer) {
      if (it->second < counter) it->second = counter;
    } else {
      // The insertion may reallocate, so the walk goes on from the iterator it returns. Merging
      // {4: 6} into {1: 3, 5: 2} stops at peer 5 and puts peer 4 before it.
      it = entries_.insert(it, Entry(peer, counter));
    }
    // Steps past the entry just handled; the next peer in other is larger, so it cannot belong
    // earlier.
    ++it;
  }
}

void VersionVector::insert_before(Map::iterator at, PeerID peer, Counter counter) {
  entries_.insert(at, Entry(peer, counter));
}

// find comes here once there are more than kScanned entries; both ways give the same slot, which
// is also where an absent peer has to be inserted.
VersionVector::Map::const_iterator VersionVector::search(PeerID peer) const {
  return std::lower_bound(entries_.begin(), entries_.end(), peer,
                          [](const Entry& e, PeerID p) { return e.first < p; });
}

VersionVector VersionVector::from_unsorted(std::vector<Entry> entries) {
  // The sort must be stable: entries of one peer stay in input order, so overwriting the back
  // entry below leaves the last one. (7, 1), (2, 4), (7, 3) sorts to (2, 4), (7, 1), (7, 3) and
  // ends as {2: 4, 7: 3}.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.first < b.first; });
  VersionVector vv;
  for (const Entry& e : entries) {
    if (!vv.entries_.empty() && vv.entries_.back().first == e.first) {
      vv.entries_.back().second = e.second;
    } else {
      vv.entries_.push_back(e);
    }
  }
  return vv;
}

Counter ImVersionVector::get(PeerID peer) const {
  if (!entries_) return 0;
  auto it = std::lower_bound(entries_->begin(), entries_->end(), peer,
                             [](const Entry& e, PeerID p) { return e.first < p; });
  return it != entries_->end() && it->first == peer ? it->second : 0;
}

const std::vector<ImVersionVector::Entry>& ImVersionVector::entries() const {
  // Stands in for the null pointer of an empty vector, so callers can loop without a check. A
  // reference to real entries lasts only as long as some vector still holds that array.
  static const std::vector<Entry> kEmpty;
  return entries_ ? *entries_ : kEmpty;
}

// Edits a private copy and publishes it at the end, at the cost of a full copy per call; for many
// entries at once, extend_to_include or from_sorted copies less.
void ImVersionVector::insert(PeerID peer, Counter counter) {
  auto next =
      entries_ ? std::make_shared<std::vector<Entry>>(*entries_) : std::make_shared<std::vector<Entry>>();
  auto it = std::lower_bound(next->begin(), next->end(), peer,
                             [](const Entry& e, PeerID p) { return e.first < p; });
  if (it != next->end() && it->first == peer) {
    it->second = counter;
  } else {
    next->insert(it, Entry(peer, counter));
  }
  entries_ = std::move(next);
}

VersionVector ImVersionVector::to_vv() const {
  VersionVector vv;
  if (entries_) vv.entries_ = *entries_;
  return vv;
}

void ImVersionVector::assign_to(VersionVector& out) const {
  const std::vector<Entry>& es = entries();
  // assign lets out keep its allocated storage when that is large enough, which to_vv cannot do.
  out.entries_.assign(es.begin(), es.end());
}

ImVersionVector ImVersionVector::from_vv(const VersionVector& vv) {
  ImVersionVector out;
  if (!vv.empty()) out.entries_ = std::make_shared<const std::vector<Entry>>(vv.entries_);
  return out;
}

ImVersionVector ImVersionVector::from_sorted(std::vector<Entry>&& entries) {
  ImVersionVector out;
  if (!entries.empty()) out.entries_ = std::make_shared<const std::vector<Entry>>(std::move(entries));
  return out;
}

void ImVersionVector::extend_into_vv(VersionVector& target, const ImVersionVector& source) {
  for (const auto& [peer, counter] : source.entries()) {
    // Skipping counters below 1 keeps entries that hold no ops from being added to target.
    if (counter >= 1) target.raise(peer, counter);
  }
}

void ImVersionVector::extend_to_include(ImVersionVector& target, const ImVersionVector& source) {
  // One merged copy rather than an insertion per entry: earlier copies of target stay untouched.
  std::vector<Entry> merged;
  const auto& a = target.entries();
  const auto& b = source.entries();
  merged.reserve(a.size() + b.size());
  size_t i = 0, j = 0;
  bool changed = false;
  // Each round takes the smaller of the two next peers, or both when they match. Target {1: 3, 4:
  // 2} with source {1: 5, 2: 0, 4: 1, 6: 7} gives {1: 5, 4: 2, 6: 7}.
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
      merged.push_back(a[i++]);
    } else if (i == a.size() || b[j].first < a[i].first) {
      if (b[j].second >= 1) merged.push_back(b[j]), changed = true;
      ++j;
    } else {
      Entry e = a[i++];
      if (b[j].second >= 1 && b[j].second > e.second) e.second = b[j].second, changed = true;
      ++j;
      merged.push_back(e);
    }
  }
  // When source added nothing, the merged copy is dropped and target goes on sharing its entries
  // with its earlier copies.
  if (changed) target.entries_ = std::make_shared<const std::vector<Entry>>(std::move(merged));
}

Frontiers Frontiers::from(const std::vector<ID>& ids) {
  Frontiers f;
  if (ids.size() <= 8) {
    for (const ID& id : ids) f.push(id);
    return f;
  }
  // Many IDs (a peer's list read from outside): sorted once, rather than an insertion each.
  Map map = ids;
  std::sort(map.begin(), map.end());
  // Compacts in place: kept never passes the read position, so no unread ID is overwritten.
  // Counters 2 and 5 of one peer are neighbours after the sort, and the 5 replaces the 2.
  size_t kept = 0;
  for (const ID& id : map) {
    if (kept > 0 && map[kept - 1].peer == id.peer) {
      map[kept - 1] = id;  // the larger counter, sorted after
    } else {
      map[kept++] = id;
    }
  }
  map.resize(kept);
  // If all the IDs had one peer, a single one is left, and it must take the single form because
  // the list form holds two or more.
  if (map.size() == 1) {
    f.v_ = map.front();
  } else {
    f.v_ = std::make_shared<Map>(std::move(map));
  }
  return f;
}

size_t Frontiers::size() const {
  if (std::holds_alternative<std::monostate>(v_)) return 0;
  if (std::holds_alternative<ID>(v_)) return 1;
  return std::get<std::shared_ptr<Map>>(v_)->size();
}

std::optional<ID> Frontiers::as_single() const {
  if (const ID* id = std::get_if<ID>(&v_)) return *id;
  return std::nullopt;
}

namespace {

// The first ID whose peer is not below `peer`.
template <class It>
It peer_slot(It begin, It end, PeerID peer) {
  return std::lower_bound(begin, end, peer, [](const ID& id, PeerID p) { return id.peer < p; });
}

}  // namespace

bool Frontiers::contains(ID id) const {
  if (const ID* single = std::get_if<ID>(&v_)) return *single == id;
  if (const auto* map = std::get_if<std::shared_ptr<Map>>(&v_)) {
    // With one ID per peer, this slot alone decides; the same peer with another counter does not
    // count as contained.
    auto it = peer_slot((*map)->begin(), (*map)->end(), id.peer);
    return it != (*map)->end() && *it == id;
  }
  return false;
}

std::vector<ID> Frontiers::ids() const {
  std::vector<ID> out;
  if (const ID* single = std::get_if<ID>(&v_)) out.push_back(*single);
  if (const auto* map = std::get_if<std::shared_ptr<Map>>(&v_)) {
    out = **map;
  }
  return out;
}

std::vector<ID> Frontiers::sorted_ids() const {
  std::vector<ID> out = ids();
  std::sort(out.begin(), out.end());
  return out;
}

// Requires the list form; std::get throws for the others. The reference is valid only until v_ is
// assigned again.
Frontiers::Map& Frontiers::unique_map() {
  auto& map = std::get<std::shared_ptr<Map>>(v_);
  if (map.use_count() > 1) map = std::make_shared<Map>(*map);
  return *map;
}

void Frontiers::push(ID id) {
  if (std::holds_alternative<std::monostate>(v_)) {
    v_ = id;
  } else if (ID* single = std::get_if<ID>(&v_)) {
    if (single->peer == id.peer) {
      single->counter = std::max(single->counter, id.counter);
    } else {
      auto map = std::make_shared<Map>();
      map->reserve(2);
      // The new list has to start out sorted by peer, since peer_slot searches it by halves.
      if (single->peer < id.peer) {
        map->push_back(*single);
        map->push_back(id);
      } else {
        map->push_back(id);
        map->push_back(*single);
      }
      v_ = std::move(map);
    }
  } else {
    // The list is made private before the search, so the iterator points into the copy that is
    // edited.
    Map& map = unique_map();
    auto it = peer_slot(map.begin(), map.end(), id.peer);
    if (it != map.end() && it->peer == id.peer) {
      it->counter = std::max(it->counter, id.counter);
    } else {
      map.insert(it, id);
    }
  }
}

void Frontiers::remove(ID id) {
  if (const ID* single = std::get_if<ID>(&v_)) {
    if (*single == id) v_ = std::monostate{};
    return;
  }
  auto* shared = std::get_if<std::shared_ptr<Map>>(&v_);
  if (shared == nullptr) return;
  const Map& seen = **shared;
  auto found = peer_slot(seen.begin(), seen.end(), id.peer);
  if (found == seen.end() || *found != id) return;
  // The search ran on the possibly shared list, so that a miss copies nothing. unique_map may then
  // switch to a new list, where the old iterator would be invalid; the index carries over.
  const size_t at = static_cast<size_t>(found - seen.begin());
  Map& map = unique_map();
  map.erase(map.begin() + static_cast<std::ptrdiff_t>(at));
  if (map.size() == 1) {
    const ID last = map.front();  // the assignment below frees the list
    v_ = last;
  } else if (map.empty()) {
    v_ = std::monostate{};
  }
}

void Frontiers::update_frontiers_on_new_change(ID new_id, const Frontiers& deps) {
  // Usually the change builds on exactly the current version; large maps skip the comparison.
  const bool large_map = is_map() && size() >= 9;
  if (!large_map && *this == deps) {
    v_ = new_id;
    return;
  }
  // Reached with the object's own frontiers when the list is large and the comparison was skipped.
  // The loop below would then erase from the list it is iterating.
  if (&deps == this) {
    v_ = new_id;
    return;
  }
  // Only deps that are still latest ops are removed; IDs from concurrent changes stay beside
  // new_id. If deps shares this list, the first removal makes a copy, so the iteration is
  // undisturbed.
  deps.for_each([&](ID dep) { remove(dep); });
  push(new_id);
}

bool operator==(const VersionVector& a, const VersionVector& b) {
  // Both sorted: walk them side by side, an absent peer counting as 0.
  auto i = a.entries_.begin(), j = b.entries_.begin();
  // Clamping makes {1: -2}, {1: 0} and {} compare equal.
  auto pos = [](Counter c) { return std::max<Counter>(c, 0); };
  while (i != a.entries_.end() || j != b.entries_.end()) {
    if (j == b.entries_.end() || (i != a.entries_.end() && i->first < j->first)) {
      if (pos(i++->second) != 0) return false;
    } else if (i == a.entries_.end() || j->first < i->first) {
      if (pos(j++->second) != 0) return false;
    } else {
      if (pos(i++->second) != pos(j++->second)) return false;
    }
  }
  return true;
}

bool operator==(const Frontiers& a, const Frontiers& b) {
  if (a.size() != b.size()) return false;
  bool same = true;
  // Equal sizes and distinct IDs mean that finding each ID of a in b is enough. for_each cannot
  // stop early, so same only spares the remaining lookups.
  a.for_each([&](ID id) { same = same && b.contains(id); });
  return same;
}

std::string debug_string(const Frontiers& f) {
  std::string out;
  for (const ID& id : f.sorted_ids()) {
    if (!out.empty()) out += ", ";
    out += to_string(id);
  }
  return "Frontiers([" + out + "])";
}

std::string debug_string(const VersionVector& vv) {
  std::string out;
  for (const auto& [peer, counter] : vv) {
    if (!out.empty()) out += ", ";
    out += std::to_string(peer) + ": " + std::to_string(counter);
  }
  return "VersionVector({" + out + "})";
}

}  // namespace yerl
