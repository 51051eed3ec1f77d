// The primitive encodings every engine byte form is built from: unsigned LEB128 varints, zigzag
// varints for signed values (64, 32 and 128 bits), byte strings, booleans and optionals, and a
// bounds-checked reader over a borrowed byte slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace yerl {

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;

// What the byte-level reader reports.
enum class SerialError : uint8_t {
  UnexpectedEnd,  // the input ran out
  BadVarint,      // a varint longer than its type allows
  BadBool,        // a boolean byte other than 0 or 1
  BadOption,      // an optional's tag byte other than 0 or 1
  BadUtf8,        // a string that is not valid UTF-8
};

std::string to_string(SerialError e);

template <class T>
using SerialResult = vova::Result<T, SerialError>;

inline uint64_t zigzag64(int64_t n) {
  return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63);
}
inline int64_t unzigzag64(uint64_t u) { return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1)); }
inline uint32_t zigzag32(int32_t n) {
  return (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31);
}
inline int32_t unzigzag32(uint32_t u) { return static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1)); }
inline unsigned __int128 zigzag128(__int128 n) {
  return (static_cast<unsigned __int128>(n) << 1) ^ static_cast<unsigned __int128>(n >> 127);
}
inline __int128 unzigzag128(unsigned __int128 u) { return static_cast<__int128>((u >> 1) ^ (~(u & 1) + 1)); }

// Writers append to `out` and never fail.
void put_uvarint(Bytes& out, uint64_t v);
void put_uvarint128(Bytes& out, unsigned __int128 v);
inline void put_svarint(Bytes& out, int64_t v) { put_uvarint(out, zigzag64(v)); }
inline void put_svarint32(Bytes& out, int32_t v) { put_uvarint(out, zigzag32(v)); }
inline void put_svarint128(Bytes& out, __int128 v) { put_uvarint128(out, zigzag128(v)); }
// Signed LEB128 (two's-complement groups, not zigzag): the last byte is the one after which the
// rest is 0 with bit 6 clear or -1 with bit 6 set.
void put_sleb128(Bytes& out, int64_t v);
// An IEEE double's bits, most significant byte first.
void put_f64_be(Bytes& out, double d);
void put_byte_string(Bytes& out, ByteSpan bytes);
void put_byte_string(Bytes& out, std::string_view text);
inline void put_bool(Bytes& out, bool v) { out.push_back(v ? 1 : 0); }

// A reader over borrowed bytes. Every read either advances past what it returns or fails and
// leaves the position where the failed field began; nothing reads outside the slice.
class ByteReader {
 public:
  explicit ByteReader(ByteSpan data) : data_(data) {}
  explicit ByteReader(Bytes&&) = delete;  // would borrow a temporary

  size_t position() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  // The unread rest of the input.
  ByteSpan rest() const { return data_.subspan(pos_); }

  // The next n bytes; UnexpectedEnd when fewer remain.
  SerialResult<ByteSpan> take(size_t n);
  SerialResult<uint8_t> byte();
  // Unsigned LEB128 of at most 10 bytes, the tenth being 0 or 1.
  SerialResult<uint64_t> uvarint();
  // Unsigned LEB128 of at most 5 bytes, the fifth at most 15.
  SerialResult<uint32_t> uvarint32();
  // Unsigned LEB128 of at most 19 bytes, the nineteenth at most 3.
  SerialResult<unsigned __int128> uvarint128();
  SerialResult<int64_t> svarint();
  // Signed LEB128 of at most 10 bytes, the tenth 0x00 or 0x7F.
  SerialResult<int64_t> sleb128();
  SerialResult<int32_t> svarint32();
  SerialResult<__int128> svarint128();
  SerialResult<bool> boolean();
  // IEEE 754 binary64 from 8 bytes in either order.
  SerialResult<double> f64_le();
  SerialResult<double> f64_be();
  // A varint length, then that many bytes.
  SerialResult<ByteSpan> byte_string();
  // A byte string that must be valid UTF-8.
  SerialResult<std::string_view> utf8_string();
  // The optional tag: false for 0 (absent), true for 1.
  SerialResult<bool> option_tag();

 private:
  ByteSpan data_;
  size_t pos_ = 0;
};

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(ByteSpan bytes);
inline bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

inline ByteSpan as_bytes(std::string_view text) {
  return ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
inline std::string_view as_text(ByteSpan bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace yerl
