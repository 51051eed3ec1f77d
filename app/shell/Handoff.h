// Handing the open sheet to another running copy: the activity that describes it, reading where a
// continued activity wants to go, finding the workspace that holds its sheet, and `SheetHandoff`,
// which keeps the published activity up to date as the view moves.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "core/uuid.h"

namespace sheets {
struct Workspace;
}

namespace shell {

inline constexpr char kSheetActivityType[] = "com.veziviv.vovadavare.sheet";

struct UserActivity {
  using Value = std::variant<std::string, double>;
  std::string type;
  std::string title;
  bool eligibleForHandoff = false;
  bool eligibleForSearch = false;
  std::set<std::string> requiredKeys;
  std::map<std::string, Value> info;
  bool operator==(const UserActivity&) const = default;
};

// Why a link, a continued activity or a file handed in from outside opened nothing: what the
// caller who asked is told.
struct NotOpened {
  // unsaved: the open sheet's changes could not be saved, so it stays.
  enum class Why { invalid, noFile, noWorkspace, noSheet, unreadable, unsaved };
  Why why;
  std::string text;
  bool operator==(const NotOpened&) const = default;
};

namespace Handoff {

struct Place {
  core::Uuid sheet;
  std::optional<std::pair<double, double>> center;
  std::optional<double> zoom;
};

// None for a foreign, damaged or incomplete activity. A non-finite number counts as absent.
std::optional<Place> place(const std::string& type, const std::map<std::string, UserActivity::Value>& info);
// The first workspace of the shared folder's list whose Sheets/ holds the sheet.
std::optional<sheets::Workspace> workspace(const core::Uuid& sheet);

}  // namespace Handoff

class SheetHandoff {
 public:
  struct Place {
    core::Uuid sheet;
    std::string title;
    double x = 0, y = 0;
    double zoom = 1;
  };

  std::function<std::optional<Place>()> current;
  // After every publish and refresh, so the bus can say the activity changed.
  std::function<void()> onChanged;

  void refresh();
  void publish();
  // What the platform would send: the activity filled from the latest place; safe on any thread.
  std::optional<UserActivity> willSave();
  bool hasActivity() const;

 private:
  static void fill(UserActivity& activity, const Place& place);

  mutable std::mutex lock_;
  std::optional<UserActivity> activity_;  // guarded by lock_
  std::optional<Place> latest_;           // guarded by lock_
};

}  // namespace shell
