/*
 * Guards one core sync client with a lock: the methods pass a lambda to locked or refusable, which
 * runs it on client_ through lock_. Calls whose refusal the caller has to see use refusable and
 * answer a SyncProblem; the rest use locked. Work goes round in a loop, in which poll hands out a
 * SyncIo and calls such as fetched and answered bring outcomes back in. Where time matters the
 * caller passes it as `now`.
 */
#include "service/sync_client.h"

#include "core/sync/engine.h"

namespace service {

namespace sync = core::sync;

// The lambda returns an Answer and lock_.run puts its own result around that. Folding the two
// means that a failed run and an error from the call reach the caller in the same way.
template <class A, class F>
A SyncClient::locked(F&& call) {
  return flatten<typename A::value_type>(lock_.run([&]() -> A { return call(client_); }));
}

// Keeps two kinds of failure apart: a run that fails becomes a SyncProblem marked "failed" with
// the error's text, while a refusal returned by `call` passes through unchanged.
template <class T, class F>
Refusable<T> SyncClient::refusable(F&& call) {
  auto outcome = lock_.run([&]() -> Refusable<T> { return call(client_); });
  if (!outcome) return vova::err(SyncProblem{"failed", std::move(outcome).error().what});
  return std::move(*outcome);
}

Answer<std::unique_ptr<SyncClient>> SyncClient::make(std::shared_ptr<SyncFolderHost> host,
                                                     const SyncKeys& keys,
                                                     std::optional<std::string_view> state,
                                                     uint64_t file_size) {
  // The host is dereferenced here and moved only further down; moving it earlier would leave a
  // null pointer at this call. No lock is taken, since nobody else can hold the client yet.
  auto client = sync::new_client(*host, keys.keys(), state, file_size);
  if (!client) return vova::err(CoreError{std::move(client).error()});
  return std::unique_ptr<SyncClient>(new SyncClient(std::move(host), std::move(*client)));
}

// Written under the lock, so the text shows the state between two calls and not halfway through
// one.
Answer<std::string> SyncClient::state() {
  return locked<Answer<std::string>>(
      [](sync::Client& c) -> Answer<std::string> { return sync::write_state(c.state); });
}

Answer<std::string> SyncClient::connected() {
  return locked<Answer<std::string>>(
      [](sync::Client& c) -> Answer<std::string> { return sync::connected(c); });
}

Refusable<void> SyncClient::helloAnswered(std::string_view answer) {
  return refusable<void>([&](sync::Client& c) { return sync::hello_answered(c, answer); });
}

Answer<SyncFrame> SyncClient::receiveFrame(std::string_view text) {
  return locked<Answer<SyncFrame>>(
      [&](sync::Client& c) -> Answer<SyncFrame> { return sync::receive_frame(c, text); });
}

// The core call's outcome is not passed on, so the lambda returns an empty Answer for success, and
// the caller sees an error only when the locked run itself fails. The other Answer<void> methods
// follow the same pattern.
Answer<void> SyncClient::closed(int64_t now) {
  return locked<Answer<void>>([&](sync::Client& c) -> Answer<void> {
    sync::closed(c, now);
    return {};
  });
}

// A snapshot: another thread's call may change it before the caller acts on the answer.
Answer<bool> SyncClient::isReady() {
  return locked<Answer<bool>>([](sync::Client& c) -> Answer<bool> { return c.ready; });
}

Answer<void> SyncClient::askAnswered(std::string_view text, int64_t now) {
  return locked<Answer<void>>([&](sync::Client& c) -> Answer<void> {
    sync::ask_answered(c, text, now);
    return {};
  });
}

Answer<void> SyncClient::askFailed(const std::string& message, int64_t now) {
  return locked<Answer<void>>([&](sync::Client& c) -> Answer<void> {
    sync::ask_failed(c, message, now);
    return {};
  });
}

Answer<std::string> SyncClient::historyRequest(std::string_view path) {
  return locked<Answer<std::string>>(
      [&](sync::Client& c) -> Answer<std::string> { return sync::history_text(c, path); });
}

Answer<std::string> SyncClient::historyRequestSealed(std::string_view sealed) {
  // Needs nothing from the client, hence the unnamed parameter, but still goes through locked so
  // that failures are folded as in the other methods.
  return locked<Answer<std::string>>(
      [&](sync::Client&) -> Answer<std::string> { return sync::history_request(sealed); });
}

Answer<void> SyncClient::scan() {
  return locked<Answer<void>>([](sync::Client& c) -> Answer<void> {
    sync::scan(c);
    return {};
  });
}

Answer<SyncIo> SyncClient::poll(int64_t now, bool flush) {
  return locked<Answer<SyncIo>>([&](sync::Client& c) -> Answer<SyncIo> { return sync::step(c, now, flush); });
}

Answer<void> SyncClient::fetched(const SyncFetched& fetched, int64_t now) {
  return locked<Answer<void>>([&](sync::Client& c) -> Answer<void> {
    sync::fetched(c, fetched, now);
    return {};
  });
}

// Unlike helloAnswered, it gives no refusal back: the status goes to the core along with the text,
// and an unwelcome status is not itself an error of this Answer.
Answer<void> SyncClient::answered(uint16_t status, std::string_view answer, int64_t now) {
  return locked<Answer<void>>([&](sync::Client& c) -> Answer<void> {
    sync::answered(c, status, answer, now);
    return {};
  });
}

Refusable<std::vector<SyncVersion>> SyncClient::readVersions(std::string_view answer,
                                                             const std::string& path) {
  return refusable<std::vector<SyncVersion>>(
      [&](sync::Client& c) { return sync::read_versions_answer(c, answer, path); });
}

Refusable<SyncRecent> SyncClient::readRecent(std::string_view answer) {
  return refusable<SyncRecent>([&](sync::Client& c) { return sync::read_recent_answer(c, answer); });
}

Refusable<std::vector<SyncDeleted>> SyncClient::readDeleted(std::string_view answer) {
  return refusable<std::vector<SyncDeleted>>(
      [&](sync::Client& c) { return sync::read_deleted_answer(c, answer); });
}

Refusable<void> SyncClient::restore(std::string_view answer, const SyncVersion& version) {
  return refusable<void>([&](sync::Client& c) { return sync::restore(c, answer, version); });
}

Answer<std::vector<SyncLocalFile>> SyncClient::largestFiles(uint32_t count) {
  return locked<Answer<std::vector<SyncLocalFile>>>(
      [&](sync::Client& c) -> Answer<std::vector<SyncLocalFile>> { return sync::largest_files(c, count); });
}

// Callers have two layers to test: the Answer tells whether the call worked, and the optional
// inside may still be empty when there is no due time.
Answer<std::optional<int64_t>> SyncClient::nextDue(int64_t now) {
  return locked<Answer<std::optional<int64_t>>>(
      [&](sync::Client& c) -> Answer<std::optional<int64_t>> { return sync::next_due(c, now); });
}

Answer<SyncStatus> SyncClient::status() {
  return locked<Answer<SyncStatus>>([](sync::Client& c) -> Answer<SyncStatus> { return sync::status(c); });
}

Answer<std::vector<SyncNote>> SyncClient::takeNotes() {
  // The exchange empties the list under the same lock, so each note is handed out once. With two
  // notes waiting, the first call answers both and a second one straight after answers none; a
  // caller that drops the result loses them.
  return locked<Answer<std::vector<SyncNote>>>(
      [](sync::Client& c) -> Answer<std::vector<SyncNote>> { return std::exchange(c.notes, {}); });
}

Answer<std::vector<std::string>> SyncClient::takeArrived() {
  // Taken in the same way as the notes but from a list of its own, so emptying one leaves the
  // other alone.
  return locked<Answer<std::vector<std::string>>>(
      [](sync::Client& c) -> Answer<std::vector<std::string>> { return std::exchange(c.arrived, {}); });
}

Answer<void> SyncClient::pause(std::string reason) {
  return locked<Answer<void>>([&](sync::Client& c) -> Answer<void> {
    // Moves out of the captured parameter, so this lambda must not be run twice; a second run
    // would find a moved-from reason.
    sync::pause(c, std::move(reason));
    return {};
  });
}

Answer<void> SyncClient::resume() {
  return locked<Answer<void>>([](sync::Client& c) -> Answer<void> {
    sync::resume(c);
    return {};
  });
}

Answer<bool> SyncClient::setSelective(const SyncSelective& selective) {
  return locked<Answer<bool>>(
      [&](sync::Client& c) -> Answer<bool> { return sync::set_selective(c, selective.skipped); });
}

Answer<std::vector<std::string>> SyncClient::skipped() {
  return locked<Answer<std::vector<std::string>>>([](sync::Client& c) -> Answer<std::vector<std::string>> {
    // Copied into a vector while the lock is held, so the caller's list stays valid when the
    // client's own changes later.
    return std::vector<std::string>(c.state.skipped.begin(), c.state.skipped.end());
  });
}

Answer<void> SyncClient::folderReady(std::string_view folder) {
  return locked<Answer<void>>([&](sync::Client& c) -> Answer<void> {
    sync::folder_ready(c, folder);
    return {};
  });
}

Answer<uint64_t> SyncClient::fileSize() {
  // Read from the client's state at each call, so there is no second copy to keep in step.
  return locked<Answer<uint64_t>>([](sync::Client& c) -> Answer<uint64_t> { return c.state.file_size; });
}

}  // namespace service
