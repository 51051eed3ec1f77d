// The desktop reads on the session bus are left alone when no bus can be reached: asking anyway
// starts Qt's D-Bus thread, and its data, freed only as that thread ends at the program's exit,
// came out as a leak in the sanitised test runs on a busy machine.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/platform/AudioOut.h"
#include "app/platform/ReduceMotion.h"
#include "app/platform/SessionBus.h"
#include "app/sync/SyncCenter.h"
#include "app/sync/SyncStart.h"
#include "app/tests/qt_support.h"

namespace platform {
namespace session_bus_test {

namespace fs = std::filesystem;

// Whether a thread of this process carries Qt's D-Bus thread's name.
bool busThreadRuns() {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "QDBusConnection") return true;
  }
  return false;
}

TEST(SessionBus, IsReachableByAddressBusSocketOrDisplayAsLibdbusLooks) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string withSocket = dir.filePath("with").toStdString();
  const std::string withFile = dir.filePath("file").toStdString();
  const std::string empty = dir.filePath("empty").toStdString();
  for (const auto& folder : {withSocket, withFile, empty}) fs::create_directory(folder);
  std::ofstream(withFile + "/bus") << "not a socket";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  const std::string socketPath = withSocket + "/bus";
  ASSERT_LT(socketPath.size(), sizeof at.sun_path);
  std::memcpy(at.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);

  struct Case {
    const char* address;
    const char* runtime;
    const char* display;
    bool reachable;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"", "", "", false},
      {"unix:path=/run/user/1000/bus", nullptr, nullptr, true},
      {nullptr, withSocket.c_str(), nullptr, true},
      {nullptr, withFile.c_str(), nullptr, false},
      {nullptr, empty.c_str(), nullptr, false},
      {nullptr, nullptr, ":0", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sessionBusReachable(c.address, c.runtime, c.display), c.reachable)
        << (c.address ? c.address : "(no address)") << " " << (c.runtime ? c.runtime : "(no runtime folder)")
        << " " << (c.display ? c.display : "(no display)");

  // The system bus has no display to autolaunch through: its address or its socket.
  const std::string aFile = withFile + "/bus";
  const std::string nothing = empty + "/bus";
  const Case system[] = {
      {nullptr, nullptr, nullptr, false},
      {"", "", nullptr, false},
      {"unix:path=/run/dbus/system_bus_socket", nullptr, nullptr, true},
      {nullptr, socketPath.c_str(), nullptr, true},
      {nullptr, aFile.c_str(), nullptr, false},
      {nullptr, nothing.c_str(), nullptr, false},
  };
  for (const auto& c : system)
    EXPECT_EQ(systemBusReachable(c.address, c.runtime), c.reachable)
        << (c.address ? c.address : "(no address)") << " " << (c.runtime ? c.runtime : "(no socket)");
  ::close(fd);
}

TEST(SessionBus, PortalReadsWithoutABusStartNoBusThread) {
  if (sessionBusReachable()) GTEST_SKIP() << "this run has a session bus to ask";
  apptest::ensureApp();
  if (busThreadRuns()) GTEST_SKIP() << "another test of this program started Qt's D-Bus thread";
  EXPECT_FALSE(reduceMotion());
  EXPECT_EQ(desktopEventSounds(), std::nullopt);
  EXPECT_FALSE(busThreadRuns()) << "a read with no bus to reach started Qt's D-Bus thread";
}

TEST(SessionBus, SyncWithoutASystemBusStartsNoBusThread) {
  if (systemBusReachable()) GTEST_SKIP() << "this run has a system bus to ask";
  apptest::ensureApp();
  if (busThreadRuns()) GTEST_SKIP() << "another test of this program started Qt's D-Bus thread";
  syncing::watchMachine(syncing::SyncCenter::shared());
  EXPECT_FALSE(busThreadRuns())
      << "watching the network and sleep with no system bus started Qt's D-Bus thread";
}

}  // namespace session_bus_test
}  // namespace platform
