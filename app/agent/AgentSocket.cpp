#include "app/agent/AgentSocket.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/store/files.h"

namespace agent {
namespace json = core::json;

// Named rather than anonymous: the class below keeps these as fields, which GCC warns about
// when this file is compiled inside a unity batch.
namespace socket_parts {

constexpr char kName[] = "zazez-mcp.sock";

std::optional<std::string> absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// A descriptor closed when its last holder lets go, so its number is never reused while a
// thread may still read or write it.
struct Socket {
  int fd;
  std::mutex writing;  // one reply's bytes at a time
  explicit Socket(int f) : fd(f) {}
  ~Socket() { ::close(fd); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

}  // namespace socket_parts
using namespace socket_parts;

std::optional<std::string> socketPath() {
  if (auto runtime = absoluteEnv("XDG_RUNTIME_DIR")) {
    struct stat info;
    if (::lstat(runtime->c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 0777) == 0700)
      return *runtime + "/" + kName;
  }
  std::optional<std::string> cache = absoluteEnv("XDG_CACHE_HOME");
  if (!cache)
    if (auto home = absoluteEnv("HOME")) cache = *home + "/.cache";
  if (!cache) return std::nullopt;
  auto folder = core::store::private_folder(*cache, "Vovadavare Agent");
  if (!folder) return std::nullopt;
  return *folder + "/" + kName;
}

std::optional<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos)
    return std::nullopt;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

struct AgentServer::State {
  std::mutex lock;  // guards the two below
  std::shared_ptr<Socket> server;
  std::set<std::shared_ptr<Socket>> clients;
  Handler handler;
  Post post;

  void closeAll() {
    if (server) ::shutdown(server->fd, SHUT_RDWR);
    server.reset();
    for (const auto& client : clients) ::shutdown(client->fd, SHUT_RDWR);
    clients.clear();
  }
};

namespace {

using State = AgentServer::State;

void send(const std::shared_ptr<Socket>& socket, const json::Object& reply) {
  std::string line = json::to_text(json::Value(reply), json::Layout::Compact);
  line += '\n';
  std::lock_guard hold(socket->writing);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::send(socket->fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;  // the peer is gone: the rest of this reply goes nowhere
    done += size_t(n);
  }
}

bool ownPeer(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

void serve(std::shared_ptr<State> state, std::shared_ptr<Socket> socket) {
  std::vector<char> block(65536);
  std::string pending;
  size_t scanned = 0;  // bytes of `pending` known to hold no line break
  for (;;) {
    ssize_t got = ::read(socket->fd, block.data(), block.size());
    if (got <= 0) break;
    pending.append(block.data(), size_t(got));
    size_t start = 0;
    for (size_t at; (at = pending.find('\n', scanned)) != std::string::npos; scanned = start) {
      std::string_view line(pending.data() + start, at - start);
      start = at + 1;
      if (line.empty()) continue;
      auto parsed = json::parse(line);
      if (!parsed || !parsed->is_object()) continue;
      state->post([state, socket, message = std::move(*parsed->if_object())] {
        state->handler(message, [socket](json::Object reply) { send(socket, reply); });
      });
    }
    pending.erase(0, start);
    scanned = pending.size();
    // One unfinished line may not take all memory.
    if (pending.size() > AgentServer::kMaxLine) break;
  }
  std::lock_guard hold(state->lock);
  if (state->clients.erase(socket)) ::shutdown(socket->fd, SHUT_RDWR);
}

void acceptClients(std::shared_ptr<State> state, std::shared_ptr<Socket> listener) {
  for (;;) {
    int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    auto client = std::make_shared<Socket>(fd);
    if (!ownPeer(fd)) continue;  // another user's program: closed unheard
    {
      std::lock_guard hold(state->lock);
      if (state->server != listener) return;
      state->clients.insert(client);
    }
    std::thread(serve, state, client).detach();
  }
}

}  // namespace

AgentServer::AgentServer(std::string path, Handler handler, Post post)
    : path_(std::move(path)), state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->post = std::move(post);
}

AgentServer::~AgentServer() {
  // The file stays: another instance may have bound its own socket there since.
  std::lock_guard hold(state_->lock);
  state_->closeAll();
}

bool AgentServer::listening() const {
  std::lock_guard hold(state_->lock);
  return state_->server != nullptr;
}

bool AgentServer::start() {
  {
    std::lock_guard hold(state_->lock);
    if (state_->server) return true;
  }
  ::unlink(path_.c_str());
  auto address = socketAddress(path_);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || !address) {
    if (fd >= 0) ::close(fd);
    qWarning().noquote() << "Vovadavare: no socket for AI apps";
    return false;
  }
  // The file is never open to others, not even between bind and chmod.
  mode_t before = ::umask(077);
  bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
  ::umask(before);
  if (!bound || ::listen(fd, 8) != 0) {
    int error = errno;
    ::close(fd);
    qWarning().noquote() << QString::fromStdString("Vovadavare: couldn't listen for AI apps at " + path_ +
                                                   ": " + std::strerror(error));
    return false;
  }
  ::chmod(path_.c_str(), 0600);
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
  ::unlink(path_.c_str());
}

AgentServer::Post postToMainThread() {
  return [](std::function<void()> run) {
    if (auto* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, std::move(run), Qt::QueuedConnection);
  };
}

}  // namespace agent
