// The client of the Readwise service: the user's access token in the keychain, the key check,
// every request to its API with one problem type and fixed texts, new highlights, links saved to
// Reader, and waiting out the service's requests to slow down. Main thread; answers come later
// through callbacks, never before the call returns.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "core/json/value.h"

namespace platform {
class Clock;
class SecretStore;
}  // namespace platform
namespace shell {
class Defaults;
}
namespace services {
class Exchange;
}

namespace readwise {

struct Problem {
  enum class Kind { busy, noKey, badKey, offline, failed };
  Kind kind = Kind::failed;
  long long seconds = 0;  // busy only: as the service asked, possibly 0 or negative
  bool operator==(const Problem&) const = default;
  static Problem busy(long long seconds) { return {Kind::busy, seconds}; }
};

template <class T>
using Result = vova::Result<T, Problem>;

inline constexpr const char* kTokenService = "com.veziviv.vovadavare.readwise";
inline constexpr const char* kTokenKey = "access token";
// A wait the service asks for beyond this is shown to the user, never waited out.
inline constexpr long long kLongestWait = 90;
inline constexpr int kMostWaits = 3;

// The service's address, from the setting "readwiseAddress", and its host as texts name it.
QUrl address(const shell::Defaults& defaults);
std::string host(const shell::Defaults& defaults);
std::string message(const Problem& problem, const shell::Defaults& defaults);
// The problem's word for telemetry ("busy", "no_key", …).
std::string telemetryValue(const Problem& problem);
// The Retry-After of a 429: a whole number with nothing around it, else 30.
long long retryAfter(const std::optional<QByteArray>& header);

class Client : public QObject {
 public:
  Client(shell::Defaults& defaults, std::shared_ptr<platform::SecretStore> secrets, platform::Clock& clock,
         QObject* parent = nullptr);
  ~Client() override;

  shell::Defaults& defaults() { return defaults_; }
  platform::Clock& clock() { return clock_; }

  // The setting "readwiseOn"; anything but true is off.
  bool isOn() const;
  // The stored token: the keychain is read once, then the kept value answers.
  void token(std::function<void(std::optional<std::string>)> done);
  // The kept value when the keychain has been read.
  std::optional<std::optional<std::string>> knownToken() const { return token_; }
  void setToken(std::optional<std::string> token, std::function<void()> done = {});
  // Checks the key, trimmed, with the service and keeps it when taken.
  void connect(const std::string& key, std::function<void(std::optional<Problem>)> done);

  struct Answer {
    QByteArray body;
    int status = 0;
  };
  using Query = std::vector<std::pair<std::string, std::string>>;
  void request(const std::string& path, const Query& query, const QByteArray& method,
               std::optional<QByteArray> body, std::optional<std::string> key,
               std::function<void(Result<Answer>)> done);
  // Creates one highlight; answers the id the service names, if any.
  void send(const core::json::Object& payload, std::function<void(Result<std::optional<long long>>)> done);
  // Saves a link to Reader; true when it is new there.
  void saveLink(const std::string& url, const std::optional<std::string>& title,
                std::function<void(Result<bool>)> done);

 private:
  shell::Defaults& defaults_;
  std::shared_ptr<platform::SecretStore> secrets_;
  platform::Clock& clock_;
  services::Exchange* exchange_;
  std::optional<std::optional<std::string>> token_;
  std::vector<std::function<void(std::optional<std::string>)>> waitingForToken_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Runs `operation`, waiting out busy answers of at most 90 seconds (at least 1 second each, at most
// three waits, `waiting` told the seconds first); anything else goes to `done` unchanged.
template <class T>
void retrying(platform::Clock& clock, std::function<void(long long)> waiting,
              std::function<void(std::function<void(Result<T>)>)> operation,
              std::function<void(Result<T>)> done, int attempt = 0);

// The clock's wait used by `retrying`, out of line so the template needs no clock header.
void waitFor(platform::Clock& clock, long long seconds, std::function<void()> then);

template <class T>
void retrying(platform::Clock& clock, std::function<void(long long)> waiting,
              std::function<void(std::function<void(Result<T>)>)> operation,
              std::function<void(Result<T>)> done, int attempt) {
  auto run = operation;
  run([&clock, waiting, operation, done, attempt](Result<T> answer) {
    if (!answer && answer.error().kind == Problem::Kind::busy && answer.error().seconds <= kLongestWait &&
        attempt < kMostWaits) {
      const long long seconds = answer.error().seconds;
      if (waiting) waiting(seconds);
      waitFor(clock, seconds, [&clock, waiting, operation, done, attempt] {
        retrying<T>(clock, waiting, operation, done, attempt + 1);
      });
      return;
    }
    done(std::move(answer));
  });
}

}  // namespace readwise
