/*
 * Encodes list states to bytes and reads them back, then feeds the decoder damaged input. A
 * snapshot is read in two steps, first the values and then the part with the peer table and id
 * columns, and the second step needs the values from the first. The round trip goes through
 * encode() and decode(), while the error tests build the second part by hand and pass it to
 * decode_list_snapshot() with a single value, so that a failure can come only from the ids.
 */
#include "engine/list/list_snapshot.h"

#include <gtest/gtest.h>

#include "engine/codec/column_io.h"
#include "engine/codec/state_fields.h"

namespace yerl {
namespace list_snapshot_test {

struct Decoded {
  std::vector<YerlValue> values;
  vova::Result<ListState, YerlError> state;
};

// The order matters: reading the values moves the reader forward, and only then is in.rest() the
// part that holds the ids.
Decoded decode(const Bytes& bytes) {
  ByteReader in(bytes);
  auto values = decode_list_value(in);
  EXPECT_TRUE(values.ok());
  return Decoded{*values, decode_list_snapshot(ContainerIdx{}, *values, in.rest())};
}

Bytes encode(const ListState& s) {
  Bytes out;
  encode_list_snapshot(s, out);
  return out;
}

TEST(ListSnapshot, RoundTripKeepsValuesAndIds) {
  ListState list(ContainerIdx{});
  list.insert(0, YerlValue::i64(1), IdFull(5, 0, 3));
  list.insert(1, YerlValue::string("two"), IdFull(9, 4, 4));
  // Inserted at the front, so the final order is null, 1, "two". Index 2 below is therefore the
  // element with id (9, 4, 4), whose peer differs from that of the other two.
  list.insert(0, YerlValue::null(), IdFull(5, 1, 10));
  const Bytes bytes = encode(list);
  Decoded d = decode(bytes);
  ASSERT_TRUE(d.state.ok()) << d.state.error().to_string();
  EXPECT_EQ(d.state->get_value(), list.get_value());
  EXPECT_EQ(d.state->get(2)->id.lamport, 4u);
  // Encoding the decoded state again must give identical bytes, which also covers ids that are not
  // compared one by one.
  EXPECT_EQ(encode(*d.state), bytes);

  const Bytes empty = encode(ListState(ContainerIdx{}));
  EXPECT_EQ(empty[0], 0);
  EXPECT_TRUE(decode(empty).state->is_state_empty());
}

// A state part with the given peers and id columns.
Bytes state_part(std::vector<PeerID> peers, std::vector<uint64_t> idx, std::vector<int32_t> ctr,
                 std::vector<int32_t> off) {
  // The columns are written just as they are given, without comparing lengths or checking indexes,
  // so a case can describe ids that do not fit together.
  Bytes out;
  encode_peer_table(peers, out);
  put_uvarint(out, 1);
  put_uvarint(out, 3);
  DeltaRleColumn::serialize(out, idx);
  DeltaRleColumn::serialize(out, ctr);
  DeltaRleColumn::serialize(out, off);
  return out;
}

TEST(ListSnapshot, BadStatePartsAreErrors) {
  // One value goes with each part, so a part with two ids is a length mismatch, and with one peer
  // in the table, index 1 is already out of range.
  const std::vector<YerlValue> one = {YerlValue::i64(1)};
  struct Case {
    const char* name;
    Bytes part;
    const char* text;
  };
  // Ends right after the peer table, so the decoder fails when it goes on to the id columns.
  Bytes no_table;
  encode_peer_table({1}, no_table);
  const Case cases[] = {
      {"peer index", state_part({1}, {1}, {0}, {0}), "Decode list state failed: peer index out of range"},
      {"length mismatch", state_part({1}, {0, 0}, {0, 1}, {0, 0}),
       "Decode list state failed: id/value length mismatch"},
      {"negative counter", state_part({1}, {0}, {-1}, {0}), "Decode list state failed: negative counter"},
      {"truncated peers", Bytes{2, 1, 0, 0}, "Decode list state failed: truncated peer table"},
  };
  for (const Case& c : cases) {
    auto r = decode_list_snapshot(ContainerIdx{}, one, c.part);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().to_string(), std::string("Decode error: (") + c.text + ")") << c.name;
  }
  auto r = decode_list_snapshot(ContainerIdx{}, one, no_table);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string().rfind("Decode error: (Decode list state failed: invalid id table: ", 0),
            0u);
}

TEST(ListSnapshot, UnreadableIdColumnIsReported) {
  const std::vector<YerlValue> one = {YerlValue::i64(1)};
  // Damages each of the three id columns in turn, since a failure in any of them has to be
  // reported.
  for (int bad = 0; bad < 3; ++bad) {
    SCOPED_TRACE(bad);
    Bytes part;
    encode_peer_table({1}, part);
    put_uvarint(part, 1);
    put_uvarint(part, 3);
    for (int col = 0; col < 3; ++col) {
      if (col == bad) {
        put_column(part, Bytes{0x00});  // a run header of 0
      } else {
        // The other columns hold one entry, matching the single value, so the damaged column is
        // the only cause of failure.
        DeltaRleColumn::serialize(part, std::vector<uint64_t>{0});
      }
    }
    // Capturing must start before the decode and end before the first assertion, because a failed
    // ASSERT returns from the test at once.
    testing::internal::CaptureStderr();
    auto r = decode_list_snapshot(ContainerIdx{}, one, part);
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok());
    // Compared as a whole, so the failure must be logged exactly once, and the same reason must
    // also reach the returned error.
    EXPECT_EQ(logged, "Column Deserialize Error: `Invalid count` during rle decoding\n");
    const std::string text = r.error().to_string();
    EXPECT_EQ(text.rfind("Decode error: (Decode list state failed: invalid id table: ", 0), 0u) << text;
    EXPECT_NE(text.find("`Invalid count` during rle decoding"), std::string::npos) << text;
  }
}

}  // namespace list_snapshot_test
}  // namespace yerl
