// The application's HTTP reads for link previews, site answers and citation records by DOI: one
// GET that refuses what its caller cannot use as early as it can (the status, the type and the
// announced length when the headers come; the byte count as the body comes, after decoding), and
// the file downloads that stream into the private download folder (Downloads.h). Only http and
// https are fetched, on the first request and on every redirect. Main thread; answers come on
// the main thread, never before the call returns.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace web {

// One answer: its body (whole, or cut at the limit), its type without parameters in lower case
// (empty when it names none) and its own address after redirects.
struct Response {
  QByteArray data;
  std::string type;
  QUrl url;
};

using Progress = std::function<void(std::optional<double>)>;
using Answer = std::function<void(std::optional<Response>)>;

struct Request {
  QUrl url;
  std::vector<std::string> accept{};  // type prefixes in lower case; none takes every type
  qint64 limit = 2'000'000;
  bool wholeOnly = true;  // refuse what does not fit the limit rather than cut it there
  std::vector<std::pair<QByteArray, QByteArray>> headers{};  // replacing fields of the same name
  Progress progress{};  // from 0 to 1, none while no length was announced
};

// A request under way; cancelling it aborts the transfer and its answer never comes.
class Call {
 public:
  void cancel();

 private:
  friend class Web;
  std::function<void()> stop_;
};

inline constexpr int kMostRedirects = 10;
// Sites see the same name on every desktop the app runs on.
inline constexpr const char* kUserAgent = "Vovadavare/1.0 (macOS moodboard)";

// Whether Qt may be asked for the address at all.
bool fetchable(const QUrl& url);
// The address with its scheme, host and port replaced as `hosts` (host → base address) says.
QUrl throughHosts(const std::map<std::string, std::string>& hosts, const QUrl& url);
// "Text/HTML; charset=UTF-8" → "text/html".
std::string mimeType(const QByteArray& contentType);

class Web : public QObject {
 public:
  // `hosts` maps a host to a base address ("http://127.0.0.1:8080") whose scheme, host and port
  // replace the request's before it is sent, so every public host can be pointed elsewhere.
  explicit Web(std::map<std::string, std::string> hosts = {}, QObject* parent = nullptr);
  ~Web() override;

  std::shared_ptr<Call> fetch(Request request, Answer done);
  // The body of an answer of any type, at most 2,000,000 bytes taken whole.
  void data(const QUrl& url, std::function<void(std::optional<QByteArray>)> done);

  // A download of at most `limit` bytes of an accepted type into a folder of its own in the
  // private download folder; `done` gets the file's path, or none with nothing left behind.
  void download(const QUrl& url, std::vector<std::string> accept, qint64 limit, Progress progress,
                std::function<void(std::optional<std::string>)> done);

  // The address as it is sent, after the host map.
  QUrl sent(const QUrl& url) const;

  int fetchTimeoutMs = 10'000;
  int downloadTimeoutMs = 30'000;

 private:
  QNetworkReply* get(const QUrl& url, const std::vector<std::pair<QByteArray, QByteArray>>& headers,
                     int timeoutMs);
  std::map<std::string, std::string> hosts_;
  QNetworkAccessManager* network_;
};

}  // namespace web
