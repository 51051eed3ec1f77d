// One block of a sorted table: a run of entries in key order (a normal block) or a single entry
// whose value is too long for one (a large-value block), and the builder that fills one.
//
// Uncompressed form of a normal block: the entries area, then one u16 offset per entry, then the
// u16 entry count. Entry 0 is the value of the block's first key alone; entry i >= 1 is a u8 count
// of bytes shared with the first key, the u16 suffix length, the suffix, then the value, which
// runs to the next entry. A large-value block is its value alone. The stored form (that form or
// an LZ4 frame of it) is followed by its u32 checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/result.h"
#include "engine/kv/bytes.h"
#include "engine/kv/compress.h"
#include "engine/kv/kv_error.h"

namespace yerl {

class Block {
 public:
  // The block's stored bytes (checksum included) and how they are compressed, kept for blocks read
  // from a table so that an export can write them again without recompressing.
  struct Encoded {
    SharedBytes stored;
    CompressionType type = CompressionType::None;
  };

  // Requires at least one entry; `offsets[0]` is 0.
  static Block normal(SharedBytes data, std::vector<uint16_t> offsets, SharedBytes first_key);
  static Block large(SharedBytes key, SharedBytes value);

  // Decodes the stored bytes of one block (checksum included, not checked here). Malformed bytes
  // give a decode error; a block that decodes has well-formed entries in strictly ascending order.
  static vova::Result<Block, YerlError> decode(const SharedBytes& stored, bool is_large,
                                               const SharedBytes& first_key, CompressionType type);

  bool is_large() const { return is_large_; }
  size_t len() const { return is_large_ ? 1 : offsets_.size(); }
  const SharedBytes& first_key() const { return first_key_; }
  SharedBytes last_key() const { return key_at(len() - 1); }
  // The entries area of a normal block, the value of a large one.
  const SharedBytes& data() const { return data_; }
  const std::optional<Encoded>& encoded() const { return encoded_; }

  // Entry i < len(): its key (assembled) and its value (sharing the block's bytes).
  SharedBytes key_at(size_t i) const;
  SharedBytes value_at(size_t i) const;
  // Compares entry i's key with `key` without assembling it.
  int compare_key_at(size_t i, ByteSpan key) const;

  // The first entry whose key is >= `key`, or len() when there is none.
  size_t seek_ge(ByteSpan key) const;
  // The last entry whose key is <= `key`, or -1 when there is none.
  std::ptrdiff_t seek_le(ByteSpan key) const;

  // Appends the stored form and its checksum to `out`, reusing the encoded form when it was stored
  // with `requested`. LZ4 that does not shrink the block is dropped for None. Answers the type used.
  CompressionType encode(std::vector<uint8_t>& out, CompressionType requested) const;

 private:
  Block() = default;
  struct EntryLayout {
    size_t shared;
    size_t suffix_start;
    size_t suffix_len;
    size_t value_start;
    size_t value_end;
  };
  EntryLayout layout(size_t i) const;

  bool is_large_ = false;
  SharedBytes first_key_;          // the key of entry 0
  SharedBytes data_;               // entries area, or the value of a large block
  std::vector<uint16_t> offsets_;  // start of each entry in data_; empty for a large block
  std::optional<Encoded> encoded_;
};

using BlockPtr = std::shared_ptr<const Block>;

class BlockBuilder {
 public:
  explicit BlockBuilder(size_t block_size) : block_size_(block_size) {}

  // Takes the entry into the block, or answers false when the block is full or the key is empty;
  // the caller then finishes this block and starts another. Keys must come in ascending order.
  bool add(ByteSpan key, ByteSpan value);
  bool is_empty() const { return offsets_.empty() && !is_large_; }
  bool is_large() const { return is_large_; }
  // The size the block would have uncompressed, as the table builder estimates it.
  size_t estimated_size() const { return is_large_ ? data_.size() : data_.size() + 2 * offsets_.size() + 6; }
  // Requires !is_empty().
  Block build() &&;

 private:
  std::vector<uint8_t> data_;       // entries area, or the value of a large block
  std::vector<uint16_t> offsets_;   // start of each entry in data_
  std::vector<uint8_t> first_key_;  // empty until the first entry
  size_t block_size_;               // target block size in bytes
  bool is_large_ = false;
};

}  // namespace yerl
