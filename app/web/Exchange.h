// One HTTP exchange with an outside service, for the Zotero and Readwise clients: the method,
// headers and body as given, a time-out of our own (Qt ends its own like a cancel), a bound on the
// body counted while it comes, and either the body in memory or streamed into a device. Main
// thread; the answer comes later, never before `send` returns.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QIODevice;
class QNetworkAccessManager;

namespace services {

struct Outgoing {
  QUrl url;
  QByteArray method = "GET";
  std::vector<std::pair<QByteArray, QByteArray>> headers{};
  std::optional<QByteArray> body{};
  int timeoutMs = 30'000;
  qint64 limit = 64LL << 20;  // the most body bytes taken; more ends the exchange as `tooLong`
  QIODevice* sink = nullptr;  // when set, the body goes here instead of into `Reply::body`
};

struct Reply {
  // `unreachable`: the host refused, was not found, dropped the connection or did not answer in
  // time. `other`: any other transport failure, a cancel included.
  enum class Fault { none, unreachable, other, tooLong };
  Fault fault = Fault::none;
  int status = 0;  // 0 without an HTTP answer
  QByteArray body;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  // The value of a header, compared without case; none when absent.
  std::optional<QByteArray> header(std::string_view name) const;
};

class Exchange : public QObject {
 public:
  explicit Exchange(QObject* parent = nullptr);
  void send(Outgoing request, std::function<void(Reply)> done);

 private:
  QNetworkAccessManager* network_;
};

// Sets the address's query to the items in order, each name and value percent-encoded as query
// text is; no items leave the address without a "?".
void setQuery(QUrl& url, const std::vector<std::pair<std::string, std::string>>& items);

// A whole decimal number with an optional sign and nothing else; with `trim`, spaces and tabs
// around it are allowed. Numbers beyond the 64-bit range give none.
std::optional<long long> wholeNumber(std::string_view text, bool trim);

}  // namespace services
