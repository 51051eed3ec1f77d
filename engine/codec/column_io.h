// Column writers and readers of the record encoders: each column is one byte-string field (varint
// length, then the column's bytes) in the surrounding record.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/base/internal_string.h"
#include "engine/codec/columnar.h"

namespace yerl {

// Writers: each appends one column field and fails only when its encoder does.
struct DeltaRleColumn {
  static void serialize(Bytes& out, const std::vector<uint64_t>& values);
  static void serialize(Bytes& out, const std::vector<int32_t>& values);
  static void serialize(Bytes& out, const std::vector<uint32_t>& values);
};
struct BoolRleColumn {
  static void serialize(Bytes& out, const std::vector<bool>& values);
};
struct PlainColumn {
  // Element count, then each value as an unsigned varint.
  static void serialize(Bytes& out, const std::vector<uint64_t>& values);
};
struct ColumnPairTable {
  // The column count 2, then the 64-bit values and the 32-bit values, each a delta-RLE column.
  static void serialize(Bytes& out, const std::vector<std::pair<uint64_t, uint32_t>>& rows);
};

// Readers. A column that fails to decode reports "Column Deserialize Error: ..." on standard error
// and fails with that text; a failure of the framing itself (end of input, bad varint or UTF-8)
// fails without the line.
ColumnarResult<std::vector<uint64_t>> read_delta_rle_u64_column(ByteReader& in, size_t max_rows);
ColumnarResult<std::vector<int32_t>> read_delta_rle_i32_column(ByteReader& in, size_t max_rows);
ColumnarResult<std::vector<uint64_t>> read_plain_u64_column(ByteReader& in);
// A byte-string element: held inline up to 7 bytes, interned beyond.
ColumnarResult<InternalString> read_string_element(ByteReader& in);
ColumnarResult<Bytes> read_bytes_element(ByteReader& in);
// A column count of at least 2, then the first two columns as borrowed slices.
ColumnarResult<std::pair<ByteSpan, ByteSpan>> read_two_column_table(ByteReader& in);

}  // namespace yerl
