/*
 * Turns IDs, version vectors and frontiers into bytes and reads them back. Both collections are a
 * varint count followed by that many IDs, so all of them pass through encode_id and decode_id.
 * Decoders stop at the first field that cannot be read.
 */
#include "engine/codec/version_codec.h"

#include <algorithm>

#include "engine/base/error.h"

namespace yerl {

void encode_id(const ID& id, Bytes& out) {
  put_uvarint(out, id.peer);
  put_svarint32(out, id.counter);
}

SerialResult<ID> decode_id(ByteReader& in) {
  VOVA_TRY(peer, in.uvarint());
  VOVA_TRY(counter, in.svarint32());
  return ID(peer, counter);
}

Bytes encode_version_vector(const VersionVector& vv) {
  Bytes out;
  put_uvarint(out, vv.size());
  for (const auto& [peer, counter] : vv) encode_id(ID(peer, counter), out);
  return out;
}

SerialResult<VersionVector> decode_version_vector(ByteReader& in) {
  VOVA_TRY(count, in.uvarint());
  // Writers have put the peers in any order; the last counter of a peer written twice holds.
  std::vector<VersionVector::Entry> entries;
  // The count comes from the input, so it is capped before it sizes an allocation: a count of
  // 1000000 reserves 65536 slots, and the vector grows past that only as entries really decode.
  entries.reserve(static_cast<size_t>(std::min<uint64_t>(count, kMaxReservedEntries)));
  for (uint64_t i = 0; i < count; ++i) {
    VOVA_TRY(id, decode_id(in));
    entries.emplace_back(id.peer, id.counter);
  }
  return VersionVector::from_unsorted(std::move(entries));
}

Bytes encode_frontiers(const Frontiers& f) {
  Bytes out;
  const std::vector<ID> ids = f.sorted_ids();
  put_uvarint(out, ids.size());
  for (const ID& id : ids) encode_id(id, out);
  return out;
}

vova::Result<Frontiers, YerlError> decode_frontiers(ByteReader& in) {
  auto fail = [] { return vova::err(YerlError::decode_error("Decode Frontiers error")); };
  auto count = in.uvarint();
  if (!count.ok()) return fail();
  std::vector<ID> ids;
  // Every ID takes at least one byte, so a count above the bytes left cannot be met; nothing is
  // reserved and the loop fails when the input runs out.
  if (*count <= in.remaining())
    ids.reserve(static_cast<size_t>(std::min<uint64_t>(*count, kMaxReservedEntries)));
  for (uint64_t i = 0; i < *count; ++i) {
    auto id = decode_id(in);
    if (!id.ok()) return fail();
    ids.push_back(*id);
  }
  return Frontiers::from(ids);
}

vova::Result<Frontiers, YerlError> decode_frontiers(ByteSpan bytes) {
  ByteReader in(bytes);
  return decode_frontiers(in);
}

}  // namespace yerl
