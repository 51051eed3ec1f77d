// Text forms of the sorted tables' parts (see engine/base/debug_forms.h).
#pragma once

#include <string>

#include "engine/kv/sstable.h"

namespace yerl {

std::string debug_string(const BlockMeta& meta);    // BlockMeta { offset, is_large, ... }
std::string debug_string(const SsTable& table);     // SsTable { data, ..., block_cache }
std::string debug_string(const BlockCache& cache);  // Cache { .. }

}  // namespace yerl
