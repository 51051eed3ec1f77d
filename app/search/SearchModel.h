// The state behind the search panel: the typed text, where to look, the results, the highlighted
// one, whether the index is still loading and which result was copied last. Each opening and each
// change of scope builds a new index in a chain of zero-delay steps on the main thread (the open
// sheet from the canvas, the workspace's sheet folders eight at a time, the archive, other
// workspaces), searching after each step so results come in as it loads. A step belongs to one
// generation; cancelling starts the next, and a step of an older one ends without a trace. Sheet
// folders' entries are kept for the whole run, keyed by sheet.json and its modification time.
// Main thread only; nothing here takes a lock.
#pragma once

#include <QImage>
#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/search/SearchEntry.h"
#include "app/sheets/WorkspaceList.h"

namespace platform {
class Clock;
}

namespace search {

// Where to look: this workspace, every one, or one chosen by id.
struct Scope {
  enum class Kind { here, all, workspace };
  Kind kind = Kind::here;
  core::Uuid workspace{};  // for `workspace` only
  bool operator==(const Scope&) const = default;
  static Scope here() { return {}; }
  static Scope all() { return {Kind::all, {}}; }
  static Scope of(const core::Uuid& id) { return {Kind::workspace, id}; }
};

// One step of a load.
struct Source {
  enum class Kind { live, sheets, archive };
  Kind kind = Kind::archive;
  std::optional<sheets::Workspace> workspace;
  std::string folder;                  // `sheets`: the Sheets folder
  std::optional<core::Uuid> skipping;  // `sheets`: the open sheet, read from the canvas instead
};

// What the model reads of the application; a model without these reads only the archive.
struct SearchHost {
  std::function<sheets::Sheet()> canvasSheet;                   // the open sheet as the canvas holds it
  std::function<std::string()> sheetsFolder;                    // the current workspace's Sheets folder
  std::function<std::string()> archiveFolder;                   // the one archive all workspaces share
  std::function<std::optional<std::string>()> openSheetFolder;  // for the open sheet's handwriting
};

class SearchModel : public QObject {
  Q_OBJECT
 public:
  static constexpr uint32_t kLimit = 80;
  static constexpr double kCopiedFor = 1.2;

  explicit SearchModel(platform::Clock& clock, QObject* parent = nullptr);
  ~SearchModel() override;

  SearchHost host;  // unset until the controller starts
  // Puts text on the clipboard; the system clipboard's when unset.
  std::function<void(const std::string&)> toClipboard;

  const std::string& typed() const { return typed_; }
  // Stores the text and searches again, also when unchanged.
  void setTyped(const std::string& text);
  const Scope& scope() const { return scope_; }
  // A different scope loads the index anew.
  void setScope(const Scope& scope);
  const std::vector<Entry>& results() const { return results_; }
  int highlighted() const { return highlighted_; }
  // Points the highlight at a row, as the pointer resting on it does.
  void setHighlighted(int row);
  bool loading() const { return loading_; }
  const std::optional<std::string>& copied() const { return copied_; }
  int opened() const { return opened_; }
  const Index& index() const { return index_; }

  // A fresh start: load cancelled, field empty, marks cleared, scope here, index rebuilt.
  void open();
  // The load cancelled and thumbnails dropped; the results stay until the next open.
  void close();
  void search();
  // Wraps around; nothing without results.
  void move(int step);
  std::optional<Entry> highlightedEntry() const;
  // The entry's citation, else its title; nothing (not even the tick) when it has neither.
  // Whether something was copied.
  bool copy(const Entry& entry);
  // Decoded once while the panel is open; a file that does not read is tried again next time.
  std::optional<QImage> thumbnail(const std::string& path);
  // The steps of a load for the current scope.
  std::vector<Source> sources() const;
  void load();

  // The entries of one sheet folder, through the run's cache; empty for the skipped sheet and for
  // a folder that cannot be read (which is not cached, so it is read again next time).
  static std::vector<Entry> sheetEntries(const std::string& folder,
                                         const std::optional<sheets::Workspace>& workspace,
                                         const std::optional<core::Uuid>& skipping);
  // The same, as the cache keeps them, ready for an index; none where the list above is empty.
  static std::shared_ptr<const Batch> sheetBatch(const std::string& folder,
                                                 const std::optional<sheets::Workspace>& workspace,
                                                 const std::optional<core::Uuid>& skipping);
  struct Cached {
    int64_t changed = 0;                 // sheet.json's modification time, in nanoseconds
    std::shared_ptr<const Batch> batch;  // never none
  };
  static std::map<std::string, Cached>& sheetCache();
  // How many sheet.json files were read and decoded (not answered from the cache) this run.
  static int sheetReads();

 Q_SIGNALS:
  // Anything the view shows changed.
  void changed();

 private:
  struct Load;
  void step(std::shared_ptr<Load> load);

  platform::Clock& clock_;
  std::string typed_;
  Scope scope_;
  std::vector<Entry> results_;
  int highlighted_ = 0;
  bool loading_ = false;
  std::optional<std::string> copied_;
  int opened_ = 0;
  Index index_;
  Index retired_;       // the one a load replaced, freed once that load ends
  int generation_ = 0;  // the running load's; a step of an older one stops
  std::map<std::string, QImage> thumbnails_;
};

}  // namespace search
