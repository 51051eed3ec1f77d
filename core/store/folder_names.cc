/*
 * Builds names for sheet folders and files and looks for ones not in use yet. folder_for turns a
 * local time into a label through folder_name, lets unique_path number it until nothing on disk
 * has that path, then checks the result against `taken`. portable_name works on text alone, in
 * steps whose order matters. Nothing here creates a file or folder, so a path is free only as of
 * the check.
 */
#include "core/store/folder_names.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdio>

#include "core/doc/dates.h"
#include "core/store/paths.h"

namespace core::store {

namespace {

constexpr int64_t kYear10000 = 253402300800;
constexpr int64_t kSpanOfYears = 631107417600;
constexpr int32_t kLargestOffset = 93600;

void trim_dots_and_spaces(std::string& text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
}

// Drops whole UTF-8 characters from the end until the text has at most `limit` bytes.
void shorten(std::string& text, size_t limit) {
  while (text.size() > limit) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
  }
}

bool kept_by_windows(std::string_view part) {
  static constexpr std::array<std::string_view, 4> kNames = {"CON", "PRN", "AUX", "NUL"};
  for (auto name : kNames) {
    if (part == name) return true;
  }
  if (part.size() == 4 && (part.substr(0, 3) == "COM" || part.substr(0, 3) == "LPT")) {
    return part[3] >= '1' && part[3] <= '9';
  }
  return !part.empty() && (part.back() == ' ' || part.back() == '.');
}

bool replaced_in_names(UChar32 c) {
  switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

}  // namespace

std::string folder_name(int32_t offset, double moment) {
  int64_t shift = (offset > -kLargestOffset && offset < kLargestOffset) ? offset : 0;
  int64_t seconds = doc::floor_seconds(moment);
  // Checked before the shift is added, so the sum cannot overflow. A moment out of range becomes 0
  // but is still shifted: with an offset of -3600 the label reads "1969-12-31 23.00".
  if (seconds >= kYear10000 || seconds < kYear10000 - kSpanOfYears) seconds = 0;
  int64_t local = seconds + shift;
  // The shift can carry a moment at the edge of the years over it; hold it at the edge.
  if (local >= kYear10000) local = kYear10000 - 1;
  if (local < kYear10000 - kSpanOfYears) local = kYear10000 - kSpanOfYears;
  doc::CivilTime t = doc::civil_from_seconds(local);
  char out[40];
  // The sign is written apart because %04lld would count it in the width: year -5 gives "-0005",
  // not "-005".
  std::snprintf(out, sizeof out, "%s%04lld-%02d-%02d %02d.%02d", t.year < 0 ? "-" : "",
                static_cast<long long>(t.year < 0 ? -t.year : t.year), t.month, t.day, t.hour, t.minute);
  return out;
}

std::string unique_path(std::string_view name, std::string_view folder) {
  std::string first = join(folder, name);
  if (!entry_exists(first)) return first;
  size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".profile" becomes ".profile 2", while "a.tar.gz" becomes
  // "a.tar 2.gz".
  bool has_extension = dot != std::string_view::npos && dot != 0 && name != "..";
  for (long n = 2;; ++n) {
    std::string candidate;
    if (has_extension) {
      candidate = std::string(name.substr(0, dot)) + " " + std::to_string(n) + "." +
                  std::string(name.substr(dot + 1));
    } else {
      candidate = std::string(name) + " " + std::to_string(n);
    }
    std::string path = join(folder, candidate);
    if (!entry_exists(path)) return path;
  }
}

std::string folder_for(std::string_view root, int32_t offset, double created,
                       const std::set<std::string>& taken) {
  std::string label = folder_name(offset, created);
  std::string path = unique_path(label, root);
  for (long n = 2;; ++n) {
    std::string last = last_component(path);
    // Names in `taken` need not exist on disk, so unique_path alone could return one of them.
    if (last.empty() || !taken.count(last)) return path;
    path = unique_path(label + " " + std::to_string(n), root);
  }
}

std::string portable_name(std::string_view wanted) {
  std::string name;
  name.reserve(wanted.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(wanted.data());
  int32_t length = static_cast<int32_t>(wanted.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    // Moves `i` past one character, so `start` to `i` spans its bytes; malformed input comes back
    // as U+FFFD.
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    if (replaced_in_names(c)) {
      name += '-';
    } else if (c == 0xFFFD) {
      name += "\xEF\xBF\xBD";
    } else {
      name.append(wanted.substr(start, i - start));
    }
  }
  // Done before the extension is split off, so "a.txt. " still yields "txt".
  trim_dots_and_spaces(name);

  std::string stem = name;
  std::string extension;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    size_t length_of_extension = name.size() - dot - 1;
    if (length_of_extension >= 1 && length_of_extension <= 16) {
      extension = name.substr(dot + 1);
      stem = name.substr(0, dot);
      trim_dots_and_spaces(stem);
    }
  }
  // Reached for empty input and for names like "...txt", whose stem is only dots; that one becomes
  // "file.txt".
  if (stem.empty()) stem = "file";

  // Compared in capitals up to the first dot, so "nul.txt" gives "NUL" and ends as "nul_.txt".
  std::string part = stem.substr(0, stem.find('.'));
  for (char& c : part) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (kept_by_windows(part)) stem += '_';

  // The 200 bytes cover the whole name: with "jpeg" the stem gets 195, the dot and extension 5.
  shorten(stem, extension.empty() ? 200 : 199 - extension.size());
  // The cut can expose a new trailing dot or space; 250 spaces and an "x" shrink to nothing here
  // and become "file".
  trim_dots_and_spaces(stem);
  if (stem.empty()) stem = "file";
  return extension.empty() ? stem : stem + "." + extension;
}

}  // namespace core::store
