// What the Sync section says and decides, without widgets: the status line and its action, the
// selective-sync switches, the create form's rule, the storage figures and the fixed sentences
// built from the service's records. The views draw these; tests read them as tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/uuid.h"
#include "service/sync_functions.h"

class QString;

namespace syncview {

// What the centre holds about one workspace, as the status section reads it.
struct StatusFacts {
  bool connecting = false;
  bool connected = false;
  bool gone = false;
  std::optional<std::string> problem;
  std::optional<service::SyncStatus> status;
};

// The one button of the status section.
enum class StatusAction { none, startOver, largest, resume, pause };

std::string statusLine(const StatusFacts& facts);
StatusAction statusAction(const StatusFacts& facts);
// The button's title; empty for none.
std::string actionTitle(StatusAction action);
// The failed files shown under the line: the first three.
std::vector<service::SyncError> shownErrors(const StatusFacts& facts);

// Selective sync: a kind's title and description, whether its switch is on, and the choice after
// a switch moved (none stays none: without a live client nothing can be chosen).
std::string kindTitle(std::string_view name);
std::string kindDetail(const service::SyncKind& kind);
bool kindOn(const std::optional<service::SyncSelective>& selective, std::string_view name);
std::optional<service::SyncSelective> switched(const std::optional<service::SyncSelective>& selective,
                                               std::string_view name, bool on);

// The create form: at least 8 graphemes and the same text again; Create also wants a name that is
// more than spaces and tabs.
bool passwordReady(const QString& password, const QString& again);
bool canCreate(const QString& name, bool busy, bool endToEnd, const QString& password, const QString& again);
// Spaces and tabs off both ends (line breaks stay).
QString trimmedName(const QString& name);
// Horizontal white space off both ends (line breaks stay), as the invite field takes an address.
QString trimmedAddress(const QString& address);

// A storage figure as whole bytes: not finite or negative is 0, past the 64-bit range its largest.
int64_t byteFigure(double bytes);
// A count of bytes as the desktop writes file sizes.
std::string byteText(int64_t bytes);
std::string storageDetail(double used, double allowed);
// How full the gauge is, 0 to 1.
double gaugeFraction(double used, double allowed);
// The line after a prune that answered a count.
std::string prunedText(uint64_t freed);

// "owner shared “name” with you."
std::string invitationText(const service::SyncInvitation& invitation);
// Row 1's detail.
std::string remoteDetail(bool on, const std::optional<service::SyncRemote>& remote,
                         const std::string& workspace);
// The sharing row's detail: only for a remote shared with the user.
std::string sharingDetail(const service::SyncRemote& remote);
// A remote's caption in the choose sheet; `twin` is the other local workspace using it.
std::string remoteCaption(const service::SyncRemote& remote, const std::optional<std::string>& twin);

// The workspace the section shows: `chosen`, else the open one, matched in the list; the first of
// the list when nothing matches; none for an empty list.
template <class W>
std::optional<W> shownWorkspace(const std::vector<W>& list, const std::optional<core::Uuid>& chosen,
                                const std::optional<core::Uuid>& current) {
  auto target = chosen ? chosen : current;
  if (target)
    for (const auto& w : list)
      if (w.id == *target) return w;
  if (list.empty()) return std::nullopt;
  return list.front();
}

}  // namespace syncview
