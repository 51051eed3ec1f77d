/*
 * Works in two halves joined by a text format: a signal handler that writes a crash down, and a
 * reader that turns the text back into named frames. installCrashHandler must run first, since it
 * fills the path prefix and header the handler only copies. Later, readCrashReport splits the text
 * into fields and crashFrames matches each address with the memory map saved beside it, which is
 * needed because load addresses can differ from run to run.
 */
#include "app/platform/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>

namespace platform {
namespace {

constexpr std::array<int, 6> kSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int kMaxFrames = 64;

// Everything the handler needs is made at install time: it may only call async-signal-safe code.
char reportPrefix[4096];  // <folder>/crash-
char header[1024];        // version and executable lines
bool handlerInstalled = false;

void put(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}
void put(int fd, const char* s) { put(fd, s, strlen(s)); }

// Decimal or hexadecimal digits of `v` into `out`, which must hold 24 bytes.
const char* digits(uint64_t v, unsigned base, char* out) {
  char* end = out + 23;
  *end = 0;
  char* p = end;
  // Digits are made from the last to the first, so 255 in base 16 gives "ff"; the loop runs once
  // even for 0, which gives "0". The result points into `out` and lasts until that buffer is used
  // again.
  do {
    *--p = "0123456789abcdef"[v % base];
    v /= base;
  } while (v);
  return p;
}

void onCrash(int signal, siginfo_t*, void* context) {
  char number[24];
  // The 40 spare bytes hold the pid, at most 20 digits, and the 8 bytes of ".report" with its
  // closing zero.
  char path[sizeof reportPrefix + 40];
  size_t n = strlen(reportPrefix);
  memcpy(path, reportPrefix, n);
  const char* pid = digits(static_cast<uint64_t>(getpid()), 10, number);
  size_t pn = strlen(pid);
  memcpy(path + n, pid, pn);
  memcpy(path + n + pn, ".report", 8);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    put(fd, "signal ");
    put(fd, digits(static_cast<uint64_t>(signal), 10, number));
    put(fd, "\n");
    put(fd, header);
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    // The frames above the interrupted one are the handler's own and the kernel's return path.
    uint64_t pc = 0;
#if defined(__x86_64__)
    pc = static_cast<uint64_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    pc = static_cast<uint64_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#endif
    int from = 0;
    for (int i = 0; i < count; ++i)
      if (reinterpret_cast<uint64_t>(frames[i]) == pc) from = i;
    // The backtrace didn't list the interrupted instruction, so it is written first and the two
    // newest frames, taken as the handler and the return path, are skipped. With 10 frames found,
    // the report then holds pc and frames 2 to 9.
    if (pc && (from == 0 || reinterpret_cast<uint64_t>(frames[from]) != pc)) {
      put(fd, "frame ");
      put(fd, digits(pc, 16, number));
      put(fd, "\n");
      from = std::min(count, 2);
    }
    for (int i = from; i < count; ++i) {
      put(fd, "frame ");
      put(fd, digits(reinterpret_cast<uint64_t>(frames[i]), 16, number));
      put(fd, "\n");
    }
    put(fd, "maps\n");
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
      char buffer[4096];
      for (ssize_t r; (r = read(maps, buffer, sizeof buffer)) > 0;) put(fd, buffer, static_cast<size_t>(r));
      close(maps);
    }
    close(fd);
  }
  // The handler was reset on entry: the same signal now ends the process as it would have.
  raise(signal);
}

}  // namespace

void installCrashHandler(const std::string& folder, const std::string& version) {
  if (handlerInstalled) return;
  handlerInstalled = true;
  std::string prefix = folder + "/crash-";
  // The prefix and its closing zero must fit, so 4095 characters is the longest taken; past that
  // no signal is trapped.
  if (prefix.size() >= sizeof reportPrefix) return;
  memcpy(reportPrefix, prefix.c_str(), prefix.size() + 1);
  char exe[1024];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string name = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
  name = name.substr(name.rfind('/') + 1);
  // Both values are cut to 200 characters, so the text is at most 421 and fits `header` with its
  // zero.
  std::string text = "version " + version.substr(0, 200) + "\nexecutable " + name.substr(0, 200) + "\n";
  memcpy(header, text.c_str(), text.size() + 1);
  // backtrace loads its unwinder on first use, which a crashing process can no longer do.
  void* warm[1];
  backtrace(warm, 1);

  // After a stack overflow the thread's own stack has no room for the handler to run. The array is
  // static because the kernel goes on using it after this function returns.
  static std::array<char, 64 * 1024> altStack;
  stack_t stack{};
  stack.ss_sp = altStack.data();
  stack.ss_size = altStack.size();
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = onCrash;
  // SA_RESETHAND puts the default action back before onCrash runs, which its closing raise relies
  // on; the signal stays blocked until the handler returns, and then ends the process.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaction(s, &action, nullptr);
}

