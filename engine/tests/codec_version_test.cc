// Serial forms of IDs, version vectors and frontiers.
#include <gtest/gtest.h>

#include <random>

#include "engine/base/error.h"
#include "engine/codec/version_codec.h"

namespace yerl {
namespace codec_version_test {

using Raw = Bytes;

Raw hex_bytes(std::initializer_list<int> bytes) {
  Raw out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// A peer is a plain varint and a counter a zigzagged one. 300 is AC 02, that is 44 + 2 * 128, and
// -1 becomes 1. INT32_MIN becomes 2^32 - 1, whose fifth byte is 0F.
TEST(IdFormTest, ByteTable) {
  struct Case {
    ID id;
    Raw bytes;
  };
  const Case cases[] = {
      {ID(1, 0), hex_bytes({0x01, 0x00})},
      {ID(300, -1), hex_bytes({0xAC, 0x02, 0x01})},
      {ID(UINT64_MAX, INT32_MIN),
       hex_bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
  };
  for (const auto& c : cases) {
    Raw out;
    encode_id(c.id, out);
    EXPECT_EQ(out, c.bytes);
    ByteReader in(c.bytes);
    auto back = decode_id(in);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c.id);
  }
  // The counter's fifth byte may carry four bits at most. 0x1F also sets bit 32, so the number is
  // refused instead of being cut down to 32 bits.
  const Raw bad = hex_bytes({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F});
  ByteReader in(bad);
  auto r = decode_id(in);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SerialError::BadVarint);
}

TEST(VersionVectorFormTest, RoundTripAndLimits) {
  EXPECT_EQ(encode_version_vector(VersionVector()), hex_bytes({0x00}));
  // Counters of zero and below are written like the others and must come back, not be dropped as
  // holding no ops.
  const VersionVector vv{{1, 5}, {300, 0}, {UINT64_MAX, -3}};
  const Raw bytes = encode_version_vector(vv);
  ByteReader in(bytes);
  auto back = decode_version_vector(in);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, vv);

  // A forged count of 2^32 with one entry fails at the end of input.
  Raw forged;
  put_uvarint(forged, uint64_t(1) << 32);
  encode_id(ID(1, 1), forged);
  ByteReader forged_in(forged);
  auto r = decode_version_vector(forged_in);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SerialError::UnexpectedEnd);

  // No input at all is an error and not the empty version, which takes one byte, a count of 0.
  const Raw empty;
  ByteReader empty_in(empty);
  EXPECT_FALSE(decode_version_vector(empty_in).ok());

  // A peer written twice keeps the later counter.
  const Raw twice = hex_bytes({0x02, 0x01, 0x02, 0x01, 0x08});
  ByteReader twice_in(twice);
  // The stored counters 0x02 and 0x08 are the zigzagged 1 and 4.
  EXPECT_EQ(*decode_version_vector(twice_in), (VersionVector{{1, 4}}));
}

// Earlier writers put the peers in their hash map's order; any order reads as the same version,
// and writing it again lists the peers ascending.
TEST(VersionVectorFormTest, PeersInAnyWrittenOrderReadTheSame) {
  const VersionVector expected{{1, 5}, {7, 3}, {300, 2}};
  // A count of 3, then peer 1 with 5 as 0A, peer 7 with 3 as 06, and peer 300 as AC 02 with 2 as
  // 04.
  const Raw ascending = hex_bytes({0x03, 0x01, 0x0A, 0x07, 0x06, 0xAC, 0x02, 0x04});
  EXPECT_EQ(encode_version_vector(expected), ascending);
  const std::vector<Raw> orders = {
      hex_bytes({0x03, 0xAC, 0x02, 0x04, 0x01, 0x0A, 0x07, 0x06}),
      hex_bytes({0x03, 0x07, 0x06, 0xAC, 0x02, 0x04, 0x01, 0x0A}),
      hex_bytes({0x03, 0xAC, 0x02, 0x04, 0x07, 0x06, 0x01, 0x0A}),
  };
  for (const Raw& bytes : orders) {
    ByteReader in(bytes);
    auto back = decode_version_vector(in);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, expected);
    EXPECT_EQ(back->get(300), 2);
    EXPECT_EQ(back->get(7), 3);
    // Peer 8 was not written, and an absent peer reads as 0. The lookups before it show that peers
    // read out of order can still be found.
    EXPECT_EQ(back->get(8), 0);
    EXPECT_EQ(encode_version_vector(*back), ascending);
  }
}

// Frontiers are a count followed by ids in the form above. The ids given as peers 7 and 2 are
// written with peer 2 first, so the order they were built in does not reach the bytes.
TEST(FrontiersFormTest, ByteTable) {
  EXPECT_EQ(encode_frontiers(Frontiers(ID(1, 5))), hex_bytes({0x01, 0x01, 0x0A}));
  EXPECT_EQ(encode_frontiers(Frontiers()), hex_bytes({0x00}));
  EXPECT_EQ(encode_frontiers(Frontiers::from({ID(7, 0), ID(2, 3)})),
            hex_bytes({0x02, 0x02, 0x06, 0x07, 0x00}));
  EXPECT_EQ(encode_frontiers(Frontiers(ID(1, -1))), hex_bytes({0x01, 0x01, 0x01}));

  // Two ids are declared and one is present. This decoder reports a general decode error, not a
  // SerialError as the other two do.
  const Raw missing = hex_bytes({0x02, 0x01, 0x0A});
  auto r = decode_frontiers(ByteSpan(missing));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "Decode error: (Decode Frontiers error)");

  // Given a reader, the decoder takes just its own bytes and leaves the FF, so another field can
  // follow in the same buffer.
  const Raw trailing = hex_bytes({0x01, 0x01, 0x0A, 0xFF});
  ByteReader in(trailing);
  auto f = decode_frontiers(in);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f, Frontiers(ID(1, 5)));
  EXPECT_EQ(in.remaining(), 1u);
}

TEST(VersionFormsTest, RandomRoundTripsAndTruncations) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 300; ++i) {
    VersionVector vv;
    std::vector<ID> ids;
    for (size_t n = rng() % 6; n > 0; --n) {
      // A third of the peers span all 64 bits and the rest stay below 100, which mixes long and
      // short varints and lets a peer repeat.
      const PeerID peer = rng() % 3 == 0 ? rng() : rng() % 100;
      // Keeping the low 32 bits of the draw gives negative counters as well as positive ones.
      const Counter counter = static_cast<Counter>(rng());
      vv.insert(peer, counter);
      ids.emplace_back(peer, counter);
    }
    const Raw vv_bytes = encode_version_vector(vv);
    ByteReader vv_in(vv_bytes);
    EXPECT_EQ(*decode_version_vector(vv_in), vv);
    const Frontiers f = Frontiers::from(ids);
    const Raw f_bytes = encode_frontiers(f);
    EXPECT_EQ(*decode_frontiers(ByteSpan(f_bytes)), f);
    // The count comes first, so a cut at any place, even before the first byte, leaves an id or
    // the count itself incomplete.
    for (size_t cut = 0; cut < f_bytes.size(); ++cut) {
      EXPECT_FALSE(decode_frontiers(ByteSpan(f_bytes.data(), cut)).ok());
    }
    for (size_t cut = 0; cut < vv_bytes.size(); ++cut) {
      ByteReader in(ByteSpan(vv_bytes.data(), cut));
      EXPECT_FALSE(decode_version_vector(in).ok());
    }
  }
}

}  // namespace codec_version_test
}  // namespace yerl
