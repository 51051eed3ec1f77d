/*
 * Turns columns of values into compact bytes and back. Bools are stored as run lengths, other
 * elements as runs and literals, integers also as runs of differences, and 64-bit signed values
 * also as bit-packed second differences or, like other types, as a plain counted list. Encoders
 * take one value at a time and give the bytes on finish; decoders give one value per try_next and
 * an empty optional at the end. Except for bools in run-length form and the bit-packed values,
 * elements pass through ColumnElement. Failures are ColumnarErrors, which to_yerl_error converts
 * for the rest of the engine.
 */
#include "engine/codec/columnar.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/base/error.h"

namespace yerl {

std::string ColumnarError::to_string() const {
  switch (kind_) {
    case Kind::SerializeError:
      return "serialize error: " + (serial_ ? yerl::to_string(*serial_) : text_);
    case Kind::ColumnarEncodeError:
      return "`" + text_ + "` during columnar encoding";
    case Kind::ColumnarDecodeError:
      return "`" + text_ + "` during columnar decoding";
    case Kind::RleEncodeError:
      return "`" + text_ + "` during rle encoding";
    case Kind::RleDecodeError:
      return "`" + text_ + "` during rle decoding";
    case Kind::InvalidStrategy:
      return "invalid strategy code `" + text_ + "`";
    case Kind::IOError:
      return "io error: " + text_;
    case Kind::OverflowError:
      return "overflow error";
    case Kind::Unknown:
      return "unknown data store error";
  }
  return "unknown data store error";
}

// RleEncodeError counts as a decoding failure because take_canonical_delta_of_delta raises it
// while reading. A serialize error, such as input that ends early, takes the default and becomes
// Unknown without the prefix.
YerlError to_yerl_error(const ColumnarError& e) {
  switch (e.kind()) {
    case ColumnarError::Kind::ColumnarDecodeError:
    case ColumnarError::Kind::RleEncodeError:
    case ColumnarError::Kind::RleDecodeError:
    case ColumnarError::Kind::OverflowError:
      return YerlError::DecodeError{"Failed to decode Columnar: " + e.to_string()};
    default:
      return YerlError::Unknown{e.to_string()};
  }
}

std::string i128_to_string(i128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  // Work on the magnitude as unsigned so the smallest value does not overflow.
  u128 mag = negative ? u128(0) - static_cast<u128>(v) : static_cast<u128>(v);
  // Digits are collected lowest first and reversed on return: -45 gathers "54-" and gives "-45".
  // Zero is answered above because this loop would produce no digit for it.
  std::string digits;
  while (mag != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(mag % 10)));
    mag /= 10;
  }
  if (negative) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

namespace {
constexpr i128 kI128Max = static_cast<i128>(~u128(0) >> 1);
constexpr i128 kI128Min = -kI128Max - 1;
}  // namespace

i128 saturating_add(i128 a, i128 b) {
  i128 r;
  // An addition overflows only when both operands have the same sign, so the sign of b tells which
  // end was passed. In saturating_sub the test is reversed, since subtracting a negative number
  // moves upwards.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI128Max : kI128Min;
  return r;
}

i128 saturating_sub(i128 a, i128 b) {
  i128 r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kI128Max : kI128Min;
  return r;
}

// ----- element encodings -----

