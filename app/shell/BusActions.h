// The shell's own interfaces on its bus object (/com/veziviv/vovadavare): the open sheet handed
// to other copies (com.veziviv.vovadavare.Handoff) and the scripted sheet actions
// (com.veziviv.vovadavare.Shortcuts).
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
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

// Answers why nothing was continued, which the caller gets as an error.
using ContinueHandoff = std::function<std::optional<NotOpened>(
    const std::string& type, const std::map<std::string, UserActivity::Value>& info)>;

// Numbers become doubles and text stays text; other values are left out.
std::map<std::string, UserActivity::Value> activityInfo(const QVariantMap& map);
QVariantMap busMap(const std::map<std::string, UserActivity::Value>& info);
// The name of the D-Bus error that tells a caller why nothing was opened.
const char* errorName(NotOpened::Why why);

class BusActions {
 public:
  // Puts both interfaces on `object`, which the caller registered (or registers) on a bus with
  // its adaptors exported. Handoff changes are announced on `bus`. The interfaces stay on the
  // object, answering nothing, once this is gone.
  BusActions(QObject& object, const QString& bus, SheetHandoff& handoff, Shortcuts& shortcuts,
             ContinueHandoff continueHandoff);
  ~BusActions();
  BusActions(const BusActions&) = delete;
  BusActions& operator=(const BusActions&) = delete;

  void setShortcuts(Shortcuts& shortcuts);

  // What the interfaces reach, cleared when this goes.
  struct Targets {
    SheetHandoff* handoff = nullptr;
    Shortcuts* shortcuts = nullptr;
    ContinueHandoff continueHandoff;
  };

  static constexpr char kPath[] = "/com/veziviv/vovadavare";
  static constexpr char kHandoff[] = "com.veziviv.vovadavare.Handoff";
  static constexpr char kShortcuts[] = "com.veziviv.vovadavare.Shortcuts";
  static constexpr char kFailed[] = "com.veziviv.vovadavare.Error.Failed";
  static constexpr char kNoSuchSheet[] = "com.veziviv.vovadavare.Error.NoSuchSheet";
  static constexpr char kNoSuchWorkspace[] = "com.veziviv.vovadavare.Error.NoSuchWorkspace";
  static constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
  static constexpr char kFileNotFound[] = "org.freedesktop.DBus.Error.FileNotFound";

 private:
  std::shared_ptr<Targets> targets_;
};

}  // namespace shell

Q_DECLARE_METATYPE(shell::BusSheet)
Q_DECLARE_METATYPE(shell::BusPaper)
