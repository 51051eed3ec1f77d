#include "app/cards/SharedContext.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWebEngineProfile>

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

void deferSharedContext() { qAddPreRoutine(holdPlace); }

QWebEngineProfile* newWebProfile(QObject* parent) {
  if (held && !tried && qt_gl_global_share_context() == held) {
    tried = true;
    held->setFormat(QSurfaceFormat::defaultFormat());
    held->create();
    // As Qt WebEngine does once it has made the context: views that share check for it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  }
  return new QWebEngineProfile(parent);
}

}  // namespace cards
