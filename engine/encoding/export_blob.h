// The export blob: a 22-byte header (magic "yerl", 16-byte checksum field, big-endian u16 mode)
// before a body. Blobs this engine writes carry xxHash32 ("YERL" seed) of bytes 20 to the end in
// bytes 16..19 and zeros in 4..15; the outdated modes carry an MD5 digest in 4..19.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/result.h"
#include "engine/codec/varint.h"
#include "engine/encoding/export_mode.h"

namespace yerl {

class YerlError;
class YerlEncodeError;

inline constexpr size_t kBlobHeaderLen = 22;

// A parsed header; the views borrow the caller's buffer.
struct ParsedBlob {
  EncodeMode mode = EncodeMode::Auto;
  ByteSpan checksum;  // bytes 4..19
  ByteSpan covered;   // bytes 20.. (mode and body)
  ByteSpan body;      // bytes 22..
};

using BodyWriter = std::function<vova::Result<void, YerlEncodeError>(Bytes&)>;

// Writes the header for `mode`, lets `body` append the body in place and patches the checksum in.
// `capacity` is the initial reservation. Fails only with the writer's error.
vova::Result<Bytes, YerlEncodeError> encode_header_and_body(EncodeMode mode, size_t capacity,
                                                            const BodyWriter& body);
// Checks length, magic, mode and (when asked) the checksum, in that order; copies nothing.
// Errors: DecodeError "Invalid import data" / "Invalid magic bytes" / "Invalid import mode `Auto`
// in encoded blob", IncompatibleFutureEncodingError for unknown modes,
// DecodeChecksumMismatchError.
vova::Result<ParsedBlob, YerlError> parse_header_and_body(ByteSpan bytes, bool check_checksum);

}  // namespace yerl
