/*
 * Builds a file dialog, fills it with the given words and start folder, then places and runs it. A
 * caller gets the dialog from makeChooser, may still adjust it, and hands it to runChooser, which
 * centres it and blocks until it is answered. The dialog is left alive afterwards, so its parent
 * or the caller has to delete it.
 */
#include "app/platform/Choosers.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

namespace platform {

QFileDialog* makeChooser(const ChooserText& text, const QString& start, QWidget* parent, QFileDialog* into) {
  auto* dialog = into ? into : new QFileDialog(parent ? parent->window() : nullptr, text.title);
  if (into) dialog->setWindowTitle(text.title);
  // Qt's own chooser: the same on every desktop, and it has room for the message.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setDirectory(!start.isEmpty() && QFileInfo(start).isDir() ? start : QDir::homePath());
  if (!text.accept.isEmpty()) dialog->setLabelText(QFileDialog::Accept, text.accept);
  // "~/" typed in the name field is the home folder, as in a shell; Qt's chooser would look for a
  // folder called "~".
  if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    QObject::connect(name, &QLineEdit::textEdited, dialog, [name](const QString& typed) {
      // textEdited fires for typing only, not for setText, so this doesn't call itself; "~/Docs"
      // becomes the home path plus "/Docs".
      if (typed.startsWith(QStringLiteral("~/"))) name->setText(QDir::homePath() + typed.mid(1));
    });
  // Qt builds this grid only for its own dialog, so the option above must be set first; the label
  // takes a new last row across all columns.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()); grid && !text.message.isEmpty()) {
    auto* words = new QLabel(text.message, dialog);
    words->setObjectName(QStringLiteral("chooserMessage"));
    words->setTextFormat(Qt::PlainText);
    words->setWordWrap(true);
    grid->addWidget(words, grid->rowCount(), 0, 1, grid->columnCount());
  }
  return dialog;
}

void centreChooser(QWidget& dialog, const QWidget* over) {
  // A dialog not shown yet may have no final size, so it is settled before it is compared and
  // halved below.
  dialog.adjustSize();
  const QWidget* window = over ? over->window() : nullptr;
  QRect frame;
  if (window && window->isVisible() && window->width() >= dialog.width() &&
      window->height() >= dialog.height())
    frame = window->frameGeometry();
  else if (QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen())
    frame = screen->availableGeometry();
  if (frame.isEmpty()) return;
  dialog.move(frame.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

QStringList runChooser(QFileDialog& dialog, const QWidget* over) {
  centreChooser(dialog, over);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

}  // namespace platform
