// The local socket AI agent applications reach the application through, and the server on it:
// JSON-RPC messages one per line each way (a line that does not read is answered with JSON-RPC's
// error for it), any number of connections, every message handled on the main thread, and answers
// written out as each connection can take them, so a client that does not read never holds up the
// others. A client that ends its side still gets the answers to what it sent before the connection
// closes. Only this user's own programs may connect.
#pragma once

#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace agent {

// The socket of this process's session: zazez-mcp-<display>.sock in the user's runtime folder
// (platform::userRuntimeFolder, platform::sessionDisplay); none when there is no such folder.
std::optional<std::string> socketPath();
// The socket of `display`'s session in `folder`.
std::string socketPath(const std::string& folder, std::string_view display);
// Whether a program listens at `path` (a connection to it is taken or queued).
bool answers(const std::string& path);
// The address of `path`; none when the path does not fit.
std::optional<sockaddr_un> socketAddress(const std::string& path);

// What one connection may hold of the application: past `answers` bytes of answers it has not
// read, or `handling` messages not yet answered, its requests are no longer read; over `answers`
// for `stalled` it is closed. An unfinished line of more than `line` bytes closes it, and so does
// one that would take what all connections hold of unfinished lines past `allLines`.
struct ConnectionLimits {
  size_t answers = size_t(4) << 20;
  size_t handling = 256;
  std::chrono::milliseconds stalled{30000};
  size_t line = size_t(32) << 20;
  size_t allLines = size_t(64) << 20;
};

class AgentServer {
 public:
  using Reply = std::function<void(core::json::Object)>;
  using Handler = std::function<void(const core::json::Object& message, Reply reply)>;
  // Runs a function on the main thread, later.
  using Post = std::function<void(std::function<void()>)>;
  // More bytes than this without a line break close the connection.
  static constexpr size_t kMaxLine = ConnectionLimits{}.line;
  using Limits = ConnectionLimits;

  AgentServer(std::string path, Handler handler, Post post, Limits limits = {});
  // Stops listening and closes every connection, as stop() does.
  ~AgentServer();
  AgentServer(const AgentServer&) = delete;
  AgentServer& operator=(const AgentServer&) = delete;

  // Listens unless it already does; false when the socket can't be made, or another program
  // (another instance of the application, say) answers at the path, which is then left to it
  // (logged).
  bool start();
  // Closes the listening socket and every connection, and removes the socket file when it is
  // still the one this server bound.
  void stop();
  bool listening() const;
  const std::string& path() const { return path_; }
  // The memory the connections' unfinished lines hold now, all together.
  size_t heldForLines() const;

  struct State;

 private:
  std::string path_;
  std::shared_ptr<State> state_;
};

// What the application's main loop posts to.
AgentServer::Post postToMainThread();

}  // namespace agent
