#include "app/syncview/Connected.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/symbols/Symbols.h"
#include "app/syncview/SyncForms.h"
#include "app/syncview/SyncView.h"

namespace syncview {

Connected::Connected(syncing::SyncCenter& sync, sheets::Workspace workspace,
                     std::function<void(std::optional<Sheet>)> next, QWidget* parent)
    : QWidget(parent), sync_(sync), workspace_(std::move(workspace)), next_(std::move(next)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->addStretch(1);
  // The tick in green, as a connection that worked.
  const qreal scale = qApp->devicePixelRatio();
  QPixmap mark(QSize(54, 54) * scale);
  mark.setDevicePixelRatio(scale);
  mark.fill(Qt::transparent);
  {
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    look::drawSymbol(p, {"checkmark.circle", QRectF(0, 0, 54, 54), QColor(0x34, 0xc7, 0x59)});
  }
  auto* symbol = new QLabel;
  symbol->setPixmap(mark);
  column->addWidget(symbol, 0, Qt::AlignHCenter);
  auto remote = sync_.remoteFor(workspace_);
  auto* line =
      textLabel("You're now connected to “" + (remote ? remote->name : workspace_.name) + "”.", Role::body);
  line->setAlignment(Qt::AlignHCenter);
  column->addWidget(line);
  auto* hint =
      textLabel("Syncing starts when you're ready. You can leave out file types first.", Role::caption, 0.6);
  hint->setAlignment(Qt::AlignHCenter);
  column->addWidget(hint);
  start_ = pushButton(
      "Start Syncing", [this] { startSyncing(); }, look::paper::ButtonStyle::pill);
  start_->setDefault(true);
  column->addWidget(start_, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

void Connected::startSyncing() {
  sync_.resume(syncing::SyncCenter::key(workspace_.id))
      .then(&sync_, [alive = QPointer<QObject>(this), this](bool) {
        if (!alive) return;
        next_(std::nullopt);
      });
}

}  // namespace syncview
