// Every decoder of received or stored bytes, fed truncated and corrupted copies of valid
// encodings, gives a value or an error: never a crash and never a read outside its input (the
// sanitizers see to the latter). The generator is seeded, so a failure repeats exactly.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/base/error.h"
#include "engine/codec/block_parts.h"
#include "engine/codec/columnar.h"
#include "engine/codec/value_codec.h"
#include "engine/codec/version_codec.h"

namespace yerl {
namespace codec_corruption_test {

using Decode = std::function<void(ByteSpan)>;

// Ends at the first error, at the end of the column (an empty optional) or after 4096 values.
// Neither of the first two is a failure here, since a damaged column may rightly give either.
template <class Decoder>
void pull(Decoder& dec) {
  for (size_t i = 0; i < 4096; ++i) {
    auto next = dec.try_next();
    if (!next.ok() || !*next) return;
  }
}

// Decodes `valid`, then every truncation of it and many copies with flipped bits.
void corrupt_all(const Bytes& valid, const Decode& decode, std::mt19937_64& rng) {
  // The results are dropped by the callbacks. A test passes when each call returns, whatever it
  // returns.
  decode(valid);
  for (size_t cut = 0; cut < valid.size(); ++cut) {
    // Copied into a vector of its own instead of viewed as part of the whole encoding. A read past
    // the cut then leaves the vector and can be detected, where a view would quietly reach the
    // valid bytes behind it. The first cut is 0, so empty input is covered.
    const Bytes prefix(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut));
    decode(prefix);
  }
  // An empty encoding has no byte to flip, and the modulo below would divide by zero.
  for (int i = 0; i < 200 && !valid.empty(); ++i) {
    Bytes mutated = valid;
    // One to three flips; two may hit the same bit and cancel out, which merely repeats an earlier
    // input.
    for (int flips = 1 + static_cast<int>(rng() % 3); flips > 0; --flips) {
      mutated[rng() % mutated.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    if (rng() % 4 == 0) mutated.resize(rng() % mutated.size());
    decode(mutated);
  }
}

TEST(CorruptionTest, ColumnDecoders) {
  std::mt19937_64 rng(21);
  std::vector<uint64_t> u;
  std::vector<int32_t> s;
  std::vector<int64_t> t;
  std::vector<bool> b;
  for (int i = 0; i < 200; ++i) {
    // Full-width numbers among the digits 0 to 4 give both long varints and runs, so flips land in
    // counts, in values and between groups.
    u.push_back(rng() % 4 == 0 ? rng() : rng() % 5);
    s.push_back(static_cast<int32_t>(rng() % 100) - 50);
    // Steps stay between 994 and 1006, so after the first one the change of step is at most 12
    // either way and the column consists mainly of short codes.
    t.push_back(1'700'000'000'000 + i * 1000 + static_cast<int64_t>(rng() % 7));
    b.push_back(rng() % 3 == 0);
  }
  // Columns are pulled a bounded number of values at a time: a corrupted run count may announce
  // up to a billion values, which is valid and not worth materialising here.
  corrupt_all(
      encode_rle(u),
      [](ByteSpan in) {
        RleDecoder<uint64_t> dec(in);
        pull(dec);
      },
      rng);
  corrupt_all(
      encode_delta_rle(u),
      [](ByteSpan in) {
        DeltaRleDecoder<uint64_t> dec(in);
        pull(dec);
      },
      rng);
  corrupt_all(
      encode_delta_rle(s),
      [](ByteSpan in) {
        DeltaRleDecoder<int32_t> dec(in);
        pull(dec);
      },
      rng);
  corrupt_all(
      encode_bool_rle(b),
      [](ByteSpan in) {
        BoolRleDecoder dec(in);
        pull(dec);
      },
      rng);
  corrupt_all(
      *encode_delta_of_delta(t),
      [](ByteSpan in) {
        // A damaged tag or a missing byte already fails in open, so values are taken only from a
        // decoder that exists. The 200 asked for is the number written.
        if (auto dec = DeltaOfDeltaDecoder::open(in); dec.ok()) (void)dec->take_n(200);
      },
      rng);
  corrupt_all(
      encode_plain(u), [](ByteSpan in) { (void)decode_plain<uint64_t>(in); }, rng);
  // The last string is a three-byte UTF-8 sequence, so cuts and flips can also leave broken UTF-8
  // inside a string.
  corrupt_all(
      encode_rle(std::vector<std::string>{"alpha", "alpha", "beta", "\xE2\x82\xAC"}),
      [](ByteSpan in) {
        RleDecoder<std::string> dec(in);
        pull(dec);
      },
      rng);
}

TEST(CorruptionTest, ValueAndVersionDecoders) {
  std::mt19937_64 rng(22);
  YerlMap map;
  map.emplace("title", YerlValue::string("a note"));
  map.emplace("tags", YerlValue::list({YerlValue::string("x"), YerlValue::i64(-3), YerlValue::f64(2.5)}));
  map.emplace("child", YerlValue::container(ContainerID::new_normal(ID(9, 4), ContainerType::Text)));
  map.emplace("root", YerlValue::container(ContainerID::new_root("a-root-name", ContainerType::Tree)));
  map.emplace("raw", YerlValue::binary({1, 2, 3}));
  // Nests the map in a list, so damage can hit lengths and type tags at more than one depth.
  const YerlValue value = YerlValue::list({YerlValue::map(map), YerlValue::null(), YerlValue::boolean(true)});

  Bytes state;
  encode_value(value, state);
  corrupt_all(
      state,
      [](ByteSpan in) {
        ByteReader r(in);
        (void)decode_value(r);
      },
      rng);

  Bytes block_value;
  KeyRegister keys;
  ValueWriter::write_value_type_and_content(block_value, value, keys);
  // Writing the value fills the register, so the table can be taken only afterwards. Each damaged
  // copy is then decoded against this same intact table, and the decoder has to cope with bytes
  // that no longer agree with it.
  const std::vector<InternalString> key_table = std::move(keys).take();
  corrupt_all(
      block_value,
      [&key_table](ByteSpan in) {
        ByteReader r(in);
        (void)decode_op_value(r, key_table, 9, 4);
      },
      rng);

  // Small, middling and largest peer numbers, with a counter of -1 among them, so the damage meets
  // values of very different sizes.
  const Frontiers f = Frontiers::from({ID(1, 5), ID(300, 70000), ID(UINT64_MAX, -1)});
  corrupt_all(
      encode_frontiers(f), [](ByteSpan in) { (void)decode_frontiers(in); }, rng);
  const VersionVector vv{{1, 5}, {300, 70000}, {UINT64_MAX, 2}};
  corrupt_all(
      encode_version_vector(vv),
      [](ByteSpan in) {
        ByteReader r(in);
        (void)decode_version_vector(r);
      },
      rng);
  const ContainerID root = ContainerID::new_root("a-root-name", ContainerType::Map);
  corrupt_all(
      root.to_bytes(), [](ByteSpan in) { (void)ContainerID::try_from_bytes(in.data(), in.size()); }, rng);
}

TEST(CorruptionTest, BlockParts) {
  std::mt19937_64 rng(23);
  Bytes table;
  encode_container_table({{true, 0, 0, 0}, {false, 2, 1, -5}, {false, 4, 0, 70000}}, table);
  const Bytes header = {1, 2, 3};
  EncodedBlock block;
  block.counter_len = 12;
  block.n_changes = 3;
  block.header = header;
  block.cids = table;
  Bytes bytes;
  block.encode(bytes);
  // Just two peers and one name, so a damaged row can easily refer to an entry that does not
  // exist, and the conversion has to answer for it.
  const std::vector<PeerID> peers = {5, 6};
  const std::vector<InternalString> names = {"root"};
  corrupt_all(
      bytes,
      [&](ByteSpan in) {
        // Each stage runs only on what the one before accepted. A flip inside the container table
        // can leave the block itself readable, and so reaches the row decoder and then the
        // conversion to container ids.
        auto b = EncodedBlock::decode(in);
        if (!b.ok()) return;
        auto rows = decode_container_table(b->cids);
        if (!rows.ok()) return;
        for (const auto& row : *rows) (void)row.to_container_id(peers, names);
      },
      rng);
}

}  // namespace codec_corruption_test
}  // namespace yerl
