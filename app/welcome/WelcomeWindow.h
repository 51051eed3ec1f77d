// The welcome window: a small dialog of its own that greets a new user, gets the zazez folder
// chosen, asks to hear the open key when the desktop keeps it from us, offers the two looks and
// ends with the quest tour's offer. Finishing on the last page and closing the window are one end:
// "welcomeSeen" is set, "welcomePage" removed and `done` told once whether the quests were asked for.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/welcome/WelcomePages.h"

class QDialog;
class QPushButton;
class QString;

namespace shell {
class Defaults;
struct StoredSettings;
enum class ZazezTheme;
}  // namespace shell
namespace platform {
class Clock;
}

namespace welcome {

class WelcomeContent;

// What the window is given of the zazez; its owner in the shell makes it.
struct WelcomeNeeds {
  QObject* owner = nullptr;  // the window goes with it
  shell::Defaults& defaults;
  platform::Clock& clock;
  std::function<const shell::StoredSettings&()> settings;
  // The key caps of the open key, as this keyboard names them.
  std::function<std::vector<std::string>()> openKeyCaps;
  // "Choose Folder…": the first folder, else a move of the workspace.
  std::function<void()> chooseFolder;
  // `where` names the asking view in the event.
  std::function<void(const std::string& where)> askListenPermission;
  std::function<void(shell::ZazezTheme)> changeTheme;
};

class WelcomeWindow : public QObject {
 public:
  // The window made, filled and centred but not shown; `remembers` opens at the stored page and
  // stores every change.
  WelcomeWindow(WelcomeNeeds needs, bool remembers, std::function<void(bool quests)> done);
  ~WelcomeWindow() override;

  // Shows the window and brings it to the front with the keyboard.
  void present();
  QDialog& dialog() { return *dialog_; }
  Page page() const { return page_; }
  bool asks() const { return asks_; }
  bool listening();
  bool finished() const { return finished_; }
  void goTo(Page page);
  // The last page's buttons: the welcome ends, with the quests or without.
  void finish(bool quests);
  // The shown button with `title`, or none.
  QPushButton* button(const QString& title) const;

  // Whether the desktop lets us hear every key: on an X11 session, not under Wayland, where
  // XWayland gets no global keys. Tests set their own.
  static std::function<bool()>& listenCheck();

 private:
  friend class WelcomeContent;
  void closed();
  void rebuild();
  void watchListening();
  void end(bool quests);

  WelcomeNeeds needs_;
  bool remembers_;
  std::function<void(bool)> done_;
  bool finished_ = false;
  Page page_;
  std::optional<bool> listening_;  // asked of the desktop when first read
  bool asks_;
  std::unique_ptr<QDialog> dialog_;
  WelcomeContent* content_ = nullptr;
  int watchTimer_ = 0;  // the keys page's next look at the permission
};

}  // namespace welcome
