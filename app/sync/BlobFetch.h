// A blob fetched from the sync service over a connection of its own, read no faster than it is
// taken. Qt's network manager starts reading an answer on its own thread before a reply's read
// limit reaches it, so on a busy machine a service that sends without end could fill hundreds of
// megabytes first; here the socket's buffer is bounded before it connects, and the body stops at
// the cap.
#pragma once

#include <QNetworkRequest>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/sync/client.h"

namespace syncing {

// An HTTP/1.1 answer read as its bytes arrive: the status line and headers (bounded), then a body
// sized by Content-Length, by chunks or by the connection's end, held up to `cap` bytes.
class HttpAnswer {
 public:
  enum class State { Head, Body, Done, TooLarge, Unreadable };

  explicit HttpAnswer(int64_t cap) : cap_(cap) {}
  // Takes the next bytes; what follows the answer is ignored.
  void feed(std::string_view bytes);
  // The connection ended: a body that runs to the end is whole, anything else is cut short.
  void closed();

  State state() const { return state_; }
  int status() const { return status_; }
  const std::string& body() const { return body_; }
  const std::optional<std::string>& location() const { return location_; }

 private:
  enum class Framing { Length, Chunked, Close };
  enum class Chunk { Size, Data, DataEnd, Trailer };
  bool readHead(std::string_view head);
  void readBody();
  bool keep(std::string_view bytes);

  int64_t cap_;
  State state_ = State::Head;
  std::string pending_;  // bytes not yet taken: the head, a chunk's size line
  size_t searched_ = 0;  // of pending_, for the head's end
  int status_ = 0;
  std::optional<std::string> location_;
  Framing framing_ = Framing::Close;
  Chunk chunk_ = Chunk::Size;
  uint64_t left_ = 0;  // of the body (Length) or of the chunk (Chunked)
  std::string body_;
};

// Fetches `request`'s address with its headers, following redirects within its origin, and ends
// in `done` once, on the caller's thread: no byte for `seconds` ends it as failed, a body past
// `cap` as too large.
void fetchBlob(QObject* owner, const QNetworkRequest& request, int64_t cap, int seconds,
               std::function<void(core::sync::Fetched)> done);

}  // namespace syncing
