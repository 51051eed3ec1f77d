/*
 * Gives the fixed name of a diff mode, and "Checkout" for a value outside the four declared modes.
 */
#include "engine/state/diff_mode.h"

namespace yerl {

const char* diff_mode_name(DiffMode mode) {
  switch (mode) {
    case DiffMode::Checkout:
      return "Checkout";
    case DiffMode::Import:
      return "Import";
    case DiffMode::ImportGreaterUpdates:
      return "ImportGreaterUpdates";
    case DiffMode::Linear:
      return "Linear";
  }
  return "Checkout";
}

}  // namespace yerl
