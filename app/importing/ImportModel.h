// The import panel's state: where it looks (Zotero, the vault notes, the Readwise copy, the other
// sheets), the typed text, the results and the highlighted row, and the searches of the four
// places. The vault notes are read into an index of the model's own, and the Readwise copy is
// brought up to date, as chains of main-thread steps on the clock, each with a cancel flag. The
// model reaches the places only through `ImportHost`, so tests lend it fakes. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/cards/SheetCards.h"
#include "app/readwise/Readwise.h"
#include "app/search/SearchEntry.h"
#include "app/sections/ImportSources.h"
#include "app/vaults/ObsidianNotes.h"
#include "app/zotero/Zotero.h"
#include "service/readwise.h"

namespace platform {
class Clock;
}
namespace shell {
class Defaults;
}

namespace importing {

std::string_view storedName(Source source);
std::optional<Source> sourceNamed(std::string_view stored);
// "Zotero", "Obsidian", "Readwise", "Sheets".
std::string displayName(Source source);

struct Highlight {
  service::ReadwiseHighlight highlight;
  service::ReadwiseSource source;
  bool operator==(const Highlight&) const = default;
};
struct Highlights {
  service::ReadwiseSource source;
  uint32_t count = 0;
  bool operator==(const Highlights&) const = default;
};
using Item = std::variant<zotero::Item, vaults::Note, cards::SheetCards::Ref, Highlight, Highlights>;
// "zotero/KEY", "obsidian/VAULT/path", "sheet/ID", "readwise/ID", "readwise/source/ID".
std::string itemID(const Item& item);

struct Trouble {
  std::string title, detail;
  bool operator==(const Trouble&) const = default;
};

// How the model reaches the places; the controller lends the real ones.
struct ImportHost {
  std::function<void(const std::string& text, int limit,
                     std::function<void(zotero::Result<std::vector<zotero::Item>>)>)>
      zoteroRecent;
  std::function<std::string(const zotero::Problem&)> zoteroMessage;
  // An item's PDF: no path and no problem when it has none.
  std::function<void(const zotero::Item&,
                     std::function<void(std::optional<std::string>, std::optional<zotero::Problem>)>)>
      zoteroPDF;
  std::function<bool()> zoteroWeb;  // the web API serves, not the desktop application
  std::function<void(const std::string& text, int limit, bool perLine,
                     std::function<void(zotero::Result<std::vector<zotero::Item>>)>)>
      zoteroCited;
  std::function<std::vector<vaults::Vault>()> vaults;
  std::function<std::optional<std::string>(const vaults::Vault&)> vaultFolder;
  std::function<std::shared_ptr<const service::ReadwiseCopy>()> readwiseCopy;
  // Brings the copy up to date (nothing asked within a minute of the last time).
  std::function<void(std::function<void(size_t)> progress, std::function<void(long long)> waiting,
                     std::function<void(std::optional<readwise::Problem>)> done)>
      readwiseRefresh;
  std::function<std::string(const readwise::Problem&)> readwiseMessage;
  std::function<bool()> readwiseKeyed;  // a Readwise key is stored
  std::function<std::vector<cards::SheetCards::Ref>()> sheets;
  // A copy's date in the notice of a failed later fetch; the locale's short date and time by default.
  std::function<std::string(double seconds)> dateText;
};

// The sources the panel offers now, in their fixed order; never empty.
std::vector<Source> shownSources(const shell::Defaults& defaults, bool readwiseKeyed);
// The offered source after `source`, wrapping; the first offered when it is not offered.
Source nextSource(const std::vector<Source>& shown, Source source);
// Whether a word of a text matches a query word: as a part of its search form, or near it from
// four characters on.
bool tokenMatches(std::string_view token, const std::vector<std::string>& words);
// The line of a note shown as its match, cut to start near the match; none without a match.
std::optional<std::string> matchingLine(std::string_view body, const std::vector<std::string>& words);
// Where a text's matching words lie, as (start, length) in UTF-16 units.
std::vector<std::pair<int, int>> markedRanges(const std::string& text, const std::vector<std::string>& words);

class ImportModel {
 public:
  static constexpr double kZoteroWait = 0.25;
  ImportModel(shell::Defaults& defaults, platform::Clock& clock, ImportHost host);
  ~ImportModel();
  ImportModel(const ImportModel&) = delete;
  ImportModel& operator=(const ImportModel&) = delete;

  // Anything the panel shows changed.
  std::function<void()> onChanged;
  // Each search of a source, as it runs (the readings' progress shows in them).
  std::function<void(Source)> onSearched;

  Source source() const { return source_; }
  void setSource(Source source);
  // As `setSource`, but the same source reads and searches again.
  void choose(Source source);
  const ImportHost& host() const { return host_; }
  const std::string& typed() const { return typed_; }
  void setTyped(const std::string& text);
  const std::vector<Item>& results() const { return results_; }
  const std::vector<std::string>& words() const { return words_; }
  const std::map<std::string, std::string>& matched() const { return matched_; }
  int highlighted() const { return highlighted_; }
  void setHighlighted(int row);
  bool loading() const { return loading_; }
  const std::optional<Trouble>& trouble() const { return trouble_; }
  int opened() const { return opened_; }
  std::optional<size_t> fetched() const { return fetched_; }
  const std::optional<std::string>& notice() const { return notice_; }
  size_t notesRead() const { return notes_.size(); }
  std::optional<core::Uuid> onScreen;

  std::vector<Source> shown() const;
  void open(std::optional<Source> preferring);
  void close();
  void move(int by);
  std::optional<Item> highlightedItem() const;

 private:
  struct Task;
  void changed();
  template <class T>
  void set(T& field, T value);
  void startSource();
  void search(double after);
  void searchZotero(double after);
  void searchObsidian();
  void searchReadwise();
  void searchSheets();
  void readVault();
  void readStep(std::shared_ptr<Task> task, std::vector<vaults::Vault> list, size_t vault,
                std::vector<std::string> files, size_t file);
  void addNote(const vaults::Note& note);
  void fetchReadwise();
  void cancelReading();
  void cancelTask();
  std::optional<std::string> rememberedID() const;
  int positionOf(const std::optional<std::string>& id) const;

  shell::Defaults& defaults_;
  platform::Clock& clock_;
  ImportHost host_;
  Source source_ = Source::zotero;
  std::string typed_;
  std::vector<Item> results_;
  std::vector<std::string> words_;
  std::map<std::string, std::string> matched_;
  int highlighted_ = 0;
  bool loading_ = false;
  std::optional<Trouble> trouble_;
  int opened_ = 0;
  std::optional<size_t> fetched_;
  std::optional<std::string> notice_;
  std::shared_ptr<Task> task_, reading_;
  std::map<std::string, vaults::Note> notes_;
  search::Index index_;
  std::optional<Trouble> vaultTrouble_;  // a vault folder the reading could not list
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace importing
