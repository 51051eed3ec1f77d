/*
 * Moves one file at a time between this device and the service by turning jobs into I/O requests
 * and folding the outcomes back into the client's state. The step function hands out a request,
 * the caller performs it, and the outcome comes back through fetched for a get, answered for a
 * put, or ask_answered and ask_failed for an ask. A download takes one get, a merge up to two, an
 * upload a put and then an ask, a deletion one ask. Between calls, client.request holds the
 * request, client.handed_out tells whether the caller has it, and client.job holds the work it
 * belongs to. Each outcome takes the request out first, so an outcome with no request pending
 * changes nothing.
 */
#include "core/sync/client.h"

#include <algorithm>
#include <limits>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/pages/merge.h"
#include "core/sync/api.h"
#include "core/sync/engine.h"
#include "core/sync/place.h"
#include "core/text/unicode.h"

namespace core::sync {

namespace {

constexpr std::string_view kChangedOnTheWay = "The file came changed on the way.";
constexpr std::string_view kNotMerged =
    "Couldn't merge; took the other device's version and kept yours as a backup";

// Adds without overflowing: a sum past the largest int64_t stays at that maximum, meaning a time
// that never comes. The wait must not be negative, or the subtraction itself could overflow; the
// callers here pass 10'000, 600'000 or a value clamped to at least 1'000.
int64_t later(int64_t now, int64_t ms) {
  return now > std::numeric_limits<int64_t>::max() - ms ? std::numeric_limits<int64_t>::max() : now + ms;
}

// An answer that is not JSON becomes a null value, so the callers can go straight to their field
// checks and treat it like an answer that lacks the fields.
json::Value parsed_or_null(std::string_view text) {
  auto value = json::parse(text);
  return value ? std::move(*value) : json::Value();
}

// Borrows the bytes without copying, so they must outlive the view.
std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The bytes as UTF-8, each malformed byte as U+FFFD.
std::string lossy_text(const Bytes& bytes) {
  // Gives the text merge valid UTF-8 whatever the file holds. A malformed byte is replaced for
  // good in the merged result; well-formed sequences are copied as they stand.
  const std::string_view in = as_text(bytes);
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    size_t length = 1;
    const char32_t c = text::decode_at(in, i, length);
    if (c == U'\uFFFD') {
      text::append_utf8(out, c);
    } else {
      out.append(in.substr(i, length));
    }
    i += length;
  }
  return out;
}

void note(Client& client, NoteKind kind, std::string_view message, const std::string& path) {
  client.notes.push_back(Note{kind, std::string(message) + ": " + path});
}

// Copies out of the request rather than moving, because the request stays in client.request until
// its outcome arrives and is needed to interpret it.
SyncIo io_of(const PendingRequest& request) {
  struct Visit {
    SyncIo operator()(const DownloadGet& r) const { return {SyncIo::Kind::Get, r.blob, {}}; }
    SyncIo operator()(const TheirsGet& r) const { return {SyncIo::Kind::Get, r.theirs, {}}; }
    SyncIo operator()(const BaseGet& r) const { return {SyncIo::Kind::Get, r.base, {}}; }
    SyncIo operator()(const UploadPut& r) const {
      return {SyncIo::Kind::Put, r.upload.blob, r.upload.sealed};
    }
    SyncIo operator()(const UploadPush& r) const { return {SyncIo::Kind::Ask, r.text, {}}; }
    SyncIo operator()(const DeletePush& r) const { return {SyncIo::Kind::Ask, r.text, {}}; }
  };
  return std::visit(Visit{}, request);
}

// Chooses only the first request of a job; fetched and answered put the second in place. A merge
// starts with the other device's version and carries the base blob's name along, an upload starts
// with its bytes, and a deletion has no bytes to send, so it goes straight to the push.
PendingRequest request_for(const SyncJob& job) {
  struct Visit {
    PendingRequest operator()(const Download& j) const { return DownloadGet{j.path, j.blob}; }
    PendingRequest operator()(const Merge& j) const { return TheirsGet{j.path, j.theirs, j.base}; }
    PendingRequest operator()(const Upload& j) const { return UploadPut{j}; }
    PendingRequest operator()(const Delete& j) const {
      json::Object push{{"base", json::Value(j.base)},
                        {"deleted", json::Value(true)},
                        {"op", json::Value("push")},
                        {"path", json::Value(j.sealed_path)}};
      return DeletePush{j.path, json::to_text(json::Value(std::move(push)), json::Layout::Compact)};
    }
  };
  return std::visit(Visit{}, job);
}

// Announces the bytes after they are stored. It is built from the same Upload that the put
// carried, so the blob name and size belong to what was sent.
std::string upload_push_text(const Upload& u) {
  json::Object push{{"base", json::Value(u.base)},        {"blob", json::Value(u.blob)},
                    {"mtime", json::Value(u.mtime)},      {"op", json::Value("push")},
                    {"path", json::Value(u.sealed_path)}, {"size", json::Value(u.size)}};
  return json::to_text(json::Value(std::move(push)), json::Layout::Compact);
}

// The opened content of `sealed`, checked against `hash` when one is given. On failure the
// version goes back to the front of the queue, to be fetched again after the retry's wait, and
// the answer is the message for the note.
vova::Result<Bytes, std::string> open_checked(Client& client, const std::string& path, const Bytes& sealed,
                                              const std::optional<std::string>& hash, const Remote& version) {
  // Decryption comes first because the hash is that of the plain content. Without a hash,
  // successful decryption is the only check.
  auto plain = crypto::open(client.keys, sealed);
  std::optional<std::string> problem;
  if (!plain) {
    problem = std::string(message(plain.error()));
  } else if (hash && content_hash(*plain) != *hash) {
    problem = std::string(kChangedOnTheWay);
  }
  if (!problem) return std::move(*plain);
  // The caller has already taken the version from the queue, so it must be put back here or the
  // other device's change would be lost to this client.
  client.state.queue.insert(client.state.queue.begin(), version);
  return vova::err(retry_later(client, path, std::move(*problem)));
}

void download(Client& client, const std::string& path, const Bytes& data) {
  // Emptying client.job before anything can fail means no early return leaves a finished job in
  // flight.
  const std::optional<SyncJob> job = std::exchange(client.job, std::nullopt);
  if (!job || !std::holds_alternative<Download>(*job)) {
    return note(client, NoteKind::Problem, "No download was asked for.", path);
  }
  auto version = take_queued(client, path);
  if (!version) return note(client, NoteKind::Problem, version.error(), path);
  auto content = open_checked(client, path, data, version->hash, *version);
  if (!content) return note(client, NoteKind::Problem, content.error(), path);
  if (auto placed = place_version(client, path, *content, *version); !placed) {
    return note(client, NoteKind::Problem, placed.error(), path);
  }
  arrived(client, path, "Downloaded");
}

// Three-way merge of the base, this device's file and the other device's version. A missing base
// counts as empty. The version leaves the queue before the blobs are opened, and open_checked puts
// it back if either blob fails.
void merge(Client& client, const std::string& path, const Bytes& theirs_sealed,
           const std::optional<Bytes>& base_sealed) {
  const std::optional<SyncJob> job = std::exchange(client.job, std::nullopt);
  if (!job || !std::holds_alternative<Merge>(*job)) {
    return note(client, NoteKind::Problem, "No merge was asked for.", path);
  }
  auto version = take_queued(client, path);
  if (!version) return note(client, NoteKind::Problem, version.error(), path);
  auto theirs = open_checked(client, path, theirs_sealed, version->hash, *version);
  if (!theirs) return note(client, NoteKind::Problem, theirs.error(), path);
  Bytes base;
  if (base_sealed) {
    std::optional<std::string> base_hash;
    // The base is checked against the hash in the server table for this path, which still
    // describes the earlier version until the new one is placed. With no entry, the base is only
    // decrypted.
    if (const auto s = client.state.server.find(path); s != client.state.server.end())
      base_hash = s->second.hash;
    auto opened = open_checked(client, path, *base_sealed, base_hash, *version);
    if (!opened) return note(client, NoteKind::Problem, opened.error(), path);
    base = std::move(*opened);
  }
  // A file here that cannot be read merges as empty; placing then leaves it untouched.
  const auto read = client.host->read_file(path);
  const Bytes mine = read && *read ? **read : Bytes{};
  Bytes result;
  bool merged = true;
  // Sheets are merged by structure, and that can fail; every other file is merged as text, which
  // always gives a result.
  if (path.ends_with("sheet.json")) {
    if (auto text = merge_sheet_files(as_text(base), as_text(mine), as_text(*theirs))) {
      result.assign(text->begin(), text->end());
    } else {
      // Placing keeps a copy of this device's file first.
      result = std::move(*theirs);
      merged = false;
    }
  } else {
    const std::string text = pages::merge_texts(lossy_text(base), lossy_text(mine), lossy_text(*theirs));
    result.assign(text.begin(), text.end());
  }
  if (auto placed = place_version(client, path, result, *version); !placed) {
    return note(client, NoteKind::Problem, placed.error(), path);
  }
  if (merged) return arrived(client, path, "Merged");
  note(client, NoteKind::Problem, kNotMerged, path);
  // Added directly instead of through arrived, which would also add a note saying the merge
  // succeeded.
  client.arrived.push_back(path);
}

// Shared end of both kinds of ask: no answer means the ask failed, with the reason in the failure
// text. Only an "ok" together with a uid counts as success, and the tables change only after that.
void ask_outcome(Client& client, std::optional<std::string_view> answer, const std::string& failure,
                 int64_t now) {
  std::optional<PendingRequest> request = std::exchange(client.request, std::nullopt);
  client.handed_out = false;
  if (!request) return;
  const std::string path = pending_path(*request);
  const bool deletion = std::holds_alternative<DeletePush>(*request);
  if (!deletion && !std::holds_alternative<UploadPush>(*request))
    return fail(client, path, "Nothing was asked.", now);
  if (!answer) return fail(client, path, failure, now);
  const json::Value value = parsed_or_null(*answer);
  const auto error = value["error"].as_string();
  if (error == std::optional<std::string_view>("slow")) return rate_limited(client, value, now);
  if (error == std::optional<std::string_view>("conflict")) {
    // The other device's version has to come in before this change can go up, so this is not
    // treated as a failure.
    await_peer(client, now);
    return note(client, NoteKind::Merged, "Another device changed it first, taking theirs in", path);
  }
  const auto uid = value["uid"].as_u64();
  if (value["res"].as_string() != std::optional<std::string_view>("ok") || !uid) {
    return fail(client, path,
                std::string(value["message"].as_string().value_or("The server didn't take it.")), now);
  }
  const std::optional<SyncJob> job = std::exchange(client.job, std::nullopt);
  State& s = client.state;
  if (!job || std::holds_alternative<Download>(*job) || std::holds_alternative<Merge>(*job)) {
    return note(client, NoteKind::Problem, "Nothing was being sent.", path);
  }
  if (const auto* up = std::get_if<Upload>(&*job)) {
    // The hash comes from the bytes that were sent, not from the file on disk, which may have been
    // edited during the upload.
    const auto plain = crypto::open(client.keys, up->sealed);
    if (!plain) return note(client, NoteKind::Problem, message(plain.error()), path);
    const std::string hash = content_hash(*plain);
    // The file is marked as synced only if it still has the content that was sent. If A was sent
    // and the file is now B, the local hash differs, so B is not taken for synced.
    if (auto l = s.local.find(up->path); l != s.local.end() && l->second.hash == hash)
      l->second.synced = hash;
    s.server.insert_or_assign(up->path,
                              Remote{*uid, up->path, up->blob, hash, up->size, up->mtime, false, ""});
    // The uid may be lower than a version already seen, so the larger one is kept and the version
    // never goes back.
    s.version = std::max(s.version, *uid);
    s.retry.erase(up->path);
    // An accepted upload ends the storage-full state, so a later refusal for lack of room is noted
    // again.
    client.full_until = 0;
  } else {
    const auto& del = std::get<Delete>(*job);
    std::erase(s.gone, del.path);
    s.retry.erase(del.path);
    // The entry is kept and marked deleted rather than erased, with the deletion's own uid.
    if (auto r = s.server.find(del.path); r != s.server.end()) {
      r->second.deleted = true;
      r->second.uid = *uid;
    }
    s.version = std::max(s.version, *uid);
  }
  note(client, NoteKind::Done, deletion ? "Deleted" : "Uploaded", path);
}

}  // namespace

