#include "app/agent/AgentSocket.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "app/agent/Mcp.h"
#include "app/platform/RuntimeFolder.h"
#include "app/threads/Handoff.h"
#include "core/json/writer.h"

namespace agent {
namespace json = core::json;

// Named rather than anonymous: the classes below keep these as fields, which GCC warns about
// when this file is compiled inside a unity batch.
namespace socket_parts {

constexpr char kStem[] = "zazez-mcp";

// A descriptor closed when its last holder lets go, so its number is never reused while a
// thread may still use it.
struct Socket {
  int fd;
  explicit Socket(int f) : fd(f) {}
  ~Socket() { ::close(fd); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

// One client: its socket, the answers waiting to be written to it and the messages of it the
// main thread has not answered yet. Its thread reads and writes; the main thread only queues.
struct Connection {
  Socket socket;
  int wake;         // an eventfd its thread waits on beside the socket
  std::mutex lock;  // guards the three below
  std::string out;  // answers not yet written, from `written` on
  size_t written = 0;
  size_t handling = 0;
  bool ended = false;  // nothing more is written: later answers go nowhere

  explicit Connection(int fd) : socket(fd), wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Connection() {
    if (wake >= 0) ::close(wake);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void poke() const {
    uint64_t one = 1;
    ssize_t n = ::write(wake, &one, sizeof one);
    (void)n;
  }
  void queue(const json::Object& reply) {
    std::string line = json::to_text(json::Value(reply), json::Layout::Compact);
    line += '\n';
    {
      std::lock_guard hold(lock);
      if (ended) return;
      out += line;
    }
    poke();
  }
};

// Counts one message as being handled for as long as its task or its reply lives.
struct Handling {
  std::shared_ptr<Connection> connection;
  explicit Handling(std::shared_ptr<Connection> c) : connection(std::move(c)) {
    std::lock_guard hold(connection->lock);
    ++connection->handling;
  }
  ~Handling() {
    {
      std::lock_guard hold(connection->lock);
      --connection->handling;
    }
    connection->poke();
  }
  Handling(const Handling&) = delete;
  Handling& operator=(const Handling&) = delete;
};

}  // namespace socket_parts
using namespace socket_parts;

std::optional<std::string> socketPath() {
  auto folder = platform::userRuntimeFolder();
  if (!folder) return std::nullopt;
  return socketPath(*folder, platform::sessionDisplay());
}

std::string socketPath(const std::string& folder, std::string_view display) {
  return platform::sessionFile(folder, kStem, display, ".sock");
}

std::optional<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos)
    return std::nullopt;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

bool answers(const std::string& path) {
  auto address = socketAddress(path);
  if (!address) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A listener whose queue is full still lives.
  bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 ||
              errno == EAGAIN || errno == EINPROGRESS;
  ::close(fd);
  return live;
}

struct AgentServer::State {
  std::mutex lock;  // guards the two below
  std::shared_ptr<Socket> server;
  std::set<std::shared_ptr<Connection>> clients;
  Handler handler;
  Post post;
  Limits limits;
  std::atomic<size_t> held{0};  // the room the connections' unfinished lines take, all together
  // The socket file this server bound last, while it may still be at the path; main thread only.
  std::optional<std::pair<dev_t, ino_t>> bound;

  void closeAll() {
    if (server) ::shutdown(server->fd, SHUT_RDWR);
    server.reset();
    for (const auto& client : clients) ::shutdown(client->socket.fd, SHUT_RDWR);
    clients.clear();
  }
};

namespace {

using State = AgentServer::State;
using Clock = std::chrono::steady_clock;

// Held while an instance looks at, replaces or removes the socket file, so that two starting at
// once do not both take the path, and one quitting never removes what another has just bound. A
// holder that does not let go within two seconds is not waited for.
class PathLock {
 public:
  explicit PathLock(const std::string& path)
      : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    for (int attempt = 0; fd_ >= 0 && attempt < 200; ++attempt) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~PathLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

