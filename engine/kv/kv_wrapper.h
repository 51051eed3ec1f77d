// KvWrapper: a handle on a shared, locked key-value store. Every call takes the store's lock for
// its whole duration, so a scan and the removals that follow it are one step for other holders.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/kv/bytes.h"
#include "engine/kv/iter.h"
#include "engine/kv/kv_error.h"
#include "engine/kv/mem_store.h"

namespace yerl {

using KeySet = std::set<SharedBytes, BytesLess>;

class KvWrapper {
 public:
  // An empty MemKvStore with the default settings.
  KvWrapper();
  explicit KvWrapper(SharedKvStore store) : store_(std::move(store)) {}
  // A copy holds a separate copy of the store: writes through one are not seen through the other.
  KvWrapper(const KvWrapper& other);
  KvWrapper& operator=(const KvWrapper& other);
  KvWrapper(KvWrapper&&) noexcept = default;
  KvWrapper& operator=(KvWrapper&&) noexcept = default;

  const SharedKvStore& store() const { return store_; }

  std::optional<SharedBytes> get(ByteSpan key) const;
  void set(ByteSpan key, SharedBytes value) const;
  std::optional<SharedBytes> remove(ByteSpan key) const;
  bool is_empty() const;
  vova::Result<SharedBytes, YerlError> export_all() const;
  vova::Result<void, std::string> import_all(SharedBytes bytes) const;

  // All live entries, in key order.
  std::vector<KvPair> collect_entries() const;
  KeySet collect_keys() const;
  // Removes every entry whose key is not in `keys`.
  void retain_keys(const KeySet& keys) const;
  // Removes from `target` every entry that `reference` holds with the same value. Locks the
  // reference, then the target.
  static void remove_same_entries(const KvWrapper& target, const KvWrapper& reference);

 private:
  SharedKvStore store_;  // never null
};

}  // namespace yerl