std::string_view read_only_text() {
  return "This workspace now only takes changes in: what you change here stays on this device.";
}

SyncIo step(Client& client, int64_t now, bool flush) {
  if (!client.ready) return {};
  // A pending request comes before any new job. If the caller already has it, there is nothing to
  // do until its outcome; otherwise it is the second half of a merge or upload and is handed out
  // now.
  if (client.request) {
    if (client.handed_out) return {};
    client.handed_out = true;
    return io_of(*client.request);
  }
  client.flush = flush;
  // A flush looks ten seconds ahead: at 50'000 it asks for work due by 60'000.
  const int64_t due = flush ? later(now, 10'000) : now;
  // Notes from pick are collected and the search goes on, so a note never costs the caller a turn.
  for (;;) {
    Pick next = pick(client, due);
    if (auto* n = std::get_if<Note>(&next)) {
      client.notes.push_back(std::move(*n));
      continue;
    }
    const auto* job = std::get_if<SyncJob>(&next);
    if (!job) return {};
    client.request = request_for(*job);
    client.handed_out = true;
    return io_of(*client.request);
  }
}

void fetched(Client& client, const Fetched& outcome, int64_t now) {
  std::optional<PendingRequest> request = std::exchange(client.request, std::nullopt);
  client.handed_out = false;
  if (!request) return;
  const std::string path = pending_path(*request);
  const auto* data = std::get_if<FetchedData>(&outcome);
  if (data && std::holds_alternative<DownloadGet>(*request)) return download(client, path, data->data);
  if (const auto* theirs = std::get_if<TheirsGet>(&*request); theirs && data) {
    // The other device's bytes wait inside the new request while the base is fetched. client.job
    // stays set, because merge needs it.
    client.request = BaseGet{path, theirs->base, data->data};
    return;
  }
  if (const auto* base = std::get_if<BaseGet>(&*request)) {
    if (data) return merge(client, path, base->theirs, data->data);
    // A base no longer on the service does not stop the merge; it goes on without one.
    if (std::holds_alternative<FetchedMissing>(outcome))
      return merge(client, path, base->theirs, std::nullopt);
  }
  // Turns the outcomes not handled above into a failure message. None means rate_limited has
  // already set the wait, so fail must not be called as well.
  struct Message {
    Client& client;
    int64_t now;
    std::optional<std::string> operator()(const FetchedData&) const { return "Nothing was being fetched."; }
    std::optional<std::string> operator()(const FetchedMissing&) const {
      return "That version isn't on the server any more.";
    }
    std::optional<std::string> operator()(const FetchedRefused& r) const {
      const std::string_view body = as_text(r.answer);
      const json::Value value = parsed_or_null(body);
      if (r.status == 429 && value["error"].as_string() == std::optional<std::string_view>("slow")) {
        rate_limited(client, value, now);
        return std::nullopt;
      }
      return server_problem(r.status, body).message;
    }
    std::optional<std::string> operator()(const FetchedFailed& f) const { return f.why; }
  };
  if (auto message = std::visit(Message{client, now}, outcome)) fail(client, path, *message, now);
}

void answered(Client& client, uint16_t status, std::string_view answer, int64_t now) {
  std::optional<PendingRequest> request = std::exchange(client.request, std::nullopt);
  client.handed_out = false;
  if (!request) return;
  const std::string path = pending_path(*request);
  const auto* put = std::get_if<UploadPut>(&*request);
  if (!put) return fail(client, path, "Nothing was being sent.", now);
  if (status == 200) {
    // The bytes alone do not change the file on the service; the push does, and the next step
    // hands it out. client.job stays set for ask_outcome.
    client.request = UploadPush{path, upload_push_text(put->upload)};
    return;
  }
  const json::Value value = parsed_or_null(answer);
  const auto error = value["error"].as_string();
  if (status == 429 && error == std::optional<std::string_view>("slow"))
    return rate_limited(client, value, now);
  if (error == std::optional<std::string_view>("readonly")) {
    client.job.reset();
    client.read_only = true;
    client.notes.push_back(
        Note{NoteKind::Problem, std::string(value["message"].as_string().value_or(read_only_text()))});
    return;
  }
  if (status == 507 && error == std::optional<std::string_view>("full")) {
    // Noted only on entering the full state. Further refusals just move the time on, for example
    // from 1'000'000 to 1'600'000.
    if (client.full_until == 0) {
      client.notes.push_back(
          Note{NoteKind::Problem,
               "Sync storage is full, so nothing new goes up: changes stay on this device and "
               "are tried again every 10 minutes. Make room by deleting large files (Settings → "
               "Sync → Largest Files) or a remote workspace."});
    }
    client.job.reset();
    client.full_until = later(now, 600'000);
    return;
  }
  fail(client, path, server_problem(status, answer).message, now);
}

void ask_answered(Client& client, std::string_view answer, int64_t now) {
  ask_outcome(client, answer, {}, now);
}

void ask_failed(Client& client, const std::string& message, int64_t now) {
  ask_outcome(client, std::nullopt, message, now);
}

void rate_limited(Client& client, const json::Value& answer, int64_t now) {
  const auto after = answer["retryAfter"].as_i64();
  // Milliseconds, held between one second and three hours: 200 becomes 1'000 and 20'000'000
  // becomes 10'800'000. Without a number the wait is ten minutes.
  const int64_t wait = after ? std::clamp<int64_t>(*after, 1'000, 10'800'000) : 600'000;
  if (const std::optional<SyncJob> job = std::exchange(client.job, std::nullopt)) {
    client.state.retry[in_flight_path(*job)] = Retry{0, later(now, wait), "Sending more slowly for a while"};
  }
  std::string period(answer["period"].as_string().value_or(""));
  const int64_t until = answer["until"].as_i64().value_or(0);
  const uint64_t limit = answer["limit"].as_u64().value_or(0);
  // The same limit can refuse many files in a row, so one note is given for each pair of period
  // and end time in succession.
  if (client.rate_notice && client.rate_notice->first == period && client.rate_notice->second == until)
    return;
  client.notes.push_back(Note{NoteKind::Problem, slow_notice(period, limit, until, now)});
  client.rate_notice.emplace(std::move(period), until);
}

void arrived(Client& client, const std::string& path, std::string_view label) {
  // The label is both the note's text and the choice of its kind, so "Merged" must be spelled
  // exactly so.
  note(client, label == "Merged" ? NoteKind::Merged : NoteKind::Done, label, path);
  client.arrived.push_back(path);
}

}  // namespace core::sync
