/*
 * Builds the page form once and keeps it in step with plain state: refresh() rewrites the widgets
 * from `site`, `saved`, `address`, `state`, `domain`, `busy` and `problem`, while the fields'
 * handlers copy typed text back into that state and refresh again. Showing the widget loads the
 * page and then its domain. Changes sent to the service go through run(), which marks the form
 * busy and keeps the failure's message. Answers may arrive after the widget is gone, so callbacks
 * lock the weak `alive` pointer before touching members.
 */
#include "app/account/SiteSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/account/Forms.h"
#include "app/account/Symbols.h"
#include "app/account/WebAddress.h"

namespace account {

namespace site_settings {

QString siteText(const std::string& text) { return QString::fromStdString(text); }

// Spaces and tabs only: line breaks are not trimmed.
bool blank(const std::string& text) {
  // A tab is a control character, not a space separator, so it is tested by itself. An empty text
  // counts as blank, and so does a space followed by a tab; a lone line break does not.
  const QString q = siteText(text);
  for (QChar c : q)
    if (c != u'\t' && c.category() != QChar::Separator_Space) return false;
  return true;
}

QLabel* heading(const QString& text, QWidget* parent, int size) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(size);
  font.setWeight(QFont::Black);
  label->setFont(font);
  return label;
}

// The placeholder doubles as the object name, which fillLinks() reads to tell a row's two fields
// apart. A caller that needs another name must set it afterwards, as the domain and link address
// fields do.
QLineEdit* edit(const QString& placeholder, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setPlaceholderText(placeholder);
  e->setObjectName(placeholder);
  return e;
}

}  // namespace site_settings

