/*
 * Tests the in-memory store, the wrapper around it and the mutexes. In the store, writes and
 * removals land in the mem table, a removal as an empty value, while imports add tables; a read
 * takes the newest layer that knows the key. An export folds the layers into one table that
 * replaces them, so several tests export first and then look at ss_tables and mem_table. The mutex
 * tests use plain, non-atomic fields to make broken exclusion visible. The last test applies
 * random operations to a store and a std::map and compares the two.
 */
#include "engine/kv/mem_store.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/kv/format.h"
#include "engine/kv/kv_wrapper.h"
#include "engine/tests/kv_support.h"

namespace kv_store_test {

using kvtest::b;
using kvtest::drain;
using kvtest::drain_back;
using kvtest::Pairs;
using kvtest::str;
using kvtest::vec;
using yerl::Bound;
using yerl::CompressionType;
using yerl::MemKvStore;
using yerl::SharedBytes;

std::vector<uint8_t> store_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Walks the whole store forward. Tombstones do not show up in the result, so it compares directly
// with the live pairs a test expects.
Pairs all_of(const yerl::KvStore& store) {
  auto it = store.scan(Bound::unbounded(), Bound::unbounded());
  return drain(*it);
}

// Takes the store by non-const reference because export_all folds its layers. A failed export
// marks the test as failed and yields empty bytes, so the caller can go on without reading a
// missing value.
SharedBytes export_of(MemKvStore& store) {
  auto bytes = store.export_all();
  EXPECT_TRUE(bytes.ok()) << bytes.error().to_string();
  return bytes.ok() ? std::move(bytes).value() : SharedBytes();
}

TEST(KvStore, RemovalHidesAKeyButKeepsItsTombstoneUntilExport) {
  MemKvStore store;
  store.set(store_bytes("key"), b("value"));
  EXPECT_EQ(str(store.remove(store_bytes("key")).value()), "value");
  EXPECT_FALSE(store.get(store_bytes("key")));
  EXPECT_FALSE(store.contains_key(store_bytes("key")));
  EXPECT_EQ(store.len(), 0u);
  EXPECT_TRUE(store.is_empty());
  EXPECT_EQ(store.size(), 3u);  // the key, with an empty value

  // Only tombstones and no table: nothing to write, and the tombstones stay.
  EXPECT_TRUE(export_of(store).empty());
  EXPECT_EQ(store.mem_table().size(), 1u);
  // Removing an unknown key still writes a tombstone, so the mem table grows to 2 although there
  // was no value to return.
  EXPECT_FALSE(store.remove(store_bytes("missing")));
  EXPECT_EQ(store.mem_table().size(), 2u);

  // Empty keys are never stored.
  store.set({}, b("v"));
  EXPECT_FALSE(store.compare_and_swap({}, std::nullopt, b("v")));
  EXPECT_EQ(store.mem_table().size(), 2u);
}

TEST(KvStore, TombstonesAndNewerTablesShadowOlderOnes) {
  MemKvStore first, second;
  first.set(store_bytes("a"), b("1"));
  first.set(store_bytes("k"), b("old"));
  second.set(store_bytes("k"), b("new"));
  second.set(store_bytes("z"), b("26"));

  MemKvStore store;
  // Imported in this order, the second table is the newer layer and its "k" wins over the first
  // one's.
  ASSERT_TRUE(store.import_all(export_of(first)).ok());
  ASSERT_TRUE(store.import_all(export_of(second)).ok());
  EXPECT_EQ(str(store.get(store_bytes("k")).value()), "new");
  EXPECT_EQ(all_of(store), (Pairs{{"a", "1"}, {"k", "new"}, {"z", "26"}}));

  // One tombstone has to hide "k" in both tables; if it covered only the newer one, "old" would
  // come back.
  store.remove(store_bytes("k"));
  EXPECT_FALSE(store.get(store_bytes("k")));
  EXPECT_FALSE(store.contains_key(store_bytes("k")));
  EXPECT_EQ(all_of(store), (Pairs{{"a", "1"}, {"z", "26"}}));
  auto back = store.scan(Bound::unbounded(), Bound::unbounded());
  EXPECT_EQ(drain_back(*back), (Pairs{{"z", "26"}, {"a", "1"}}));

  const SharedBytes folded = export_of(store);
  EXPECT_EQ(store.ss_tables().size(), 1u);
  EXPECT_TRUE(store.mem_table().empty());
  // A new store has no mem table entries from before, so this shows that the removal of "k" took
  // effect in the exported bytes themselves.
  MemKvStore reread;
  ASSERT_TRUE(reread.import_all(folded).ok());
  EXPECT_EQ(all_of(reread), (Pairs{{"a", "1"}, {"z", "26"}}));
  EXPECT_EQ(reread.len(), 2u);
}

TEST(KvStore, ExportsAndImportsEmptyAndOnePairTables) {
  MemKvStore empty;
  EXPECT_TRUE(export_of(empty).empty());
  // Import accepts an empty buffer, which is what an empty store exports, and adds no table for
  // it.
  EXPECT_TRUE(empty.import_all(SharedBytes()).ok());
  EXPECT_TRUE(empty.ss_tables().empty());

  MemKvStore one;
  one.set(store_bytes("a"), b("1"));
  const std::vector<uint8_t> expected = {0x59, 0x45, 0x52, 0x4C, 0x00, 0x31, 0x00, 0x00, 0x01, 0x00,
                                         0xC7, 0x9D, 0x10, 0x18, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00,
                                         0x00, 0x00, 0x01, 0x00, 0x61, 0x00, 0x01, 0x00, 0x61, 0xE6,
                                         0x38, 0xF4, 0x63, 0x0E, 0x00, 0x00, 0x00};
  EXPECT_EQ(vec(export_of(one)), expected);

  // A table without blocks is not the same as no bytes: the store keeps it, finds nothing in it
  // and exports the same 17 bytes again.
  const std::vector<uint8_t> no_blocks = {0x59, 0x45, 0x52, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0x6C, 0xEA, 0xC7, 0x92, 0x05, 0x00, 0x00, 0x00};
  MemKvStore store;
  ASSERT_TRUE(store.import_all(SharedBytes(no_blocks)).ok());
  EXPECT_FALSE(store.get(store_bytes("a")));
  EXPECT_EQ(store.len(), 0u);
  EXPECT_EQ(vec(export_of(store)), no_blocks);
}

TEST(KvStore, ComparesAndSwaps) {
  MemKvStore store;
  // An expected value of nullopt asks that no live value exists. That holds for a key never
  // written and, further down, for a removed one, whose old value "2" no longer matches.
  EXPECT_TRUE(store.compare_and_swap(store_bytes("k"), std::nullopt, b("1")));   // missing
  EXPECT_FALSE(store.compare_and_swap(store_bytes("k"), std::nullopt, b("2")));  // live
  EXPECT_FALSE(store.compare_and_swap(store_bytes("k"), store_bytes("9"), b("2")));
  EXPECT_TRUE(store.compare_and_swap(store_bytes("k"), store_bytes("1"), b("2")));
  EXPECT_EQ(str(store.get(store_bytes("k")).value()), "2");
  store.remove(store_bytes("k"));
  EXPECT_FALSE(store.compare_and_swap(store_bytes("k"), store_bytes("2"), b("3")));
  EXPECT_TRUE(store.compare_and_swap(store_bytes("k"), std::nullopt, b("3")));  // deleted
  EXPECT_EQ(str(store.get(store_bytes("k")).value()), "3");
}

// Padded to five digits so that byte order follows number order; the block range checks below
// compare these strings directly.
std::string store_key(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "key-%05d", i);
  return key;
}

