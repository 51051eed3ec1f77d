// A ping's round trip as an agent application sees it: through the `--mcp` relay process, the
// agent socket, the hand-over to the thread that handles messages, and back. The goal is under
// 2 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "app/agent/AgentSocket.h"
#include "app/agent/Mcp.h"
#include "app/agent/Relay.h"

namespace {

// Stands in for the application's main thread: runs what the socket's readers post, in order.
class Mainline {
 public:
  Mainline() : thread_([this] { run(); }) {}
  ~Mainline() {
    {
      std::lock_guard hold(lock_);
      done_ = true;
    }
    arrived_.notify_all();
    thread_.join();
  }
  agent::AgentServer::Post post() {
    return [this](std::function<void()> work) {
      {
        std::lock_guard hold(lock_);
        queue_.push_back(std::move(work));
      }
      arrived_.notify_all();
    };
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> next;
      {
        std::unique_lock hold(lock_);
        arrived_.wait(hold, [this] { return done_ || !queue_.empty(); });
        if (queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
    }
  }
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> queue_;
  bool done_ = false;
  std::thread thread_;
};

void PingThroughRelay(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/zazez-mcp.sock";
  Mainline main;
  agent::Mcp mcp([] { return std::vector<agent::Tool>(); });
  agent::AgentServer server(
      path,
      [&mcp](const core::json::Object& message, agent::AgentServer::Reply reply) {
        mcp.handle(message, reply);
      },
      main.post());
  if (!server.start()) {
    state.SkipWithError("no socket");
    return;
  }
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return state.SkipWithError("no pipes");
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    agent::relay(path, "/bin/false");
  }
  ::close(in[0]);
  ::close(out[1]);
  const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n";
  std::string reply;
  char block[256];
  for (auto _ : state) {
    if (::write(in[1], ping.data(), ping.size()) != ssize_t(ping.size())) return state.SkipWithError("write");
    reply.clear();
    while (reply.empty() || reply.back() != '\n') {
      ssize_t n = ::read(out[0], block, sizeof block);
      if (n <= 0) return state.SkipWithError("read");
      reply.append(block, size_t(n));
    }
  }
  ::close(in[1]);
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
}
BENCHMARK(PingThroughRelay)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
