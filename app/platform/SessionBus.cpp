#include "app/platform/SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace platform {

bool sessionBusReachable(const char* address, const char* runtimeFolder, const char* display) {
  if (address && *address) return true;
  if (runtimeFolder && *runtimeFolder) {
    struct stat at {};
    const std::string socket = std::string(runtimeFolder) + "/bus";
    if (::stat(socket.c_str(), &at) == 0 && S_ISSOCK(at.st_mode)) return true;
  }
  return display && *display;
}

bool sessionBusReachable() {
  return sessionBusReachable(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"),
                             std::getenv("DISPLAY"));
}

}  // namespace platform
