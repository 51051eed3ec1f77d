// The heap's free memory, given back to the system when the application is at rest. glibc keeps
// what a sheet's load and edits freed: the thresholds tuneHeap fixes hold up to 16 MB at the
// heap's top, and free pages amid used ones are never returned by themselves.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class Heap {
 public:
  virtual ~Heap() = default;
  // Returns the free pages of every arena to the system. It walks them all and so takes a while
  // on a big heap: for moments when nothing waits on the main thread.
  virtual void giveBack() = 0;
};

// glibc's malloc_trim, on a thread of its own: after a paste of thousands of pictures the kernel
// takes a good part of a second to take the pages back, which the asking thread then need not
// wait for. Asks made while a trim runs are one more trim after it.
class GlibcHeap final : public Heap {
 public:
  // `trim` stands in for malloc_trim in tests.
  explicit GlibcHeap(std::function<void()> trim = {});
  ~GlibcHeap() override;
  GlibcHeap(const GlibcHeap&) = delete;
  GlibcHeap& operator=(const GlibcHeap&) = delete;
  void giveBack() override;
  // Waits for the trims asked for so far.
  void settle();

 private:
  void trims();

  std::function<void()> trim_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool owed_ = false;
  bool running_ = false;
  bool over_ = false;
  std::thread thread_;  // started by the first ask
};

}  // namespace platform
