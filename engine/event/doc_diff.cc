#include "engine/event/doc_diff.h"

#include <algorithm>
#include <utility>

namespace yerl {

struct EventPath::Level {
  PathItem item;
  size_t size = 0;               // levels from the root down to this one
  std::shared_ptr<Level> above;  // none at the root

  Level(PathItem i, size_t n, std::shared_ptr<Level> a) : item(std::move(i)), size(n), above(std::move(a)) {}
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  // The levels above that nothing else holds are freed one by one: freed through each other, a
  // deep chain would exhaust the stack.
  ~Level() {
    std::shared_ptr<Level> up = std::move(above);
    while (up && up.use_count() == 1) up = std::move(up->above);
  }
};

EventPath EventPath::child(PathItem item) const {
  EventPath path;
  path.end_ = std::make_shared<Level>(std::move(item), size() + 1, end_);
  return path;
}

size_t EventPath::size() const { return end_ ? end_->size : 0; }

const PathItem& EventPath::operator[](size_t i) const {
  const Level* level = end_.get();
  while (level->size > i + 1) level = level->above.get();
  return level->item;
}

std::vector<PathItem> EventPath::items() const {
  std::vector<PathItem> out;
  out.reserve(size());
  for (const Level* level = end_.get(); level; level = level->above.get()) out.push_back(level->item);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace yerl
