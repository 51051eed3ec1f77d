// The shell's own interfaces on its bus object (/com/veziviv/vovadavare): the open sheet handed
// to other copies (com.veziviv.vovadavare.Handoff) and the scripted sheet actions
// (com.veziviv.vovadavare.Shortcuts).
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <string>

#include "app/shell/Handoff.h"

namespace shell {

class Shortcuts;

// One sheet on the bus: (id, title, created).
struct BusSheet {
  QString id, title, created;
};
using BusSheets = QList<BusSheet>;
struct BusPaper {
  QString raw, title;
};
using BusPapers = QList<BusPaper>;

using ContinueHandoff =
    std::function<void(const std::string& type, const std::map<std::string, UserActivity::Value>& info)>;

// Numbers become doubles and text stays text; other values are left out.
std::map<std::string, UserActivity::Value> activityInfo(const QVariantMap& map);
QVariantMap busMap(const std::map<std::string, UserActivity::Value>& info);

class BusActions {
 public:
  // Puts both interfaces on `object`, which the caller registered (or registers) on a bus with
  // its adaptors exported. Handoff changes are announced on `bus`.
  BusActions(QObject& object, const QString& bus, SheetHandoff& handoff, Shortcuts& shortcuts,
             ContinueHandoff continueHandoff);

  static constexpr char kPath[] = "/com/veziviv/vovadavare";
  static constexpr char kHandoff[] = "com.veziviv.vovadavare.Handoff";
  static constexpr char kShortcuts[] = "com.veziviv.vovadavare.Shortcuts";
  static constexpr char kFailed[] = "com.veziviv.vovadavare.Error.Failed";
};

}  // namespace shell

Q_DECLARE_METATYPE(shell::BusSheet)
Q_DECLARE_METATYPE(shell::BusPaper)
