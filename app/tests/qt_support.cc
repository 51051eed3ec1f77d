// One offscreen application for the test programs that make widgets.
#include "app/tests/qt_support.h"

#include <malloc.h>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#define QT_SUPPORT_ASAN 1
#endif
#endif

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/canvas/Recognition.h"

namespace apptest {
namespace {

QtMessageHandler standardHandler = nullptr;

// The offscreen platform has no window stacking or opacity and says so at every call.
void quieter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith("This plugin does not support")) return;
  if (standardHandler)
    standardHandler(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The shared application never quits, so the readings still running are waited for here: the
// process's exit frees the text engine's data under them.
class FinishReadings : public ::testing::Environment {
 public:
  void TearDown() override { canvas::TextReader::finishReadings(); }
};

}  // namespace

void ensureApp() {
  static int argc = 1;
  static char name[] = "app_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // A desktop check names the platform of its own display.
    const char* platform = std::getenv("VOVA_TEST_PLATFORM");
    setenv("QT_QPA_PLATFORM", platform ? platform : "offscreen", 1);
    // Run by hand, outside ctest, the program still draws with the application's fonts alone and
    // without the desktop's theme, as its goldens were drawn.
    QFileInfo fonts(QStringLiteral(VOVA_SOURCE_DIR "/app/tests/fonts.conf"));
    if (!std::getenv("FONTCONFIG_FILE") && fonts.exists())
      setenv("FONTCONFIG_FILE", fonts.absoluteFilePath().toLocal8Bit().constData(), 1);
    for (const char* look : {"QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
      unsetenv(look);
    standardHandler = qInstallMessageHandler(quieter);
    ::testing::AddGlobalTestEnvironment(new FinishReadings);
    auto* made = new QApplication(argc, argv);
#if defined(QT_SUPPORT_ASAN)
    // Fontconfig keeps two small blocks for the life of the process; left unreported, the leak check
    // at exit needs no symbolizer, which costs a test program half a second.
    __lsan::ScopedDisabler keptForLife;
#endif
    QFontDatabase::families();
    return made;
  }();
  (void)app;
}

QByteArray pngOf(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

size_t liveHeapBytes() {
#if defined(QT_SUPPORT_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

}  // namespace apptest
