/*
 * Builds the settings pages of the outside services as Qt widget trees and stores a changed switch
 * or picker at once, so no page has a save step. A switch writes the window's Switches and the
 * stored defaults together, then runs its side effect. The two key views share one flow:
 * connectKey() sends the typed text to the service, the answer arrives in a callback, and
 * refresh() redraws from the members, so every change of state must be followed by refresh().
 * Callbacks that can outlast a widget hold it through a QPointer and test it first.
 */
#include "app/settings/pages/ServiceSections.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "app/agent/AgentSetup.h"
#include "app/look/Paper.h"
#include "app/platform/Desktop.h"
#include "app/services/Outside.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/ShopDrawing.h"
#include "app/settings/pages/SectionWidgets.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/vaults/Vaults.h"
#include "app/version/Version.h"

namespace settings::pages {

namespace paper = look::paper;

namespace {

// An empty string counts as blank, as does " \t", while " a" does not. It guards the Connect
// paths; the key itself is passed on as typed, surrounding spaces included.
bool blank(const QString& key) {
  for (QChar c : key)
    if (c != ' ' && c != '\t') return false;
  return true;
}

// Web pages open in the browser only when they are http(s).
void openWebPage(const QUrl& page) {
  // QUrl keeps its scheme in lower case, so an address typed with HTTPS passes too. One without a
  // scheme compares as empty and nothing opens.
  if (page.scheme() == "http" || page.scheme() == "https") open(page);
}

// The layout installs itself on the widget, and a QWidget takes one layout, so call this once per
// widget and add later rows to the column it returns.
QVBoxLayout* stack(QWidget* widget, int spacing) {
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

// The masked field, Connect and the link to the service's page on one line, and the problem line
// under it, into `column` of `form`; Return and Connect run `connectKey`, typing runs `refresh`.
struct KeyLine {
  // The pointers are borrowed: the widgets belong to the form and go when it goes.
  QLineEdit* field;
  QPushButton* connect;
  QLabel* problem;
};
KeyLine keyLine(QWidget* form, QVBoxLayout* column, const QString& placeholder, const QString& linkTitle,
                const QUrl& page, const std::function<void()>& connectKey,
                const std::function<void()>& refresh) {
  auto* line = new QHBoxLayout;
  auto* field = new QLineEdit(form);
  field->setObjectName("key");
  field->setPlaceholderText(placeholder);
  field->setEchoMode(QLineEdit::Password);
  field->setMaximumWidth(260);
  // The form is the context object, so these connections end with it and the callbacks, which
  // capture the view around it, do not run afterwards. Return works even while the button is
  // disabled, so `connectKey` has to check the field itself.
  QObject::connect(field, &QLineEdit::returnPressed, form, connectKey);
  // Clearing the field from code fires this as well as typing. `refresh` reads members the caller
  // fills from the returned parts, so the text must not change before this function has returned.
  QObject::connect(field, &QLineEdit::textChanged, form, refresh);
  auto* button = new QPushButton("Connect", form);
  button->setObjectName("connect");
  QObject::connect(button, &QPushButton::clicked, form, connectKey);
  auto* link = new QPushButton(linkTitle, form);
  link->setFlat(true);
  // The address is captured by value because the reference passed in may be gone by the time of a
  // click.
  QObject::connect(link, &QPushButton::clicked, form, [page] { openWebPage(page); });
  line->addWidget(field);
  line->addWidget(button);
  line->addWidget(link);
  line->addStretch(1);
  column->addLayout(line);
  auto* problem = problemLine(form);
  column->addWidget(problem);
  return {field, button, problem};
}

// The connected state: a title over a detail, and the button that forgets the key.
QWidget* connectedRow(QWidget* parent, QLabel* title, QLabel* detail, QPushButton* forget) {
  // The callers make the labels and the button without a parent; the box adopts them here, so
  // hiding or deleting it takes them along.
  auto* box = new QWidget(parent);
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  title->setParent(box);
  detail->setParent(box);
  forget->setParent(box);
  words->addWidget(title);
  words->addWidget(detail);
  // The stretch gives the words the spare width and keeps the button at the far edge.
  line->addLayout(words, 1);
  line->addWidget(forget);
  return box;
}

// `key` names the stored setting, while `setting` is the name used in stateOf(), in the object
// names of the widgets and in telemetry. The two differ, as in "agentServer" and "ai_apps", so
// they can't be swapped.
struct Service {
  const char* title;
  const char* key;
  bool absent;  // the value when the key holds no Boolean
  const char* setting;
  Section section;
  const char* symbol;
  const char* description;
};
// The order here is the order of the cards on the page.
constexpr Service kServices[] = {
    {"Zotero", "zoteroOn", true, "zotero", Section::zotero, "books.vertical",
     "Papers and books from your library, and citations back."},
    {"Obsidian", "obsidianOn", true, "obsidian", Section::obsidian, "diamond",
     "Notes from your vaults, and sheets saved as notes."},
    {"Readwise", "readwiseOn", false, "readwise", Section::readwise, "highlighter",
     "Kindle and web highlights as quotes. Needs a Readwise account."},
    {"MCP AI", "agentServer", true, "ai_apps", Section::ai, "sparkles",
     "Claude, Cursor and other AI apps can work on your sheets."},
};

// Returns a reference, so the same lookup serves reading and writing. A name without a branch
// falls through to the AI switch, so a new row in kServices needs its own branch here or its
// toggle would change aiAppsOn.
bool& stateOf(Switches& on, const std::string& setting) {
  if (setting == "zotero") return on.zoteroOn;
  if (setting == "obsidian") return on.obsidianOn;
  if (setting == "readwise") return on.readwiseOn;
  return on.aiAppsOn;
}

}  // namespace

// --- Extensions ----------------------------------------------------------------------------------

ExtensionsSection::ExtensionsSection(const SettingsNeeds& zazez, SettingsView& view, QWidget* parent)
    : QWidget(parent) {
  auto* column = stack(this, 18);
  column->addWidget(header("Extensions", "Turning one off keeps its cards on your sheets.", this));
  for (const auto& service : kServices) {
    auto* card = new Card(this);
    column->addWidget(card);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    line->addWidget(sign(service.symbol, 20, 28, card));
    std::string setting = service.setting;
    auto* more = new Pill("Settings…", card, QStringLiteral("settings-%1").arg(service.setting));
    Section section = service.section;
    // The click and toggle handlers hold the window weakly, so one that runs after the window has
    // gone finds null and does nothing.
    QPointer<SettingsView> window(&view);
    connect(more, &QPushButton::clicked, this, [window, section] {
      if (window) moveTo(*window, section);
    });
    bool on = stateOf(view.switches(), setting);
    // The way into a service's own section shows only while the service is on; the toggle below
    // keeps this in step.
    more->setVisible(on);
    auto* controls = new QWidget(card);
    auto* buttons = new QHBoxLayout(controls);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addWidget(more);
    auto* box = toggle(
        on,
        [defaults = &zazez.defaults, vaults = zazez.vaults, store = zazez.store, window, setting, more,
         key = std::string(service.key)](bool value) {
          if (!window) return;
          // The window's copy changes first, so the repaint asked for below and the side effects
          // after it see the new value.
          stateOf(window->switches(), setting) = value;
          more->setVisible(value);
          window->update();
          defaults->setBool(key, value);
          // An empty std::function throws when called, so the hook is tested first; without it the
          // switch is still stored.
          if (setting == "ai_apps" && agentServer) agentServer(value);
          shell::Telemetry::send("settings_changed", {{"setting", setting}, {"on", value}});
          // Turning Obsidian on syncs the vaults at once instead of waiting for another occasion.
          // Turning it off starts nothing here.
          if (setting == "obsidian" && value) vaults().sync.run(store());
          // Readwise needs a key before it is of use, so switching it on leads to the section
          // where one is entered. The value is stored by then.
          if (setting == "readwise" && value) moveTo(*window, Section::readwise);
        },
        QStringLiteral("switch-%1").arg(service.setting), controls);
    buttons->addWidget(box);
    line->addWidget(row(service.title, service.description, controls, nullptr, card), 1);
    card->column()->addLayout(line);
  }
}

QCheckBox* ExtensionsSection::switchOf(const std::string& setting) const {
  // Finds the box by the object name given in the constructor, at whatever depth it sits. An
  // unknown service gives null, so callers have to test the result.
  return findChild<QCheckBox*>(qstr("switch-" + setting));
}

QPushButton* ExtensionsSection::settingsButton(const std::string& setting) const {
  return findChild<QPushButton*>(qstr("settings-" + setting));
}

void ExtensionsSection::flip(const std::string& setting, bool on) {
  // Going through the box runs the same handler as a user's click. Setting the value it already
  // has emits no toggled signal.
  if (auto* box = switchOf(setting)) box->setChecked(on);
}

// --- Zotero --------------------------------------------------------------------------------------

ZoteroKeyView::ZoteroKeyView(services::Outside& outside, QWidget* parent)
    : QWidget(parent), outside_(outside) {
  setObjectName("zoteroKey");
  auto* column = stack(this, 10);
  connected_ = text({}, 14, QFont::Bold, 1);
  auto* remove = new QPushButton("Remove Key");
  remove->setObjectName("remove");
  connect(remove, &QPushButton::clicked, this, [this] { removeKey(); });
  done_ = connectedRow(this, connected_, text("Stored in your keyring.", 12, QFont::Medium, 0.6), remove);
  column->addWidget(done_);

  form_ = new QWidget(this);
  auto* formColumn = stack(form_, 10);
  formColumn->addWidget(text("API key", 14, QFont::Bold, 1, form_));
  formColumn->addWidget(
      text("Create a read-only key at zotero.org and paste it here. It's stored in your keyring.", 12,
           QFont::Medium, 0.7, form_));
  // `this` is safe to capture because the form is a child of this view. The returned parts have to
  // be in the members before the first refresh(), which uses them.
  auto parts = keyLine(
      form_, formColumn, "Zotero key", "Make a Key…", QUrl("https://www.zotero.org/settings/keys/new"),
      [this] { connectKey(); }, [this] { refresh(); });
  field_ = parts.field;
  connect_ = parts.connect;
  problem_ = parts.problem;
  column->addWidget(form_);

  // The answer may come after the view has been closed, hence the weak pointer. The request is
  // made once every widget exists, so refresh() also works if the answer comes straight away.
  QPointer<ZoteroKeyView> self(this);
  outside_.zotero.account([self](std::optional<zotero::Account> account) {
    if (!self) return;
    self->account_ = account.has_value();
    if (account) self->connected_->setText(qstr("Connected to " + account->username));
    self->refresh();
  });
  // Until the account is known `account_` is false, so the form is what shows first.
  refresh();
}

// Everything shown follows from `account_`, `checking_` and the field's text, and exactly one of
// the two halves is shown at a time.
void ZoteroKeyView::refresh() {
  done_->setVisible(account_);
  form_->setVisible(!account_);
  connect_->setText(checking_ ? "Checking…" : "Connect");
  connect_->setEnabled(!checking_ && !blank(field_->text()));
}

void ZoteroKeyView::connectKey() {
  // Repeats the button's own condition, because Return in the field arrives here without passing
  // the button.
  if (checking_ || blank(field_->text())) return;
  // Set before the request goes out, so a second Return while waiting is ignored and one check
  // runs at a time. The callback clears it on success and on failure.
  checking_ = true;
  setProblem(problem_, {});
  refresh();
  QPointer<ZoteroKeyView> self(this);
  outside_.zotero.connect(field_->text().toStdString(), [self](zotero::Result<zotero::Account> answer) {
    if (!self) return;
    self->checking_ = false;
    if (answer) {
      self->account_ = true;
      self->connected_->setText(qstr("Connected to " + answer->username));
      // Clearing leaves no key behind in the hidden form. It also fires refresh() through
      // textChanged, which is why both flags are set before it.
      self->field_->clear();
    } else {
      // The text stays in the field after a refusal, so a mistyped key can be corrected and sent
      // again.
      setProblem(self->problem_, qstr(zotero::message(answer.error(), zotero::Source::web)));
    }
    self->refresh();
  });
}

// Forgets the stored account first, then empties the view's own state, so the form comes back
// without old text or an old problem.
void ZoteroKeyView::removeKey() {
  outside_.zotero.forgetAccount();
  account_ = false;
  field_->clear();
  setProblem(problem_, {});
  refresh();
}

ZoteroSection::ZoteroSection(const SettingsNeeds& zazez, services::Outside& outside, QWidget* parent)
    : QWidget(parent) {
  auto* column = stack(this, 18);
  column->addWidget(header("Zotero", {}, this));
  auto& defaults = zazez.defaults;

  auto* source = new Card(this);
  column->addWidget(source);
  auto* from = new QComboBox(source);
  from->setObjectName("source");
  from->addItems({"The Zotero app", "zotero.org"});
  bool web = zotero::source(defaults) == zotero::Source::web;
  from->setCurrentIndex(web ? 1 : 0);
  // row() hands its description label back through this pointer, so `show`, which writes to that
  // label, has to be made after the row.
  QLabel* detail = nullptr;
  source->column()->addWidget(row("Read your library from", {}, from, &detail, source));
  source->column()->addWidget(divider(source));
  auto* below = new QWidget(source);
  auto* belowColumn = stack(below, 10);
  source->column()->addWidget(below);
  services::Outside* clients = &outside;
  // Swaps the part under the picker: a key form for the web, a hint for the app. It is copied into
  // the picker's handler and outlives this constructor, so it captures pointers by value instead
  // of references to locals.
  auto show = [clients, detail, below, belowColumn](bool fromWeb) {
    detail->setText(fromWeb ? "Works without the app. Needs a key and the internet."
                            : "Works offline. Zotero must be open.");
    // Direct children are enough, since their own children are deleted with them.
    for (auto* child : below->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // deleteLater() waits for the event loop, so the old part is hidden now to keep the two from
      // showing together. Its name is cleared so that a lookup of "zoteroKey" can't find the one
      // about to go.
      child->hide();
      child->setObjectName({});
      child->deleteLater();
    }
    if (fromWeb)
      belowColumn->addWidget(new ZoteroKeyView(*clients, below));
    else
      belowColumn->addWidget(
          row("Allow access in Zotero",
              "Settings → Advanced → “Allow other applications on this computer to communicate "
              "with Zotero”.",
              nullptr, nullptr, below));
  };
  show(web);
  shell::Defaults* stored = &defaults;
  // `activated` fires for a user's pick and not for setCurrentIndex(), so the initial choice above
  // stores nothing. Picking the same entry again does fire and rebuilds the part below.
  connect(from, &QComboBox::activated, this, [stored, show](int at) {
    stored->setText("zoteroSource", at == 1 ? "web" : "app");
    show(at == 1);
  });

  auto* style = new Card(this);
  column->addWidget(style);
  auto* styles = new QComboBox(style);
  styles->setObjectName("style");
  const auto& all = zotero::styles();
  std::string current = zotero::currentStyle(defaults).id;
  // Filled before the signal is connected: the first item added moves the index from -1 to 0,
  // which would otherwise be stored over the user's style. Item i stands for entry i of styles(),
  // and the handler relies on that.
  for (size_t i = 0; i < all.size(); ++i) {
    styles->addItem(qstr(all[i].name));
    if (all[i].id == current) styles->setCurrentIndex(int(i));
  }
  // Only a change is stored: a style picked again, or a stored style no entry matches while the
  // picker shows the first, leaves the setting as it is.
  connect(styles, &QComboBox::currentIndexChanged, this, [stored](int at) {
    // The index is -1 when a picker has no current item, and the cast to size_t would turn that
    // into a huge one.
    if (at >= 0) stored->setText("zoteroStyle", zotero::styles()[size_t(at)].id);
  });
  style->column()->addWidget(row("Citation style", "Used by Copy Citation.", styles, nullptr, style));

  auto* adding = new Card(this);
  column->addWidget(adding);
  adding->column()->addWidget(
      row("Adding to Zotero",
          QString::fromStdString(
              shell::keyGlyphs("From a sheet's export window (⌘E). Items link back to their sheet. Zotero "
                               "must be open.")),
          nullptr, nullptr, adding));
}

// --- Readwise ------------------------------------------------------------------------------------

ReadwiseKeyView::ReadwiseKeyView(services::Outside& outside, QWidget* parent)
    : QWidget(parent), outside_(outside) {
  auto* column = stack(this, 10);
  saved_ = text({}, 12, QFont::Medium, 0.6);
  saved_->setObjectName("saved");
  auto* disconnectButton = new QPushButton("Disconnect");
  disconnectButton->setObjectName("disconnect");
  disconnectButton->setToolTip("Removes the key and the saved highlights. Quotes on your sheets stay.");
  connect(disconnectButton, &QPushButton::clicked, this, [this] { disconnectKey(); });
  done_ = connectedRow(this, text("Connected", 14, QFont::Bold, 1), saved_, disconnectButton);
  column->addWidget(done_);

  form_ = new QWidget(this);
  auto* formColumn = stack(form_, 10);
  formColumn->addWidget(text("Access token", 14, QFont::Bold, 1, form_));
  const QUrl address = readwise::address(outside_.readwise.defaults());
  // The page shares scheme, host and port with the configured service address. An address with
  // path /api and query x=1 becomes the same host with /access_token and no query.
  QUrl page = address;
  page.setPath("/access_token");
  page.setQuery(QString());
  auto* description = new QLabel(form_);
  description->setTextFormat(Qt::RichText);
  description->setWordWrap(true);
  description->setFont(rounded(12, QFont::Medium, description));
  // Both values are escaped because they go into HTML, the first into a quoted attribute. The
  // two-argument arg() fills both places in one pass, so a percent sequence such as %20 inside the
  // address is not taken for a place marker.
  description->setText(
      QStringLiteral("Paste your access token from <a href=\"%1\">%2</a>. It's stored in your keyring.")
          .arg(page.toString(QUrl::FullyEncoded).toHtmlEscaped(),
               (page.host() + page.path()).toHtmlEscaped()));
  // With this off, QLabel emits linkActivated instead of opening the link itself, so the click
  // passes the scheme check in openWebPage().
  description->setOpenExternalLinks(false);
  connect(description, &QLabel::linkActivated, this, [](const QString& link) { openWebPage(QUrl(link)); });
  formColumn->addWidget(description);
  auto parts = keyLine(
      form_, formColumn, "Readwise key", "Get Your Key…", page, [this] { connectKey(); },
      [this] { refresh(); });
  field_ = parts.field;
  connect_ = parts.connect;
  problem_ = parts.problem;
  column->addWidget(form_);

  // Without a saved copy the count stays 0, which refresh() shows as the hint about the first
  // download.
  if (auto copy = outside_.library.current()) count_ = copy->highlights().size();
  QPointer<ReadwiseKeyView> self(this);
  // As with Zotero, the form shows until the token is known, and the answer may find the view
  // gone.
  outside_.readwise.token([self](std::optional<std::string> token) {
    if (!self) return;
    self->connected_ = token.has_value();
    self->refresh();
  });
  refresh();
}

void ReadwiseKeyView::refresh() {
  done_->setVisible(connected_);
  form_->setVisible(!connected_);
  // A count of 1234 reads "1,234 highlights saved on this computer." in an English locale. Zero
  // picks the download hint, so an empty saved copy and none at all look the same.
  saved_->setText(count_ ? QLocale().toString(qulonglong(count_)) + " highlights saved on this computer."
                         : QString::fromStdString(shell::keyGlyphs(
                               "Your highlights download the first time you open the import box (⌘I).")));
  connect_->setText(checking_ ? "Checking…" : "Connect");
  connect_->setEnabled(!checking_ && !blank(field_->text()));
}

void ReadwiseKeyView::connectKey() {
  if (checking_ || blank(field_->text())) return;
  checking_ = true;
  setProblem(problem_, {});
  refresh();
  QPointer<ReadwiseKeyView> self(this);
  outside_.readwise.connect(field_->text().toStdString(), [self](std::optional<readwise::Problem> problem) {
    if (!self) return;
    self->checking_ = false;
    // The answer is a problem or nothing, so an empty optional means success, the reverse of
    // Zotero's result above.
    if (!problem) {
      self->connected_ = true;
      self->field_->clear();
    } else {
      setProblem(self->problem_, qstr(readwise::message(*problem, self->outside_.readwise.defaults())));
    }
    self->refresh();
  });
}

// Drops the token and the saved highlights together. The count goes back to 0 as well, or
// connecting again would claim highlights that are no longer there.
void ReadwiseKeyView::disconnectKey() {
  outside_.readwise.setToken(std::nullopt);
  outside_.library.reset();
  connected_ = false;
  count_ = 0;
  field_->clear();
  setProblem(problem_, {});
  refresh();
}

ReadwiseSection::ReadwiseSection(services::Outside& outside, QWidget* parent) : QWidget(parent) {
  auto* column = stack(this, 18);
  column->addWidget(header("Readwise", {}, this));
  auto* key = new Card(this);
  column->addWidget(key);
  key->column()->addWidget(new ReadwiseKeyView(outside, key));
  auto* what = new Card(this);
  column->addWidget(what);
  // Shortcuts in these texts are written with Mac signs and passed through keyGlyphs() before they
  // are shown.
  auto glyphs = [](const char* words) { return QString::fromStdString(shell::keyGlyphs(words)); };
  what->column()->addWidget(
      row("Import highlights", glyphs("Search them in the import box (⌘I)."), nullptr, nullptr, what));
  what->column()->addWidget(divider(what));
  what->column()->addWidget(row("Send quotes",
                                glyphs("From a sheet's export window (⌘E). Each links back to its sheet."),
                                nullptr, nullptr, what));
  what->column()->addWidget(divider(what));
  what->column()->addWidget(row("Save to Reader", "Right-click a link card.", nullptr, nullptr, what));
}

// --- MCP AI ------------------------------------------------------------------------------------------

AiSection::AiSection(const SettingsNeeds& zazez, SetupMark& mark, QWidget* parent)
    : QWidget(parent), zazez_(zazez), mark_(&mark) {
  // The mark has a single listener, so a newer section replaces the one before it. The weak
  // pointer makes the call harmless after this section has been deleted.
  mark.changed = [self = QPointer<AiSection>(this)] {
    if (self) self->refresh();
  };
  // Matched by index with kAgentSetups: entry i is shown on the card of setup i. A setup added or
  // moved there needs the same change here, or cards show the wrong text or read past the end.
  static const char* const kInstructions[] = {
      "Run this in Terminal.",
      "Settings → Developer → Edit Config, then add this to claude_desktop_config.json and restart Claude.",
      "Settings → MCP → Add new MCP server, or add this to ~/.cursor/mcp.json.",
      "Add this to ~/.codex/config.toml.",
  };
  auto* column = stack(this, 18);
  column->addWidget(header("MCP AI",
                           QString::fromStdString(shell::keyGlyphs(
                               "AI apps work on the sheet on screen. ⌘Z undoes their changes.")),
                           this));
  column->addWidget(subtitle("Connect an app", "Copy its setup and paste it where shown.", this));
  for (size_t i = 0; i < agent::kAgentSetups.size(); ++i) {
    auto app = agent::kAgentSetups[i];
    auto* card = new Card(this);
    column->addWidget(card);
    auto* button = new Pill("Copy", card, qstr("copy-" + std::string(agent::rawValue(app))));
    // The index is what the click carries; it selects the setup text in copy() and the button in
    // refresh(), so buttons are appended in the order of the setups.
    connect(button, &QPushButton::clicked, this, [this, i] { copy(i); });
    buttons_.push_back(button);
    card->column()->addWidget(
        row(qstr(std::string(agent::displayName(app))), kInstructions[i], button, nullptr, card));
    auto* setup = new QLabel(qstr(agent::setupConfig(app)), card);
    setup->setObjectName("setup");
    // Plain text keeps QLabel from reading angle brackets or other markup in a setup as rich text,
    // so what is shown is what copy() puts on the clipboard.
    setup->setTextFormat(Qt::PlainText);
    setup->setWordWrap(true);
    setup->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11);
    setup->setFont(mono);
    setup->setContentsMargins(10, 10, 10, 10);
    setup->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; }")
                             .arg(paper::tint(paper::page).name(QColor::HexRgb)));
    card->column()->addWidget(setup);
  }
  auto* without = new Card(this);
  column->addWidget(without);
  without->column()->addWidget(
      row("Without MCP", "AI apps with access to your workspace folder can read each sheet's sheet.md.",
          nullptr, nullptr, without));
  // The mark may still be set from an earlier showing of this section, in which case the new
  // button has to read "Copied" from the start.
  refresh();
}

