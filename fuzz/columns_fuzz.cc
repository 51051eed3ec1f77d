// Feeds arbitrary bytes to the engine's column and value decoders. The first byte picks the
// decoder; the rest is its input. Every decoder must give a value or an error and never read
// outside its input; the number of values pulled from a column is bounded so that a run count
// near the limit does not make the target allocate gigabytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/ids.h"
#include "engine/codec/block_parts.h"
#include "engine/codec/column_io.h"
#include "engine/codec/columnar.h"
#include "engine/codec/state_fields.h"
#include "engine/codec/value_codec.h"
#include "engine/codec/version_codec.h"

namespace {

using namespace yerl;

constexpr size_t kMaxPulled = 1 << 14;

template <class Decoder>
void pull(Decoder& dec) {
  for (size_t i = 0; i < kMaxPulled; ++i) {
    auto next = dec.try_next();
    if (!next.ok() || !*next) return;
  }
}

template <class T>
void rle(ByteSpan in) {
  RleDecoder<T> dec(in);
  pull(dec);
  RleDecoder<T> bounded(in);
  (void)bounded.decode_n(in.empty() ? 0 : in[0] % 64);
}

template <class T>
void delta(ByteSpan in) {
  DeltaRleDecoder<T> dec(in);
  pull(dec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const ByteSpan in(data + 1, size - 1);
  switch (selector % 20) {
    case 0: {
      BoolRleDecoder dec(in);
      pull(dec);
      BoolRleDecoder taker(in);
      (void)taker.take_n_finalize(in.empty() ? 0 : in[0] % 64);
      break;
    }
    case 1:
      rle<uint8_t>(in);
      break;
    case 2:
      rle<uint64_t>(in);
      break;
    case 3:
      rle<int32_t>(in);
      break;
    case 4:
      rle<i128>(in);
      break;
    case 5:
      rle<std::string>(in);
      break;
    case 6:
      delta<uint64_t>(in);
      break;
    case 7:
      delta<int32_t>(in);
      break;
    case 8:
      delta<uint32_t>(in);
      break;
    case 9: {
      auto dec = DeltaOfDeltaDecoder::open(in);
      if (dec.ok()) (void)dec->take_n(in.empty() ? 0 : in[0] % 128);
      break;
    }
    case 10: {
      (void)decode_plain<uint64_t>(in);
      (void)decode_plain<Bytes>(in);
      break;
    }
    case 11: {
      // A structure holding a batch of a delta, a bool and a plain column.
      ByteReader reader(in);
      if (!read_struct_header(reader, 1).ok()) break;
      auto columns = read_batch_columns(reader, 3);
      if (!columns.ok()) break;
      DeltaRleDecoder<uint64_t> a((*columns)[0]);
      pull(a);
      BoolRleDecoder b((*columns)[1]);
      pull(b);
      (void)decode_plain<uint64_t>((*columns)[2]);
      break;
    }
    case 12: {
      ByteReader reader(in);
      if (auto cols = read_two_column_table(reader); cols.ok()) {
        DeltaRleDecoder<uint64_t> a(cols->first);
        pull(a);
        DeltaRleDecoder<uint32_t> b(cols->second);
        pull(b);
      }
      break;
    }
    case 13: {
      ByteReader reader(in);
      (void)decode_value(reader);
      break;
    }
    case 14: {
      static const std::vector<InternalString> keys = {"a", "b", "a-longer-key"};
      ByteReader reader(in);
      (void)decode_op_value(reader, keys, 7, 10);
      break;
    }
    case 15: {
      (void)decode_frontiers(in);
      ByteReader reader(in);
      (void)decode_version_vector(reader);
      break;
    }
    case 16: {
      (void)ContainerID::try_from_bytes(in.data(), in.size());
      ByteReader reader(in);
      (void)decode_container_id_compact(reader);
      break;
    }
    case 17: {
      if (auto block = EncodedBlock::decode(in); block.ok()) {
        if (auto table = decode_container_table(block->cids); table.ok()) {
          static const std::vector<PeerID> peers = {1, 2};
          static const std::vector<InternalString> names = {"root"};
          for (const auto& row : *table) (void)row.to_container_id(peers, names);
        }
      }
      break;
    }
    case 18: {
      ByteReader reader(in);
      (void)decode_peer_table(reader, "fuzz");
      (void)decode_map_integer(reader);
      break;
    }
    case 19: {
      (void)decode_container_table(in);
      break;
    }
  }
  return 0;
}
