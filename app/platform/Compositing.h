// Whether a compositing manager blends the screen's windows, so that see-through pixels of ours
// show what lies beneath them. Without one, X shows those pixels black.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class Compositing {
 public:
  virtual ~Compositing() = default;
  virtual bool active() = 0;
  // Reports each coming and going of the compositing manager on the main thread, until replaced;
  // an empty function stops the reports.
  virtual void watch(std::function<void(bool active)> onChange) = 0;
};

// The owner of the screen's `_NET_WM_CM_S<n>` selection, followed through XFixes on a
// connection of our own. Without an X display it answers active, so nothing is drawn in its place.
class XcbCompositing : public Compositing {
 public:
  XcbCompositing();
  ~XcbCompositing() override;
  XcbCompositing(const XcbCompositing&) = delete;
  XcbCompositing& operator=(const XcbCompositing&) = delete;
  bool active() override;
  void watch(std::function<void(bool active)> onChange) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class FakeCompositing : public Compositing {
 public:
  bool on = true;
  std::function<void(bool)> told;
  bool active() override { return on; }
  void watch(std::function<void(bool active)> onChange) override { told = std::move(onChange); }
  // The manager comes or goes.
  void set(bool now) {
    on = now;
    if (told) told(now);
  }
};

}  // namespace platform
