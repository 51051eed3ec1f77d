// Configure: a document's settings. Each setting is shared, so copies of the configuration (held
// by the op log, the state and the handlers) all see a change at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/text/style.h"

namespace yerl {

struct Configure {
  // Whether a document checked out at an older version may still be edited.
  std::shared_ptr<std::atomic<bool>> detached_editing = std::make_shared<std::atomic<bool>>(false);
  // Whether commits stamp their change with the wall clock (otherwise 0, or the dependencies').
  std::shared_ptr<std::atomic<bool>> record_timestamp = std::make_shared<std::atomic<bool>>(false);
  // Seconds within which consecutive changes of one peer may be stored as one.
  std::shared_ptr<std::atomic<int64_t>> merge_interval = std::make_shared<std::atomic<int64_t>>(1000);
  // How text styles grow at their edges; the default rich-text configuration until replaced.
  std::shared_ptr<SharedStyleConfig> text_style = std::make_shared<SharedStyleConfig>();

  static Configure new_default() { return Configure(); }
};

}  // namespace yerl
