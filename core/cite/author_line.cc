/*
 * Joins names into one line whose wording depends on how many are left once empty ones are
 * dropped.
 */
#include "core/cite/author_line.h"

namespace core::cite {

std::optional<std::string> author_line(const std::vector<std::string>& names) {
  // Points into `names` to avoid copies; {"", "A", "B"} counts as two.
  std::vector<const std::string*> kept;
  for (const auto& name : names) {
    if (!name.empty()) kept.push_back(&name);
  }
  switch (kept.size()) {
    case 0:
      return std::nullopt;
    case 1:
      return *kept[0];
    case 2:
      return *kept[0] + " and " + *kept[1];
    case 3:
      return *kept[0] + ", " + *kept[1] + " and " + *kept[2];
    default:
      return *kept[0] + ", " + *kept[1] + ", " + *kept[2] + " et al.";
  }
}

}  // namespace core::cite
