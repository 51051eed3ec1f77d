// Block compression of the sorted table: stored as is, or as one LZ4 frame.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "common/result.h"
#include "engine/kv/bytes.h"
#include "engine/kv/kv_error.h"

namespace yerl {

enum class CompressionType : uint8_t { None = 0, LZ4 = 1 };

// Appends `input` to `out` unchanged (None) or as one LZ4 frame (LZ4): independent blocks, no
// checksums, no content size, the frame's block size the smallest of 64 KiB, 256 KiB and 4 MiB
// that holds the input. Answers false, with `out` as it was, when the encoder fails.
bool compress(std::vector<uint8_t>& out, ByteSpan input, CompressionType type);

// Appends the decoded form of `input` to `out`. LZ4 input must be exactly one complete frame.
// Output beyond `max_size` bytes is refused as malformed, so a damaged block cannot make the
// reader allocate without bound.
KvStatus decompress(std::vector<uint8_t>& out, ByteSpan input, CompressionType type,
                    size_t max_size = std::numeric_limits<size_t>::max());

}  // namespace yerl