QPushButton* AiSection::copyButton(size_t index) const {
  return index < buttons_.size() ? buttons_[index] : nullptr;
}

// `index` must be below the number of setups; it is used unchecked here, unlike in copyButton().
void AiSection::copy(size_t index) {
  // A fresh clipboard holding the text alone.
  auto* data = new QMimeData;
  data->setText(qstr(agent::setupConfig(agent::kAgentSetups[index])));
  QApplication::clipboard()->setMimeData(data);
  shell::Sounds::play("tick", 0, 1);
  // The text is on the clipboard by now; without the mark only the "Copied" feedback is skipped.
  if (!mark_) return;
  mark_->copied = index;
  refresh();
  // The timer holds the mark and not the section, so it still clears the mark if the section has
  // been left. If setup 0 is copied at 0 s and setup 2 at 1 s, the first timer finds 2 marked at 2
  // s and leaves it, and the second clears it at 3 s.
  zazez_.clock.after(2.0, [mark = mark_, index] {
    if (!mark || mark->copied != index) return;
    mark->copied.reset();
    if (mark->changed) mark->changed();
  });
}

void AiSection::refresh() {
  const std::optional<size_t> marked = copied();
  for (size_t i = 0; i < buttons_.size(); ++i) {
    // An empty optional equals no index, so without a mark each button reads "Copy".
    buttons_[i]->setText(marked == i ? "Copied" : "Copy");
    // The two words differ in width, so the layout is told to ask the button for its size again.
    buttons_[i]->updateGeometry();
  }
}

