// The heap's free memory, given back to the system when the application is at rest. glibc keeps
// what a sheet's load and edits freed: the thresholds tuneHeap fixes hold up to 16 MB at the
// heap's top, and free pages amid used ones are never returned by themselves.
#pragma once

namespace platform {

class Heap {
 public:
  virtual ~Heap() = default;
  // Returns the free pages of every arena to the system. It walks them all and so takes a while
  // on a big heap: for moments when nothing waits on the main thread.
  virtual void giveBack() = 0;
};

// glibc's malloc_trim.
class GlibcHeap final : public Heap {
 public:
  void giveBack() override;
};

}  // namespace platform
