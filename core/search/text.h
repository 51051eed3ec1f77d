// The search form of texts and their words, and the kinds of searchable entries. Everything search
// compares (field texts, query words, kind words) goes through `fold` first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::search {

// The fifteen kinds of entries; the order is the order kinds are listed in anywhere in search.
enum class Kind : uint8_t {
  Note,
  Words,
  Quote,
  Paper,
  Link,
  Video,
  Post,
  Repo,
  Pdf,
  File,
  Picture,
  Archived,
  Obsidian,
  Handwriting,
  Page,
};
inline constexpr int kKindCount = 15;
// The code stored for an entry without a kind.
inline constexpr uint8_t kNoKind = 255;

std::string_view kind_word(Kind kind);
// The kind whose word is exactly `word`, case included.
std::optional<Kind> kind_of(std::string_view word);
// The kinds a folded query word names, synonyms first, in code order; none when it names none.
std::optional<std::vector<Kind>> query_kinds(std::string_view word);

// Each character's full lower case on its own (no final-sigma context), then NFKC of the whole.
std::string fold(std::string_view text);

// A letter or digit of any script: ASCII alphanumerics, Unicode Alphabetic, or a numeric type.
bool is_word_char(char32_t c);
// ASCII letters and Unicode Alphabetic; digits and punctuation are not letters.
bool is_letter(char32_t c);
// The maximal runs of word characters of `text`, in order, as parts of it.
std::vector<std::string_view> words(std::string_view text);

// The code points of `text`; a malformed byte reads as U+FFFD.
std::u32string code_points(std::string_view text);

}  // namespace core::search
