/*
 * Strips trailing digits only together with a "v" before them, so "12" and "a1v" come back whole.
 */
#include "core/cite/sources.h"

namespace core::cite::sources {

std::string without_version(std::string_view id) {
  size_t end = id.size();
  while (end > 0 && id[end - 1] >= '0' && id[end - 1] <= '9') --end;
  if (end < id.size() && end > 0 && id[end - 1] == 'v') return std::string(id.substr(0, end - 1));
  return std::string(id);
}

}  // namespace core::cite::sources
