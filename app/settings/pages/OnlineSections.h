// The sections of the maker's online service: Account, Sync and Publish. Each is a thin frame, its
// header and one or more cards around the service's own views, which decide for themselves whether
// someone is signed in; only Publish shows its site card just while a session exists, and asks
// the publishing client for the published sheets each time it comes on screen.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/account/PublishedSheetRow.h"
#include "app/settings/SettingsNeeds.h"

class QLabel;

namespace account {
class AccountStore;
}

namespace settings::pages {

class Card;

QWidget* accountSection(const SettingsNeeds& zazez);
QWidget* syncSection(const SettingsNeeds& zazez);

class PublishSection : public QWidget {
 public:
  // `accounts` may be none: then only a token given to the client counts as a session.
  PublishSection(account::WebClient& web, account::AccountStore* accounts, account::SettingsHooks hooks,
                 QWidget* parent = nullptr);
  QWidget* siteCard() const { return site_; }
  QLabel* publishedCaption() const { return caption_; }
  account::PublishedSheetList* list() const { return list_; }
  QWidget* listCard() const { return listCard_; }
  // What the section shows now, after a sign-in, a sign-out or a change of the published sheets.
  void update();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool session() const;

  account::WebClient& web_;
  QPointer<account::AccountStore> accounts_;
  account::SettingsHooks hooks_;
  QWidget* siteHolder_;
  QPointer<QWidget> site_;
  QLabel* caption_;
  account::PublishedSheetList* list_;
  QWidget* listCard_;
};

// Hooks for the publishing rows and the site settings: their confirmations are the zazez's
// alerts.
account::SettingsHooks publishHooks(const SettingsNeeds& zazez);

}  // namespace settings::pages
