/*
 * Builds the requests of the sync service and reads its answers, without sending anything itself.
 * The request functions return a method, path and body for the caller to send; the readers take
 * the status and body that came back and give either a value or a `SyncProblem` with a code and a
 * message. Answers that carry data go through `json_answer`, so a refusal looks the same wherever
 * it comes from. `prepare` works on a listing read earlier and decides whether a workspace can be
 * synced, with which keys, and which request has to be sent first.
 */
#include "core/sync/api.h"

#include <algorithm>
#include <cmath>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/random.h"
#include "core/text/unicode.h"
#include "core/uuid.h"

namespace core::sync {

namespace {

constexpr std::string_view kUnexpected = "Vovadavare's server didn't answer as it should.";
constexpr std::string_view kWorkspaces = "api/sync/workspaces";

std::string workspace_path(std::string_view id) { return std::string(kWorkspaces) + "/" + std::string(id); }

std::string text_or(const json::Value& v, std::string_view fallback = {}) {
  return std::string(v.as_string().value_or(fallback));
}

// A size in bytes: a non-negative whole number, also when the service writes it with a point or an
// exponent (2400000.0, 2.4e6), as services that count in floating point do; 0 otherwise.
uint64_t byte_count(const json::Value& v) {
  // Plain whole numbers are read exactly here; going through a double would round those above
  // 2^53.
  if (auto whole = v.as_u64()) return *whole;
  // An integer that `as_u64` didn't take gives 0 rather than a rounded value.
  if (!v.is_number() || v.is_integer()) return 0;
  const double d = *v.as_f64();
  // 2^64 itself is the first double past the range.
  if (!(d >= 0 && d < 18446744073709551616.0) || std::floor(d) != d) return 0;
  return static_cast<uint64_t>(d);
}

// Keeps a missing text apart from an empty one, which `text_or` without a fallback doesn't.
std::optional<std::string> optional_text(const json::Value& v) {
  if (const auto s = v.as_string()) return std::string(*s);
  return std::nullopt;
}

// Folds only A to Z, without regard to the locale, which is enough for the hexadecimal digits of
// an id.
bool ascii_equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// `n` bytes from the random source as URL-safe Base64; none when the source fails.
std::optional<std::string> random_text(size_t n) {
  crypto::Bytes bytes(n);
  if (!fill_random(bytes.data(), n)) return std::nullopt;
  return crypto::base64url(bytes);
}

}  // namespace

SyncHttp http(std::string_view method, std::string path, const std::optional<json::Value>& body) {
  SyncHttp out{std::string(method), std::move(path), std::nullopt};
  if (body) out.body = json::to_text(*body, json::Layout::Compact);
  return out;
}

SyncHttp workspaces_request() { return http("GET", std::string(kWorkspaces)); }
SyncHttp invites_request() { return http("GET", "api/sync/invites"); }
// One path serves both replies: POST accepts the invitation and DELETE turns it down.
SyncHttp invitation_request(std::string_view workspace, bool accept) {
  return http(accept ? "POST" : "DELETE", "api/sync/invites/" + std::string(workspace));
}
SyncHttp rename_request(std::string_view id, std::string_view name) {
  return http("PATCH", workspace_path(id), json::Value(json::Object{{"name", json::Value(name)}}));
}
SyncHttp delete_request(std::string_view id) { return http("DELETE", workspace_path(id)); }
SyncHttp prune_request(std::string_view id) { return http("POST", workspace_path(id) + "/prune"); }
SyncHttp members_request(std::string_view id) { return http("GET", workspace_path(id) + "/members"); }
SyncHttp invite_member_request(std::string_view id, std::string_view email) {
  return http("POST", workspace_path(id) + "/members",
              json::Value(json::Object{{"email", json::Value(text::trim_white(email))}}));
}
SyncHttp remove_member_request(std::string_view id, std::string_view member) {
  return http("DELETE", workspace_path(id) + "/members/" + std::string(member));
}
// The address is part of the path here, not of a JSON body as in `invite_member_request`, so it
// has to be percent-encoded.
SyncHttp cancel_invite_request(std::string_view id, std::string_view email) {
  return http("DELETE", workspace_path(id) + "/invites/" + percent_encode(email));
}

std::string blob_path(std::string_view id, std::string_view name) {
  return workspace_path(id) + "/blobs/" + std::string(name);
}
std::string socket_path(std::string_view id) { return workspace_path(id) + "/socket"; }

// Works byte by byte and leaves only ASCII letters, digits and four marks as they are. "a+b@c"
// becomes "a%2Bb%40c", and a character of several UTF-8 bytes becomes one escape per byte.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Where `char` is signed, a byte from 0x80 up would be negative and index outside `kHex`; as
    // unsigned, 0xC3 gives the digits 12 and 3, "C3".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

SyncProblem problem(std::string code, std::string message) {
  return SyncProblem{std::move(code), std::move(message)};
}

// Makes a problem out of any body: one that isn't JSON is read as null, and the fallbacks fill in.
// A 404 without a code of its own becomes "gone", which `is_final_refusal` counts as final; other
// statuses become "failed", which it doesn't.
SyncProblem server_problem(uint16_t status, std::string_view body) {
  const auto parsed = json::parse(body);
  const json::Value& value = parsed ? *parsed : json::Value::null();
  return SyncProblem{text_or(value["error"], status == 404 ? "gone" : "failed"),
                     text_or(value["message"], kUnexpected)};
}

vova::Result<json::Value, SyncProblem> json_answer(uint16_t status, std::string_view body) {
  // Only 200 is success; another status, even one in the 2xx range, is read as a refusal.
  if (status != 200) return vova::err(server_problem(status, body));
  auto parsed = json::parse(body);
  if (!parsed) return vova::err(problem("failed", std::string(kUnexpected)));
  return std::move(*parsed);
}

// For answers where only the status matters: the body is looked at for the problem's text, not on
// success.
vova::Result<void, SyncProblem> check_answer(uint16_t status, std::string_view body) {
  if (status != 200) return vova::err(server_problem(status, body));
  return {};
}

std::optional<SyncRemote> read_remote(const json::Value& value) {
  const auto id = value["id"].as_string();
  // The id is the one field that must be there and parse; the others have fallbacks. It is kept as
  // the service spelled it, which is why `listed_workspace` ignores case.
  if (!id || !Uuid::parse(*id)) return std::nullopt;
  SyncRemote r;
  r.id = std::string(*id);
  r.name = text_or(value["name"], "Workspace");
  r.bytes = byte_count(value["bytes"]);
  r.created = value["created"].as_f64().value_or(0);
  // A missing or non-text "encryption" compares unequal, so the workspace is taken as standard.
  r.end_to_end = value["encryption"].as_string() == std::optional<std::string_view>("e2e");
  const auto version = value["version"].as_u64();
  r.version = version && *version <= UINT32_MAX ? static_cast<uint32_t>(*version) : 1;
  r.shared = value["shared"].as_bool().value_or(false);
  r.owner = optional_text(value["owner"]);
  r.salt = text_or(value["salt"]);
  r.keyhash = text_or(value["keyhash"]);
  // Left unset when the service gives none, so that `prepare` can tell that there is no password
  // to derive keys from.
  r.password = optional_text(value["password"]);
  return r;
}

vova::Result<SyncListing, SyncProblem> read_listing(uint16_t status, std::string_view body) {
  VOVA_TRY(value, json_answer(status, body));
  SyncListing out;
  for (const json::Value& item : value["workspaces"].items()) {
    // An entry without a usable id is left out, and the rest of the listing still counts.
    if (auto r = read_remote(item)) out.workspaces.push_back(std::move(*r));
  }
  const json::Value& usage = value["usage"];
  const auto count = usage["workspaces"].as_u64();
  // Without a count from the service, the number of entries read above stands in. The smaller of
  // it and the 32-bit maximum is taken before narrowing, so a large count stops at the maximum
  // instead of wrapping.
  out.count = static_cast<uint32_t>(
      std::min<uint64_t>(count ? *count : out.workspaces.size(), std::numeric_limits<uint32_t>::max()));
  out.bytes = usage["bytes"].as_f64().value_or(0);
  out.storage = usage["storage"].as_f64().value_or(0);
  out.read_only = usage["readOnly"].as_bool().value_or(false);
  out.deletes = usage["deletes"].as_f64().value_or(0);
  return out;
}

vova::Result<SyncRemote, SyncProblem> read_remote_answer(uint16_t status, std::string_view body) {
  VOVA_TRY(value, json_answer(status, body));
  auto remote = read_remote(value);
  // Here the workspace is the whole answer, so an unusable one is a failure, not something to skip
  // as in `read_listing`.
  if (!remote) return vova::err(problem("failed", std::string(kUnexpected)));
  return std::move(*remote);
}

vova::Result<SyncPeople, SyncProblem> read_members(uint16_t status, std::string_view body) {
  VOVA_TRY(value, json_answer(status, body));
  return read_members(value);
}

vova::Result<std::vector<SyncInvitation>, SyncProblem> read_invitations(uint16_t status,
                                                                        std::string_view body) {
  VOVA_TRY(value, json_answer(status, body));
  return read_invitations(value);
}

vova::Result<uint64_t, SyncProblem> read_prune_answer(uint16_t status, std::string_view body) {
  VOVA_TRY(value, json_answer(status, body));
  // A missing or malformed "freed" gives 0, not a problem.
  return byte_count(value["freed"]);
}

// `prepare` makes "update", "downgrade", "e2e" and "gone" itself, and `server_problem` passes on
// whatever code the service sends. "failed", used here for unreadable answers and for keys that
// couldn't be made, is not final.
bool is_final_refusal(std::string_view code) {
  return code == "e2e" || code == "gone" || code == "taken" || code == "update" || code == "signedout" ||
         code == "downgrade";
}

double reconnect_delay(uint32_t attempt) {
  // Doubles from 1 for attempt 0: 1, 2, 4, 8, 16, 32, then 60, as 64 is cut. The exponent is
  // limited first, so a large attempt number neither overflows the `int` nor the power.
  return std::min(60.0, std::ldexp(1.0, static_cast<int>(std::min<uint32_t>(attempt, 6))));
}

const SyncRemote* listed_workspace(const SyncListing& listing, std::string_view id) {
  for (const SyncRemote& r : listing.workspaces) {
    // The pointer leads into `listing`, so it is valid only while the listing lives and its
    // workspaces aren't changed.
    if (ascii_equal_folded(r.id, id)) return &r;
  }
  return nullptr;
}

// Three cases, in this order: a listed workspace has its password checked and gets a rename if the
// names differ; one that was synced before but isn't listed is "gone"; any other is new and gets a
// request that creates it. `kept` is used only in the first case and `chosen` only in the last.
vova::Result<SyncPrepared, SyncProblem> prepare(const SyncListing& listing, std::string_view id,
                                                std::string_view name, const std::optional<std::string>& kept,
                                                const std::optional<std::string>& chosen, bool was_synced,
                                                bool marked_end_to_end) {
  // Turns a failure to derive into a `SyncProblem`, the error type `prepare` returns.
  const auto derived = [](std::string_view password,
                          std::string_view salt) -> vova::Result<crypto::SyncKeys, SyncProblem> {
    auto keys = crypto::derive(password, salt);
    if (!keys) return vova::err(problem("failed", std::string(message(keys.error()))));
    return std::move(*keys);
  };
  if (const SyncRemote* remote = listed_workspace(listing, id)) {
    // Comes before the password is looked at, since nothing below applies to an encryption this
    // code can't read.
    if (remote->version >= 2) {
      return vova::err(
          problem("update",
                  "This workspace was synced by a newer Vovadavare, with encryption this one can't "
                  "read: update Vovadavare to sync it."));
    }
    // A device that knows the workspace as end-to-end never takes a password from the service:
    // a service that could turn it standard would get files sealed with keys it knows.
    std::optional<std::string> password;
    // Either sign is enough: the mark alone, with no password kept, still rules out the service's
    // password and ends in the "e2e" problem below.
    if (marked_end_to_end || kept) {
      if (!remote->end_to_end) {
        return vova::err(
            problem("downgrade",
                    "The server says this end-to-end encrypted workspace isn't any more, so it isn't "
                    "synced: check it on your other devices."));
      }
      password = kept;
    } else if (!remote->end_to_end) {
      password = remote->password;
    }
    if (!password) {
      return vova::err(problem("e2e", "It's end-to-end encrypted: enter its password on this device."));
    }
    VOVA_TRY(keys, derived(*password, remote->salt));
    // The key hash shows whether the password is right before any keys are returned, so a wrong
    // one can't be used to seal or open files.
    if (keys.key_hash != remote->keyhash) {
      return vova::err(problem("e2e", "That isn't this workspace's password: enter it again."));
    }
    SyncPrepared out{std::move(keys), std::nullopt, std::nullopt, remote->end_to_end};
    // This device's name wins: when the service has another, the first request renames it there.
    if (remote->name != name) out.first = rename_request(id, name);
    return out;
  }
  // Has to come before the creation below, or a workspace deleted elsewhere would be made again
  // from this device.
  if (was_synced) {
    return vova::err(
        problem("gone",
                "This workspace isn't on Vovadavare Sync any more: it was deleted from another device "
                "or by its owner, or you were removed from it. Its files on this device are as they "
                "were."));
  }
  // Never a workspace without fresh random bytes: a guessable salt or password is worse than
  // none.
  const auto unmade = [] { return problem("failed", std::string(message(CryptoError::KeyNotMade))); };
  const auto salt = random_text(16);
  if (!salt) return vova::err(unmade());
  std::string password;
  if (chosen) {
    password = *chosen;
  } else {
    // Without a chosen password one is made from two random texts, 32 random bytes in all.
    const auto a = random_text(16), b = random_text(16);
    if (!a || !b) return vova::err(unmade());
    password = *a + *b;
  }
  VOVA_TRY(keys, derived(password, *salt));
  json::Object body{{"id", json::Value(id)},
                    {"name", json::Value(name)},
                    {"encryption", json::Value(chosen ? "e2e" : "standard")},
                    {"version", json::Value(1)},
                    {"salt", json::Value(*salt)},
                    {"keyhash", json::Value(keys.key_hash)}};
  // Only a standard workspace sends its password, and other devices then take it from the listing.
  // With a chosen one the service gets just the salt and key hash.
  if (!chosen) body.set("password", json::Value(password));
  SyncPrepared out{std::move(keys), http("POST", std::string(kWorkspaces), json::Value(std::move(body))),
                   chosen, chosen.has_value()};
  return out;
}

// The same test `prepare` makes, for trying a password on its own; also false when no keys can be
// derived.
bool password_fits(std::string_view password, const SyncRemote& remote) {
  const auto keys = crypto::derive(password, remote.salt);
  return keys && keys->key_hash == remote.keyhash;
}

}  // namespace core::sync
