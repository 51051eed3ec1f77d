// The user's Obsidian vaults: folders holding ".obsidian" that the user added, each known by an id,
// the name Obsidian's links give it and a bookmark, all kept in the user defaults. On Linux the
// bookmark is the path, so a vault moved on disk is not followed: it is not found until added
// again. Main thread only.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/uuid.h"

namespace shell {
class Defaults;
}

namespace vaults {

struct Vault {
  core::Uuid id;
  std::string name;      // the folder's last component when added: obsidian://open links use it
  std::string bookmark;  // opaque bytes only the platform reads
  bool operator==(const Vault&) const = default;
};

// Why a folder was not added; `message` is what the settings window shows.
struct VaultProblem {
  enum class Kind { alreadyAdded, notAVault, unreadable } kind;
  std::string name;  // the vault already added, for alreadyAdded
  std::string message() const;
};

class ObsidianVaults : public QObject {
  Q_OBJECT
 public:
  // Reads "obsidianVaults" and "obsidianVaultRenames"; what does not read as a whole is ignored.
  explicit ObsidianVaults(shell::Defaults& defaults);
  ObsidianVaults(const ObsidianVaults&) = delete;
  ObsidianVaults& operator=(const ObsidianVaults&) = delete;

  // In the order they were added; assigning changes memory only.
  std::vector<Vault> list;
  // Former names, lower-cased, to the vault now carrying another name.
  std::map<std::string, core::Uuid> renamed;

  // Adds the folder, or answers why not.
  std::optional<VaultProblem> add(const std::string& folder);
  // The folder chooser, then `add`; none when added or cancelled. `choose` stands in for the
  // dialog in tests.
  std::optional<VaultProblem> chooseVault(
      const std::function<std::optional<std::string>()>& choose = nullptr);
  void remove(const core::Uuid& id);
  void save();

  // Where the vault is now: none when its path is gone, no folder, or holds no ".obsidian" (an
  // unmounted drive's mount point is no vault, and nothing may be written there).
  std::optional<std::string> folder(const Vault& vault) const;
  // The vault an obsidian://open link's vault name means.
  std::optional<Vault> vault(const std::string& name) const;
  // The vault whose folder holds the file, and the file's path inside it.
  std::optional<std::pair<Vault, std::string>> vaultHolding(const std::string& file) const;
  std::optional<Vault> byID(const core::Uuid& id) const;

 Q_SIGNALS:
  // After every change made here, to each view that follows the list while it lives.
  void changed();

 private:
  shell::Defaults& defaults_;
};

// Whether `folder` holds a ".obsidian" folder.
bool isVaultFolder(const std::string& folder);

}  // namespace vaults