// The pairs stay in the mem table until the caller exports.
MemKvStore filled(int n) {
  MemKvStore store;
  for (int i = 0; i < n; ++i)
    store.set(store_bytes(store_key(i)), b(std::string(30, static_cast<char>('a' + i % 26))));
  return store;
}

TEST(KvStore, AnUntouchedImportExportsTheSameBytes) {
  MemKvStore source = filled(500);
  const SharedBytes bytes = export_of(source);
  MemKvStore store;
  ASSERT_TRUE(store.import_all(bytes).ok());
  // With one table and no pending writes there is nothing to fold, so the export hands out the
  // imported buffer itself. The pointers are compared because equal bytes would also fit a copy.
  const SharedBytes again = export_of(store);
  EXPECT_EQ(again.data(), bytes.data());              // the same buffer, not a copy
  EXPECT_EQ(export_of(source).data(), bytes.data());  // a second export changes nothing
}

TEST(KvStore, ExportAfterAFewWritesCopiesTheUntouchedBlocksAsStored) {
  MemKvStore source = filled(2000);
  const SharedBytes bytes = export_of(source);
  MemKvStore store;
  ASSERT_TRUE(store.import_all(bytes).ok());
  // A copy, because the export below replaces the table inside the store.
  const yerl::SsTable old_table = store.ss_tables().front();
  ASSERT_GT(old_table.block_count(), 10u);

  // "key-01000x" sorts between key-01000 and key-01001, so this write adds a key instead of
  // replacing one.
  const std::string written = store_key(1000) + "x";
  store.set(store_bytes(written), b("new"));
  store.remove(store_bytes(store_key(1500)));
  const SharedBytes merged = export_of(store);
  ASSERT_EQ(store.ss_tables().size(), 1u);
  const yerl::SsTable& new_table = store.ss_tables().front();

  // A block runs up to the offset of the next one, and the last up to the meta section. The slice
  // includes the block's checksum, so blocks are compared exactly as stored.
  auto stored = [](const yerl::SsTable& t, size_t i) {
    const size_t end = i + 1 < t.block_count() ? t.meta()[i + 1].offset : t.meta_offset();
    return std::vector<uint8_t>(t.data().data() + t.meta()[i].offset, t.data().data() + end);
  };
  // Looked up by first key, since the writes can shift the offsets and indexes of later blocks
  // while an untouched block keeps its first key.
  std::map<std::string, std::vector<uint8_t>> new_blocks;
  for (size_t i = 0; i < new_table.block_count(); ++i)
    new_blocks[str(new_table.meta()[i].first_key)] = stored(new_table, i);
  size_t reused = 0;
  for (size_t i = 0; i + 1 < old_table.block_count(); ++i) {
    const auto& m = old_table.meta()[i];
    const std::string first = str(m.first_key), last = str(*m.last_key);
    // A block is touched when the new or the removed key lies between its first and last key.
    // Block ranges do not overlap, so each of the two keys touches one block at most.
    const bool touched =
        (first <= written && written <= last) || (first <= store_key(1500) && store_key(1500) <= last);
    if (touched) continue;
    ASSERT_TRUE(new_blocks.count(first)) << first;
    EXPECT_EQ(new_blocks[first], stored(old_table, i)) << first;
    ++reused;
  }
  // The loop leaves out the last block and at most two others are touched, so at least block_count
  // - 3 must have been reused.
  EXPECT_GT(reused, old_table.block_count() - 4);

  EXPECT_EQ(str(store.get(store_bytes(written)).value()), "new");
  EXPECT_FALSE(store.get(store_bytes(store_key(1500))));
  // One key added and one removed leave the count at 2000.
  EXPECT_EQ(store.len(), 2000u);
}

