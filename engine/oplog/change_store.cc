/*
 * Keeps a history of changes as blocks, each a run of one peer's consecutive counters, in a memory
 * map and, encoded, in a key-value store. New changes come in through insert_change or
 * take_change, are split when too large, and join the peer's last block or open a new one.
 * Flushing writes the blocks that differ from their stored copy. Lookups try memory first, then
 * load and decode the stored block at or before the id. They hand out shared views, and an append
 * copies a list that a view still shares instead of changing it. Methods ending in _locked expect
 * the caller to hold mu_.
 */
#include "engine/oplog/change_store.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/base/error.h"
#include "engine/change/block_codec.h"
#include "engine/codec/version_codec.h"
#include "engine/dag/version_ops.h"

namespace yerl {

namespace {

// Block keys have this length, while the version entries below use two-byte keys in the same
// store; the scans tell them apart by length alone.
constexpr size_t kKeyLen = 12;
// The first two entries hold the version vector and frontiers being saved, the last two those of
// the version at which a partial history starts.
const Bytes kVvKey{'v', 'v'};
const Bytes kFrKey{'f', 'r'};
const Bytes kSvKey{'s', 'v'};
const Bytes kSfKey{'s', 'f'};

std::string change_id_text(ID id) { return std::to_string(id.counter) + "@" + std::to_string(id.peer); }

// Stored blocks that fail to decode never fail a lookup: they are reported and count as absent.
void warn(const char* what, const char* field, ID id, const YerlError& err) {
  std::fprintf(stderr, "warning: %s %s=%s err=%s\n", what, field, change_id_text(id).c_str(),
               err.to_string().c_str());
}

// No dependency or a single one counts as 4, three count as 12.
size_t deps_estimate(const Frontiers& deps) { return deps.size() <= 1 ? 4 : 4 * deps.size(); }

// An inverted range counts as empty; the plain unsigned difference of 5..3 would wrap to a huge
// size.
size_t range_len(uint32_t start, uint32_t end) { return end < start ? 0 : end - start; }

}  // namespace

// A block goes by the id of its first change. It has changes, a view or both: one read from the
// store begins with a view alone, one opened by an insert with changes alone. Both ranges exclude
// their end.
struct ChangeStore::Block {
  PeerID peer = 0;
  std::pair<Counter, Counter> counter_range;
  std::pair<Lamport, Lamport> lamport_range;
  size_t estimated_size = 0;
  bool flushed = false;  // the key-value store holds exactly this content
  // The store's editable form, once it has one; views share it, so it is copied before an edit
  // only while a view is still held somewhere.
  std::shared_ptr<std::vector<Change>> changes;
  std::shared_ptr<ChangesBlock> view;  // what lookups hand out; rebuilt after an edit

