// One running application per session: the first process takes the bus name
// com.veziviv.vovadavare and serves org.freedesktop.Application on it; a later one hands its
// arguments over and leaves. Without a session bus a lock file in $XDG_RUNTIME_DIR keeps out
// a second process, which then cannot hand anything over.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process is now the one instance. Otherwise `uris` (links and file paths)
  // have been handed to the running one (Open, or Activate when empty) unless `handOver` is false.
  bool claim(const std::vector<std::string>& uris, bool handOver = true);

  // A request refused: the D-Bus error's name and its text.
  struct Refusal {
    std::string name, text;
  };
  // Requests the running instance answers, on the main thread. Open answers why something it was
  // given could not be opened, which goes back to the caller as an error.
  std::function<void()> onActivate;
  std::function<std::optional<Refusal>(const std::vector<std::string>&)> onOpen;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
