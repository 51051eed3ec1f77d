// The sync service's HTTP side as values: every request the application performs for a
// workspace, the readers of the service's answers, and the set-up that finds a workspace on the
// service, checks its password and derives its keys. Nothing here touches the network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/json/value.h"
#include "core/sync/crypto.h"
#include "core/sync/records.h"
#include "core/sync/texts.h"

namespace core::sync {

// One request: a path relative to the service's base address and, when there is one, a compact
// JSON object as the body.
struct SyncHttp {
  std::string method;
  std::string path;
  std::optional<std::string> body;
  bool operator==(const SyncHttp&) const = default;
};

// One workspace of the account as the service lists it.
struct SyncRemote {
  std::string id;
  std::string name = "Workspace";
  uint64_t bytes = 0;
  double created = 0;
  bool end_to_end = false;
  uint32_t version = 1;  // the workspace's encryption format
  bool shared = false;
  std::optional<std::string> owner;
  std::string salt;
  std::string keyhash;
  std::optional<std::string> password;  // kept by the service only without end-to-end encryption
  bool operator==(const SyncRemote&) const = default;
};

struct SyncListing {
  std::vector<SyncRemote> workspaces;
  uint32_t count = 0;
  double bytes = 0;
  double storage = 0;
  double deletes = 0;
  bool read_only = false;
  bool operator==(const SyncListing&) const = default;
};

SyncHttp http(std::string_view method, std::string path, const std::optional<json::Value>& body = {});

SyncHttp workspaces_request();
SyncHttp invites_request();
SyncHttp invitation_request(std::string_view workspace, bool accept);
SyncHttp rename_request(std::string_view id, std::string_view name);
SyncHttp delete_request(std::string_view id);
SyncHttp prune_request(std::string_view id);
SyncHttp members_request(std::string_view id);
SyncHttp invite_member_request(std::string_view id, std::string_view email);
SyncHttp remove_member_request(std::string_view id, std::string_view member);
SyncHttp cancel_invite_request(std::string_view id, std::string_view email);

std::string blob_path(std::string_view id, std::string_view name);
std::string socket_path(std::string_view id);

// Every byte but ASCII letters, digits and "-", ".", "_", "~" as "%XX".
std::string percent_encode(std::string_view text);

SyncProblem problem(std::string code, std::string message);
// The problem of a refused answer: its "error" (else "gone" for 404, else "failed") and
// "message".
SyncProblem server_problem(uint16_t status, std::string_view body);
// The parsed body of a 200 answer.
vova::Result<json::Value, SyncProblem> json_answer(uint16_t status, std::string_view body);
vova::Result<void, SyncProblem> check_answer(uint16_t status, std::string_view body);

// None without a workspace id (a text naming a UUID: ids name the application's folders).
std::optional<SyncRemote> read_remote(const json::Value& value);
vova::Result<SyncListing, SyncProblem> read_listing(uint16_t status, std::string_view body);
vova::Result<SyncRemote, SyncProblem> read_remote_answer(uint16_t status, std::string_view body);
vova::Result<SyncPeople, SyncProblem> read_members(uint16_t status, std::string_view body);
vova::Result<std::vector<SyncInvitation>, SyncProblem> read_invitations(uint16_t status,
                                                                        std::string_view body);
// The bytes the prune freed.
vova::Result<uint64_t, SyncProblem> read_prune_answer(uint16_t status, std::string_view body);

// Whether the service refused for good, so that trying again is pointless.
bool is_final_refusal(std::string_view code);
// Seconds before the `attempt`-th new try to open the socket.
double reconnect_delay(uint32_t attempt);

// The entry of `listing` whose id is `id`, ASCII letters compared without case; the first wins.
const SyncRemote* listed_workspace(const SyncListing& listing, std::string_view id);

struct SyncPrepared {
  crypto::SyncKeys keys;
  std::optional<SyncHttp> first;    // to perform before syncing
  std::optional<std::string> keep;  // the password to keep on this device
  bool end_to_end = false;          // to mark the workspace as end-to-end on this device
};

// Sets the workspace `id` up against the account's listing. `kept` is the password kept on this
// device, `chosen` the one the user chose for a new end-to-end workspace, `marked_end_to_end`
// whether this device knows the workspace as end-to-end.
vova::Result<SyncPrepared, SyncProblem> prepare(const SyncListing& listing, std::string_view id,
                                                std::string_view name, const std::optional<std::string>& kept,
                                                const std::optional<std::string>& chosen, bool was_synced,
                                                bool marked_end_to_end);
// Whether `password` gives the remote's key hash.
bool password_fits(std::string_view password, const SyncRemote& remote);

}  // namespace core::sync
