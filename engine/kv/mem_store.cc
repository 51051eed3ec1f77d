#include "engine/kv/mem_store.h"

#include <algorithm>
#include <limits>

#include "engine/base/debug_forms.h"
#include "engine/kv/kv_debug.h"

namespace yerl {

namespace {

size_t saturating_size_add(size_t a, size_t b) {
  return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
}

}  // namespace

SharedKvStore make_shared_store(std::unique_ptr<KvStore> store) {
  return std::make_shared<KvStoreMutex>(std::move(store), "mutex");
}

std::string MemKvStore::debug_string() const {
  // A removed key shows its empty value, as the table holds it until the next export.
  std::string mem = "{";
  for (const auto& [key, value] : mem_table_) {
    if (mem.size() > 1) mem += ", ";
    mem += debug_bytes(key.view()) + ": " + debug_bytes(value.view());
  }
  return DebugRecord("MemKvStore")
      .field("mem_table", mem + "}")
      .field("ss_table", debug_list(ss_table_, [](const SsTable& t) { return yerl::debug_string(t); }))
      .field("block_size", std::to_string(block_size_))
      .field("compression_type", compression_type_ == CompressionType::LZ4 ? "LZ4" : "None")
      .field("should_encode_none", debug_bool(should_encode_none_))
      .finish();
}

std::optional<SharedBytes> MemKvStore::get(ByteSpan key) const {
  if (auto it = mem_table_.find(key); it != mem_table_.end()) {
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  for (auto table = ss_table_.rbegin(); table != ss_table_.rend(); ++table) {
    auto found = table->get(key);
    if (!found.ok()) return std::nullopt;
    if (*found) {
      if ((*found)->empty()) return std::nullopt;
      return **found;
    }
  }
  return std::nullopt;
}

void MemKvStore::set(ByteSpan key, SharedBytes value) {
  if (key.empty()) return;
  if (auto it = mem_table_.find(key); it != mem_table_.end()) {
    it->second = std::move(value);
    return;
  }
  mem_table_.emplace(SharedBytes::copy_of(key), std::move(value));
}

bool MemKvStore::compare_and_swap(ByteSpan key, std::optional<ByteSpan> expected, SharedBytes value) {
  if (key.empty()) return false;
  const std::optional<SharedBytes> current = get(key);
  const bool same = current ? expected && bytes_equal(*current, *expected) : !expected;
  if (!same) return false;
  set(key, std::move(value));
  return true;
}

std::optional<SharedBytes> MemKvStore::remove(ByteSpan key) {
  std::optional<SharedBytes> previous = get(key);
  set(key, SharedBytes());
  return previous;
}

bool MemKvStore::contains_key(ByteSpan key) const {
  if (key.empty()) return false;
  return get(key).has_value();
}

std::unique_ptr<KvIterator> MemKvStore::scan(const Bound& start, const Bound& end) const {
  if (ss_table_.empty()) return std::make_unique<MemTableIter>(mem_table_, start, end, true);
  std::vector<SsTableIter> tables;
  tables.reserve(ss_table_.size());
  for (auto table = ss_table_.rbegin(); table != ss_table_.rend(); ++table) {
    tables.push_back(SsTableIter::new_scan(*table, start, end));
  }
  return std::make_unique<MemMergeIterator>(std::make_unique<MemTableIter>(mem_table_, start, end, false),
                                            std::make_unique<MergeIterator>(std::move(tables)), true);
}

size_t MemKvStore::len() const {
  auto it = scan(Bound::unbounded(), Bound::unbounded());
  size_t n = 0;
  while (it->next()) ++n;
  return n;
}

size_t MemKvStore::size() const {
  size_t total = 0;
  for (const auto& [key, value] : mem_table_) total += key.size() + value.size();
  for (const SsTable& table : ss_table_) total += table.data().size();
  return total;
}

// Walks the one table's blocks beside the memory entries, copying blocks that no written key falls
// into whole, so that their stored bytes are reused.
KvStatus MemKvStore::merge_into_single_table(SsTableBuilder& builder) const {
  const SsTable& table = ss_table_.front();
  auto mem = mem_table_.begin();
  for (size_t b = 0; b < table.block_count(); ++b) {
    // A block no written key falls into, and whose shape the last export noted, is copied without
    // being decoded: an export after a few writes costs what they touch, not the whole table.
    const BlockMeta& meta = table.meta()[b];
    if (meta.shape) {
      while (mem != mem_table_.end() && bytes_less(mem->first, meta.first_key)) {
        VOVA_TRY_VOID(builder.add(mem->first, mem->second));
        ++mem;
      }
      if (mem == mem_table_.end() || bytes_less(meta.last_key_or_first(), mem->first)) {
        VOVA_TRY(copied, builder.add_stored_block(table, b));
        if (copied) continue;
      }
    }
    VOVA_TRY(block, table.block(b));
    while (mem != mem_table_.end() && bytes_less(mem->first, block->first_key())) {
      VOVA_TRY_VOID(builder.add(mem->first, mem->second));
      ++mem;
    }
    if (mem == mem_table_.end() || bytes_less(block->last_key(), mem->first)) {
      VOVA_TRY_VOID(builder.add_block(*block));
      continue;
    }
    for (size_t i = 0; i < block->len(); ++i) {
      const SharedBytes key = block->key_at(i);
      while (mem != mem_table_.end() && bytes_less(mem->first, key)) {
        VOVA_TRY_VOID(builder.add(mem->first, mem->second));
        ++mem;
      }
      if (mem != mem_table_.end() && mem->first == key) {
        VOVA_TRY_VOID(builder.add(mem->first, mem->second));
        ++mem;
      } else {
        VOVA_TRY_VOID(builder.add(key, block->value_at(i)));
      }
    }
  }
  for (; mem != mem_table_.end(); ++mem) VOVA_TRY_VOID(builder.add(mem->first, mem->second));
  return kv_done();
}

KvStatus MemKvStore::merge_all_tables(SsTableBuilder& builder) const {
  std::vector<SsTableIter> tables;
  for (auto table = ss_table_.rbegin(); table != ss_table_.rend(); ++table) {
    tables.push_back(SsTableIter::new_scan(*table, Bound::unbounded(), Bound::unbounded()));
  }
  auto merged = std::make_unique<MergeIterator>(std::move(tables));
  const MergeIterator& merge = *merged;
  // Tombstones stay in so that they hide older values; the builder drops them.
  MemMergeIterator all(
      std::make_unique<MemTableIter>(mem_table_, Bound::unbounded(), Bound::unbounded(), false),
      std::move(merged), false);
  while (auto pair = all.next()) VOVA_TRY_VOID(builder.add(pair->first, pair->second));
  if (merge.error()) return vova::err(*merge.error());
  return kv_done();
}

vova::Result<SharedBytes, YerlError> MemKvStore::export_all() {
  if (mem_table_.empty() && ss_table_.size() == 1) return ss_table_.front().data();

  SsTableBuilder builder(block_size_, compression_type_, should_encode_none_);
  if (ss_table_.size() == 1) {
    const size_t table_len = ss_table_.front().data().size();
    size_t mem_len = 0;
    for (const auto& [key, value] : mem_table_)
      mem_len = saturating_size_add(mem_len, key.size() + value.size() + 8);
    const size_t hint = saturating_size_add(saturating_size_add(block_size_, table_len),
                                            std::min(std::max(table_len / 4, block_size_), mem_len));
    builder.reserve(std::max<size_t>(5, hint));
    VOVA_TRY_VOID(merge_into_single_table(builder));
  } else {
    VOVA_TRY_VOID(merge_all_tables(builder));
  }
  if (builder.is_empty()) return SharedBytes();

  VOVA_TRY(table, std::move(builder).build());
  mem_table_.clear();
  ss_table_.clear();
  ss_table_.push_back(std::move(table));
  return ss_table_.front().data();
}

vova::Result<void, std::string> MemKvStore::import_table(SharedBytes bytes, bool check_blocks) {
  if (bytes.empty()) return {};
  auto table = SsTable::import_all(std::move(bytes), false, check_blocks);
  if (!table.ok()) return vova::err(table.error().to_string());
  ss_table_.push_back(std::move(table).value());
  return {};
}

vova::Result<void, std::string> MemKvStore::import_all(SharedBytes bytes) {
  return import_table(std::move(bytes), true);
}

vova::Result<void, std::string> MemKvStore::import_all_unchecked(SharedBytes bytes) {
  return import_table(std::move(bytes), false);
}

SharedKvStore MemKvStore::clone_store() const {
  auto copy = std::make_unique<MemKvStore>(block_size_, compression_type_, should_encode_none_);
  copy->mem_table_ = mem_table_;
  copy->ss_table_ = ss_table_;
  return make_shared_store(std::move(copy));
}

}  // namespace yerl
