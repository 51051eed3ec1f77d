#include "engine/kv/sstable.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/kv/format.h"

namespace yerl {

namespace {

constexpr uint32_t kMaxBlockCount = 10'000'000;
constexpr size_t kMinMetaRecord = 7;  // u32 offset, u16 key length, flags
constexpr uint8_t kLargeFlag = 0x80;

YerlError invalid_table_bytes() { return YerlError::decode_error("Invalid bytes"); }

// Reads the meta section front to back; every read is checked against what remains.
class MetaReader {
 public:
  MetaReader(const SharedBytes& bytes, size_t pos, size_t end) : bytes_(bytes), pos_(pos), end_(end) {}
  size_t remaining() const { return end_ - pos_; }
  bool u8(uint8_t& v) {
    if (remaining() < 1) return false;
    v = bytes_[pos_++];
    return true;
  }
  bool u16(uint16_t& v) {
    if (remaining() < 2) return false;
    v = get_u16(bytes_.data() + pos_);
    pos_ += 2;
    return true;
  }
  bool u32(uint32_t& v) {
    if (remaining() < 4) return false;
    v = get_u32(bytes_.data() + pos_);
    pos_ += 4;
    return true;
  }
  bool key(SharedBytes& v) {
    uint16_t n = 0;
    if (!u16(n) || remaining() < n) return false;
    v = bytes_.slice(pos_, pos_ + n);
    pos_ += n;
    return true;
  }

