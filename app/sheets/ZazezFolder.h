// ZazezFolder: where everything is kept. It holds the workspace list and the current workspace,
// the current workspace's folder (the root, under which Sheets/ lies), and the shared Stickers/ and
// Archive/ in the first workspace's folder. Choosing a folder moves (the first time) or copies the
// current workspace's contents into it; every folder that becomes current gets AGENTS.md. Views
// redraw on `changed`, sent only when a field took another value. Main thread only.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sheets/WorkspaceList.h"

namespace platform {
class Trash;
}
namespace shell {
class Defaults;
}

namespace sheets {

class ZazezFolder : public QObject {
  Q_OBJECT
 public:
  // Reads the workspace list and restores its current workspace. `support` holds the default
  // folder "Zazez" and "Scratch".
  ZazezFolder(shell::Defaults& defaults, std::string support, platform::Trash& trash);
  ~ZazezFolder() override;

  // The instance the application installed, or none before that.
  static ZazezFolder* shared();
  static void install(std::unique_ptr<ZazezFolder> folder);
  // $XDG_DATA_HOME/Vovadavare.
  static std::string standardSupportFolder();

  WorkspaceList& workspaces() { return workspaces_; }
  const std::vector<Workspace>& list() const { return list_; }
  const std::optional<Workspace>& current() const { return current_; }
  const std::string& root() const { return root_; }
  bool isChosen() const { return isChosen_; }
  bool isMissing() const { return isMissing_; }
  std::string defaultFolder() const;
  // The application's own folder, which holds the default folder.
  const std::string& support() const { return support_; }

  // The current workspace now lives in `folder` (or the first workspace is made from it).
  void choose(const std::string& folder);
  // Takes the stored current workspace back; false when there is none or it can't be reached.
  bool restore();
  bool switchTo(const core::Uuid& id);
  // Adds a folder as a workspace without opening it; its own Stickers/ and Archive/ are copied
  // into the shared ones.
  std::optional<Workspace> addWorkspace(const std::string& folder, const std::optional<std::string>& name);
  void rename(const core::Uuid& id, const std::string& name);
  // "Not chosen yet", the cloud name of the root, or its path with ~ for the home folder.
  std::string shownPath() const;
  // The root (or shared base) with `name` appended, made when missing.
  std::string subfolder(const std::string& name) const;
  std::string sharedSubfolder(const std::string& name);
  std::string sharedBase();
  bool currentIsFirst() const;
  std::string scratch() const;
  // Removes a workspace that is not the current one from the list; the first one's sticker
  // groups are copied to the new first.
  void remove(const core::Uuid& id);
  // The workspace's id once its folder's identity file is taken into account.
  core::Uuid folderID(const core::Uuid& id);

  // Hooks for the sync centre, when there is one: after a switch, and after a rename.
  std::function<void()> onSwitched;
  std::function<void(const Workspace&)> onRenamed;

 Q_SIGNALS:
  void changed();

 private:
  void refresh();
  void setRoot(const std::string& root);
  void setFlags(bool chosen, bool missing);

  WorkspaceList workspaces_;
  platform::Trash& trash_;
  std::string support_;
  std::vector<Workspace> list_;
  std::optional<Workspace> current_;
  std::string root_;
  bool isChosen_ = false;
  bool isMissing_ = false;
};

}  // namespace sheets