template <>
void ColumnElement<uint8_t>::write(Bytes& out, const uint8_t& v) {
  out.push_back(v);
}
template <>
SerialResult<uint8_t> ColumnElement<uint8_t>::read(ByteReader& in) {
  return in.byte();
}
template <>
void ColumnElement<bool>::write(Bytes& out, const bool& v) {
  put_bool(out, v);
}
template <>
SerialResult<bool> ColumnElement<bool>::read(ByteReader& in) {
  return in.boolean();
}
template <>
void ColumnElement<uint32_t>::write(Bytes& out, const uint32_t& v) {
  put_uvarint(out, v);
}
template <>
SerialResult<uint32_t> ColumnElement<uint32_t>::read(ByteReader& in) {
  return in.uvarint32();
}
template <>
void ColumnElement<uint64_t>::write(Bytes& out, const uint64_t& v) {
  put_uvarint(out, v);
}
template <>
SerialResult<uint64_t> ColumnElement<uint64_t>::read(ByteReader& in) {
  return in.uvarint();
}
template <>
void ColumnElement<int32_t>::write(Bytes& out, const int32_t& v) {
  // Zigzag keeps small negative numbers short: -1 is written as 1 and 1 as 2, one byte each.
  put_svarint32(out, v);
}
template <>
SerialResult<int32_t> ColumnElement<int32_t>::read(ByteReader& in) {
  return in.svarint32();
}
template <>
void ColumnElement<int64_t>::write(Bytes& out, const int64_t& v) {
  put_svarint(out, v);
}
template <>
SerialResult<int64_t> ColumnElement<int64_t>::read(ByteReader& in) {
  return in.svarint();
}
template <>
void ColumnElement<i128>::write(Bytes& out, const i128& v) {
  put_svarint128(out, v);
}
template <>
SerialResult<i128> ColumnElement<i128>::read(ByteReader& in) {
  return in.svarint128();
}
template <>
void ColumnElement<std::string>::write(Bytes& out, const std::string& v) {
  put_byte_string(out, std::string_view(v));
}
template <>
SerialResult<std::string> ColumnElement<std::string>::read(ByteReader& in) {
  VOVA_TRY(text, in.utf8_string());
  return std::string(text);
}
template <>
void ColumnElement<Bytes>::write(Bytes& out, const Bytes& v) {
  put_byte_string(out, ByteSpan(v));
}
template <>
SerialResult<Bytes> ColumnElement<Bytes>::read(ByteReader& in) {
  VOVA_TRY(bytes, in.byte_string());
  return Bytes(bytes.begin(), bytes.end());
}

// ----- bool-RLE -----

void BoolRleEncoder::append(bool value) {
  // Only run lengths are written; the values alternate, starting from false. A column that begins
  // with true therefore opens with a zero run: true, true, false, false, false becomes 0, 2, 3.
  if (value == last_) {
    ++run_;
    return;
  }
  put_uvarint(out_, run_);
  last_ = value;
  run_ = 1;
}

Bytes BoolRleEncoder::finish() {
  // run_ is 0 only when nothing was appended, which gives an empty column. last_ goes back to
  // false because the next column must again start with the false run.
  if (run_ != 0) put_uvarint(out_, run_);
  run_ = 0;
  last_ = false;
  return std::move(out_);
}

Bytes encode_bool_rle(const std::vector<bool>& values) {
  BoolRleEncoder enc;
  for (bool v : values) enc.append(v);
  return enc.finish();
}

ColumnarResult<std::optional<bool>> BoolRleDecoder::try_next() {
  // A loop, not an if: a count of 0 flips value_ but holds no element, so another count must be
  // read before left_ is decremented, or left_ would wrap.
  while (left_ == 0) {
    if (in_.at_end()) return std::optional<bool>();
    auto count = in_.uvarint();
    if (!count.ok()) return vova::err(ColumnarError::serialize(count.error()));
    if (*count > kMaxRleCount) {
      return vova::err(
          ColumnarError::rle_decode("decode Rle count is too large : " + std::to_string(*count)));
    }
    value_ = !value_;
    left_ = *count;
  }
  --left_;
  return std::optional<bool>(value_);
}

ColumnarResult<std::pair<std::vector<bool>, ByteSpan>> BoolRleDecoder::take_n_finalize(size_t n) {
  std::vector<bool> values;
  values.reserve(std::min<size_t>(n, 1 << 20));
  for (size_t i = 0; i < n; ++i) {
    VOVA_TRY(next, try_next());
    if (!next) {
      return vova::err(
          ColumnarError::rle_decode("The elements of decoder is less than n(" + std::to_string(n) + ")"));
    }
    values.push_back(*next);
  }
  return std::make_pair(std::move(values), in_.rest());
}

namespace {

ColumnarError too_many_rows(size_t max_rows) {
  return ColumnarError::rle_decode("the column holds more than " + std::to_string(max_rows) + " values");
}

}  // namespace

