/*
 * Turns the service's parsed JSON answers into plain records. The small helpers at the top give
 * each field its default, so that a missing or mistyped value does not fail the whole answer. The
 * item readers decide whether one element is usable, and the answer readers loop over them and
 * keep the usable ones in order. Invitations and invited addresses are read through a position the
 * caller holds, which moves past skipped elements too. Sealed paths are opened with the caller's
 * keys, except in a history, where the caller supplies the path.
 */
#include "core/sync/records.h"

#include <cmath>
#include <limits>

#include "core/sync/engine.h"
#include "core/uuid.h"

namespace core::sync {

namespace {

// The fallback stands in only for a value that is no string: an empty string is kept as it is. The
// result is a copy, so the record can outlive the JSON.
std::string record_text_or(const json::Value& v, std::string_view fallback = {}) {
  return std::string(v.as_string().value_or(fallback));
}

// The service's "ts", truncated toward zero and held to the signed 64-bit range.
int64_t time_of(const json::Value& v) {
  const double d = v.as_f64().value_or(0);
  // The range is checked before the cast, because converting NaN or an out-of-range double to an
  // integer is undefined. NaN needs its own test, as it fails both comparisons below.
  if (std::isnan(d)) return 0;
  // The literal rounds up to 2^63, one more than the largest int64_t, hence >= rather than >.
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// A whole count that fits 32 bits, else 0.
uint32_t count_of(const json::Value& v) {
  const auto n = v.as_u64();
  // A count of 4294967296 becomes 0 through this test, not by wrapping.
  return n && *n <= UINT32_MAX ? static_cast<uint32_t>(*n) : 0;
}

// The fields every version item has, after its uid and paths.
void fill_version(SyncVersion& v, const json::Value& item) {
  v.blob = record_text_or(item["blob"]);
  v.size = item["size"].as_u64().value_or(0);
  v.mtime = item["mtime"].as_i64().value_or(0);
  v.when = time_of(item["ts"]);
  v.device = record_text_or(item["device"]);
  v.who = record_text_or(item["who"]);
  v.deleted = item["deleted"].as_bool().value_or(false);
}

}  // namespace

std::optional<SyncInvitation> read_invitation(const json::Array& invites, size_t& position) {
  while (position < invites.size()) {
    // The position moves on before the element is judged, so a skipped one is not met again. With
    // an unusable element at 0 and a good one at 1, the call returns the second and leaves the
    // position at 2.
    const json::Value& item = invites[position++];
    const auto workspace = item["workspace"].as_string();
    // The parse only checks the form; the record keeps the text as the service sent it.
    if (!workspace || !Uuid::parse(*workspace)) continue;
    return SyncInvitation{std::string(*workspace), record_text_or(item["name"], "Workspace"),
                          record_text_or(item["owner"]), item["created"].as_f64().value_or(0)};
  }
  return std::nullopt;
}

std::vector<SyncInvitation> read_invitations(const json::Value& answer) {
  std::vector<SyncInvitation> out;
  const json::Array& invites = answer["invites"].items();
  size_t position = 0;
  while (auto invitation = read_invitation(invites, position)) out.push_back(std::move(*invitation));
  return out;
}

// No field is required here: an element without an id or e-mail still becomes a member, with empty
// texts.
SyncMember read_member(const json::Value& item) {
  return SyncMember{record_text_or(item["id"]), record_text_or(item["email"]),
                    item["added"].as_f64().value_or(0), record_text_or(item["syncs"])};
}

// Gives one address per call and works as a cursor like read_invitation; null means that the array
// is used up.
std::optional<std::string> invited_emails(const json::Array& invites, size_t& position) {
  while (position < invites.size()) {
    if (const auto email = invites[position++]["email"].as_string()) return std::string(*email);
  }
  return std::nullopt;
}

SyncPeople read_members(const json::Value& answer) {
  SyncPeople people;
  people.owner_id = record_text_or(answer["owner"]["id"]);
  people.owner_email = record_text_or(answer["owner"]["email"]);
  for (const json::Value& item : answer["members"].items()) people.members.push_back(read_member(item));
  const json::Array& invites = answer["invites"].items();
  size_t position = 0;
  while (auto email = invited_emails(invites, position)) people.invited.push_back(std::move(*email));
  people.limit = count_of(answer["limit"]);
  people.free = count_of(answer["free"]);
  return people;
}

std::optional<SyncDeleted> read_deleted_item(const crypto::SyncKeys& keys, const json::Value& item) {
  const auto sealed = item["path"].as_string();
  if (!sealed) return std::nullopt;
  // An item whose path does not open is dropped by itself, and the rest of the answer is still
  // read.
  auto path = open_path(keys, *sealed);
  if (!path) return std::nullopt;
  return SyncDeleted{std::move(*path), std::string(*sealed), time_of(item["ts"]),
                     record_text_or(item["device"])};
}

std::optional<SyncVersion> read_recent_item(const crypto::SyncKeys& keys, const json::Value& item) {
  const auto sealed = item["path"].as_string();
  if (!sealed) return std::nullopt;
  // The uid is tested before the path is opened, so an unusable item costs no decryption.
  const auto uid = item["uid"].as_u64();
  if (!uid) return std::nullopt;
  auto path = open_path(keys, *sealed);
  if (!path) return std::nullopt;
  SyncVersion v;
  v.uid = *uid;
  v.path = std::move(*path);
  v.sealed = std::string(*sealed);
  fill_version(v, item);
  return v;
}

std::optional<SyncVersion> read_history_item(const std::string& path, const std::string& sealed,
                                             const json::Value& item) {
  const auto uid = item["uid"].as_u64();
  if (!uid) return std::nullopt;
  SyncVersion v;
  v.uid = *uid;
  v.path = path;
  v.sealed = sealed;
  fill_version(v, item);
  return v;
}

std::vector<SyncDeleted> read_deleted(const crypto::SyncKeys& keys, const json::Value& answer) {
  std::vector<SyncDeleted> out;
  for (const json::Value& item : answer["items"].items()) {
    if (auto d = read_deleted_item(keys, item)) out.push_back(std::move(*d));
  }
  return out;
}

SyncRecent read_recent(const crypto::SyncKeys& keys, const json::Value& answer) {
  SyncRecent out;
  for (const json::Value& item : answer["items"].items()) {
    if (auto v = read_recent_item(keys, item)) out.items.push_back(std::move(*v));
  }
  // Taken from the answer even if items were dropped, so a page can come out empty while more is
  // still true.
  out.more = answer["more"].as_bool().value_or(false);
  return out;
}

std::vector<SyncVersion> read_versions(const std::string& path, const std::string& sealed,
                                       const json::Value& answer) {
  std::vector<SyncVersion> out;
  for (const json::Value& item : answer["items"].items()) {
    if (auto v = read_history_item(path, sealed, item)) out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace core::sync
