#include "app/cards/SharedContext.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "app/cards/MathsPictures.h"

// The page scripts are built into this library; outside every namespace, as Qt's resource macro needs.
static void loadViewerScripts() { Q_INIT_RESOURCE(viewers); }

// Qt GUI's own, through which Qt WebEngine sets the context it makes.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();

namespace cards {
namespace {

QOpenGLContext* held = nullptr;
bool tried = false;  // once: a display without GL fails every time

void letGo() {
  if (qt_gl_global_share_context() == held) qt_gl_set_global_share_context(nullptr);
  delete held;
  held = nullptr;
}

// Runs as the application object starts. Qt WebEngine's own routine, added when its library
// loaded, runs after ours and makes a context only when none is set; an empty one is.
void holdPlace() {
  if (qt_gl_global_share_context()) return;
  held = new QOpenGLContext;
  tried = false;
  qt_gl_set_global_share_context(held);
  qAddPostRoutine(letGo);
}

}  // namespace

void deferSharedContext() {
  // Qt reads it as the application object starts, and warns when it is set later; with the place
  // held, the context is still made only with the first web profile.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  qAddPreRoutine(holdPlace);
}

QWebEngineProfile* newWebProfile(QObject* parent) {
  if (held && !tried && qt_gl_global_share_context() == held) {
    tried = true;
    held->setFormat(QSurfaceFormat::defaultFormat());
    held->create();
  }
  return new QWebEngineProfile(parent);
}

QWebEngineProfile& webViewProfile() {
  static QWebEngineProfile* shared = [] {
    auto* made = newWebProfile(qApp);
    made->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    made->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    return made;
  }();
  return *shared;
}

QString quoteFinderCall(const std::string& words) {
  static const QString script = [] {
    loadViewerScripts();
    QFile file(QStringLiteral(":/viewers/quote_finder.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }();
  // The words reach the page as a literal, with no escaping of their own.
  return script + scriptLiteral({QString::fromStdString(words)}) + QStringLiteral("[0])");
}

}  // namespace cards
