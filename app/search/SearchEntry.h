// What search lists: one entry per findable thing (on a sheet, in the archive, in a vault), the
// query made from a typed text, and the in-memory index that pairs the entries with the core's
// word index, position for position. Nothing here is written to disk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/sheets/Sheet.h"
#include "core/uuid.h"

namespace service {
class WordIndex;
}
namespace core::search {
class Batch;
}

namespace search {

enum class Kind {
  note,
  words,
  quote,
  paper,
  link,
  video,
  post,
  repo,
  pdf,
  file,
  picture,
  archived,
  obsidian,
  handwriting,
  page,
};
std::string_view rawValue(Kind kind);
// Exactly one of the raw values, case and all; none for any other text.
std::optional<Kind> kindFromRaw(std::string_view raw);

struct SheetPlace {
  std::optional<core::Uuid> workspace;
  core::Uuid sheet;
  bool operator==(const SheetPlace&) const = default;
};
struct ArchivePlace {
  std::string name;  // the item's file or folder name, extension included
  bool operator==(const ArchivePlace&) const = default;
};
struct VaultPlace {
  core::Uuid vault;
  std::string path;  // inside the vault
  bool operator==(const VaultPlace&) const = default;
};
using Place = std::variant<SheetPlace, ArchivePlace, VaultPlace>;

struct Entry {
  std::optional<core::Uuid> thing;  // none for archive items and vault notes
  Kind kind = Kind::note;
  Place place;
  std::string workspaceName;  // "Archive" for archive items, the vault's name for notes
  double date = 0;            // seconds since 1970; newer wins a tie
  std::optional<std::string> title, byline, site, text, detail, link;
  std::optional<int64_t> year, page;
  std::optional<std::string> copy;       // what copying the entry puts on the clipboard
  std::optional<sheets::RGBA> paper;     // a note's paper
  std::optional<std::string> thumbnail;  // a picture file's path

  // "<workspace or ->/<sheet>/<thing or nothing>", "archive/<name>" or "obsidian/<vault>/<path>".
  std::string id() const;
};

struct Query {
  std::string typed;
  std::vector<std::string> terms, phrases, authors, sites;  // folded, as the core parsed them
  std::set<Kind> kinds;
  std::vector<int64_t> years;
  bool operator==(const Query&) const = default;

  static Query of(std::string_view typed);
  // Nothing to look for; the typed text itself does not count.
  bool isEmpty() const;
};

// Entries and the core's words of them, made once and never changed after: a cache keeps one per
// sheet, and every index that adds it shares it.
struct Batch {
  std::vector<Entry> entries;
  std::shared_ptr<const core::search::Batch> words;  // none when the core could not prepare them
  static std::shared_ptr<const Batch> of(std::vector<Entry> entries);
};

// Entries and the core's index of them, kept in step: the core's record n is entry n. Copies
// share the word index, so an owner starts again by assigning a new Index.
class Index {
 public:
  Index();
  void add(std::vector<Entry> entries);
  void add(std::shared_ptr<const Batch> batch);
  // Best first, at most `limit`; none for an empty query, without asking the core.
  std::vector<Entry> search(const Query& query, uint32_t limit) const;
  size_t size() const { return entries_.size(); }

 private:
  std::vector<std::shared_ptr<const Batch>> batches_;  // what entries_ points into
  std::vector<const Entry*> entries_;
  std::shared_ptr<service::WordIndex> words_;
};

// --- builders ---------------------------------------------------------------------------------

// The sheet's entries in the core's order. `folder` is the sheet's folder when it was read from
// disk (thumbnails are then looked for there); without one, handwriting comes from `stored` and
// thumbnails from wherever the application keeps pictures.
std::vector<Entry> entriesOfSheet(const sheets::Sheet& sheet, const std::optional<std::string>& folder,
                                  const std::optional<core::Uuid>& workspace,
                                  const std::string& workspaceName,
                                  const std::optional<std::string>& stored = std::nullopt);
// One entry per visible item of the archive folder, in listing order; none when it can't be listed.
std::vector<Entry> entriesOfArchive(const std::string& folder);
// Never fails: what cannot be read is left out of the entry.
Entry entryOfArchiveItem(const std::string& path);
// The address a .webloc (XML or binary property list) or .url file holds.
std::optional<std::string> shortcutLink(const std::string& path);

struct VaultNote {
  core::Uuid vault;
  std::string vaultName;
  std::string path;  // inside the vault
  double modified = 0;
  std::vector<std::string> tags;  // without "#"
  std::string body;
};
Entry entryOfNote(const VaultNote& note);

}  // namespace search
