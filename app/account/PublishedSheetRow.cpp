/*
 * Lists the published sheets that a WebClient holds, one row each, with their links and a menu to
 * change who can open them or take them down. Rows keep only a sheet's id and look it up in the
 * client's sheets each time, so they show its present state. The client's changed signal drives
 * both sides: the list adds, drops and reorders rows, and each row refreshes itself. Changes made
 * from a row run through guarded, which marks it busy and shows the problem if the step fails.
 */
#include "app/account/PublishedSheetRow.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/account/Forms.h"
#include "app/account/Symbols.h"
#include "app/keys/OpenKey.h"
#include "app/look/OneLineLabel.h"
#include "app/look/Paper.h"
#include "app/telemetry/Telemetry.h"

namespace account {

namespace published_sheet_row {

struct Shown {
  core::publish::PublishVisibility visibility;
  const char* name;
  const char* symbol;
  const char* help;
};

// shownOf falls back on the second entry by its index, so Unlisted has to stay there. The menu
// lists the choices in this order.
constexpr Shown kShown[] = {
    {core::publish::PublishVisibility::Public, "Public", "globe", "Anyone can find and open it."},
    {core::publish::PublishVisibility::Unlisted, "Unlisted", "link",
     "Only people with the link can open it."},
    {core::publish::PublishVisibility::Protected, "Protected", "lock", "Needs the link and a password."},
};

const Shown& shownOf(core::publish::PublishVisibility visibility) {
  for (const auto& shown : kShown)
    if (shown.visibility == visibility) return shown;
  return kShown[1];
}

}  // namespace published_sheet_row

void openWebAddress(const SettingsHooks& hooks, const QUrl& url) {
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty()) return;
  if (hooks.openUrl) return hooks.openUrl(url);
  QDesktopServices::openUrl(url);
}

// Builds the widgets once; everything that depends on the sheet is filled in by refresh, called at
// the end and again on every change.
PublishedSheetRow::PublishedSheetRow(const core::Uuid& sheet, WebClient& web, SettingsHooks hooks,
                                     QWidget* parent)
    : QWidget(parent), id(sheet), web_(web), hooks_(std::move(hooks)) {
  auto* layout = forms::column(this, 4);
  auto* line = new QWidget(this);
  auto* r = forms::row(line);
  r->setSpacing(10);
  symbol_ = new QLabel(line);
  symbol_->setObjectName("visibility");
  symbol_->setFixedWidth(18);
  symbol_->setAlignment(Qt::AlignCenter);
  r->addWidget(symbol_);
  auto* words = new QWidget(line);
  auto* w = forms::column(words, 1);
  // One line each: a long title ends in an ellipsis, a long link is cut in its middle.
  title_ = new look::OneLineLabel(Qt::ElideRight, words);
  title_->setObjectName("title");
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  w->addWidget(title_);
  link_ = new look::OneLineLabel(Qt::ElideMiddle, words);
  link_->setObjectName("link");
  {
    QPalette faint = link_->palette();
    faint.setColor(QPalette::WindowText, look::paper::tint(look::paper::ink, 0.6));
    link_->setPalette(faint);
  }
  QFont mono("monospace");
  mono.setStyleHint(QFont::Monospace);
  mono.setPointSizeF(title_->font().pointSizeF() * 0.8);
  link_->setFont(mono);
  w->addWidget(link_);
  r->addWidget(words, 1);
  r->addWidget(spinner_ = forms::spinner(line));
  auto* copy = forms::button("Copy Link", line);
  auto* open = forms::button("Open", line);
  r->addWidget(copy);
  r->addWidget(open);
  connect(copy, &QPushButton::clicked, this, [this] {
    // Looked up at the click, not when the row is built, because the link may have changed or the
    // sheet may be gone by then.
    auto held = web_.sheets.find(id);
    if (held != web_.sheets.end())
      QGuiApplication::clipboard()->setText(QString::fromStdString(held->second.url));
  });
  connect(open, &QPushButton::clicked, this, [this] {
    auto held = web_.sheets.find(id);
    if (held != web_.sheets.end()) openWebAddress(hooks_, QUrl(QString::fromStdString(held->second.url)));
  });
  more_ = new QToolButton(line);
  more_->setObjectName("more");
  more_->setAutoRaise(true);
  more_->setPopupMode(QToolButton::InstantPopup);
  more_->setToolTip("Who can open it, or unpublish it");
  more_->setStyleSheet("QToolButton::menu-indicator { image: none; }");
  putSymbol(more_, "ellipsis.circle");
  menu_ = new QMenu(more_);
  more_->setMenu(menu_);
  // The menu is rebuilt just before it opens, so its check mark and enabled choices match the
  // client's data at that moment.
  connect(menu_, &QMenu::aboutToShow, this, &PublishedSheetRow::refresh);
  r->addWidget(more_);
  layout->addWidget(line);
  layout->addWidget(problemRow_ = forms::line("exclamationmark.triangle", problem_, this));
  problem_->setObjectName("problem");
  forms::warn(problemRow_);
  connect(&web_, &WebClient::changed, this, &PublishedSheetRow::refresh);
  refresh();
}

