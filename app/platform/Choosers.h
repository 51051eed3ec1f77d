// The file choosers' one shape on every desktop: Qt's own dialog with a short title, the long
// message as a label inside it, starting in a folder that makes sense (the last one used, else the
// home folder, never the folder the app happened to be started from), centred over the window it
// was opened from.
#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace platform {

struct ChooserText {
  QString title;    // a few words: "Choose a Folder", "Attach Files"
  QString message;  // what to choose and why, a sentence or two; none when empty
  QString accept;   // the accept button's words; Qt's own when empty
};

// A chooser not shown yet, a child of `parent`'s window when there is one. `start` is used when it
// names a folder, else the home folder. `into`, when given, is a dialog of a kind of its own that
// takes this shape instead of a new one.
QFileDialog* makeChooser(const ChooserText& text, const QString& start, QWidget* parent,
                         QFileDialog* into = nullptr);
// Puts `dialog` in the middle of `over`'s window, or of the free part of the screen when there is
// no window or it is smaller than the dialog (an edge tab, the charm).
void centreChooser(QWidget& dialog, const QWidget* over);
// Runs `dialog` until it is answered, centred over `over`: what was chosen, nothing when cancelled.
QStringList runChooser(QFileDialog& dialog, const QWidget* over);

}  // namespace platform
