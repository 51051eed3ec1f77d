// The folder of this user's files that last as long as a session runs, and the names of one
// graphical session's files in it: the agent socket and the mark of a running application. A
// user may run one application per X display, each with its own; the `--mcp` relay an agent
// application starts must find the one of its own session, often with little more in its
// environment than HOME and PATH.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// $XDG_RUNTIME_DIR when it is set and this user's private folder, else /run/user/<uid> when that
// is, else "Vovadavare Agent" made private in ~/.cache; none when none can be had.
std::optional<std::string> userRuntimeFolder();
// The same with the value of XDG_RUNTIME_DIR (none: unset), the folder that holds the users'
// runtime folders and the home folder given.
std::optional<std::string> userRuntimeFolder(const std::optional<std::string>& xdgRuntime,
                                             const std::string& runtimeRoot, const std::string& home);
// Whether `path` is a folder of this user's that nobody else may enter (not a link).
bool privateFolder(const std::string& path);

// The display this process draws on ($DISPLAY); empty without one.
std::string sessionDisplay();
// The display's part of a file name: "1" for ":1", ":1.0" or "unix:1", "host-10" for
// "host:10.0"; empty for no display. Only letters, digits, '.', '_' and '-'.
std::string displayTag(std::string_view display);
// `folder`/`stem`-<tag>`extension` for the session of `display` (no "-<tag>" without one).
std::string sessionFile(const std::string& folder, std::string_view stem, std::string_view display,
                        std::string_view extension);

// Held by the running application for its whole run, so that a relay of its session starts a
// second one only when none runs.
class RunningMark {
 public:
  // Takes the mark of `display`'s session in `folder` when it can; an application that can't
  // take it still runs.
  RunningMark(const std::string& folder, std::string_view display);
  ~RunningMark();
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

  // Whether some process holds the mark of `display`'s session in `folder`.
  static bool held(const std::string& folder, std::string_view display);

 private:
  int fd_ = -1;
};

}  // namespace platform
