// The settings' list of published sheets, one row each: who can open the page, its title and link,
// copying or opening the link, and a menu that changes who can open it or takes it down. What a
// row shows comes from the publishing client's record, so a change shows once the client kept it.
#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/account/WebClient.h"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace account {

// What the rows and the page settings hand to the desktop.
struct SettingsHooks {
  // Opens an http or https address in the browser; the desktop's when unset.
  std::function<void(const QUrl&)> openUrl;
  // Asks `title` with `message` and the destructive `button` beside "Cancel": true to go ahead.
  std::function<bool(const std::string& title, const std::string& message, const std::string& button)>
      confirm;
};

class PublishedSheetRow : public QWidget {
  Q_OBJECT

 public:
  using Visibility = core::publish::PublishVisibility;
  PublishedSheetRow(const core::Uuid& id, WebClient& web, SettingsHooks hooks, QWidget* parent = nullptr);

  const core::Uuid id;
  bool busy = false;
  std::optional<std::string> problem;

  // Sends the page's settings again with `visibility`; nothing when it already has it.
  void choose(Visibility visibility);
  // Asks, then takes the page down.
  void unpublish();
  void refresh();
  QMenu* menu() const { return menu_; }
  // The confirmation's title for a page titled `title`.
  static std::string unpublishTitle(const std::string& title);

 private:
  // Marks the row busy around `step`, showing what it failed with.
  void guarded(std::function<void(WebClient::Finished)> step);

  WebClient& web_;
  SettingsHooks hooks_;
  QLabel *symbol_, *title_, *link_, *problem_;
  QWidget *problemRow_, *spinner_;
  QToolButton* more_;
  QMenu* menu_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Every published sheet the client knows of, a row each, the last published first, with a divider
// between two rows; a row leaves when its page is gone.
class PublishedSheetList : public QWidget {
  Q_OBJECT

 public:
  PublishedSheetList(WebClient& web, SettingsHooks hooks, QWidget* parent = nullptr);
  PublishedSheetRow* row(const core::Uuid& id) const;
  size_t rows() const { return rows_.size(); }
  // The sheets in the order their rows show.
  std::vector<core::Uuid> order() const;
  size_t dividers() const;

 private:
  void fill();
  WebClient& web_;
  SettingsHooks hooks_;
  QVBoxLayout* layout_;
  std::map<core::Uuid, PublishedSheetRow*> rows_;
};

// Opens `url` with `hooks.openUrl` (the desktop's when unset) when it is http or https.
void openWebAddress(const SettingsHooks& hooks, const QUrl& url);

}  // namespace account