// A store exporting again what it exported itself copies the blocks its writes do not reach
// without decoding them; its bytes must be those of a store that decodes every block, one given the
// same table as an import, under every mix of writes: small values that share blocks, values larger
// than a block, removals, keys before, between and after the stored ones.
TEST(KvStore, ExportsOfItsOwnTableEqualThoseOfTheSameTableImported) {
  struct Case {
    const char* name;
    CompressionType compression;
    bool encode_none;
  };
  for (const Case& c : {Case{"lz4", CompressionType::LZ4, false}, Case{"none", CompressionType::None, false},
                        Case{"lz4, removals kept", CompressionType::LZ4, true}}) {
    SCOPED_TRACE(c.name);
    // The fixed seed restarts for each case, so the three cases draw the same sequence of writes.
    std::mt19937 random(11);
    MemKvStore own(4096, c.compression, c.encode_none);
    // Empty in the first round, which import_all accepts as no table, so both stores start out
    // bare.
    SharedBytes last;
    for (int round = 0; round < 30; ++round) {
      MemKvStore fresh(4096, c.compression, c.encode_none);
      ASSERT_TRUE(fresh.import_all(last).ok());
      const int writes = 1 + int(random() % 12);
      for (int w = 0; w < writes; ++w) {
        // The optional "+" makes keys that fall between numbered ones, such as key-00007+ between
        // key-00007 and key-00008.
        const std::string key = store_key(int(random() % 3000)) + (random() % 2 ? "" : "+");
        // Kind 0 removes, 1 to 6 write 20 to 219 bytes, 7 and 8 write 3000 to 3899, which nearly
        // fills a 4096-byte block, and 9 writes 9000.
        const int kind = int(random() % 10);
        // Mostly values that share blocks, some a block of their own, some larger than one.
        const size_t size = kind < 7 ? 20 + random() % 200 : kind < 9 ? 3000 + random() % 900 : 9000;
        // Both stores take the same writes in the same order, so a difference between the exports
        // can come only from how each builds its table.
        for (MemKvStore* store : {&own, &fresh}) {
          if (kind == 0)
            store->remove(store_bytes(key));
          else
            store->set(store_bytes(key), b(std::string(size, char('a' + kind))));
        }
      }
      const SharedBytes mine = export_of(own);
      EXPECT_EQ(vec(mine), vec(export_of(fresh))) << "round " << round;
      // The next fresh store starts from these bytes, while own goes on with the table its export
      // left in place.
      last = mine;
    }
    // With only a few blocks, the writes of a round could reach them all and leave none to copy.
    EXPECT_GT(own.ss_tables().front().block_count(), 20u);
  }
}

