// What the application keeps of the user's Obsidian vaults: the vaults, the links of workspaces
// to vault folders and the pass that writes them. The controller owns one; the settings window
// edits the first two through it. Main thread only.
#pragma once

#include "app/vaults/ObsidianVaults.h"
#include "app/vaults/VaultLinks.h"
#include "app/vaults/VaultSync.h"

namespace vaults {

struct Vaults {
  Vaults(shell::Defaults& defaults, platform::Clock& clock,
         std::function<std::optional<sheets::Workspace>()> workspace = nullptr);
  ObsidianVaults list;
  VaultLinks links;
  VaultSync sync;
};

}  // namespace vaults