ColumnarResult<std::vector<bool>> decode_bool_rle(ByteSpan column, size_t max_rows) {
  ByteReader in(column);
  std::vector<bool> values;
  bool value = true;
  while (!in.at_end()) {
    auto count = in.uvarint();
    if (!count.ok()) return vova::err(ColumnarError::serialize(count.error()));
    if (*count > kMaxRleCount) {
      return vova::err(
          ColumnarError::rle_decode("decode Rle count is too large : " + std::to_string(*count)));
    }
    // Tested before the insert, so a few bytes claiming a huge run allocate nothing. The size
    // never passes max_rows, so the subtraction cannot wrap.
    if (*count > max_rows - values.size()) return vova::err(too_many_rows(max_rows));
    value = !value;
    values.insert(values.end(), static_cast<size_t>(*count), value);
  }
  return values;
}

// ----- RLE -----

template <class T>
void RleEncoder<T>::write_run(const T& value, uint64_t count) {
  // A positive header is a run followed by its one value, a negative header a literal of that many
  // separate values. Zero is never written, and RleDecoder refuses it.
  put_svarint(out_, static_cast<int64_t>(count));
  ColumnElement<T>::write(out_, value);
}

template <class T>
void RleEncoder<T>::write_literal() {
  put_svarint(out_, -static_cast<int64_t>(literal_.size()));
  for (const T& v : literal_) ColumnElement<T>::write(out_, v);
  literal_.clear();
}

template <class T>
void RleEncoder<T>::append(const T& v) {
  // value_ is the newest value and not yet written, because the next one decides whether it joins
  // a literal or starts a run. 5, 5, 7, 8, 8 passes through Single, Run, Single, Literal, Run and
  // is written as 2 5, -1 7, 2 8.
  switch (state_) {
    case State::Empty:
      value_ = v;
      state_ = State::Single;
      break;
    case State::Single:
      if (v == value_) {
        count_ = 2;
        state_ = State::Run;
      } else {
        literal_.push_back(value_);
        value_ = v;
        state_ = State::Literal;
      }
      break;
    case State::Run:
      if (v == value_) {
        ++count_;
      } else {
        write_run(value_, count_);
        value_ = v;
        state_ = State::Single;
      }
      break;
    case State::Literal:
      if (v == value_) {
        // Leaves out value_, which becomes the first of the run's two. literal_ is not empty here,
        // since the Literal state is entered with one value pushed.
        write_literal();
        count_ = 2;
        state_ = State::Run;
      } else {
        literal_.push_back(value_);
        value_ = v;
      }
      break;
  }
}

template <class T>
Bytes RleEncoder<T>::finish() {
  switch (state_) {
    case State::Empty:
      break;
    case State::Single:
      literal_.push_back(value_);
      write_literal();
      break;
    case State::Run:
      write_run(value_, count_);
      break;
    case State::Literal:
      literal_.push_back(value_);
      write_literal();
      break;
  }
  state_ = State::Empty;
  return std::move(out_);
}

template <class T>
ColumnarResult<std::optional<T>> RleDecoder<T>::try_next() {
  if (left_ == 0) {
    if (in_.at_end()) return std::optional<T>();
    auto header = in_.svarint();
    if (!header.ok()) {
      header_failed_ = true;
      return vova::err(ColumnarError::serialize(header.error()));
    }
    const int64_t k = *header;
    if (k == 0) return vova::err(ColumnarError::rle_decode("Invalid count"));
    // Negated in unsigned arithmetic, so the smallest int64_t gives 2^63 instead of overflowing
    // and meets the same limit as other lengths.
    const uint64_t len = k > 0 ? static_cast<uint64_t>(k) : uint64_t(0) - static_cast<uint64_t>(k);
    if (len > kMaxRleCount) {
      return vova::err(ColumnarError::rle_decode("decode Rle count is too large : " + std::to_string(len)));
    }
    literal_ = k < 0;
    left_ = len;
    // A run's value is read once, with its header, and then repeated; a literal's values are read
    // one per call below.
    if (!literal_) {
      auto value = ColumnElement<T>::read(in_);
      if (!value.ok()) return vova::err(ColumnarError::serialize(value.error()));
      run_value_ = std::move(value).value();
    }
  }
  --left_;
  if (!literal_) return std::optional<T>(run_value_);
  auto value = ColumnElement<T>::read(in_);
  if (!value.ok()) return vova::err(ColumnarError::serialize(value.error()));
  return std::optional<T>(std::move(value).value());
}