TEST(KvStore, DamagedImportsLeaveTheStoreAsItWas) {
  MemKvStore source = filled(300);
  std::vector<uint8_t> bytes = vec(export_of(source));
  bytes[20] ^= 0x04;  // inside block 0

  MemKvStore store;
  store.set(store_bytes("mine"), b("1"));
  auto checked = store.import_all(SharedBytes(bytes));
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "Decode error: Checksum mismatch. The data is corrupted.");
  // The refused import must leave no trace: no table is added and the earlier write is still the
  // only entry.
  EXPECT_TRUE(store.ss_tables().empty());
  EXPECT_EQ(store.len(), 1u);

  // Five bytes are fewer than the 17 of a table without blocks, so this is refused for its length
  // and not for the '?' where the schema version belongs.
  auto garbage = store.import_all(b("YERL?"));
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error(), "Decode error: (Invalid sstable bytes)");

  // The unchecked import does not verify block checksums, so the flipped bit gets in.
  ASSERT_TRUE(store.import_all_unchecked(SharedBytes(bytes)).ok());
  EXPECT_EQ(store.ss_tables().size(), 1u);
}

TEST(KvStore, ReadsOfABlockThatDoesNotDecodeAnswerNothingAndExportFails) {
  MemKvStore source = filled(300);
  const SharedBytes good = export_of(source);
  // Imported only to learn where block 1 starts, which is where block 0 ends.
  auto table = yerl::SsTable::import_all(good, false, true);
  ASSERT_TRUE(table.ok());
  std::vector<uint8_t> bytes = vec(good);
  // Turn block 0's stored bytes into garbage that is neither a frame nor a block.
  const size_t end = table->meta()[1].offset;
  // Starts behind the 5-byte header and leaves the meta section intact, so that the import itself
  // still succeeds.
  for (size_t i = 5; i < end; ++i) bytes[i] = 0xEE;

  MemKvStore store;
  ASSERT_TRUE(store.import_all_unchecked(SharedBytes(bytes)).ok());
  // A block that does not decode looks like missing keys to get and len, while keys in other
  // blocks are still found.
  EXPECT_FALSE(store.get(store_bytes(store_key(0))));
  EXPECT_TRUE(store.get(store_bytes(store_key(299))));
  EXPECT_LT(store.len(), 300u);
  // Without a pending write the export would hand back the imported buffer as it is. The new key
  // forces a merge, which runs into the broken block.
  store.set(store_bytes("zz"), b("1"));
  auto exported = store.export_all();
  EXPECT_FALSE(exported.ok());
  EXPECT_EQ(store.mem_table().size(), 1u);  // nothing was lost to the failed export
}

TEST(KvStore, ClonesAreSeparate) {
  MemKvStore store = filled(50);
  // The export folds the 50 pairs into a table and the import adds it once more as a layer.
  // "extra" then goes to the mem table, so the clone has to cover tables and pending writes alike.
  ASSERT_TRUE(store.import_all(export_of(store)).ok());
  store.set(store_bytes("extra"), b("1"));
  yerl::KvWrapper original(yerl::make_shared_store(std::make_unique<MemKvStore>(std::move(store))));
  yerl::KvWrapper copy = original;
  copy.set(store_bytes("extra"), b("2"));
  copy.remove(store_bytes(store_key(3)));
  EXPECT_EQ(str(original.get(store_bytes("extra")).value()), "1");
  EXPECT_TRUE(original.get(store_bytes(store_key(3))));
  EXPECT_EQ(str(copy.get(store_bytes("extra")).value()), "2");
  EXPECT_FALSE(copy.get(store_bytes(store_key(3))));
}

