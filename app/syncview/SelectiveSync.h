// SelectiveSync: the switches that leave kinds of files (pictures, audio, videos, PDFs, the rest)
// of one connected workspace out of sync. It reads the choice from the centre once the workspace
// has a live client and writes every change through at once; until then every switch shows on,
// fixed.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "app/sync/SyncCenter.h"

class QCheckBox;

namespace syncview {

class SelectiveSync : public QWidget {
 public:
  SelectiveSync(syncing::SyncCenter& sync, sheets::Workspace workspace, QWidget* parent = nullptr);

  const sheets::Workspace& workspace() const { return workspace_; }
  const std::optional<service::SyncSelective>& selective() const { return selective_; }
  // A kind's switch moved.
  void setKind(const std::string& name, bool on);
  QCheckBox* switchOf(const std::string& name) const;

 private:
  void load();
  void redraw();

  syncing::SyncCenter& sync_;
  sheets::Workspace workspace_;
  std::optional<service::SyncSelective> selective_;  // as last read or sent; none until read
  bool reading_ = false;                             // a read of the choice is on its way
  std::vector<std::pair<std::string, QCheckBox*>> switches_;
};

}  // namespace syncview
