// The form the sync list sheets share (deleted files, activity log, largest files, recent changes):
// a dialog inset by 20 with 12 between its lines, a semibold title, the problem line, empty-state
// lines, the loading bar and the footer with "Done". Labels show the service's paths, names and
// devices as plain text. A sheet starts its task the first time it is shown and stops it when it is
// closed; answers that come later are dropped.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/look/OneLineLabel.h"

class QHBoxLayout;
class QPushButton;
class QProgressBar;
class QVBoxLayout;

namespace synclists {

// A byte count in decimal units, as the locale writes it ("2.4 MB").
QString byteSize(uint64_t bytes);

// What a synced path is grouped under: a file anywhere inside one sheet's folder (Sheets/<folder>/…)
// under "Sheet <folder>", any other file under its own path.
struct SheetGroup {
  std::string name;
  std::optional<std::string> folder;  // the sheet's folder name, for a sheet's group
  bool operator==(const SheetGroup&) const = default;
};
SheetGroup syncSheetGroupName(std::string_view path);

// A time from the service: milliseconds since 1970, fractions of a second kept.
std::chrono::system_clock::time_point serviceTime(int64_t ms);
// That time in words from now ("3 hours ago", "yesterday").
std::string agoText(int64_t ms);

// The parts of a caption joined by " · ".
std::string joinedParts(const std::vector<std::string>& parts);

// A label that shows outside text as it is.
QLabel* plainLabel(const QString& text, QWidget* parent);
// The secondary line of a row: caption size at 60 % opacity.
QLabel* captionLabel(const QString& text, QWidget* parent);
// A line in the callout size, a little under the body's.
QLabel* calloutLabel(const QString& text, QWidget* parent);
// The title of a sheet: larger and semibold.
QLabel* titleLabel(const QString& text, QWidget* parent);
// One line that loses its middle when the row is too narrow; the whole text is its tool tip.
class ElidedLabel : public look::OneLineLabel {
  Q_OBJECT

 public:
  ElidedLabel(const QString& text, QWidget* parent);
  QString fullText() const { return whole(); }
};

// The last failure: a warning sign and its text in red, with "Try Again" after a list that did
// not load. Hidden while there is none.
class ProblemLine : public QWidget {
 public:
  explicit ProblemLine(QWidget* parent);
  // Shows `text`; with `retry`, a button that hides the line and runs it.
  void show(const std::string& text, std::function<void()> retry = {});
  QString text() const;
  QPushButton* retryButton() const { return retry_; }

 private:
  QLabel* text_;
  QPushButton* retry_;
  std::function<void()> again_;
};

// A spacer and "Done", the dialog's default button (Return), which calls `dismiss`.
class DoneFooter : public QWidget {
 public:
  DoneFooter(std::function<void()> dismiss, QWidget* parent);
  QPushButton* button() const { return done_; }

 private:
  QPushButton* done_;
};

// The frame every list sheet fills in: title row, lines, a scrolling list and the footer.
class ListSheet : public QDialog {
 public:
  ListSheet(const QString& title, QWidget* parent);
  // What "Done" does: closes the sheet unless the presenter says otherwise.
  std::function<void()> dismiss;
  // False once the sheet was closed: its task is over and late answers are dropped.
  bool running() const { return running_; }
  void done(int result) override;
  // Each row as drawn: the texts of its labels and buttons in order, a checkbox as "[x]" or "[ ]";
  // an elided label gives its whole text.
  std::vector<QStringList> rowTexts() const;
  // The button titled `title` in the row at `row`, or none.
  QPushButton* rowButton(size_t row, const QString& title) const;
  QString problemText() const { return problem_->text(); }
  // "Try Again" of the problem line; shown only after a list did not load.
  QPushButton* retryButton() const { return problem_->retryButton(); }
  // The empty-state line, or empty while it is hidden.
  QString emptyText() const;
  bool loading() const;

 protected:
  void showEvent(QShowEvent* event) override;
  // Runs once, the first time the sheet is shown.
  virtual void begin() = 0;
  // Empties the list, for the rows drawn anew.
  void clearRows();
  void addRow(QWidget* row);
  // A row: a block of lines on the leading side, a spacer, then trailing widgets.
  QWidget* makeRow(QWidget* lines, QHBoxLayout** trailing);
  // A block of a first line and its caption, 2 apart.
  QWidget* linesBlock(QWidget* first, const QString& caption);
  // A list that did not load is not an empty one: the loading bar and the empty-state line stay
  // hidden under a problem, which offers to try again; the last list that did load stays.
  void waiting(bool none);
  void listedNothing(bool nothing);
  void loadFailed(const std::string& problem, std::function<void()> again);

  QHBoxLayout* titleRow_;
  QVBoxLayout* lines_;  // between the title row and the list
  QWidget* rows_;
  QVBoxLayout* rowsLayout_;
  QProgressBar* loading_;
  ProblemLine* problem_;
  QLabel* empty_;

 private:
  bool begun_ = false, running_ = true;
};

}  // namespace synclists
