/*
 * Four sheets that read one kind of sync data each for a workspace and show it as rows. The
 * constructor draws a sheet without data, begin() starts the first read, and the answer stores
 * what came and has draw() build the rows anew. In three of them the data is an optional: unset
 * means not read yet, empty means there is nothing to show. The log instead polls on a timer and
 * keeps a plain vector. Answers arrive through sync_ and may outlive the sheet, so each tests a
 * QPointer before it uses a member.
 */
#include "app/synclists/SyncLists.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/dates/Dates.h"
#include "app/look/PaperButton.h"
#include "app/platform/Desktop.h"
#include "app/sync/SyncCenter.h"
#include "app/synclists/SheetHistory.h"

namespace synclists {

namespace {

// Drawn in the paper look, as the rest of the settings' buttons.
QPushButton* plainButton(const QString& title, QWidget* parent,
                         look::paper::ButtonStyle style = look::paper::ButtonStyle::outline) {
  return new look::paper::Button(title, style, parent);
}

}  // namespace

// The time is the latest of the whole group, whatever the order of the files, while the device is
// that of the first file. Two files deleted 5 and 3 hours ago, the first on "Desk", give "Deleted
// 3 hours ago on Desk · 2 files". A single file gets no count, and the early return keeps front()
// from being called on an empty vector.
std::string deletedCaption(const std::vector<service::SyncDeleted>& files) {
  if (files.empty()) return {};
  int64_t latest = files.front().when;
  for (const auto& file : files) latest = std::max(latest, file.when);
  std::string caption = "Deleted " + agoText(latest);
  if (!files.front().device.empty()) caption += " on " + files.front().device;
  if (files.size() >= 2) caption += " · " + std::to_string(files.size()) + " files";
  return caption;
}

// Empty parts are left out rather than joined as blanks. A change from 3 hours ago on "Desk",
// nobody named, with a count of 4 gives "Changed · 3 hours ago · on Desk · 4 files"; with a count
// of 1 the last part goes.
std::string changeCaption(const service::SyncVersion& change, int count) {
  std::vector<std::string> parts{change.deleted ? "Deleted" : "Changed", agoText(change.when)};
  if (!change.device.empty()) parts.push_back("on " + change.device);
  if (!change.who.empty()) parts.push_back("by " + change.who);
  if (count >= 2) parts.push_back(std::to_string(count) + " files");
  return joinedParts(parts);
}

// Deleted files.

DeletedFiles::DeletedFiles(syncing::SyncCenter& sync, const sheets::Workspace& workspace, QWidget* parent)
    : ListSheet("Deleted files", parent), sync_(sync), id_(syncing::SyncCenter::key(workspace.id)) {
  titleRow_->addStretch(1);
  restorePicked_ = plainButton({}, this);
  restoreAll_ = plainButton("Restore All", this);
  titleRow_->addWidget(restorePicked_);
  titleRow_->addWidget(restoreAll_);
  connect(restorePicked_, &QPushButton::clicked, this, [this] {
    // The ticks are kept as group names, so the files behind them are looked up in the current
    // list at the moment of the click.
    std::vector<service::SyncDeleted> chosen;
    for (const auto& group : groups())
      if (picked_.count(group.name)) chosen.insert(chosen.end(), group.files.begin(), group.files.end());
    restore(std::move(chosen));
  });
  // Takes the whole list whatever is ticked. The button is disabled while there is no list, and an
  // unset one would count as empty.
  connect(restoreAll_, &QPushButton::clicked, this,
          [this] { restore(files_.value_or(decltype(files_)::value_type{})); });
  empty_->setText("Nothing's been deleted.");
  draw();
}

// Groups come in the order their first file has in the list, and files keep their order within a
// group. Paths Sheets/A/x, notes.txt, Sheets/A/y give "Sheet A" with x and y, then "notes.txt".
// draw() and pick() both number rows by this order, so it must depend on nothing but files_.
std::vector<DeletedFiles::Group> DeletedFiles::groups() const {
  std::vector<Group> out;
  std::map<std::string, size_t> seen;
  for (const auto& file : files_.value_or(std::vector<service::SyncDeleted>{})) {
    auto name = syncSheetGroupName(file.path).name;
    // out.size() is the place a new group is about to take. If the name is known, emplace changes
    // nothing and `at` leads to the place stored earlier, so the push below happens once per name.
    auto [at, fresh] = seen.emplace(name, out.size());
    if (fresh) out.push_back({name, {}});
    out[at->second].files.push_back(file);
  }
  return out;
}

// `task` is true for the first read, started by begin(), and false for the read after a restore
// and for "Try Again". Only a read with `task` set is dropped once the sheet is closed, and only
// one without it ends the busy state.
void DeletedFiles::load(bool task) {
  sync_.deletedFiles(id_).then(&sync_,
                               [alive = QPointer<QObject>(this), this,
                                task](syncing::SyncCenter::Answer<std::vector<service::SyncDeleted>> answer) {
                                 if (!alive) return;
                                 // The sheet's own load stops with the sheet; the one after a restore goes
                                 // on, as the restore did.
                                 if (task && !running()) return;
                                 if (answer)
                                   files_ = std::move(*answer);
                                 else
                                   loadFailed(answer.error().message, [this] {
                                     // Drawn before the new read starts, so the loading bar can
                                     // return if no list has come yet.
                                     draw();
                                     load(false);
                                   });
                                 // The busy state set by restore() ends here and not in its own
                                 // answer, so the buttons stay disabled until the list after the
                                 // restore has come or failed.
                                 if (!task) busy_ = false;
                                 draw();
                               });
}

// The files are taken by value, so the redraw below, which clears the rows, can't touch the list
// about to be sent.
void DeletedFiles::restore(std::vector<service::SyncDeleted> files) {
  busy_ = true;
  draw();
  sync_.restoreDeleted(files, id_)
      .then(&sync_, [alive = QPointer<QObject>(this), this](syncing::SyncCenter::Answer<bool> done) {
        if (!alive) return;
        if (!done) problem_->show(done.error().message);
        // Ticks go after a failed restore too, since the list is read again in either case and its
        // groups may differ.
        picked_.clear();
        load(false);
      });
}

// `row` counts in the order of groups(), as draw() laid the rows out; a row past the end is
// ignored. The redraw brings the count on the restore button up to date.
void DeletedFiles::pick(size_t row, bool on) {
  auto all = groups();
  if (row >= all.size()) return;
  if (on)
    picked_.insert(all[row].name);
  else
    picked_.erase(all[row].name);
  draw();
}

void DeletedFiles::draw() {
  // Counts ticked groups, not files: two ticked sheets with five files between them read "Restore
  // 2 Selected".
  restorePicked_->setText("Restore " + QString::number(picked_.size()) + " Selected");
  restorePicked_->setVisible(!picked_.empty());
  restorePicked_->setEnabled(!busy_);
  restoreAll_->setEnabled(files_ && !files_->empty() && !busy_);
  waiting(!files_);
  auto all = groups();
  listedNothing(files_ && all.empty());
  clearRows();
  for (size_t i = 0; i < all.size(); ++i) {
    const auto& group = all[i];
    auto* name = plainLabel(QString::fromStdString(group.name), rows_);
    QHBoxLayout* trailing = nullptr;
    auto* row = makeRow(linesBlock(name, QString::fromStdString(deletedCaption(group.files))), &trailing);
    auto* tick = new QCheckBox(row);
    // Set before the signal is connected. Otherwise setting a tick would call pick(), which draws
    // again, sets the same tick on a new checkbox and so on without end.
    tick->setChecked(picked_.count(group.name) > 0);
    connect(tick, &QCheckBox::toggled, this, [this, i](bool on) { pick(i, on); });
    trailing->insertWidget(0, tick);
    auto* button = plainButton("Restore", row, look::paper::ButtonStyle::outlineCompact);
    button->setEnabled(!busy_);
    // Restores this row's group alone, whether or not it or other rows are ticked.
    connect(button, &QPushButton::clicked, this, [this, files = group.files] { restore(files); });
    trailing->addWidget(button);
    addRow(row);
  }
}

// Activity log.

ActivityLog::ActivityLog(syncing::SyncCenter& sync, const sheets::Workspace& workspace,
                         platform::Clock& clock, QWidget* parent)
    : ListSheet("Activity log", parent),
      sync_(sync),
      id_(syncing::SyncCenter::key(workspace.id)),
      clock_(clock) {
  auto* row = new QHBoxLayout();
  filter_ = new QButtonGroup(this);
  auto* segments = new QHBoxLayout();
  segments->setSpacing(4);
  // The index serves as the Show value and as the button's id in the group, so the loop has to
  // match the enum: 0 to 3, starting with Show::all, which is also the initial showing_.
  for (int i = 0; i < 4; ++i) {
    auto* segment = plainButton(QString::fromStdString(showText(static_cast<Show>(i))), this,
                                look::paper::ButtonStyle::outlineCompact);
    segment->setCheckable(true);
    segment->setChecked(i == 0);
    filter_->addButton(segment, i);
    segments->addWidget(segment);
  }
  // idClicked comes from a user's click and not from setChecked(), so the setChecked() in
  // setShowing() doesn't lead back here.
  connect(filter_, &QButtonGroup::idClicked, this, [this](int id) { setShowing(static_cast<Show>(id)); });
  row->addLayout(segments);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText("Search");
  search_->setClearButtonEnabled(true);
  // Typing filters the entries already at hand; nothing is read from the sync centre for it.
  connect(search_, &QLineEdit::textChanged, this, [this] { draw(); });
  row->addWidget(search_, 1);
  lines_->insertLayout(0, row);
  draw();
}

std::string ActivityLog::showText(Show show) {
  switch (show) {
    case Show::all:
      return "All";
    case Show::errors:
      return "Errors";
    case Show::skipped:
      return "Skipped";
    case Show::merged:
      return "Merged";
  }
  // Reached only by a value outside the enum.
  return {};
}

// Compares with the exact texts of showText(), case included: "Errors" gives Show::errors,
// "errors" gives none.
std::optional<ActivityLog::Show> ActivityLog::showFrom(std::string_view text) {
  for (auto show : {Show::all, Show::errors, Show::skipped, Show::merged})
    if (showText(show) == text) return show;
  return std::nullopt;
}

// The timer's callback holds a bare `this`, so a pending one has to be cancelled before the sheet
// is gone. A tick_ of 0 means that none is pending.
ActivityLog::~ActivityLog() {
  if (tick_) clock_.cancel(tick_);
}

// Setting tick_ to 0 keeps the destructor from cancelling the same timer again. If a read is under
// way instead, no timer is pending, and the running() test in its answer ends the polling.
void ActivityLog::done(int result) {
  if (tick_) clock_.cancel(std::exchange(tick_, 0));
  ListSheet::done(result);
}

// Serves callers in code as well as clicks, hence the button is checked here; the group is
// exclusive and unchecks the previous one.
void ActivityLog::setShowing(Show show) {
  showing_ = show;
  filter_->button(static_cast<int>(show))->setChecked(true);
  draw();
}

std::vector<syncing::SyncLogEntry> ActivityLog::shown() const {
  using Kind = service::SyncNoteKind;
  QString query = search_->text();
  // Only spaces and tabs are trimmed: a line break typed into the field stays part of the query.
  qsizetype from = 0, to = query.size();
  while (from < to && (query[from] == ' ' || query[from] == '\t')) ++from;
  while (to > from && (query[to - 1] == ' ' || query[to - 1] == '\t')) --to;
  // For "  Disk " `from` is 2 and `to` is 6, which leaves "Disk". With nothing but blanks the two
  // meet, the query is empty and the search keeps every entry the filter keeps.
  query = query.mid(from, to - from);
  std::vector<syncing::SyncLogEntry> out;
  for (const auto& entry : entries_) {
    bool kept = showing_ == Show::all || (showing_ == Show::errors && entry.kind == Kind::Problem) ||
                (showing_ == Show::skipped && entry.kind == Kind::Skipped) ||
                (showing_ == Show::merged && entry.kind == Kind::Merged);
    // The search narrows what the filter kept and never brings an entry back.
    if (kept && !query.isEmpty())
      kept = QString::fromStdString(entry.text).contains(query, Qt::CaseInsensitive);
    if (kept) out.push_back(entry);
  }
  return out;
}

// One round of the polling: read, compare, then set the timer for the next round. The timer that
// led here has fired, so its id is forgotten first.
void ActivityLog::follow() {
  tick_ = 0;
  if (!running()) return;
  sync_.logEntries(id_).then(
      &sync_, [alive = QPointer<QObject>(this), this](std::vector<syncing::SyncLogEntry> entries) {
        if (!alive) return;
        if (!running()) return;
        // Redrawing builds new labels and would drop any text the user has selected, so an
        // unchanged log leaves the rows alone.
        if (entries != entries_) {
          entries_ = std::move(entries);
          draw();
        }
        // Set only once the answer is in, so a slow read delays the next one instead of
        // overlapping with it.
        tick_ = clock_.after(1, [this] { follow(); });
      });
}

void ActivityLog::draw() {
  auto kept = shown();
  // Tells an empty log from one whose entries the filter or the search hides.
  empty_->setText(entries_.empty() ? "Nothing yet since the app was opened." : "Nothing here.");
  empty_->setVisible(kept.empty());
  clearRows();
  for (const auto& entry : kept) {
    auto* row = new QWidget(rows_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* time = captionLabel(
        QString::fromStdString(look::skeletonDate(
            std::chrono::system_clock::time_point(std::chrono::milliseconds(entry.date.toMSecsSinceEpoch())),
            "jmmss")),
        row);
    time->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(time, 0, Qt::AlignTop);
    auto* text = calloutLabel(QString::fromStdString(entry.text), row);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Only problems are drawn in red; entries of other kinds keep the label's own colour.
    if (entry.kind == service::SyncNoteKind::Problem) {
      QPalette palette = text->palette();
      palette.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
      text->setPalette(palette);
    }
    layout->addWidget(text, 1, Qt::AlignTop);
    addRow(row);
  }
}

// Largest files.

LargestFiles::LargestFiles(syncing::SyncCenter& sync, const sheets::Workspace& workspace, QWidget* parent)
    : ListSheet("Largest files", parent), sync_(sync), id_(syncing::SyncCenter::key(workspace.id)) {
  auto* explanation = captionLabel("Leave out file types under Selective sync.", this);
  explanation->setWordWrap(true);
  lines_->insertWidget(0, explanation);
  empty_->setText("Nothing synced yet.");
  draw();
}

// Used for the first read and for "Try Again" alike; either answer is dropped once the sheet is
// closed.
void LargestFiles::load() {
  sync_.largestFiles(id_, 30).then(
      &sync_, [alive = QPointer<QObject>(this),
               this](syncing::SyncCenter::Answer<std::vector<service::SyncLocalFile>> files) {
        if (!alive) return;
        if (!running()) return;
        if (files)
          files_ = std::move(*files);
        else
          loadFailed(files.error().message, [this] {
            draw();
            load();
          });
        draw();
      });
}

void LargestFiles::draw() {
  waiting(!files_);
  listedNothing(files_ && files_->empty());
  clearRows();
  for (const auto& file : files_.value_or(std::vector<service::SyncLocalFile>{})) {
    auto* row = new QWidget(rows_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* path = new ElidedLabel(QString::fromStdString(file.path), row);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The path takes the spare width and gives way when the row is narrow, so the size beside it
    // stays readable.
    layout->addWidget(path, 1);
    auto* size = calloutLabel(byteSize(file.size), row);
    QPalette palette = size->palette();
    QColor ink = palette.color(QPalette::WindowText);
    ink.setAlphaF(0.7f);
    palette.setColor(QPalette::WindowText, ink);
    size->setPalette(palette);
    layout->addWidget(size);
    addRow(row);
  }
}

// Recent changes.

RecentChanges::RecentChanges(syncing::SyncCenter& sync, const sheets::Workspace& workspace, QWidget* parent)
    : ListSheet("Recent changes", parent), sync_(sync), workspace_(workspace.id) {
  empty_->setText("Nothing's been synced yet.");
  draw();
}

// The first item of a name supplies the row's change, which is the newest because the items come
// newest first. The groups span all pages read so far, so a later page can raise the count of a
// row already shown instead of adding one.
std::vector<RecentChanges::Group> RecentChanges::groups() const {
  std::vector<Group> out;
  std::map<std::string, size_t> seen;
  for (const auto& item : items_.value_or(std::vector<service::SyncVersion>{})) {
    auto name = syncSheetGroupName(item.path);
    auto [at, fresh] = seen.emplace(name.name, out.size());
    // The count starts at 0 because the line below counts this first item too: three items of one
    // sheet end at 3.
    if (fresh) out.push_back({name, item, 0});
    ++out[at->second].count;
  }
  return out;
}

// Without `before` the first page is read and replaces the list; with it the page is added at the
// end. A failed page leaves items_ and more_ as they were, so the rows and "Show More" stay.
void RecentChanges::load(std::optional<uint64_t> before) {
  sync_.recentChanges(syncing::SyncCenter::key(workspace_), before)
      .then(&sync_, [alive = QPointer<QObject>(this), this,
                     before](syncing::SyncCenter::Answer<service::SyncRecent> page) {
        if (!alive) return;
        // The first page belongs to the sheet's task; a later one was asked for by a button.
        if (!before && !running()) return;
        if (page) {
          if (!before) items_.emplace();
          // A later page can't rely on a list being there, and inserting needs one.
          if (!items_) items_.emplace();
          items_->insert(items_->end(), page->items.begin(), page->items.end());
          more_ = page->more;
        } else {
          loadFailed(page.error().message, [this, before] {
            draw();
            // Asks for the same page again, so no page is skipped after a failure.
            load(before);
          });
        }
        draw();
      });
}

void RecentChanges::showHistory(const std::string& folder) {
  // Closing deletes the earlier history, so at most one is kept in history_.
  if (history_) history_->close();
  history_ = new SheetHistory(sync_, folder, folder, this);
  history_->setAttribute(Qt::WA_DeleteOnClose);
  // The earlier window may be destroyed only after history_ points to the next one. Comparing with
  // the window this connection was made for keeps its end from clearing the newer pointer.
  connect(history_, &QObject::destroyed, this, [this, shown = history_] {
    if (history_ == shown) history_ = nullptr;
  });
  history_->open();
}

void RecentChanges::draw() {
  waiting(!items_);
  listedNothing(items_ && items_->empty());
  clearRows();
  // The history reads through the sync centre, which answers for the current workspace. The button
  // is therefore left out when this sheet lists another workspace, or folder names would be looked
  // up in the wrong one.
  auto current = sync_.hooks.current();
  bool here = current && current->id == workspace_;
  for (const auto& group : groups()) {
    const auto& change = group.change;
    auto* name = new ElidedLabel(QString::fromStdString(group.name.name), rows_);
    QHBoxLayout* trailing = nullptr;
    auto* row =
        makeRow(linesBlock(name, QString::fromStdString(changeCaption(change, group.count))), &trailing);
    // `folder` is set only for a sheet's group; other files have no history to open, nor has a
    // sheet whose newest change is a deletion.
    if (group.name.folder && !change.deleted && here) {
      auto* button = plainButton("History\u2026", row, look::paper::ButtonStyle::outlineCompact);
      connect(button, &QPushButton::clicked, this,
              [this, folder = *group.name.folder] { showHistory(folder); });
      trailing->addWidget(button);
    }
    addRow(row);
  }
  if (more_) {
    auto* row = new QWidget(rows_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* button = plainButton("Show More", row);
    connect(button, &QPushButton::clicked, this, [this] {
      std::optional<uint64_t> before;
      // Taken from the last item, not the last row, as rows are grouped. With uids 90, 85 and 80
      // at hand the next page is asked for with 80. An empty list leaves `before` unset and reads
      // the first page again.
      if (items_ && !items_->empty()) before = items_->back().uid;
      load(before);
    });
    layout->addWidget(button);
    layout->addStretch(1);
    addRow(row);
  }
}

}  // namespace synclists
