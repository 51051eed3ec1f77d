// Plain-text paths as the store handles them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace core::store {

// `folder` joined with `name`: a name that begins with "/" replaces the folder; otherwise one "/"
// goes between them unless the folder is empty or already ends with one.
std::string join(std::string_view folder, std::string_view name);

// The text after the last "/" (trailing slashes ignored); empty when there is none.
std::string last_component(std::string_view path);

// True when something (a link included, even a broken one) exists at `path`; any failure to
// look counts as nothing.
bool entry_exists(const std::string& path);
// For tests: told of each path entry_exists looks at.
extern void (*look_step)(const std::string& path);

// The names of what is in the folder at `path` (a link to a folder is followed, as a path through
// it is): one reading of it in place of an entry_exists for each of many names. Empty when nothing
// is there, none when it can't be read.
std::optional<std::unordered_set<std::string>> entry_names(const std::string& path);

// The bytes as text: each sequence that is not valid UTF-8 becomes U+FFFD.
std::string lossy_text(std::string_view bytes);

}  // namespace core::store
