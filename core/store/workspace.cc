/*
 * Keeps a workspace's id and name as a small JSON file, read and written through the given
 * platform. `read` and `write` are the base of the other calls: `open` creates a file only where
 * none exists, `join` and `renew` replace what is there, and `rename` changes a record it could
 * read. Names are trimmed on the way in and again on reading, so a file edited by hand gives a
 * trimmed name too.
 */
#include "core/store/workspace.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/json/codec.h"
#include "core/records/json_forms.h"
#include "core/store/paths.h"

// Tells the JSON codec which members to read and write, both of them required. It has to stand
// before the first use of the codec with `Workspace` below.
template <>
struct core::json::Fields<core::workspace::Workspace> {
  static constexpr std::string_view expected = "struct Workspace";
  static constexpr auto list = std::make_tuple(required("id", &core::workspace::Workspace::id),
                                               required("name", &core::workspace::Workspace::name));
};

namespace core::workspace {

std::string file_path(std::string_view folder) {
  return store::join(store::join(folder, ".vovadavare"), "workspace.json");
}

std::string trim(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // Ill-formed bytes give a negative value and end the trimming, so they are kept.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  // Stops at `start`, so a text of white space alone, where `start` has reached the end, comes out
  // empty.
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(text.substr(start, end - start));
}

std::optional<Workspace> read(std::string_view folder, store::Platform& platform) {
  auto bytes = platform.read(file_path(folder));
  if (!bytes) return std::nullopt;
  auto record = json::read_text<Workspace>(*bytes);
  if (!record.ok()) return std::nullopt;
  record->name = trim(record->name);
  return *record;
}

bool write(std::string_view folder, store::Platform& platform, const Workspace& workspace) {
  std::string text = json::write_text(workspace, json::Layout::Pretty, json::KeyOrder::Declared);
  text += '\n';
  return platform.write(file_path(folder), text);
}

std::optional<Workspace> open(std::string_view folder, store::Platform& platform,
                              const std::optional<Uuid>& id, std::string_view name) {
  // An existing record wins: `id` and `name` are then ignored.
  if (auto existing = read(folder, platform)) return existing;
  // `read` gives none both for a missing file and for one it can't read; this tells them apart, so
  // that an unreadable file keeps its contents.
  if (store::entry_exists(file_path(folder))) return std::nullopt;
  Workspace made{id ? *id : Uuid::random(), trim(name)};
  if (!write(folder, platform, made)) return std::nullopt;
  return made;
}

std::optional<Workspace> renew(std::string_view folder, store::Platform& platform, std::string_view name) {
  return join(folder, platform, Uuid::random(), name);
}

std::optional<Workspace> join(std::string_view folder, store::Platform& platform, const Uuid& id,
                              std::string_view name) {
  Workspace made{id, trim(name)};
  if (!write(folder, platform, made)) return std::nullopt;
  return made;
}

bool rename(std::string_view folder, store::Platform& platform, std::string_view name) {
  std::string trimmed = trim(name);
  // Checked before any file access, so a blank name leaves the file untouched.
  if (trimmed.empty()) return false;
  auto existing = read(folder, platform);
  if (!existing) return false;
  // Only the name changes; the id is written back as it was read.
  existing->name = std::move(trimmed);
  return write(folder, platform, *existing);
}

}  // namespace core::workspace
