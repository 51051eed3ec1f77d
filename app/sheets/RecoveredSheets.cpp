/*
 * Keeps sheets as folders of two files, and reads them back by checking each folder against its
 * own contents. Keeping writes the sheet first and its details second, and listing takes a folder
 * only when both can be read, so a half-written copy is not offered. A listed copy carries its
 * folder's path, which removal then works on. No list is held in memory: each call goes to the
 * disk.
 */
#include "app/sheets/RecoveredSheets.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/platform/Desktop.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/writer.h"
#include "core/store/files.h"

namespace sheets {
namespace {

namespace fs = std::filesystem;

constexpr char kDetails[] = "recovered.json";
constexpr size_t kMostDetailBytes = 64 * 1024;
constexpr int kMostCopies = 100;  // of one sheet

}  // namespace

RecoveredSheets::RecoveredSheets(std::string folder, platform::Trash& trash)
    : folder_(std::move(folder)), trash_(trash) {}

vova::Result<void, std::string> RecoveredSheets::keep(const Sheet& sheet,
                                                      const std::optional<Uuid>& workspace,
                                                      const std::string& sheetFolder) {
  const fs::path at(folder_);
  auto root = core::store::private_folder(at.parent_path().string(), at.filename().string());
  if (!root) return vova::err(folder_ + ": can't be made");
  VOVA_TRY(json, sheet.jsonData());
  const std::string id = sheet.id.to_string();
  // An earlier copy of the sheet, kept aside and not put back, stays beside this one.
  std::string name = id;
  // Tries the names id, "id 2", "id 3" and so on up to "id 100", stopping at the first that holds
  // no sheet.json. A name whose file can't be read is passed over, not overwritten. With all 100
  // taken, n is 101 and the call fails.
  for (int n = 2;; ++n) {
    auto held = core::store::read_below(*root, name + "/sheet.json");
    if (held && !*held) break;
    if (held && **held == json) return {};
    if (n > kMostCopies) return vova::err(folder_ + ": holds too many copies of " + id);
    name = id + " " + std::to_string(n);
  }
  VOVA_TRY_VOID(core::store::write_below(*root, name + "/sheet.json", json));
  core::json::Object details{
      {"sheet", core::json::Value(id)},
      {"workspace", workspace ? core::json::Value(workspace->to_string()) : core::json::Value()},
      {"folder", core::json::Value(sheetFolder)},
  };
  // Written last: a copy counts only once both files are there.
  return core::store::write_below(
      *root, name + "/" + kDetails,
      core::json::to_text(core::json::Value(std::move(details)), core::json::Layout::Pretty));
}

std::vector<RecoveredSheets::Copy> RecoveredSheets::list() const {
  std::vector<Copy> copies;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    // Named by the sheet's id, and a number after it for a later copy of the same sheet.
    const std::string name = it->path().filename().string();
    // The first 36 characters are the id's text, so "id 2" gives the same id as the plain name.
    auto id = Uuid::parse(name.substr(0, 36));
    if (!id || !it->is_directory(ec) || it->is_symlink(ec)) continue;
    auto details = core::store::read_below(folder_, name + "/" + kDetails, kMostDetailBytes);
    auto json = core::store::read_below(folder_, name + "/sheet.json");
    if (!details || !*details || !json || !*json) continue;
    auto read = core::json::parse(**details);
    auto sheet = Sheet::fromJson(**json);
    // The id inside the sheet must match the one in the folder's name.
    if (!read || !read->is_object() || !sheet || sheet->id != *id) continue;
    const auto& object = *read->if_object();
    Copy copy{std::move(*sheet), std::nullopt, {}, it->path().string()};
    // A workspace that is null or doesn't parse leaves the field empty, and the copy is still
    // listed.
    if (const auto* workspace = object.find("workspace"); workspace && workspace->is_string())
      if (auto parsed = Uuid::parse(*workspace->if_string())) copy.workspace = *parsed;
    if (const auto* folder = object.find("folder"); folder && folder->is_string())
      copy.folder = *folder->if_string();
    copies.push_back(std::move(copy));
  }
  // Oldest change first; copies with equal dates come in no fixed order.
  std::sort(copies.begin(), copies.end(),
            [](const Copy& a, const Copy& b) { return a.sheet.modified < b.sheet.modified; });
  return copies;
}

bool RecoveredSheets::remove(const Copy& copy, bool discarded) {
  if (discarded) return trash_.moveToTrash(copy.path);
  std::error_code ec;
  // A folder that is already gone is no error here, so the result is still true.
  fs::remove_all(copy.path, ec);
  return !ec;
}

}  // namespace sheets
