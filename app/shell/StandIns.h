// Services the shell calls that other parts of the application bring later. Each keeps its
// name and signature and does nothing yet.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/shell/Sounds.h"
#include "app/shell/Telemetry.h"

namespace shell {

struct SyncCenter {
  static void setShowing(bool /*showing*/) {}
  // The live workspace syncs; none are kept yet, so every flush is done at once.
  static bool flushed() { return true; }
};
// The save panel of exports, which comes with them: writes `text` as UTF-8 where the user says.
struct SavePanel {
  static void run(std::string_view /*name*/, std::string_view /*message*/, std::string_view /*text*/) {}
};
// The agent relay of `--mcp`; it has nothing to relay yet.
inline int runMCPRelay() { return 0; }

}  // namespace shell
