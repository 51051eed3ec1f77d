/*
 * Turns free text into names that a disk and a wiki link accept. `note_name` does the main work:
 * it blanks and collapses characters, strips dots, then cuts to length. `folder_parts` runs it on
 * each piece of a path, and `safe_folder` joins the results. The remaining functions choose a
 * sheet's title, escape a link label and pick a picture's file name.
 */
#include "core/vault/note_names.h"

#include <unicode/uchar.h>

#include "core/store/folder_names.h"
#include "core/store/paths.h"
#include "core/text/unicode.h"

namespace core::store {

std::string sheet_title(const std::optional<std::string>& name, double created, int32_t offset) {
  if (name && !text::trim_spaces(*name).empty()) return *name;
  return "Sheet " + folder_name(offset, created);
}

}  // namespace core::store

namespace core::vault {

namespace {

constexpr size_t kMostCharacters = 120;
// Linux names hold 255 bytes; this leaves room for " 2", " (edited 3).md" and ".{name}.writing".
constexpr size_t kMostBytes = 200;

bool blanked(char32_t c) {
  switch (c) {
    case '*':
    case '"':
    case '\\':
    case '/':
    case '<':
    case '>':
    case ':':
    case '|':
    case '?':
    case '#':
    case '^':
    case '[':
    case ']':
      return true;
    default:
      return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  }
}

}  // namespace

std::string note_name(std::string_view title) {
  std::string name;
  bool gap = false;
  for (size_t at = 0; at < title.size();) {
    size_t length = 0;
    char32_t c = text::decode_at(title, at, length);
    if (blanked(c) || u_isUWhiteSpace(static_cast<UChar32>(c))) {
      gap = true;
    } else {
      // The space waits until a kept character follows, so gaps at either end vanish: "Q: a/b?"
      // gives "Q a b".
      if (gap && !name.empty()) name += ' ';
      gap = false;
      name.append(title.substr(at, length));
    }
    at += length;
  }
  size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) return std::string();
  name.erase(0, first);
  name.erase(name.find_last_not_of('.') + 1);

  size_t end = 0, characters = 0;
  while (end < name.size() && characters < kMostCharacters) {
    size_t length = 0;
    text::decode_at(name, end, length);
    // Stops before the character that would cross the limit, so none is split: three-byte
    // characters end after 66 of them, at 198 bytes.
    if (end + length > kMostBytes) break;
    end += length;
    ++characters;
  }
  // Trimmed last, since losing dots or the tail can bare a space: ". a" becomes " a" and then "a".
  return std::string(text::trim_spaces(std::string_view(name).substr(0, end)));
}

}  // namespace core::vault

namespace core::notes {

std::string link_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ']') {
      out += "\\]";
    } else if (c == '[') {
      out += "\\[";
    } else if (c == '|') {
      out += '-';
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> folder_parts(std::string_view text) {
  std::vector<std::string> parts;
  while (true) {
    // The split comes first because `note_name` would blank the slash. The dot checks still count
    // after it: ". . ." loses its end dots, then its outer spaces, and leaves ".".
    size_t slash = text.find('/');
    std::string piece = vault::note_name(text.substr(0, slash));
    if (!piece.empty() && piece != "." && piece != "..") parts.push_back(std::move(piece));
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return parts;
}

std::string safe_folder(std::string_view text) {
  std::string out;
  for (const std::string& piece : folder_parts(text)) {
    if (!out.empty()) out += '/';
    out += piece;
  }
  return out.empty() ? "Vovadavare" : out;
}

std::string picture_file(vault::FileSystem& files, const Uuid& id, const std::optional<std::string>& folder) {
  std::string name = id.to_string();
  if (folder && files.exists(store::join(store::join(*folder, "pictures"), name + ".jpg")))
    return name + ".jpg";
  // This name is not looked up on disk, so a caller must cope with a missing file.
  return name + ".png";
}

}  // namespace core::notes
