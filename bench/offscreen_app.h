// The one QApplication the panel benchmarks draw with, on the offscreen platform.
#pragma once

#include <QApplication>
#include <cstdlib>

inline void ensureApp() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  // Kept to the end: destroyed among the exit handlers, after some of Qt's own, its clean-up
  // would run on freed state and crash the program once its figures are printed.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}
