// The user's public page in the settings: a handle on the service's public host, a title, a few
// words and up to ten links, made and saved here, opened in the browser and taken down after a
// confirmation; and at its foot an own domain, connected, checked until the service calls it live,
// and removed. The service renders the page; this only edits its record.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/account/PublishedSheetRow.h"
#include "app/account/WebClient.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace account {

class SiteSettings : public QWidget {
  Q_OBJECT

 public:
  enum class LinkField { name, url };
  SiteSettings(WebClient& web, SettingsHooks hooks, QWidget* parent = nullptr);

  service::PublishSite site;                  // being edited
  std::optional<std::string> address;         // the page's address as last reported
  std::optional<service::PublishSite> saved;  // as last loaded or saved; none without a page
  std::string domain;                         // typed into the own-domain field
  std::optional<service::PublishDomain> state;
  std::optional<std::string> problem;
  bool busy = false;
  bool loaded = false;

  // Reads the page from the service; runs each time the view comes on screen.
  void load(std::function<void()> done = {});
  void save();
  void openPage();
  // Asks, then takes the page down.
  void takeDown();
  void addLink();
  void removeLink(size_t index);
  std::string linkText(size_t index, LinkField field) const;
  void setLinkText(size_t index, LinkField field, const std::string& text);
  std::string takeDownMessage() const;
  void connectDomain();
  void checkAgain();
  void removeDomain();
  // The address "Open Page" opens and shows.
  std::string shownAddress() const;
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Marks the view busy around `work`, showing what it failed with.
  void run(std::function<void(WebClient::Finished)> work);
  void fillLinks();

  WebClient& web_;
  SettingsHooks hooks_;
  QLabel *caption_, *hint_, *shownAddress_, *problem_, *domainName_, *live_, *instruction_, *waiting_;
  QLineEdit *handle_, *title_, *domainField_;
  QPlainTextEdit* about_;
  QPushButton *save_, *openPage_, *takeDown_, *addLink_, *connect_, *checkAgain_, *removeDomain_;
  QWidget *content_, *addressRow_, *spinner_, *domainSection_, *entryRow_, *domainShown_, *problemRow_;
  QVBoxLayout* links_;
  size_t shownLinks_ = static_cast<size_t>(-1);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace account
