// Services the shell calls that other parts of the application bring later. Each keeps its
// name and signature and does nothing yet.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/sounds/Sounds.h"
#include "app/sync/SyncCenter.h"
#include "app/telemetry/Telemetry.h"

namespace shell {

using SyncCenter = syncing::SyncCenter;
// What the panels that come later say meanwhile.
struct Later {
  static constexpr std::string_view search = "Search comes in a later version";
  static constexpr std::string_view import =
      "Adding from Zotero, Obsidian or other sheets comes in a later version";
  static constexpr std::string_view exports = "Export comes in a later version";
};
}  // namespace shell