template <class T>
ColumnarResult<std::pair<std::vector<T>, ByteSpan>> RleDecoder<T>::decode_n(size_t n) {
  std::vector<T> values;
  // n comes from the same input as the column; reserve no more than the input could fill.
  values.reserve(std::min<size_t>(n, 65536));
  for (size_t i = 0; i < n; ++i) {
    // Separates two failures: an unreadable header is reported as too few elements, while an
    // unreadable value keeps its own error. It is cleared each time so that it speaks only of the
    // coming call.
    header_failed_ = false;
    auto next = try_next();
    if (!next.ok()) {
      if (header_failed_) {
        return vova::err(
            ColumnarError::rle_decode("The elements of decoder is less than n (" + std::to_string(n) + ")"));
      }
      return vova::err(std::move(next).error());
    }
    if (!*next) {
      return vova::err(
          ColumnarError::rle_decode("The elements of decoder is less than n (" + std::to_string(n) + ")"));
    }
    values.push_back(std::move(**next));
  }
  return std::make_pair(std::move(values), in_.rest());
}

template <class T>
ColumnarResult<std::vector<T>> decode_rle(ByteSpan column, size_t max_rows) {
  RleDecoder<T> dec(column);
  std::vector<T> values;
  while (true) {
    VOVA_TRY(next, dec.try_next());
    if (!next) return values;
    // Checked only when a further value has arrived, so a column of exactly max_rows passes. The
    // limit acts during decoding because a few bytes of runs can stand for a great many rows.
    if (values.size() == max_rows) return vova::err(too_many_rows(max_rows));
    values.push_back(std::move(*next));
  }
}

// The template bodies are in this file, so a type used elsewhere needs a line below and a
// ColumnElement pair above, or the program will not link.
#define YERL_INSTANTIATE_RLE(T) \
  template class RleEncoder<T>; \
  template class RleDecoder<T>; \
  template ColumnarResult<std::vector<T>> decode_rle<T>(ByteSpan column, size_t max_rows);

YERL_INSTANTIATE_RLE(uint8_t)
YERL_INSTANTIATE_RLE(bool)
YERL_INSTANTIATE_RLE(uint32_t)
YERL_INSTANTIATE_RLE(uint64_t)
YERL_INSTANTIATE_RLE(int32_t)
YERL_INSTANTIATE_RLE(int64_t)
YERL_INSTANTIATE_RLE(i128)
YERL_INSTANTIATE_RLE(std::string)
YERL_INSTANTIATE_RLE(Bytes)

// ----- delta-RLE -----

void DeltaRleEncoder::append(i128 value) {
  // Storing steps turns a steady climb into a run: 10, 11, 12, 13 adds the step 1 three times
  // after the first value. The difference of two 64-bit values, signed or unsigned, fits in 128
  // bits without saturating.
  rle_.append(saturating_sub(value, prev_));
  prev_ = value;
}

template <class T>
ColumnarResult<std::optional<T>> DeltaRleDecoder<T>::try_next() {
  VOVA_TRY(delta, rle_.try_next());
  if (!delta) return std::optional<T>();
  // The sum stays in 128 bits and is checked for each value, so with uint32_t a sum of -1 or
  // 4294967296 fails instead of wrapping. A saturated sum is outside T's range too and fails the
  // same way.
  sum_ = saturating_add(sum_, *delta);
  if (sum_ < static_cast<i128>(std::numeric_limits<T>::min()) ||
      sum_ > static_cast<i128>(std::numeric_limits<T>::max())) {
    return vova::err(
        ColumnarError::rle_decode(i128_to_string(sum_) + " cannot be safely converted from i128"));
  }
  return std::optional<T>(static_cast<T>(sum_));
}

