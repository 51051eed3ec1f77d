// The one QApplication the panel benchmarks draw with, on the offscreen platform.
#pragma once

#include <QApplication>
#include <cstdlib>

inline void ensureApp() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
}
