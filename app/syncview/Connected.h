// Connected: the sheet after a workspace was linked to a remote workspace. It names the remote and
// waits for Start Syncing, which resumes the workspace and then closes the sheet.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/sync/SyncCenter.h"

class QPushButton;

namespace syncview {

enum class Sheet;

class Connected : public QWidget {
 public:
  // `next` shows another sheet of the section; none closes this one.
  Connected(syncing::SyncCenter& sync, sheets::Workspace workspace,
            std::function<void(std::optional<Sheet>)> next, QWidget* parent = nullptr);

  void startSyncing();
  QPushButton& startButton() { return *start_; }

 private:
  syncing::SyncCenter& sync_;
  sheets::Workspace workspace_;
  std::function<void(std::optional<Sheet>)> next_;
  QPushButton* start_;
};

}  // namespace syncview
