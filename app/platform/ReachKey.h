// Whether the reach key (right Alt) is held, read from the X server's key map, since the panel
// never has the keyboard focus while it lets clicks through. A fake for tests.
#pragma once

namespace platform {

class ReachKey {
 public:
  virtual ~ReachKey() = default;
  virtual bool down() = 0;
};

// The X server's answer; never down off X (the offscreen platform has no connection).
class XReachKey : public ReachKey {
 public:
  bool down() override;

 private:
  bool looked_ = false;
  unsigned char codes_[8] = {};  // the keycodes that give right Alt, 0 ends
};

}  // namespace platform
