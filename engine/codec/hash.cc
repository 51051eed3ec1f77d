/*
 * Feeds byte strings and engine values into a Hasher's single running state. Bytes are mixed 16 at
 * a time in a local accumulator, which then enters the state as one word. A value goes in as its
 * kind followed by its payload. List items and map values each get a fresh Hasher, so nesting
 * recurses and a child arrives as one word.
 */
#include "engine/codec/hash.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/value.h"

namespace yerl {

namespace {

// The 128-bit product of a and b with its halves folded together.
uint64_t folded_multiply(uint64_t a, uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

// memcpy allows any alignment; the word takes the machine's byte order, so hashes differ between
// little-endian and big-endian hosts.
uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

constexpr uint64_t kSeed1 = 0x13198a2e03707344ull;
constexpr uint64_t kSeed2 = 0xa4093822299f31d0ull;

}  // namespace

void Hasher::write_bytes(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  // The size keeps the tail's zero padding unambiguous: "a" and "a\0" pad to the same 16 bytes but
  // start from different accumulators. With size 0 nothing is read.
  uint64_t acc = kSeed1 ^ size;
  size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    acc = folded_multiply(load64(p + i) ^ acc, load64(p + i + 8) ^ kSeed2);
  }
  if (i < size) {
    unsigned char tail[16] = {};
    std::memcpy(tail, p + i, size - i);
    acc = folded_multiply(load64(tail) ^ acc, load64(tail + 8) ^ kSeed2);
  }
  write_u64(acc);
}

void hash_value(Hasher& h, const YerlValue& v) {
  // Bool true and I64 1 both feed the word 1; the kind ahead of it tells them apart.
  h.write_u8(static_cast<uint8_t>(v.kind()));
  switch (v.kind()) {
    case YerlValue::Kind::Null:
      break;
    case YerlValue::Kind::Bool:
      h.write_u8(*v.as_bool() ? 1 : 0);
      break;
    case YerlValue::Kind::Double: {
      // Equal values must hash alike: every NaN and both zeros are fed in one form.
      const double d = *v.as_double();
      uint64_t bits = std::bit_cast<uint64_t>(d);
      if (std::isnan(d)) bits = 0x7FF8000000000000ull;
      if (d == 0.0) bits = 0;
      h.write_u64(bits);
      break;
    }
    case YerlValue::Kind::I64:
      h.write_u64(static_cast<uint64_t>(*v.as_i64()));
      break;
    case YerlValue::Kind::Binary: {
      const auto& bytes = v.as_binary()->bytes();
      h.write_u64(bytes.size());
      h.write_bytes(bytes.data(), bytes.size());
      break;
    }
    case YerlValue::Kind::String:
      h.write_str(v.as_string()->str());
      break;
    case YerlValue::Kind::List: {
      const auto& items = v.as_list()->items();
      h.write_u64(items.size());
      for (const auto& item : items) h.write_u64(hash_value(item));
      break;
    }
    case YerlValue::Kind::Map: {
      const auto& entries = v.as_map()->entries();
      std::vector<const YerlMap::value_type*> sorted;
      sorted.reserve(entries.size());
      for (const auto& e : entries) sorted.push_back(&e);
      // Sorting pointers by key gives equal maps the same feeding order without copying entries.
      std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
      h.write_u64(sorted.size());
      for (const auto* e : sorted) {
        h.write_str(e->first);
        h.write_u64(hash_value(e->second));
      }
      break;
    }
    case YerlValue::Kind::Container:
      hash_container_id(h, *v.as_container());
      break;
  }
}

uint64_t hash_value(const YerlValue& v) {
  Hasher h;
  hash_value(h, v);
  return h.finish();
}

}  // namespace yerl
