// The words read from pictures that wait to be written into the sheet. Thousands of pictures
// added at once are read one after another, and writing each one's words as it came was a step
// over the whole sheet every time; they are written together, a pause after the first came.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/uuid.h"

namespace canvas {

class LandedWords {
 public:
  // How long words wait for others to join them, in milliseconds.
  static constexpr int kPause = 250;

  bool empty() const { return waiting_.empty(); }
  // Keeps `words`, read from the picture `id`; true when they are the first to wait.
  bool land(const core::Uuid& id, std::string words) {
    waiting_.emplace_back(id, std::move(words));
    return waiting_.size() == 1;
  }
  // What waits, in the order it came; none waits after.
  std::vector<std::pair<core::Uuid, std::string>> take() { return std::exchange(waiting_, {}); }

 private:
  std::vector<std::pair<core::Uuid, std::string>> waiting_;
};

}  // namespace canvas
