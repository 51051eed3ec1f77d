// The checksum of an exported blob: xxHash32 with the format seed for the modes this engine
// writes (3 and 4), an MD5 digest (RFC 1321) for the outdated modes 1 and 2.
#pragma once

#include <array>
#include <cstdint>

#include "common/result.h"
#include "engine/codec/varint.h"

namespace yerl {

class YerlError;

// The seed of every xxHash32 of the engine's formats: the bytes "YERL" read little-endian.
inline constexpr uint32_t kFormatSeed = 0x4C524559;

uint32_t xxhash32(ByteSpan bytes, uint32_t seed = kFormatSeed);
std::array<uint8_t, 16> md5(ByteSpan bytes);

// Checks a blob's 16-byte checksum field (bytes 4 to 19) against the covered bytes (20 to the
// end) for the blob's mode: modes 3 and 4 compare the xxHash32 with the field's last four bytes
// (little-endian), modes 1 and 2 the MD5 digest with all sixteen. A difference is
// DecodeChecksumMismatchError; any other mode is DecodeError "Invalid import mode `Auto` in
// encoded blob".
vova::Result<void, YerlError> check_blob_checksum(uint16_t mode, ByteSpan checksum_field, ByteSpan covered);

}  // namespace yerl