template <class T>
ColumnarResult<std::vector<T>> decode_delta_rle(ByteSpan column, size_t max_rows) {
  DeltaRleDecoder<T> dec(column);
  std::vector<T> values;
  while (true) {
    VOVA_TRY(next, dec.try_next());
    if (!next) return values;
    if (values.size() == max_rows) return vova::err(too_many_rows(max_rows));
    values.push_back(*next);
  }
}

#define YERL_INSTANTIATE_DELTA(T)    \
  template class DeltaRleDecoder<T>; \
  template ColumnarResult<std::vector<T>> decode_delta_rle<T>(ByteSpan column, size_t max_rows);

YERL_INSTANTIATE_DELTA(uint64_t)
YERL_INSTANTIATE_DELTA(int64_t)
YERL_INSTANTIATE_DELTA(uint32_t)
YERL_INSTANTIATE_DELTA(int32_t)

// ----- delta-of-delta -----

void DeltaOfDeltaEncoder::push_bits(uint64_t bits, unsigned count) {
  // As many bits at once as the last byte has room for: a timestamp's 64-bit field is eight
  // steps rather than sixty-four.
  while (count > 0) {
    // Bytes fill from the top bit down. Pushing 10 and then the seven bits 1000000 into an empty
    // buffer gives 0xA0 and a second byte 0x00 with one bit used.
    const unsigned used = static_cast<unsigned>(bit_count_ % 8);
    if (used == 0) bits_.push_back(0);
    const unsigned room = 8 - used;
    const unsigned take = std::min(room, count);
    const uint64_t chunk = (bits >> (count - take)) & ((1u << take) - 1);
    bits_.back() |= static_cast<uint8_t>(chunk << (room - take));
    bit_count_ += take;
    count -= take;
  }
}

vova::Result<void, ColumnarError> DeltaOfDeltaEncoder::append(int64_t value) {
  if (!head_) {
    head_ = value;
    prev_ = value;
    return {};
  }
  // prev_ and prev_delta_ change only after both checks pass, so a refused value leaves the
  // encoder as it was.
  int64_t delta, dod;
  if (__builtin_sub_overflow(value, prev_, &delta)) {
    return vova::err(ColumnarError::rle_encode("delta overflow 64 bits"));
  }
  if (__builtin_sub_overflow(delta, prev_delta_, &dod)) {
    return vova::err(ColumnarError::rle_encode("delta of delta overflow 64 bits"));
  }
  prev_ = value;
  prev_delta_ = delta;
  // Each middle range is shifted to start at 0 and fills its field exactly: -63 to 64 becomes 0 to
  // 127, seven bits. The prefix 11111 needs no closing 0 and is followed by the raw 64 bits. The
  // tables in DeltaOfDeltaDecoder::try_next mirror these ranges and must change with them.
  if (dod == 0) {
    push_bits(0, 1);
  } else if (dod >= -63 && dod <= 64) {
    push_bits(0b10, 2), push_bits(static_cast<uint64_t>(dod + 63), 7);
  } else if (dod >= -255 && dod <= 256) {
    push_bits(0b110, 3), push_bits(static_cast<uint64_t>(dod + 255), 9);
  } else if (dod >= -2047 && dod <= 2048) {
    push_bits(0b1110, 4), push_bits(static_cast<uint64_t>(dod + 2047), 12);
  } else if (dod >= -1048575 && dod <= 1048576) {
    push_bits(0b11110, 5), push_bits(static_cast<uint64_t>(dod + 1048575), 21);
  } else {
    push_bits(0b11111, 5), push_bits(static_cast<uint64_t>(dod), 64);
  }
  return {};
}

