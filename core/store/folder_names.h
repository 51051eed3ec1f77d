// Names of sheet folders and of files put into folders: labels of local times, free names on
// disk and names every platform the system syncs with can keep.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace core::store {

// "YYYY-MM-DD HH.MM" of `moment` (seconds since 1970) shifted by `offset` seconds east of UTC.
// Offsets of 26 hours or more count as 0; NaN and moments outside the years -9999 to 9999 count
// as 1970-01-01 00:00 UTC; a local time beyond those years is held at their edge.
std::string folder_name(int32_t offset, double moment);

// The first path in `folder` at which nothing exists: `name` itself, then "stem N.ext" (or
// "name N" without an extension) for N = 2, 3, ...
std::string unique_path(std::string_view name, std::string_view folder);

// The folder for a new sheet started at `created`: the label made free on disk in `root`, then
// renamed "label N" while its last component is one of `taken` (the names of folders already
// promised to other sheets).
std::string folder_for(std::string_view root, int32_t offset, double created,
                       const std::set<std::string>& taken);

// A name safe to use as a file name on every platform the system syncs with.
std::string portable_name(std::string_view wanted);

}  // namespace core::store
