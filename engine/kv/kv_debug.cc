/*
 * Renders block metadata, the cache and whole tables as text for debugging, with the table form
 * reusing the block form for each entry of its metadata.
 */
#include "engine/kv/kv_debug.h"

#include "engine/base/debug_forms.h"

namespace yerl {

namespace {

// Gives SharedBytes a function of its own that can be handed to debug_optional.
std::string debug_table_bytes(const SharedBytes& bytes) { return debug_bytes(bytes.view()); }

}  // namespace

// Any compression type other than LZ4 prints as None.
std::string debug_string(const BlockMeta& meta) {
  return DebugRecord("BlockMeta")
      .field("offset", std::to_string(meta.offset))
      .field("is_large", debug_bool(meta.is_large))
      .field("compression_type", meta.compression_type == CompressionType::LZ4 ? "LZ4" : "None")
      .field("first_key", debug_table_bytes(meta.first_key))
      .field("last_key", debug_optional(meta.last_key, debug_table_bytes))
      .finish();
}

// Reads nothing from the cache, so it takes no shard lock. The table form below repeats this text
// as a literal, so the two must be changed together.
std::string debug_string(const BlockCache&) { return "Cache { .. }"; }

std::string debug_string(const SsTable& table) {
  return DebugRecord("SsTable")
      .field("data", debug_table_bytes(table.data()))
      .field("first_key", debug_table_bytes(table.first_key()))
      .field("last_key", debug_table_bytes(table.last_key()))
      .field("meta", debug_list(table.meta(), [](const BlockMeta& m) { return debug_string(m); }))
      .field("meta_offset", std::to_string(table.meta_offset()))
      .field("block_cache", "Cache { .. }")
      .finish();
}

}  // namespace yerl
