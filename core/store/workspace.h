// The workspace file, .vovadavare/workspace.json in a workspace folder: the workspace's lasting
// id and its name. Every read and write goes through the application's file access; every
// failure is silent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/store/platform.h"
#include "core/uuid.h"

namespace core::workspace {

struct Workspace {
  Uuid id;
  std::string name;  // without white space at either end
  bool operator==(const Workspace&) const = default;
};

// The file's path inside `folder`.
std::string file_path(std::string_view folder);

// The file's record, or none when it is missing or does not read.
std::optional<Workspace> read(std::string_view folder, store::Platform& platform);

// Writes the file; true when the platform wrote it.
bool write(std::string_view folder, store::Platform& platform, const Workspace& workspace);

// The file's record, or, when there is no file at all, a new file holding `id` (a random one when
// none is given) and `name`. A file that exists but does not read is never overwritten: none.
std::optional<Workspace> open(std::string_view folder, store::Platform& platform,
                              const std::optional<Uuid>& id, std::string_view name);

// Writes a file with a new random id and `name`, over any file there.
std::optional<Workspace> renew(std::string_view folder, store::Platform& platform, std::string_view name);

// Writes a file with exactly `id` and `name`, over any file there.
std::optional<Workspace> join(std::string_view folder, store::Platform& platform, const Uuid& id,
                              std::string_view name);

// Changes the name in the existing file; false when the name is blank, the file does not read or
// the write fails.
bool rename(std::string_view folder, store::Platform& platform, std::string_view name);

// `text` without Unicode white space at either end.
std::string trim(std::string_view text);

}  // namespace core::workspace
