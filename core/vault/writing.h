// The vault writer: one workspace's sheets as notes in one folder of an Obsidian vault, with
// their pictures, one bibliography and the manifest that remembers what was written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/json/value.h"
#include "core/types.h"
#include "core/uuid.h"
#include "core/vault/file_system.h"
#include "core/vault/links.h"
#include "core/vault/manifest.h"
#include "core/vault/renames.h"

namespace core::writer {

struct SheetBrief {
  Uuid id;
  std::optional<std::string> name;
  double created = 0;
  double modified = 0;
};

// What the application gives for a sheet whose note must be written.
struct SheetData {
  doc::CoreSheet sheet;
  std::map<Uuid, Frame> boxes;
  std::optional<std::string> snapshot;  // PNG bytes of the whole sheet
  std::optional<std::string> folder;    // the sheet folder
};

class VaultHost {
 public:
  virtual ~VaultHost() = default;
  virtual std::optional<SheetData> sheet(const Uuid& id) = 0;
};

struct VaultOutcome {
  uint32_t written = 0;
  std::vector<vault::NoteMove> renamed;
  // Things in the vault the pass left alone, each naming its path: what cannot be read, links or
  // pipes where a file belongs, failed writes.
  std::vector<std::string> problems;
};

// The citation side of a pass: a sheet's things that yield a BibTeX entry, as their sheet-file
// JSON, and the BibTeX file of such sources.
struct Bibliography {
  std::function<std::vector<json::Value>(const doc::CoreSheet&)> sources;
  std::function<std::string(const std::vector<json::Value>&)> file;
};

class VaultWriting {
 public:
  VaultWriting(std::string base, std::string vault, std::string folder, Uuid workspace,
               std::string workspace_name, int32_t offset, Bibliography bibliography);

  VaultOutcome write(const std::vector<SheetBrief>& sheets, const std::string& today, VaultHost& host,
                     double now, vault::FileSystem& files) const;
  // "[[{target}|{label}]]" of the sheet's note as last written; none when it has none.
  std::optional<std::string> link(const Uuid& sheet, vault::FileSystem& files) const;
  // The notes (without ".md") and canvases among the managed files, as paths inside the vault,
  // in the form of a vault listing.
  links::VaultFiles managed_files(vault::FileSystem& files) const;
  // Notes the user moved in the vault, read from managed notes whose generated part changed only
  // in where its links point; those versions are taken in, so each move is reported once.
  std::vector<vault::NoteMove> moved_notes(vault::FileSystem& files) const;
  // The vault's own folder: `base` less one segment per segment of `folder`.
  std::string vault_root() const;

  const std::string& base() const { return base_; }

 private:
  // The manifest when it is this workspace's; the file's bytes go to `bytes` when given, and why
  // the file does not read to `why`.
  std::optional<Manifest> own_manifest(vault::FileSystem& files, std::optional<std::string>* bytes = nullptr,
                                       std::string* why = nullptr) const;
  std::string target(const std::string& name) const;

  std::string base_;
  std::string vault_;
  std::string folder_;
  Uuid workspace_;
  std::string workspace_name_;
  int32_t offset_;
  Bibliography bibliography_;

  // The bibliography this writer last made and the sources it was made from: a pass over the same
  // sources has the same file, so it neither makes nor hashes it again.
  struct LastBibliography {
    std::mutex mutex;
    std::vector<json::Value> sources;
    std::string bytes;
    std::optional<std::string> hash;
  };
  std::shared_ptr<LastBibliography> last_bibliography_ = std::make_shared<LastBibliography>();
};

}  // namespace core::writer
