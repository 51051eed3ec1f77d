/*
 * Splits front matter into keyed blocks, reads the values out of one, and hashes content. A block
 * keeps its key line first and its further lines after it, which is the order front_matter_values
 * reads.
 */
#include "core/vault/front_matter.h"

#include "core/sync/primitives.h"
#include "core/text/unicode.h"

namespace core::writer {

std::string content_hash(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto digest = crypto::sha256(crypto::bytes_of(bytes));
  std::string out;
  // Only 12 of the digest's 32 bytes are used, giving 24 hex digits.
  for (size_t i = 0; i < 12; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace core::writer

namespace core::vault {

namespace {

// `loose` is a set of characters; a text made of nothing else gives an empty view.
std::string_view trimmed_of(std::string_view text, std::string_view loose) {
  size_t first = text.find_first_not_of(loose);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(loose) + 1 - first);
}

}  // namespace

std::vector<FrontMatterBlock> front_matter_blocks(const std::vector<std::string>& lines) {
  std::vector<FrontMatterBlock> blocks;
  for (const std::string& line : lines) {
    bool starts = !line.empty() && line[0] != '\t' && line[0] != ' ' && line[0] != '#' && line[0] != '-' &&
                  line.find(':') != std::string::npos;
    if (starts) {
      blocks.push_back(
          FrontMatterBlock{std::string(text::trim_spaces(line.substr(0, line.find(':')))), {line}});
    } else if (!blocks.empty()) {
      // List items, comments and indented lines belong to the key above; those before the first
      // key are dropped.
      blocks.back().lines.push_back(line);
    }
  }
  return blocks;
}

std::vector<std::string> front_matter_values(const std::vector<std::string>& lines) {
  std::vector<std::string> items;
  if (lines.empty()) return items;
  constexpr std::string_view kLoose = " \"#'";
  auto add = [&](std::string_view item) {
    item = trimmed_of(item, kLoose);
    if (!item.empty()) items.emplace_back(item);
  };

  size_t colon = lines[0].find(':');
  std::string_view value =
      colon == std::string::npos ? std::string_view() : std::string_view(lines[0]).substr(colon + 1);
  value = trimmed_of(value, " []");
  std::string item;
  bool quoted = false;
  // Commas inside double quotes don't split: [a, "b, c"] gives the two items a and b, c.
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      add(item);
      item.clear();
    } else {
      item += c;
    }
  }
  // An item whose quote never closes is dropped with the rest after that quote.
  if (!quoted) add(item);

  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = text::trim_spaces(lines[i]);
    // A list line is one item, commas and all: "- a, b" gives "a, b".
    if (line.starts_with("-")) add(line.substr(1));
  }
  return items;
}

}  // namespace core::vault
