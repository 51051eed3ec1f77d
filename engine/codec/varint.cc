/*
 * Writes primitive values by appending to a byte vector and reads them back from a borrowed slice
 * with bounds checks. The unsigned LEB128 reads share one template that moves the position only on
 * success, and the zigzag reads are built on top of them. Reads made of several steps remember
 * where they began and go back there on failure. Returned spans and string views point into the
 * input, so they are valid only as long as it is.
 */
#include "engine/codec/varint.h"

#include <bit>
#include <cstring>

namespace yerl {

std::string to_string(SerialError e) {
  switch (e) {
    case SerialError::UnexpectedEnd:
      return "unexpected end of input";
    case SerialError::BadVarint:
      return "bad varint";
    case SerialError::BadBool:
      return "bad boolean";
    case SerialError::BadOption:
      return "bad option tag";
    case SerialError::BadUtf8:
      return "invalid utf-8";
  }
  return "unknown";
}

void put_uvarint(Bytes& out, uint64_t v) {
  // Ten groups of 7 bits are enough for 64 bits. The low group goes first, with the top bit set on
  // all but the last byte: 300 becomes AC 02.
  uint8_t buf[10];
  size_t n = 0;
  while (v >= 0x80) {
    buf[n++] = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  buf[n++] = static_cast<uint8_t>(v);
  out.insert(out.end(), buf, buf + n);
}

void put_uvarint128(Bytes& out, unsigned __int128 v) {
  // 128 bits need nineteen groups, as eighteen hold only 126.
  uint8_t buf[19];
  size_t n = 0;
  while (v >= 0x80) {
    buf[n++] = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  buf[n++] = static_cast<uint8_t>(v);
  out.insert(out.end(), buf, buf + n);
}

void put_f64_be(Bytes& out, double d) {
  const uint64_t bits = std::bit_cast<uint64_t>(d);
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void put_sleb128(Bytes& out, int64_t v) {
  while (true) {
    const uint8_t byte = static_cast<uint8_t>(v & 0x7f);
    v >>= 7;  // arithmetic
    // Stops once the bits left merely repeat the sign that bit 6 of this byte shows. -64 fits in
    // the single byte 40, but 64 would read back as negative from it, so it is written as C0 00.
    if ((v == 0 && (byte & 0x40) == 0) || (v == -1 && (byte & 0x40) != 0)) {
      out.push_back(byte);
      return;
    }
    out.push_back(byte | 0x80);
  }
}

void put_byte_string(Bytes& out, ByteSpan bytes) {
  // An empty string is a single zero byte.
  put_uvarint(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_byte_string(Bytes& out, std::string_view text) { put_byte_string(out, as_bytes(text)); }

namespace {

// Reads an unsigned LEB128 of at most `max_bytes` bytes whose last possible byte may not exceed
// `last_max`. Returns the value and the count of bytes used.
template <class U>
SerialResult<U> read_leb(ByteSpan data, size_t& pos, size_t max_bytes, uint8_t last_max) {
  U value = 0;
  for (size_t i = 0; i < max_bytes; ++i) {
    if (pos + i >= data.size()) return vova::err(SerialError::UnexpectedEnd);
    uint8_t b = data[pos + i];
    // The last byte has room only for the bits left over: 1 in the tenth byte of 64 bits, 4 in the
    // fifth of 32, 2 in the nineteenth of 128, hence limits of 1, 15 and 3. Those limits also
    // refuse a set continuation bit there.
    if (i + 1 == max_bytes && b > last_max) return vova::err(SerialError::BadVarint);
    value |= static_cast<U>(b & 0x7f) << (7 * i);
    // The position is committed only here, so a failed read leaves it untouched. Padded forms are
    // accepted: 80 00 reads as 0.
    if ((b & 0x80) == 0) {
      pos += i + 1;
      return value;
    }
  }
  return vova::err(SerialError::BadVarint);
}

}  // namespace

SerialResult<ByteSpan> ByteReader::take(size_t n) {
  // Comparing with what is left, rather than adding n to the position, cannot overflow for a huge
  // n.
  if (n > remaining()) return vova::err(SerialError::UnexpectedEnd);
  ByteSpan out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

SerialResult<uint8_t> ByteReader::byte() {
  if (at_end()) return vova::err(SerialError::UnexpectedEnd);
  return data_[pos_++];
}

SerialResult<uint64_t> ByteReader::uvarint() { return read_leb<uint64_t>(data_, pos_, 10, 1); }

SerialResult<uint32_t> ByteReader::uvarint32() { return read_leb<uint32_t>(data_, pos_, 5, 15); }

SerialResult<unsigned __int128> ByteReader::uvarint128() {
  return read_leb<unsigned __int128>(data_, pos_, 19, 3);
}

// Even numbers map to zero and up, odd ones to negatives: 3 gives -2.
SerialResult<int64_t> ByteReader::svarint() {
  VOVA_TRY(u, uvarint());
  return unzigzag64(u);
}

SerialResult<int64_t> ByteReader::sleb128() {
  uint64_t value = 0;
  for (size_t i = 0; i < 10; ++i) {
    if (pos_ + i >= data_.size()) return vova::err(SerialError::UnexpectedEnd);
    const uint8_t b = data_[pos_ + i];
    // Nine bytes cover 63 bits, so the tenth adds only the sign bit and its other bits must be
    // copies of it. The smallest int64 is nine bytes of 80 followed by 7F.
    if (i == 9 && b != 0x00 && b != 0x7f) return vova::err(SerialError::BadVarint);
    value |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) {
      const unsigned shift = 7 * static_cast<unsigned>(i + 1);
      // Fills the bits above the last group with the sign: a lone 7F becomes -1. After a tenth
      // byte shift would be 70, which is undefined for a 64-bit shift and also unneeded, as bit 63
      // is already set.
      if (shift < 64 && (b & 0x40)) value |= ~uint64_t(0) << shift;
      pos_ += i + 1;
      return static_cast<int64_t>(value);
    }
  }
  return vova::err(SerialError::BadVarint);
}

SerialResult<double> ByteReader::f64_le() {
  VOVA_TRY(bytes, take(8));
  uint64_t bits = 0;
  // Starts from the last byte, the most significant in this order, so that the first byte ends up
  // lowest.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

SerialResult<double> ByteReader::f64_be() {
  VOVA_TRY(bytes, take(8));
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | bytes[i];
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

SerialResult<int32_t> ByteReader::svarint32() {
  VOVA_TRY(u, uvarint32());
  return unzigzag32(u);
}

SerialResult<__int128> ByteReader::svarint128() {
  VOVA_TRY(u, uvarint128());
  return unzigzag128(u);
}

SerialResult<bool> ByteReader::boolean() {
  if (at_end()) return vova::err(SerialError::UnexpectedEnd);
  uint8_t b = data_[pos_];
  // The byte is tested before the position moves, so a bad one remains unread.
  if (b > 1) return vova::err(SerialError::BadBool);
  ++pos_;
  return b == 1;
}

// Accepts the same bytes as boolean() and differs only in the error it reports.
SerialResult<bool> ByteReader::option_tag() {
  if (at_end()) return vova::err(SerialError::UnexpectedEnd);
  uint8_t b = data_[pos_];
  if (b > 1) return vova::err(SerialError::BadOption);
  ++pos_;
  return b == 1;
}

SerialResult<ByteSpan> ByteReader::byte_string() {
  size_t start = pos_;
  VOVA_TRY(len, uvarint());
  // The length has already been consumed, so the position goes back to its start. Comparing as 64
  // bits before the cast to size_t keeps a huge length from being cut down to one that fits.
  if (len > remaining()) {
    pos_ = start;
    return vova::err(SerialError::UnexpectedEnd);
  }
  return take(static_cast<size_t>(len));
}

SerialResult<std::string_view> ByteReader::utf8_string() {
  size_t start = pos_;
  VOVA_TRY(bytes, byte_string());
  // byte_string restores the position for its own failures; only this check, made after it has
  // advanced, needs a rewind of its own.
  if (!is_valid_utf8(bytes)) {
    pos_ = start;
    return vova::err(SerialError::BadUtf8);
  }
  return as_text(bytes);
}

// Takes one character per pass: the lead byte gives the length, and the continuation bytes add 6
// bits each. Empty input is valid.
bool is_valid_utf8(ByteSpan s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      // Catches a continuation byte, 80 to BF, standing where a character should start, and lead
      // bytes from F8 up.
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      uint8_t cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by length and holds the smallest code point that needs it, so C0 80, which
    // decodes to 0, is refused as overlong. F4 90 80 80 decodes to 0x110000 and fails the upper
    // bound.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace yerl
