/*
 * Keeps the version and build on Qt's application object, so a stamp made before that object
 * exists keeps the version but drops the build.
 */
#include "app/version/Version.h"

#include <QCoreApplication>
#include <QVariant>

namespace shell {

namespace {
constexpr const char* kBuild = "vovadavareBuild";
}

void stampVersion(const BuiltVersion& built) {
  QCoreApplication::setApplicationVersion(QString::fromUtf8(built.version));
  if (auto* app = QCoreApplication::instance()) app->setProperty(kBuild, QString::fromUtf8(built.build));
}

std::string appVersion() { return QCoreApplication::applicationVersion().toStdString(); }

std::string appBuild() {
  auto* app = QCoreApplication::instance();
  // An unset property is an invalid QVariant, which toString() turns into an empty string.
  return app ? app->property(kBuild).toString().toStdString() : std::string();
}

}  // namespace shell
