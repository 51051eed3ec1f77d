// The version history of one sheet in a small floating window of its own, held by the controller;
// opening another sheet's history replaces it.
#pragma once

#include <QObject>
#include <memory>
#include <string>

namespace syncing {
class SyncCenter;
}

namespace synclists {

class SheetHistory;

class HistoryWindow : public QObject {
  Q_OBJECT

 public:
  // `folder`: the sheet's folder name; `title`: what the window and the explanation call it.
  HistoryWindow(syncing::SyncCenter& sync, const std::string& folder, const std::string& title,
                QObject* owner);
  ~HistoryWindow() override;
  SheetHistory& view() const { return *view_; }

 private:
  std::unique_ptr<SheetHistory> view_;
};

}  // namespace synclists
