// The top-level sync functions the application calls beside SyncClient: setting a workspace up,
// the REST requests of the sync service and the readers of its answers, the socket texts that
// need no client, and the selective-sync kinds. None keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync/api.h"
#include "core/sync/client.h"
#include "service/sync_client.h"
#include "service/sync_keys.h"

namespace service {

using SyncHttp = core::sync::SyncHttp;
using SyncRemote = core::sync::SyncRemote;
using SyncListing = core::sync::SyncListing;
using SyncMember = core::sync::SyncMember;
using SyncPeople = core::sync::SyncPeople;
using SyncInvitation = core::sync::SyncInvitation;
using SyncKind = core::sync::SyncKind;

struct SyncPrepared {
  SyncKeys keys;
  std::optional<SyncHttp> first;    // to perform before syncing
  std::optional<std::string> keep;  // the password to keep in the keychain
  bool endToEnd = false;            // to mark beside state.json: the workspace is end-to-end here
};

std::vector<SyncKind> syncKinds();
// `markedEndToEnd`: this device knows the workspace as end-to-end (the mark beside state.json).
Refusable<SyncPrepared> prepareSync(const SyncListing& listing, std::string_view id, std::string_view name,
                                    const std::optional<std::string>& kept,
                                    const std::optional<std::string>& chosen, bool wasSynced,
                                    bool markedEndToEnd);
bool checkPassword(std::string_view password, const SyncRemote& remote);

Refusable<SyncListing> readListing(uint16_t status, std::string_view body);
Refusable<SyncPeople> readMembers(uint16_t status, std::string_view body);
Refusable<std::vector<SyncInvitation>> readInvites(uint16_t status, std::string_view body);
Refusable<SyncRemote> readRemote(uint16_t status, std::string_view body);
Refusable<uint64_t> readPrune(uint16_t status, std::string_view body);
Refusable<void> checkAnswer(uint16_t status, std::string_view body);

SyncHttp workspacesRequest();
SyncHttp invitesRequest();
SyncHttp invitationRequest(std::string_view workspace, bool accept);
SyncHttp renameRemoteRequest(std::string_view id, std::string_view name);
SyncHttp deleteRemoteRequest(std::string_view id);
SyncHttp pruneRequest(std::string_view id);
SyncHttp peopleRequest(std::string_view id);
SyncHttp membersRequest(std::string_view id, std::string_view email);
SyncHttp removeMemberRequest(std::string_view id, std::string_view member);
SyncHttp cancelInviteRequest(std::string_view id, std::string_view email);
std::string blobPath(std::string_view id, std::string_view name);
std::string socketPath(std::string_view id);

bool isFinalRefusal(std::string_view code);
double reconnectDelay(uint32_t attempt);

std::string pingText();
std::string watchText(bool on);
std::string recentText(std::optional<uint64_t> before);
std::string deletedText();
std::string restoreText(const SyncVersion& version);

}  // namespace service
