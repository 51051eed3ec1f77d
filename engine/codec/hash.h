// The one fast, deterministic, non-cryptographic hash of every engine table. Its values only place
// entries in tables: never stored, sent, or used to order anything that leaves the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace yerl {

class YerlValue;
class ContainerID;

class Hasher {
 public:
  // Folds one machine word into the state.
  void write_u64(uint64_t word) { state_ = (state_ + word) * kMul; }
  void write_u32(uint32_t v) { write_u64(v); }
  void write_u8(uint8_t v) { write_u64(v); }
  // Folds a byte string, its length included.
  void write_bytes(const void* data, size_t size);
  void write_str(std::string_view s) { write_bytes(s.data(), s.size()); }
  uint64_t finish() const { return (state_ << 26) | (state_ >> 38); }

 private:
  static constexpr uint64_t kMul = 0xf1357aea2e62a9c5ull;
  uint64_t state_ = 0x243f6a8885a308d3ull;  // fixed seed
};

inline uint64_t hash_str(std::string_view s) {
  Hasher h;
  h.write_str(s);
  return h.finish();
}

// Feeds the variant, then the peer, counter and kind (Normal) or name and kind (Root).
void hash_container_id(Hasher& h, const ContainerID& id);
// Deep hash consistent with YerlValue equality: +0.0 and -0.0 alike, every NaN alike, maps
// independent of their internal order.
void hash_value(Hasher& h, const YerlValue& v);
uint64_t hash_value(const YerlValue& v);

}  // namespace yerl
