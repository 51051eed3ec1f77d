// The hash by which the vault writer knows its own files, and the two readings of front matter
// that merging a regenerated note needs: its lines grouped by top-level key, and one key's list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core::writer {

// The first 12 bytes of the SHA-256 digest as 24 lower-case hexadecimal digits.
std::string content_hash(std::string_view bytes);

}  // namespace core::writer

namespace core::vault {

struct FrontMatterBlock {
  std::string key;
  std::vector<std::string> lines;  // the key's own line first, as written
  bool operator==(const FrontMatterBlock&) const = default;
};

// One block per line that starts with no blank, "#" or "-" and holds a ":"; the lines after it up
// to the next such line belong to it; lines before the first are dropped.
std::vector<FrontMatterBlock> front_matter_blocks(const std::vector<std::string>& lines);

// The items of a block: its key line's value as an inline list (commas inside double quotes
// kept), then its "-" lines; quotes, "#", apostrophes and spaces taken off both ends, empty
// items dropped.
std::vector<std::string> front_matter_values(const std::vector<std::string>& lines);

}  // namespace core::vault
