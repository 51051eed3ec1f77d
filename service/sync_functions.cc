/*
 * Forwards the application's sync calls to the core under the service's own names, with no state
 * and no lock. The request functions only build a request or a path; the caller performs it and
 * hands the status and body of the answer to a reader, which gives the parsed value or a
 * SyncProblem. prepareSync alone reshapes what the core returns, wrapping the derived keys so that
 * they can go on to SyncClient::make.
 */
#include "service/sync_functions.h"

namespace service {

namespace sync = core::sync;

std::vector<SyncKind> syncKinds() { return sync::sync_kinds(); }

Refusable<SyncPrepared> prepareSync(const SyncListing& listing, std::string_view id, std::string_view name,
                                    const std::optional<std::string>& kept,
                                    const std::optional<std::string>& chosen, bool wasSynced,
                                    bool markedEndToEnd) {
  VOVA_TRY(prepared, sync::prepare(listing, id, name, kept, chosen, wasSynced, markedEndToEnd));
  // The keys are adopted because the core has derived them already; SyncKeys::make would repeat
  // the slow derivation. The moves leave `prepared` spent, so nothing may read those parts of it
  // afterwards.
  return SyncPrepared{SyncKeys::adopt(std::move(prepared.keys)), std::move(prepared.first),
                      std::move(prepared.keep), prepared.end_to_end};
}

bool checkPassword(std::string_view password, const SyncRemote& remote) {
  return sync::password_fits(password, remote);
}

Refusable<SyncListing> readListing(uint16_t status, std::string_view body) {
  return sync::read_listing(status, body);
}
Refusable<SyncPeople> readMembers(uint16_t status, std::string_view body) {
  return sync::read_members(status, body);
}
Refusable<std::vector<SyncInvitation>> readInvites(uint16_t status, std::string_view body) {
  return sync::read_invitations(status, body);
}
Refusable<SyncRemote> readRemote(uint16_t status, std::string_view body) {
  return sync::read_remote_answer(status, body);
}
Refusable<uint64_t> readPrune(uint16_t status, std::string_view body) {
  return sync::read_prune_answer(status, body);
}
Refusable<void> checkAnswer(uint16_t status, std::string_view body) {
  return sync::check_answer(status, body);
}

SyncHttp workspacesRequest() { return sync::workspaces_request(); }
SyncHttp invitesRequest() { return sync::invites_request(); }
SyncHttp invitationRequest(std::string_view workspace, bool accept) {
  return sync::invitation_request(workspace, accept);
}
SyncHttp renameRemoteRequest(std::string_view id, std::string_view name) {
  return sync::rename_request(id, name);
}
SyncHttp deleteRemoteRequest(std::string_view id) { return sync::delete_request(id); }
SyncHttp pruneRequest(std::string_view id) { return sync::prune_request(id); }
// This one asks for the list of members; membersRequest below, despite its name, builds the
// invitation of one email address. Take care not to swap them.
SyncHttp peopleRequest(std::string_view id) { return sync::members_request(id); }
SyncHttp membersRequest(std::string_view id, std::string_view email) {
  return sync::invite_member_request(id, email);
}
SyncHttp removeMemberRequest(std::string_view id, std::string_view member) {
  return sync::remove_member_request(id, member);
}
SyncHttp cancelInviteRequest(std::string_view id, std::string_view email) {
  return sync::cancel_invite_request(id, email);
}
std::string blobPath(std::string_view id, std::string_view name) { return sync::blob_path(id, name); }
std::string socketPath(std::string_view id) { return sync::socket_path(id); }

bool isFinalRefusal(std::string_view code) { return sync::is_final_refusal(code); }
double reconnectDelay(uint32_t attempt) { return sync::reconnect_delay(attempt); }

std::string pingText() { return sync::ping_text(); }
std::string watchText(bool on) { return sync::watch_text(on); }
std::string recentText(std::optional<uint64_t> before) { return sync::recent_text(before); }
std::string deletedText() { return sync::deleted_text(); }
// Only the version's uid goes into the text, so its other fields have no effect on what is asked
// for.
std::string restoreText(const SyncVersion& version) { return sync::restore_text(version.uid); }

}  // namespace service
