/*
 * Tests ContainerWrapper, which holds a container as its encoded entry, as a decoded state, or
 * both. An entry is a header (kind, depth, optional parent id), a value part and, for kinds that
 * need one, a state part. The value can be read while the wrapper stays lazy; decode_state then
 * builds the full state. Entries are mostly written byte by byte here, so that damaged input can
 * be placed in a chosen part and its error text checked.
 */
#include "engine/state/container_wrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "engine/codec/state_fields.h"
#include "engine/codec/value_codec.h"
#include "engine/op/shared_arena.h"
#include "engine/state/container_state.h"
#include "engine/text/richtext_container.h"

namespace yerl {
namespace state_container_wrapper_test {

SharedBytes bytes_of(std::vector<uint8_t> b) { return SharedBytes(std::move(b)); }

std::vector<uint8_t> le_double(double v) {
  std::vector<uint8_t> out(8);
  std::memcpy(out.data(), &v, 8);
  return out;
}

// Falls back to the full error text for other error kinds, so a wrong kind shows up as a failed
// comparison.
std::string decode_text(const YerlError& e) {
  return e.is<YerlError::DecodeError>() ? e.get<YerlError::DecodeError>().text : e.to_string();
}

TEST(StateContainerWrapper, HeaderCases) {
  struct Case {
    std::vector<uint8_t> entry;
    bool ok;
  };
  // A 64-bit varint gets 63 bits from its first nine bytes, so the tenth may add at most 1. The 2
  // here would overflow the depth.
  std::vector<uint8_t> tenth_byte_two = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0};
  // The failing entries are, in order: parent flag 2, the overlong depth, a depth whose
  // continuation bit has no next byte, no bytes at all, and a header that ends before its parent
  // flag.
  const Case cases[] = {
      {{2, 1, 0}, true},  {{2, 1, 2}, false}, {tenth_byte_two, false},
      {{0, 0x80}, false}, {{}, false},        {{0, 1}, false},
  };
  for (const Case& c : cases) {
    auto h = ContainerWrapper::parse_header(c.entry);
    ASSERT_EQ(h.ok(), c.ok);
    if (!h.ok()) {
      EXPECT_EQ(decode_text(h.error()), "Decode container state failed");
    }
  }
  auto text = ContainerWrapper::parse_header(std::vector<uint8_t>{2, 1, 0});
  EXPECT_EQ(text->kind, ContainerType::Text);
  EXPECT_EQ(text->depth, 1u);
  EXPECT_FALSE(text->parent.has_value());
  // The header length is also the offset at which the value part starts: one byte each for kind,
  // depth and flag.
  EXPECT_EQ(text->len, 3u);

