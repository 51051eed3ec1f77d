// The socket's side of the client: the greeting, received texts, the texts the application
// sends, and the readers of the answers to the history asks.
#include <algorithm>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/sync/client.h"
#include "core/sync/engine.h"

namespace core::sync {

namespace {

std::string compact(json::Object object) {
  return json::to_text(json::Value(std::move(object)), json::Layout::Compact);
}

// A pending request never survives a new or a lost connection: its job waits for a retry.
void drop_request(Client& client, std::string_view why, int64_t now) {
  // Cleared even when no request is pending: the connection has to send "ready" again before the
  // client counts as ready.
  client.ready = false;
  // Without a request no job is failed, so a reconnect while idle adds no failure to any path.
  if (!client.request) return;
  client.request.reset();
  client.handed_out = false;
  fail_job(client, std::string(why), now);
}

}  // namespace

std::string connected(Client& client) {
  // The time passed is 0, not the present, so the wait is counted from 0 and does not hold the
  // path back on the new connection.
  drop_request(client, "The connection was made again.", 0);
  return compact({{"keyhash", json::Value(client.keys.key_hash)},
                  {"op", json::Value("init")},
                  {"version", json::Value(client.state.version)}});
}

vova::Result<void, SyncProblem> hello_answered(Client& client, std::string_view answer) {
  auto parsed = json::parse(answer);
  // An answer that does not parse becomes a null value, which fails the "ok" test and is reported
  // like a refusal. A refusal leaves the client's settings as they were.
  const json::Value value = parsed ? std::move(*parsed) : json::Value();
  if (value["res"].as_string() != std::optional<std::string_view>("ok")) {
    return vova::err(problem_from_body(value, "The server didn't let this device in."));
  }
  // A missing or zero size keeps the limit known so far.
  if (const auto size = value["fileSize"].as_u64(); size && *size > 0) client.state.file_size = *size;
  if (value["readOnly"].as_bool() == std::optional<bool>(true)) {
    // The note is written only on the change to read-only, so later greetings that say the same do
    // not repeat it. A missing or non-boolean "readOnly" lifts the state.
    if (!client.read_only) {
      client.notes.push_back(
          Note{NoteKind::Problem, std::string(value["message"].as_string().value_or(read_only_text()))});
    }
    client.read_only = true;
  } else {
    client.read_only = false;
  }
  return {};
}

// Sorts a received text into what the caller has to do next. Announcements are applied to the
// client here; a text without an "op", or with one not handled here, is passed on as an answer.
Frame receive_frame(Client& client, std::string_view text) {
  const auto value = json::parse(text);
  if (!value) return Frame::Nothing;
  const auto op = (*value)["op"].as_string();
  if (!op) return Frame::Answer;
  if (*op == "ready") {
    client.ready = true;
    return Frame::Ready;
  }
  if (*op == "peers") {
    const auto n = (*value)["n"].as_u64();
    const Peers was = client.peers;
    client.peers = n && *n > 0 ? Peers::Some : Peers::None;
    // Only the step from None to Some counts as a change: 0 and then 2 peers reports one, 2 and
    // then 3 does not. A missing count is taken as None.
    return was == Peers::None && client.peers == Peers::Some ? Frame::Change : Frame::Nothing;
  }
  if (*op == "push") {
    const json::Value& v = *value;
    // Missing fields take defaults, and take_change then decides. If it refuses the change, the
    // push is ignored without a note.
    const Change change{v["uid"].as_u64().value_or(0),
                        std::string(v["path"].as_string().value_or("")),
                        std::string(v["blob"].as_string().value_or("")),
                        v["size"].as_u64().value_or(0),
                        v["mtime"].as_i64().value_or(0),
                        v["deleted"].as_bool().value_or(false),
                        std::string(v["device"].as_string().value_or(""))};
    return take_change(client, change) ? Frame::Change : Frame::Nothing;
  }
  if (*op == "pong") return Frame::Nothing;
  return Frame::Answer;
}

void closed(Client& client, int64_t now) { drop_request(client, "The connection closed.", now); }

std::string ping_text() { return compact({{"op", json::Value("ping")}}); }

std::string watch_text(bool on) {
  return compact({{"on", json::Value(on)}, {"op", json::Value("watching")}});
}

std::string recent_text(std::optional<uint64_t> before) {
  json::Object text{{"op", json::Value("recent")}};
  // The key is left out when there is no bound, not sent as null.
  if (before) text.set("before", json::Value(*before));
  return compact(std::move(text));
}

std::string deleted_text() { return compact({{"op", json::Value("deleted")}}); }

std::string restore_text(uint64_t uid) {
  return compact({{"op", json::Value("restore")}, {"uid", json::Value(uid)}});
}

// Only the sealed form of the path goes into the request.
std::string history_text(const Client& client, std::string_view path) {
  return history_request(crypto::seal_name(client.keys, path));
}

vova::Result<std::vector<SyncVersion>, SyncProblem> read_versions_answer(const Client& client,
                                                                         std::string_view answer,
                                                                         const std::string& path) {
  // A failed answer returns its problem from here, before any item is read.
  VOVA_TRY(value, read_socket_answer(answer));
  // The path is sealed again with the client's keys, so each version carries the same sealed text
  // that history_text asked with.
  return read_versions(path, crypto::seal_name(client.keys, path), value);
}

vova::Result<SyncRecent, SyncProblem> read_recent_answer(const Client& client, std::string_view answer) {
  VOVA_TRY(value, read_socket_answer(answer));
  return read_recent(client.keys, value);
}

vova::Result<std::vector<SyncDeleted>, SyncProblem> read_deleted_answer(const Client& client,
                                                                        std::string_view answer) {
  VOVA_TRY(value, read_socket_answer(answer));
  return read_deleted(client.keys, value);
}

vova::Result<void, SyncProblem> restore(Client& client, std::string_view answer, const SyncVersion& version) {
  VOVA_TRY(value, read_socket_answer(answer));
  const auto uid = value["uid"].as_u64();
  if (!uid) return vova::err(SyncProblem{"failed", "It couldn't be brought back."});
  // Pairs the new uid from the answer with the old version's sealed path and blob, and marks it as
  // not deleted. It then takes the same way in as a pushed change, so the file comes back through
  // the queue.
  const Change change{*uid, version.sealed, version.blob, version.size, version.mtime, false, ""};
  if (auto taken = take_change(client, change); !taken) {
    return vova::err(SyncProblem{"failed", std::string(message(taken.error()))});
  }
  // Noted only once the change is accepted; the file itself may not have been fetched yet.
  client.notes.push_back(Note{NoteKind::Done, "Restored: " + version.path});
  return {};
}

std::vector<LocalFile> largest_files(const Client& client, uint32_t count) {
  std::vector<LocalFile> out;
  for (const auto& [path, r] : client.state.server) {
    // Sizes come from the server entries, so files not yet fetched are listed too. The time is not
    // looked up and stays 0.
    if (!r.deleted) out.push_back(LocalFile{path, r.size, 0});
  }
  const auto larger = [](const LocalFile& a, const LocalFile& b) {
    // Equal sizes are ordered by path, which keeps the list the same from call to call.
    return a.size != b.size ? a.size > b.size : a.path < b.path;
  };
  // Capped at the number of files, since partial_sort must not be given a middle beyond the end.
  // With a count of 2 and sizes b 5, c 9 and a 9, the result is a, c.
  const size_t kept = std::min<size_t>(count, out.size());
  std::partial_sort(out.begin(), out.begin() + static_cast<ptrdiff_t>(kept), out.end(), larger);
  out.resize(kept);
  return out;
}

}  // namespace core::sync
