// Serial forms of versions: an ID (peer varint, zigzag counter), a version vector (count, then
// entries) and frontiers (count, then IDs sorted by peer and counter).
#pragma once

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/base/version.h"
#include "engine/codec/varint.h"

namespace yerl {

class YerlError;

// Readers reserve room for at most this many entries before they arrive.
inline constexpr size_t kMaxReservedEntries = 65536;

void encode_id(const ID& id, Bytes& out);
// Reads an ID and advances past it.
SerialResult<ID> decode_id(ByteReader& in);

// Entries in the vector's own (unspecified) order. Never fails.
Bytes encode_version_vector(const VersionVector& vv);
// A peer written twice keeps the counter read last.
SerialResult<VersionVector> decode_version_vector(ByteReader& in);

// IDs sorted by peer, then counter; empty frontiers are the single byte 00. Never fails.
Bytes encode_frontiers(const Frontiers& f);
// Bytes after the last ID are left unread. Any failure is DecodeError "Decode Frontiers error".
vova::Result<Frontiers, YerlError> decode_frontiers(ByteSpan bytes);
vova::Result<Frontiers, YerlError> decode_frontiers(ByteReader& in);

}  // namespace yerl
