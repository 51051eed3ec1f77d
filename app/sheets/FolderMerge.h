// Moving or copying one folder's contents into another that may hold things of its own, losing
// nothing: subfolders of one name are merged, the newer copy of a sheet on both sides wins (the
// older goes to the Trash), files already there byte for byte are skipped and any other collision
// gets a free numbered name. Whatever fails stays in the source.
#pragma once

#include <string>
#include <string_view>

namespace platform {
class Trash;
}

namespace sheets {

// The path in `folder` under `name`, or "name 2.ext", "name 3.ext", ... when taken.
std::string uniqueFileURL(std::string_view name, const std::string& folder);

// Moves (`move`) or copies every visible item of `source` into `target`; `sheets` when the items
// are sheet folders. Refuses a source and target of which one lies inside the other.
void mergeFolders(const std::string& source, const std::string& target, bool move, bool sheets,
                  platform::Trash& trash);

}  // namespace sheets
