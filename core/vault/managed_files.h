// Writing and removing the files the vault writer manages in a vault folder. What is on disk is
// compared with the manifest's record first, so a user's edits are merged or set aside, never lost.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/vault/file_system.h"
#include "core/vault/manifest.h"

namespace core::writer {

// The keys of `files` that belong to note `name`: "{name}.md" and everything under
// "attachments/{name}/", in key order; exact and case-sensitive.
std::vector<std::string> note_paths(std::string_view name, const Manifest& manifest);

// Puts `bytes` at `path` (relative to `base`), merged with the note there when `merge` is set, and
// records its hash (and, for notes, its text). True when the file now holds the content; false
// when the path is refused, the user's version there could not be set aside or read, or a step
// failed; what went wrong goes to `problems` when given. `bytes_hash`, when not empty, is
// content_hash(bytes), known to the caller.
bool write_managed(vault::FileSystem& files, const std::string& base, std::string_view bytes,
                   const std::string& path, bool merge, Manifest& manifest,
                   std::vector<std::string>* problems = nullptr, std::string_view bytes_hash = {});

// Removes the file at `path` unless it is a note, canvas or bibliography the user changed, which
// is set aside instead; forgets it, and removes the folders it leaves empty (never `base`).
void remove_managed(vault::FileSystem& files, const std::string& base, const std::string& path,
                    Manifest& manifest);

// remove_managed for every managed path of note `name`.
void remove_note_files(vault::FileSystem& files, const std::string& base, std::string_view name,
                       Manifest& manifest);

}  // namespace core::writer
