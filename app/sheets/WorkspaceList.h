// The workspaces the user chose, each a folder known by an id, a name and a bookmark, with the
// current one and one dictionary of settings per workspace, all kept in the user defaults. The
// list also turns records into reachable folders and keeps each folder's identity file
// (.vovadavare/workspace.json) in step with its record, so a folder keeps its id when it moves and
// a copy of one gets its own. Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.h"
#include "core/store/platform.h"
#include "core/uuid.h"

namespace shell {
class Defaults;
}

namespace sheets {

struct Workspace {
  core::Uuid id;
  std::string name;
  std::string bookmark;  // opaque bytes only the platform reads
  bool operator==(const Workspace&) const = default;
};

class WorkspaceList {
 public:
  // Reads the stored records and current id; an unreadable list starts empty, and without a
  // stored current id naming a record the first record is current (not written back).
  WorkspaceList(shell::Defaults& defaults, core::store::Platform& files);
  WorkspaceList(const WorkspaceList&) = delete;
  WorkspaceList& operator=(const WorkspaceList&) = delete;

  const std::vector<Workspace>& all() const { return all_; }
  std::optional<core::Uuid> currentID;
  // The folder last resolved for each workspace in this run; never stored.
  std::map<core::Uuid, std::string> opened;

  void save();
  void saveCurrent();
  // Renames the record (name trimmed of spaces and tabs; blank does nothing) and its folder's file.
  void rename(const core::Uuid& id, const std::string& name);
  // Drops the workspace with its settings; the first remaining one becomes current if it was.
  void remove(const core::Uuid& id);
  // Points the workspace at another folder and adopts that folder's identity.
  void relink(const core::Uuid& id, const std::string& folder);
  std::optional<core::json::Value> setting(const std::string& key, const core::Uuid& id) const;
  // Stores or (without a value) removes one setting; the dictionary stays, even when empty.
  void setSetting(const std::optional<core::json::Value>& value, const std::string& key,
                  const core::Uuid& id);

  // The workspace's folder when it exists now.
  std::optional<std::string> url(const Workspace& record);
  // The record of `folder`: the one already listed, else a new one (current when none is).
  std::optional<Workspace> add(const std::string& folder, const std::optional<std::string>& name);
  // Reconciles the record with the folder's identity file; answers the record's id afterwards.
  core::Uuid adoptFolderFile(const core::Uuid& id, const std::string& folder);

  static std::string settingsKey(const core::Uuid& id);

 private:
  Workspace* find(const core::Uuid& id);

  shell::Defaults& defaults_;
  core::store::Platform& files_;  // the identity files go through it
  std::vector<Workspace> all_;    // in the order they were added
};

// Records known by id, name and bookmark as the defaults keep them: a JSON array of objects with
// "id", "name" and "bookmark" (Base64); none when the data does not read as a whole.
std::optional<std::vector<Workspace>> readRecords(const std::string& data);
std::string recordsText(const std::vector<Workspace>& records);

// A name without leading and trailing tabs and space separators; line breaks stay.
std::string trimSpaces(const std::string& name);
// A folder path for comparing: absolute, normal, without a trailing separator.
std::string standardized(const std::string& folder);

}  // namespace sheets