  // Drops the view and answers changes no view shares.
  std::vector<Change>& edit() {
    // The view refers to the changes too, so it is dropped before the count is read; otherwise a
    // list nobody else holds would look shared. A caller still holding a view from get_change
    // keeps the count above 1 and goes on reading the old list while the edit goes to the copy.
    view.reset();
    if (changes.use_count() > 1) {
      changes = std::make_shared<std::vector<Change>>(*changes);
    } else {
      // Pairs with the release of the last reader that let go of the shared changes.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *changes;
  }

  static std::optional<std::shared_ptr<Block>> from_stored(ID key, const SharedBytes& value) {
    auto made =
        ChangesBlock::from_bytes(std::make_shared<const Bytes>(value.view().begin(), value.view().end()));
    if (!made.ok()) {
      warn("failed to decode external change block", "block_id", key, made.error());
      return std::nullopt;
    }
    auto b = std::make_shared<Block>();
    b->peer = made->peer();
    b->counter_range = made->counter_range();
    b->lamport_range = made->lamport_range();
    // The encoded length serves as the size estimate here, which spares decoding the ops just to
    // weigh them.
    b->estimated_size = value.size();
    b->flushed = true;
    b->view = std::make_shared<ChangesBlock>(std::move(made).value());
    return b;
  }
};

// A rough weight used to decide when a block is full, not the op's encoded length. Inserted list
// values count 4 each, so the range 10..15 gives 20, while in a text container each unit of the
// range counts 1. Text held as a slice counts its bytes, and the other kinds have flat weights.
size_t estimate_op_size(const Op& op) {
  const auto& v = op.content.variant();
  if (const auto* list = std::get_if<InnerListOp>(&v)) {
    if (list->is<ListInsert>()) {
      const auto& s = list->get<ListInsert>().slice;
      const size_t n = range_len(s.start, s.end);
      return op.container.get_type() == ContainerType::Text ? n : 4 * n;
    }
    if (list->is<TextInsert>()) return list->get<TextInsert>().slice.len();
    if (list->is<ListDelete>() || list->is<ListMove>()) return 8;
    if (list->is<ListSet>()) return 7;
    if (list->is<StyleStart>()) return 10;
    return 1;  // StyleEnd
  }
  if (op.content.is_map()) return 3;
  if (op.content.is_tree()) return 8;
  if (op.content.is_counter()) return 4;
  return 6;
}

size_t estimate_change_size(const Change& change) {
  size_t size = deps_estimate(change.deps);
  for (const Op& op : change.ops) size += estimate_op_size(op);
  return size;
}

// True when next directly continues last: same peer, counters that meet, a single dependency on
// that peer, matching commit messages and a timestamp at most interval later. With an interval of
// 1000 the stamps 500 and 1400 merge, 500 and 1600 do not; a next stamped earlier than last also
// passes.
bool can_merge_right(const Change& last, const Change& next, int64_t interval) {
  if (last.id.peer != next.id.peer || last.ctr_end() != next.id.counter) return false;
  const auto dep = next.deps.as_single();
  if (!dep || dep->peer != next.id.peer) return false;
  // Received timestamps can lie so far apart that their difference leaves 64 bits.
  if (static_cast<__int128>(next.timestamp) - last.timestamp > interval) return false;
  // Both messages are missing or both are there; only with that settled can the next line compare
  // their contents.
  if (bool(last.commit_msg) != bool(next.commit_msg)) return false;
  return !last.commit_msg || *last.commit_msg == *next.commit_msg;
}

// Without an interval from the caller the store gets one of its own, set to 0. The atomic is
// shared, so a caller that passes one in can change it later and the next insert sees the new
// value.
ChangeStore::ChangeStore(SharedArena arena, MergeInterval merge_interval)
    : arena_(std::move(arena)),
      merge_interval_(merge_interval ? std::move(merge_interval) : std::make_shared<std::atomic<int64_t>>(0)),
      kv_(make_shared_store(std::make_unique<MemKvStore>(4096, CompressionType::LZ4, false))) {}

bool ChangeStore::is_shallow() const {
  std::lock_guard lock(mu_);
  return !start_vv_.empty();
}

size_t ChangeStore::blocks_in_memory() const {
  std::lock_guard lock(mu_);
  return blocks_.size();
}

std::shared_ptr<ChangeStore::Block> ChangeStore::block_at_or_before_locked(ID id) const {
  // The entry before the first key past id has the greatest key at or below it: with blocks at 0
  // and 10, id 7 gives the block at 0. That block can belong to another peer or end before id, so
  // callers check both.
  auto it = blocks_.upper_bound(id);
  if (it == blocks_.begin()) return nullptr;
  return std::prev(it)->second;
}

// Gives the decoded view of a block. After an edit it wraps the existing changes without copying
// them; a block from the store is decoded on first use and stays so. Null means that the bytes do
// not decode, and callers then skip the block or answer none.
std::shared_ptr<const ChangesBlock> ChangeStore::parsed_view_locked(Block& block, const char* what) const {
  if (!block.view) {
    block.view = std::make_shared<ChangesBlock>(
        ChangesBlock::from_changes(std::shared_ptr<const std::vector<Change>>(block.changes)));
  } else if (!block.view->is_parsed()) {
    auto parsed = block.view->ensure_parsed(arena_);
    if (!parsed.ok()) {
      warn(what, "block_id", ID(block.peer, block.counter_range.first), parsed.error());
      return nullptr;
    }
  }
  return block.view;
}

std::optional<std::pair<ID, SharedBytes>> ChangeStore::stored_at_or_before(ID id) const {
  const Bytes key = id.to_bytes();
  auto guard = kv_->lock();
  // Reading backwards from the key makes the first block key met the greatest one not above it,
  // which relies on encoded keys sorting as the ids do. It may be another peer's, so callers
  // compare the peer.
  auto it = (*guard)->scan(Bound::unbounded(), Bound::included(key));
  while (auto pair = it->next_back()) {
    if (pair->first.size() != kKeyLen) continue;
    return std::pair{ID::from_bytes(pair->first.data(), kKeyLen), pair->second};
  }
  return std::nullopt;
}

void ChangeStore::load_block_for(ID id) const {
  auto stored = stored_at_or_before(id);
  if (!stored || stored->first.peer != id.peer) return;
  std::lock_guard lock(mu_);
  // A block already in memory wins, since it may have gained changes that the stored copy lacks.
  if (blocks_.count(stored->first)) return;
  if (auto b = Block::from_stored(stored->first, stored->second)) put_block_locked(stored->first, *b);
}

// Loads the stored blocks whose keys lie from lower up to but not including upper, plus the one
// before when none starts exactly at lower. For 7..20 with blocks at 0 and 10 the scan finds only
// 10; the block at 0, which may hold 7, then comes in through load_block_for.
void ChangeStore::ensure_range_loaded(std::optional<ID> lower, std::optional<ID> upper) const {
  {
    // Merges ask for ranges over and over: when memory holds every stored block, no scan.
    std::lock_guard lock(mu_);
    if (!kv_imported_) return;
    if (lower && upper && lower->peer == upper->peer && peers_in_memory_.count(lower->peer)) return;
  }
  bool want_before = lower.has_value();
  std::vector<std::pair<ID, SharedBytes>> found;
  {
    auto guard = kv_->lock();
    auto it = (*guard)->scan(lower ? Bound::included(lower->to_bytes()) : Bound::unbounded(),
                             upper ? Bound::excluded(upper->to_bytes()) : Bound::unbounded());
    while (auto pair = it->next()) {
      if (pair->first.size() != kKeyLen) continue;
      const ID key = ID::from_bytes(pair->first.data(), kKeyLen);
      if (lower && key == *lower) want_before = false;
      found.emplace_back(key, pair->second);
    }
  }
  {
    std::lock_guard lock(mu_);
    for (auto& [key, value] : found) {
      if (blocks_.count(key)) continue;
      if (auto b = Block::from_stored(key, value)) put_block_locked(key, *b);
    }
  }
  if (want_before) load_block_for(*lower);
}

// Answers a view and the index of the change in it. A block found only in the store enters the
// memory map once it has decoded. The view can be read after the lock is released, because appends
// do not touch a list that a view still shares.
std::optional<std::pair<std::shared_ptr<const ChangesBlock>, size_t>> ChangeStore::get_change(ID id) const {
  std::shared_ptr<const ChangesBlock> view;
  {
    std::lock_guard lock(mu_);
    auto b = block_at_or_before_locked(id);
    if (b && b->peer == id.peer && id.counter < b->counter_range.second) {
      view = parsed_view_locked(*b, "failed to parse cached change block");
      if (!view) return std::nullopt;
    }
  }
  if (!view) {
    auto stored = stored_at_or_before(id);
    if (!stored) return std::nullopt;
    auto made = Block::from_stored(stored->first, stored->second);
    if (!made) return std::nullopt;
    auto& b = **made;
    // The greatest stored key at or below id can be another peer's block, or one that ends before
    // id when the id is not known here.
    if (stored->first.peer != id.peer || id.counter < stored->first.counter ||
        id.counter >= b.counter_range.second) {
      return std::nullopt;
    }
    std::lock_guard lock(mu_);
    view = parsed_view_locked(b, "failed to parse external change block");
    if (!view) return std::nullopt;
    put_block_locked(stored->first, *made);
  }
  const auto pos = view->find_change_by_counter(id.counter);
  YERL_ASSERT(pos.found);
  return std::pair{view, pos.index};
}

std::optional<int64_t> ChangeStore::get_change_timestamp(ID id) const {
  {
    std::lock_guard lock(mu_);
    auto b = block_at_or_before_locked(id);
    // Reads the editable changes directly, without building a view of a block that may still be
    // taking appends. The last change starting at or below the counter is the one, provided the
    // counter lies before its end; other cases go through get_change.
    if (b && b->peer == id.peer && id.counter < b->counter_range.second && b->changes) {
      const std::vector<Change>& all = *b->changes;
      auto it = std::upper_bound(all.begin(), all.end(), id.counter,
                                 [](Counter c, const Change& change) { return c < change.id.counter; });
      if (it != all.begin() && id.counter < std::prev(it)->ctr_end()) return std::prev(it)->timestamp;
    }
  }
  auto found = get_change(id);
  if (!found) return std::nullopt;
  return found->first->changes()[found->second].timestamp;
}

std::optional<std::pair<std::shared_ptr<const ChangesBlock>, size_t>> ChangeStore::get_change_by_lamport_lte(
    PeerID peer, Lamport lamport) const {
  // Within one peer lamports rise with counters, so the answer lies in the block with the greatest
  // key whose first lamport is at most the target. When memory holds all the peer's blocks, halve
  // the memory map; else walk it and the stored keys together from the top down, reading stored
  // blocks only as far as their envelope.
  const ID low(peer, 0), high(peer, INT32_MAX);
  std::optional<ID> answer;
  // The lock taken in the condition is held for the whole body, so no block can leave memory
  // between the check and the lookup.
  if (std::lock_guard lock(mu_); all_in_memory_locked(peer)) {
    auto view = answer_in_memory_locked(peer, lamport);
    if (!view) return std::nullopt;
    auto index = view->get_change_by_lamport_lte(lamport);
    if (!index) return std::nullopt;
    return std::pair{view, *index};
  }
  {
    std::lock_guard lock(mu_);
    auto guard = kv_->lock();
    auto stored = (*guard)->scan(Bound::included(low.to_bytes()), Bound::included(high.to_bytes()));
    auto mem = std::make_reverse_iterator(blocks_.upper_bound(high));
    auto mem_end = std::make_reverse_iterator(blocks_.lower_bound(low));
    std::optional<std::pair<ID, SharedBytes>> next_stored;
    auto pull_stored = [&] {
      next_stored.reset();
      while (auto pair = stored->next_back()) {
        if (pair->first.size() != kKeyLen) continue;
        next_stored = std::pair{ID::from_bytes(pair->first.data(), kKeyLen), pair->second};
        return;
      }
    };
    pull_stored();
    while (!answer && (mem != mem_end || next_stored)) {
      // The greater key goes first. On a tie memory does, and its stored copy is skipped, since
      // the copy in memory may be longer. With 20 and 0 in memory and 10 and 0 stored, the order
      // is 20, 10, then 0 from memory.
      const bool take_mem = mem != mem_end && (!next_stored || mem->first >= next_stored->first);
      if (take_mem) {
        if (next_stored && next_stored->first == mem->first) pull_stored();
        if (mem->second->lamport_range.first <= lamport) answer = mem->first;
        ++mem;
        continue;
      }
      const ID key = next_stored->first;
      // The envelope is enough to learn the block's first lamport. A block whose envelope does not
      // decode is reported and passed over, and the walk goes on below it.
      auto envelope = read_block_envelope(next_stored->second.view());
      if (!envelope.ok()) {
        warn("failed to decode external change block range", "block_id", key, envelope.error());
      } else if (envelope->lamport_start <= lamport) {
        answer = key;
        if (!blocks_.count(key)) {
          if (auto b = Block::from_stored(key, next_stored->second)) put_block_locked(key, *b);
        }
        // The block that should hold the answer did not decode. Going on to an older block would
        // return a change that is not the greatest at or below the lamport, so there is no answer.
        if (!blocks_.count(key)) return std::nullopt;
      }
      pull_stored();
    }
  }
  if (!answer) return std::nullopt;
  std::lock_guard lock(mu_);
  auto view = parsed_view_locked(*blocks_.at(*answer), "failed to parse change block");
  if (!view) return std::nullopt;
  auto index = view->get_change_by_lamport_lte(lamport);
  if (!index) return std::nullopt;
  return std::pair{view, *index};
}

bool ChangeStore::all_in_memory_locked(PeerID peer) const {
  // Blocks leave memory only in release_parsed, and stored blocks that memory lacks come only from
  // there or from an import. Both set kv_imported_ and clear the two peer sets, so until then
  // memory is complete.
  if (!kv_imported_ || peers_in_memory_.count(peer)) return true;
  if (peers_partly_stored_.count(peer)) return false;
  // Load every stored block of the peer once. A block that fails to read keeps the peer on the
  // walk over both maps, which reports it as it always did.
  std::vector<std::pair<ID, std::shared_ptr<Block>>> loaded;
  {
    auto guard = kv_->lock();
    auto it = (*guard)->scan(Bound::included(ID(peer, 0).to_bytes()),
                             Bound::included(ID(peer, INT32_MAX).to_bytes()));
    while (auto pair = it->next()) {
      if (pair->first.size() != kKeyLen) continue;
      const ID key = ID::from_bytes(pair->first.data(), kKeyLen);
      if (blocks_.count(key)) continue;
      auto made = read_block_envelope(pair->second.view()).ok() ? Block::from_stored(key, pair->second)
                                                                : std::nullopt;
      if (!made) {
        // The blocks gathered so far are dropped, so a peer's blocks arrive here all together or
        // not at all. The mark spares later calls this scan.
        peers_partly_stored_.insert(peer);
        return false;
      }
      loaded.emplace_back(key, *made);
    }
  }
  for (auto& [key, b] : loaded) put_block_locked(key, std::move(b));
  peers_in_memory_.insert(peer);
  return true;
}

void ChangeStore::put_block_locked(ID key, std::shared_ptr<Block> block) const {
  auto [it, fresh] = blocks_.try_emplace(key);
  // The tail must be the block the map holds: one replaced would take appends that are lost.
  if (!fresh && it->second == tail_) tail_.reset();
  it->second = std::move(block);
  // The lamport index holds raw pointers to this peer's blocks and has to list every one, so a new
  // or replaced block drops the list and the next lookup builds it again.
  lamport_index_.erase(key.peer);
}

std::shared_ptr<const ChangesBlock> ChangeStore::answer_in_memory_locked(PeerID peer, Lamport lamport) const {
  // A peer's lamports rise with its counters, so its blocks in key order are sorted by their first
  // lamport too. The list of them is kept between lookups: a diff asks once per list element.
  auto [entry, fresh] = lamport_index_.try_emplace(peer);
  // Appends leave a block's first lamport as it is, so the list stays right until a block is put
  // in or released.
  std::vector<std::pair<Lamport, Block*>>& starts = entry->second;
  if (fresh) {
    const auto end = blocks_.upper_bound(ID(peer, INT32_MAX));
    for (auto it = blocks_.lower_bound(ID(peer, 0)); it != end; ++it)
      starts.emplace_back(it->second->lamport_range.first, it->second.get());
  }
  // For first lamports 3, 10 and 20, a lamport of 12 stops at 20, and the block before it,
  // starting at 10, is the answer. A lamport of 2 precedes them all and gives null.
  auto after = std::upper_bound(starts.begin(), starts.end(), lamport,
                                [](Lamport l, const std::pair<Lamport, Block*>& s) { return l < s.first; });
  if (after == starts.begin()) return nullptr;
  return parsed_view_locked(*std::prev(after)->second, "failed to parse change block");
}

// Answers the changes that touch the span, in counter order, as index ranges into shared views.
// Changes are not cut: one that reaches past an end of the span is given whole, and the caller
// trims it, as export_from does.
std::vector<BlockRange> ChangeStore::iter_changes(IdSpan span) const {
  const PeerID p = span.peer;
  const Counter start = span.counter.start, end = span.counter.end;
  if (start == end) return {};
  YERL_ASSERT(end > start);
  ensure_range_loaded(ID(p, start), ID(p, end));
  std::lock_guard lock(mu_);
  std::vector<BlockRange> out;
  // The block holding `start`, or, when the peer's kept history begins later, its first block.
  auto first = blocks_.upper_bound(ID(p, start));
  if (first != blocks_.begin() && std::prev(first)->second->peer == p) --first;
  for (auto it = first; it != blocks_.end() && it->first < ID(p, end); ++it) {
    Block& b = *it->second;
    // Ranges exclude their end, so a block ending exactly at start holds nothing of the span.
    if (b.counter_range.second <= start) continue;
    auto view = parsed_view_locked(b, "failed to parse change block");
    if (!view) continue;
    const size_t n = view->changes().size();
    if (b.counter_range.first >= start && b.counter_range.second <= end) {
      if (n) out.push_back({view, 0, n});
      continue;
    }
    // Take the changes 0..5, 5..9 and 9..12 and the span 6..9. Counter 6 lies in the change at
    // index 1, and so does 8, the last counter wanted, which gives the index range 1..2.
    const size_t s = view->find_change_by_counter(start).index;
    const auto last = view->find_change_by_counter(end - 1);
    if (!last.found && last.index == 0) continue;
    const size_t e = last.found ? last.index + 1 : last.index;
    if (s < e) out.push_back({view, s, e});
  }
  return out;
}

void ChangeStore::visit_all_changes(const std::function<void(const Change&)>& visitor) const {
  ensure_range_loaded(std::nullopt, std::nullopt);
  // Views are gathered under the lock and visited without it, so the visitor may call the store,
  // and appends made meanwhile do not reach the lists being walked.
  std::vector<std::shared_ptr<const ChangesBlock>> views;
  {
    std::lock_guard lock(mu_);
    for (auto& [key, b] : blocks_) {
      if (auto view = parsed_view_locked(*b, "failed to parse change block")) views.push_back(view);
    }
  }
  for (const auto& view : views) {
    for (const Change& c : view->changes()) visitor(c);
  }
}

std::optional<Lamport> ChangeStore::last_op_lamport(ID id) const {
  auto found = get_change(id);
  if (!found) return std::nullopt;
  const Change& c = found->first->changes()[found->second];
  if (c.ops.empty()) return c.lamport - static_cast<Lamport>(c.id.counter);
  // Within a change lamports advance with counters: for a change at counter 10 and lamport 30
  // whose last op is at counter 14, the result is 34.
  return c.lamport + static_cast<Lamport>(c.ops.back().counter - c.id.counter);
}

std::optional<std::vector<std::shared_ptr<AppDagNode>>> ChangeStore::get_dag_nodes_that_contains(
    ID id) const {
  // The upper bound is exclusive, hence the plus one, which is left out at INT32_MAX because it
  // would overflow.
  ensure_range_loaded(id, ID(id.peer, id.counter == INT32_MAX ? INT32_MAX : id.counter + 1));
  std::lock_guard lock(mu_);
  auto b = block_at_or_before_locked(id);
  if (!b || b->peer != id.peer || id.counter >= b->counter_range.second) return std::nullopt;
  std::vector<std::shared_ptr<AppDagNode>> nodes;
  // The nodes need no ops, so a block that is still encoded is read through its header alone and
  // stays undecoded.
  const std::vector<Change>* changes = b->changes.get();
  if (!changes && b->view && b->view->is_parsed()) changes = &b->view->changes();
  if (changes) {
    for (const Change& c : *changes) {
      push_merging(nodes,
                   std::make_shared<AppDagNode>(c.id.peer, c.id.counter, c.lamport, c.atom_len(), c.deps));
    }
    return nodes;
  }
  auto header = b->view->header();
  if (!header.ok())
    YERL_INTERNAL_ERROR("a stored block's header no longer decodes: " + header.error().to_string());
  const auto& h = **header;
  // counters carries one entry more than there are changes, its last being the block's end: {0, 5,
  // 9} gives the lengths 5 and 4.
  for (size_t i = 0; i + 1 < h.counters.size() && i < h.lamports.size() && i < h.deps.size(); ++i) {
    const uint32_t len = static_cast<uint32_t>(h.counters[i + 1] - h.counters[i]);
    push_merging(nodes, std::make_shared<AppDagNode>(h.peer, h.counters[i], h.lamports[i], len, h.deps[i]));
  }
  return nodes;
}

void ChangeStore::insert_change(Change change, bool split, bool merge_by_interval) {
  take_change(change, split, merge_by_interval);
}

// Stores the change and returns the timestamp it ends up under, since a change folded into the one
// before it takes on that one's stamp. Root names are noted first, while the ops are still in the
// change.
int64_t ChangeStore::take_change(Change& change, bool split, bool merge_by_interval) {
  note_root_names(change);
  const size_t size = estimate_change_size(change);
  if (split && size > kMaxBlockSize) {
    // The last piece opens a block or goes after the one before, unfolded: it keeps its stamp.
    const int64_t stamp = change.timestamp;
    insert_split(std::move(change));
    return stamp;
  }
  return insert_unsplit(std::move(change), size, merge_by_interval, true);
}

int64_t ChangeStore::insert_unsplit(Change&& change, size_t size, bool merge_by_interval, bool may_merge) {
  std::lock_guard lock(mu_);
  // The tail is the block that last took a change, which saves the map search while one peer keeps
  // writing. Otherwise the peer's block at or before the change must end exactly where the change
  // starts: after 0..10 a change at 10 is accepted, while one at 8 or 12 is an internal error.
  Block* b = tail_.get();
  if (!b || b->peer != change.id.peer || b->counter_range.second != change.id.counter) {
    std::shared_ptr<Block> found = block_at_or_before_locked(change.id);
    b = found.get();
    if (b && b->peer == change.id.peer) {
      if (b->counter_range.second != change.id.counter) YERL_INTERNAL_ERROR("counter should be continuous");
      tail_ = std::move(found);
    } else {
      b = nullptr;
    }
  }
  if (b && push_change_locked(*b, change, size, merge_by_interval, may_merge))
    return b->changes->back().timestamp;
  auto fresh = std::make_shared<Block>();
  const uint32_t len = change.atom_len();
  fresh->peer = change.id.peer;
  fresh->counter_range = {change.id.counter, change.id.counter + static_cast<Counter>(len)};
  fresh->lamport_range = {change.lamport, change.lamport + len};
  fresh->estimated_size = size;
  const ID key = change.id;
  fresh->changes = std::make_shared<std::vector<Change>>();
  fresh->changes->push_back(std::move(change));
  const int64_t stamp = fresh->changes->back().timestamp;
  put_block_locked(key, fresh);
  tail_ = std::move(fresh);
  return stamp;
}

// Adds the change by folding its ops into the block's last change or by appending it whole. Every
// refusal comes before anything is moved out of the change, and insert_unsplit depends on that: it
// puts the same change into a block of its own.
bool ChangeStore::push_change_locked(Block& block, Change& change, size_t size, bool merge_by_interval,
                                     bool may_merge) {
  const size_t new_size = block.estimated_size + size;
  if (block.counter_range.second != change.id.counter) return false;
  if (!block.changes) {
    if (!block.view->is_parsed()) {
      // Stored bytes can come from a received snapshot, which loads blocks undecoded. One that does
      // not decode is kept as it is, and the change opens a block of its own.
      auto parsed = block.view->ensure_parsed(arena_);
      if (!parsed.ok()) {
        warn("failed to parse change block to append to", "block_id",
             ID(block.peer, block.counter_range.first), parsed.error());
        return false;
      }
    }
    // The editable list is a copy, because the list inside the view may be shared with readers.
    block.changes = std::make_shared<std::vector<Change>>(block.view->changes());
  }
  // Length and lamport are read now, since the ops are moved out below and the ranges are updated
  // only after that.
  const uint32_t len = change.atom_len();
  const Lamport lamport = change.lamport;
  // Good only until edit() is called, which may put a different list into the block.
  const std::vector<Change>& changes = *block.changes;
  // An interval of 0 still lets a change with an equal or earlier stamp fold in; may_merge set to
  // false is what rules folding out.
  const int64_t interval = merge_by_interval ? merge_interval_->load() : 0;
  if (may_merge && !changes.empty() && can_merge_right(changes.back(), change, interval)) {
    // Past the limit only an op that continues the block's last op still goes in.
    if (new_size > kMaxBlockSize) {
      const Change& tail = changes.back();
      const bool continues = change.ops.size() == 1 && !tail.ops.empty() &&
                             tail.ops.back().content.is_list() && change.ops[0].content.is_list() &&
                             tail.ops.back().is_mergable(change.ops[0]);
      if (!continues) return false;
    }
    Change& last = block.edit().back();
    for (Op& op : change.ops) {
      const size_t before = last.ops.size();
      const size_t op_size = estimate_op_size(op);
      last.push_op(std::move(op));
      // push_op may join the op to the one before it. The op count then does not grow, and nothing
      // is added to the estimate.
      if (last.ops.size() > before) block.estimated_size += op_size;
    }
  } else {
    if (new_size > kMaxBlockSize || !block_can_take(changes, change)) return false;
    block.edit().push_back(std::move(change));
    block.estimated_size += size;
  }
  // The stored copy no longer matches, so the next flush has to write the block again under the
  // same key.
  block.flushed = false;
  block.counter_range.second += static_cast<Counter>(len);
  block.lamport_range.second = lamport + len;
  return true;
}

// Cuts a change above the block limit into pieces, each inserted as a change of its own, slicing
// an op where it does not fit. All pieces keep the timestamp and message. The first keeps the
// original dependencies, while each later one depends on the last counter of the piece before it.
void ChangeStore::insert_split(Change change) {
  const uint32_t total_len = change.atom_len();
  Change piece;
  piece.id = change.id;
  piece.lamport = change.lamport;
  piece.deps = change.deps;
  piece.timestamp = change.timestamp;
  piece.commit_msg = change.commit_msg;
  size_t piece_size = deps_estimate(change.deps);
  uint32_t total = 0;

  auto emit = [&] {
    const uint32_t n = piece.atom_len();
    if (n == 0) return;
    // Prepared before the piece is moved away, because it is derived from it. A piece at counter
    // 10 with 5 atoms is followed by one at 15 that depends on 14.
    Change next;
    next.id = ID(piece.id.peer, piece.id.counter + static_cast<Counter>(n));
    next.lamport = piece.lamport + n;
    next.deps = Frontiers(ID(piece.id.peer, next.id.counter - 1));
    next.timestamp = piece.timestamp;
    next.commit_msg = piece.commit_msg;
    // A piece never folds back into the piece before it, or splitting would undo itself.
    const size_t size = estimate_change_size(piece);
    insert_unsplit(std::move(piece), size, false, /*may_merge=*/false);
    total += n;
    piece = std::move(next);
    piece_size = 4;
  };

  for (Op& op : change.ops) {
    std::optional<Op> rest(std::move(op));
    while (rest) {
      const size_t e = estimate_op_size(*rest);
      // A piece that cannot take the op with room to spare is closed first, so that the op meets a
      // fresh one. On a piece that is still empty emit does nothing.
      if (e >= kMaxBlockSize - piece_size) emit();
      if (e <= kMaxBlockSize - piece_size) {
        piece_size += e;
        piece.push_op(std::move(*rest));
        rest.reset();
        break;
      }
      const size_t budget = kMaxBlockSize - piece_size;
      const uint32_t len = rest->atom_len();
      size_t k = budget;
      const auto& list = rest->content.list();
      // List values weigh 4 each, so a budget of 400 allows 100 of them. The clamp below then
      // guarantees at least one atom a round; a slice of none would leave the loop where it was.
      if (list.is<ListInsert>() && rest->container.get_type() != ContainerType::Text) k = budget / 4;
      k = std::clamp<size_t>(k, 1, len);
      piece.push_op(rest->slice(0, static_cast<uint32_t>(k)));
      emit();
      if (k == len) break;
      rest = rest->slice(static_cast<uint32_t>(k), len);
    }
  }
  emit();
  YERL_ASSERT(total == total_len);
}

// Writes one unflushed block into the key-value store; `written` is, per peer, the end of what the
// store holds.
template <class StoredBlock>
void write_block(KvStore& kv, VersionVector& written, const SharedArena& arena, const ID& key,
                 StoredBlock& b) {
  // A block must reach beyond what is stored for its peer. With 0..10 stored, a block 8..15 may
  // replace its shorter copy under key 8, but one ending at 10 is an internal error. Callers go in
  // key order, since writing a later block first would push the end past an earlier one.
  const Counter end = written.get(b.peer);
  if (b.counter_range.second <= end) {
    YERL_INTERNAL_ERROR("Peer=" + std::to_string(key.peer) +
                        " Block Counter Range=" + std::to_string(b.counter_range.first) + ".." +
                        std::to_string(b.counter_range.second) + ", counter_start=" + std::to_string(end));
  }
  const Bytes k = key.to_bytes();
  if (b.counter_range.first < end) YERL_ASSERT(kv.contains_key(k));
  written.insert(b.peer, b.counter_range.second);
  kv.set(k, SharedBytes(encode_change_block(*b.changes, arena)));
  b.flushed = true;
}

void ChangeStore::flush_and_compact(const VersionVector& vv, const Frontiers& frontiers) {
  std::lock_guard lock(mu_);
  auto guard = kv_->lock();
  for (auto& [key, b] : blocks_) {
    if (!b->flushed) write_block(**guard, external_vv_, arena_, key, *b);
  }
  // external_vv_ now covers the blocks just written as well. The comparison applies only to a
  // store without a start version.
  if (start_vv_.empty() && !vv_le(external_vv_, vv)) {
    YERL_INTERNAL_ERROR("the stored changes reach beyond the version being saved");
  }
  (*guard)->set(kVvKey, SharedBytes(encode_version_vector(vv)));
  (*guard)->set(kFrKey, SharedBytes(encode_frontiers(frontiers)));
}

void ChangeStore::release_parsed() {
  std::lock_guard lock(mu_);
  // A peer's last block stays, decoded: appends look for it in memory. Written at each release, it
  // would be encoded again with every change it gained since.
  auto last_of_peer = [this](BlockMap::iterator it) {
    const auto next = std::next(it);
    return next == blocks_.end() || next->first.peer != it->first.peer;
  };
  bool wrote = false;
  {
    auto guard = kv_->lock();
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
      if (it->second->flushed || last_of_peer(it) || it->second == tail_) continue;
      write_block(**guard, external_vv_, arena_, it->first, *it->second);
      wrote = true;
    }
  }
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    // Only blocks that the store holds exactly may go; dropping another would lose its changes.
    // Views handed out earlier stay readable, since they share ownership of what they show.
    if (it->second->flushed && !last_of_peer(it) && it->second != tail_) {
      it = blocks_.erase(it);
    } else {
      ++it;
    }
  }
  // The blocks written are folded into one sorted table, whose blocks are held LZ4-compressed, as
  // after an import; a failed fold leaves them where they were.
  if (wrote) (void)(*kv_->lock())->export_all();
  // From here the store holds blocks that memory does not, as after an import.
  kv_imported_ = true;
  peers_in_memory_.clear();
  peers_partly_stored_.clear();
  // Its raw pointers may refer to blocks that were just erased.
  lamport_index_.clear();
}

