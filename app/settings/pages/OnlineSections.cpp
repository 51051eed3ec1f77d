/*
 * Frames the online service's views as settings sections and keeps the publishing one in step with
 * its session. The two free builders give back no page when the store or folder they need is
 * absent, so their caller must expect null. PublishSection routes the client's changes, account
 * changes and finished refreshes into update(), which works out what is visible from current state
 * rather than from what happened. It can therefore run in any order and as often as needed, but
 * only once the constructor has made the caption and the list card.
 */
#include "app/settings/pages/OnlineSections.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/account/AccountStore.h"
#include "app/account/AccountView.h"
#include "app/account/Session.h"
#include "app/account/SiteSettings.h"
#include "app/account/WebClient.h"
#include "app/keys/OpenKey.h"
#include "app/prompts/Prompts.h"
#include "app/settings/pages/SectionWidgets.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sync/SyncCenter.h"
#include "app/syncview/SyncView.h"

namespace settings::pages {

namespace {

// A header over one card holding `content`; a section of its own.
QWidget* framed(const QString& title, const QString& caption, QWidget* content) {
  // The section has no parent yet; whoever receives it takes ownership, and deleting it deletes
  // the card and `content` with it.
  auto* section = new QWidget;
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  column->addWidget(header(title, caption, section));
  auto* card = new Card(section);
  card->column()->addWidget(content);
  column->addWidget(card);
  return section;
}

}  // namespace

account::SettingsHooks publishHooks(const SettingsNeeds& zazez) {
  account::SettingsHooks hooks;
  // The hook copies the alert function, so it may outlive `zazez`. The answer is compared with 0,
  // the place of `button` in the list; Cancel sits at 1 and counts as no.
  hooks.confirm = [alert = zazez.alert](const std::string& title, const std::string& message,
                                        const std::string& button) {
    return alert({title, message, {button, "Cancel"}}) == 0;
  };
  return hooks;
}

QWidget* accountSection(const SettingsNeeds& zazez) {
  auto* store = zazez.accounts();
  if (!store) return nullptr;
  return framed("Account", "For Sync and Publish. Your sheets stay plain files on this computer.",
                new account::AccountView(*store, account::AccountView::desktopCaptcha));
}

QWidget* syncSection(const SettingsNeeds& zazez) {
  auto* store = zazez.accounts();
  if (!store || !sheets::ZazezFolder::shared()) return nullptr;
  syncview::SyncDoors doors{zazez.alert, zazez.chosenFolder, zazez.askPassword};
  return framed("Sync", "Keep workspaces the same on all your devices. Encrypted in transit and at rest.",
                new syncview::SyncView({syncing::SyncCenter::shared(), *sheets::ZazezFolder::shared(), *store,
                                        zazez.clock, doors}));
}

PublishSection::PublishSection(account::WebClient& web, account::AccountStore* accounts,
                               account::SettingsHooks hooks, QWidget* parent)
    : QWidget(parent), web_(web), accounts_(accounts), hooks_(std::move(hooks)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  column->addWidget(header(
      "Publish", qstr(shell::keyGlyphs("Share sheets as links. Publish from a sheet's export window (⌘E).")),
      this));
  siteHolder_ = new QWidget(this);
  auto* holder = new QVBoxLayout(siteHolder_);
  holder->setContentsMargins(0, 0, 0, 0);
  column->addWidget(siteHolder_);
  // The blank caption is deliberate: subtitle() makes no caption label for an empty one, and the
  // lookup below needs it as the second label, after the title. Without it caption_ would be null
  // and update() would crash.
  auto* published = subtitle("Published", " ", this);
  caption_ = published->findChildren<QLabel*>().value(1);
  column->addWidget(published);
  auto* card = new Card(this);
  list_ = new account::PublishedSheetList(web_, hooks_, card);
  card->column()->addWidget(list_);
  listCard_ = card;
  column->addWidget(card);

  connect(&web_, &account::WebClient::changed, this, &PublishSection::update);
  if (accounts_) {
    // A session being kept counts once the keyring has it.
    auto followSession = [this] {
      update();
      // The answer may come after the section is gone, so the callback holds a guarded pointer
      // instead of `this`.
      QPointer<PublishSection> self(this);
      accounts_->sessionStore().whenLoaded([self] {
        if (self) self->update();
      });
    };
    connect(accounts_, &account::AccountStore::stageChanged, this, followSession);
    connect(accounts_, &account::AccountStore::accountChanged, this, followSession);
  }
  update();
}

bool PublishSection::session() const {
  // A client that reaches nothing has no session, even with a token or a signed-in account.
  if (!web_.reaches) return false;
  return web_.givenToken || (accounts_ && accounts_->session());
}

void PublishSection::update() {
  // Acts only when the session and the card disagree, so repeated calls neither rebuild the site
  // card nor lose what is being edited in it.
  if (session() && !site_) {
    site_ = new Card(siteHolder_);
    static_cast<Card*>(site_.data())->column()->addWidget(new account::SiteSettings(web_, hooks_));
    siteHolder_->layout()->addWidget(site_);
  } else if (!session() && site_) {
    // Deletion waits for the event loop, since a signal from inside the card may have led here.
    // Hiding it covers the wait, and clearing site_ lets the next session build a new card.
    site_->hide();
    site_->deleteLater();
    site_ = nullptr;
  }
  siteHolder_->setVisible(site_ != nullptr);
  const bool any = !web_.sheets.empty();
  caption_->setText(any ? "Use ⋯ to change who can open a sheet." : "Nothing published yet.");
  listCard_->setVisible(any);
}

void PublishSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Reloads the published sheets, or clears them without a session.
  QPointer<PublishSection> self(this);
  web_.refresh([self] {
    if (self) self->update();
  });
}

}  // namespace settings::pages