std::string PublishedSheetRow::unpublishTitle(const std::string& title) {
  return "Take \u201C" + title + "\u201D down?";
}

// Runs a step that ends by calling the function it is given. The step must call it on failure as
// well, or the row stays busy and its menu button disabled. An earlier problem is cleared first.
void PublishedSheetRow::guarded(std::function<void(WebClient::Finished)> step) {
  busy = true;
  problem.reset();
  refresh();
  // The answer may come after the row is deleted. The weak pointer expires with the row's alive_,
  // and the callback then returns before touching any member.
  std::weak_ptr<bool> alive = alive_;
  step([this, alive](std::optional<Problem> failed) {
    if (!alive.lock()) return;
    if (failed) problem = failed->message;
    busy = false;
    refresh();
  });
}

void PublishedSheetRow::choose(Visibility visibility) {
  auto held = web_.sheets.find(id);
  if (held == web_.sheets.end() || held->second.visibility == visibility) return;
  const auto& sheet = held->second;
  // Only the visibility changes; the other settings are carried over from the held sheet. An unset
  // pdfs counts as false.
  WebSettings settings{visibility, std::nullopt, sheet.notes, sheet.mark, sheet.live, sheet.pdfs == true};
  guarded([this, title = sheet.title, settings](WebClient::Finished done) {
    // The callback captures done and the visibility but not the row, which may be gone by then. So
    // a success is still reported to telemetry, and done checks for itself whether the row lives.
    web_.saveSettings(
        id, title, settings, [done, visibility = settings.visibility](std::optional<Problem> failed) {
          if (!failed)
            shell::Telemetry::send(
                "sheet_published",
                {{"first", false},
                 {"settings_only", true},
                 {"visibility", shell::Telemetry::value(core::publish::visibility_word(visibility))}});
          done(failed);
        });
  });
}

void PublishedSheetRow::unpublish() {
  auto held = web_.sheets.find(id);
  if (held == web_.sheets.end()) return;
  // Without a confirm hook nothing is taken down: the question has to be asked and answered with
  // yes.
  if (!hooks_.confirm ||
      !hooks_.confirm(unpublishTitle(held->second.title),
                      "The link will stop working and visitors' notes will be deleted. The "
                      "sheet itself isn't changed.",
                      "Unpublish"))
    return;
  guarded([this](WebClient::Finished done) { web_.unpublish(id, done); });
}

