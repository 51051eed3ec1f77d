#include "engine/state/map_history_cache.h"

#include <limits>
#include <tuple>

#include "engine/base/error.h"
#include "engine/op/op.h"

namespace yerl {

bool MapHistoryCache::Less::operator()(const MapHistoryEntry& a, const MapHistoryEntry& b) const {
  return std::make_tuple(a.container.raw(), a.key, a.lamport, a.peer) <
         std::make_tuple(b.container.raw(), b.key, b.lamport, b.peer);
}

uint32_t MapHistoryCache::register_key(const InternalString& key) {
  auto [it, inserted] = key_index_.try_emplace(key, static_cast<uint32_t>(keys_.size()));
  if (inserted) keys_.push_back(key);
  return it->second;
}

void MapHistoryCache::insert(const RichOp& op) {
  if (!op.op.content.is_map()) internal_error("assertion failed: map history takes map ops only");
  const IdFull first = op.id_full();
  entries_.insert(MapHistoryEntry{HistoryValue::in_change_store(first.counter), op.peer, op.op.container,
                                  register_key(op.op.content.map().key), first.lamport});
}

void MapHistoryCache::insert_owned(ContainerIdx container, const InternalString& key,
                                   std::optional<YerlValue> value, PeerID peer, Lamport lamport) {
  entries_.insert(
      MapHistoryEntry{HistoryValue::owned(std::move(value)), peer, container, register_key(key), lamport});
}

const MapHistoryEntry* MapHistoryCache::find_at(ContainerIdx container, std::string_view key,
                                                const VersionVector& vv) const {
  auto found = key_index_.find(InternalString(key));
  if (found == key_index_.end()) return nullptr;
  // Walk this container's writes of the key from the greatest (lamport, peer) down.
  const MapHistoryEntry last{HistoryValue::owned(std::nullopt), std::numeric_limits<PeerID>::max(), container,
                             found->second, std::numeric_limits<Lamport>::max()};
  for (auto it = entries_.upper_bound(last); it != entries_.begin();) {
    --it;
    if (it->container != container || it->key != found->second) break;
    if (it->value.is_owned() || vv.includes_id(ID(it->peer, it->value.counter()))) return &*it;
  }
  return nullptr;
}

}  // namespace yerl
