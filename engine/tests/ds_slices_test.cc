/*
 * Checks the shared text storage from the bottom up: slices of one byte buffer, strings that
 * either own their text or refer to such a slice, and the append-only arena that hands slices out.
 * The recurring question is when text is shared and when it is copied: slices join without a copy
 * if they touch in the same buffer, and a run across two buffers has to be copied out. Character
 * positions are tested with characters of one to four bytes, because bytes, scalars and UTF-16
 * units then differ.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ds/bytes_slice.h"
#include "engine/ds/str_arena.h"
#include "engine/ds/string_slice.h"
#include "engine/event/text_delta.h"

namespace yerl {
namespace ds_slices_test {

TEST(BytesSlice, SlicesShareTheBufferWithoutCopying) {
  BytesSlice whole = BytesSlice::from_bytes("0123456789abcdefghij");
  BytesSlice at10 = whole.slice(10, 20);
  // Offsets are relative to the slice being cut, not to the buffer: 10 + 2 = 12 and 10 + 5 = 15.
  BytesSlice part = at10.slice(2, 5);
  EXPECT_EQ(part.start(), 12u);
  EXPECT_EQ(part.end(), 15u);
  EXPECT_EQ(part.bytes(), "cde");
  EXPECT_TRUE(part.same_buffer(whole));
  // The same address, not just equal bytes, proves that nothing was copied.
  EXPECT_EQ(part.bytes().data(), whole.bytes().data() + 12);
  EXPECT_TRUE(whole.slice(3, 3).empty());
  EXPECT_EQ(BytesSlice::from_bytes("\x01\x02").debug_string(),
            "BytesSlice { data: [1, 2], start: 0, end: 2 }");
}

TEST(BytesSlice, MergesOnlyTouchingSlicesOfOneBuffer) {
  BytesSlice whole = BytesSlice::from_bytes("abcdefgh");
  // Equal content in a separate buffer; merging looks at the buffer's identity, so this must not
  // join with the first.
  BytesSlice other = BytesSlice::from_bytes("abcdefgh");
  BytesSlice a = whole.slice(0, 3);
  EXPECT_TRUE(a.can_merge(whole.slice(3, 7)));
  EXPECT_FALSE(a.can_merge(whole.slice(4, 7)));
  EXPECT_FALSE(a.can_merge(other.slice(3, 7)));
  a.merge(whole.slice(3, 7));
  EXPECT_EQ(a.start(), 0u);
  EXPECT_EQ(a.end(), 7u);
  EXPECT_EQ(a.bytes(), "abcdefg");
}

TEST(BytesSliceDeathTest, BrokenCallsStop) {
  BytesSlice whole = BytesSlice::from_bytes("abcdefgh");
  BytesSlice a = whole.slice(0, 3);
  // The first slice ends at 3 and this one starts at 4, so byte 3 would be missing from the
  // result.
  EXPECT_DEATH(a.merge(whole.slice(4, 5)), "MergeFailed");
  EXPECT_DEATH(BytesSlice(whole.raw(), 2, 9), "assertion failed: end <= max_len");
}

TEST(AppendOnlyBytes, EarlierSlicesSurviveLaterAppends) {
  AppendOnlyBytes store;
  BytesSlice first = store.append("hello");
  // A large append between two small ones: the first slice must stay readable whatever the store
  // does to make room.
  std::string big(10000, 'x');
  BytesSlice second = store.append(big);
  BytesSlice third = store.append("!");
  EXPECT_EQ(first.bytes(), "hello");
  EXPECT_EQ(second.bytes(), big);
  EXPECT_EQ(third.bytes(), "!");
  // Appends that fit the current buffer continue each other.
  BytesSlice a = store.append("ab");
  EXPECT_TRUE(a.can_merge(store.append("cd")));
}

TEST(StringSlice, LengthCountsUnicodeScalars) {
  struct Case {
    std::string text;
    std::uint64_t scalars, utf16;
  } cases[] = {
      {"", 0, 0},
      {"a\xC3\xA9\xF0\x9F\x98\x80", 3, 4},  // a, é, 😀: 1 + 2 + 4 bytes
      {"e\xCC\x81", 2, 2},                  // e and a combining acute accent
      // Long enough for the word-wise count, with multi-byte characters across word edges.
      {std::string(30, 'a') + "\xF0\x9F\x98\x80\xC3\xA9" + std::string(7, 'b') + "\xE2\x82\xAC", 40, 41},
  };
  // The last case has 30 + 1 + 1 + 7 + 1 = 40 scalars. The emoji takes two UTF-16 units, hence 41.
  for (const Case& c : cases) {
    EXPECT_EQ(StringSlice(c.text).len_unicode(), c.scalars) << c.text;
    EXPECT_EQ(StringSlice(BytesSlice::from_bytes(c.text)).len_unicode(), c.scalars) << c.text;
    EXPECT_EQ(count_utf16(c.text), c.utf16) << c.text;
  }
}

TEST(StringSliceDeathTest, InvalidUtf8Stops) {
  // Two bytes: "a" and the first half of the two-byte é.
  BytesSlice cut = BytesSlice::from_bytes("a\xC3\xA9").slice(0, 2);
  EXPECT_DEATH(StringSlice{cut}, "unwrap");
}

// Text deltas cut and rejoin their text often; a slice of the shared buffer must stay one, and an
// owned string must stay owned, or every cut copies the text out again.
TEST(StringSlice, DeltaCutsAndJoinsKeepTheForm) {
  using Value = DeltaValue<StringSlice>;
  const BytesSlice whole = BytesSlice::from_bytes("xh\xC3\xA9llo");  // "héllo" from offset 1
  const BytesSlice five = whole.slice(1, 7);
  struct Case {
    uint64_t at;
    const char *left, *right;
  } cases[] = {{5, "h\xC3\xA9llo", ""}, {2, "h\xC3\xA9", "llo"}, {0, "", "h\xC3\xA9llo"}};
  for (const Case& c : cases) {
    StringSlice left(five);
    // The cut position counts scalars. At 2 the left part is "hé", 3 bytes long, so the right part
    // starts at buffer offset 1 + 3 = 4.
    StringSlice right = Value::split(left, c.at);
    EXPECT_EQ(left.as_str(), c.left) << c.at;
    EXPECT_EQ(right.as_str(), c.right) << c.at;
    ASSERT_TRUE(left.bytes_slice() && right.bytes_slice()) << c.at;
    EXPECT_TRUE(left.bytes_slice()->same_buffer(five) && right.bytes_slice()->same_buffer(five)) << c.at;
    EXPECT_EQ(right.bytes_slice()->start(), five.start() + left.len_bytes()) << c.at;

    StringSlice rejoined = left;
    // Joins a copy, because right itself is needed for the opposite join below.
    Value::join_right(rejoined, StringSlice(right));
    ASSERT_TRUE(rejoined.bytes_slice()) << c.at;
    EXPECT_EQ(rejoined.as_str(), five.bytes()) << c.at;
    Value::join_left(right, StringSlice(left));
    ASSERT_TRUE(right.bytes_slice()) << c.at;
    EXPECT_EQ(right.as_str(), five.bytes()) << c.at;
  }

  // Slices that do not touch, and owned strings, join as owned text.
  StringSlice apart(whole.slice(0, 1));
  // The slices cover bytes 0 to 1 and 2 to 4, with "h" between them, so no single slice can
  // represent the result.
  Value::join_right(apart, StringSlice(whole.slice(2, 4)));
  EXPECT_EQ(apart.as_str(), "x\xC3\xA9");
  StringSlice owned(std::string("ab\xC3\xA9"));
  StringSlice tail = Value::split(owned, 1);
  EXPECT_TRUE(owned.is_owned() && tail.is_owned());
  EXPECT_EQ(owned.as_str(), "a");
  EXPECT_EQ(tail.as_str(), "b\xC3\xA9");
  StringSlice mid(std::string("z"));
  // Position 1 lies between "b" and "é", so the text becomes "bzé" before "a" is joined in front.
  ASSERT_TRUE(Value::try_insert(tail, 1, mid));
  Value::join_left(tail, std::move(owned));
  EXPECT_EQ(tail.as_str(), "abz\xC3\xA9");
  EXPECT_TRUE(tail.is_owned());
}

TEST(StrArena, ARunOverTwoBuffersIsCopiedOut) {
  // The first buffer holds 4096 bytes, so the second text starts a new one.
  StrArena arena;
  const std::string first(4095, 'a');
  arena.append(first);
  // One byte is left in the first buffer, too little for three, so this text begins a second
  // buffer at position 4095.
  arena.append("bcd");
  // One byte from each side of the buffer boundary, so even this short run has to be assembled in
  // a new buffer.
  EXPECT_EQ(arena.slice_bytes(4094, 4096).bytes(), "ab");
  EXPECT_EQ(arena.slice_bytes(4090, 4098).bytes(), "aaaaabcd");
  EXPECT_EQ(arena.slice_bytes(4095, 4098).bytes(), "bcd");
}

TEST(StrArena, IndexGainsAnEntryPastEach128Bytes) {
  using T = StrArena::Totals;
  StrArena one;
  one.append(std::string(300, 'a'));
  // An entry is added once more than 128 bytes have passed since the last: at 129 and at 258. The
  // remaining 42 bytes add none.
  EXPECT_EQ(one.index(), (std::vector<T>{{0, 0, 0}, {129, 129, 129}, {258, 258, 258}}));
  EXPECT_EQ(one.totals(), (T{300, 300, 300}));

  StrArena three;
  for (int i = 0; i < 3; ++i) three.append(std::string(50, 'b'));
  // Short appends are not cut: 50 and 100 do not pass 128, and the third append takes the entry to
  // its own end at 150, not to 129.
  EXPECT_EQ(three.index(), (std::vector<T>{{0, 0, 0}, {150, 150, 150}}));

  // Cuts fall at character boundaries only: 43 three-byte characters pass 128 at 129 bytes.
  StrArena wide;
  std::string euros;
  for (int i = 0; i < 50; ++i) euros += "\xE2\x82\xAC";
  wide.append(euros);
  wide.append("\xF0\x9F\x98\x80");
  EXPECT_EQ(wide.index(), (std::vector<T>{{0, 0, 0}, {129, 43, 43}}));
  // The order is bytes, UTF-16 units, scalars: 150 + 4 bytes, 50 + 2 units, 50 + 1 scalars.
  EXPECT_EQ(wide.totals(), (T{154, 52, 51}));
  EXPECT_EQ(wide.slice_bytes(150, 154).bytes(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(wide.slice_bytes(3, 6).bytes(), "\xE2\x82\xAC");
  EXPECT_TRUE(wide.slice_bytes(0, 3).can_merge(wide.slice_bytes(3, 6)));

  StrArena empty;
  empty.append("");
  EXPECT_TRUE(empty.index().empty());
}

TEST(StrArena, EveryCharacterIsFoundAtItsByte) {
  // Mixed widths over appends of several sizes; the 4096-byte buffer fills up, so later text
  // lands in a second one.
  const std::vector<std::string> pieces = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  StrArena arena;
  std::vector<std::uint32_t> starts;  // byte of each character
  std::uint32_t bytes = 0;
  for (int append = 0; append < 60; ++append) {
    std::string text;
    for (int k = 0; k < 5 + append * 3; ++k) {
      // Walks the four widths with a step of 1, 2 or 3 depending on the append, so the mix varies
      // but is the same on every run.
      const std::string& c = pieces[static_cast<size_t>((append * 7 + k * (append % 3 + 1)) % 4)];
      starts.push_back(bytes + static_cast<std::uint32_t>(text.size()));
      text += c;
    }
    arena.append(text);
    bytes += static_cast<std::uint32_t>(text.size());
  }
  // The end of the text is a valid position too and maps to the total byte count; the one after it
  // must stop the program.
  starts.push_back(bytes);
  ASSERT_GT(bytes, 4096u);
  ASSERT_EQ(arena.totals().unicode + 1, starts.size());
  for (std::uint32_t u = 0; u < starts.size(); ++u) ASSERT_EQ(arena.unicode_to_byte(u), starts[u]) << u;
  EXPECT_DEATH(arena.unicode_to_byte(static_cast<std::uint32_t>(starts.size())), "beyond the text store");
}

}  // namespace ds_slices_test
}  // namespace yerl
