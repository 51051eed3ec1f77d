// The columnar codec: tables of records stored column by column, each column compressed with a
// strategy suited to its data. Every strategy is a wire format read by other peers.
//
//   Plain          count, then each element in its own encoding
//   RLE            groups led by a zigzag header k: k > 0 one element standing for k copies,
//                  k < 0 a literal group of -k elements
//   Delta-RLE      RLE of the 128-bit differences between consecutive integers (first from 0)
//   Bool-RLE       lengths of alternating runs, the first counting false values
//   Delta-of-delta bit-packed second differences of 64-bit integers (timestamps)
//
// Framing: a column is embedded as a byte string (varint length, bytes). A structure is a field
// count followed by its fields; a record batch is a column count followed by its columns.
//
// Element encodings (ColumnElement<T>): unsigned integers as unsigned varints, signed ones as
// zigzag varints, u8 and bool as one byte, strings and byte vectors as byte strings.
//
// Decoders never read outside their column and refuse counts above 1,000,000,000 before
// reserving anything for them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/codec/varint.h"

namespace yerl {

class YerlError;

class ColumnarError {
 public:
  // Declaration order.
  enum class Kind : uint8_t {
    SerializeError,
    ColumnarEncodeError,
    ColumnarDecodeError,
    RleEncodeError,
    RleDecodeError,
    InvalidStrategy,
    IOError,
    OverflowError,
    Unknown,
  };

  ColumnarError() : kind_(Kind::Unknown) {}
  static ColumnarError serialize(SerialError e) { return ColumnarError(Kind::SerializeError, {}, e); }
  // A serialiser error carrying its own text (for example a column failure inside a record).
  static ColumnarError serialize_custom(std::string text) {
    return ColumnarError(Kind::SerializeError, std::move(text), std::nullopt);
  }
  static ColumnarError columnar_encode(std::string text) {
    return ColumnarError(Kind::ColumnarEncodeError, std::move(text));
  }
  static ColumnarError columnar_decode(std::string text) {
    return ColumnarError(Kind::ColumnarDecodeError, std::move(text));
  }
  static ColumnarError rle_encode(std::string text) {
    return ColumnarError(Kind::RleEncodeError, std::move(text));
  }
  static ColumnarError rle_decode(std::string text) {
    return ColumnarError(Kind::RleDecodeError, std::move(text));
  }
  static ColumnarError invalid_strategy(uint8_t code) {
    return ColumnarError(Kind::InvalidStrategy, std::to_string(code));
  }
  static ColumnarError io(std::string text) { return ColumnarError(Kind::IOError, std::move(text)); }
  static ColumnarError overflow() { return ColumnarError(Kind::OverflowError, {}); }
  static ColumnarError unknown() { return ColumnarError(Kind::Unknown, {}); }

  Kind kind() const { return kind_; }
  // The byte-level error of a SerializeError that is not custom.
  std::optional<SerialError> serial_error() const { return serial_; }
  // The payload text (empty for the variants without one).
  const std::string& text() const { return text_; }
  std::string to_string() const;

  friend bool operator==(const ColumnarError& a, const ColumnarError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.serial_ == b.serial_;
  }

 private:
  ColumnarError(Kind kind, std::string text, std::optional<SerialError> serial = std::nullopt)
      : kind_(kind), text_(std::move(text)), serial_(serial) {}
  Kind kind_;
  std::string text_;
  std::optional<SerialError> serial_;
};

template <class T>
using ColumnarResult = vova::Result<T, ColumnarError>;

// Codec errors in engine terms: decoding, run-length and overflow errors become DecodeError
// "Failed to decode Columnar: ..."; the rest become Unknown with the codec error's text.
YerlError to_yerl_error(const ColumnarError& e);

// Widened integer arithmetic of the delta strategies.
using i128 = __int128;
using u128 = unsigned __int128;
std::string i128_to_string(i128 v);
i128 saturating_add(i128 a, i128 b);
i128 saturating_sub(i128 a, i128 b);

// The largest run or literal a decoder accepts.
inline constexpr uint64_t kMaxRleCount = 1'000'000'000;

// ---------------------------------------------------------------------------------------------
// Element encodings. Specialised for uint8_t, bool, uint32_t, uint64_t, int32_t, int64_t, i128,
// std::string (UTF-8 checked on reading) and Bytes.
template <class T>
struct ColumnElement {
  static void write(Bytes& out, const T& v);
  static SerialResult<T> read(ByteReader& in);
};

// ---------------------------------------------------------------------------------------------
// Bool-RLE.

class BoolRleEncoder {
 public:
  void append(bool value);
  Bytes finish();