vova::Result<SharedBytes, YerlError> ChangeStore::encode_all(const VersionVector& vv,
                                                             const Frontiers& frontiers) {
  flush_and_compact(vv, frontiers);
  auto guard = kv_->lock();
  return (*guard)->export_all();
}

// Fills the store from exported bytes and reads the versions saved beside the blocks. Blocks are
// not brought into memory here, apart from those the frontiers point into, which are looked up as
// a check.
vova::Result<LoadedVersions, YerlError> ChangeStore::import_all(SharedBytes bytes) {
  const auto corrupt = [] { return vova::err(YerlError(YerlError::DecodeDataCorruptionError{})); };
  std::optional<SharedBytes> vv_bytes, sv_bytes, fr_bytes, sf_bytes;
  {
    std::lock_guard names(names_mu_);
    // Names gathered from earlier content do not cover the imported blocks, so they are computed
    // again when next asked for. This is also the way out of the Failed state.
    root_names_ = RootNames{};
    names_computed_.store(false, std::memory_order_relaxed);
  }
  {
    auto guard = kv_->lock();
    // Flushing a store without changes leaves two entries, the version vector and the frontiers,
    // so up to two are let through.
    if ((*guard)->len() > 2) YERL_INTERNAL_ERROR("kv store should be empty when using decode_all");
    std::lock_guard lock(mu_);
    kv_imported_ = true;
    peers_in_memory_.clear();
    peers_partly_stored_.clear();
    auto imported = (*guard)->import_all(std::move(bytes));
    if (!imported.ok()) return vova::err(YerlError(YerlError::DecodeError{imported.error()}));
    vv_bytes = (*guard)->get(kVvKey);
    sv_bytes = (*guard)->get(kSvKey);
    fr_bytes = (*guard)->get(kFrKey);
    sf_bytes = (*guard)->get(kSfKey);
  }
  LoadedVersions out;
  {
    // A missing entry is read as no bytes at all, which leaves the verdict to the decoder.
    const SharedBytes b = vv_bytes.value_or(SharedBytes());
    ByteReader in(b.view());
    auto vv = decode_version_vector(in);
    if (!vv.ok()) return corrupt();
    out.vv = std::move(vv).value();
  }
  VersionVector start_vv;
  if (sv_bytes && sv_bytes->size() > 0) {
    ByteReader in(sv_bytes->view());
    auto sv = decode_version_vector(in);
    if (!sv.ok()) return corrupt();
    start_vv = std::move(sv).value();
  }
  {
    std::lock_guard lock(mu_);
    // Everything up to this version is in the key-value store already, so later flushes measure
    // their blocks against it.
    external_vv_ = out.vv;
  }
  {
    const SharedBytes b = fr_bytes.value_or(SharedBytes());
    auto fr = decode_frontiers(b.view());
    if (!fr.ok()) return corrupt();
    out.frontiers = std::move(fr).value();
  }
  Frontiers start_frontiers;
  if (sf_bytes && sf_bytes->size() > 0) {
    auto sf = decode_frontiers(sf_bytes->view());
    if (!sf.ok()) return corrupt();
    start_frontiers = std::move(sf).value();
  }
  // Each frontier id has to lie in a block that can be found and decoded; otherwise the bytes name
  // a version they do not contain. The scopes above have released both locks by now, because
  // get_change takes them itself.
  for (ID id : out.frontiers.ids()) {
    if (!get_change(id)) return corrupt();
  }
  if (start_vv.empty()) return out;
  {
    std::lock_guard lock(mu_);
    start_frontiers_ = start_frontiers;
    start_vv_ = ImVersionVector::from_vv(start_vv);
  }
  out.shallow = std::pair{std::move(start_vv), std::move(start_frontiers)};
  return out;
}

