/*
 * Turns the open sheet into an activity another copy can continue, and reads such an activity back
 * into a sheet, a center and a zoom. On the sending side publish makes the activity, refresh
 * records the newest place, and willSave writes that place into it when it is asked for. One lock
 * guards the activity and the place, and the callbacks run outside it.
 */
#include "app/shell/Handoff.h"

#include <QDir>
#include <cmath>

#include "app/platform/CoordinatedFiles.h"
#include "app/sheets/ZazezFolder.h"
#include "service/sheet_files.h"

namespace shell {
namespace Handoff {
namespace {

std::optional<double> number(const std::map<std::string, UserActivity::Value>& info, const char* key) {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  // A value held as text counts as absent, even if it reads as a number.
  const double* n = std::get_if<double>(&it->second);
  // NaN would slip through every later clamp.
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return *n;
}

bool holds(const std::string& folder, const core::Uuid& sheet) {
  QDir sheets(QString::fromStdString(folder + "/Sheets"));
  // Hidden entries are left out by the default filter.
  for (const auto& entry : sheets.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
    // The sheet is known by the id inside it, not by its file name. Entries that can't be read or
    // have a malformed id are passed over.
    auto head =
        service::read_sheet_via(sheets.filePath(entry).toStdString(), platform::CoordinatedFiles::shared());
    if (!head) continue;
    auto id = core::Uuid::parse(head->id);
    if (id && *id == sheet) return true;
  }
  return false;
}

}  // namespace

std::optional<Place> place(const std::string& type, const std::map<std::string, UserActivity::Value>& info) {
  if (type != kSheetActivityType) return std::nullopt;
  auto it = info.find("sheet");
  if (it == info.end()) return std::nullopt;
  const auto* text = std::get_if<std::string>(&it->second);
  if (!text) return std::nullopt;
  auto id = core::Uuid::parse(*text);
  if (!id) return std::nullopt;
  Place place{*id, std::nullopt, std::nullopt};
  // The center needs both numbers: x without y gives none. A zoom of 0 or less is dropped, and the
  // place is still returned.
  auto x = number(info, "x"), y = number(info, "y");
  if (x && y) place.center = std::pair(*x, *y);
  if (auto zoom = number(info, "zoom"); zoom && *zoom > 0) place.zoom = zoom;
  return place;
}

std::optional<sheets::Workspace> workspace(const core::Uuid& sheet) {
  auto* zazez = sheets::ZazezFolder::shared();
  if (!zazez) return std::nullopt;
  for (const auto& w : zazez->list()) {
    auto folder = zazez->workspaces().url(w);
    if (folder && holds(*folder, sheet)) return w;
  }
  return std::nullopt;
}

}  // namespace Handoff

void SheetHandoff::refresh() {
  // Asked for before locking, because the lock isn't recursive and `current` is outside code that
  // might call back in here.
  auto place = current ? current() : std::nullopt;
  {
    std::lock_guard guard(lock_);
    latest_ = place;
  }
  // Before the first publish there is no activity to report, so the place is just remembered.
  if (onChanged && hasActivity()) onChanged();
}

void SheetHandoff::publish() {
  auto place = current ? current() : std::nullopt;
  {
    std::lock_guard guard(lock_);
    latest_ = place;
    // With no sheet to describe, an activity published earlier is kept and nobody is told.
    if (!latest_) return;
    if (!activity_) activity_ = UserActivity{kSheetActivityType, {}, false, false, {}, {}};
    fill(*activity_, *latest_);
  }
  if (onChanged) onChanged();
}

std::optional<UserActivity> SheetHandoff::willSave() {
  std::lock_guard guard(lock_);
  if (!activity_) return std::nullopt;
  // Without a latest place the activity goes out as it was last filled.
  if (latest_) fill(*activity_, *latest_);
  return activity_;
}

bool SheetHandoff::hasActivity() const {
  std::lock_guard guard(lock_);
  return activity_.has_value();
}

void SheetHandoff::fill(UserActivity& activity, const Place& place) {
  activity.title = place.title;
  activity.eligibleForHandoff = true;
  activity.eligibleForSearch = false;
  activity.requiredKeys = {"sheet"};
  activity.info["sheet"] = place.sheet.to_string();
  activity.info["x"] = place.x;
  activity.info["y"] = place.y;
  activity.info["zoom"] = place.zoom;
}

}  // namespace shell