 private:
  Bytes out_;
  bool last_ = false;
  uint64_t run_ = 0;
};

// Values until the input ends. Zero-length runs just flip the value.
class BoolRleDecoder {
 public:
  explicit BoolRleDecoder(ByteSpan input) : in_(input) {}
  explicit BoolRleDecoder(Bytes&&) = delete;  // would borrow a temporary
  // A value, nothing at the end of the column, RleDecodeError for a count above the limit, or
  // SerializeError for a run length that cannot be read.
  ColumnarResult<std::optional<bool>> try_next();
  // Exactly n values and the unread rest of the input.
  ColumnarResult<std::pair<std::vector<bool>, ByteSpan>> take_n_finalize(size_t n);

 private:
  ByteReader in_;
  bool value_ = true;  // flipped before the first run, so the first run counts false values
  uint64_t left_ = 0;
};

// Decodes a whole bool-RLE column. A column holding more than `max_rows` values fails before
// they are expanded: a few bytes can ask for a billion.
ColumnarResult<std::vector<bool>> decode_bool_rle(ByteSpan column, size_t max_rows);
Bytes encode_bool_rle(const std::vector<bool>& values);

// ---------------------------------------------------------------------------------------------
// RLE. Instantiated for the element types of ColumnElement.

template <class T>
class RleEncoder {
 public:
  void append(const T& value);
  Bytes finish();

 private:
  enum class State : uint8_t { Empty, Single, Run, Literal };
  void write_run(const T& value, uint64_t count);
  void write_literal();

  Bytes out_;
  State state_ = State::Empty;
  T value_{};           // Single: the value; Run: the repeated value; Literal: the pending last value
  uint64_t count_ = 0;  // Run: its length
  std::vector<T> literal_;
};

template <class T>
class RleDecoder {
 public:
  explicit RleDecoder(ByteSpan input) : in_(input) {}
  explicit RleDecoder(Bytes&&) = delete;  // would borrow a temporary

  // A value, nothing at the end of the column, or an error.
  ColumnarResult<std::optional<T>> try_next();
  // Exactly n values and the unread rest of the input; fewer fail with
  // "The elements of decoder is less than n ({n})".
  ColumnarResult<std::pair<std::vector<T>, ByteSpan>> decode_n(size_t n);
  // The unread rest of the input.
  ByteSpan rest() const { return in_.rest(); }

 private:
  ByteReader in_;
  bool header_failed_ = false;  // the last failure was an unreadable run header
  uint64_t left_ = 0;
  bool literal_ = false;
  T run_value_{};
};

template <class T>
Bytes encode_rle(const std::vector<T>& values) {
  RleEncoder<T> enc;
  for (const T& v : values) enc.append(v);
  return enc.finish();
}
// Every value of a whole RLE column, failing once it holds more than `max_rows`: a column of a
// few bytes may ask for a billion values per run.
template <class T>
ColumnarResult<std::vector<T>> decode_rle(ByteSpan column, size_t max_rows);

// ---------------------------------------------------------------------------------------------
// Delta-RLE. Integers are widened to 128 bits by their own signedness.

class DeltaRleEncoder {
 public:
  void append(i128 value);
  Bytes finish() { return rle_.finish(); }

 private:
  RleEncoder<i128> rle_;
  i128 prev_ = 0;
};

// T is one of uint64_t, int64_t, uint32_t, int32_t.
template <class T>
class DeltaRleDecoder {
 public:
  explicit DeltaRleDecoder(ByteSpan input) : rle_(input) {}
  explicit DeltaRleDecoder(Bytes&&) = delete;  // would borrow a temporary
  // A value, nothing at the end, or RleDecodeError "{sum} cannot be safely converted from i128".
  ColumnarResult<std::optional<T>> try_next();

 private:
  RleDecoder<i128> rle_;
  i128 sum_ = 0;
};

template <class T>
Bytes encode_delta_rle(const std::vector<T>& values) {
  DeltaRleEncoder enc;
  for (const T& v : values) enc.append(static_cast<i128>(v));
  return enc.finish();
}
// Every value of a whole delta-RLE column, at most `max_rows` of them (see decode_rle).
template <class T>
ColumnarResult<std::vector<T>> decode_delta_rle(ByteSpan column, size_t max_rows);

// ---------------------------------------------------------------------------------------------
// Delta-of-delta for signed 64-bit values.

class DeltaOfDeltaEncoder {
 public:
  // Fails with RleEncodeError when a delta or a delta of deltas leaves 64 bits.
  vova::Result<void, ColumnarError> append(int64_t value);
  Bytes finish();

