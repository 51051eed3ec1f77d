// The session token of the maker's service: kept only in the Secret Service (service
// "com.veziviv.vovadavare.account", key "session") and mirrored in memory. The mirror is loaded
// once before the first request, set only after the store confirmed a write, and cleared when the
// token is deleted, so a write the store refused reads as no session. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/SecretStore.h"

namespace account {

inline constexpr const char* kSessionService = "com.veziviv.vovadavare.account";
inline constexpr const char* kSessionKey = "session";

class Session {
 public:
  explicit Session(std::shared_ptr<platform::SecretStore> store);

  // Runs `ready` once the stored token has been read and no store is under way: at once when so.
  void whenLoaded(std::function<void()> ready);
  bool loaded() const { return loaded_; }
  // The token, none when nobody is signed in or it is not loaded yet.
  const std::optional<std::string>& token() const { return token_; }
  // Deletes the stored token, then keeps `token` when given; `done` runs when the store has
  // answered, with whether it now holds what was asked (false also when a later store
  // outdated this one).
  void store(std::optional<std::string> token, std::function<void(bool kept)> done = {});
  // Runs `changed` each time a token comes or goes, at once, so that what shows whether
  // someone is signed in follows the session wherever it was ended or begun.
  void whenChanged(std::function<void()> changed);

 private:
  std::shared_ptr<platform::SecretStore> store_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<std::string> token_;
  bool loaded_ = false, loading_ = false;
  uint64_t writes_ = 0;  // a later store outdates the answers of an earlier one
  int storing_ = 0;      // stores the keychain has not answered yet
  std::vector<std::function<void()>> waiting_, watching_;

  void settle();
  void tell();
};

}  // namespace account
