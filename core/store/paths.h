// Plain-text paths as the store handles them.
#pragma once

#include <string>
#include <string_view>

namespace core::store {

// `folder` joined with `name`: a name that begins with "/" replaces the folder; otherwise one "/"
// goes between them unless the folder is empty or already ends with one.
std::string join(std::string_view folder, std::string_view name);

// The text after the last "/" (trailing slashes ignored); empty when there is none.
std::string last_component(std::string_view path);

// True when something (a link included, even a broken one) exists at `path`; any failure to
// look counts as nothing.
bool entry_exists(const std::string& path);

// The bytes as text: each sequence that is not valid UTF-8 becomes U+FFFD.
std::string lossy_text(std::string_view bytes);

}  // namespace core::store
