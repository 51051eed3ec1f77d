/*
 * Keeps decoded blocks in shards, each with its own lock, recency list and index. A hit moves its
 * entry to the front of the list; a miss decodes the block, then evicts from the back to make
 * room. The list owns the entries and the map holds iterators into it, so both must change
 * together under the lock.
 */
#include "engine/kv/block_cache.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace yerl {

namespace {

constexpr size_t kCapacityWeight = 4 * 1024 * 1024;
constexpr size_t kEstimatedBlocks = 1024;
constexpr size_t kMinBlocksPerShard = 32;

// With 8 hardware threads the count grows to 32, and 1024 / 32 = 32 blocks per shard lets it
// stand; with 16 it reaches 64 and is halved back to 32.
size_t shard_count_for_machine() {
  const size_t cpus = std::max<size_t>(1, std::thread::hardware_concurrency());
  size_t shards = 1;
  while (shards < 4 * cpus) shards *= 2;
  while (shards > 1 && kEstimatedBlocks / shards < kMinBlocksPerShard) shards /= 2;
  return shards;
}

// Decoded bytes a block keeps alive; never 0 so that empty blocks still count.
size_t weight_of(const Block& block) { return std::max<size_t>(1, block.data().size()); }

}  // namespace

struct BlockCache::Shard {
  struct Entry {
    size_t index;
    BlockPtr block;
    size_t weight;
  };
  std::mutex lock;
  std::list<Entry> recent;  // most recently used first
  std::unordered_map<size_t, std::list<Entry>::iterator> by_index;
  size_t weight = 0;
  size_t capacity = 0;
};

BlockCache::BlockCache() {
  const size_t n = shard_count_for_machine();
  shards_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    shards_.push_back(std::make_unique<Shard>());
    shards_.back()->capacity = kCapacityWeight / n;
  }
}

// Defined here because destroying the shards needs the complete Shard type.
BlockCache::~BlockCache() = default;

vova::Result<BlockPtr, YerlError> BlockCache::get_or_insert(
    size_t index, const std::function<vova::Result<Block, YerlError>()>& make) {
  Shard& shard = *shards_[index % shards_.size()];
  // Decoding under the shard's lock is what makes concurrent misses of one block decode it once.
  std::lock_guard<std::mutex> guard(shard.lock);
  if (auto it = shard.by_index.find(index); it != shard.by_index.end()) {
    // Splicing leaves list iterators valid, so the map needs no update.
    shard.recent.splice(shard.recent.begin(), shard.recent, it->second);
    return it->second->block;
  }
  // The lock is held here, so `make` must not ask this cache for a block of the same shard.
  VOVA_TRY(block, make());
  auto shared = std::make_shared<const Block>(std::move(block));
  const size_t weight = weight_of(*shared);
  // A block heavier than the whole capacity empties the shard and is still cached, alone.
  while (!shard.recent.empty() && shard.weight + weight > shard.capacity) {
    shard.weight -= shard.recent.back().weight;
    shard.by_index.erase(shard.recent.back().index);
    shard.recent.pop_back();
  }
  shard.recent.push_front({index, shared, weight});
  shard.by_index[index] = shard.recent.begin();
  shard.weight += weight;
  return BlockPtr(shared);
}

}  // namespace yerl
