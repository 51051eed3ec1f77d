// Fakes of the desktop for tests: a clock that only moves when told, a key stream fed by hand,
// a hot key that can be taken by "another client", and windows, a Trash and a heap that record calls.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/platform/Compositing.h"
#include "app/platform/Desktop.h"
#include "app/platform/Heap.h"

namespace platform {

class FakeClock : public Clock {
 public:
  double now() override { return now_; }
  int after(double seconds, std::function<void()> run) override {
    int token = ++next_;
    timers_.emplace(token, Timer{now_ + seconds, token, std::move(run)});
    return token;
  }
  void cancel(int token) override { timers_.erase(token); }
  // Moves time forward, firing every timer that falls due, earliest first.
  void advance(double seconds) {
    double end = now_ + seconds;
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.at <= end + 1e-12 && (due == timers_.end() || it->second.at < due->second.at))
          due = it;
      if (due == timers_.end()) break;
      auto timer = std::move(due->second);
      timers_.erase(due);
      now_ = std::max(now_, timer.at);
      timer.run();
    }
    now_ = end;
  }
  size_t pending() const { return timers_.size(); }

 private:
  struct Timer {
    double at;
    int token;
    std::function<void()> run;
  };
  double now_ = 1000;
  int next_ = 0;
  std::map<int, Timer> timers_;
};

class FakeKeys : public KeySource {
 public:
  bool listen(std::function<void(const KeyEvent&)> onEvent) override {
    if (!available) return false;
    handler = std::move(onEvent);
    return true;
  }
  void send(const KeyEvent& e) {
    if (handler) handler(e);
  }
  bool available = true;
  std::function<void(const KeyEvent&)> handler;
};

class FakeHotKeys : public HotKeys {
 public:
  bool grab(int keyCode, int modifiers, std::function<void()> onPress) override {
    release();
    if (taken.count({keyCode, modifiers})) return false;
    held = {keyCode, modifiers};
    press = std::move(onPress);
    return true;
  }
  void release() override {
    held.reset();
    press = nullptr;
  }
  std::set<std::pair<int, int>> taken;
  std::optional<std::pair<int, int>> held;
  std::function<void()> press;
};

class FakeWindows : public Windows {
 public:
  void markPanel(uint64_t windowId) override { marked.push_back(windowId); }
  void watchActivations(std::function<void(uint64_t)> onOther) override { activated = std::move(onOther); }
  void activate(uint64_t window) override { givenBack.push_back(window); }
  bool ownsKeyboard() override { return keyboard; }
  Compositing* compositing() override { return &compositor; }
  std::vector<uint64_t> marked;
  std::function<void(uint64_t)> activated;  // tells of another client's window
  std::vector<uint64_t> givenBack;
  bool keyboard = false;
  FakeCompositing compositor;
};

class FakeTrash : public Trash {
 public:
  // The path leaves its folder as a real move would; what went is recorded. With a `folder` it
  // is moved there (a number in front keeps names apart) and that place is answered; without one
  // it is deleted and no place is known.
  bool moveToTrash(const std::string& path, std::string* inTrash = nullptr) override {
    trashed.push_back(path);
    std::error_code error;
    if (folder.empty()) {
      std::filesystem::remove_all(path, error);
      if (inTrash) inTrash->clear();
      return !error;
    }
    std::filesystem::create_directories(folder, error);
    auto there = std::filesystem::path(folder) /
                 (std::to_string(trashed.size()) + " " + std::filesystem::path(path).filename().string());
    std::filesystem::rename(path, there, error);
    if (inTrash) *inTrash = error ? std::string() : there.string();
    return !error;
  }
  std::vector<std::string> trashed;
  std::string folder;
};

class FakeHeap : public Heap {
 public:
  void giveBack() override { ++givenBack; }
  int givenBack = 0;
};

}  // namespace platform