// Only creates and wires the widgets. Changing texts, visibility and enabled states are left to
// the refresh() at the end, so that call must come after every widget it touches exists.
SiteSettings::SiteSettings(WebClient& web, SettingsHooks hooks, QWidget* parent)
    : QWidget(parent), web_(web), hooks_(std::move(hooks)) {
  using site_settings::edit;
  using site_settings::heading;
  auto* outer = forms::column(this, 0);
  // Holds the whole form, so refresh() can turn all of it on or off with one call.
  content_ = new QWidget(this);
  outer->addWidget(content_);
  outer->addStretch(1);
  auto* layout = forms::column(content_, 12);
  layout->addWidget(heading("Your page", content_, 15));
  layout->addWidget(
      forms::plain("Your links and public sheets, at one address. Unlisted and protected sheets never show.",
                   content_, 0.7));

  auto* addressRow = new QWidget(content_);
  auto* ar = forms::row(addressRow);
  ar->setSpacing(4);
  caption_ = forms::plain({}, addressRow, 0.6);
  caption_->setObjectName("caption");
  caption_->setWordWrap(false);
  QFont mono("monospace");
  mono.setStyleHint(QFont::Monospace);
  caption_->setFont(mono);
  ar->addWidget(caption_);
  handle_ = edit("yourname", addressRow);
  handle_->setMaximumWidth(200);
  ar->addWidget(handle_);
  ar->addStretch(1);
  layout->addWidget(addressRow);
  title_ = edit("Title", content_);
  layout->addWidget(title_);
  about_ = new QPlainTextEdit(content_);
  about_->setObjectName("about");
  about_->setPlaceholderText("A few words about it");
  // Tab moves on to the next field instead of typing a tab character.
  about_->setTabChangesFocus(true);
  const int lineHeight = about_->fontMetrics().lineSpacing();
  // Keeps the box between two and four lines high: with a line spacing of 18 it may be 48 to 84
  // pixels.
  about_->setMinimumHeight(2 * lineHeight + 12);
  about_->setMaximumHeight(4 * lineHeight + 12);
  layout->addWidget(about_);
  // textEdited fires for the user's typing but not for setText(), so refresh() can write the
  // fields without coming back through these handlers.
  connect(handle_, &QLineEdit::textEdited, this, [this](const QString& t) {
    site.handle = t.toStdString();
    refresh();
  });
  connect(title_, &QLineEdit::textEdited, this, [this](const QString& t) {
    site.title = t.toStdString();
    refresh();
  });
  // This signal also fires when refresh() sets the text. Text equal to `site.about` is therefore
  // ignored, or each refresh that fills the box would start another.
  connect(about_, &QPlainTextEdit::textChanged, this, [this] {
    const std::string text = about_->toPlainText().toStdString();
    if (text == site.about) return;
    site.about = text;
    refresh();
  });

  auto* linksHeading = heading("Links", content_, 13);
  linksHeading->setContentsMargins(0, 2, 0, 0);
  layout->addWidget(linksHeading);
  auto* linkRows = new QWidget(content_);
  links_ = forms::column(linkRows, 12);
  layout->addWidget(linkRows);
  auto* addRow = new QWidget(content_);
  auto* adds = forms::row(addRow);
  adds->setSpacing(10);
  addLink_ = forms::button("Add Link", addRow);
  putSymbol(addLink_, "plus");
  adds->addWidget(addLink_);
  hint_ = forms::plain({}, addRow, 0.6);
  adds->addWidget(hint_, 1);
  layout->addWidget(addRow);
  connect(addLink_, &QPushButton::clicked, this, &SiteSettings::addLink);

  auto* buttons = new QWidget(content_);
  auto* br = forms::row(buttons);
  save_ = forms::button({}, buttons, "save");
  br->addWidget(save_);
  // Button and address share a widget, so both hide together while there is no address.
  addressRow_ = new QWidget(buttons);
  auto* shown = forms::row(addressRow_);
  openPage_ = forms::button("Open Page", addressRow_);
  shown->addWidget(openPage_);
  shownAddress_ = forms::plain({}, addressRow_, 0.6);
  shownAddress_->setObjectName("address");
  shownAddress_->setWordWrap(false);
  shownAddress_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  shownAddress_->setFont(mono);
  shown->addWidget(shownAddress_);
  br->addWidget(addressRow_, 1);
  br->addWidget(spinner_ = forms::spinner(buttons));
  br->addStretch(1);
  takeDown_ = forms::button("Take Down My Page…", buttons);
  forms::warn(takeDown_);
  br->addWidget(takeDown_);
  layout->addWidget(buttons);
  connect(save_, &QPushButton::clicked, this, &SiteSettings::save);
  connect(openPage_, &QPushButton::clicked, this, &SiteSettings::openPage);
  connect(takeDown_, &QPushButton::clicked, this, &SiteSettings::takeDown);

  // The own domain.
  domainSection_ = new QWidget(content_);
  auto* ds = forms::column(domainSection_, 12);
  auto* rule = forms::divider(domainSection_);
  rule->setContentsMargins(0, 4, 0, 4);
  ds->addWidget(rule);
  ds->addWidget(heading("Your own domain", domainSection_, 15));
  entryRow_ = new QWidget(domainSection_);
  auto* er = forms::row(entryRow_);
  domainField_ = edit("notes.yoursite.com", entryRow_);
  domainField_->setObjectName("domain");
  domainField_->setMaximumWidth(260);
  er->addWidget(domainField_);
  connect_ = forms::button("Connect", entryRow_);
  er->addWidget(connect_);
  er->addStretch(1);
  ds->addWidget(entryRow_);
  connect(domainField_, &QLineEdit::textEdited, this, [this](const QString& t) {
    domain = t.toStdString();
    refresh();
  });
  connect(connect_, &QPushButton::clicked, this, &SiteSettings::connectDomain);
  // Takes the place of the entry row once the service has named a domain; refresh() shows one of
  // the two at a time.
  domainShown_ = new QWidget(domainSection_);
  auto* dv = forms::column(domainShown_, 8);
  domainName_ = forms::plain({}, domainShown_);
  domainName_->setObjectName("domainName");
  domainName_->setFont(mono);
  dv->addWidget(domainName_);
  auto* liveRow = forms::line("checkmark.seal.fill", live_, domainShown_);
  live_->setObjectName("live");
  dv->addWidget(liveRow);
  instruction_ = forms::plain({}, domainShown_);
  instruction_->setObjectName("instruction");
  dv->addWidget(instruction_);
  waiting_ = forms::plain({}, domainShown_, 0.6);
  waiting_->setObjectName("waiting");
  dv->addWidget(waiting_);
  auto* domainButtons = new QWidget(domainShown_);
  auto* db = forms::row(domainButtons);
  checkAgain_ = forms::button("Check Again", domainButtons);
  removeDomain_ = forms::button("Remove Domain", domainButtons);
  forms::warn(removeDomain_);
  db->addWidget(checkAgain_);
  db->addWidget(removeDomain_);
  db->addStretch(1);
  dv->addWidget(domainButtons);
  ds->addWidget(domainShown_);
  layout->addWidget(domainSection_);
  connect(checkAgain_, &QPushButton::clicked, this, &SiteSettings::checkAgain);
  connect(removeDomain_, &QPushButton::clicked, this, &SiteSettings::removeDomain);

  layout->addWidget(problemRow_ = forms::line("exclamationmark.triangle", problem_, content_));
  problem_->setObjectName("problem");
  forms::warn(problemRow_);
  refresh();
}

