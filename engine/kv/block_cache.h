// BlockCache: the decoded blocks of one table, shared between lookups and iterators. Sharded so
// that readers on several threads rarely meet on one lock; each shard evicts its least recently
// used blocks once their decoded bytes pass its share of the capacity.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "common/result.h"
#include "engine/kv/block.h"
#include "engine/kv/kv_error.h"

namespace yerl {

class BlockCache {
 public:
  BlockCache();
  ~BlockCache();
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  // The cached block `index`, or the one `make` gives, cached. Callers asking for the same missing
  // block at once share one call of `make`; a failure is not cached.
  vova::Result<BlockPtr, YerlError> get_or_insert(
      size_t index, const std::function<vova::Result<Block, YerlError>()>& make);

  size_t shard_count() const { return shards_.size(); }

 private:
  struct Shard;
  std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace yerl
