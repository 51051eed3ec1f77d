#include "app/syncview/SelectiveSync.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/syncview/SyncForms.h"
#include "app/syncview/SyncTexts.h"

namespace syncview {

SelectiveSync::SelectiveSync(syncing::SyncCenter& sync, sheets::Workspace workspace, QWidget* parent)
    : QWidget(parent), sync_(sync), workspace_(std::move(workspace)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* heading = textLabel("Selective sync", Role::headline);
  heading->setContentsMargins(0, 14, 0, 4);
  column->addWidget(heading);
  for (const auto& kind : service::syncKinds()) {
    auto* toggle = new QCheckBox;
    toggle->setChecked(true);
    connect(toggle, &QCheckBox::toggled, this, [this, name = kind.name](bool on) { setKind(name, on); });
    switches_.emplace_back(kind.name, toggle);
    column->addWidget(settingRow(kindTitle(kind.name), kindDetail(kind), toggle));
  }
  column->addWidget(
      textLabel("Sheets themselves always sync. These leave out pictures and files.", Role::caption, 0.6));
  // A section made while its workspace was still connecting read no choice: it reads again once
  // the workspace has a live client, so the switches work under the connected sheet.
  connect(&sync_, &syncing::SyncCenter::changed, this, [this] {
    if (!selective_ && sync_.lives(syncing::SyncCenter::key(workspace_.id))) load();
  });
  load();
}

void SelectiveSync::load() {
  if (reading_) return;
  reading_ = true;
  sync_.selective(syncing::SyncCenter::key(workspace_.id))
      .then(&sync_, [alive = QPointer<QObject>(this), this](std::optional<service::SyncSelective> read) {
        if (!alive) return;
        reading_ = false;
        selective_ = std::move(read);
        redraw();
      });
}

void SelectiveSync::setKind(const std::string& name, bool on) {
  auto next = switched(selective_, name, on);
  if (next) {
    selective_ = next;
    sync_.setSelective(*next, workspace_);
  }
  redraw();
}

QCheckBox* SelectiveSync::switchOf(const std::string& name) const {
  for (const auto& [kind, toggle] : switches_)
    if (kind == name) return toggle;
  return nullptr;
}

void SelectiveSync::redraw() {
  for (const auto& [kind, toggle] : switches_) {
    QSignalBlocker quiet(toggle);
    toggle->setChecked(kindOn(selective_, kind));
  }
}

}  // namespace syncview
