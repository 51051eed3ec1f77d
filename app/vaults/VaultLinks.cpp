/*
 * Reads the stored links once at construction, then keeps them in list_, which add, setOn and
 * remove change through one path. Each edits a copy, hands it to setList, which signals only a
 * real difference, and then calls save, which writes the whole list back as JSON. The signal thus
 * goes out before the defaults hold the new list.
 */
#include "app/vaults/VaultLinks.h"

#include <QString>
#include <algorithm>

#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "service/vault.h"

namespace vaults {
namespace {

constexpr std::string_view kLinks = "vaultLinks";

// All or nothing: one entry with a missing field, a wrong type or an id that does not parse drops
// the whole list, so the caller never gets part of it.
std::optional<std::vector<VaultLink>> decodeLinks(const std::string& data) {
  auto value = core::json::parse(data);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<VaultLink> out;
  for (const auto& v : value->items()) {
    auto id = v.get("id").as_string();
    auto workspace = v.get("workspace").as_string();
    auto vault = v.get("vault").as_string();
    auto folder = v.get("folder").as_string();
    auto on = v.get("isOn").as_bool();
    if (!id || !workspace || !vault || !folder || !on) return std::nullopt;
    auto a = core::Uuid::parse(*id), b = core::Uuid::parse(*workspace), c = core::Uuid::parse(*vault);
    if (!a || !b || !c) return std::nullopt;
    out.push_back({*a, *b, *c, std::string(*folder), *on});
  }
  return out;
}

// Used only to compare folders: "Notes" and "notes" give the same key, while the link keeps the
// spelling it was made with.
std::string folderKey(const std::string& text) {
  return QString::fromStdString(text).toLower().toStdString();
}

}  // namespace

VaultLinks::VaultLinks(shell::Defaults& defaults, std::function<std::vector<sheets::Workspace>()> workspaces)
    : defaults_(defaults), workspaces_(std::move(workspaces)) {
  if (auto data = defaults_.bytes(kLinks))
    if (auto read = decodeLinks(*data)) list_ = std::move(*read);
}

void VaultLinks::setList(std::vector<VaultLink> list) {
  if (list == list_) return;
  list_ = std::move(list);
  Q_EMIT changed();
}

std::vector<VaultLink> VaultLinks::links(const core::Uuid& workspace) const {
  std::vector<VaultLink> out;
  for (const auto& link : list_)
    if (link.workspace == workspace) out.push_back(link);
  return out;
}

std::optional<std::string> VaultLinks::add(const core::Uuid& workspace, const core::Uuid& vault,
                                           const std::string& folder) {
  std::string clean = service::safe_vault_folder(folder);
  std::string wanted = folderKey(clean);
  // A link that is off still holds its folder, as isOn is not looked at.
  auto taken = std::find_if(list_.begin(), list_.end(), [&](const VaultLink& l) {
    return l.vault == vault && folderKey(l.folder) == wanted;
  });
  if (taken != list_.end()) {
    if (taken->workspace == workspace) return "Already linked there";
    std::string name = "another workspace";
    // Without a `workspaces_` function, or when the workspace is no longer listed, the answer says
    // "another workspace".
    for (const auto& w : workspaces_ ? workspaces_() : std::vector<sheets::Workspace>{})
      if (w.id == taken->workspace) {
        name = w.name;
        break;
      }
    return name + " is already linked to that folder";
  }
  auto list = list_;
  list.push_back({core::Uuid::random(), workspace, vault, clean, true});
  setList(std::move(list));
  shell::Telemetry::send("obsidian_vault_linked", {{"writes", true}});
  save();
  return std::nullopt;
}

void VaultLinks::setOn(const core::Uuid& id, bool on) {
  auto list = list_;
  auto it = std::find_if(list.begin(), list.end(), [&](const VaultLink& l) { return l.id == id; });
  // An unknown id changes and saves nothing.
  if (it == list.end()) return;
  it->isOn = on;
  setList(std::move(list));
  save();
}

void VaultLinks::remove(const core::Uuid& id) {
  auto list = list_;
  std::erase_if(list, [&](const VaultLink& l) { return l.id == id; });
  setList(std::move(list));
  save();
}

// The keys must stay the ones decodeLinks asks for: with one of them changed, a stored list would
// be ignored at the next start.
void VaultLinks::save() {
  core::json::Writer w(core::json::Layout::Compact, core::json::KeyOrder::Declared);
  w.begin_array();
  for (const auto& link : list_) {
    w.begin_object();
    w.key("id");
    w.string(link.id.to_string());
    w.key("workspace");
    w.string(link.workspace.to_string());
    w.key("vault");
    w.string(link.vault.to_string());
    w.key("folder");
    w.string(link.folder);
    w.key("isOn");
    w.boolean(link.isOn);
    w.end_object();
  }
  w.end_array();
  defaults_.setBytes(kLinks, w.text());
}

}  // namespace vaults