void PublishedSheetRow::refresh() {
  auto held = web_.sheets.find(id);
  // After an unpublish the sheet is gone from the client while the row may still exist. It then
  // keeps its last contents until the list removes it.
  if (held == web_.sheets.end()) return;
  const auto& sheet = held->second;
  const auto& shown = published_sheet_row::shownOf(sheet.visibility);
  showSymbol(symbol_, shown.symbol, 13);
  symbol_->setToolTip(shown.help);
  // The cast holds because the constructor makes both labels as OneLineLabel.
  static_cast<look::OneLineLabel*>(title_)->setWhole(QString::fromStdString(sheet.title));
  static_cast<look::OneLineLabel*>(link_)->setWhole(QString::fromStdString(sheet.url));
  forms::setShown(spinner_, busy);
  forms::setShown(problemRow_, problem.has_value());
  problem_->setText(problem ? QString::fromStdString(*problem) : QString());
  // Disabled during this row's own step and also while the client has other work in progress for
  // the same sheet.
  more_->setEnabled(!busy && !web_.progress.contains(id));

  // Clearing deletes the old actions along with their connections; without it each refresh would
  // add the choices again.
  menu_->clear();
  menu_->addSection("Who can open it");
  for (const auto& choice : published_sheet_row::kShown) {
    QAction* action = menu_->addAction(choice.name);
    action->setCheckable(true);
    action->setChecked(choice.visibility == sheet.visibility);
    // This menu can't ask for a password, so Protected is open only to a sheet that already has
    // one. Otherwise the disabled line below says where to set it.
    action->setEnabled(choice.visibility != Visibility::Protected || sheet.hasPassword);
    connect(action, &QAction::triggered, this, [this, v = choice.visibility] { choose(v); });
  }
  if (!sheet.hasPassword)
    menu_
        ->addAction(
            QString::fromStdString(shell::keyGlyphs("Set a password in the sheet's export window (⌘E).")))
        ->setEnabled(false);
  menu_->addSeparator();
  connect(menu_->addAction("Unpublish…"), &QAction::triggered, this, &PublishedSheetRow::unpublish);
}

PublishedSheetList::PublishedSheetList(WebClient& web, SettingsHooks hooks, QWidget* parent)
    : QWidget(parent), web_(web), hooks_(std::move(hooks)) {
  layout_ = forms::column(this, 10);
  connect(&web_, &WebClient::changed, this, &PublishedSheetList::fill);
  fill();
}

// The list owns the row, and a later fill may delete it, so the pointer should not be kept. Null
// when the id has no row.
PublishedSheetRow* PublishedSheetList::row(const core::Uuid& id) const {
  auto found = rows_.find(id);
  return found == rows_.end() ? nullptr : found->second;
}

// Brings the rows in line with the client's sheets. Rows that stay are reused, not rebuilt, so a
// running step or a shown problem survives the change.
void PublishedSheetList::fill() {
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (web_.sheets.contains(it->first)) {
      ++it;
      continue;
    }
    // The change may have been set off from inside this row, so it is deleted later. It is hidden
    // at once because deletion waits for the event loop.
    it->second->deleteLater();
    it->second->hide();
    it = rows_.erase(it);
  }
  for (const auto& [id, sheet] : web_.sheets) {
    if (rows_.contains(id)) continue;
    auto* made = new PublishedSheetRow(id, web_, hooks_, this);
    // A child added to a parent that is already visible stays hidden until it is shown.
    made->show();
    rows_[id] = made;
  }
  // Laid out again in the order of the dates, with fresh dividers.
  while (auto* item = layout_->takeAt(0)) {
    // Taking an item out leaves its widget alive. Dividers are thrown away here, while rows are
    // kept for the loop below; deleting the item does not delete its widget.
    if (auto* rule = item->widget(); rule && !qobject_cast<PublishedSheetRow*>(rule)) {
      rule->hide();
      rule->deleteLater();
    }
    delete item;
  }
  for (const auto& id : order()) {
    if (layout_->count() > 0) layout_->addWidget(forms::divider(this));
    // Cannot fail, because order takes its ids from rows_ itself.
    layout_->addWidget(rows_.at(id));
  }
}

// Newest first. A row whose sheet is gone counts as 0 and sinks to the end, and equal dates keep
// the order of rows_: dates 30, 10, 30 for a, b, c give a, c, b.
std::vector<core::Uuid> PublishedSheetList::order() const {
  std::vector<std::pair<double, core::Uuid>> dated;
  for (const auto& [id, row] : rows_) {
    auto sheet = web_.sheets.find(id);
    dated.emplace_back(sheet == web_.sheets.end() ? 0 : sheet->second.published, id);
  }
  std::stable_sort(dated.begin(), dated.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<core::Uuid> out;
  for (const auto& [when, id] : dated) out.push_back(id);
  return out;
}

// Counts the widgets that are not rows. Dividers stand only between rows, so three rows give 2,
// and one row or none gives 0.
size_t PublishedSheetList::dividers() const {
  size_t n = 0;
  for (int i = 0; i < layout_->count(); ++i)
    if (auto* w = layout_->itemAt(i)->widget(); w && !qobject_cast<PublishedSheetRow*>(w)) ++n;
  return n;
}

}  // namespace account
