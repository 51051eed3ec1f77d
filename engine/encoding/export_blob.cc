/*
 * Frames a body as an export blob and takes such a blob apart again. Writing goes front to back
 * with the checksum field left zero until the body is in place; parsing hands out views that last
 * only as long as the input buffer.
 */
#include "engine/encoding/export_blob.h"

#include <cstring>

#include "engine/base/error.h"
#include "engine/codec/checksum.h"

namespace yerl {

namespace {

constexpr uint8_t kMagic[4] = {'y', 'e', 'r', 'l'};
constexpr size_t kChecksumAt = 16;
constexpr size_t kCoveredAt = 20;

}  // namespace

vova::Result<Bytes, YerlEncodeError> encode_header_and_body(EncodeMode mode, size_t capacity,
                                                            const BodyWriter& body) {
  Bytes out;
  out.reserve(capacity < 4 ? 4 : capacity);
  out.insert(out.end(), kMagic, kMagic + 4);
  // Zeroes bytes 4 to 19, so the mode starts at byte 20 and 4 to 15 stay zero.
  out.resize(kCoveredAt, 0);
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(mode));
  VOVA_TRY_VOID(body(out));
  // Must follow the body, since the sum covers mode and body; it is stored low byte first.
  const uint32_t sum = xxhash32(ByteSpan(out).subspan(kCoveredAt));
  for (size_t i = 0; i < 4; ++i) out[kChecksumAt + i] = static_cast<uint8_t>(sum >> (8 * i));
  return out;
}

vova::Result<ParsedBlob, YerlError> parse_header_and_body(ByteSpan bytes, bool check_checksum) {
  if (bytes.size() < kBlobHeaderLen) return vova::err(YerlError::decode_error("Invalid import data"));
  if (std::memcmp(bytes.data(), kMagic, 4) != 0)
    return vova::err(YerlError::decode_error("Invalid magic bytes"));
  // High byte first: 00 03 gives 3, while 01 03 gives 259 and is refused as a future mode. The
  // outdated codes 1 and 2 pass here.
  const uint16_t code = static_cast<uint16_t>(uint16_t{bytes[20]} << 8 | bytes[21]);
  if (code == 255) return vova::err(YerlError::decode_error("Invalid import mode `Auto` in encoded blob"));
  if (code < 1 || code > 4) return vova::err(YerlError(YerlError::IncompatibleFutureEncodingError{code}));
  ParsedBlob parsed;
  parsed.mode = static_cast<EncodeMode>(code);
  parsed.checksum = bytes.subspan(4, 16);
  parsed.covered = bytes.subspan(kCoveredAt);
  parsed.body = bytes.subspan(kBlobHeaderLen);
  if (check_checksum) VOVA_TRY_VOID(check_blob_checksum(code, parsed.checksum, parsed.covered));
  return parsed;
}

}  // namespace yerl