 private:
  int fd_;
};

// Removes the socket file at `path` when it is still the one `state` bound: another instance
// may have bound its own there since.
void removeBound(const std::string& path, State& state) {
  auto bound = std::exchange(state.bound, std::nullopt);
  if (!bound) return;
  PathLock hold(path);
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && info.st_dev == bound->first && info.st_ino == bound->second)
    ::unlink(path.c_str());
}

bool ownPeer(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Hands the whole lines of `pending` from `scanned` on to the main thread, while fewer than
// `most` of the client's messages wait there, and drops them; true when a whole line is left.
bool handLines(const std::shared_ptr<State>& state, const std::shared_ptr<Connection>& client,
               std::string& pending, size_t& scanned, size_t most) {
  size_t start = 0;
  bool left = false;
  for (size_t at; (at = pending.find('\n', scanned)) != std::string::npos; scanned = start) {
    {
      std::lock_guard hold(client->lock);
      if (client->handling >= most) {
        left = true;
        break;
      }
    }
    std::string_view line(pending.data() + start, at - start);
    start = at + 1;
    Line read = readLine(line);
    if (!read.message && !read.reply) continue;
    auto handling = std::make_shared<Handling>(client);
    // A line refused at once is answered in turn with the others, from the main thread.
    if (read.reply)
      state->post([handling, reply = std::move(*read.reply)] { handling->connection->queue(reply); });
    else
      state->post([state, handling, message = std::move(*read.message)] {
        state->handler(message, [handling](json::Object reply) { handling->connection->queue(reply); });
      });
  }
  pending.erase(0, start);
  scanned = left ? 0 : pending.size();
  return left;
}

// Writes what the socket takes of the queued answers; false when the peer is gone.
bool writeSome(Connection& client) {
  std::lock_guard hold(client.lock);
  while (client.written < client.out.size()) {
    ssize_t n = ::send(client.socket.fd, client.out.data() + client.written,
                       client.out.size() - client.written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;
    client.written += size_t(n);
  }
  if (client.written == client.out.size()) {
    // A large queue written out gives its memory back.
    std::string().swap(client.out);
    client.written = 0;
  } else if (client.written > (size_t(1) << 20) && client.written * 2 > client.out.size()) {
    client.out.erase(0, client.written);
    client.written = 0;
  }
  return true;
}

// Counts the room `pending` takes in what all connections hold, and gives back most of it once its
// lines are handled; false when that would take more than the limits allow.
bool holdPending(State& state, std::string& pending, size_t& counted) {
  constexpr size_t kKept = size_t(256) << 10;
  if (pending.capacity() > kKept && pending.size() < pending.capacity() / 4) {
    std::string smaller;
    smaller.reserve(std::max(pending.size(), kKept));
    smaller.append(pending);
    pending.swap(smaller);
  }
  const size_t now = pending.capacity();
  if (now >= counted)
    state.held += now - counted;
  else
    state.held -= counted - now;
  counted = now;
  return pending.size() <= state.limits.line && state.held.load() <= state.limits.allLines;
}

void serve(std::shared_ptr<State> state, std::shared_ptr<Connection> client) {
  const AgentServer::Limits limits = state->limits;
  int fd = client->socket.fd;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::vector<char> block(65536);
  std::string pending;
  size_t counted = 0;  // of `pending`'s room, in state->held
  size_t scanned = 0;  // bytes of `pending` known to hold no line break
  bool linesLeft = false, inputEnded = false;
  std::optional<Clock::time_point> overSince;
  for (;;) {
    if (linesLeft) {
      linesLeft = handLines(state, client, pending, scanned, limits.handling);
      holdPending(*state, pending, counted);
    }
    size_t queued, handling;
    {
      std::lock_guard hold(client->lock);
      queued = client->out.size() - client->written;
      handling = client->handling;
    }
    // A client that ended its side has every answer to what it sent before it is let go.
    if (inputEnded && !linesLeft && queued == 0 && handling == 0) break;
    int timeout = -1;
    if (queued > limits.answers) {
      auto now = Clock::now();
      if (!overSince) overSince = now;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*overSince + limits.stalled - now);
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count()) + 1;
    } else {
      overSince.reset();
    }
    bool reading = !inputEnded && !linesLeft && queued <= limits.answers && handling < limits.handling;
    pollfd watch[2] = {{fd, short((reading ? POLLIN : 0) | (queued > 0 ? POLLOUT : 0)), 0},
                       {client->wake, POLLIN, 0}};
    int ready = ::poll(watch, 2, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (watch[1].revents & POLLIN) {
      uint64_t count;
      ssize_t n = ::read(client->wake, &count, sizeof count);
      (void)n;
    }
    short got = watch[0].revents;
    if (got & POLLERR) break;
    if ((got & POLLOUT) && !writeSome(*client)) break;
    if (got & POLLIN) {
      ssize_t n = ::read(fd, block.data(), block.size());
      if (n == 0) {
        inputEnded = true;
      } else if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      } else {
        pending.append(block.data(), size_t(n));
        linesLeft = handLines(state, client, pending, scanned, limits.handling);
        // Unfinished lines, of one connection or of many, may not take all memory.
        if (!holdPending(*state, pending, counted)) break;
      }
    } else if (got & POLLHUP) {
      break;  // both ways shut: nothing can be read or written any more
    }
  }
  // Bytes of an unfinished line are never handled. A large one's room goes back to the system,
  // which the allocator would otherwise keep for the next.
  const bool large = counted > (size_t(1) << 20);
  std::string().swap(pending);
  state->held -= counted;
  if (large) ::malloc_trim(0);
  {
    std::lock_guard hold(client->lock);
    client->ended = true;
    std::string().swap(client->out);
    client->written = 0;
  }
  std::lock_guard hold(state->lock);
  if (state->clients.erase(client)) ::shutdown(fd, SHUT_RDWR);
}

void acceptClients(std::shared_ptr<State> state, std::shared_ptr<Socket> listener) {
  for (;;) {
    int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    auto client = std::make_shared<Connection>(fd);
    if (!ownPeer(fd) || client->wake < 0) continue;  // another user's program: closed unheard
    {
      std::lock_guard hold(state->lock);
      if (state->server != listener) return;
      state->clients.insert(client);
    }
    std::thread(serve, state, client).detach();
  }
}

}  // namespace

AgentServer::AgentServer(std::string path, Handler handler, Post post, Limits limits)
    : path_(std::move(path)), state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->post = std::move(post);
  state_->limits = limits;
}
AgentServer::~AgentServer() { stop(); }

size_t AgentServer::heldForLines() const { return state_->held.load(); }

bool AgentServer::listening() const {
  std::lock_guard hold(state_->lock);
  return state_->server != nullptr;
}

namespace {

bool bindAt(int fd, const std::string& path) {
  auto address = socketAddress(path);
  return address && ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
}

// Binds the socket at `path`, never open to others, not even between bind and chmod: it is bound
// in a folder of its own that only this user may enter, made 0600 there and then moved into place.
// The creation mask is the process's, which other threads read while they write files, so it is
// never changed for this. Where the folder's name would make the address too long, it is bound in
// place (the runtime folder it goes into is the user's alone).
bool bindPrivately(int fd, const std::string& path) {
  const auto slash = path.rfind('/');
  std::string folder =
      (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/.agent-XXXXXX";
  if (folder.size() + 3 >= sizeof(sockaddr_un::sun_path)) {
    if (!bindAt(fd, path)) return false;
    return ::chmod(path.c_str(), 0600) == 0;
  }
  if (!::mkdtemp(folder.data())) return false;
  const std::string inside = folder + "/s";
  bool bound =
      bindAt(fd, inside) && ::chmod(inside.c_str(), 0600) == 0 && ::rename(inside.c_str(), path.c_str()) == 0;
  const int error = errno;
  if (!bound) ::unlink(inside.c_str());
  ::rmdir(folder.c_str());
  errno = error;
  return bound;
}

}  // namespace

bool AgentServer::start() {
  {
    std::lock_guard hold(state_->lock);
    if (state_->server) return true;
  }
  auto address = socketAddress(path_);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || !address) {
    if (fd >= 0) ::close(fd);
    qWarning().noquote() << "Vovadavare: no socket for AI apps";
    return false;
  }
  PathLock held(path_);
  // Another instance of this session serving there keeps its socket; only a file nobody listens
  // at (left by a run that ended without removing it) is replaced.
  if (answers(path_)) {
    ::close(fd);
    qWarning().noquote() << QString::fromStdString("Vovadavare: another app answers AI apps at " + path_);
    return false;
  }
  ::unlink(path_.c_str());
  bool bound = bindPrivately(fd, path_);
  if (!bound || ::listen(fd, 8) != 0) {
    int error = errno;
    ::close(fd);
    qWarning().noquote() << QString::fromStdString("Vovadavare: couldn't listen for AI apps at " + path_ +
                                                   ": " + std::strerror(error));
    return false;
  }
  struct stat info;
  if (::lstat(path_.c_str(), &info) == 0) state_->bound.emplace(info.st_dev, info.st_ino);
  auto listener = std::make_shared<Socket>(fd);
  {
    std::lock_guard hold(state_->lock);
    state_->server = listener;
  }
  std::thread(acceptClients, state_, listener).detach();
  return true;
}

void AgentServer::stop() {
  {
    std::lock_guard hold(state_->lock);
    state_->closeAll();
  }
  removeBound(path_, *state_);
}

namespace {

// The lines waiting for the main thread, taken one per turn of its event loop: a client that
// writes faster than the edits run never holds back the keys and the screen between them.
struct MainQueue {
  std::mutex lock;
  std::deque<std::function<void()>> waiting;
  bool called = false;  // a turn is on its way
};

MainQueue& mainQueue() {
  static auto* queue = new MainQueue;  // outlives every thread that may still post
  return *queue;
}

void takeOne(QCoreApplication* app);

void callFor(QCoreApplication* app) {
  threads::post(app, [app] { takeOne(app); });
}

void takeOne(QCoreApplication* app) {
  auto& queue = mainQueue();
  std::function<void()> run;
  {
    std::lock_guard hold(queue.lock);
    if (queue.waiting.empty()) {
      queue.called = false;
      return;
    }
    run = std::move(queue.waiting.front());
    queue.waiting.pop_front();
    // Posted before this one runs, the next turn still comes after what is already queued.
    if (queue.waiting.empty())
      queue.called = false;
    else
      callFor(app);
  }
  run();
}

}  // namespace

AgentServer::Post postToMainThread() {
  return [](std::function<void()> run) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    auto& queue = mainQueue();
    std::lock_guard hold(queue.lock);
    queue.waiting.push_back(std::move(run));
    if (!std::exchange(queue.called, true)) callFor(app);
  };
}

}  // namespace agent