TEST(KvWrapper, CollectsRetainsAndRemovesSameEntries) {
  yerl::KvWrapper store;
  // Written out of order, while collect_keys must return them sorted.
  for (const char* k : {"d", "b", "a", "c"}) store.set(store_bytes(k), b(std::string("v") + k));
  std::vector<std::string> keys;
  for (const SharedBytes& k : store.collect_keys()) keys.push_back(str(k));
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c", "d"}));

  // "x" is not in the store, and retaining it must not create it. The second call changes nothing,
  // as only these keys are left.
  store.retain_keys({b("a"), b("c"), b("x")});
  EXPECT_EQ(store.collect_entries().size(), 2u);
  store.retain_keys({b("a"), b("c")});
  EXPECT_EQ(store.collect_entries().size(), 2u);

  yerl::KvWrapper reference;
  reference.set(store_bytes("a"), b("va"));     // same value: removed from the target
  reference.set(store_bytes("c"), b("other"));  // different: kept
  reference.set(store_bytes("q"), b("vq"));     // absent from the target
  // Drops an entry from the target only when the reference has the same key with the same value.
  // "q" is not copied over, and the reference keeps its three entries.
  yerl::KvWrapper::remove_same_entries(store, reference);
  EXPECT_FALSE(store.get(store_bytes("a")));
  EXPECT_EQ(str(store.get(store_bytes("c")).value()), "vc");
  EXPECT_EQ(reference.collect_entries().size(), 3u);

  // With one store on both sides each entry equals itself, so all of them go.
  yerl::KvWrapper::remove_same_entries(reference, reference);
  EXPECT_TRUE(reference.is_empty());
  store.retain_keys({});
  EXPECT_TRUE(store.is_empty());
}

TEST(KvWrapper, MutexKnowsWhenItIsHeld) {
  yerl::YerlMutex<int> mutex(0);
  EXPECT_FALSE(mutex.is_locked());
  EXPECT_FALSE(mutex.is_locked());  // probing left it free
  {
    auto guard = mutex.lock();
    *guard = 5;
    EXPECT_TRUE(mutex.is_locked());
  }
  EXPECT_FALSE(mutex.is_locked());
  // The temporary guard lives to the end of the full expression, so the value is read under the
  // lock and the lock is released right after.
  EXPECT_EQ(*mutex.lock(), 5);
}

// Threads that keep taking the lock never hold it together and lose no update, also when they
// have to wait for each other.
TEST(KvWrapper, MutexExcludesContendingThreads) {
  // Plain fields, protected by nothing but the mutex. A second holder would find inside already
  // true, and lost increments would show in count.
  struct Shared {
    long count = 0;
    bool inside = false;
    bool overlapped = false;
  };
  yerl::YerlMutex<Shared> mutex(Shared{});
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        auto guard = mutex.lock();
        if (guard->inside) guard->overlapped = true;
        guard->inside = true;
        // A pause now and then makes the others queue up behind the holder.
        if (i % 512 == 0) std::this_thread::yield();
        ++guard->count;
        // Cleared while the lock is still held; the guard releases it only at the end of the
        // iteration.
        guard->inside = false;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  auto guard = mutex.lock();
  EXPECT_EQ(guard->count, long{kThreads} * kRounds);
  EXPECT_FALSE(guard->overlapped);
}

