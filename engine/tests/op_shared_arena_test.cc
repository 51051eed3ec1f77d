#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/error.h"
#include "engine/doc/yerl_doc.h"
#include "engine/handler/text_handler.h"
#include "engine/op/shared_arena.h"

namespace yerl {
namespace op_shared_arena_test {

ContainerID root(std::string_view name, ContainerType type) {
  return ContainerID::new_root(InternalString(name), type);
}
ContainerID normal(PeerID peer, Counter counter, ContainerType type) {
  return ContainerID::new_normal(ID(peer, counter), type);
}

TEST(SharedArena, RegistrationHandsOutDenseTypedHandles) {
  SharedArena arena;
  const ContainerIdx text = arena.register_container(root("t", ContainerType::Text));
  EXPECT_EQ(text.raw(), 2u << 27);
  const ContainerIdx map = arena.register_container(normal(1, 2, ContainerType::Map));
  EXPECT_EQ(map.to_index(), 1u);
  EXPECT_EQ(arena.register_container(root("t", ContainerType::Text)), text);
  EXPECT_EQ(arena.container_count(), 2u);
  EXPECT_EQ(arena.get_container_id(map), normal(1, 2, ContainerType::Map));
  EXPECT_EQ(arena.get_container_id(ContainerIdx::from_index_and_type(7, ContainerType::Map)), std::nullopt);
  EXPECT_EQ(arena.id_to_idx(root("other", ContainerType::Text)), std::nullopt);
  EXPECT_EQ(arena.root_containers(), std::vector<ContainerIdx>{text});
}

TEST(SharedArena, ManyContainersFoundAgainAcrossGrowthAndRollback) {
  // Enough ids to grow the index many times; a rollback drops the later half from it, and each id
  // kept or registered again keeps finding its own slot.
  SharedArena arena;
  const auto id = [](uint32_t i) {
    return i % 5 == 0
               ? root("record-" + std::to_string(i), ContainerType::Map)
               : normal(i % 7, static_cast<Counter>(i), i % 2 ? ContainerType::Map : ContainerType::List);
  };
  for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(arena.register_container(id(i)).to_index(), i);
  const ArenaCheckpoint mark = arena.checkpoint_for_rollback();
  for (uint32_t i = 3000; i < 6000; ++i) ASSERT_EQ(arena.register_container(id(i)).to_index(), i);
  arena.rollback(mark);
  for (uint32_t i = 0; i < 6000; ++i) {
    const auto found = arena.id_to_idx(id(i));
    if (i < 3000) {
      ASSERT_TRUE(found) << i;
      EXPECT_EQ(found->to_index(), i);
      EXPECT_EQ(*found, ContainerIdx::from_index_and_type(i, id(i).container_type()));
    } else {
      EXPECT_EQ(found, std::nullopt) << i;
    }
  }
  EXPECT_EQ(arena.register_container(id(4500)).to_index(), 3000u);
  EXPECT_EQ(arena.register_container(id(10)).to_index(), 10u);
  EXPECT_EQ(arena.container_count(), 3001u);
}

TEST(SharedArena, ParentsAndDepths) {
  SharedArena arena;
  const ContainerIdx r = arena.register_container(root("r", ContainerType::Map));
  const ContainerIdx child = arena.register_container(normal(1, 0, ContainerType::List));
  const ContainerIdx orphan = arena.register_container(normal(1, 1, ContainerType::Map));
  EXPECT_EQ(arena.get_depth(r), 1);
  EXPECT_EQ(arena.get_depth(child), 0) << "no parent known yet";
  auto none = arena.get_parent(r);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, std::nullopt);

  arena.set_parent(child, r);
  EXPECT_EQ(arena.get_depth(child), 2);
  auto parent = arena.get_parent(child);
  ASSERT_TRUE(parent.ok());
  EXPECT_EQ(*parent, r);

  // A container that no known op created: an error, not a stop.
  auto unknown = arena.get_parent(orphan);
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(unknown.error().is<YerlError::ContainersNotFound>());

