// Which top-level window lies under the pointer, so a canvas behind another window leaves the
// cursor alone.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

class PointerWindow {
 public:
  virtual ~PointerWindow() = default;
  // Whether the pointer is over `window` (a native window id): the top-level window the pointer
  // is in, windows that let input through not counting, is the one that holds `window`.
  virtual bool isUnder(uint64_t window) = 0;
};

// The X server's answer; none without an X display.
class XcbPointerWindow : public PointerWindow {
 public:
  XcbPointerWindow();
  ~XcbPointerWindow() override;
  bool isUnder(uint64_t window) override;

 private:
  struct Connection;
  Connection* connection_ = nullptr;
};

class FakePointerWindow : public PointerWindow {
 public:
  std::optional<uint64_t> under;
  bool isUnder(uint64_t window) override { return under == window; }
};

}  // namespace platform
