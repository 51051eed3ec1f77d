/*
 * Judges by environment values and socket files alone and opens no connection, so true means a bus
 * is worth trying, not that one answers.
 */
#include "app/platform/SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace platform {

namespace {
bool isSocket(const std::string& path) {
  struct stat at {};
  // stat follows links, so a link to a socket counts.
  return ::stat(path.c_str(), &at) == 0 && S_ISSOCK(at.st_mode);
}
}  // namespace

bool sessionBusReachable(const char* address, const char* runtimeFolder, const char* display) {
  // A non-empty address is taken at its word, without parsing; an empty one counts as unset.
  if (address && *address) return true;
  if (runtimeFolder && *runtimeFolder && isSocket(std::string(runtimeFolder) + "/bus")) return true;
  return display && *display;
}

bool sessionBusReachable() {
  return sessionBusReachable(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"),
                             std::getenv("DISPLAY"));
}

bool systemBusReachable(const char* address, const char* socketPath) {
  if (address && *address) return true;
  return socketPath && *socketPath && isSocket(socketPath);
}

bool systemBusReachable() {
  return systemBusReachable(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), "/var/run/dbus/system_bus_socket");
}

}  // namespace platform
