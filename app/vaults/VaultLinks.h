// Vault links: the sheets of one workspace written as notes into one folder of one vault. The
// list is kept in the user defaults under "vaultLinks"; every change made here is saved at once.
// Main thread only.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/sheets/WorkspaceList.h"
#include "core/uuid.h"

namespace shell {
class Defaults;
}

namespace vaults {

struct VaultLink {
  core::Uuid id;
  core::Uuid workspace;
  core::Uuid vault;
  std::string folder;  // inside the vault, a safe relative path; never empty
  bool isOn = true;
  bool operator==(const VaultLink&) const = default;
};

class VaultLinks : public QObject {
  Q_OBJECT
 public:
  // `workspaces` names the workspaces for the answer of a refused `add`.
  VaultLinks(shell::Defaults& defaults, std::function<std::vector<sheets::Workspace>()> workspaces);
  VaultLinks(const VaultLinks&) = delete;
  VaultLinks& operator=(const VaultLinks&) = delete;

  const std::vector<VaultLink>& list() const { return list_; }
  // Replaces the list in memory; `changed` follows when it differs.
  void setList(std::vector<VaultLink> list);

  // The workspace's links, on or off, in list order.
  std::vector<VaultLink> links(const core::Uuid& workspace) const;
  // Makes a link; none when made, else the text telling why not.
  std::optional<std::string> add(const core::Uuid& workspace, const core::Uuid& vault,
                                 const std::string& folder);
  void setOn(const core::Uuid& id, bool on);
  void remove(const core::Uuid& id);
  void save();

 Q_SIGNALS:
  // After every change of the list, to each view that follows it while it lives.
  void changed();

 private:
  shell::Defaults& defaults_;
  std::function<std::vector<sheets::Workspace>()> workspaces_;
  std::vector<VaultLink> list_;
};

}  // namespace vaults
