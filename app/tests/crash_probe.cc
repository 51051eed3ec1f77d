// Crashes on purpose with the crash handler installed: argv[1] is the report folder.
#include <csignal>

#include "app/platform/CrashHandler.h"

namespace {

[[gnu::noinline]] void crashHere(volatile int* nowhere) { *nowhere = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  platform::installCrashHandler(argv[1], "2.1");
  crashHere(nullptr);
  return 0;
}
