// Any bytes either fail to read as a zip archive or give entries that a sticker import can write
// below its folder: regular, safely named files within the size limits. A refusal names its entry;
// a broken archive names none.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "core/zip/zip.h"

namespace {

bool safe(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\' || name.ends_with('/')) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.size() > 1 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  size_t from = 0;
  while (from <= name.size()) {
    const size_t cut = std::min(name.find_first_of("/\\", from), name.size());
    if (name.substr(from, cut - from) == "..") return false;
    from = cut + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using core::zip::Failure;
  const auto list = core::zip::entries(std::span<const uint8_t>(data, size));
  if (!list.ok()) {
    if (list.error().kind == Failure::Kind::NotAZip && !list.error().name.empty()) std::abort();
    return 0;
  }
  uint64_t total = 0;
  for (const auto& entry : *list) {
    if (!safe(entry.path) || entry.path.starts_with("__MACOSX/")) std::abort();
    if (entry.data.size() > core::zip::kMaxEntryBytes) std::abort();
    total += entry.data.size();
  }
  if (total > core::zip::kMaxTotalBytes) std::abort();
  return 0;
}
