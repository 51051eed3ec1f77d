#include "engine/kv/kv_wrapper.h"

namespace yerl {

namespace {

std::vector<KvPair> entries_of(const KvStore& store) {
  std::vector<KvPair> out;
  auto it = store.scan(Bound::unbounded(), Bound::unbounded());
  while (auto pair = it->next()) out.push_back(std::move(*pair));
  return out;
}

KeySet keys_of(const KvStore& store) {
  std::vector<SharedBytes> keys;
  auto it = store.scan(Bound::unbounded(), Bound::unbounded());
  while (auto pair = it->next()) keys.push_back(SharedBytes::copy_of(pair->first));
  return KeySet(keys.begin(), keys.end());  // already sorted: built in one pass
}

}  // namespace

KvWrapper::KvWrapper() : store_(make_shared_store(std::make_unique<MemKvStore>())) {}

KvWrapper::KvWrapper(const KvWrapper& other) : store_((*other.store_->lock())->clone_store()) {}

KvWrapper& KvWrapper::operator=(const KvWrapper& other) {
  if (this != &other) store_ = (*other.store_->lock())->clone_store();
  return *this;
}

std::optional<SharedBytes> KvWrapper::get(ByteSpan key) const { return (*store_->lock())->get(key); }

void KvWrapper::set(ByteSpan key, SharedBytes value) const { (*store_->lock())->set(key, std::move(value)); }

std::optional<SharedBytes> KvWrapper::remove(ByteSpan key) const { return (*store_->lock())->remove(key); }

bool KvWrapper::is_empty() const { return (*store_->lock())->is_empty(); }

vova::Result<SharedBytes, YerlError> KvWrapper::export_all() const { return (*store_->lock())->export_all(); }

vova::Result<void, std::string> KvWrapper::import_all(SharedBytes bytes) const {
  return (*store_->lock())->import_all(std::move(bytes));
}

std::vector<KvPair> KvWrapper::collect_entries() const { return entries_of(**store_->lock()); }

KeySet KvWrapper::collect_keys() const { return keys_of(**store_->lock()); }

void KvWrapper::retain_keys(const KeySet& keys) const {
  auto guard = store_->lock();
  KvStore& store = **guard;
  KeySet doomed;
  auto it = store.scan(Bound::unbounded(), Bound::unbounded());
  while (auto pair = it->next()) {
    if (!keys.contains(pair->first)) doomed.insert(doomed.end(), pair->first);
  }
  it.reset();  // the scan borrows the store
  for (const SharedBytes& key : doomed) store.remove(key);
}

void KvWrapper::remove_same_entries(const KvWrapper& target, const KvWrapper& reference) {
  if (target.store_ == reference.store_) {
    auto guard = target.store_->lock();
    KvStore& store = **guard;
    for (const SharedBytes& key : keys_of(store)) store.remove(key);
    return;
  }
  auto reference_guard = reference.store_->lock();
  auto target_guard = target.store_->lock();
  KvStore& out = **target_guard;
  auto it = (*reference_guard)->scan(Bound::unbounded(), Bound::unbounded());
  while (auto pair = it->next()) {
    auto current = out.get(pair->first);
    if (current && bytes_equal(*current, pair->second)) out.remove(pair->first);
  }
}

}  // namespace yerl