// Builds a temporary store with the changes between the two versions and exports that one. It
// works on the same arena, so the container handles and text ranges in the copied changes keep
// their meaning.
vova::Result<SharedBytes, YerlError> ChangeStore::export_from(const VersionVector& start_vv,
                                                              const Frontiers& start_frontiers,
                                                              const VersionVector& latest_vv,
                                                              const Frontiers& latest_frontiers) {
  ChangeStore out(arena_, merge_interval_);
  for (const IdSpan& span : vv_sub_spans(latest_vv, start_vv)) {
    for (const BlockRange& range : iter_changes(span)) {
      for (size_t i = range.begin; i < range.end; ++i) {
        const Change& c = range.block->changes()[i];
        const int64_t len = c.atom_len();
        // Turns the two versions into offsets within the change. For the change 10..15, a start of
        // 12 and a latest of 14 give 2 and 4, so the counters 12 and 13 are copied. A change
        // wholly outside is clamped to an empty range and skipped; 64 bits keep the differences
        // from overflowing.
        const int64_t from = std::clamp<int64_t>(int64_t{start_vv.get(c.id.peer)} - c.id.counter, 0, len);
        const int64_t to = std::clamp<int64_t>(int64_t{latest_vv.get(c.id.peer)} - c.id.counter, 0, len);
        if (from < to)
          out.insert_change(c.slice(static_cast<uint32_t>(from), static_cast<uint32_t>(to)), false, false);
      }
    }
  }
  {
    auto guard = out.kv_->lock();
    (*guard)->set(kSvKey, SharedBytes(encode_version_vector(start_vv)));
    (*guard)->set(kSfKey, SharedBytes(encode_frontiers(start_frontiers)));
    std::lock_guard lock(out.mu_);
    out.start_frontiers_ = start_frontiers;
    // Set ahead of the flush, which leaves out its version check when there is a start version.
    out.start_vv_ = ImVersionVector::from_vv(start_vv);
  }
  out.flush_and_compact(latest_vv, latest_frontiers);
  auto guard = out.kv_->lock();
  return (*guard)->export_all();
}