// Locks of one word: threads taking one of them, or two or all three together, never hold a lock
// at once with another thread and lose no update, also while some wait for bits others hold.
TEST(KvWrapper, LocksOfOneWordExcludeSingleAndJointHolders) {
  struct Shared {
    long count = 0;
    bool inside = false;
    bool overlapped = false;
    // overlapped is never reset, so a single collision stays visible until the threads are joined.
    void enter() {
      if (inside) overlapped = true;
      inside = true;
    }
    void leave() {
      ++count;
      inside = false;
    }
  };
  // The mutexes point at this word, so it is declared first and outlives them. Their bits 1, 2 and
  // 4 do not overlap, which lets one word carry three separate locks.
  yerl::mutex_detail::LockWord word;
  yerl::YerlMutex<Shared> a(yerl::SharedLockBit{&word, 1}, Shared{});
  yerl::YerlMutex<Shared> b(yerl::SharedLockBit{&word, 2}, Shared{});
  yerl::YerlMutex<Shared> c(yerl::SharedLockBit{&word, 4}, Shared{});
  constexpr int kRounds = 20000;
  auto pause = [](int i) {
    // Now and then a holder lingers, so that the others queue up on the word.
    if (i % 512 == 0) std::this_thread::yield();
  };
  std::vector<std::thread> threads;
  for (yerl::YerlMutex<Shared>* m : {&a, &b, &c}) {
    // m is captured by value because the loop variable moves on. pause can be captured by
    // reference, since the threads are joined before it goes away.
    threads.emplace_back([m, &pause] {
      for (int i = 0; i < kRounds; ++i) {
        auto guard = m->lock();
        guard->enter();
        pause(i);
        guard->leave();
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      // held keeps both locks to the end of the iteration, so both leave calls run before the
      // release.
      auto held = yerl::lock_together(a, b);
      held.get<0>().enter();
      held.get<1>().enter();
      pause(i);
      held.get<1>().leave();
      held.get<0>().leave();
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      auto held = yerl::lock_together(a, b, c);
      for (Shared* s : {&held.get<0>(), &held.get<1>(), &held.get<2>()}) s->enter();
      pause(i);
      for (Shared* s : {&held.get<0>(), &held.get<1>(), &held.get<2>()}) s->leave();
    }
  });
  for (std::thread& thread : threads) thread.join();
  // a and b are each taken by their own thread, by the pair and by the triple, which makes 3 *
  // 20000 = 60000. c is not in the pair, so it reaches 40000.
  EXPECT_EQ(a.lock()->count, 3L * kRounds);
  EXPECT_EQ(b.lock()->count, 3L * kRounds);
  EXPECT_EQ(c.lock()->count, 2L * kRounds);
  for (yerl::YerlMutex<Shared>* m : {&a, &b, &c}) {
    EXPECT_FALSE(m->lock()->overlapped);
    EXPECT_FALSE(m->is_locked());
  }
}

// A holder that throws poisons the lock, on any thread; a lock taken and released by a destructor
// that runs while an earlier throw unwinds does not.
TEST(KvWrapperDeathTest, MutexIsPoisonedOnlyByAThrowWhileHeld) {
  yerl::YerlMutex<int> unwinding(0);
  // The destructor takes and releases the lock while the exception is already under way. A guard
  // that asked only whether an exception is in flight would poison the mutex here. The value 1
  // shows that the destructor ran and the lock still works.
  struct LocksOnUnwind {
    yerl::YerlMutex<int>& mutex;
    ~LocksOnUnwind() { *mutex.lock() += 1; }
  };
  try {
    LocksOnUnwind locker{unwinding};
    throw std::runtime_error("before the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(*unwinding.lock(), 1);

  yerl::YerlMutex<int> held(0, "mutex");
  try {
    auto guard = held.lock();
    throw std::runtime_error("while held");
  } catch (const std::runtime_error&) {
  }
  // EXPECT_DEATH runs the statement in a child process, so the test goes on afterwards. The name
  // given to the mutex appears in the message; the unnamed ones below report YerlMutex.
  EXPECT_DEATH((void)held.lock(), "poisoned mutex");

  yerl::YerlMutex<int> other_thread(0);
  std::thread([&] {
    // The exception is caught inside the thread, since one that leaves a thread's function ends
    // the process. The join ensures that the guard is gone before the main thread tries the lock.
    try {
      auto guard = other_thread.lock();
      throw std::runtime_error("while held elsewhere");
    } catch (const std::runtime_error&) {
    }
  }).join();
  EXPECT_DEATH((void)other_thread.lock(), "poisoned YerlMutex");

  // A throw while locks are held together poisons each of them.
  yerl::mutex_detail::LockWord word;
  yerl::YerlMutex<int> first(yerl::SharedLockBit{&word, 1}, 0);
  yerl::YerlMutex<int> second(yerl::SharedLockBit{&word, 2}, 0);
  try {
    auto held = yerl::lock_together(first, second);
    throw std::runtime_error("while held together");
  } catch (const std::runtime_error&) {
  }
  EXPECT_DEATH((void)first.lock(), "poisoned YerlMutex");
  EXPECT_DEATH((void)second.lock(), "poisoned YerlMutex");
}

// Random writes, removals, exports, round trips and imported layers against a plain map.
TEST(KvStore, MatchesASortedMapUnderRandomWork) {
  std::mt19937 rng(2024);
  // One to five letters from a to d allow only 1364 different keys, so later steps keep hitting
  // keys written before.
  auto random_key = [&] {
    std::string key(1 + rng() % 5, 'a');
    for (char& c : key) c = static_cast<char>('a' + rng() % 4);
    return key;
  };
  for (int round = 0; round < 12; ++round) {
    const size_t block_size = 64 + rng() % 512;
    const bool keep_empty = rng() % 2;
    // A new store keeps the round's block size and treatment of removals but draws its compression
    // again, so a round trip may switch between LZ4 and uncompressed blocks.
    auto fresh = [&] {
      return std::make_unique<MemKvStore>(
          block_size, rng() % 3 ? CompressionType::LZ4 : CompressionType::None, keep_empty);
    };
    auto store = fresh();
    std::map<std::string, std::string> model;
    for (int step = 0; step < 400; ++step) {
      const std::string key = random_key();
      // Of ten equally likely draws, four write and two remove; export, round trip, layer and read
      // get one each.
      switch (rng() % 10) {
        case 0:
        case 1:
        case 2:
        case 3: {
          // Lengths are 1 to 20 bytes, and in about one write of 30 up to 5000, far above the
          // largest block size of 575. The length is never 0, because an empty value stands for a
          // removal.
          const std::string value = std::string(1 + rng() % (rng() % 30 == 0 ? 5000 : 20), 'a' + rng() % 26);
          store->set(store_bytes(key), b(value));
          model[key] = value;
          break;
        }
        case 4:
        case 5: {
          auto previous = store->remove(store_bytes(key));
          ASSERT_EQ(previous.has_value(), model.count(key) == 1) << key;
          model.erase(key);
          break;
        }
        case 6: {
          ASSERT_TRUE(store->export_all().ok());
          break;
        }
        case 7: {  // round trip through a fresh store
          auto bytes = store->export_all();
          ASSERT_TRUE(bytes.ok());
          store = fresh();
          ASSERT_TRUE(store->import_all(*bytes).ok());
          break;
        }
        case 8: {  // a newer layer of writes and removals, imported over a folded store
          // The model treats the layer as newer than everything in the store, so the store's own
          // writes are folded first.
          ASSERT_TRUE(store->export_all().ok());
          // The last argument keeps removals in the exported table. Without them the store would
          // still show older values that the model has erased.
          MemKvStore layer(block_size, CompressionType::LZ4, true);
          for (int i = 0; i < 8; ++i) {
            const std::string k = random_key();
            if (rng() % 3 == 0) {
              layer.remove(store_bytes(k));
              model.erase(k);
            } else {
              const std::string v = "layer" + std::to_string(i);
              layer.set(store_bytes(k), b(v));
              model[k] = v;
            }
          }
          auto bytes = layer.export_all();
          ASSERT_TRUE(bytes.ok());
          ASSERT_TRUE(store->import_all(*bytes).ok());
          break;
        }
        default: {
          auto got = store->get(store_bytes(key));
          ASSERT_EQ(got.has_value(), model.count(key) == 1) << key;
          if (got) {
            // model[key] would insert a missing key, but the check above has already shown that
            // this one exists.
            ASSERT_EQ(str(*got), model[key]);
          }
          ASSERT_EQ(store->contains_key(store_bytes(key)), model.count(key) == 1);
        }
      }
      // The full comparison runs eight times a round, at steps 49, 99 and so on up to 399. The
      // backward scan must give the same pairs once reversed.
      if (step % 50 == 49) {
        ASSERT_EQ(store->len(), model.size());
        Pairs want(model.begin(), model.end());
        ASSERT_EQ(all_of(*store), want);
        auto back = store->scan(Bound::unbounded(), Bound::unbounded());
        Pairs backwards = drain_back(*back);
        std::reverse(backwards.begin(), backwards.end());
        ASSERT_EQ(backwards, want);
      }
    }
  }
}

}  // namespace kv_store_test