  // A parent of unknown depth leaves the child unknown.
  const ContainerIdx grandchild = arena.register_container(normal(1, 2, ContainerType::Text));
  arena.set_parent(grandchild, orphan);
  EXPECT_EQ(arena.get_depth(grandchild), 0);
}

TEST(SharedArena, ResolverFindsUnrecordedParents) {
  SharedArena arena;
  const ContainerIdx child = arena.register_container(normal(4, 4, ContainerType::Text));
  arena.set_parent_resolver([](const ContainerID& id) -> std::optional<ContainerID> {
    if (id == normal(4, 4, ContainerType::Text)) return root("doc", ContainerType::Map);
    return std::nullopt;
  });
  EXPECT_EQ(arena.get_depth(child), 2);
  auto parent = arena.get_parent(child);
  ASSERT_TRUE(parent.ok());
  EXPECT_EQ(arena.get_container_id(**parent), root("doc", ContainerType::Map));
}

TEST(SharedArena, ParentCyclesFromBadDataEndWithUnknownDepth) {
  SharedArena arena;
  const ContainerIdx a = arena.register_container(normal(1, 0, ContainerType::Map));
  const ContainerIdx b = arena.register_container(normal(1, 1, ContainerType::Map));
  arena.set_parent(a, b);
  arena.set_parent(b, a);
  EXPECT_EQ(arena.get_depth(a), 0);
}

TEST(SharedArena, MergeableChildrenRegisterTheirParentChain) {
  const ContainerID board = root("board", ContainerType::Map);
  const ContainerID child = ContainerID::new_mergeable(board, "tasks", ContainerType::Map);
  const ContainerID grandchild = ContainerID::new_mergeable(child, "x", ContainerType::Text);
  SharedArena arena;
  // The child comes first; each parent it names takes the next index, up to the plain root.
  const ContainerIdx g = arena.register_container(grandchild);
  EXPECT_EQ(g.to_index(), 0u);
  EXPECT_EQ(arena.container_count(), 3u);
  const ContainerIdx c = *arena.id_to_idx(child);
  const ContainerIdx b = *arena.id_to_idx(board);
  EXPECT_EQ(c.to_index(), 1u);
  EXPECT_EQ(b.to_index(), 2u);
  EXPECT_EQ(arena.root_containers(), (std::vector<ContainerIdx>{g, c, b}));
  EXPECT_EQ(arena.get_depth(b), 1);
  EXPECT_EQ(arena.get_depth(c), 2);
  EXPECT_EQ(arena.get_depth(g), 3);
  auto parent = arena.get_parent(g);
  ASSERT_TRUE(parent.ok());
  EXPECT_EQ(*parent, c);
  parent = arena.get_parent(c);
  ASSERT_TRUE(parent.ok());
  EXPECT_EQ(*parent, b);
  parent = arena.get_parent(b);
  ASSERT_TRUE(parent.ok());
  EXPECT_EQ(*parent, std::nullopt);

  // Under a parent created by an op the depth stays unknown until that parent's is known.
  const ContainerID made = normal(35, -1, ContainerType::Map);
  const ContainerIdx under =
      arena.register_container(ContainerID::new_mergeable(made, "a/b", ContainerType::List));
  const ContainerIdx made_idx = *arena.id_to_idx(made);
  EXPECT_EQ(made_idx.to_index(), under.to_index() + 1);
  EXPECT_EQ(arena.get_depth(under), 0);
  arena.set_parent(made_idx, b);
  EXPECT_EQ(arena.get_depth(under), 3);

  // A root whose name only looks like a mergeable child is a plain root.
  const ContainerID fake =
      ContainerID::new_root(InternalString(std::string(kMergeablePrefix) + "$x"), ContainerType::Map);
  const ContainerIdx f = arena.register_container(fake);
  EXPECT_EQ(arena.get_depth(f), 1);
  EXPECT_EQ(arena.container_count(), 6u);
}

TEST(SharedArena, ValuesAreAppendedAndReadByRange) {
  SharedArena arena;
  EXPECT_TRUE(arena.can_import_snapshot());
  arena.register_container(root("r", ContainerType::Map));
  EXPECT_TRUE(arena.can_import_snapshot()) << "containers alone do not count";
  (void)arena.alloc_values(
      {YerlValue::i64(0), YerlValue::i64(1), YerlValue::i64(2), YerlValue::i64(3), YerlValue::i64(4)});
  EXPECT_FALSE(arena.can_import_snapshot());
  EXPECT_EQ(arena.alloc_values({YerlValue::null(), YerlValue::boolean(true), YerlValue::string("s")}),
            std::make_pair(5u, 8u));
  EXPECT_EQ(arena.alloc_values({}), std::make_pair(8u, 8u));
  EXPECT_EQ(arena.get_value(7), YerlValue::string("s"));
  EXPECT_EQ(arena.get_value(8), std::nullopt);
  EXPECT_EQ(arena.get_values(1, 3), (std::vector<YerlValue>{YerlValue::i64(1), YerlValue::i64(2)}));
}

TEST(SharedArena, TextSlicesByCharacter) {
  SharedArena arena;
  EXPECT_TRUE(arena.slice_text(0, 0).empty());
  const ArenaText first = arena.alloc_str_with_slice("aé");
  EXPECT_EQ(first.unicode_start, 0u);
  EXPECT_EQ(first.unicode_end, 2u);
  const ArenaText second = arena.alloc_str_with_slice("😀b");
  EXPECT_EQ(second.unicode_start, 2u);
  EXPECT_EQ(second.unicode_end, 4u);
  EXPECT_EQ(std::string(second.slice.bytes()), "😀b");
  // Characters of 1, 2, 4 and 1 bytes: characters 1 to 3 are bytes 1 to 7.
  const BytesSlice mid = arena.slice_text(1, 3);
  EXPECT_EQ(std::string(mid.bytes()), "é😀");
  EXPECT_FALSE(arena.can_import_snapshot());

  // A long text is found through the position index as well.
  const std::string long_text(300, 'x');
  arena.alloc_str_with_slice(long_text + "ü!");
  EXPECT_EQ(std::string(arena.slice_text(304, 306).bytes()), "ü!");

  // Positions past the text or the wrong way round are fatal, each with its own check's text.
  EXPECT_DEATH(arena.slice_text(3, 1), "assertion failed: start <= end");
  EXPECT_DEATH(arena.slice_text(400, 2), "assertion failed: start <= end");
  EXPECT_DEATH(arena.slice_text(1, 307), "assertion failed: end <= max_len");
}

// Typing stores its text without taking a slice and grows the slice before it over the bytes
// when they follow it in the same buffer. Across several buffers and amid other appends, the
// grown slices and the slices taken where joining is refused read back exactly what was typed.
TEST(SharedArena, TypedTextJoinsTheSliceBeforeItOnlyWhereItContinuesIt) {
  SharedArena arena;
  const std::vector<std::string> keys = {"a", "é", "€", "😀", std::string(200, 'w') + "ü"};
  std::vector<BytesSlice> runs;  // the typed text, joined where it could be
  std::string typed, stored;     // what was typed, and everything stored
  std::uint32_t refused = 0;
  for (std::uint32_t i = 0; i < 6000; ++i) {
    if (i % 97 == 0) {
      const ArenaText other = arena.alloc_str_with_slice("<o>");
      stored += "<o>";
      ASSERT_EQ(std::string(other.slice.bytes()), "<o>");
      continue;
    }
    const std::string& key = keys[i % 23 == 0 ? 4 : i % 4];
    const ArenaSpot spot = arena.append_text(key);
    ASSERT_EQ(spot.bytes.bytes(), key) << i;
    ASSERT_EQ(std::string(arena.slice_text(spot.unicode_start, spot.unicode_end).bytes()), key) << i;
    if (!runs.empty() && runs.back().can_merge(spot.bytes)) {
      runs.back().merge(spot.bytes);
    } else {
      runs.push_back(arena.slice_of(spot));
      ++refused;
    }
    typed += key;
    stored += key;
  }
  EXPECT_EQ(std::string(arena.slice_text(0, arena.text_unicode_len()).bytes()), stored);
  std::string joined;
  for (const BytesSlice& run : runs) joined += run.bytes();
  EXPECT_EQ(joined, typed);
  // The stores between keys and each new buffer stop a run; nothing else does.
  EXPECT_GT(refused, 6000u / 97);
  EXPECT_LT(refused, 6000u / 97 + 40);
}

TEST(SharedArena, RollbackForgetsWhatCameAfterTheCheckpoint) {
  SharedArena arena;
  const ContainerIdx kept = arena.register_container(root("r", ContainerType::Map));
  (void)arena.alloc_values({YerlValue::i64(1)});
  const ArenaText before = arena.alloc_str_with_slice("keep");
  const ArenaCheckpoint mark = arena.checkpoint_for_rollback();

  const ContainerIdx added = arena.register_container(normal(2, 0, ContainerType::List));
  arena.set_parent(added, kept);
  (void)arena.alloc_values({YerlValue::i64(2)});
  const ArenaText dropped = arena.alloc_str_with_slice("drop");
  arena.rollback(mark);

  EXPECT_EQ(arena.container_count(), 1u);
  EXPECT_EQ(arena.id_to_idx(normal(2, 0, ContainerType::List)), std::nullopt);
  EXPECT_EQ(arena.value_count(), 1u);
  EXPECT_EQ(arena.text_unicode_len(), 4u);
  // Slices handed out before keep their bytes; new text continues where the kept text ends.
  EXPECT_EQ(std::string(before.slice.bytes()), "keep");
  EXPECT_EQ(std::string(dropped.slice.bytes()), "drop");
  const ArenaText again = arena.alloc_str_with_slice("new");
  EXPECT_EQ(again.unicode_start, 4u);
  EXPECT_EQ(std::string(arena.slice_text(4, 7).bytes()), "new");

  // A container kept by the rollback forgets a parent that it drops.
  const ContainerIdx child = arena.register_container(normal(3, 0, ContainerType::Map));
  arena.set_parent(child, kept);
  const ArenaCheckpoint mark2 = arena.checkpoint_for_rollback();
  arena.set_parent(child, arena.register_container(normal(4, 0, ContainerType::List)));
  arena.rollback(mark2);
  EXPECT_EQ(arena.container_count(), 2u);
  EXPECT_FALSE(arena.get_parent(child).ok());
  EXPECT_EQ(arena.get_parent(kept).value(), std::nullopt);

  arena.rollback(ArenaCheckpoint{});
  EXPECT_EQ(arena.container_count(), 0u);
  EXPECT_TRUE(arena.can_import_snapshot());
  EXPECT_EQ(arena.register_container(root("r", ContainerType::Map)).to_index(), 0u);
}

// Reads the store's last character over and over while `going(round)` holds; false once a read
// finds one cut short or not among `keys`.
bool lastCharactersStayWhole(const SharedArena& arena, const std::vector<std::string>& keys,
                             const std::function<bool(int)>& going) {
  for (int round = 0; going(round); ++round) {
    const uint32_t n = arena.text_unicode_len();
    if (n == 0) continue;
    const std::string last(arena.slice_text(n - 1, n).bytes());
    if (std::find(keys.begin(), keys.end(), last) == keys.end()) return false;
  }
  return true;
}

// Writers type into one arena from several threads while readers slice what is there: every
// append lands whole, no two share a range, and together they fill the store without a gap.
TEST(SharedArena, TextFromManyThreadsLandsWholeAndApart) {
  SharedArena arena;
  constexpr int kWriters = 4, kKeys = 3000;
  const std::vector<std::string> keys = {"a", "é", "€", "😀"};
  std::vector<std::vector<std::pair<std::string, ArenaText>>> typed(kWriters);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int k = 0; k < kKeys; ++k) {
        const std::string& key = keys[static_cast<std::size_t>(w + k) % keys.size()];
        typed[static_cast<std::size_t>(w)].emplace_back(key, arena.alloc_str_with_slice(key));
      }
    });
  }
  std::atomic<bool> readers_saw_whole_keys{true};
  for (int r = 0; r < 2; ++r) {
    // The last character stored is whole: one to four bytes, never cut.
    threads.emplace_back([&] {
      if (!lastCharactersStayWhole(arena, keys, [&](int k) { return k < kKeys; }))
        readers_saw_whole_keys.store(false);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(readers_saw_whole_keys.load());
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (const auto& writer : typed) {
    for (const auto& [key, text] : writer) {
      ASSERT_EQ(text.slice.bytes(), key);
      ASSERT_EQ(text.unicode_end, text.unicode_start + 1);
      ASSERT_EQ(arena.slice_text(text.unicode_start, text.unicode_end).bytes(), key);
      ranges.emplace_back(text.unicode_start, text.unicode_end);
    }
  }
  std::sort(ranges.begin(), ranges.end());
  uint32_t next = 0;
  for (const auto& [start, end] : ranges) {
    ASSERT_EQ(start, next) << "a gap or an overlap in the store";
    next = end;
  }
  EXPECT_EQ(next, arena.text_unicode_len());
  EXPECT_EQ(next, uint32_t{kWriters * kKeys});
}

// Typing takes the text store with the document's locks rather than on its own. Two threads type
// into a document while two others read its text store: each read finds a whole character, and
// the text holds every key typed.
TEST(SharedArena, TypingHoldsTheTextStoreAgainstItsReaders) {
  YerlDoc doc;
  TextHandler text = TextHandler::root(doc, "t");
  const SharedArena& arena = doc.inner()->arena;
  constexpr int kWriters = 2, kKeys = 3000;
  const std::vector<std::string> keys = {"a", "é", "€", "😀"};
  std::atomic<bool> typed_all{true};
  std::atomic<int> writing{kWriters};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int k = 0; k < kKeys; ++k) {
        const std::string& key = keys[static_cast<std::size_t>(w + k) % keys.size()];
        if (!text.insert_unicode(0, key).ok()) typed_all.store(false);
      }
      writing.fetch_sub(1);
    });
  }
  std::atomic<bool> readers_saw_whole_keys{true};
  for (int r = 0; r < 2; ++r) {
    // Reading for as long as anyone types.
    threads.emplace_back([&] {
      if (!lastCharactersStayWhole(arena, keys, [&](int) { return writing.load() > 0; }))
        readers_saw_whole_keys.store(false);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(typed_all.load());
  EXPECT_TRUE(readers_saw_whole_keys.load());
  doc.commit();
  EXPECT_EQ(arena.text_unicode_len(), uint32_t{kWriters * kKeys});
  auto got = text.to_string();
  ASSERT_TRUE(got.ok());
  std::size_t scalars = 0;
  for (unsigned char c : *got) scalars += (c & 0xC0) != 0x80;
  EXPECT_EQ(scalars, std::size_t{kWriters * kKeys});
}

}  // namespace op_shared_arena_test
}  // namespace yerl