 private:
  const SharedBytes& bytes_;
  size_t pos_;
  size_t end_;
};

KvStatus check_table_size(size_t size) {
  if (size > kMaxTableSize) {
    return vova::err(YerlError(YerlError::ArgErr{"a sorted table of " + std::to_string(size) +
                                                 " bytes is larger than the 4 GiB its format can address"}));
  }
  return kv_done();
}

}  // namespace

SsTable::SsTable(SharedBytes data, std::vector<BlockMeta> meta, size_t meta_offset)
    : data_(std::move(data)),
      meta_(std::move(meta)),
      meta_offset_(meta_offset),
      cache_(std::make_unique<BlockCache>()) {
  if (!meta_.empty()) {
    first_key_ = meta_.front().first_key;
    last_key_ = meta_.back().last_key_or_first();
  }
}

SsTable::SsTable(const SsTable& other)
    : data_(other.data_),
      first_key_(other.first_key_),
      last_key_(other.last_key_),
      meta_(other.meta_),
      meta_offset_(other.meta_offset_),
      cache_(std::make_unique<BlockCache>()) {}

SsTable& SsTable::operator=(const SsTable& other) {
  if (this != &other) *this = SsTable(other);
  return *this;
}

SsTable::~SsTable() = default;

vova::Result<SsTable, YerlError> SsTable::import_all(SharedBytes bytes, bool check_keys, bool check_blocks) {
  const size_t len = bytes.size();
  if (len < 9) return vova::err(YerlError::decode_error("Invalid sstable bytes"));
  if (std::memcmp(bytes.data(), kTableMagic, sizeof kTableMagic) != 0) {
    return vova::err(YerlError::decode_error("Invalid magic number"));
  }
  if (bytes[4] != kTableSchemaVersion) {
    return vova::err(YerlError::decode_error("Invalid schema version " + std::to_string(bytes[4]) +
                                             ", current support max version is " +
                                             std::to_string(kTableSchemaVersion)));
  }
  const size_t meta_offset = get_u32(bytes.data() + len - 4);
  if (meta_offset >= len - 4) return vova::err(invalid_table_bytes());
  const size_t meta_len = len - 4 - meta_offset;  // count, records and their checksum
  if (meta_len < 8) return vova::err(invalid_table_bytes());
  const uint32_t count = get_u32(bytes.data() + meta_offset);
  if (count > kMaxBlockCount || meta_len - 8 < kMinMetaRecord * size_t{count}) {
    return vova::err(invalid_table_bytes());
  }
  const uint32_t computed = table_checksum(bytes.view().subspan(meta_offset + 4, meta_len - 8));
  // Checked before the records are parsed, so that damage anywhere in them reads as damage rather
  // than as whatever a changed length or flags byte would make of the rest.
  if (get_u32(bytes.data() + len - 8) != computed)
    return vova::err(YerlError(YerlError::DecodeChecksumMismatchError{}));

  MetaReader in(bytes, meta_offset + 4, len - 4);
  std::vector<BlockMeta> meta(count);
  for (BlockMeta& m : meta) {
    uint8_t flags = 0;
    if (!in.u32(m.offset) || !in.key(m.first_key) || !in.u8(flags)) return vova::err(invalid_table_bytes());
    m.is_large = (flags & kLargeFlag) != 0;
    if (!m.is_large) {
      SharedBytes last;
      if (!in.key(last)) return vova::err(invalid_table_bytes());
      m.last_key = std::move(last);
    }
    const uint8_t type = flags & 0x7F;
    if (type > static_cast<uint8_t>(CompressionType::LZ4)) {
      return vova::err(YerlError::decode_error("Invalid compression type: " + std::to_string(type)));
    }
    m.compression_type = static_cast<CompressionType>(type);
  }
  uint32_t stored = 0;
  if (!in.u32(stored)) return vova::err(invalid_table_bytes());
  if (stored != computed) return vova::err(YerlError(YerlError::DecodeChecksumMismatchError{}));

  for (size_t i = 0; i < meta.size(); ++i) {
    const size_t offset = meta[i].offset;
    const size_t next = i + 1 < meta.size() ? meta[i + 1].offset : meta_offset;
    if (offset < kTableHeaderSize || next <= offset || next - offset < 4 || next > meta_offset) {
      return vova::err(invalid_table_bytes());
    }
  }

  SsTable table(std::move(bytes), std::move(meta), meta_offset);
  if (check_keys) {
    for (size_t i = 0; i < table.meta_.size(); ++i) {
      const BlockMeta& m = table.meta_[i];
      VOVA_TRY(block, Block::decode(table.block_bytes(i), m.is_large, m.first_key, m.compression_type));
      const SharedBytes last = block.last_key();
      if (last != m.last_key_or_first() || bytes_less(last, m.first_key) ||
          (i > 0 && !bytes_less(table.meta_[i - 1].last_key_or_first(), m.first_key))) {
        return vova::err(invalid_table_bytes());
      }
    }
  }
  if (check_blocks) {
    for (size_t i = 0; i < table.meta_.size(); ++i) {
      const SharedBytes stored_block = table.block_bytes(i);
      const size_t body = stored_block.size() - 4;
      if (get_u32(stored_block.data() + body) != table_checksum(stored_block.view().first(body))) {
        return vova::err(YerlError(YerlError::DecodeChecksumMismatchError{}));
      }
    }
  }
  return table;
}

SharedBytes SsTable::block_bytes(size_t i) const {
  const size_t next = i + 1 < meta_.size() ? meta_[i + 1].offset : meta_offset_;
  return data_.slice(meta_[i].offset, next);
}

vova::Result<BlockPtr, YerlError> SsTable::block(size_t i) const {
  return cache_->get_or_insert(i, [&]() {
    const BlockMeta& m = meta_[i];
    return Block::decode(block_bytes(i), m.is_large, m.first_key, m.compression_type);
  });
}

size_t SsTable::find_block_idx(ByteSpan key) const {
  auto it = std::upper_bound(meta_.begin(), meta_.end(), key,
                             [](ByteSpan k, const BlockMeta& m) { return bytes_less(k, m.first_key); });
  return it == meta_.begin() ? 0 : static_cast<size_t>(it - meta_.begin()) - 1;
}

size_t SsTable::find_back_block_idx(ByteSpan key) const {
  auto it = std::partition_point(meta_.begin(), meta_.end(),
                                 [&](const BlockMeta& m) { return !bytes_less(key, m.last_key_or_first()); });
  const size_t n = static_cast<size_t>(it - meta_.begin());
  return meta_.empty() ? 0 : std::min(n, meta_.size() - 1);
}

vova::Result<std::optional<SharedBytes>, YerlError> SsTable::get(ByteSpan key) const {
  if (meta_.empty() || bytes_less(key, first_key_) || bytes_less(last_key_, key)) {
    return std::optional<SharedBytes>();
  }
  VOVA_TRY(block, this->block(find_block_idx(key)));
  const size_t i = block->seek_ge(key);
  if (i < block->len() && block->compare_key_at(i, key) == 0)
    return std::optional<SharedBytes>(block->value_at(i));
  return std::optional<SharedBytes>();
}

vova::Result<bool, YerlError> SsTable::contains_key(ByteSpan key) const {
  if (meta_.empty() || bytes_less(key, first_key_) || bytes_less(last_key_, key)) return false;
  VOVA_TRY(block, this->block(find_block_idx(key)));
  const size_t i = block->seek_ge(key);
  return i < block->len() && block->compare_key_at(i, key) == 0;
}

SsTableBuilder::SsTableBuilder(size_t block_size, CompressionType compression_type, bool should_encode_none)
    : block_builder_(block_size),
      block_size_(block_size),
      compression_type_(compression_type),
      should_encode_none_(should_encode_none) {
  data_.assign(std::begin(kTableMagic), std::end(kTableMagic));
  data_.push_back(kTableSchemaVersion);
}

KvStatus SsTableBuilder::add(ByteSpan key, ByteSpan value) {
  if (key.empty() || (value.empty() && !should_encode_none_)) return kv_done();
  if (key.size() > kMaxKeyLength) {
    return vova::err(YerlError(YerlError::ArgErr{"a key of " + std::to_string(key.size()) +
                                                 " bytes is longer than the 65535 a sorted table holds"}));
  }
  if (first_key_.empty()) first_key_.assign(key.begin(), key.end());
  if (block_builder_.add(key, value)) {
    last_key_.assign(key.begin(), key.end());
    return kv_done();
  }
  VOVA_TRY_VOID(finish_block());
  if (!block_builder_.add(key, value))
    YERL_INTERNAL_ERROR("assertion failed: self.block_builder.add(&key, &value)");
  first_key_.assign(key.begin(), key.end());
  last_key_.assign(key.begin(), key.end());
  return kv_done();
}

KvStatus SsTableBuilder::add_block(const Block& block) {
  const size_t candidate =
      block_builder_.estimated_size() + block.data().size() + (block.is_large() ? 8 : 8 * block.len());
  bool whole = candidate >= block_size_;
  if (whole && !should_encode_none_) {
    for (size_t i = 0; i < block.len() && whole; ++i) whole = !block.value_at(i).empty();
  }
  if (!whole) {
    for (size_t i = 0; i < block.len(); ++i) VOVA_TRY_VOID(add(block.key_at(i), block.value_at(i)));
    return kv_done();
  }
  VOVA_TRY_VOID(finish_block());
  const SharedBytes first = block.first_key();
  const SharedBytes last = block.last_key();
  first_key_.assign(first.data(), first.data() + first.size());
  last_key_.assign(last.data(), last.data() + last.size());
  return add_new_block(block);
}

vova::Result<bool, YerlError> SsTableBuilder::add_stored_block(const SsTable& table, size_t i) {
  const BlockMeta& from = table.meta_[i];
  if (!from.shape || from.shape->requested != compression_type_) return false;
  // The choice add_block makes; a block this builder's kind wrote with the same compression asked
  // for encodes again to the bytes it was stored as.
  const BlockMeta::Shape& shape = *from.shape;
  const size_t candidate =
      block_builder_.estimated_size() + shape.data_size + (from.is_large ? 8 : 8 * size_t{shape.len});
  if (candidate < block_size_ || (!should_encode_none_ && shape.has_empty_value)) return false;
  VOVA_TRY_VOID(finish_block());
  const size_t offset = data_.size();
  VOVA_TRY_VOID(check_table_size(offset));
  const SharedBytes stored = table.block_bytes(i);
  data_.insert(data_.end(), stored.data(), stored.data() + stored.size());
  BlockMeta m;
  m.offset = static_cast<uint32_t>(offset);
  m.is_large = from.is_large;
  m.compression_type = from.compression_type;
  // Keys of blocks a builder wrote are bytes of their own, not slices of the old table's.
  m.first_key = from.first_key;
  m.last_key = from.last_key;
  m.shape = shape;
  meta_.push_back(std::move(m));
  VOVA_TRY_VOID(check_table_size(data_.size()));
  return true;
}

KvStatus SsTableBuilder::finish_block() {
  if (block_builder_.is_empty()) return kv_done();
  BlockBuilder full = std::exchange(block_builder_, BlockBuilder(block_size_));
  return add_new_block(std::move(full).build());
}

KvStatus SsTableBuilder::add_new_block(const Block& block) {
  if (!block_builder_.is_empty()) YERL_INTERNAL_ERROR("assertion failed: self.block_builder.is_empty()");
  const size_t offset = data_.size();
  VOVA_TRY_VOID(check_table_size(offset));
  BlockMeta m;
  m.offset = static_cast<uint32_t>(offset);
  m.is_large = block.is_large();
  m.compression_type = block.encode(data_, compression_type_);
  m.first_key = SharedBytes(std::exchange(first_key_, {}));
  if (!m.is_large) m.last_key = SharedBytes(std::exchange(last_key_, {}));
  BlockMeta::Shape shape;
  shape.data_size = static_cast<uint32_t>(block.data().size());
  shape.len = static_cast<uint32_t>(block.len());
  for (size_t i = 0; i < block.len() && !shape.has_empty_value; ++i)
    shape.has_empty_value = block.value_at(i).empty();
  shape.requested = compression_type_;
  m.shape = shape;
  meta_.push_back(std::move(m));
  return check_table_size(data_.size());
}

vova::Result<SsTable, YerlError> SsTableBuilder::build() && {
  VOVA_TRY_VOID(finish_block());
  const size_t meta_offset = data_.size();
  VOVA_TRY_VOID(check_table_size(meta_offset + 4));
  put_u32(data_, static_cast<uint32_t>(meta_.size()));
  for (const BlockMeta& m : meta_) {
    put_u32(data_, m.offset);
    put_u16(data_, static_cast<uint16_t>(m.first_key.size()));
    data_.insert(data_.end(), m.first_key.data(), m.first_key.data() + m.first_key.size());
    data_.push_back(
        static_cast<uint8_t>((m.is_large ? kLargeFlag : 0) | static_cast<uint8_t>(m.compression_type)));
    if (!m.is_large) {
      put_u16(data_, static_cast<uint16_t>(m.last_key->size()));
      data_.insert(data_.end(), m.last_key->data(), m.last_key->data() + m.last_key->size());
    }
  }
  put_u32(data_, table_checksum(ByteSpan(data_).subspan(meta_offset + 4)));
  put_u32(data_, static_cast<uint32_t>(meta_offset));
  VOVA_TRY_VOID(check_table_size(data_.size()));
  // The store holds the table it exported for as long as it lives: not the slack of a buffer grown
  // by doubling.
  if (data_.capacity() - data_.size() > data_.size() / 16) data_.shrink_to_fit();
  return SsTable(SharedBytes(std::move(data_)), std::move(meta_), meta_offset);
}

}  // namespace yerl
