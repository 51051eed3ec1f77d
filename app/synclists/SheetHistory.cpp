/*
 * Shows the kept versions of one sheet and puts a chosen one back. load() fills versions_,
 * restore() sets busy_ and restored_, and draw() builds the rows anew from those three. Both
 * answers arrive after the call has returned, so each checks that the sheet still exists before
 * touching it. A restore doesn't read the list again: the restored row is found by its uid and
 * marked.
 */
#include "app/synclists/SheetHistory.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dates/Dates.h"
#include "app/look/PaperButton.h"
#include "app/symbols/Symbols.h"
#include "app/sync/SyncCenter.h"

namespace synclists {

// A deletion says "deleted" in place of its size, and an empty device or person is left out.
// Position 0 on device "Desk", nobody named, 2,400,000 bytes gives "Now · on Desk · 2.4 MB" in an
// English locale.
std::string versionCaption(const service::SyncVersion& version, size_t position) {
  std::vector<std::string> parts{position == 0 ? std::string("Now") : agoText(version.when)};
  if (!version.device.empty()) parts.push_back("on " + version.device);
  if (!version.who.empty()) parts.push_back("by " + version.who);
  parts.push_back(version.deleted ? std::string("deleted") : byteSize(version.size).toStdString());
  return joinedParts(parts);
}

SheetHistory::SheetHistory(syncing::SyncCenter& sync, std::string folder, std::string name, QWidget* parent)
    : ListSheet("Version history", parent), sync_(sync), folder_(std::move(folder)) {
  setMinimumSize(420, 380);
  auto* explanation = captionLabel(
      QString::fromStdString("\u201c" + name +
                             "\u201d: each version Sync kept. Restoring one makes it the sheet again on "
                             "every device; the one there now stays in the history."),
      this);
  explanation->setWordWrap(true);
  lines_->insertWidget(0, explanation);
  empty_->setText("No versions yet: it hasn't been synced.");
  draw();
}

void SheetHistory::begin() { load(); }

void SheetHistory::load() {
  QPointer<SheetHistory> self(this);
  sync_.versions(folder_).then(&sync_,
                               [self](syncing::SyncCenter::Answer<std::vector<service::SyncVersion>> answer) {
                                 // A closed sheet takes no listing, whereas the answer in
                                 // restore() is still taken then.
                                 if (!self || !self->running()) return;
                                 if (answer)
                                   self->versions_ = std::move(*answer);
                                 else
                                   self->loadFailed(answer.error().message, [self] {
                                     if (!self) return;
                                     // The problem line has hidden itself by now, so this draw can
                                     // show the loading bar while the new read runs.
                                     self->draw();
                                     self->load();
                                   });
                                 self->draw();
                               });
}

void SheetHistory::restore(const service::SyncVersion& version) {
  busy_ = true;
  draw();
  // The restore goes on when the window closes; its answer is shown while the view lives.
  QPointer<SheetHistory> self(this);
  // Copied now, because the reference may no longer be valid when the answer comes.
  uint64_t uid = version.uid;
  sync_.restoreVersion(version).then(&sync_, [self, uid](syncing::SyncCenter::Answer<bool> done) {
    if (!self) return;
    if (done)
      self->restored_ = uid;
    else
      self->problem_->show(done.error().message);
    // Cleared after success and failure alike, or the buttons drawn next would stay disabled.
    self->busy_ = false;
    self->draw();
  });
}

void SheetHistory::draw() {
  // Unset versions_ means not read yet and an empty list means nothing was kept; the two show
  // different lines.
  waiting(!versions_);
  listedNothing(versions_ && versions_->empty());
  clearRows();
  if (!versions_) return;
  for (size_t position = 0; position < versions_->size(); ++position) {
    const auto& version = (*versions_)[position];
    auto* when =
        plainLabel(QString::fromStdString(look::skeletonDate(serviceTime(version.when), "yMMMdjmm")), rows_);
    QHBoxLayout* trailing = nullptr;
    auto* row =
        makeRow(linesBlock(when, QString::fromStdString(versionCaption(version, position))), &trailing);
    // While restored_ is unset it equals no uid, so no row is marked before a restore has
    // succeeded.
    if (restored_ == version.uid) {
      auto* tick = new QLabel(row);
      int side = tick->fontMetrics().height();
      tick->setPixmap(look::symbolIcon("checkmark").pixmap(side, side));
      trailing->addWidget(tick);
      trailing->addWidget(captionLabel("Restored", row));
    } else if (position != 0 && !version.deleted) {
      auto* button = new look::paper::Button("Restore", look::paper::ButtonStyle::outlineCompact, row);
      button->setEnabled(!busy_);
      connect(button, &QPushButton::clicked, this, [this, version] { restore(version); });
      trailing->addWidget(button);
    }
    addRow(row);
  }
}

}  // namespace synclists
