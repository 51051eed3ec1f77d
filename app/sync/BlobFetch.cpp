/*
 * Fetches one body over a raw socket, holding no more of it than a cap allows. Pieces read from
 * the socket go to HttpAnswer::feed, which parses the head, then the body, and moves its state on;
 * after each piece settle looks at that state and waits, follows a redirect on a new connection,
 * or ends. The signal handlers share one Fetch, and the first of them to end it clears its socket
 * pointer, which turns the others into no-ops. The connection closing must be told to the answer
 * too, since some bodies have no other end.
 */
#include "app/sync/BlobFetch.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <memory>

#include "app/sync/WorkspaceSync.h"

namespace syncing {
namespace blobfetch {

// Counted for each head by itself, so an informational answer does not use up the room of the one
// after it.
constexpr size_t kHeadLimit = 64 << 10;
constexpr size_t kLineLimit = 1 << 10;
constexpr qint64 kSocketBuffer = 256 << 10;
// Ten hops after the first request, so at most eleven connections for one fetch.
constexpr int kRedirects = 10;
constexpr std::string_view kUnfetched = "The file couldn't be fetched.";

// Changes ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97), and other bytes pass
// as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The whole text must be digits of the base: "1a" in base 16 gives 26, while "", "+5", "12x" and a
// value past 64 bits give nothing.
std::optional<uint64_t> number(std::string_view s, int base) {
  uint64_t out = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

}  // namespace blobfetch

using namespace blobfetch;

void HttpAnswer::feed(std::string_view bytes) {
  if (state_ != State::Head && state_ != State::Body) return;
  pending_.append(bytes);
  while (state_ == State::Head) {
    // Searched from where the last search stopped, so a head sent a byte at a time costs its length.
    size_t end = pending_.find("\r\n\r\n", searched_);
    // An end found beyond the limit counts as none; pending_ is then over the limit as well, so
    // the answer becomes Unreadable.
    if (end == std::string::npos || end > kHeadLimit) {
      if (pending_.size() > kHeadLimit) state_ = State::Unreadable;
      // Steps back three bytes because the four-byte end may be split between pieces: with 10
      // bytes held, the next search starts at 7 and still sees "\r\n\r" completed by a later "\n".
      searched_ = pending_.size() < 3 ? 0 : pending_.size() - 3;
      return;
    }
    // The last field keeps its own line end, so readHead finds "\r\n" after every line; the blank
    // line is dropped.
    std::string head = pending_.substr(0, end + 2);
    pending_.erase(0, end + 4);
    searched_ = 0;
    // An informational answer is followed by the real one.
    if (!readHead(head)) {
      state_ = State::Unreadable;
      return;
    }
  }
  if (state_ == State::Body) readBody();
}

// Reads one head and chooses how the body is framed; false means it can't be read. An
// informational status returns true with the state still Head, which sends feed's loop on to the
// next head.
bool HttpAnswer::readHead(std::string_view head) {
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  // Twelve characters is the shortest usable line, "HTTP/1.1 200": nine up to the space and three
  // digits.
  if (!(line.starts_with("HTTP/1.1 ") || line.starts_with("HTTP/1.0 ")) || line.size() < 12) return false;
  auto code = number(line.substr(9, 3), 10);
  // Without the check for a space, "2000" would pass as status 200.
  if (!code || (line.size() > 12 && line[12] != ' ')) return false;
  status_ = static_cast<int>(*code);
  std::optional<uint64_t> length;
  bool chunked = false, coded = false;
  // An informational head read earlier may have left one.
  location_.reset();
  for (size_t at = eol + 2; at < head.size();) {
    size_t next = head.find("\r\n", at);
    std::string_view field = head.substr(at, next - at);
    at = next + 2;
    size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string name = lower(field.substr(0, colon));
    std::string_view value = trim(field.substr(colon + 1));
    if (name == "content-length") {
      auto n = number(value, 10);
      // A repeated length is accepted when it agrees with the first; two different ones leave the
      // body's end in doubt.
      if (!n || (length && *length != *n)) return false;
      length = n;
    } else if (name == "transfer-encoding") {
      coded = true;
      chunked = lower(value).ends_with("chunked");
    } else if (name == "location") {
      location_ = std::string(value);
    }
  }
  // After 101 the connection would speak another protocol, so no further answer can be awaited.
  if (status_ >= 100 && status_ < 200) return status_ != 101;
  state_ = State::Body;
  // A transfer coding outranks Content-Length. If chunked is not its last coding, the body runs
  // until the connection closes.
  if (coded) {
    framing_ = chunked ? Framing::Chunked : Framing::Close;
    chunk_ = Chunk::Size;
  } else if (status_ == 204 || status_ == 304 || length) {
    framing_ = Framing::Length;
    // These two statuses have no body whatever length they name; with nothing left to read,
    // readBody finishes at once.
    left_ = status_ == 204 || status_ == 304 ? 0 : *length;
    // Refused before any body byte is kept. The min comes first because a length above INT64_MAX
    // would turn negative in the cast and slip under the cap.
    if (static_cast<int64_t>(std::min<uint64_t>(left_, INT64_MAX)) > cap_) state_ = State::TooLarge;
  } else {
    framing_ = Framing::Close;
  }
  return true;
}

// Counts body bytes without their framing, over all chunks together. A body of exactly cap_ bytes
// passes; one more drops everything held.
bool HttpAnswer::keep(std::string_view bytes) {
  if (static_cast<int64_t>(body_.size() + bytes.size()) > cap_) {
    state_ = State::TooLarge;
    body_.clear();
    return false;
  }
  body_.append(bytes);
  return true;
}

// Takes what it can from pending_ and leaves an unfinished line for the next feed. `in` is a view
// of pending_, so that string may change only after the loop.
void HttpAnswer::readBody() {
  std::string_view in = pending_;
  size_t used = 0;
  auto rest = [&] { return in.substr(used); };
  while (state_ == State::Body) {
    if (framing_ == Framing::Close) {
      keep(rest());
      used = in.size();
      break;
    }
    if (framing_ == Framing::Length) {
      size_t take = static_cast<size_t>(std::min<uint64_t>(left_, rest().size()));
      if (!keep(rest().substr(0, take))) break;
      used += take, left_ -= take;
      if (left_ == 0) state_ = State::Done;
      break;
    }
    if (chunk_ == Chunk::Data) {
      size_t take = static_cast<size_t>(std::min<uint64_t>(left_, rest().size()));
      if (!keep(rest().substr(0, take))) break;
      used += take, left_ -= take;
      if (left_ > 0) break;
      chunk_ = Chunk::DataEnd;
      continue;
    }
    // A line: a chunk's size, the end of its data, or a trailer.
    size_t eol = rest().find("\r\n");
    if (eol == std::string_view::npos) {
      if (rest().size() > kLineLimit) state_ = State::Unreadable;
      break;
    }
    std::string_view line = rest().substr(0, eol);
    used += eol + 2;
    if (chunk_ == Chunk::DataEnd) {
      if (!line.empty()) state_ = State::Unreadable;
      chunk_ = Chunk::Size;
    } else if (chunk_ == Chunk::Size) {
      // What follows a semicolon is an extension and is ignored: "1a;x=1" is a chunk of 26 bytes.
      auto size = number(trim(line.substr(0, line.find(';'))), 16);
      if (!size) {
        state_ = State::Unreadable;
      } else if (*size == 0) {
        chunk_ = Chunk::Trailer;
      } else {
        left_ = *size;
        chunk_ = Chunk::Data;
      }
    } else if (line.empty()) {
      // Trailer fields before the empty line are skipped.
      state_ = State::Done;
    }
  }
  pending_.erase(0, used);
  if (state_ != State::Body) pending_.clear();
}

// To be called after the last bytes were fed. A length of 10 with 6 bytes received ends
// Unreadable; an answer already settled stays as it is.
void HttpAnswer::closed() {
  if (state_ == State::Body && framing_ == Framing::Close) {
    state_ = State::Done;
  } else if (state_ == State::Head || state_ == State::Body) {
    state_ = State::Unreadable;
  }
}

namespace blobfetch {

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() &&
         a.port(a.scheme() == "https" ? 443 : 80) == b.port(b.scheme() == "https" ? 443 : 80);
}

QByteArray requestText(const QNetworkRequest& request) {
  QUrl url = request.url();
  QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
  if (path.isEmpty()) path = "/";
  if (url.hasQuery()) path += "?" + url.query(QUrl::FullyEncoded).toUtf8();
  QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
  // An IPv6 address needs brackets, or its colons would run into the port's.
  if (host.contains(':')) host = "[" + host + "]";
  if (url.port() != -1) host += ":" + QByteArray::number(url.port());
  QByteArray out = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const QByteArray& name : request.rawHeaderList()) {
    QByteArray value = request.rawHeader(name);
    // A header may not end the line it stands on.
    if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n')) continue;
    out += name + ": " + value + "\r\n";
  }
  // Identity is asked for because the body is kept undecoded, and close because the connection
  // serves one request.
  return out + "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
}

struct Fetch {
  QTcpSocket* socket = nullptr;
  QTimer* idle = nullptr;
  HttpAnswer answer;
  std::function<void(core::sync::Fetched)> done;
  explicit Fetch(int64_t cap) : answer(cap) {}
};

void fetchFrom(QObject* owner, const QNetworkRequest& request, int64_t cap, int seconds, int redirects,
               std::function<void(core::sync::Fetched)> done) {
  QUrl url = request.url();
  bool tls = url.scheme() == "https";
  if (!tls && url.scheme() != "http") return done(core::sync::FetchedFailed{std::string(kUnfetched)});
  auto fetch = std::make_shared<Fetch>(cap);
  fetch->done = std::move(done);
  fetch->socket = tls ? new QSslSocket(owner) : new QTcpSocket(owner);
  QTcpSocket* socket = fetch->socket;
  // Its signals reach the owner's context: a socket deleted with its owner says nothing to it.
  // Bounded before it connects, so the kernel holds back what is not yet read.
  socket->setReadBufferSize(kSocketBuffer);
  fetch->idle = new QTimer(socket);
  // Restarted by each arrival, so it measures silence and not the whole transfer; it also covers
  // connecting and the handshake.
  fetch->idle->setSingleShot(true);
  fetch->idle->setInterval(seconds * 1000);

  // Ends the fetch once: the socket goes, and what it held with it.
  auto end = [fetch](core::sync::Fetched outcome) {
    // Disconnecting comes before abort, whose own signals would otherwise re-enter here. The
    // socket is deleted later because this may run inside one of its signals.
    if (!fetch->socket) return;
    QTcpSocket* gone = std::exchange(fetch->socket, nullptr);
    fetch->idle->stop();
    QObject::disconnect(gone, nullptr, nullptr, nullptr);
    gone->abort();
    gone->deleteLater();
    std::exchange(fetch->done, {})(std::move(outcome));
  };
  auto settle = [fetch, end, owner, request, cap, seconds, redirects] {
    HttpAnswer& answer = fetch->answer;
    switch (answer.state()) {
      case HttpAnswer::State::Head:
      case HttpAnswer::State::Body:
        return;
      case HttpAnswer::State::TooLarge:
        return end(core::sync::FetchedFailed{std::string(kTooLarge)});
      case HttpAnswer::State::Unreadable:
        return end(core::sync::FetchedFailed{std::string(kUnfetched)});
      case HttpAnswer::State::Done:
        break;
    }
    int code = answer.status();
    if (code >= 300 && code < 400 && answer.location() && redirects > 0) {
      QUrl next = request.url().resolved(QUrl(QString::fromStdString(*answer.location())));
      // The copied request carries its headers along, so it stays within the origin. Other
      // redirects, and one past the last allowed hop, are reported as refused.
      if (sameOrigin(next, request.url())) {
        QNetworkRequest again = request;
        again.setUrl(next);
        // This connection ends here; the fetch goes on at the new address.
        auto done = std::exchange(fetch->done, [](core::sync::Fetched) {});
        end(core::sync::FetchedMissing{});
        return fetchFrom(owner, again, cap, seconds, redirects - 1, std::move(done));
      }
    }
    core::sync::Bytes body(answer.body().begin(), answer.body().end());
    if (code == 404) return end(core::sync::FetchedMissing{});
    if (code == 200) return end(core::sync::FetchedData{std::move(body)});
    end(core::sync::FetchedRefused{static_cast<uint16_t>(std::clamp(code, 0, 65535)), std::move(body)});
  };

  auto send = [fetch, request] {
    if (fetch->socket) fetch->socket->write(requestText(request));
  };
  QObject::connect(socket, &QTcpSocket::readyRead, owner, [fetch, settle] {
    fetch->idle->start();
    // settle may end the fetch between pieces, so the socket is checked again each time round.
    while (fetch->socket && fetch->socket->bytesAvailable() > 0) {
      QByteArray piece = fetch->socket->read(64 << 10);
      if (piece.isEmpty()) break;
      fetch->answer.feed(std::string_view(piece.constData(), static_cast<size_t>(piece.size())));
      settle();
    }
  });
  auto closed = [fetch, settle] {
    if (!fetch->socket) return;
    // Bytes still buffered go in before the close is told, or a body that runs to the end would
    // lose its tail.
    QByteArray rest = fetch->socket->readAll();
    fetch->answer.feed(std::string_view(rest.constData(), static_cast<size_t>(rest.size())));
    fetch->answer.closed();
    settle();
  };
  QObject::connect(socket, &QTcpSocket::disconnected, owner, closed);
  QObject::connect(socket, &QAbstractSocket::errorOccurred, owner,
                   [fetch, end, closed](QAbstractSocket::SocketError error) {
                     if (!fetch->socket) return;
                     if (error == QAbstractSocket::RemoteHostClosedError) return closed();
                     end(core::sync::FetchedFailed{fetch->socket->errorString().toStdString()});
                   });
  QObject::connect(fetch->idle, &QTimer::timeout, owner,
                   [end] { end(core::sync::FetchedFailed{std::string(kUnfetched)}); });
  fetch->idle->start();
  int port = url.port(tls ? 443 : 80);
  if (tls) {
    auto* ssl = static_cast<QSslSocket*>(socket);
    ssl->setSslConfiguration(request.sslConfiguration());
    // Sent only once the handshake is done, so the request's headers do not travel unencrypted.
    QObject::connect(ssl, &QSslSocket::encrypted, owner, send);
    // Certificate errors are not ignored: the handshake fails, and errorOccurred ends the fetch.
    ssl->connectToHostEncrypted(url.host(), static_cast<quint16>(port));
  } else {
    QObject::connect(socket, &QTcpSocket::connected, owner, send);
    socket->connectToHost(url.host(), static_cast<quint16>(port));
  }
}

}  // namespace blobfetch

void fetchBlob(QObject* owner, const QNetworkRequest& request, int64_t cap, int seconds,
               std::function<void(core::sync::Fetched)> done) {
  fetchFrom(owner, request, cap, seconds, kRedirects, std::move(done));
}

}  // namespace syncing
