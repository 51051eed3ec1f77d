// Cards and links of a sheet that open notes of a vault, pointed at those notes' new places after
// they moved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/doc/sheet_model.h"

namespace core::vault {

// A note's path inside its vault, without ".md", before and after a move.
struct NoteMove {
  std::string from;
  std::string to;
  bool operator==(const NoteMove&) const = default;
};

// Points every picture, link or card of `sheet` whose link opens a moved note of `vault_name`
// (letter case aside) at the note's new path, and a title that showed the old note name at the
// new name. The first fitting move wins; moves do not chain. True when anything changed.
bool apply_renames(const std::vector<NoteMove>& moves, std::string_view vault_name, doc::CoreSheet& sheet);

}  // namespace core::vault
