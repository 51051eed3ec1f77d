// The process: the agent relay with --mcp, else the panel application, one per session.
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThreadPool>

#include <csignal>
#if defined(__SANITIZE_ADDRESS__)
#define VOVA_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOVA_LEAK_CHECKED 1
#endif
#endif
#ifdef VOVA_LEAK_CHECKED
#include <dlfcn.h>
#include <link.h>
#endif
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/account/AccountView.h"
#include "app/account/TurnstileView.h"
#include "app/agent/Agent.h"
#include "app/agent/Relay.h"
#include "app/canvas/Recognition.h"
#include "app/canvasservices/Viewers.h"
#include "app/platform/CrashHandler.h"
#include "app/platform/Heap.h"
#include "app/platform/HeapTuning.h"
#include "app/platform/LinuxDesktop.h"
#include "app/platform/RuntimeFolder.h"
#include "app/platform/SecretStore.h"
#include "app/platform/SingleInstance.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/BusActions.h"
#include "app/shell/ZazezController.h"
#include "app/sounds/Sounds.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "app/threads/Handoff.h"
#include "app/version/Version.h"
#include "app/viewers/ViewerWidgets.h"

#ifdef VOVA_LEAK_CHECKED
// Mesa's GL drivers keep allocations in their own globals and are unloaded as the X connection
// closes, before the leak check at exit runs: pinned, what they hold stays reachable.
static void pinGraphicsDrivers() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const char* name = info->dlpi_name;
        if (name && (std::strstr(name, "/dri/") || std::strstr(name, "libGLX_mesa")))
          static_cast<std::vector<std::string>*>(found)->push_back(name);
        return 0;
      },
      &drivers);
  // Outside the walk, which holds the loader's lock.
  for (const auto& name : drivers) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#endif

namespace {

// How long the end waits for work left on the global pool: writes aside take milliseconds.
constexpr int kPoolGraceMs = 500;

int runApp(int argc, char** argv) {
  // The relay needs no display and no application object.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--mcp") == 0) agent::runMCPRelay();
  // A peer gone from the agent socket must not end the application.
  signal(SIGPIPE, SIG_IGN);
  // Before any thread or window.
  platform::tuneHeap();
  // Global keys and window places work only on X (XWayland under Wayland).
  setenv("QT_QPA_PLATFORM", "xcb", 0);

  cards::prepareWebViews();
  QApplication app(argc, argv);
  // The pool's threads keep the text they shaped for the interface to draw (Qt's font engines go
  // with the thread that loaded them), so they stay for the life of the app.
  QThreadPool::globalInstance()->setExpiryTimeout(-1);
  account::AccountView::desktopCaptcha = [](QWidget* parent, const QUrl& host,
                                            std::function<void(const std::string&)> passed) {
    return account::makeTurnstile(host, parent, std::move(passed));
  };
  canvas::viewers::useFactories(
      [](QWidget* canvas) -> canvas::viewers::Factory* { return new cards::ViewerWidgets(canvas); });
  QApplication::setApplicationName("Vovadavare");
  shell::stampVersion(shell::builtVersion());
  QApplication::setQuitOnLastWindowClosed(false);

  // Started by the agent relay: up without showing anything, and gone quietly when already running.
  bool background = false;
  std::vector<std::string> uris;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--background") == 0)
      background = true;
    else
      uris.emplace_back(argv[i]);
  }
  int code = 0;
  {
    platform::SingleInstance instance;
    if (!instance.claim(uris, !background)) return 0;
    // An agent's relay of this session that finds this mark held starts no second application.
    std::optional<platform::RunningMark> running;
    if (auto folder = platform::userRuntimeFolder()) running.emplace(*folder, platform::sessionDisplay());

    auto support =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Vovadavare");
    QDir(support + "/Scratch/Loose").removeRecursively();

    shell::Defaults defaults(shell::Defaults::standardPath());
    platform::QtClock clock;
    platform::X11Desktop desktop;
    platform::QtTrash trash(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString());
    platform::GlibcHeap heap;
    auto sounds = shell::systemSoundPlayer(defaults, clock);
    shell::Sounds::install(sounds.get());
    auto version = shell::appVersion();
    QDir().mkpath(support + "/Analytics");
    platform::installCrashHandler((support + "/Analytics").toStdString(), version);
    shell::TelemetryClient telemetry(
        shell::TelemetrySetup::forApp(shell::Defaults::standardPath(), support.toStdString()), clock);
    shell::Telemetry::install(&telemetry);
    shell::AppDelegate delegate(shell::Desktop{defaults, clock, desktop, desktop, desktop, trash,
                                               (support + "/Zazez").toStdString(), platform::desktopSecrets(),
                                               &heap, VOVA_SOURCE_PACKS});
    instance.onActivate = [&] { delegate.reopen(); };
    instance.onOpen =
        [&](const std::vector<std::string>& list) -> std::optional<platform::SingleInstance::Refusal> {
      auto unopened = delegate.openURLs(list);
      if (!unopened) return std::nullopt;
      return platform::SingleInstance::Refusal{shell::errorName(unopened->why), unopened->text};
    };
    delegate.catchSignals();
    delegate.launch();
    if (!uris.empty()) delegate.openURLs(uris);
    code = app.exec();
#ifdef VOVA_LEAK_CHECKED
    pinGraphicsDrivers();
#endif
    shell::Sounds::install(nullptr);
    shell::Telemetry::install(nullptr);
    defaults.sync();
  }
  // Everything the panel owned is saved and gone. The application's end waits for the global
  // pool without a deadline, and a picture of heavy ink drawn there (an agent's reading of a line
  // of millions of points) runs for minutes: what is left after a moment is not waited for.
  if (agent::Agent::drawingAside() || !threads::waitForDone(*QThreadPool::globalInstance(), kPoolGraceMs)) {
    std::fflush(nullptr);
    ::_exit(code);
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const int code = runApp(argc, argv);
  // Everything due is saved by now. A reading still running on the pool (one long stroke took
  // minutes) would use the text engine's data that the exit handlers free: the process ends
  // without them.
  if (canvas::TextReader::readingsRunning()) {
    std::fflush(nullptr);
    ::_exit(code);
  }
  return code;
}