Bytes DeltaOfDeltaEncoder::finish() {
  Bytes out;
  // Columns are short and written by the thousand: one allocation each, not one per doubling.
  out.reserve(12 + bits_.size());
  if (head_) {
    out.push_back(1);
    put_svarint(out, *head_);
  } else {
    out.push_back(0);
  }
  // Without this byte a reader would take the zero padding for further codes, as a single 0 bit
  // means an unchanged step. 100, 110, 120, 131 has second differences 10, 0 and 1, which take 9 +
  // 1 + 9 = 19 bits: three bytes with 3 valid bits in the last.
  const uint8_t last_bits =
      bit_count_ == 0 ? 0 : (bit_count_ % 8 == 0 ? 8 : static_cast<uint8_t>(bit_count_ % 8));
  out.push_back(last_bits);
  out.insert(out.end(), bits_.begin(), bits_.end());
  return out;
}

ColumnarResult<Bytes> encode_delta_of_delta(const std::vector<int64_t>& values) {
  DeltaOfDeltaEncoder enc;
  for (int64_t v : values) VOVA_TRY_VOID(enc.append(v));
  return enc.finish();
}

ColumnarResult<DeltaOfDeltaDecoder> DeltaOfDeltaDecoder::open(ByteSpan column) {
  ByteReader in(column);
  auto has_head = in.option_tag();
  if (!has_head.ok()) return vova::err(ColumnarError::serialize(has_head.error()));
  std::optional<int64_t> head;
  if (*has_head) {
    auto v = in.svarint();
    if (!v.ok()) return vova::err(ColumnarError::serialize(v.error()));
    head = *v;
  }
  auto last_bits = in.byte();
  if (!last_bits.ok() || *last_bits > 8)
    return vova::err(ColumnarError::rle_decode("Invalid DeltaOfDelta input"));
  const ByteSpan bits = in.rest();
  uint64_t bit_len = 0;
  // Three bytes with 3 valid bits in the last give 2 * 8 + 3 = 19. Without bit bytes the length
  // stays 0, whatever last_bits says.
  if (!bits.empty()) bit_len = (bits.size() - 1) * 8 + *last_bits;
  return DeltaOfDeltaDecoder(head, bits, bit_len);
}

bool DeltaOfDeltaDecoder::read_bits(unsigned count, uint64_t& out) {
  // bit_pos_ never passes bit_len_, so this cannot wrap; on false the position and out are
  // unchanged.
  if (bit_len_ - bit_pos_ < count) return false;
  out = 0;
  while (count > 0) {
    const unsigned used = static_cast<unsigned>(bit_pos_ % 8);
    const unsigned room = 8 - used;
    const unsigned take = std::min(room, count);
    const uint8_t byte = bits_[bit_pos_ / 8];
    out = (out << take) | ((byte >> (room - take)) & ((1u << take) - 1));
    bit_pos_ += take;
    count -= take;
  }
  return true;
}

ColumnarResult<std::optional<int64_t>> DeltaOfDeltaDecoder::try_next() {
  if (!started_) {
    started_ = true;
    if (!head_) return std::optional<int64_t>();
    prev_ = *head_;
    return std::optional<int64_t>(*head_);
  }
  if (!head_) return std::optional<int64_t>();
  uint64_t bit;
  // Running out of bits ends the column without an error, and so does a code cut short below.
  if (!read_bits(1, bit)) return std::optional<int64_t>();
  int64_t dod = 0;
  if (bit == 1) {
    // The prefix grows one bit at a time: 10, 110, 1110, 11110, 11111.
    static constexpr unsigned kPayload[5] = {7, 9, 12, 21, 64};
    static constexpr int64_t kOffset[5] = {63, 255, 2047, 1048575, 0};
    unsigned code = 0;
    // code counts the ones after the first: 0 for the prefix 10, up to 4 for 11111, where the loop
    // stops without expecting a closing 0.
    while (code < 4) {
      if (!read_bits(1, bit)) return std::optional<int64_t>();
      if (bit == 0) break;
      ++code;
    }
    uint64_t payload;
    if (!read_bits(kPayload[code], payload)) return std::optional<int64_t>();
    // Undoes the shift made by append; a payload of 0 in the seven-bit code wraps to -63.
    dod = static_cast<int64_t>(payload - static_cast<uint64_t>(kOffset[code]));
    // A shorter code holds the ranges of its offsets; zero has a code of one bit.
    static constexpr int64_t kShorterLow[5] = {0, -63, -255, -2047, -1048575};
    static constexpr int64_t kShorterHigh[5] = {0, 64, 256, 2048, 1048576};
    // A value in a longer code than it needs, such as 5 in nine bits, still decodes. It is only
    // noted for take_canonical_delta_of_delta, because append would have written different bits.
    if (dod >= kShorterLow[code] && dod <= kShorterHigh[code]) shortest_codes_ = false;
  }
  // Wrapping arithmetic: corrupted input may overflow, which must not be undefined.
  prev_delta_ = static_cast<int64_t>(static_cast<uint64_t>(prev_delta_) + static_cast<uint64_t>(dod));
  prev_ = static_cast<int64_t>(static_cast<uint64_t>(prev_) + static_cast<uint64_t>(prev_delta_));
  return std::optional<int64_t>(prev_);
}

