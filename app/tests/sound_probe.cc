// Plays one `tap` through the application's own player and sound server output, then keeps
// running for argv[1] seconds so the output's sleep can be watched from outside. Prints "tap"
// once the output runs and "asleep" once it suspends; exits 3 when the output never starts.
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/platform/LinuxDesktop.h"
#include "app/sounds/Sounds.h"
#include "app/storedsettings/Defaults.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  double seconds = std::atof(argv[1]);
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  shell::Defaults defaults(dir.filePath("defaults.json").toStdString());
  platform::QtClock clock;
  auto player = shell::systemSoundPlayer(defaults, clock);
  shell::Sounds::install(player.get());

  // The pack is prepared in the background first: taps before it is ready play nothing.
  bool played = false, asleep = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!played) {
      shell::Sounds::play("tap", 0, 1);
      if (player->outputRunning()) {
        played = true;
        std::puts("tap");
        std::fflush(stdout);
      }
    } else if (!asleep && !player->outputRunning()) {
      asleep = true;
      std::puts("asleep");
      std::fflush(stdout);
    }
  });
  poll.start(50);
  QTimer::singleShot(int(seconds * 1000), &app, [&] { app.exit(played ? 0 : 3); });
  int code = app.exec();
  shell::Sounds::install(nullptr);
  return code;
}
