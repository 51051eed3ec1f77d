// SheetSaver: the one worker thread a sheet store writes its background saves on. Saves run one at
// a time in the order they were handed in; one handed in while another is being written waits, and
// a newer one takes the place of one still waiting (it holds the sheet as it is later), so a run of
// saves writes the first and the last. `settle` waits for all of it; so does the destructor, which
// lets nothing handed in go unwritten.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace sheets {

class SheetSaver {
 public:
  SheetSaver() = default;
  ~SheetSaver();
  SheetSaver(const SheetSaver&) = delete;
  SheetSaver& operator=(const SheetSaver&) = delete;

  // Runs `write` on the worker after the save under way; it replaces a save still waiting, whose
  // `dropped` runs on the calling thread.
  void post(std::function<void()> write, std::function<void()> dropped = {});
  // Returns once no save is under way or waiting.
  void settle();
  // Whether a save is under way or waiting.
  bool busy();

 private:
  void work();

  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<std::function<void()>> waiting_;
  std::function<void()> dropWaiting_;
  bool writing_ = false;
  bool ending_ = false;
  std::thread worker_;  // started by the first save
};

}  // namespace sheets
