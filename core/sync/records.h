// Records the service's answers carry about sharing (invitations, members) and about stored
// versions (deleted files, recent changes, a file's history), read leniently out of parsed JSON:
// what is missing or of another type takes its default, and an item that cannot be used is left
// out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.h"
#include "core/sync/crypto.h"

namespace core::sync {

struct SyncInvitation {
  std::string workspace;  // UUID text
  std::string name;
  std::string owner;
  double created = 0;
  bool operator==(const SyncInvitation&) const = default;
};

struct SyncMember {
  std::string id;
  std::string email;
  double added = 0;
  std::string syncs;
  bool operator==(const SyncMember&) const = default;
};

struct SyncPeople {
  std::string owner_id;
  std::string owner_email;
  std::vector<SyncMember> members;
  std::vector<std::string> invited;  // e-mail addresses
  uint32_t limit = 0;
  uint32_t free = 0;
  bool operator==(const SyncPeople&) const = default;
};

// The next invitation of `invites` from `position` on, passing over elements without a workspace
// id (the application names folders and state files by it); none at the end.
std::optional<SyncInvitation> read_invitation(const json::Array& invites, size_t& position);
// Every invitation of an answer's "invites" array.
std::vector<SyncInvitation> read_invitations(const json::Value& answer);
SyncMember read_member(const json::Value& item);
// The next e-mail text of `invites` from `position` on.
std::optional<std::string> invited_emails(const json::Array& invites, size_t& position);
SyncPeople read_members(const json::Value& answer);

struct SyncVersion {
  uint64_t uid = 0;
  std::string path;    // plain
  std::string sealed;  // as the service keeps it
  std::string blob;
  uint64_t size = 0;
  int64_t mtime = 0;
  int64_t when = 0;  // when the service stored it
  std::string device;
  std::string who;
  bool deleted = false;
  bool operator==(const SyncVersion&) const = default;
};

struct SyncDeleted {
  std::string path;
  std::string sealed;
  int64_t when = 0;
  std::string device;
  bool operator==(const SyncDeleted&) const = default;
};

struct SyncRecent {
  std::vector<SyncVersion> items;
  bool more = false;
};

// One item of each answer; none when it cannot be used: no string "path" (deleted, recent), no
// whole "uid" (recent, history), or a path that does not open to a safe path with `keys`.
std::optional<SyncDeleted> read_deleted_item(const crypto::SyncKeys& keys, const json::Value& item);
std::optional<SyncVersion> read_recent_item(const crypto::SyncKeys& keys, const json::Value& item);
// A history item carries the path asked about, whatever its own says.
std::optional<SyncVersion> read_history_item(const std::string& path, const std::string& sealed,
                                             const json::Value& item);

// The usable items of an answer's "items" array (none when it is missing or no array).
std::vector<SyncDeleted> read_deleted(const crypto::SyncKeys& keys, const json::Value& answer);
SyncRecent read_recent(const crypto::SyncKeys& keys, const json::Value& answer);
std::vector<SyncVersion> read_versions(const std::string& path, const std::string& sealed,
                                       const json::Value& answer);

}  // namespace core::sync