ColumnarResult<std::vector<int64_t>> DeltaOfDeltaDecoder::take_n(size_t n) {
  std::vector<int64_t> values;
  // Each value after the head takes at least one bit, so the column can yield no more than
  // bit_len_ + 1 values, however large n is.
  values.reserve(std::min<uint64_t>(n, bit_len_ + 1));
  for (size_t i = 0; i < n; ++i) {
    VOVA_TRY(next, try_next());
    if (!next) {
      return vova::err(
          ColumnarError::rle_decode("The elements of decoder is less than n (" + std::to_string(n) + ")"));
    }
    values.push_back(*next);
  }
  return values;
}

// Reads n values from the front of a span that may continue past them, and succeeds only if
// DeltaOfDeltaEncoder would write the same bytes. open counts bits to the end of the span, so the
// column's own length is known only from bit_pos_ after the values are read.
ColumnarResult<CanonicalDeltaOfDelta> take_canonical_delta_of_delta(ByteSpan column, size_t n) {
  VOVA_TRY(decoder, DeltaOfDeltaDecoder::open(column));
  const auto not_canonical = [] {
    return vova::err(ColumnarError::rle_decode("Invalid DeltaOfDelta input"));
  };
  CanonicalDeltaOfDelta out;
  if (n == 0) {
    // The empty column is two zero bytes, whatever follows.
    if (column.size() < 2 || column[0] != 0 || column[1] != 0) return not_canonical();
    out.bytes = 2;
    return out;
  }
  // A run ending before n values fails as it does when read plainly.
  VOVA_TRY(values, decoder.take_n(n));
  int64_t prev = values[0], prev_delta = 0;
  for (size_t i = 1; i < n; ++i) {
    // The writer refuses a step that leaves 64 bits, so wrapped reads have no written form.
    int64_t delta, dod;
    if (__builtin_sub_overflow(values[i], prev, &delta))
      return vova::err(ColumnarError::rle_encode("delta overflow 64 bits"));
    if (__builtin_sub_overflow(delta, prev_delta, &dod))
      return vova::err(ColumnarError::rle_encode("delta of delta overflow 64 bits"));
    prev = values[i];
    prev_delta = delta;
  }
  // Each code read must be the shortest for its value, the valid-bits byte that of the bits read
  // and the last byte's unused bits clear: then the bytes read are the bytes written.
  Bytes head;
  put_svarint(head, values[0]);
  const uint64_t bits = decoder.bit_pos_;
  const size_t bit_bytes = static_cast<size_t>((bits + 7) / 8);
  const uint8_t last_bits = bits == 0 ? 0 : (bits % 8 == 0 ? 8 : static_cast<uint8_t>(bits % 8));
  const size_t head_end = 1 + head.size();
  // Tag, head, valid-bits byte and bits: 100, 110, 120, 131 takes 1 + 2 + 1 + 3 = 7 bytes.
  out.bytes = head_end + 1 + bit_bytes;
  // The size test must come before the indexing. The head is compared as bytes because a varint
  // padded with needless groups can stand for the same number.
  if (!decoder.shortest_codes_ || column.size() < out.bytes || column[0] != 1 ||
      !std::equal(head.begin(), head.end(), column.begin() + 1) || column[head_end] != last_bits)
    return not_canonical();
  // With 19 bits, 3 are used in the last byte and the mask 0x1F covers the other 5.
  if (bits % 8 != 0 && (column[out.bytes - 1] & ((1u << (8 - bits % 8)) - 1)) != 0) return not_canonical();
  out.values = std::move(values);
  return out;
}

