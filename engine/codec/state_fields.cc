/*
 * Turns raw fields of encoded state into checked values, and writes the peer table back out. Each
 * decoder returns a decode error instead of a partial result when its input is malformed. Where
 * the caller passes a context, it becomes the prefix of the error text. Sizes are checked before
 * they are multiplied, added or used to allocate.
 */
#include "engine/codec/state_fields.h"

#include <algorithm>

#include "engine/base/error.h"

namespace yerl {

namespace {
YerlError decode_error(std::string_view context, std::string_view what) {
  return YerlError::decode_error(std::string(context) + ": " + std::string(what));
}
}  // namespace

vova::Result<std::vector<PeerID>, YerlError> decode_peer_table(ByteReader& in, std::string_view context) {
  auto count = in.uvarint();
  if (!count.ok()) return vova::err(decode_error(context, "invalid peer table length"));
  // At 2^61 entries the byte length, count * 8, would wrap to 0 in 64 bits and pass the size check
  // below.
  if (*count >= (uint64_t(1) << 61))
    return vova::err(decode_errors::peer_table_byte_length_overflow(context));
  // This must precede the allocation: it limits the vector to entries whose bytes are present.
  if (in.remaining() < *count * 8) return vova::err(decode_error(context, "truncated peer table"));
  auto bytes = in.take(static_cast<size_t>(*count * 8));
  std::vector<PeerID> peers(static_cast<size_t>(*count));
  for (size_t i = 0; i < peers.size(); ++i) {
    PeerID p = 0;
    // Peers are little-endian, so the loop starts at the highest byte: 01 02 followed by six zeros
    // gives 0x0201 = 513.
    for (int b = 7; b >= 0; --b) p = (p << 8) | (*bytes)[i * 8 + static_cast<size_t>(b)];
    peers[i] = p;
  }
  return peers;
}

void encode_peer_table(const std::vector<PeerID>& peers, Bytes& out) {
  put_uvarint(out, peers.size());
  for (PeerID p : peers) {
    for (int b = 0; b < 8; ++b) out.push_back(static_cast<uint8_t>(p >> (8 * b)));
  }
}

vova::Result<uint64_t, YerlError> decode_map_integer(ByteReader& in) {
  auto v = in.uvarint();
  if (!v.ok()) return vova::err(decode_error("Decode map state failed", "invalid integer"));
  return *v;
}

// Adds a signed offset to a non-negative counter and accepts only a result in 0..INT32_MAX.
// Counter 5 with offset -7 gives -2 and fails as negative; INT32_MAX with offset 1 fails as
// overflow.
vova::Result<int32_t, YerlError> lamport_from_counter(int32_t counter, int32_t offset,
                                                      std::string_view context) {
  if (counter < 0) return vova::err(decode_error(context, "negative counter"));
  int32_t sum;
  if (__builtin_add_overflow(counter, offset, &sum))
    return vova::err(decode_errors::lamport_overflow(context));
  if (sum < 0) return vova::err(decode_error(context, "negative lamport"));
  return sum;
}

// Each row stores how many leading bytes it shares with the position before it, plus the rest.
// Rows (0, "abc") and (2, "x") give "abc" and "abx". Rows must therefore be decoded in order, and
// the first can share nothing.
vova::Result<std::vector<Bytes>, YerlError> decode_position_arena(const std::vector<PositionArenaRow>& rows) {
  std::vector<Bytes> positions;
  if (rows.empty()) return positions;
  if (rows[0].common_prefix != 0) {
    return vova::err(YerlError::decode_error("Decode position arena failed: first common prefix is nonzero"));
  }
  positions.reserve(rows.size());
  positions.emplace_back(rows[0].rest.begin(), rows[0].rest.end());
  for (size_t i = 1; i < rows.size(); ++i) {
    const Bytes& prev = positions.back();
    const PositionArenaRow& row = rows[i];
    // A prefix equal to the whole previous position is allowed; a longer one would copy past its
    // end.
    if (row.common_prefix > prev.size()) {
      return vova::err(YerlError::decode_error("Decode position arena failed: common prefix out of range"));
    }
    const size_t prefix = static_cast<size_t>(row.common_prefix);
    size_t len;
    // SIZE_MAX is refused as well because the reserve below asks for len + 1, which would wrap to
    // 0.
    if (__builtin_add_overflow(prefix, row.rest.size(), &len) || len == SIZE_MAX) {
      return vova::err(YerlError::decode_error("Decode position arena failed: position length overflow"));
    }
    Bytes position;
    position.reserve(len + 1);
    position.insert(position.end(), prev.begin(), prev.begin() + static_cast<std::ptrdiff_t>(prefix));
    position.insert(position.end(), row.rest.begin(), row.rest.end());
    positions.push_back(std::move(position));
  }
  return positions;
}

namespace decode_errors {

YerlError peer_table_byte_length_overflow(std::string_view context) {
  return YerlError::decode_error(std::string(context) + ": peer table byte length overflow");
}
YerlError lamport_overflow(std::string_view context) {
  return YerlError::decode_error(std::string(context) + ": lamport overflow");
}
YerlError counter_overflow(std::string_view context) {
  return YerlError::decode_error(std::string(context) + ": counter overflow");
}

}  // namespace decode_errors

}  // namespace yerl
