// What the shut panel hands back once it has come to rest: the drawings kept for a sheet no one
// sees, then the heap's free pages. Once per close, a while after the slide has ended, so neither
// the slide nor the save that closing sets off waits for it; opening again in that while puts it
// off until the panel next rests shut.
#pragma once

#include <functional>

namespace platform {
class Clock;
class Heap;
}  // namespace platform

namespace shell {

class ClosedUpkeep {
 public:
  // Seconds the panel stays shut before anything is handed back.
  static constexpr double kRest = 2.0;
  // Seconds of quiet after the hand-back of quiet work before what costs much to make again goes
  // too: longer than a writer's pause between lines, which would pay for it with the next save.
  static constexpr double kLongRest = 5.0;

  // `heap` may be none (nothing is given back); `dropDrawings` lets go of what a shown sheet
  // keeps to draw fast, all of which is made again as it next paints.
  ClosedUpkeep(platform::Clock& clock, platform::Heap* heap, std::function<void()> dropDrawings);
  ~ClosedUpkeep();
  ClosedUpkeep(const ClosedUpkeep&) = delete;
  ClosedUpkeep& operator=(const ClosedUpkeep&) = delete;

  // The panel has begun to close, or the application starts shut: one hand-back is owed.
  void closing();
  // How open the panel is now: shut starts the wait for rest, anything else stops it.
  void openness(double value);
  // Whether a hand-back waits for the panel to rest shut.
  bool owed() const { return owed_; }
  // Work that used much for a while and let go of it, a save and the reading after it, was set
  // off, shut or open: once none has been for a rest's while and nothing is `busy`, the heap's free
  // pages go back, after `settle` has let go of what the work left behind that is made again
  // when needed.
  // A long rest later, unless edits wait for a save (whose work starts the wait again), `settleLong`
  // lets go of what the next save makes again at a cost, and the free pages go back again.
  void worked();
  std::function<bool()> busy;
  std::function<void()> settle;
  std::function<bool()> unsaved;
  std::function<void()> settleLong;

 private:
  void rested();
  void quiet();
  void quietLong();

  platform::Clock& clock_;
  platform::Heap* heap_;
  std::function<void()> dropDrawings_;
  bool owed_ = false;
  int timer_ = 0;
  int quietTimer_ = 0;
  int longTimer_ = 0;
};

}  // namespace shell
