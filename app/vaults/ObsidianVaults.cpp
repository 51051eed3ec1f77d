/*
 * Keeps the user's list of vaults, stores it in the settings, and finds the vault meant by a name,
 * an id or a file. The constructor loads the list; add and remove change it, emit changed() and
 * then store it whole. A vault holds a bookmark, which folder() resolves afresh at each use, so a
 * vault whose folder is away stays listed but yields no path. Callers must therefore expect none
 * from folder() even for a listed vault.
 */
#include "app/vaults/ObsidianVaults.h"

#include <QApplication>
#include <QByteArray>
#include <QFileDialog>
#include <QString>
#include <algorithm>
#include <filesystem>

#include "app/platform/Bookmarks.h"
#include "app/platform/Choosers.h"
#include "app/sheets/WorkspaceList.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"

namespace vaults {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVaults = "obsidianVaults";
constexpr std::string_view kRenames = "obsidianVaultRenames";

std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// Follows links and needs the folder to exist, so two spellings of one folder compare equal.
std::optional<std::string> canonical(const std::string& folder) {
  std::error_code ec;
  auto path = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  return path.string();
}

}  // namespace

std::string VaultProblem::message() const {
  switch (kind) {
    case Kind::alreadyAdded:
      return name + " is already added";
    case Kind::notAVault:
      return "That folder isn't an Obsidian vault: it has no .obsidian folder in it";
    case Kind::unreadable:
      break;
  }
  return "Vovadavare couldn't open that folder";
}

// With the error code, a folder that cannot be looked into counts as no vault instead of throwing.
bool isVaultFolder(const std::string& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::is_directory(fs::path(folder) / ".obsidian", ec);
}

ObsidianVaults::ObsidianVaults(shell::Defaults& defaults) : defaults_(defaults) {
  // Missing or unreadable records leave the list empty.
  if (auto data = defaults_.bytes(kVaults))
    if (auto read = sheets::readRecords(*data))
      for (auto& r : *read) list.push_back({r.id, std::move(r.name), std::move(r.bookmark)});
  // Former names, each with its vault's id; an entry whose id does not parse is skipped. save()
  // does not write these back.
  if (auto names = defaults_.textDictionary(kRenames))
    for (const auto& [name, id] : *names)
      if (auto uuid = core::Uuid::parse(id)) renamed.emplace(name, *uuid);
}

void ObsidianVaults::save() {
  std::vector<sheets::Workspace> records;
  for (const auto& v : list) records.push_back({v.id, v.name, v.bookmark});
  defaults_.setBytes(kVaults, sheets::recordsText(records));
}

std::optional<VaultProblem> ObsidianVaults::add(const std::string& folder) {
  using Kind = VaultProblem::Kind;
  if (!isVaultFolder(folder)) return VaultProblem{Kind::notAVault, {}};
  shell::Telemetry::send("obsidian_vault_linked", {{"writes", false}});
  auto chosen = canonical(folder);
  if (!chosen) return VaultProblem{Kind::unreadable, {}};
  for (const auto& vault : list) {
    auto known = this->folder(vault);
    // A listed vault whose folder is away has no path to compare and is passed over.
    if (known && canonical(*known) == chosen) return VaultProblem{Kind::alreadyAdded, vault.name};
  }
  auto mark = platform::makeBookmark(*chosen);
  if (!mark) return VaultProblem{Kind::unreadable, {}};
  // Named after the last part of the resolved path: a link "Work" to "/data/Notes" is listed as
  // "Notes".
  list.push_back({core::Uuid::random(), fs::path(*chosen).filename().string(), *mark});
  Q_EMIT changed();
  save();
  return std::nullopt;
}

// A given `choose` stands in for the dialog.
std::optional<VaultProblem> ObsidianVaults::chooseVault(
    const std::function<std::optional<std::string>()>& choose) {
  std::optional<std::string> chosen;
  if (choose) {
    chosen = choose();
  } else {
    // Over the window that asked, starting at home.
    QWidget* over = QApplication::activeWindow();
    std::unique_ptr<QFileDialog> dialog(platform::makeChooser(
        {"Choose a Vault", "Choose an Obsidian vault: the folder with your notes in it.", "Add Vault"}, {},
        over));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    const QStringList picked = platform::runChooser(*dialog, over);
    if (!picked.isEmpty()) chosen = picked.first().toStdString();
  }
  // A cancelled choice returns none, just as a successful add does, so the caller cannot tell the
  // two apart by the result.
  if (!chosen || chosen->empty()) return std::nullopt;
  return add(*chosen);
}

// An unknown id leaves the list as it is, yet changed() is still emitted and the list stored.
void ObsidianVaults::remove(const core::Uuid& id) {
  std::erase_if(list, [&](const Vault& v) { return v.id == id; });
  Q_EMIT changed();
  save();
}

std::optional<std::string> ObsidianVaults::folder(const Vault& vault) const {
  auto resolved = platform::resolveBookmark(vault.bookmark);
  if (!resolved) return std::nullopt;
  // The path is all a bookmark holds here: when the folder moved there is nothing to follow,
  // and an empty mount point must not be taken for the vault.
  if (!isVaultFolder(resolved->path)) return std::nullopt;
  return resolved->path;
}

// Tries the exact name first, so with "Notes" and "notes" both listed each is found by its own.
// Then case is ignored and the first in the list wins. Former names come last, so a present name
// goes before another vault's old one.
std::optional<Vault> ObsidianVaults::vault(const std::string& name) const {
  for (const auto& v : list)
    if (v.name == name) return v;
  QString wanted = QString::fromStdString(name);
  for (const auto& v : list)
    if (QString::fromStdString(v.name).compare(wanted, Qt::CaseInsensitive) == 0) return v;
  // Looked up in lower case, so only keys stored that way match. If the renamed vault has since
  // been removed, byID gives none.
  if (auto it = renamed.find(lowered(name)); it != renamed.end()) return byID(it->second);
  return std::nullopt;
}

std::optional<Vault> ObsidianVaults::byID(const core::Uuid& id) const {
  for (const auto& v : list)
    if (v.id == id) return v;
  return std::nullopt;
}

// Vaults are tried in list order: when one lies inside another, the one listed first takes the
// file.
std::optional<std::pair<Vault, std::string>> ObsidianVaults::vaultHolding(const std::string& file) const {
  std::string path = fs::absolute(file).lexically_normal().string();
  for (const auto& v : list) {
    auto root = folder(v);
    if (!root) continue;
    std::string prefix = fs::path(*root).lexically_normal().string();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    prefix += '/';
    // The path must be longer than the prefix, so the part inside the vault is not empty.
    if (path.size() > prefix.size() && path.starts_with(prefix))
      return std::pair{v, path.substr(prefix.size())};
  }
  return std::nullopt;
}

}  // namespace vaults