// Runs whenever the widget is shown, so the page and its domain are asked for again each time.
void SiteSettings::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  load();
}

// Waits for the session, then asks for the page, then for its domain if it has one. Each way out
// goes through `finish`, which sets `loaded` and so enables the form even when signed out or after
// a failure. `done` is dropped if the widget is gone by then.
void SiteSettings::load(std::function<void()> done) {
  std::weak_ptr<bool> alive = alive_;
  auto finish = [this, alive, done = std::move(done)] {
    if (!alive.lock()) return;
    loaded = true;
    refresh();
    if (done) done();
  };
  web_.whenSessionKnown([this, alive, finish] {
    if (!alive.lock()) return;
    if (!web_.signedIn()) return finish();
    web_.site([this, alive, finish](std::optional<Problem> failed, std::optional<service::PublishSite> page,
                                    std::optional<std::string> url) {
      if (!alive.lock()) return;
      if (failed) {
        problem = failed->message;
        return finish();
      }
      // emplace() returns the stored page, so `saved` and `site` become equal and Save stays off
      // until something is edited. Without a page `site` is left as it was.
      if (page) site = saved.emplace(*page);
      address = std::move(url);
      if (!page || !page->domain) return finish();
      web_.domain(service::publish_actions::CheckDomain{},
                  [this, alive, finish](std::optional<Problem> failed, service::PublishDomain answer) {
                    if (!alive.lock()) return;
                    // A failed check leaves no domain state and sets no `problem`, unlike a check
                    // the user asks for.
                    state = failed ? std::nullopt : std::optional(std::move(answer));
                    finish();
                  });
    });
  });
}

// `work` must call the function it is given once it has finished, on failure too: until then
// `busy` stays set and Save, Take Down, Connect, Check Again and Remove Domain stay disabled. The
// previous problem is cleared first, so a message shown afterwards belongs to this attempt.
void SiteSettings::run(std::function<void(WebClient::Finished)> work) {
  busy = true;
  problem.reset();
  refresh();
  std::weak_ptr<bool> alive = alive_;
  work([this, alive](std::optional<Problem> failed) {
    if (!alive.lock()) return;
    if (failed) problem = failed->message;
    busy = false;
    refresh();
  });
}

void SiteSettings::save() {
  // Only links with both parts blank are dropped before sending. A row left empty goes, while one
  // with the name "Blog" and no address stays and is sent.
  std::erase_if(site.links, [](const service::PublishSiteLink& link) {
    return site_settings::blank(link.name) && site_settings::blank(link.url);
  });
  refresh();
  std::weak_ptr<bool> alive = alive_;
  run([this, alive](WebClient::Finished done) {
    web_.saveSite(site,
                  [this, alive, done](std::optional<Problem> failed, std::optional<service::PublishSite> page,
                                      std::optional<std::string> url) {
                    if (alive.lock() && !failed) {
                      // The service's answer replaces the edited copy, so the fields show what was
                      // kept and Save turns off again. After a failure both copies stay as they
                      // were and the edits can be sent again.
                      if (page) site = saved.emplace(*page);
                      address = std::move(url);
                    }
                    // Called even when the widget is gone, since the callback from run() checks
                    // that for itself.
                    done(failed);
                  });
  });
}

// An active domain takes precedence over the address the service gave. With the status "pending"
// the service's address is still the one shown and opened.
std::string SiteSettings::shownAddress() const {
  if (state && state->status == "active") return "https://" + state->domain.value_or("");
  return address.value_or("");
}

void SiteSettings::openPage() {
  // Strict parsing makes a malformed address an invalid URL instead of having Qt correct it.
  openWebAddress(hooks_, QUrl(site_settings::siteText(shownAddress()), QUrl::StrictMode));
}

std::string SiteSettings::takeDownMessage() const {
  std::string message = address.value_or("Your page");
  if (state && state->domain) message += " and " + *state->domain;
  // Names the saved handle, not the one in the field, because an unsaved edit has not reached the
  // service. If "notes" is saved and the field now says "notes2", the message speaks of @notes.
  return message + " will stop working, and @" + (saved ? saved->handle : site.handle) +
         " will be free for others to take. Your published sheets stay up.";
}