// --- About ----------------------------------------------------------------------------------------

QString applicationVersion() {
  QString version = QString::fromStdString(shell::appVersion());
  return version.isEmpty() ? QStringLiteral("?") : version;
}

AboutSection::AboutSection(const SettingsNeeds& zazez, SettingsView& view, QWidget* parent)
    : QWidget(parent) {
  auto* column = stack(this, 18);
  column->addWidget(header("About", {}, this));
  auto* app = new Card(this);
  column->addWidget(app);
  app->column()->addWidget(text("Vovadavare", 18, QFont::Black, 1, app));
  app->column()->addWidget(
      text("A cozy moodboard that lives on the edge of your screen.", 13, QFont::Medium, 0.75, app));
  auto* version = text("Version " + applicationVersion(), 12, QFont::Medium, 0.6, app);
  version->setObjectName("version");
  app->column()->addWidget(version);
  auto* tour = new QPushButton("Welcome Tour", app);
  tour->setObjectName("tour");
  // The owner and the callback are copied, and the tour is handed to later() with a copy of its
  // own, so it does not depend on this section still being there.
  connect(tour, &QPushButton::clicked, this, [owner = zazez.owner, showTour = zazez.showWelcomeTour] {
    later(owner, [showTour] { showTour(); });
  });
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 6, 0, 0);
  line->addWidget(tour);
  line->addStretch(1);
  app->column()->addLayout(line);

  auto* sharing = new Card(this);
  column->addWidget(sharing);
  QPointer<SettingsView> window(&view);
  sharing->column()->addWidget(row(
      "Share anonymous usage",
      "Feature use and crashes, sent to PostHog with a random ID. Never your sheets, links, files or email.",
      toggle(
          view.switches().analyticsOn,
          [window, defaults = &zazez.defaults](bool on) {
            // Unlike the Extensions switches, the choice is stored even when the window has gone;
            // only the window's copy depends on it.
            if (window) window->switches().analyticsOn = on;
            defaults->setBool("analyticsOn", on);
            // What is still queued was gathered before the user said no, so it is dropped as well.
            if (!on) shell::Telemetry::dropQueue();
          },
          "sharing"),
      nullptr, sharing));
}

// Goes through the box, so the handler above stores the choice as it would for a click.
void AboutSection::setSharing(bool on) {
  if (auto* box = findChild<QCheckBox*>("sharing")) box->setChecked(on);
}

}  // namespace settings::pages
