// Byte-level pieces of the sorted-table format shared by the writer and the reader: the header,
// little-endian integers and the xxHash32 checksum with the format's seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/kv/bytes.h"

namespace yerl {

inline constexpr uint8_t kTableMagic[4] = {0x59, 0x45, 0x52, 0x4C};  // "YERL"
inline constexpr uint8_t kTableSchemaVersion = 0;
inline constexpr size_t kTableHeaderSize = 5;
// The magic read as a little-endian u32 seeds every checksum of the format.
inline constexpr uint32_t kChecksumSeed = 0x4C524559;

// Lengths the format stores in u16 and u32 fields.
inline constexpr size_t kMaxKeyLength = 0xFFFF;
inline constexpr uint64_t kMaxTableSize = uint64_t{1} << 32;

uint32_t table_checksum(ByteSpan bytes);

inline void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads at `p`; the caller has checked that the bytes are there.
inline uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_u32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace yerl