std::string crashSignalName(int signal) {
  switch (signal) {
    case SIGILL:
      return "SIGILL";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGKILL:
      return "SIGKILL";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGPIPE:
      return "SIGPIPE";
    default:
      return "SIG" + std::to_string(signal);
  }
}

std::optional<CrashReport> readCrashReport(std::string_view text) {
  CrashReport report;
  bool signal = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    auto value = [&](std::string_view key) -> std::optional<std::string_view> {
      // The key must be followed by a space: "signal 11" gives "11", while "signals 11" gives
      // none.
      if (line.substr(0, key.size()) != key || line.size() <= key.size() || line[key.size()] != ' ')
        return std::nullopt;
      return line.substr(key.size() + 1);
    };
    if (auto v = value("signal")) {
      report.signal = std::atoi(std::string(*v).c_str());
      signal = report.signal > 0;
    } else if (auto v = value("version")) {
      report.version = *v;
    } else if (auto v = value("executable")) {
      report.executable = *v;
    } else if (auto v = value("frame")) {
      if (report.addresses.size() < kMaxFrames)
        report.addresses.push_back(std::strtoull(std::string(*v).c_str(), nullptr, 16));
    } else if (line == "maps") {
      // `text` already starts after this line, so the map is kept whole and none of its lines is
      // read as a key.
      report.maps = text;
      break;
    }
  }
  if (!signal) return std::nullopt;
  return report;
}

std::vector<service::AnalyticsFrame> crashFrames(const CrashReport& report) {
  struct Mapping {
    uint64_t start, end;
    std::string path;
  };
  std::vector<Mapping> maps;
  std::map<std::string, uint64_t> base;  // a file's lowest mapping
  std::string_view text = report.maps;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    char* rest = nullptr;
    Mapping m{std::strtoull(line.c_str(), &rest, 16), 0, {}};
    if (!rest || *rest != '-') continue;
    m.end = std::strtoull(rest + 1, &rest, 16);
    // Five fields (range, permissions, offset, device, inode), then the path when there is one.
    size_t at = 0;
    // Each round ends on the space after a field, or at npos when the line runs out. What follows
    // is taken whole, so a path with spaces survives, and a mapping without one keeps an empty
    // path.
    for (int field = 0; field < 5 && at != std::string::npos; ++field) {
      at = line.find_first_not_of(' ', at);
      at = at == std::string::npos ? at : line.find(' ', at);
    }
    if (at != std::string::npos) at = line.find_first_not_of(' ', at);
    if (at != std::string::npos) m.path = line.substr(at);
    if (!m.path.empty() && m.path[0] == '/') {
      auto [it, fresh] = base.emplace(m.path, m.start);
      if (!fresh) it->second = std::min(it->second, m.start);
    }
    maps.push_back(std::move(m));
  }
  std::vector<service::AnalyticsFrame> frames;
  for (uint64_t address : report.addresses) {
    service::AnalyticsFrame frame{"?", "", false};
    uint64_t offset = 0;
    for (const auto& m : maps) {
      // The end is exclusive. Mappings such as [stack] name no file, so their addresses stay "? +
      // 0".
      if (address < m.start || address >= m.end || m.path.empty() || m.path[0] != '/') continue;
      frame.module = m.path.substr(m.path.rfind('/') + 1);
      // A file mapped at 0x1000 and again at 0x3000 has base 0x1000, so address 0x3010 gives
      // 0x2010, written below as 8208.
      offset = address - base[m.path];
      break;
    }
    frame.function = frame.module + " + " + std::to_string(offset);
    frame.in_app = frame.module == report.executable;
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace platform
