// The background check of a sheet's cards against their sources: other sheets, vault notes, kept
// files, the user's Zotero library and the Readwise copy. A run only reads; it answers findings
// that the canvas applies. It runs on the main thread as a chain of continuations: a zero timer
// after each vault-note check (a vault's notes are listed once a run, on a worker thread), one
// Zotero request at a time, then the Readwise refresh.
//
// A source that could not be read is not a missing one: an unreadable workspace listing, vault or
// kept-file folder, a Zotero failure other than "gone" and a Readwise copy that did not refresh
// give no finding for their cards.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/cards/SheetCards.h"
#include "app/cards/SourceCheck.h"
#include "app/sheets/Sheet.h"
#include "app/vaults/ObsidianVaults.h"

namespace zotero {
class Client;
}
namespace readwise {
class Client;
class Library;
}  // namespace readwise
namespace service {
class ReadwiseCopy;
}

namespace citations::SourceCheck {

using Finding = cards::SourceCheck::Finding;

// Where a kept file stands: found, gone, or not to be told (its folder could not be read).
enum class Kept { here, gone, unknown };

// What a run reads besides the things. Every hook is called only while `alive` answers true.
struct Sources {
  std::function<bool()> alive;
  cards::SheetCards::Workspaces workspaces;
  std::function<std::optional<vaults::Vault>(const std::string&)> vault;
  std::function<std::optional<std::string>(const vaults::Vault&)> vaultFolder;
  // By default through the working folder, the folder store and the copy folder.
  std::function<Kept(const std::string&)> keptFile;
  zotero::Client* zotero = nullptr;  // none: no Zotero step
  readwise::Client* readwise = nullptr;
  readwise::Library* library = nullptr;  // with `readwise`, the copy the Readwise step refreshes
};

// Whether any thing carries a card: a sheet without one is not checked.
bool hasCards(const std::vector<sheets::SheetImage>& images);
// Checks the things as they were at load; `done` hears the findings in order (the per-thing pass,
// stale records, Zotero, Readwise), later on the main thread. Never fails.
void check(std::vector<sheets::SheetImage> images, Sources sources,
           std::function<void(std::vector<Finding>)> done);
// Paper cards whose stored record's title is no longer the card's.
std::vector<Finding> staleRecords(const std::vector<sheets::SheetImage>& images);
// What the copy says of the quote cards with a Readwise highlight.
std::vector<Finding> readwiseFindings(const std::vector<sheets::SheetImage>& images,
                                      const service::ReadwiseCopy& copy);
// The kept file looked up where the canvas finds it.
Kept keptFile(const std::string& value);

}  // namespace citations::SourceCheck
