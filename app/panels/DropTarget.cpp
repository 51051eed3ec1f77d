#include "app/panels/DropTarget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace shell {

DropTarget::DropTarget(QWidget* on, QStringList kinds) : QObject(on), types(std::move(kinds)) {
  on->setAcceptDrops(true);
  on->installEventFilter(this);
}

bool DropTarget::offers(const QMimeData& data) const {
  for (const QString& type : types)
    if (data.hasFormat(type)) return true;
  return false;
}

namespace {

// A panel takes a copy whatever the drag proposes: told of a move (Shift held, say), the source
// would delete what it handed over. A source that offers no copy is refused.
bool dragOffersCopy(const QDropEvent& drag) { return drag.possibleActions().testFlag(Qt::CopyAction); }

void acceptAsCopy(QDropEvent& drag) {
  drag.setDropAction(Qt::CopyAction);
  drag.accept();
}

}  // namespace

bool DropTarget::eventFilter(QObject* /*watched*/, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      const QMimeData* data = drag->mimeData();
      bool ok =
          data && dragOffersCopy(*drag) && offers(*data) && (!accepts || accepts(*data, drag->source()));
      if (ok)
        acceptAsCopy(*drag);
      else
        drag->ignore();
      if (event->type() == QEvent::DragEnter && targeted) targeted(ok);
      return true;
    }
    case QEvent::DragLeave:
      if (targeted) targeted(false);
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (targeted) targeted(false);
      const QMimeData* data = drop->mimeData();
      bool ok =
          data && dragOffersCopy(*drop) && offers(*data) && (!accepts || accepts(*data, drop->source()));
      dragFromHere = drop->source() != nullptr;
      if (ok && take && take(*data, drop->position()))
        acceptAsCopy(*drop);
      else
        drop->ignore();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace shell
