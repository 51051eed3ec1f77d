/*
 * Turns the service's sync records into the sentences, button choices and figures the Sync section
 * draws, through functions that keep no state of their own. statusLine, statusAction and
 * shownErrors read the same StatusFacts, but each tests it in its own order, so a change in one
 * does not carry over to the others. Storage figures arrive as doubles and pass through byteFigure
 * before they become text or a gauge fraction. The create form's rule is canCreate, which builds
 * on trimmedName and passwordReady.
 */
#include "app/syncview/SyncTexts.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/dates/Dates.h"
#include "app/synclists/ListForm.h"

namespace syncview {
namespace {

std::string changes(uint32_t n) { return std::to_string(n) + " change" + (n == 1 ? "" : "s"); }

// Counts what a reader sees as characters, not UTF-16 units, so an emoji made of several units
// counts once. The finder starts at 0 and answers -1 past the end: "ab" stops at 1 and 2 and gives
// 2, empty text gives 0.
int graphemes(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

// `end` is exclusive and the second loop stops at `start`, so text made only of stripped
// characters comes out empty.
QString trimmedBy(const QString& text, bool (*strip)(QChar)) {
  qsizetype start = 0, end = text.size();
  while (start < end && strip(text[start])) ++start;
  while (end > start && strip(text[end - 1])) --end;
  return text.mid(start, end - start);
}

}  // namespace

// The first match wins, so the order is the rule: an attempt under way hides an old problem, a
// problem hides the status, and a paused workspace says so even while it is offline.
std::string statusLine(const StatusFacts& facts) {
  if (facts.connecting) return "Connecting…";
  if (facts.problem) return *facts.problem;
  if (!facts.status) return "Not connected";
  const auto& s = *facts.status;
  if (s.paused) return s.pause_reason ? "Paused. " + *s.pause_reason : "Paused.";
  if (!facts.connected) return "Not connected: trying again shortly.";
  if (s.full) return "Storage full: " + changes(s.outgoing) + " kept on this device until there's room.";
  if (s.read_only)
    return s.outgoing == 0 ? "Read-only: up to date."
                           : "Read-only: " + changes(s.outgoing) + " kept on this device.";
  if (s.synced) return "Synced.";
  // With 2 outgoing and 3 incoming this gives "Syncing: 2 to send, 3 to take in."; with both at 0
  // but not yet synced, just "Syncing…".
  std::string parts;
  if (s.outgoing != 0) parts = std::to_string(s.outgoing) + " to send";
  if (s.incoming != 0) parts += (parts.empty() ? "" : ", ") + std::to_string(s.incoming) + " to take in";
  return parts.empty() ? "Syncing…" : "Syncing: " + parts + ".";
}

// `gone` is tested before the status because starting over must be offered even when no status was
// ever read.
StatusAction statusAction(const StatusFacts& facts) {
  if (facts.gone) return StatusAction::startOver;
  if (!facts.status) return StatusAction::none;
  if (facts.status->full) return StatusAction::largest;
  return facts.status->paused ? StatusAction::resume : StatusAction::pause;
}

std::string actionTitle(StatusAction action) {
  switch (action) {
    case StatusAction::startOver:
      return "Sync From This Device Again";
    case StatusAction::largest:
      return "Largest Files…";
    case StatusAction::resume:
      return "Start Syncing";
    case StatusAction::pause:
      return "Pause";
    case StatusAction::none:
      break;
  }
  return {};
}

std::vector<service::SyncError> shownErrors(const StatusFacts& facts) {
  if (!facts.status) return {};
  const auto& errors = facts.status->errors;
  // The min keeps the end iterator inside a list of fewer than three errors.
  return {errors.begin(), errors.begin() + std::min<size_t>(errors.size(), 3)};
}

std::string kindTitle(std::string_view name) {
  if (name == "images") return "Sync pictures";
  if (name == "audio") return "Sync audio";
  if (name == "videos") return "Sync videos";
  if (name == "pdfs") return "Sync PDFs";
  return "Sync all other types";
}

std::string kindDetail(const service::SyncKind& kind) {
  if (kind.extensions.empty()) return "Every other kind of file (an Archive's, say).";
  std::string joined;
  for (const auto& e : kind.extensions) joined += (joined.empty() ? "" : ", ") + e;
  return "Files ending " + joined + ".";
}

// The record lists what is skipped, so a name it doesn't hold is on, and without a record every
// kind shows as on.
bool kindOn(const std::optional<service::SyncSelective>& selective, std::string_view name) {
  if (!selective) return true;
  const auto& skipped = selective->skipped;
  return std::find(skipped.begin(), skipped.end(), name) == skipped.end();
}

// The name is dropped first and added back only when switching off, so switching off twice still
// leaves a single entry.
std::optional<service::SyncSelective> switched(const std::optional<service::SyncSelective>& selective,
                                               std::string_view name, bool on) {
  if (!selective) return std::nullopt;
  service::SyncSelective next;
  for (const auto& kept : selective->skipped)
    if (kept != name) next.skipped.push_back(kept);
  if (!on) next.skipped.emplace_back(name);
  return next;
}

bool passwordReady(const QString& password, const QString& again) {
  return graphemes(password) >= 8 && password == again;
}

bool canCreate(const QString& name, bool busy, bool endToEnd, const QString& password, const QString& again) {
  if (trimmedName(name).isEmpty() || busy) return false;
  return !endToEnd || passwordReady(password, again);
}

QString trimmedName(const QString& name) {
  return trimmedBy(name, [](QChar c) { return c == u' ' || c == u'\t'; });
}

QString trimmedAddress(const QString& address) {
  // Separator_Space takes in the no-break space and its kin; a tab is a control character in
  // Unicode, so it needs its own test.
  return trimmedBy(address, [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

int64_t byteFigure(double bytes) {
  // Casting a NaN or an out-of-range double to an integer is undefined, so those are dealt with
  // before the cast below, which drops fractions: 1.9 becomes 1.
  if (!std::isfinite(bytes) || bytes <= 0) return 0;
  // 2^63 is the first double past the range.
  if (bytes >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(bytes);
}

std::string byteText(int64_t bytes) {
  // Without the clamp a negative count would wrap to a huge unsigned size.
  return synclists::byteSize(uint64_t(std::max<int64_t>(bytes, 0))).toStdString();
}

std::string storageDetail(double used, double allowed) {
  return "Using " + byteText(byteFigure(used)) + " of " + byteText(byteFigure(allowed)) + ".";
}

double gaugeFraction(double used, double allowed) {
  // At least 1, so an allowance of 0 never divides by zero: 50 used of 0 gives 1 / 1, a full bar,
  // and 0 used gives an empty one.
  double total = std::max<double>(static_cast<double>(byteFigure(allowed)), 1);
  return std::min<double>(static_cast<double>(byteFigure(used)), total) / total;
}

std::string prunedText(uint64_t freed) {
  if (freed == 0) return "Nothing deleted to prune.";
  return "Pruned: " + synclists::byteSize(freed).toStdString() + " freed.";
}

std::string invitationText(const service::SyncInvitation& invitation) {
  return invitation.owner + " shared “" + invitation.name + "” with you.";
}

std::string remoteDetail(bool on, const std::optional<service::SyncRemote>& remote,
                         const std::string& workspace) {
  // While the remote's record isn't known yet, the workspace's own name stands in for it.
  if (!on) return "Not connected.";
  return "Connected to “" + (remote ? remote->name : workspace) + "”.";
}

std::string sharingDetail(const service::SyncRemote& remote) {
  if (!remote.shared) return {};
  return "Shared with you by " + remote.owner.value_or("its owner");
}

std::string remoteCaption(const service::SyncRemote& remote, const std::optional<std::string>& twin) {
  if (twin) return "On this device as “" + *twin + "”";
  std::string caption;
  if (remote.shared) caption += "Shared by " + remote.owner.value_or("someone") + " · ";
  if (remote.end_to_end) caption += "End-to-end encrypted · ";
  caption += synclists::byteSize(remote.bytes).toStdString();
  // A time of 0 or less counts as unknown and leaves the date out. The cap of 9e12 milliseconds is
  // 9e18 nanoseconds, just under the 64-bit limit of about 9.22e18.
  if (remote.created > 0) {
    // The clock counts nanoseconds: a date past the year 2255 would overflow it.
    auto when = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(static_cast<int64_t>(std::min(remote.created, 9e12))));
    caption += " · made " + look::skeletonDate(when, "yMMMd");
  }
  return caption;
}

}  // namespace syncview
