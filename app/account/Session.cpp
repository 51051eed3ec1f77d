/*
 * Reads the token from the secret store once, then answers from the mirror in memory. A store
 * clears the mirror, removes the old entry, writes the new one and sets the mirror last. Callers
 * of whenLoaded() wait while a read or a store is under way. The write counter exposes late
 * answers, and the weak `alive` pointer keeps callbacks off a destroyed session.
 */
#include "app/account/Session.h"

namespace account {

Session::Session(std::shared_ptr<platform::SecretStore> store) : store_(std::move(store)) {}

void Session::whenLoaded(std::function<void()> ready) {
  if (loaded_ && storing_ == 0) return ready();
  waiting_.push_back(std::move(ready));
  // One read serves all waiters, and a store under way settles them itself.
  if (loaded_ || loading_) return;
  loading_ = true;
  std::weak_ptr<bool> alive = alive_;
  const uint64_t writes = writes_;
  store_->read(kSessionService, kSessionKey, [this, alive, writes](std::optional<std::string> token) {
    if (!alive.lock()) return;
    // A store since the read began knows better than the read.
    const bool had = token_.has_value();
    if (writes == writes_) token_ = std::move(token);
    loaded_ = true;
    loading_ = false;
    settle();
    if (had != token_.has_value()) tell();
  });
}

void Session::settle() {
  // The list is emptied first, so a callback that queues again does not alter the vector being
  // walked.
  if (loaded_ && storing_ == 0)
    for (auto& ready : std::exchange(waiting_, {})) ready();
}

void Session::whenChanged(std::function<void()> changed) { watching_.push_back(std::move(changed)); }

void Session::tell() {
  // A watcher may add another while it is told.
  for (const auto& changed : std::vector(watching_)) changed();
}

void Session::store(std::optional<std::string> token, std::function<void(bool)> done) {
  const uint64_t write = ++writes_;
  const bool had = token_.has_value();
  token_.reset();
  if (had) tell();
  ++storing_;
  std::weak_ptr<bool> alive = alive_;
  // A token stored before the first read is what the read would find.
  auto finish = [this, alive, done = std::move(done)](bool kept) {
    if (auto held = alive.lock()) {
      --storing_;
      loaded_ = loaded_ || !loading_;
      settle();
    }
    if (done) done(kept);
  };
  store_->remove(kSessionService, kSessionKey,
                 [this, alive, write, token = std::move(token), finish](bool removed) mutable {
                   if (!alive.lock()) return;
                   // If a second store begins before this removal answers, `write` is 1 and
                   // `writes_` is 2: the first token is never written and its caller gets false.
                   if (!token || write != writes_) return finish(removed && write == writes_);
                   store_->write(kSessionService, kSessionKey, *token,
                                 [this, alive, write, token = *token, finish](bool kept) {
                                   kept = kept && write == writes_;
                                   if (alive.lock() && kept) {
                                     token_ = token;
                                     tell();
                                   }
                                   finish(kept);
                                 });
                 });
}

}  // namespace account
