/*
 * Joins the column codecs to the record format. Writers encode a whole column and append it as one
 * length-prefixed field, and readers take such a field off the front and decode it. Since the
 * field is cut out first, a column's decoder cannot read into the field after it. Integer and
 * string results own their values, while read_two_column_table returns slices that live only as
 * long as the input.
 */
#include "engine/codec/column_io.h"

namespace yerl {

void DeltaRleColumn::serialize(Bytes& out, const std::vector<uint64_t>& values) {
  put_column(out, encode_delta_rle(values));
}
void DeltaRleColumn::serialize(Bytes& out, const std::vector<int32_t>& values) {
  put_column(out, encode_delta_rle(values));
}
void DeltaRleColumn::serialize(Bytes& out, const std::vector<uint32_t>& values) {
  put_column(out, encode_delta_rle(values));
}
void BoolRleColumn::serialize(Bytes& out, const std::vector<bool>& values) {
  put_column(out, encode_bool_rle(values));
}
void PlainColumn::serialize(Bytes& out, const std::vector<uint64_t>& values) {
  put_column(out, encode_plain(values));
}

void ColumnPairTable::serialize(Bytes& out, const std::vector<std::pair<uint64_t, uint32_t>>& rows) {
  std::vector<uint64_t> first;
  std::vector<uint32_t> second;
  first.reserve(rows.size());
  second.reserve(rows.size());
  // Rows (5, 1) and (6, 1) become the columns 5, 6 and 1, 1; the reader tells them apart by order
  // alone.
  for (const auto& [a, b] : rows) first.push_back(a), second.push_back(b);
  put_uvarint(out, 2);
  DeltaRleColumn::serialize(out, first);
  DeltaRleColumn::serialize(out, second);
}

namespace {

template <class T>
ColumnarResult<std::vector<T>> read_column_with(ByteReader& in, size_t max_rows,
                                                ColumnarResult<std::vector<T>> (*decode)(ByteSpan, size_t)) {
  // A framing failure returns from here directly; only a failure of decode goes through
  // column_deserialize_error, which also prints it.
  VOVA_TRY(column, read_column(in));
  auto values = decode(column, max_rows);
  if (!values.ok()) return vova::err(column_deserialize_error(values.error()));
  return std::move(values).value();
}

}  // namespace

ColumnarResult<std::vector<uint64_t>> read_delta_rle_u64_column(ByteReader& in, size_t max_rows) {
  return read_column_with<uint64_t>(in, max_rows, &decode_delta_rle<uint64_t>);
}
ColumnarResult<std::vector<int32_t>> read_delta_rle_i32_column(ByteReader& in, size_t max_rows) {
  // A value beyond 32 bits fails the range check in DeltaRleDecoder instead of being cut.
  return read_column_with<int32_t>(in, max_rows, &decode_delta_rle<int32_t>);
}
ColumnarResult<std::vector<uint64_t>> read_plain_u64_column(ByteReader& in) {
  VOVA_TRY(column, read_column(in));
  // Takes no row limit: each element uses at least one byte, so the column's length bounds the
  // count.
  auto values = decode_plain<uint64_t>(column);
  if (!values.ok()) return vova::err(column_deserialize_error(values.error()));
  return std::move(values).value();
}

ColumnarResult<InternalString> read_string_element(ByteReader& in) {
  auto text = in.utf8_string();
  if (!text.ok()) return vova::err(ColumnarError::serialize(text.error()));
  return InternalString(*text);
}

ColumnarResult<Bytes> read_bytes_element(ByteReader& in) {
  auto bytes = in.byte_string();
  if (!bytes.ok()) return vova::err(ColumnarError::serialize(bytes.error()));
  return Bytes(bytes->begin(), bytes->end());
}

ColumnarResult<std::pair<ByteSpan, ByteSpan>> read_two_column_table(ByteReader& in) {
  // Further columns are skipped by read_batch_columns, which leaves the reader after the whole
  // table.
  VOVA_TRY(columns, read_batch_columns(in, 2));
  return std::make_pair(columns[0], columns[1]);
}

}  // namespace yerl