 private:
  void push_bits(uint64_t bits, unsigned count);

  std::optional<int64_t> head_;
  int64_t prev_ = 0;
  int64_t prev_delta_ = 0;
  Bytes bits_;  // the bit stream, most significant bit first
  uint64_t bit_count_ = 0;
};

struct CanonicalDeltaOfDelta;

class DeltaOfDeltaDecoder {
 public:
  // Reads the head and the valid-bits byte; the rest of the input is the bit stream.
  static ColumnarResult<DeltaOfDeltaDecoder> open(ByteSpan column);
  static ColumnarResult<DeltaOfDeltaDecoder> open(Bytes&&) = delete;  // would borrow a temporary
  // A value or nothing when the column has no more.
  ColumnarResult<std::optional<int64_t>> try_next();
  // Exactly n values; fewer fail with "The elements of decoder is less than n ({n})".
  ColumnarResult<std::vector<int64_t>> take_n(size_t n);

 private:
  DeltaOfDeltaDecoder(std::optional<int64_t> head, ByteSpan bits, uint64_t bit_len)
      : head_(head), bits_(bits), bit_len_(bit_len) {}
  bool read_bits(unsigned count, uint64_t& out);

  friend ColumnarResult<CanonicalDeltaOfDelta> take_canonical_delta_of_delta(ByteSpan, size_t);

  std::optional<int64_t> head_;  // still to be returned
  bool started_ = false;
  bool shortest_codes_ = true;  // every value read so far came in the shortest code for it
  int64_t prev_ = 0;
  int64_t prev_delta_ = 0;
  ByteSpan bits_;
  uint64_t bit_len_ = 0;  // valid bits in the stream
  uint64_t bit_pos_ = 0;
};

ColumnarResult<Bytes> encode_delta_of_delta(const std::vector<int64_t>& values);

struct CanonicalDeltaOfDelta {
  std::vector<int64_t> values;
  size_t bytes = 0;  // of the column
};
// Exactly n values from the start of `column` and the bytes they take, when those bytes are what
// encode_delta_of_delta writes for them; any other input fails. The column has no length of its
// own, so only its written form bounds it.
ColumnarResult<CanonicalDeltaOfDelta> take_canonical_delta_of_delta(ByteSpan column, size_t n);

// ---------------------------------------------------------------------------------------------
// Plain columns.

template <class T>
Bytes encode_plain(const std::vector<T>& values) {
  Bytes out;
  put_uvarint(out, values.size());
  for (const T& v : values) ColumnElement<T>::write(out, v);
  return out;
}
// Reserves room for at most 65,536 elements up front, however large the count.
template <class T>
ColumnarResult<std::vector<T>> decode_plain(ByteSpan column);

// ---------------------------------------------------------------------------------------------
// Framing.

// Appends a column as a byte string.
void put_column(Bytes& out, ByteSpan column);
// Takes one column's bytes as a borrowed slice, advancing past them.
ColumnarResult<ByteSpan> read_column(ByteReader& in);
// Reads a structure's field count; fewer than `needed` (or 0) is a custom decode error.
ColumnarResult<uint64_t> read_struct_header(ByteReader& in, uint64_t needed);
// Reads a record batch's column count and its first `needed` columns; fewer columns announced
// is a custom decode error.
ColumnarResult<std::vector<ByteSpan>> read_batch_columns(ByteReader& in, size_t needed);

// The failure a record reader reports when one of its columns does not decode: writes
// "Column Deserialize Error: {error}\n" to standard error and gives a custom serialiser error
// carrying that text.
ColumnarError column_deserialize_error(const ColumnarError& e);

// Rows from decoded columns: as many as the shortest column holds.
template <class... Cols>
auto assemble_rows(const std::vector<Cols>&... cols) {
  size_t n = SIZE_MAX;
  ((n = std::min(n, cols.size())), ...);
  if (n == SIZE_MAX) n = 0;
  std::vector<std::tuple<Cols...>> rows;
  rows.reserve(n);
  for (size_t i = 0; i < n; ++i) rows.emplace_back(cols[i]...);
  return rows;
}

}  // namespace yerl
