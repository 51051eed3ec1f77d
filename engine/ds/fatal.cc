/*
 * Prints by explicit length, since a string_view need not end in a null.
 */
#include "engine/ds/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace yerl {

void fatal(std::string_view message) {
  std::fprintf(stderr, "yerl: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace yerl
