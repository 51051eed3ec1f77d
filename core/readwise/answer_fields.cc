/*
 * Turns loosely formed parts of an answer into plain values: a malformed number gives none, while
 * unusable tags and blank author pieces are skipped and the rest kept.
 */
#include "core/readwise/answer_fields.h"

#include "core/json/value.h"
#include "core/text/unicode.h"

namespace core::readwise {

namespace {

// In UTF-8 the bytes inside a character have the form 10xxxxxx, so the top two bits are enough to
// tell.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::optional<int64_t> digits_at(std::string_view text, size_t start, size_t count) {
  // Testing `start` first keeps the subtraction from wrapping, and subtracting avoids an overflow
  // in start + count.
  if (start > text.size() || count > text.size() - start) return std::nullopt;
  if (start < text.size() && continuation(text[start])) return std::nullopt;
  if (start + count < text.size() && continuation(text[start + count])) return std::nullopt;
  int64_t value = 0;
  for (const char c : text.substr(start, count)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::vector<std::string> tag_names(const json::Value& tags) {
  std::vector<std::string> out;
  for (const json::Value& tag : tags.items()) {
    auto name = tag.get("name").as_string();
    if (!name) continue;
    const std::string_view trimmed = text::trim_white(*name);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::vector<cite::Person> author_people(const std::vector<std::string_view>& pieces, std::string_view role) {
  std::vector<cite::Person> out;
  for (const std::string_view raw : pieces) {
    const std::string_view piece = text::trim_spaces(raw);
    if (piece.empty()) continue;
    const size_t last = piece.rfind(' ');
    // Without a space there is no family name to split off, and a handle stays whole even when it
    // holds spaces.
    if (last == std::string_view::npos || piece.starts_with('@')) {
      out.push_back(cite::Person::named(std::string(role), std::string(piece)));
      continue;
    }
    // All words but the last, joined by one space, is the text before the last space.
    cite::Person p;
    p.role = role;
    // "Anna Maria Berg" gives the given name "Anna Maria" and the family name "Berg".
    p.given = std::string(piece.substr(0, last));
    p.family = std::string(piece.substr(last + 1));
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace core::readwise
