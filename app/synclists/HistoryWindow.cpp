#include "app/synclists/HistoryWindow.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>

#include "app/synclists/SheetHistory.h"

namespace synclists {

HistoryWindow::HistoryWindow(syncing::SyncCenter& sync, const std::string& folder, const std::string& title,
                             QObject* owner)
    : QObject(owner), view_(std::make_unique<SheetHistory>(sync, folder, title)) {
  view_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint);
  view_->setWindowTitle(QString::fromStdString(title + " · Version History"));
  // It opens at 460 by 440 and can be made larger; the history keeps its own least size.
  view_->resize(460, 440);
  QPointer<SheetHistory> window(view_.get());
  view_->dismiss = [window] {
    if (window) window->close();
  };
  if (auto* screen = QApplication::primaryScreen())
    view_->move(screen->availableGeometry().center() - QPoint(460 / 2, 440 / 2));
  view_->show();
  view_->raise();
  view_->activateWindow();
}

HistoryWindow::~HistoryWindow() = default;

}  // namespace synclists
