// Feeds arbitrary bytes to the sorted-table reader: import with and without every check, then every
// read path over whatever imported. Nothing may crash; malformed tables are errors.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/kv/mem_store.h"
#include "engine/kv/sstable.h"

// The same bytes go in two ways: as a table whose blocks, keys and scan are read directly, and as
// the contents of a store that is then read, written, exported and imported again. Errors from the
// readers end or skip a path, so only a crash or a hang is a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const yerl::SharedBytes bytes = yerl::SharedBytes::copy_of(yerl::ByteSpan(data, size));

  for (bool check_keys : {false, true}) {
    auto table = yerl::SsTable::import_all(bytes, check_keys, false);
    if (!table.ok()) continue;
    for (size_t i = 0; i < table->block_count(); ++i) {
      auto block = table->block(i);
      // A table can import and still hold a block that fails to load, so the remaining blocks are
      // tried too.
      if (!block.ok()) continue;
      for (size_t e = 0; e < (*block)->len(); ++e) {
        const yerl::SharedBytes key = (*block)->key_at(e);
        (void)table->get(key);
        (void)table->contains_key(key);
      }
    }
    // Taking from the front and the back in turn makes the two cursors meet: with three entries
    // the order is first, last, middle, and then next_back finds nothing and ends the loop.
    auto it = yerl::SsTableIter::new_scan(*table, yerl::Bound::unbounded(), yerl::Bound::unbounded());
    while (it.next()) {
      if (!it.next_back()) break;
    }
  }

  yerl::MemKvStore store(64, yerl::CompressionType::LZ4, false);
  if (store.import_all_unchecked(bytes).ok()) {
    (void)store.len();
    // The value written below takes the first eight bytes, which a shorter input does not have.
    if (size > 8) {
      const yerl::SharedBytes probe = bytes.slice(5, 8);
      (void)store.get(probe);
      auto range = store.scan(yerl::Bound::included(probe), yerl::Bound::unbounded());
      while (range->next_back()) {
      }
      store.set(probe, yerl::SharedBytes::copy_of(bytes.view().first(8)));
    }
    if (auto exported = store.export_all(); exported.ok()) {
      yerl::MemKvStore again;
      (void)again.import_all(*exported);
    }
  }
  return 0;
}
