// Small helpers shared by the key-value store tests.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/kv/bytes.h"
#include "engine/kv/iter.h"

namespace kvtest {

inline yerl::SharedBytes b(std::string_view s) { return yerl::SharedBytes::copy_of(s); }
inline std::string str(yerl::ByteSpan v) { return std::string(v.begin(), v.end()); }
inline std::vector<uint8_t> vec(yerl::ByteSpan v) { return std::vector<uint8_t>(v.begin(), v.end()); }

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The loop ends at the first empty result, so the iterator is used up from the front; pairs are
// copied into strings and outlive it.
inline Pairs drain(yerl::KvIterator& it) {
  Pairs out;
  while (auto p = it.next()) out.emplace_back(str(p->first), str(p->second));
  return out;
}

// Pairs stay in the order next_back() yields them: nothing is reversed here, so a comparison with
// drain() must reverse one side.
inline Pairs drain_back(yerl::KvIterator& it) {
  Pairs out;
  while (auto p = it.next_back()) out.emplace_back(str(p->first), str(p->second));
  return out;
}

}  // namespace kvtest