  // Header type 1 is List; the parent id's kind byte 1 is Map. Counter zigzag 1 is -1.
  auto child = ContainerWrapper::parse_header(std::vector<uint8_t>{1, 2, 1, 1, 5, 1, 1});
  // After kind 1 and depth 2, the flag 1 announces a parent id: tag 1 for a normal id, peer 5,
  // counter, kind.
  ASSERT_TRUE(child.ok());
  EXPECT_EQ(child->kind, ContainerType::List);
  EXPECT_EQ(*child->parent, ContainerID::new_normal(ID(5, -1), ContainerType::Map));
}

// An index keeps only part of an unknown kind's number; the stored entry must keep all of it, or
// the entry no longer matches its container when read back.
TEST(StateContainerWrapper, UnknownKindsKeepTheirNumber) {
  SharedArena arena;
  for (uint8_t code : {6, 21, 37, 127}) {
    const ContainerID id = ContainerID::new_root("u", ContainerType::unknown(code));
    const ContainerIdx idx = arena.register_container(id);
    auto bytes = ContainerWrapper::new_decoded(ContainerState(UnknownState{idx}), arena).encode();
    ASSERT_TRUE(bytes.ok()) << int(code);
    auto header = ContainerWrapper::parse_header(bytes->view());
    ASSERT_TRUE(header.ok()) << int(code);
    // Compares with the kind in the id, not the one in the index, because the index may have lost
    // part of the number.
    EXPECT_EQ(header->kind, id.container_type()) << int(code);
  }
}

TEST(StateContainerWrapper, CounterValues) {
  const ContainerIdx idx = ContainerIdx::from_index_and_type(0, ContainerType::Counter);
  // A counter entry that ends at its header is valid and counts as 0, both when read lazily and
  // when decoded.
  auto zero = ContainerWrapper::try_new_from_bytes(bytes_of({5, 1, 0}));
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(*zero->get_value(idx)->as_double(), 0.0);
  ASSERT_TRUE(zero->decode_state(idx).ok());
  EXPECT_EQ(zero->decoded_state()->as_counter()->value(), 0.0);

  std::vector<uint8_t> entry = {5, 1, 0};
  for (uint8_t b : le_double(2.5)) entry.push_back(b);
  auto w = ContainerWrapper::try_new_from_bytes(bytes_of(entry));
  EXPECT_EQ(*w->get_value(idx)->as_double(), 2.5);
  // A lazy, flushed wrapper encodes as the bytes it was read from.
  EXPECT_EQ(w->encode()->view().size(), entry.size());

  // Four body bytes are neither none nor the eight a double takes.
  auto bad = ContainerWrapper::try_new_from_bytes(bytes_of({5, 1, 0, 1, 2, 3, 4}));
  auto value = bad->get_value(idx);
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(decode_text(value.error()), "Decode counter value failed");
  // A failed read must not leave a half-built state behind.
  EXPECT_FALSE(bad->is_decoded());
}

TEST(StateContainerWrapper, MapRoundTripAndLaterDuplicateKeyWins) {
  SharedArena arena;
  const ContainerIdx idx = arena.register_container(ContainerID::new_root("m", ContainerType::Map));
  MapState state(idx);
  state.insert("b", MapValue{YerlValue::string("x"), 3, 7});
  // No value marks a deleted key. It is kept with its lamport (4) and peer (9), so the deletion
  // survives the round trip.
  state.insert("a", MapValue{std::nullopt, 4, 9});
  state.insert("c", MapValue{YerlValue::i64(5), 1, 7});
  ContainerWrapper decoded = ContainerWrapper::new_decoded(ContainerState(std::move(state)), arena);
  auto encoded = decoded.encode();
  ASSERT_TRUE(encoded.ok());

  auto lazy = ContainerWrapper::try_new_from_bytes(*encoded);
  ASSERT_TRUE(lazy.ok());
  auto entries = lazy->map_entries(idx);
  // The value part lists b and c only; the deleted a is recorded in the state part, which has not
  // been decoded yet.
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].first, InternalString("b"));
  EXPECT_FALSE(lazy->is_decoded());
  ASSERT_TRUE(lazy->decode_state(idx).ok());
  const MapState* back = lazy->decoded_state()->as_map();
  // The decoded state counts the deleted key as well, so 3 here against 2 above.
  EXPECT_EQ(back->entry_count(), 3u);
  EXPECT_EQ(*back->get_entry("a"), (MapValue{std::nullopt, 4, 9}));
  EXPECT_EQ(*back->get_entry("b"), (MapValue{YerlValue::string("x"), 3, 7}));

  // Header 0, 1, 0, then a count of two entries, both of which use the key k. Nothing follows
  // them, as map_get needs no state part.
  Bytes dup = {0, 1, 0, 2};
  put_byte_string(dup, std::string_view("k"));
  encode_value(YerlValue::i64(1), dup);
  put_byte_string(dup, std::string_view("k"));
  encode_value(YerlValue::i64(2), dup);
  auto w = ContainerWrapper::try_new_from_bytes(SharedBytes(dup));
  EXPECT_EQ(*(*w->map_get(idx, "k"))->as_i64(), 2);

  // The count promises three entries, but the data ends after the length of the first key.
  auto broken = ContainerWrapper::try_new_from_bytes(bytes_of({0, 1, 0, 3, 1}));
  auto value = broken->get_value(idx);
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(decode_text(value.error()), "Decode map value failed");
}