// ----- plain -----

template <class T>
ColumnarResult<std::vector<T>> decode_plain(ByteSpan column) {
  ByteReader in(column);
  auto count = in.uvarint();
  if (!count.ok()) return vova::err(ColumnarError::serialize(count.error()));
  std::vector<T> values;
  // Reserves at most 65536 elements on the word of the input; a count that is too high fails at
  // the first missing element.
  values.reserve(static_cast<size_t>(std::min<uint64_t>(*count, 65536)));
  for (uint64_t i = 0; i < *count; ++i) {
    auto v = ColumnElement<T>::read(in);
    if (!v.ok()) return vova::err(ColumnarError::serialize(v.error()));
    values.push_back(std::move(v).value());
  }
  return values;
}

template ColumnarResult<std::vector<uint8_t>> decode_plain<uint8_t>(ByteSpan);
template ColumnarResult<std::vector<bool>> decode_plain<bool>(ByteSpan);
template ColumnarResult<std::vector<uint32_t>> decode_plain<uint32_t>(ByteSpan);
template ColumnarResult<std::vector<uint64_t>> decode_plain<uint64_t>(ByteSpan);
template ColumnarResult<std::vector<int32_t>> decode_plain<int32_t>(ByteSpan);
template ColumnarResult<std::vector<int64_t>> decode_plain<int64_t>(ByteSpan);
template ColumnarResult<std::vector<std::string>> decode_plain<std::string>(ByteSpan);
template ColumnarResult<std::vector<Bytes>> decode_plain<Bytes>(ByteSpan);

// ----- framing -----

void put_column(Bytes& out, ByteSpan column) { put_byte_string(out, column); }

ColumnarResult<ByteSpan> read_column(ByteReader& in) {
  auto column = in.byte_string();
  if (!column.ok()) return vova::err(ColumnarError::serialize(column.error()));
  return *column;
}

ColumnarResult<uint64_t> read_struct_header(ByteReader& in, uint64_t needed) {
  auto count = in.uvarint();
  if (!count.ok()) return vova::err(ColumnarError::serialize(count.error()));
  // Zero is refused even when needed is 0. The count is returned because it may be larger than
  // needed.
  if (*count == 0 || *count < needed) {
    return vova::err(ColumnarError::serialize_custom("expected " + std::to_string(needed) +
                                                     " fields, found " + std::to_string(*count)));
  }
  return *count;
}

ColumnarResult<std::vector<ByteSpan>> read_batch_columns(ByteReader& in, size_t needed) {
  auto count = in.uvarint();
  if (!count.ok()) return vova::err(ColumnarError::serialize(count.error()));
  if (*count < needed) {
    return vova::err(ColumnarError::serialize_custom("expected " + std::to_string(needed) +
                                                     " columns, found " + std::to_string(*count)));
  }
  std::vector<ByteSpan> columns;
  columns.reserve(needed);
  for (size_t i = 0; i < needed; ++i) {
    VOVA_TRY(column, read_column(in));
    columns.push_back(column);
  }
  // A newer writer's extra columns are passed over, so what follows the batch still reads.
  for (uint64_t i = needed; i < *count; ++i) {
    VOVA_TRY(extra, read_column(in));
    (void)extra;
  }
  return columns;
}

ColumnarError column_deserialize_error(const ColumnarError& e) {
  // The line break stays in the returned error's text as well. Printing is a side effect of
  // building the error, so a second call for one failure would report it twice.
  std::string text = "Column Deserialize Error: " + e.to_string() + "\n";
  std::fputs(text.c_str(), stderr);
  return ColumnarError::serialize_custom(std::move(text));
}

}  // namespace yerl
