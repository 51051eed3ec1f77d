// A ping's round trip as an agent application sees it: through the `--mcp` relay process, the
// agent socket, the hand-over to the thread that handles messages, and back. The goal is under
// 2 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

// Measures one ping's round trip in microseconds, from a write into the relay's input pipe to the
// newline that ends the reply. The benchmark runs the agent server in this process and starts the
// same executable again with `--relay` and the socket's path, which `main` recognises before the
// benchmark library sees the arguments. Messages the server posts run on the `Mainline` thread, so
// the timing includes that change of threads.
extern char** environ;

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
        // Checked after the wait, so work still queued at shutdown runs first: with two items left
        // and `done_` set, both run and the third pass returns.
        if (queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      // Run with the lock released, so work may itself post more without deadlock.
      next();
    }
  }
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> queue_;
  bool done_ = false;
  // Declared last: the thread starts in the constructor and uses the members above at once.
  std::thread thread_;
};

void PingThroughRelay(benchmark::State& state) {
  // Static because the library may call this function several times, while Qt allows one
  // application object and keeps references to these arguments.
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/zazez-mcp.sock";
  // Declared before the server, so destroyed after it: the function from `post()` holds a bare
  // pointer to this object.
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
  // The relay is this program run again (a fork of a threaded process could deadlock).
  int in[2], out[2];
  // Close-on-exec keeps the relay from inheriting `in[1]`, which would hide the end of its input;
  // the `dup2` copies at 0 and 1 stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return state.SkipWithError("no pipes");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string self = "/proc/self/exe";
  char relayFlag[] = "--relay";
  char* args[] = {self.data(), relayFlag, path.data(), nullptr};
  pid_t child = 0;
  int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) return state.SkipWithError("no relay");
  const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n";
  std::string reply;
  char block[256];
  for (auto _ : state) {
    if (::write(in[1], ping.data(), ping.size()) != ssize_t(ping.size())) return state.SkipWithError("write");
    reply.clear();
    // A reply may arrive in pieces. With one ping outstanding, a final newline marks its end.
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

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--relay") agent::relay(std::string(argv[2]), "/bin/false");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
