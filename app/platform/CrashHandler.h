// The crash handler: a crash of this process (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT or SIGTRAP)
// leaves a report in a folder of ours, which the next start turns into one error report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/analytics.h"

namespace platform {

// Traps the crash signals on an alternate stack; a crash writes `folder`/crash-<pid>.report (the
// signal, `version`, the executable, up to 64 return addresses and the memory map) and then dies
// of the same signal. Once per process; later calls do nothing.
void installCrashHandler(const std::string& folder, const std::string& version);

struct CrashReport {
  int signal = 0;
  std::string version;
  std::string executable;  // its file name
  std::vector<uint64_t> addresses;
  std::string maps;  // /proc/self/maps as the crash found it
};

// None when `text` is not a report.
std::optional<CrashReport> readCrashReport(std::string_view text);
// "SIGSEGV" and the like by the Linux signal number; "SIG" and the number for the others.
std::string crashSignalName(int signal);
// Each address as its mapping's file name and the offset from that file's load base.
std::vector<service::AnalyticsFrame> crashFrames(const CrashReport& report);

}  // namespace platform
