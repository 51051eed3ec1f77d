// The vault writer's manifest, ".vovadavare.json" in a workspace's vault folder: which note belongs
// to which sheet, and the hash and text of every file the writer manages there.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/json/error.h"
#include "core/json/value.h"
#include "core/uuid.h"
#include "core/vault/file_system.h"

namespace core::writer {

inline constexpr std::string_view kManifestName = ".vovadavare.json";
inline constexpr int64_t kLayout = 3;

struct Entry {
  std::string folder;  // the note's base name
  std::string name;    // the sheet's title when the note was last written
  std::optional<std::vector<std::string>> aliases;
  double modified = 0;  // seconds since 1970
  std::vector<json::Value> sources;
  bool operator==(const Entry&) const = default;
};

struct Manifest {
  Uuid workspace;
  std::map<Uuid, Entry> sheets;
  std::map<std::string, std::string> files;  // managed path to content hash
  std::optional<std::map<std::string, std::string>> texts;
  std::optional<std::map<std::string, Uuid>> redirects;
  std::optional<std::map<Uuid, std::string>> deleted;
  std::optional<int64_t> layout;
  bool operator==(const Manifest&) const = default;

  // The exact reader of the file's JSON; the reason, with its line and column, when it does not
  // read.
  static vova::Result<Manifest, json::Error> from_json(std::string_view text);
  // Pretty JSON, keys in declaration order, no line break at the end.
  std::string to_json() const;

  // The manifest of a vault folder, without anything the writer itself never records (paths that
  // could lead outside the folder or onto files that are not its own); none when unreadable.
  // The file's bytes go to `bytes` when given, whether or not they read as a manifest; why they
  // do not read goes to `why` when given.
  static std::optional<Manifest> read(vault::FileSystem& files, const std::string& folder,
                                      std::optional<std::string>* bytes = nullptr,
                                      std::string* why = nullptr);
  // Replaces the file through a temporary name, and leaves it alone when its bytes are unchanged:
  // the same as `on_disk` when given, else as the file read again. Failures are dropped.
  void write(vault::FileSystem& files, const std::string& folder,
             const std::optional<std::string>* on_disk = nullptr) const;
};

// Whether `name` may be a note name: not empty, not starting with ".", without "/", "\" and
// control characters.
bool plain_name(std::string_view name);

// Whether `path` is a kind of file the writer makes: "references.bib", a note, a sheet picture or
// a plain picture of a note.
bool own_path(std::string_view path);

}  // namespace core::writer
