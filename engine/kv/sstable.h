// SsTable: one immutable sorted table, the byte form in which the key-value store travels, and the
// builder that writes one.
//
// Layout, little-endian: "YERL", schema version 0, the blocks back to back in key order, then the
// meta section at `meta_offset`: the u32 block count, one record per block (u32 offset, u16
// first-key length and the first key, a flags byte: bit 7 large-value block, bits 0-6 compression;
// then, unless large, the u16 last-key length and the last key), the u32 checksum of the records,
// and finally `meta_offset` as u32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/result.h"
#include "engine/kv/block.h"
#include "engine/kv/block_cache.h"
#include "engine/kv/bytes.h"
#include "engine/kv/compress.h"
#include "engine/kv/kv_error.h"

namespace yerl {

struct BlockMeta {
  // What a builder knew of a block it wrote, kept in memory only (a table read from bytes knows
  // none): the next export can tell from it, without decoding the block, whether its stored bytes
  // go into the new table as they are.
  struct Shape {
    uint32_t data_size = 0;  // Block::data().size()
    uint32_t len = 0;        // Block::len()
    bool has_empty_value = false;
    CompressionType requested = CompressionType::None;  // what the builder asked for
  };

  uint32_t offset = 0;  // position of the block's first byte in the table
  bool is_large = false;
  CompressionType compression_type = CompressionType::None;  // as stored
  SharedBytes first_key;
  std::optional<SharedBytes> last_key;  // absent for a large-value block
  std::optional<Shape> shape;

  const SharedBytes& last_key_or_first() const { return last_key ? *last_key : first_key; }
};

class SsTable {
 public:
  // Reads the header and the meta section and checks the meta checksum; with `check_blocks` also
  // every block's checksum, with `check_keys` also decodes every block and checks the key order.
  // No block is decoded otherwise. Malformed bytes give a decode or checksum-mismatch error.
  static vova::Result<SsTable, YerlError> import_all(SharedBytes bytes, bool check_keys, bool check_blocks);

  // A copy shares the table bytes and starts with an empty block cache.
  SsTable(const SsTable& other);
  SsTable& operator=(const SsTable& other);
  SsTable(SsTable&&) noexcept = default;
  SsTable& operator=(SsTable&&) noexcept = default;
  ~SsTable();

  // The value stored under exactly `key` (possibly empty), or none. Fails only when the block it
  // lies in does not decode, which a table imported without block checks may hold.
  vova::Result<std::optional<SharedBytes>, YerlError> get(ByteSpan key) const;
  vova::Result<bool, YerlError> contains_key(ByteSpan key) const;

  // Block i < block_count(), decoded on first use and kept in the cache.
  vova::Result<BlockPtr, YerlError> block(size_t i) const;
  // The last block whose first key is <= key (block 0 when none is): where a forward scan starts.
  size_t find_block_idx(ByteSpan key) const;
  // The first block whose last key is > key, at most the last block: where a backward scan starts.
  size_t find_back_block_idx(ByteSpan key) const;

  size_t block_count() const { return meta_.size(); }
  const SharedBytes& data() const { return data_; }
  const SharedBytes& first_key() const { return first_key_; }
  const SharedBytes& last_key() const { return last_key_; }
  const std::vector<BlockMeta>& meta() const { return meta_; }
  size_t meta_offset() const { return meta_offset_; }

 private:
  friend class SsTableBuilder;
  SsTable(SharedBytes data, std::vector<BlockMeta> meta, size_t meta_offset);
  // The stored bytes of block i, checksum included.
  SharedBytes block_bytes(size_t i) const;

  SharedBytes data_;                   // the whole table
  SharedBytes first_key_;              // first key of block 0; empty without blocks
  SharedBytes last_key_;               // last key of the last block; empty without blocks
  std::vector<BlockMeta> meta_;        // one per block, in block order
  size_t meta_offset_ = 0;             // position of the meta section
  std::unique_ptr<BlockCache> cache_;  // never null
};

class SsTableBuilder {
 public:
  SsTableBuilder(size_t block_size, CompressionType compression_type, bool should_encode_none);

  void reserve(size_t bytes) { data_.reserve(bytes); }

  // Adds one entry; keys must come in strictly ascending order. Empty keys are ignored, and so are
  // empty values unless should_encode_none. A key longer than the format holds is an error.
  KvStatus add(ByteSpan key, ByteSpan value);
  // Adds the entries of a block of another table, copying its stored bytes when it is large enough
  // to stand alone and holds no empty value that should be dropped.
  KvStatus add_block(const Block& block);
  // Adds block i of `table` as add_block would, answering false (and adding nothing) when that
  // cannot be told without decoding it: its shape is unknown or another compression was asked.
  vova::Result<bool, YerlError> add_stored_block(const SsTable& table, size_t i);
  bool is_empty() const { return meta_.empty() && block_builder_.is_empty(); }
  // Finishes the table; fails when it would exceed the 4 GiB the format addresses.
  vova::Result<SsTable, YerlError> build() &&;

 private:
  KvStatus finish_block();
  KvStatus add_new_block(const Block& block);

  BlockBuilder block_builder_;
  std::vector<uint8_t> data_;  // the table so far, header first
  std::vector<BlockMeta> meta_;
  std::vector<uint8_t> first_key_;  // first key of the current block; empty when it is empty
  std::vector<uint8_t> last_key_;   // last key of the current block
  size_t block_size_;
  CompressionType compression_type_;  // attempted for every block
  bool should_encode_none_;
};

}  // namespace yerl
