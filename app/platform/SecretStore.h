// Secrets kept by the desktop's Secret Service, each under a service name and a key. There is no
// plain-text fallback: without a Secret Service nothing is kept and nothing reads back. Answers
// come on the main thread, possibly later.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret as UTF-8 text; none when nothing is kept, the store refuses, or the bytes are not
  // UTF-8.
  virtual void read(const std::string& service, const std::string& key,
                    std::function<void(std::optional<std::string>)> done) = 0;
  // Replaces the secret; answers whether the store kept it.
  virtual void write(const std::string& service, const std::string& key, const std::string& secret,
                     std::function<void(bool)> done) = 0;
  // Deletes the secret; answers whether none is kept afterwards.
  virtual void remove(const std::string& service, const std::string& key, std::function<void(bool)> done) = 0;
};

// The desktop's Secret Service through QtKeychain.
std::shared_ptr<SecretStore> desktopSecrets();

// True when `bytes` are well-formed UTF-8.
bool isUtf8(const std::string& bytes);

// Secrets in memory for tests; `refuses` makes every call fail as a locked or absent store would.
class FakeSecrets : public SecretStore {
 public:
  std::map<std::pair<std::string, std::string>, std::string> items;
  bool refuses = false;

  void read(const std::string& service, const std::string& key,
            std::function<void(std::optional<std::string>)> done) override {
    auto found = items.find({service, key});
    if (refuses || found == items.end() || !isUtf8(found->second)) return done(std::nullopt);
    done(found->second);
  }
  void write(const std::string& service, const std::string& key, const std::string& secret,
             std::function<void(bool)> done) override {
    if (!refuses) items[{service, key}] = secret;
    done(!refuses);
  }
  void remove(const std::string& service, const std::string& key, std::function<void(bool)> done) override {
    if (!refuses) items.erase({service, key});
    done(!refuses);
  }
};

}  // namespace platform
