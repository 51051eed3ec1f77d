// Sharing: the people of one remote workspace. For the user's own workspace it lists the owner,
// the members and the open invites and lets the user invite, remove and take back; for one shared
// with the user it lists them read-only and offers to leave. Each change is one request through the
// centre, whose answer (the people as they are afterwards) replaces the list.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/sync/SyncCenter.h"
#include "app/syncview/SyncView.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace syncview {

class Sharing : public QWidget {
 public:
  // `dismiss` closes the sheet.
  Sharing(syncing::SyncCenter& sync, service::SyncRemote remote, SyncDoors doors,
          std::function<void()> dismiss, QWidget* parent = nullptr);

  void load();
  void invite();
  void remove(const service::SyncMember& member);
  void takeBack(const std::string& address);
  void askLeave();

  const std::optional<service::SyncPeople>& people() const { return people_; }
  const std::optional<std::string>& problem() const { return problem_; }
  bool busy() const { return busy_; }
  QLineEdit* emailField() const { return email_; }

 protected:
  // Return in the invite field is the field's alone: it never reaches the sheet's Done.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void run(const service::SyncHttp& request, std::function<void()> succeeded = {});
  void redraw();

  syncing::SyncCenter& sync_;
  service::SyncRemote remote_;
  SyncDoors doors_;
  std::function<void()> dismiss_;
  std::optional<service::SyncPeople> people_;  // the service's last answer
  std::optional<std::string> problem_;         // why the last request failed
  bool busy_ = false;
  QLineEdit* email_ = nullptr;  // the invite field, kept across redraws
  QPushButton* inviteButton_ = nullptr;
  QVBoxLayout* column_;
  QWidget* problemLine_ = nullptr;  // why the last request failed, above the invite form
  QWidget* changing_ = nullptr;     // the list, redrawn
};

}  // namespace syncview