void SiteSettings::takeDown() {
  // Without a confirm hook nobody can agree, so nothing is taken down.
  if (!hooks_.confirm || !hooks_.confirm("Take your page down?", takeDownMessage(), "Take Down")) return;
  std::weak_ptr<bool> alive = alive_;
  run([this, alive](WebClient::Finished done) {
    web_.removeSite([this, alive, done](std::optional<Problem> failed) {
      if (alive.lock() && !failed) {
        // Clears all that belonged to the page. With `saved` empty, refresh() hides the domain
        // section and the Take Down button, and the save button offers to make a page again.
        site = {};
        saved.reset();
        address.reset();
        state.reset();
        domain.clear();
      }
      done(failed);
    });
  });
}

void SiteSettings::addLink() {
  site.links.push_back({});
  refresh();
}

void SiteSettings::removeLink(size_t index) {
  // The index comes from a row's handler, so it is checked against the list before use.
  if (index >= site.links.size()) return;
  site.links.erase(site.links.begin() + static_cast<std::ptrdiff_t>(index));
  refresh();
}

std::string SiteSettings::linkText(size_t index, LinkField field) const {
  if (index >= site.links.size()) return {};
  return field == LinkField::name ? site.links[index].name : site.links[index].url;
}

// The number of links does not change here, so the refresh keeps the existing rows and the field
// being typed in.
void SiteSettings::setLinkText(size_t index, LinkField field, const std::string& text) {
  if (index >= site.links.size()) return;
  (field == LinkField::name ? site.links[index].name : site.links[index].url) = text;
  refresh();
}

void SiteSettings::connectDomain() {
  std::weak_ptr<bool> alive = alive_;
  run([this, alive](WebClient::Finished done) {
    web_.domain(service::publish_actions::SetDomain{domain},
                [this, alive, done](std::optional<Problem> failed, service::PublishDomain answer) {
                  // Once the answer carries a domain, refresh() swaps the entry row for the
                  // domain's status. On failure the typed name stays in its field.
                  if (alive.lock() && !failed) state = std::move(answer);
                  done(failed);
                });
  });
}

void SiteSettings::checkAgain() {
  std::weak_ptr<bool> alive = alive_;
  run([this, alive](WebClient::Finished done) {
    web_.domain(service::publish_actions::CheckDomain{},
                [this, alive, done](std::optional<Problem> failed, service::PublishDomain answer) {
                  // A failed check keeps the last known state, so the DNS instructions remain
                  // visible beside the problem.
                  if (alive.lock() && !failed) state = std::move(answer);
                  done(failed);
                });
  });
}

void SiteSettings::removeDomain() {
  std::weak_ptr<bool> alive = alive_;
  run([this, alive](WebClient::Finished done) {
    web_.removeDomain([this, alive, done](std::optional<Problem> failed) {
      if (alive.lock() && !failed) {
        // Without a state the entry row comes back, and clearing `domain` makes it come back
        // empty.
        state.reset();
        domain.clear();
      }
      done(failed);
    });
  });
}

