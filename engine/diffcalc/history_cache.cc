#include "engine/diffcalc/history_cache.h"

#include "engine/dag/version_ops.h"
#include "engine/oplog/oplog.h"

namespace yerl {

void HistoryCache::record(const Change& change) {
  for (const Op& op : change.ops) {
    if (op.container.get_type() == ContainerType::Tree && op.content.is_tree()) {
      const Lamport lamport = change.lamport + static_cast<Lamport>(op.counter - change.id.counter);
      trees_[op.container][{lamport, change.id.peer}] =
          TreeHistoryOp{std::get<std::shared_ptr<const TreeOp>>(op.content.variant()), op.counter};
      continue;
    }
    if (op.container.get_type() != ContainerType::Map || !op.content.is_map()) continue;
    const auto [it, fresh] = keys_.try_emplace(op.content.map().key, static_cast<uint32_t>(keys_.size()));
    const Lamport lamport = change.lamport + static_cast<Lamport>(op.counter - change.id.counter);
    // The first record of an equal write stays.
    entries_.try_emplace(Key{op.container.raw(), it->second, lamport, change.id.peer}, op.counter);
  }
}

void HistoryCache::catch_up(const OpLog& oplog) {
  if (covered_ == oplog.vv()) return;
  for (const IdSpan& span : vv_sub_spans(oplog.vv(), covered_)) {
    for (const BlockRange& range : oplog.change_store().iter_changes(span)) {
      for (size_t i = range.begin; i < range.end; ++i) {
        const Change& c = range.block->changes()[i];
        if (c.ctr_end() <= span.counter.start) continue;
        if (c.id.counter >= span.counter.start) {
          record(c);
        } else {
          record(c.slice(static_cast<uint32_t>(span.counter.start - c.id.counter), c.atom_len()));
        }
      }
    }
  }
  covered_ = oplog.vv();
}

const TreeOpGroup* HistoryCache::tree_ops(ContainerIdx idx) const {
  auto it = trees_.find(idx);
  return it == trees_.end() ? nullptr : &it->second;
}

std::optional<MapValue> HistoryCache::value_at(const OpLog& oplog, ContainerIdx idx,
                                               const InternalString& key,
                                               const VersionVector& version) const {
  auto k = keys_.find(key);
  if (k == keys_.end()) return std::nullopt;
  const uint32_t c = idx.raw();
  auto lo = entries_.lower_bound(Key{c, k->second, 0, 0});
  auto it = entries_.upper_bound(Key{c, k->second, UINT32_MAX, UINT64_MAX});
  while (it != lo) {
    --it;
    const PeerID peer = std::get<3>(it->first);
    const Counter counter = it->second;
    if (!version.includes_id(ID(peer, counter))) continue;
    auto found = oplog.get_op_that_includes(ID(peer, counter));
    if (!found) YERL_INTERNAL_ERROR("a map write of the history cache is missing from the change store");
    const auto& [block, change, op] = *found;
    const Op& write = block->changes()[change].ops[op];
    if (!write.content.is_map()) YERL_INTERNAL_ERROR("a map write of the history cache is not a map set");
    return MapValue{write.content.map().value, std::get<2>(it->first), peer};
  }
  return std::nullopt;
}

}  // namespace yerl