// Bounds what hostile data can make the cache hold; past it the answer is "unknown".
constexpr size_t kMaxRootNameBytes = 0x40000;

// False only when a new name would exceed the limit. Ids other than plain roots and names already
// held count as success and add nothing, so the same container may be offered again and again.
bool ChangeStore::RootNames::insert(const ContainerID& id) {
  if (!id.is_root() || id.is_mergeable() || names.count(id.name())) return true;
  if (total + id.name().as_str().size() > kMaxRootNameBytes) return false;
  total += id.name().as_str().size();
  names.insert(id.name());
  return true;
}

void ChangeStore::note_root_names(const Change& change) {
  // Most stores never compute the names; those skip the lock.
  if (!names_computed_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(names_mu_);
  // The flag was read without the lock, so the state is looked at again now that the lock is held.
  if (root_names_.state != RootNames::State::Computed) return;
  for (const Op& op : change.ops) {
    std::optional<ContainerID> id = arena_.get_container_id(op.container);
    if (!id || !root_names_.insert(*id)) {
      // A container the arena does not know, or a name past the limit, makes the set unusable
      // until an import resets it. Clearing the flag lets later changes skip the lock again.
      root_names_ = RootNames{RootNames::State::Failed, {}, 0};
      names_computed_.store(false, std::memory_order_relaxed);
      return;
    }
  }
}

// Tells whether the history has ops in a root container with one of these names. The first call
// with names gathers the set from the stored blocks and those in memory, and note_root_names
// extends it afterwards. If gathering fails the answer is true, so callers must read true as
// "possibly".
bool ChangeStore::touches_root_names(const std::unordered_set<InternalString>& names) const {
  if (names.empty()) return false;
  std::lock_guard lock(names_mu_);
  if (root_names_.state == RootNames::State::NotComputed) {
    RootNames found;
    found.state = RootNames::State::Computed;
    auto fail = [&] { found = RootNames{RootNames::State::Failed, {}, 0}; };
    auto add_all = [&](const std::vector<ContainerID>& ids) {
      for (const ContainerID& id : ids) {
        if (!found.insert(id)) return false;
      }
      return true;
    };
    {
      auto guard = kv_->lock();
      auto it = (*guard)->scan(Bound::unbounded(), Bound::unbounded());
      while (auto pair = it->next()) {
        if (pair->first.size() != kKeyLen) continue;
        const SharedBytes& value = pair->second;
        // A stored block gives its container ids through its header, without its changes being
        // decoded.
        auto header = decode_block_header(value.view());
        bool fits = header.ok();
        if (fits) {
          auto ids = block_containers(value.view(), **header);
          fits = ids.ok() && add_all(**ids);
        }
        if (!fits) {
          fail();
          break;
        }
      }
    }
    if (found.state == RootNames::State::Computed) {
      std::lock_guard blocks(mu_);
      // Blocks that are stored as well are read again here, since the copy in memory can hold ops
      // added after it was written. Repeated names cost nothing.
      for (const auto& [key, b] : blocks_) {
        const std::vector<Change>* changes = b->changes.get();
        if (!changes && b->view && b->view->is_parsed()) changes = &b->view->changes();
        bool fits = true;
        if (changes) {
          for (const Change& c : *changes) {
            for (const Op& op : c.ops) {
              std::optional<ContainerID> id = arena_.get_container_id(op.container);
              fits = fits && id && found.insert(*id);
            }
          }
        } else if (b->view) {
          auto ids = b->view->containers();
          fits = ids.ok() && add_all(**ids);
        }
        if (!fits) {
          fail();
          break;
        }
      }
    }
    root_names_ = std::move(found);
    // Published once the set is in place; the release pairs with the acquire load in
    // note_root_names.
    names_computed_.store(root_names_.state == RootNames::State::Computed, std::memory_order_release);
  }
  if (root_names_.state == RootNames::State::Failed) return true;
  for (const InternalString& name : names) {
    if (root_names_.names.count(name)) return true;
  }
  return false;
}

}  // namespace yerl