void SiteSettings::fillLinks() {
  // Rows are rebuilt only when their number changes, so a field keeps its cursor while typed in.
  if (shownLinks_ == site.links.size()) {
    for (size_t i = 0; i < site.links.size(); ++i) {
      auto* r = links_->itemAt(static_cast<int>(i))->widget();
      auto fields = r->findChildren<QLineEdit*>();
      for (auto* f : fields) {
        // Rows are in the order of `site.links`, so row i shows link i. Any field not named "Name"
        // is taken for the address.
        const std::string want = linkText(i, f->objectName() == "Name" ? LinkField::name : LinkField::url);
        // setText() moves the cursor to the end, so a field that already holds the right text is
        // left alone.
        if (f->text().toStdString() != want) f->setText(site_settings::siteText(want));
      }
    }
    return;
  }
  // takeAt() only detaches the layout item; the row widget and the item each have to be deleted.
  while (auto* item = links_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  shownLinks_ = site.links.size();
  for (size_t i = 0; i < site.links.size(); ++i) {
    // Created without a parent; adding it to `links_` below gives it to the widget that owns the
    // layout.
    auto* r = new QWidget;
    auto* layout = forms::row(r);
    layout->setSpacing(6);
    auto* name = site_settings::edit("Name", r);
    name->setFixedWidth(130);
    name->setText(site_settings::siteText(site.links[i].name));
    auto* url = site_settings::edit("github.com/yourname", r);
    url->setObjectName("Address");
    url->setText(site_settings::siteText(site.links[i].url));
    auto* minus = new QToolButton(r);
    minus->setObjectName("Take this link off");
    minus->setAutoRaise(true);
    minus->setToolTip("Take this link off");
    putSymbol(minus, "minus.circle");
    layout->addWidget(name);
    layout->addWidget(url, 1);
    layout->addWidget(minus);
    // The handlers keep the index their row was built with. This holds because a change in the
    // number of links rebuilds the rows: taking link 1 out of three leaves two links against a
    // `shownLinks_` of 3, and the old link 2 gets a new row with index 1.
    connect(name, &QLineEdit::textEdited, this,
            [this, i](const QString& t) { setLinkText(i, LinkField::name, t.toStdString()); });
    connect(url, &QLineEdit::textEdited, this,
            [this, i](const QString& t) { setLinkText(i, LinkField::url, t.toStdString()); });
    connect(minus, &QToolButton::clicked, this, [this, i] { removeLink(i); });
    links_->addWidget(r);
    r->show();
  }
}

void SiteSettings::refresh() {
  // The host with its port, when the address names one: a service on another port is another site.
  QUrl service = web_.host();
  // authority() would include a user name and password, so they are removed before the caption is
  // made. A host "localhost" on port 8080 gives "localhost:8080/@".
  service.setUserInfo({});
  caption_->setText(service.authority() + "/@");
  // This runs on every keystroke, so a field is written only when its text differs; otherwise the
  // cursor would jump while typing.
  if (handle_->text().toStdString() != site.handle) handle_->setText(site_settings::siteText(site.handle));
  if (title_->text().toStdString() != site.title) title_->setText(site_settings::siteText(site.title));
  if (about_->toPlainText().toStdString() != site.about)
    about_->setPlainText(site_settings::siteText(site.about));
  if (domainField_->text().toStdString() != domain) domainField_->setText(site_settings::siteText(domain));
  fillLinks();
  // With nine links the button is on; the tenth turns it off.
  addLink_->setEnabled(site.links.size() < 10);
  hint_->setText(site.links.empty() ? "A website, a profile or an email address."
                                    : "A link without a name shows its address.");
  save_->setText(saved ? "Save" : "Make My Page");
  // Saving needs a handle, no request under way and a difference from the saved page. Before a
  // page exists there is nothing to compare, so a handle is enough.
  save_->setEnabled(!site.handle.empty() && !busy && !(saved && *saved == site));
  forms::setShown(addressRow_, address.has_value());
  shownAddress_->setText(site_settings::siteText(shownAddress()));
  forms::setShown(spinner_, busy);
  forms::setShown(takeDown_, saved.has_value());
  takeDown_->setEnabled(!busy);

  forms::setShown(domainSection_, saved.has_value());
  // A state may come without a domain, which counts as not connected. There are three views: no
  // domain shows the entry row, a domain that is not "active" shows the record to add with its
  // status and Check Again, and an active one shows the live line. Remove Domain appears in the
  // last two.
  const bool named = state && state->domain;
  const bool live = named && state->status == "active";
  forms::setShown(entryRow_, !named);
  forms::setShown(domainShown_, named);
  connect_->setEnabled(!domain.empty() && !busy);
  if (named) {
    const std::string& name = *state->domain;
    domainName_->setText(site_settings::siteText(name));
    live_->setText(site_settings::siteText("Live at https://" + name));
    instruction_->setText(site_settings::siteText(
        "Add a CNAME record for " + name + " pointing to " + state->target.value_or(defaultDomainTarget()) +
        " with your DNS provider, then click Check Again. This can take a few minutes."));
    waiting_->setText(site_settings::siteText("Waiting: " + state->status.value_or("pending")));
  }
  // Acts on the label's parent widget, not just on the label itself.
  forms::setShown(live_->parentWidget(), live);
  forms::setShown(instruction_, named && !live);
  forms::setShown(waiting_, named && !live);
  forms::setShown(checkAgain_, named && !live);
  checkAgain_->setEnabled(!busy);
  removeDomain_->setEnabled(!busy);

  forms::setShown(problemRow_, problem.has_value());
  problem_->setText(problem ? site_settings::siteText(*problem) : QString());
  // The form stays disabled until the first load ends, so nothing is typed that the arriving page
  // would overwrite.
  content_->setEnabled(loaded);
}

}  // namespace account
