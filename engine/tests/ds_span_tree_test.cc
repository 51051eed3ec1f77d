/*
 * Exercises the tree that holds rich text as chunks of text and style anchors, and the lookups
 * that find a place in it by scalars, bytes, UTF-16 units or entities. Text is appended to an
 * arena and pushed as chunks, which merge when both their bytes and their ids continue each other.
 * The tree keeps totals for each unit, and queries descend by them to a leaf and an offset. An
 * anchor counts as one entity and as nothing in the other units, and much of the testing concerns
 * that difference. The last test compares conversions with positions counted independently by
 * hand.
 */
#include "engine/ds/span_tree.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/ds/str_arena.h"

namespace yerl {
namespace ds_span_tree_test {

// Text typed into one shared buffer, handed out as chunks.
class Typist {
 public:
  RichtextStateChunk type(const std::string& text, IdFull id) {
    // The length before the append is where the new text starts. Consecutive calls therefore give
    // slices that touch, which is one of the conditions for merging chunks.
    std::uint32_t start = arena_.totals().bytes;
    arena_.append(text);
    return RichtextStateChunk(TextChunk::make(arena_.slice_bytes(start, arena_.totals().bytes), id));
  }

 private:
  StrArena arena_;
};

RichtextStateChunk anchor(AnchorType type = AnchorType::Start) {
  // The style pointer is null; these tests use an anchor for its kind and its place, not for its
  // style.
  return RichtextStateChunk(StyleAnchor{nullptr, type});
}

std::string text_of(const SpanTree& tree) {
  std::string out;
  // Each anchor is shown as "|", so its place relative to the text is visible.
  for (const RichtextStateChunk& c : tree) out += c.is_text() ? std::string(c.text()->text.bytes()) : "|";
  return out;
}

TEST(SpanTree, TypingByOnePeerStaysOneChunk) {
  Typist t;
  SpanTree tree;
  tree.push(t.type("a", IdFull(1, 0, 10)));
  tree.push(t.type("b", IdFull(1, 1, 11)));
  EXPECT_EQ(tree.leaf_count(), 1u);
  // The order is scalars, bytes, UTF-16 units, entities.
  EXPECT_EQ(tree.root_cache(), (PosCache{2, 2, 2, 2}));

  // The first chunk is one character with counter 0 and lamport 10, so a mergeable successor has
  // the same peer, counter 1, lamport 11 and the next byte. Each case breaks exactly one of these.
  struct Case {
    const char* name;
    IdFull second;
    bool gap_in_bytes;
  } apart[] = {
      {"counter gap", IdFull(1, 2, 11), false},
      {"lamport gap", IdFull(1, 1, 12), false},
      {"other peer", IdFull(2, 1, 11), false},
      {"bytes apart", IdFull(1, 1, 11), true},
  };
  for (const Case& c : apart) {
    Typist typist;
    SpanTree two;
    two.push(typist.type("a", IdFull(1, 0, 10)));
    // Typed but not pushed: it uses up one byte of the arena, so the next text no longer touches
    // the first.
    if (c.gap_in_bytes) typist.type("-", IdFull(9, 0, 0));
    two.push(typist.type("b", c.second));
    EXPECT_EQ(two.leaf_count(), 2u) << c.name;
  }

  SpanTree anchors;
  anchors.push(anchor());
  anchors.push(anchor());
  EXPECT_EQ(anchors.leaf_count(), 2u);
}

TEST(SpanTree, InsertingJoinsOrCutsChunks) {
  StrArena arena;
  arena.append("xyabcde");
  SpanTree tree;
  // "abcde" is placed first, with room before it in bytes (2), counter (2) and lamport (20) for
  // "xy" to fit exactly in front.
  tree.push(RichtextStateChunk(TextChunk::make(arena.slice_bytes(2, 7), IdFull(1, 2, 20))));
  // A chunk that ends where the existing one begins, in bytes and both clocks, joins at its front.
  tree.insert_by_path(Cursor{*tree.first_leaf(), 0},
                      RichtextStateChunk(TextChunk::make(arena.slice_bytes(0, 2), IdFull(1, 0, 18))));
  ASSERT_EQ(tree.leaf_count(), 1u);
  const TextChunk* joined = tree.get_elem(*tree.first_leaf())->text();
  EXPECT_EQ(joined->text.bytes(), "xyabcde");
  // The joined chunk takes the id of its new first character.
  EXPECT_EQ(joined->id, IdFull(1, 0, 18));

  Typist t;
  SpanTree five;
  five.push(t.type("abcde", IdFull(1, 0, 0)));
  // The other peer's text cannot merge, so the chunk is cut at offset 2 and the insertion goes
  // between the halves.
  auto inserted = five.insert_by_path(query_by_unicode(five, 2)->cursor, t.type("X", IdFull(2, 0, 0)));
  EXPECT_EQ(text_of(five), "abXcde");
  ASSERT_TRUE(inserted.split_leaf);
  const TextChunk* right = five.get_elem(*inserted.split_leaf)->text();
  // The right half's id moves on by the 2 characters cut off, in counter and lamport alike.
  EXPECT_EQ(right->id, IdFull(1, 2, 2));
  EXPECT_EQ(right->unicode_len, 3);
  EXPECT_EQ(five.check_invariants(), "");
}

TEST(SpanTree, QueriesInEveryUnit) {
  Typist t;
  // "a😀b": 3 scalars, 4 UTF-16 units, 6 bytes.
  SpanTree astral;
  astral.push(
      t.type("a\xF0\x9F\x98\x80"
             "b",
             IdFull(1, 0, 0)));
  EXPECT_EQ(astral.root_cache(), (PosCache{3, 6, 4, 3}));
  // The emoji covers units 1 to 3, so unit 2 is in its middle and the cursor moves back to its
  // start, scalar 1.
  EXPECT_EQ(query_by_utf16(astral, 2)->cursor.offset, 1u);  // inside the surrogate pair
  EXPECT_EQ(query_by_utf8(astral, 3)->cursor.offset, 1u);   // inside the 4-byte sequence
  EXPECT_EQ(query_by_utf8(astral, 5)->cursor.offset, 2u);

  // "ab", a bold start anchor, "cd".
  SpanTree styled;
  styled.push(t.type("ab", IdFull(1, 0, 0)));
  styled.push(anchor());
  styled.push(t.type("cd", IdFull(2, 0, 0)));
  LeafIndex first = *styled.first_leaf(), mark = *styled.next_leaf(first), second = *styled.next_leaf(mark);
  // The anchor has no width in scalars, so position 2 passes over it to the start of "cd". Counted
  // in entities, position 2 is the anchor itself.
  EXPECT_EQ(query_by_unicode(styled, 2)->cursor, (Cursor{second, 0}));
  EXPECT_EQ(query_by_entity(styled, 2)->cursor, (Cursor{mark, 0}));
  EXPECT_TRUE(query_by_entity(styled, 2)->found);
  // Entity 3 is the start of "cd". The anchor before it took one entity but no scalar, so the
  // scalar index returned is 2.
  auto with_unicode = query_by_entity_with_unicode(styled, 3);
  EXPECT_EQ(with_unicode->first.cursor, (Cursor{second, 0}));
  EXPECT_EQ(with_unicode->second, 2u);

  // "ab" then an end anchor: the text's end lands after the anchor, not found.
  SpanTree closed;
  closed.push(t.type("ab", IdFull(1, 0, 0)));
  closed.push(anchor(AnchorType::End));
  auto end = query_by_unicode(closed, 2);
  EXPECT_EQ(end->cursor, (Cursor{*closed.last_leaf(), 1}));
  EXPECT_FALSE(end->found);

  // Ending in text, the text's end is the last chunk's end: found by scalars and entities, not
  // found past it; bytes and UTF-16 units say only that the descent ran out.
  SpanTree open;
  open.push(t.type("ab", IdFull(1, 0, 0)));
  open.push(anchor());
  open.push(t.type("cd", IdFull(2, 0, 0)));
  // Two scalars into the last chunk, the end of its text. In entities this is position 2 + 1 + 2 =
  // 5.
  const Cursor text_end{*open.last_leaf(), 2};
  struct Case {
    const char* finder;
    std::optional<QueryResult> got;
    bool found;
  };
  for (const Case& c : {Case{"unicode at the end", query_by_unicode(open, 4), true},
                        Case{"entity at the end", query_by_entity(open, 5), true},
                        Case{"unicode past the end", query_by_unicode(open, 5), false},
                        Case{"entity past the end", query_by_entity(open, 6), false},
                        Case{"bytes at the end", query_by_utf8(open, 4), false},
                        Case{"utf16 at the end", query_by_utf16(open, 4), false}}) {
    SCOPED_TRACE(c.finder);
    ASSERT_TRUE(c.got);
    EXPECT_EQ(c.got->found, c.found);
    // The cursor is compared for successful lookups only; the others are checked just for
    // reporting that they were not found.
    if (c.found) EXPECT_EQ(c.got->cursor, text_end);
  }

  SpanTree empty;
  // An empty tree has no leaf to point at, so there is no result at all, unlike a position past
  // the end.
  EXPECT_FALSE(query_by_unicode(empty, 0));
  EXPECT_FALSE(query_by_utf16(empty, 0));
  EXPECT_FALSE(query_by_utf8(empty, 0));
  EXPECT_FALSE(query_by_entity(empty, 0));
  EXPECT_FALSE(query_by_entity_with_unicode(empty, 0));
}

TEST(SpanTree, ChunkUnitConversions) {
  Typist t;
  RichtextStateChunk chunk = t.type(
      "a\xF0\x9F\x98\x80"
      "b",
      IdFull(1, 0, 0));
  EXPECT_EQ(entity_offset_to_kind(PosType::Bytes, chunk, 2), 5u);
  EXPECT_EQ(entity_offset_to_kind(PosType::Utf16, chunk, 2), 3u);
  EXPECT_EQ(entity_offset_to_kind(PosType::Event, chunk, 2), 2u);
  // The chunk's end, 3, is refused when counted in the event unit, while the entity unit accepts
  // it in the next line.
  EXPECT_EQ(kind_offset_to_entity(PosType::Event, chunk, 3), std::nullopt);
  EXPECT_EQ(kind_offset_to_entity(PosType::Entity, chunk, 3), 3u);
  EXPECT_EQ(kind_offset_to_entity(PosType::Entity, chunk, 4), std::nullopt);
  EXPECT_EQ(kind_offset_to_entity(PosType::Utf16, chunk, 3), 2u);
  // Byte 2 is inside the emoji, so it maps back to the emoji's start, entity 1.
  EXPECT_EQ(kind_offset_to_entity(PosType::Bytes, chunk, 2), 1u);

  RichtextStateChunk mark = anchor();
  // Both sides of an anchor are the same position in these units, so even its end maps to 0.
  for (PosType kind : {PosType::Bytes, PosType::Unicode, PosType::Utf16, PosType::Event}) {
    EXPECT_EQ(entity_offset_to_kind(kind, mark, 1), 0u);
  }
  EXPECT_EQ(entity_offset_to_kind(PosType::Entity, mark, 1), 1u);
  EXPECT_EQ(kind_offset_to_entity(PosType::Bytes, mark, 0), 0u);
  // An anchor has no UTF-16 units, so offset 1 lies outside it. In entities its end, 1, is valid.
  EXPECT_EQ(kind_offset_to_entity(PosType::Utf16, mark, 1), std::nullopt);
  EXPECT_EQ(kind_offset_to_entity(PosType::Entity, mark, 1), 1u);
  EXPECT_EQ(kind_offset_to_entity(PosType::Entity, mark, 2), std::nullopt);
}

TEST(SpanTree, TryNewRefusesACutCharacter) {
  BytesSlice whole = BytesSlice::from_bytes("a\xC3\xA9");
  // The slice ends after the first byte of é. This is reported as an error value, so a caller can
  // handle malformed text without the program stopping.
  EXPECT_FALSE(RichtextStateChunk::try_new(whole.slice(0, 2), IdFull(1, 0, 0)).ok());
  auto ok = RichtextStateChunk::try_new(whole, IdFull(1, 0, 0));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->text()->unicode_len, 2);
  EXPECT_EQ(ok->text()->utf16_len, 2);
}

// Each character of the text with its position in every unit; anchors sit between characters.
struct Pos {
  std::uint64_t bytes = 0, unicode = 0, utf16 = 0, entity = 0;
  std::uint64_t get(PosType k) const {
    switch (k) {
      case PosType::Bytes:
        return bytes;
      case PosType::Unicode:
      // Event positions are counted in scalars here, the same as the unicode unit.
      case PosType::Event:
        return unicode;
      case PosType::Utf16:
        return utf16;
      case PosType::Entity:
        return entity;
    }
    return 0;
  }
};

// Random text of ASCII, two-byte, three-byte, astral characters and combining marks, cut into
// chunks with anchors between some; positions at character starts convert exactly between units.
TEST(SpanTree, ConvertsPositionsBetweenEveryUnit) {
  const std::vector<std::string> pieces = {
      "a", "Z", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF0\x9D\x84\x9E", "e\xCC\x81", "\xCC\x88"};
  const PosType kinds[] = {PosType::Bytes, PosType::Unicode, PosType::Utf16, PosType::Entity};
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    Typist t;
    SpanTree tree;
    std::vector<Pos> starts;  // the position before each scalar, as the user units count it
    Pos at;
    Counter counter = 0;
    for (int chunk = 0; chunk < 40; ++chunk) {
      if (rng() % 4 == 0) {
        tree.push(anchor());
        // An anchor moves the entity count alone. This happens before the next characters are
        // recorded, so their entity positions lie after the anchor.
        ++at.entity;
      }
      std::string text;
      for (int i = 1 + static_cast<int>(rng() % 5); i > 0; --i) text += pieces[rng() % pieces.size()];
      // The lamport equals the counter and the peer is the same for the whole seed, so
      // neighbouring chunks continue each other and can merge unless an anchor stands between
      // them.
      RichtextStateChunk c = t.type(text, IdFull(seed, counter, static_cast<Lamport>(counter)));
      counter += c.text()->unicode_len;
      for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The first byte of a UTF-8 character gives its width: 0xC3 means 2 bytes, 0xE2 means 3
        // and 0xF0 means 4.
        std::size_t w = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        starts.push_back(at);
        at.bytes += w;
        at.unicode += 1;
        // Characters of four bytes lie outside the basic plane and take a surrogate pair in
        // UTF-16.
        at.utf16 += w == 4 ? 2 : 1;
        at.entity += 1;
        i += w;
      }
      tree.push(std::move(c));
    }
    // The end of the text is added as a last position, so the conversions are also checked there.
    starts.push_back(at);
    ASSERT_EQ(tree.root_cache(),
              (PosCache{static_cast<std::int32_t>(at.unicode), static_cast<std::int32_t>(at.bytes),
                        static_cast<std::int32_t>(at.utf16), static_cast<std::int32_t>(at.entity)}));
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const Pos& p = starts[i];
      for (PosType from : {PosType::Bytes, PosType::Unicode, PosType::Utf16}) {
        for (PosType to : kinds) {
          if (to == PosType::Entity) continue;  // user positions skip anchors; checked below
          ASSERT_EQ(convert_pos(tree, p.get(from), from, to), p.get(to)) << "seed " << seed << " char " << i;
        }
      }
      // From entities the result is exact, because each recorded entity position belongs to one
      // character start. The reverse is ambiguous next to an anchor.
      ASSERT_EQ(convert_pos(tree, p.entity, PosType::Entity, PosType::Unicode), p.unicode) << "seed " << seed;
      ASSERT_EQ(convert_pos(tree, p.entity, PosType::Entity, PosType::Utf16), p.utf16) << "seed " << seed;
    }
    // One byte past the text has no equivalent in another unit, so the result is empty and not
    // clamped to the end.
    EXPECT_EQ(convert_pos(tree, at.bytes + 1, PosType::Bytes, PosType::Unicode), std::nullopt);
  }
  // A byte position inside a character moves back to its start.
  Typist t;
  SpanTree tree;
  tree.push(t.type("a\xF0\x9F\x98\x80", IdFull(1, 0, 0)));
  EXPECT_EQ(convert_pos(tree, 3, PosType::Bytes, PosType::Unicode), 1u);
  // Unit 2 is the second half of the surrogate pair. It moves back to the emoji's start, which is
  // byte 1.
  EXPECT_EQ(convert_pos(tree, 2, PosType::Utf16, PosType::Bytes), 1u);
}

}  // namespace ds_span_tree_test
}  // namespace yerl