// A map's state part: the keys without a value, the peer table, then one (peer, lamport) pair per
// key of the union of both key lists, in byte order of the keys.
TEST(StateContainerWrapper, MapStatePartReadsOnePairPerKeyInKeyOrder) {
  using Value = std::map<std::string, YerlValue, std::less<>>;
  // Writes a state part without checking it: the integers go in as given, so a case can hold too
  // few pairs, a bad peer index or an oversized lamport.
  auto part = [](std::vector<std::string> none, std::vector<PeerID> peers, std::vector<uint64_t> ints) {
    Bytes out;
    put_uvarint(out, none.size());
    for (const std::string& k : none) put_byte_string(out, k);
    encode_peer_table(peers, out);
    for (uint64_t i : ints) put_uvarint(out, i);
    return out;
  };
  struct Case {
    const char* name;
    Value value;
    Bytes state;
    std::vector<std::pair<std::string, MapValue>> entries;  // empty: `error`
    std::string error;
  };
  // Written with b first, but std::map sorts its keys, so a comes first when pairs are handed out.
  const Value ba{{"b", YerlValue::i64(1)}, {"a", YerlValue::i64(2)}};
  // A complete pair (peer index 0, lamport 1) to which one byte too many is added.
  Bytes extra = part({}, {7}, {0, 1});
  extra.push_back(0);
  // Peer index 0 with no lamport after it.
  Bytes cut = part({}, {7}, {0});
  // In the second case the union is a, ab, b, so the pairs (0, 10), (1, 11), (0, 12) go to them in
  // that order. With the table {1, 2}, a and b get peer 1 and ab gets peer 2. A key in both lists,
  // or listed twice as deleted, takes one pair and ends up deleted. The lamport 4294967296 is
  // 2^32, one more than 32 bits hold.
  const Case cases[] = {
      {"only a deleted key", {}, part({"k"}, {7}, {0, 5}), {{"k", MapValue{std::nullopt, 5, 7}}}, ""},
      {"ids in key order",
       ba,
       part({"ab"}, {1, 2}, {0, 10, 1, 11, 0, 12}),
       {{"a", MapValue{YerlValue::i64(2), 10, 1}},
        {"ab", MapValue{std::nullopt, 11, 2}},
        {"b", MapValue{YerlValue::i64(1), 12, 1}}},
       ""},
      {"a key in both lists",
       {{"k", YerlValue::i64(1)}},
       part({"k"}, {7}, {0, 3}),
       {{"k", MapValue{std::nullopt, 3, 7}}},
       ""},
      {"a deleted key listed twice",
       {},
       part({"k", "k"}, {7}, {0, 3}),
       {{"k", MapValue{std::nullopt, 3, 7}}},
       ""},
      {"a byte left over", {{"k", YerlValue::i64(1)}}, extra, {}, "Decode map state failed"},
      {"a pair cut short", {{"k", YerlValue::i64(1)}}, cut, {}, "Decode map state failed: invalid integer"},
      {"lamport above 32 bits",
       {{"k", YerlValue::i64(1)}},
       part({}, {7}, {0, 4294967296}),
       {},
       "Decode map state failed: lamport overflow"},
      {"peer index past the table",
       {{"k", YerlValue::i64(1)}},
       part({}, {7}, {1, 0}),
       {},
       "Decode map state failed: peer index out of range"},
  };
  const ContainerIdx idx = ContainerIdx::from_index_and_type(0, ContainerType::Map);
  for (const Case& c : cases) {
    auto state = decode_map_state(idx, c.value, c.state);
    // No expected entries means the case must fail; the continue keeps the checks below from
    // opening a failed result.
    if (c.entries.empty()) {
      ASSERT_FALSE(state.ok()) << c.name;
      EXPECT_EQ(decode_text(state.error()), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(state.ok()) << c.name << ": " << state.error().to_string();
    // The loop below looks up expected keys only, so the count is what catches an extra one.
    EXPECT_EQ(state->entry_count(), c.entries.size()) << c.name;
    for (const auto& [key, entry] : c.entries) {
      ASSERT_NE(state->get_entry(key), nullptr) << c.name << " " << key;
      EXPECT_EQ(*state->get_entry(key), entry) << c.name << " " << key;
    }
  }
}

// Lists and texts read their value part without their state part; a tree has only a state.
// A bad state part is a DecodeError that leaves the wrapper lazy.
TEST(StateContainerWrapper, StoredKindsReadValuesLazilyAndRejectBadStates) {
  struct Case {
    ContainerType kind;
    std::vector<uint8_t> entry;
    std::optional<YerlValue> value;  // none: reading the value fails
  };
  // Header 1, 1, 0 and a count of one value.
  std::vector<uint8_t> list = {1, 1, 0, 1};
  encode_value(YerlValue::i64(7), list);
  list.push_back(0x7F);  // a peer table that runs out
  // The text's value part is a length of 2 and the bytes of "hi"; the 0x7F after it belongs to the
  // state part.
  std::vector<uint8_t> text = {2, 1, 0, 2, 'h', 'i', 0x7F};
  const Case cases[] = {
      {ContainerType::List, list, YerlValue::list({YerlValue::i64(7)})},
      {ContainerType::MovableList, list, YerlValue::list({YerlValue::i64(7)})},
      {ContainerType::Text, text, YerlValue::string("hi")},
      {ContainerType::Tree, {3, 1, 0, 0x7F}, std::nullopt},
  };
  for (const Case& c : cases) {
    const ContainerIdx idx = ContainerIdx::from_index_and_type(0, c.kind);
    std::vector<uint8_t> entry = c.entry;
    // Both list kinds share the same bytes, so the kind byte is set here to match the index.
    entry[0] = container_type_to_wire(c.kind);
    auto w = ContainerWrapper::try_new_from_bytes(bytes_of(entry));
    ASSERT_TRUE(w.ok());
    auto value = w->get_value(idx);
    EXPECT_EQ(value.ok(), c.value.has_value()) << to_string(c.kind);
    if (value.ok() && c.value) {
      EXPECT_EQ(*value, *c.value);
    }
    // Runs after the value was read from the same wrapper: a good value part must not hide a bad
    // state part.
    auto state = w->decode_state(idx);
    ASSERT_FALSE(state.ok()) << to_string(c.kind);
    EXPECT_TRUE(state.error().is<YerlError::DecodeError>()) << state.error().to_string();
    EXPECT_FALSE(w->is_decoded());
  }
}

// A text read back from its stored entry is kept unloaded until something needs its span tree;
// saving it must not be that: it is written from its list of chunks, to the same bytes.
TEST(StateContainerWrapper, UnloadedTextIsSavedWithoutLoading) {
  SharedArena arena;
  const ContainerIdx idx = arena.register_container(ContainerID::new_root("t", ContainerType::Text));
  AppendOnlyBytes store;
  const BytesSlice ab = store.append("ab"), c = store.append("c");
  // Both anchors below share this one style op, which ties the start and the end of the bold range
  // together.
  auto bold = std::make_shared<const StyleOp>(StyleOp{2, 1, 2, "bold", YerlValue::boolean(true), 0x84});
  // Builds a new loader on each call, so the two containers start from equal chunks but share no
  // loader.
  auto loader = [&] {
    RichtextStateLoader l;
    l.push(RichtextStateChunk(TextChunk::make(ab, IdFull(1, 0, 0))));
    l.push(RichtextStateChunk(StyleAnchor{bold, AnchorType::Start}));
    // The counter jumps from 1, the last of "ab", to 4 because the two style anchors take 2 and 3.
    l.push(RichtextStateChunk(TextChunk::make(c, IdFull(1, 4, 4))));
    l.push(RichtextStateChunk(StyleAnchor{bold, AnchorType::End}));
    return l;
  };
  ContainerWrapper unloaded =
      ContainerWrapper::new_decoded(ContainerState(RichtextContainerState(idx, loader())), arena);
  RichtextContainerState loaded_text(idx, loader());
  // Called for its side effect: it builds the span tree, so this copy is encoded from the loaded
  // form.
  loaded_text.state();
  ContainerWrapper loaded = ContainerWrapper::new_decoded(ContainerState(std::move(loaded_text)), arena);

  auto saved = unloaded.encode();
  ASSERT_TRUE(saved.ok());
  // Checked straight after the save, before anything else could ask for the span tree.
  EXPECT_FALSE(unloaded.decoded_state()->as_text()->is_loaded());
  auto expected = loaded.encode();
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(std::vector<uint8_t>(saved->view().begin(), saved->view().end()),
            std::vector<uint8_t>(expected->view().begin(), expected->view().end()));

  auto back = ContainerWrapper::try_new_from_bytes(*saved);
  ASSERT_TRUE(back.ok());
  ASSERT_TRUE(back->decode_state(idx).ok());
  // The anchors add no characters, so the value is just the joined text chunks.
  EXPECT_EQ(*back->get_value(idx), YerlValue::string("abc"));
  // Positions here count the anchors: a, b, start, c, end. The range from 3 to 4 is therefore the
  // c, the one character inside the bold range.
  EXPECT_TRUE(back->decoded_state()->as_text()->state().range_has_style_key(3, 4, "bold"));
}

}  // namespace state_container_wrapper_test
}  // namespace yerl
