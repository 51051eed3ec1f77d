// KvStore: the engine's ordered map from byte keys to byte values, written out as one sorted table
// and filled again from such bytes. MemKvStore, its one implementation, keeps recent writes in an
// ordered memory table over the sorted tables it imported, newest last. A removal stores the empty
// value, which hides the key in older tables until the next export folds everything into one table.
//
// The store takes no lock of its own: its owner holds it behind a mutex (SharedKvStore).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/kv/bytes.h"
#include "engine/kv/compress.h"
#include "engine/kv/iter.h"
#include "engine/kv/kv_error.h"
#include "engine/kv/sstable.h"
#include "engine/kv/yerl_mutex.h"

namespace yerl {

class KvStore;
// A store shared by several holders, each use under its lock.
using KvStoreMutex = YerlMutex<std::unique_ptr<KvStore>>;
using SharedKvStore = std::shared_ptr<KvStoreMutex>;

SharedKvStore make_shared_store(std::unique_ptr<KvStore> store);

class KvStore {
 public:
  virtual ~KvStore() = default;

  virtual std::string debug_string() const = 0;
  // The live value of the key; none for a missing or removed key, and on any read failure.
  virtual std::optional<SharedBytes> get(ByteSpan key) const = 0;
  // Empty keys are ignored. An empty value removes the key.
  virtual void set(ByteSpan key, SharedBytes value) = 0;
  // Sets the key to `value` when its live value equals `expected` (both absent counts as equal).
  virtual bool compare_and_swap(ByteSpan key, std::optional<ByteSpan> expected, SharedBytes value) = 0;
  virtual std::optional<SharedBytes> remove(ByteSpan key) = 0;
  virtual bool contains_key(ByteSpan key) const = 0;
  // The live pairs between the bounds, from either end. The iterator borrows the store.
  virtual std::unique_ptr<KvIterator> scan(const Bound& start, const Bound& end) const = 0;
  // Number of live pairs; costs a full scan.
  virtual size_t len() const = 0;
  virtual bool is_empty() const = 0;
  // SharedBytes held: memory entries (removed keys included) and table bytes.
  virtual size_t size() const = 0;
  // Every live pair as one sorted table; empty bytes when there is none. Fails, leaving the store
  // as it was, when a key or the table exceeds what the format holds, or a stored block is damaged.
  virtual vova::Result<SharedBytes, YerlError> export_all() = 0;
  // Adds a sorted table as the newest; checks the header, the meta section and every block's
  // checksum. Fails with the error's text and changes nothing. Empty bytes add nothing.
  virtual vova::Result<void, std::string> import_all(SharedBytes bytes) = 0;
  // The same without the block checksums.
  virtual vova::Result<void, std::string> import_all_unchecked(SharedBytes bytes) = 0;
  // A separate copy behind its own lock; tables share their bytes.
  virtual SharedKvStore clone_store() const = 0;
};

class MemKvStore final : public KvStore {
 public:
  MemKvStore() = default;
  MemKvStore(size_t block_size, CompressionType compression_type, bool should_encode_none)
      : block_size_(block_size),
        compression_type_(compression_type),
        should_encode_none_(should_encode_none) {}

  std::string debug_string() const override;
  std::optional<SharedBytes> get(ByteSpan key) const override;
  void set(ByteSpan key, SharedBytes value) override;
  bool compare_and_swap(ByteSpan key, std::optional<ByteSpan> expected, SharedBytes value) override;
  std::optional<SharedBytes> remove(ByteSpan key) override;
  bool contains_key(ByteSpan key) const override;
  std::unique_ptr<KvIterator> scan(const Bound& start, const Bound& end) const override;
  size_t len() const override;
  bool is_empty() const override { return len() == 0; }
  size_t size() const override;
  vova::Result<SharedBytes, YerlError> export_all() override;
  vova::Result<void, std::string> import_all(SharedBytes bytes) override;
  vova::Result<void, std::string> import_all_unchecked(SharedBytes bytes) override;
  SharedKvStore clone_store() const override;

  const std::vector<SsTable>& ss_tables() const { return ss_table_; }
  const MemTable& mem_table() const { return mem_table_; }

 private:
  vova::Result<void, std::string> import_table(SharedBytes bytes, bool check_blocks);
  KvStatus merge_into_single_table(SsTableBuilder& builder) const;
  KvStatus merge_all_tables(SsTableBuilder& builder) const;

  MemTable mem_table_;             // recent writes; an empty value marks a removed key
  std::vector<SsTable> ss_table_;  // imported tables, oldest first
  size_t block_size_ = 4096;       // target block size of exports
  CompressionType compression_type_ = CompressionType::LZ4;
  bool should_encode_none_ = false;  // whether exports keep removed keys
};

}  // namespace yerl
