#include "engine/kv/compress.h"

#include <lz4frame.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/kv/format.h"

namespace yerl {

uint32_t table_checksum(ByteSpan bytes) { return XXH32(bytes.data(), bytes.size(), kChecksumSeed); }

namespace {

struct CompressionContextFree {
  void operator()(LZ4F_cctx* c) const { LZ4F_freeCompressionContext(c); }
};
struct DecompressionContextFree {
  void operator()(LZ4F_dctx* d) const { LZ4F_freeDecompressionContext(d); }
};

LZ4F_blockSizeID_t frame_block_size(size_t input_size) {
  if (input_size <= 64 * 1024) return LZ4F_max64KB;
  if (input_size <= 256 * 1024) return LZ4F_max256KB;
  return LZ4F_max4MB;
}

// Contexts are reused per thread: making one allocates and clears several buffers, which would
// cost more than compressing a small block.
LZ4F_cctx* compression_context() {
  thread_local std::unique_ptr<LZ4F_cctx, CompressionContextFree> ctx = [] {
    LZ4F_cctx* raw = nullptr;
    if (LZ4F_isError(LZ4F_createCompressionContext(&raw, LZ4F_VERSION))) raw = nullptr;
    return std::unique_ptr<LZ4F_cctx, CompressionContextFree>(raw);
  }();
  return ctx.get();
}

LZ4F_dctx* decompression_context() {
  thread_local std::unique_ptr<LZ4F_dctx, DecompressionContextFree> ctx = [] {
    LZ4F_dctx* raw = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&raw, LZ4F_VERSION))) raw = nullptr;
    return std::unique_ptr<LZ4F_dctx, DecompressionContextFree>(raw);
  }();
  return ctx.get();
}

bool compress_lz4(std::vector<uint8_t>& out, ByteSpan input) {
  LZ4F_cctx* ctx = compression_context();
  if (!ctx) return false;
  LZ4F_preferences_t prefs;
  std::memset(&prefs, 0, sizeof prefs);
  prefs.frameInfo.blockSizeID = frame_block_size(input.size());
  prefs.frameInfo.blockMode = LZ4F_blockIndependent;
  prefs.frameInfo.contentChecksumFlag = LZ4F_noContentChecksum;
  prefs.frameInfo.blockChecksumFlag = LZ4F_noBlockChecksum;
  prefs.frameInfo.frameType = LZ4F_frame;
  prefs.frameInfo.contentSize = 0;
  prefs.autoFlush = 1;  // nothing is held back between the update and the end: a tighter bound

  // Streaming rather than LZ4F_compressFrame, which would pick its own block size. The frame is
  // written to scratch space first: growing `out` by the bound would clear and move it each time.
  thread_local std::unique_ptr<uint8_t[]> scratch;
  thread_local size_t scratch_size = 0;
  const size_t room = LZ4F_HEADER_SIZE_MAX + LZ4F_compressBound(input.size(), &prefs);
  if (scratch_size < room) {
    scratch.reset(new uint8_t[room]);
    scratch_size = room;
  }
  uint8_t* dst = scratch.get();
  size_t n = LZ4F_compressBegin(ctx, dst, room, &prefs);
  if (LZ4F_isError(n)) return false;
  size_t used = n;
  if (!input.empty()) {
    n = LZ4F_compressUpdate(ctx, dst + used, room - used, input.data(), input.size(), nullptr);
    if (LZ4F_isError(n)) return false;
    used += n;
  }
  n = LZ4F_compressEnd(ctx, dst + used, room - used, nullptr);
  if (LZ4F_isError(n)) return false;
  used += n;
  out.insert(out.end(), dst, dst + used);
  return true;
}

KvStatus decompress_lz4(std::vector<uint8_t>& out, ByteSpan input, size_t max_size) {
  LZ4F_dctx* ctx = decompression_context();
  if (!ctx) return vova::err(YerlError::decode_error("LZ4 decoder unavailable"));
  // A frame that failed part-way leaves the context mid-frame.
  LZ4F_resetDecompressionContext(ctx);

  // Decoded into scratch space the thread keeps, then appended: grown by resizing, `out` would be
  // cleared to zeros first, twice the frame's size at each step.
  thread_local std::unique_ptr<uint8_t[]> scratch;
  thread_local size_t scratch_size = 0;
  constexpr size_t kMostKeptScratch = 1 << 20;
  std::unique_ptr<uint8_t[]> once;
  size_t once_size = 0;
  auto room_for = [&](size_t produced, size_t need) -> uint8_t* {
    std::unique_ptr<uint8_t[]>& buffer = need <= kMostKeptScratch ? scratch : once;
    size_t& size = need <= kMostKeptScratch ? scratch_size : once_size;
    if (size < need) {
      std::unique_ptr<uint8_t[]> grown(new uint8_t[need]);
      const uint8_t* old = once ? once.get() : scratch.get();
      if (produced > 0) std::memcpy(grown.get(), old, produced);
      buffer = std::move(grown);
      size = need;
    }
    return buffer.get();
  };

  // One byte past the limit is enough to tell that a frame exceeds it.
  const size_t cap = max_size == std::numeric_limits<size_t>::max() ? max_size : max_size + 1;
  size_t produced = 0;
  size_t consumed = 0;
  size_t room = std::min<size_t>(std::max<size_t>(input.size() * 2, 1024), cap);
  uint8_t* dst = nullptr;
  for (;;) {
    dst = room_for(produced, produced + room);
    size_t dst_size = room;
    size_t src_size = input.size() - consumed;
    size_t hint =
        LZ4F_decompress(ctx, dst + produced, &dst_size, input.data() + consumed, &src_size, nullptr);
    if (LZ4F_isError(hint)) return vova::err(YerlError::decode_error(LZ4F_getErrorName(hint)));
    produced += dst_size;
    consumed += src_size;
    if (produced > max_size) return vova::err(YerlError::decode_error("Invalid bytes"));
    if (hint == 0) break;  // frame complete
    if ((consumed == input.size() && dst_size < room) || (dst_size == 0 && src_size == 0)) {
      return vova::err(YerlError::decode_error("LZ4 frame is truncated"));
    }
    if (dst_size == room) room = std::min(room * 2, cap - produced);
  }
  if (consumed != input.size()) return vova::err(YerlError::decode_error("SharedBytes follow the LZ4 frame"));
  out.insert(out.end(), dst, dst + produced);
  return kv_done();
}

}  // namespace

bool compress(std::vector<uint8_t>& out, ByteSpan input, CompressionType type) {
  if (type == CompressionType::LZ4) return compress_lz4(out, input);
  out.insert(out.end(), input.begin(), input.end());
  return true;
}

KvStatus decompress(std::vector<uint8_t>& out, ByteSpan input, CompressionType type, size_t max_size) {
  if (type == CompressionType::LZ4) return decompress_lz4(out, input, max_size);
  if (input.size() > max_size) return vova::err(YerlError::decode_error("Invalid bytes"));
  out.insert(out.end(), input.begin(), input.end());
  return kv_done();
}

}  // namespace yerl
