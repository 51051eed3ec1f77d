/*
 * Holds what the import panel shows, namely the chosen source, the typed text and the rows found,
 * and reaches the outside through the functions of its ImportHost. Choosing a source or opening
 * the panel starts that source's reading, if it has one, and then a search, while typing only
 * searches again. Two tasks can run side by side: task_ for a Zotero search, and reading_ for a
 * vault walk or a Readwise refresh. A new task of either kind cancels the one before it, and steps
 * that come back later look at the cancelled flag before they change anything. Fields change
 * mostly through set, which tells the listener only when a value differs.
 */
#include "app/importing/ImportModel.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/cards/SheetCards.h"
#include "app/platform/Desktop.h"
#include "app/storedsettings/Defaults.h"
#include "service/search.h"
#include "service/vault.h"

namespace importing {

namespace fs = std::filesystem;

// One running task: its steps look at the flag before they touch anything.
struct ImportModel::Task {
  // Lambdas share the task, so the flag can still be read after the model has let go of it.
  bool cancelled = false;
  int timer = 0;
  platform::Clock* clock = nullptr;
  // The flag stops callbacks whose request can't be called back, and the clock drops a step still
  // waiting. A timer of 0 means none is pending, so a second cancel does nothing more.
  void cancel() {
    cancelled = true;
    if (timer && clock) clock->cancel(timer);
    timer = 0;
  }
};

namespace {

constexpr int kZoteroLimit = 40, kNoteLimit = 40, kReadwiseLimit = 60, kSheetLimit = 60;

// Runs of letters or digits in any script, built once. Other characters split a run, so "don't"
// gives "don" and "t".
const QRegularExpression& wordRuns() {
  static const QRegularExpression runs(QStringLiteral("[\\p{L}\\p{N}]+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
  return runs;
}

// The vault comes first, so equal paths in two vaults stay apart. The same key serves notes_, the
// matched lines, the entry cache and itemID, so they must change together.
std::string noteKey(const core::Uuid& vault, const std::string& path) {
  return "obsidian/" + vault.to_string() + "/" + path;
}

// Each note's search entry, kept for the run while its change time and vault name stay.
std::map<std::string, std::pair<int64_t, search::Entry>>& entryCache() {
  static std::map<std::string, std::pair<int64_t, search::Entry>> cache;
  return cache;
}

// The grapheme boundaries of a line, in UTF-16 units, its start and end included.
std::vector<qsizetype> graphemes(const QString& line) {
  std::vector<qsizetype> out{0};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
  while (finder.toNextBoundary() > 0) out.push_back(finder.position());
  // Makes sure the line's end is in the list; an empty line gives just 0.
  if (out.back() != line.size()) out.push_back(line.size());
  return out;
}

// The breaks matchingLine splits at. A "\r\n" pair counts as two, which leaves an empty line
// between them that holds no word and so can't match.
bool isLineBreak(QChar c) {
  ushort u = c.unicode();
  return u == '\n' || u == '\r' || u == 0x0b || u == 0x0c || u == 0x85 || u == 0x2028 || u == 0x2029;
}

std::string troubleOfZotero(const zotero::Problem& problem) {
  switch (problem.kind) {
    case zotero::Problem::Kind::busy:
      return "Zotero is busy";
    case zotero::Problem::Kind::notRunning:
      return "Zotero isn't open";
    case zotero::Problem::Kind::notAllowed:
      return "Zotero needs to let Vovadavare in";
    default:
      return "Zotero didn't answer";
  }
}

std::string troubleOfReadwise(const readwise::Problem& problem) {
  switch (problem.kind) {
    case readwise::Problem::Kind::noKey:
    case readwise::Problem::Kind::badKey:
      return "Readwise needs its key";
    case readwise::Problem::Kind::offline:
      return "Readwise can't be reached";
    default:
      return "Readwise didn't answer";
  }
}

// Whether the folder of a listed vault can be walked; a folder that is there but refuses to be
// listed is a trouble, not an empty vault.
bool listable(const std::string& folder) {
  // With the error code the iterator reports a refusal instead of throwing.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec;
}

}  // namespace

// These names are written to the settings under "importSource". After a change to one, a stored
// choice would no longer be recognised by sourceNamed.
std::string_view storedName(Source source) {
  switch (source) {
    case Source::zotero:
      return "zotero";
    case Source::obsidian:
      return "obsidian";
    case Source::readwise:
      return "readwise";
    case Source::sheets:
      return "sheets";
  }
  return "sheets";
}

std::optional<Source> sourceNamed(std::string_view stored) {
  for (Source s : kSources)
    if (storedName(s) == stored) return s;
  return std::nullopt;
}

std::string displayName(Source source) {
  switch (source) {
    case Source::zotero:
      return "Zotero";
    case Source::obsidian:
      return "Obsidian";
    case Source::readwise:
      return "Readwise";
    case Source::sheets:
      return "Sheets";
  }
  return "Sheets";
}

// The prefixes keep ids of different kinds apart even when their numbers agree: highlight 12 is
// "readwise/12" and source 12 is "readwise/source/12".
std::string itemID(const Item& item) {
  if (auto* z = std::get_if<zotero::Item>(&item)) return "zotero/" + z->key;
  if (auto* n = std::get_if<vaults::Note>(&item)) return noteKey(n->vault, n->path);
  if (auto* s = std::get_if<cards::SheetCards::Ref>(&item)) return "sheet/" + s->id.to_string();
  if (auto* h = std::get_if<Highlight>(&item)) return "readwise/" + std::to_string(h->highlight.id);
  return "readwise/source/" + std::to_string(std::get<Highlights>(item).source.id);
}

std::vector<Source> shownSources(const shell::Defaults& defaults, bool readwiseKeyed) {
  std::vector<Source> out;
  // A setting that was never stored isn't equal to false, so Zotero and Obsidian are offered by
  // default. Readwise has to be stored as true and also needs its key.
  if (defaults.boolean("zoteroOn") != false) out.push_back(Source::zotero);
  if (defaults.boolean("obsidianOn") != false) out.push_back(Source::obsidian);
  if (defaults.boolean("readwiseOn") == true && readwiseKeyed) out.push_back(Source::readwise);
  // Sheets is added whatever the settings say, so the list isn't empty; nextSource takes its
  // front, and open falls back on this source.
  out.push_back(Source::sheets);
  return out;
}

// Wraps from the last source to the first, and also goes to the first when the given source isn't
// in the list. The list must not be empty.
Source nextSource(const std::vector<Source>& shown, Source source) {
  auto at = std::find(shown.begin(), shown.end(), source);
  if (at == shown.end() || ++at == shown.end()) return shown.front();
  return *at;
}

// Only the token is folded here; the words are compared as they come. A word matches anywhere
// inside the token, and words of four or more characters may also match by nearness, as shorter
// ones would be near too many others.
bool tokenMatches(std::string_view token, const std::vector<std::string>& words) {
  if (words.empty()) return false;
  std::string folded = service::fold(token);
  for (const auto& word : words) {
    if (folded.find(word) != std::string::npos) return true;
    if (QString::fromStdString(word).toUcs4().size() >= 4 && service::words_near(word, folded)) return true;
  }
  return false;
}

std::optional<std::string> matchingLine(std::string_view body, const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  QString text = QString::fromUtf8(body.data(), qsizetype(body.size()));
  qsizetype start = 0;
  // Runs one step past the text, so the last line is tested even without a break after it.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !isLineBreak(text[i])) continue;
    QString line = text.mid(start, i - start);
    start = i + 1;
    auto runs = wordRuns().globalMatch(line);
    while (runs.hasNext()) {
      auto run = runs.next();
      if (!tokenMatches(run.captured().toStdString(), words)) continue;
      auto bounds = graphemes(line);
      // The match starts at a UTF-16 offset; this turns it into the number of graphemes before it,
      // so that the cut below can't split a character made of several units.
      auto before = std::upper_bound(bounds.begin(), bounds.end(), run.capturedStart()) - bounds.begin() - 1;
      if (before < 31) return line.toStdString();
      auto from = before - 24;
      while (from > 0 && !line[bounds[size_t(from) - 1]].isSpace()) --from;
      return "…" + line.mid(bounds[size_t(from)]).toStdString();
    }
  }
  return std::nullopt;
}

// Pairs of start and length, counted in the UTF-16 units of a QString and not in the bytes of the
// string passed in.
std::vector<std::pair<int, int>> markedRanges(const std::string& text,
                                              const std::vector<std::string>& words) {
  std::vector<std::pair<int, int>> out;
  if (words.empty()) return out;
  auto runs = wordRuns().globalMatch(QString::fromStdString(text));
  while (runs.hasNext()) {
    auto run = runs.next();
    if (tokenMatches(run.captured().toStdString(), words))
      out.emplace_back(int(run.capturedStart()), int(run.capturedLength()));
  }
  return out;
}

// --- the model --------------------------------------------------------------------------------------

ImportModel::ImportModel(shell::Defaults& defaults, platform::Clock& clock, ImportHost host)
    : defaults_(defaults), clock_(clock), host_(std::move(host)) {
  // An unknown stored name leaves the initial source. Whether the source is currently offered is
  // checked later, in open.
  if (auto stored = defaults_.text("importSource"))
    if (auto named = sourceNamed(*stored)) source_ = *named;
}

// Cancelling both tasks matters because their timers hold a bare pointer to the model.
ImportModel::~ImportModel() {
  *alive_ = false;
  cancelTask();
  cancelReading();
}

void ImportModel::changed() {
  if (onChanged) onChanged();
}

// The listener is called within each set that changes something, so in a row of them it can see
// some fields new and others still old.
template <class T>
void ImportModel::set(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  changed();
}

std::vector<Source> ImportModel::shown() const {
  // Without a readwiseKeyed function the key counts as missing, and Readwise isn't offered.
  return shownSources(defaults_, host_.readwiseKeyed && host_.readwiseKeyed());
}

void ImportModel::setSource(Source source) {
  if (source == source_) return;
  // A Zotero search still waiting is dropped with its running mark, unless a reading runs.
  bool waiting = source_ == Source::zotero && task_;
  source_ = source;
  if (waiting && !reading_) set(loading_, false);
  defaults_.setText("importSource", storedName(source));
  changed();
  set(results_, {});
  set(trouble_, {});
  startSource();
}

// Choosing the source already shown starts it again, so its notes or highlights are read afresh.
void ImportModel::choose(Source source) {
  if (source != source_) return setSource(source);
  startSource();
}

// The readings of the chosen source, then its search.
void ImportModel::startSource() {
  // Both readings begin their work on a later turn of the clock, so the search below runs first
  // with what is at hand; the readings search again as they finish.
  if (source_ == Source::obsidian) readVault();
  if (source_ == Source::readwise) fetchReadwise();
  search(0);
}

void ImportModel::setTyped(const std::string& text) {
  if (text == typed_) return;
  typed_ = text;
  changed();
  // Zotero is asked through the host, so its search waits and the next change of the text replaces
  // it. The other sources search what is already held and do so at once.
  search(source_ == Source::zotero ? kZoteroWait : 0);
}

void ImportModel::setHighlighted(int row) { set(highlighted_, row); }

void ImportModel::open(std::optional<Source> preferring) {
  ++opened_;
  changed();
  auto offered = shown();
  auto isShown = [&](Source s) { return std::find(offered.begin(), offered.end(), s) != offered.end(); };
  // The preferred source wins if it is offered, then the current one, then Sheets.
  Source chosen = Source::sheets;
  if (preferring && isShown(*preferring))
    chosen = *preferring;
  else if (isShown(source_))
    chosen = source_;
  // Both branches lead to startSource; setSource would return early for an unchanged source.
  if (chosen != source_)
    setSource(chosen);
  else
    startSource();
}

void ImportModel::close() {
  cancelTask();
  cancelReading();
  setTyped("");
  set(results_, {});
  set(trouble_, {});
  set(notice_, {});
  set(fetched_, {});
  set(loading_, false);
  // The notes and the index go, but the cached entries stay, so the next reading needn't build
  // them again for unchanged notes.
  notes_.clear();
  index_ = search::Index();
  vaultTrouble_.reset();
}

// Stops at both ends instead of wrapping: with three rows, moving down from row 2 stays at 2. The
// empty case returns first, as its last row would be -1.
void ImportModel::move(int by) {
  if (results_.empty()) return;
  set(highlighted_, std::min(std::max(0, highlighted_ + by), int(results_.size()) - 1));
}

std::optional<Item> ImportModel::highlightedItem() const {
  // The negative test comes first, because a negative row turned into size_t would become a huge
  // number.
  if (highlighted_ < 0 || size_t(highlighted_) >= results_.size()) return std::nullopt;
  return results_[size_t(highlighted_)];
}

// Remembers the row by its item and not by its number, so a new search can find it with positionOf
// wherever it has moved.
std::optional<std::string> ImportModel::rememberedID() const {
  auto item = highlightedItem();
  if (!item) return std::nullopt;
  return itemID(*item);
}

// Must run after the new results are set. An item that is gone, or none remembered, gives the
// first row.
int ImportModel::positionOf(const std::optional<std::string>& id) const {
  if (!id) return 0;
  for (size_t i = 0; i < results_.size(); ++i)
    if (itemID(results_[i]) == *id) return int(i);
  return 0;
}

void ImportModel::cancelTask() {
  if (task_) task_->cancel();
  task_.reset();
}

void ImportModel::cancelReading() {
  if (reading_) reading_->cancel();
  reading_.reset();
}

// --- searching ---------------------------------------------------------------------------------------

void ImportModel::search(double after) {
  cancelTask();
  auto query = search::Query::of(typed_);
  std::vector<std::string> words;
  // Terms, phrases, authors and sites are all broken into single words. These find the line to
  // show for a note and drive the Readwise and sheet searches, while the vault index gets the
  // whole query.
  for (const auto* part : {&query.terms, &query.phrases, &query.authors, &query.sites})
    for (const auto& text : *part)
      for (auto& run : service::split_words(text)) words.push_back(run);
  set(words_, std::move(words));
  switch (source_) {
    case Source::zotero:
      return searchZotero(after);
    case Source::obsidian:
      return searchObsidian();
    case Source::readwise:
      return searchReadwise();
    case Source::sheets:
      return searchSheets();
  }
}

void ImportModel::searchZotero(double after) {
  set(loading_, true);
  auto task = std::make_shared<Task>();
  task->clock = &clock_;
  task_ = task;
  // A copy, so the request carries the text this search was started for.
  std::string text = typed_;
  auto ask = [this, task, text] {
    // The timer has fired, so its number is cleared and a later cancel doesn't pass it to the
    // clock.
    task->timer = 0;
    if (task->cancelled) return;
    if (!host_.zoteroRecent) return;
    std::weak_ptr<bool> alive = alive_;
    host_.zoteroRecent(
        text, kZoteroLimit, [this, alive, task](zotero::Result<std::vector<zotero::Item>> answer) {
          // An answer is dropped when the model is gone, a newer search has replaced this one, or
          // another source is shown; its rows would overwrite the wrong list.
          if (!alive.lock() || task->cancelled || source_ != Source::zotero) return;
          // Letting go of the task shows setSource that no Zotero search is waiting any more.
          if (task_ == task) task_.reset();
          if (answer) {
            std::vector<Item> items(answer->begin(), answer->end());
            set(results_, std::move(items));
            set(trouble_, {});
          } else {
            set(results_, {});
            std::string detail = host_.zoteroMessage ? host_.zoteroMessage(answer.error()) : std::string();
            set(trouble_, std::optional<Trouble>(Trouble{troubleOfZotero(answer.error()), detail}));
          }
          set(highlighted_, 0);
          set(loading_, false);
          if (onSearched) onSearched(Source::zotero);
        });
  };
  if (after > 0)
    task->timer = clock_.after(after, ask);
  else
    ask();
}

void ImportModel::searchObsidian() {
  auto list = host_.vaults ? host_.vaults() : std::vector<vaults::Vault>{};
  if (list.empty()) {
    set(results_, {});
    set(trouble_, std::optional<Trouble>(Trouble{
                      "No Obsidian vaults yet",
                      "Add your vaults in Settings → Obsidian, and their notes can go on your sheets"}));
    if (onSearched) onSearched(Source::obsidian);
    return;
  }
  set(trouble_, vaultTrouble_ && notes_.empty() ? vaultTrouble_ : std::nullopt);
  // Taken before the results are replaced, as it reads the row from the old list. Vault searches
  // repeat during a reading, and this keeps the highlight on its note.
  auto remembered = rememberedID();
  auto query = search::Query::of(typed_);
  std::vector<const vaults::Note*> found;
  if (query.isEmpty()) {
    // The pointers lead into notes_, which doesn't change before the notes are copied into items.
    for (const auto& [key, note] : notes_) found.push_back(&note);
    // Latest change first; notes with equal times keep the order of their keys, so the rows don't
    // jump between searches.
    std::stable_sort(found.begin(), found.end(),
                     [](const vaults::Note* a, const vaults::Note* b) { return a->modified > b->modified; });
    // Only ever shortens the list; growing it would add null pointers that the loop below follows.
    if (found.size() > size_t(kNoteLimit)) found.resize(size_t(kNoteLimit));
  } else {
    for (const auto& entry : index_.search(query, kNoteLimit)) {
      auto* place = std::get_if<search::VaultPlace>(&entry.place);
      if (!place) continue;
      // The index names a place, and the note itself comes from notes_ by its key. Hits of another
      // kind or without a note are left out.
      auto it = notes_.find(noteKey(place->vault, place->path));
      if (it != notes_.end()) found.push_back(&it->second);
    }
  }
  std::vector<Item> items;
  std::map<std::string, std::string> lines;
  for (const auto* note : found) {
    items.emplace_back(*note);
    if (words_.empty()) continue;
    std::string text = service::read_vault_note(note->body, std::nullopt, 20000);
    if (auto line = matchingLine(text, words_)) lines[noteKey(note->vault, note->path)] = *line;
  }
  set(results_, std::move(items));
  set(matched_, std::move(lines));
  set(highlighted_, positionOf(remembered));
  if (onSearched) onSearched(Source::obsidian);
}

void ImportModel::searchReadwise() {
  auto copy = host_.readwiseCopy ? host_.readwiseCopy() : service::ReadwiseCopy::empty();
  auto remembered = rememberedID();
  auto found = copy->find(words_, kReadwiseLimit);
  // Sources by id, to pair each found highlight with its own. A highlight whose source isn't in
  // the copy gets no row.
  std::map<int64_t, service::ReadwiseSource> sources;
  for (auto& s : copy->sources()) sources.emplace(s.id, s);
  std::vector<Item> items;
  // Sources found by name come first, as one row with their highlights, followed by the single
  // highlights.
  for (const auto& named : found.sources) items.emplace_back(Highlights{named.source, named.highlights});
  for (const auto& h : found.highlights)
    if (auto s = sources.find(h.source); s != sources.end()) items.emplace_back(Highlight{h, s->second});
  set(results_, std::move(items));
  // Before the copy has been fetched once, the trouble stays, so that a failed first fetch still
  // explains the empty list.
  if (copy->asked()) set(trouble_, {});
  set(highlighted_, positionOf(remembered));
  if (onSearched) onSearched(Source::readwise);
}

void ImportModel::searchSheets() {
  auto all = host_.sheets ? host_.sheets() : std::vector<cards::SheetCards::Ref>{};
  std::vector<cards::SheetCards::Ref> others;
  for (auto& ref : all)
    if (!onScreen || ref.id != *onScreen) others.push_back(std::move(ref));
  // Noted before the words filter the list, so a search that finds nothing doesn't claim there are
  // no other sheets.
  bool any = !others.empty();
  std::vector<Item> items;
  for (const auto& ref : others) {
    // Counts the rows kept, not the sheets looked at, so matches far down the list are still
    // found.
    if (items.size() >= size_t(kSheetLimit)) break;
    if (!words_.empty()) {
      double created = double(ref.created.time_since_epoch().count());
      // The offset is the one in force when the sheet was created, so a title made from the date
      // reads the same in summer and winter.
      int32_t zone = QDateTime::fromSecsSinceEpoch(qint64(created)).offsetFromUtc();
      auto tokens =
          service::split_words(service::sheet_title(ref.name, created, zone) + " " + ref.workspaceName);
      // Here each typed word has to match some token of the title or workspace name, while
      // matchingLine is content with one matching word.
      bool every = std::all_of(words_.begin(), words_.end(), [&](const std::string& word) {
        return std::any_of(tokens.begin(), tokens.end(),
                           [&](const std::string& t) { return tokenMatches(t, {word}); });
      });
      if (!every) continue;
    }
    items.emplace_back(ref);
  }
  set(results_, std::move(items));
  set(trouble_, any ? std::nullopt
                    : std::optional<Trouble>(Trouble{
                          "No other sheets yet",
                          "Sheets you make, in any workspace, can go on this one as cards that open them"}));
  set(highlighted_, 0);
  if (onSearched) onSearched(Source::sheets);
}

// --- the vault reading ----------------------------------------------------------------------------

void ImportModel::readVault() {
  cancelReading();
  notes_.clear();
  index_ = search::Index();
  vaultTrouble_.reset();
  auto list = host_.vaults ? host_.vaults() : std::vector<vaults::Vault>{};
  if (list.empty()) return;
  set(loading_, true);
  auto task = std::make_shared<Task>();
  task->clock = &clock_;
  reading_ = task;
  // The first step runs on a later turn of the clock, so opening the panel doesn't wait for the
  // disk. The step gets its own copy of the vault list.
  task->timer = clock_.after(0, [this, task, list] { readStep(task, list, 0, {}, 0); });
}

// Reads the files of one vault from `file` on, 32 at a time, then yields; `files` empty and
// `file` 0 start the vault.
void ImportModel::readStep(std::shared_ptr<Task> task, std::vector<vaults::Vault> list, size_t vault,
                           std::vector<std::string> files, size_t file) {
  task->timer = 0;
  if (task->cancelled) return;
  while (vault < list.size()) {
    auto folder = host_.vaultFolder ? host_.vaultFolder(list[vault]) : std::nullopt;
    if (!folder) {
      ++vault;
      continue;
    }
    // True only at the start of a vault, so a step that resumes partway doesn't list the folder
    // again.
    if (file == 0 && files.empty()) {
      // The first vault that can't be listed sets the trouble, and later ones don't replace it.
      if (!listable(*folder) && !vaultTrouble_)
        vaultTrouble_ = Trouble{"Couldn't read the vault “" + list[vault].name + "”",
                                "Vovadavare may not look inside its folder · check who may read it"};
      files = vaults::noteFiles(*folder);
    }
    while (file < files.size()) {
      // Moves file on before the note is read, so a resumed step begins with the next one.
      size_t number = file++;
      auto note = vaults::readNote(files[number], *folder, list[vault]);
      // Notes that can't be read or are marked as ours are left out of the list and the index.
      if (note && !note->isOurs) addNote(*note);
      // True at 31, 63 and so on. A vault of 70 files is read as 32, 32 and 6, with a search after
      // each full batch so rows appear while the reading goes on.
      if (number % 32 == 31) {
        if (source_ == Source::obsidian) searchObsidian();
        task->timer = clock_.after(
            0, [this, task, list, vault, files, file] { readStep(task, list, vault, files, file); });
        return;
      }
    }
    ++vault;
    // Cleared so that the next vault makes its own listing.
    files.clear();
    file = 0;
  }
  if (reading_ == task) reading_.reset();
  set(loading_, false);
  // Brings in the notes read since the last full batch.
  if (source_ == Source::obsidian) searchObsidian();
}

void ImportModel::addNote(const vaults::Note& note) {
  std::string key = noteKey(note.vault, note.path);
  notes_[key] = note;
  auto& cache = entryCache();
  auto it = cache.find(key);
  // A changed note or a renamed vault gets a new entry. The path needs no test, being part of the
  // key.
  if (it == cache.end() || it->second.first != note.modified ||
      it->second.second.workspaceName != note.vaultName) {
    search::VaultNote made{note.vault, note.vaultName, note.path, double(note.modified) / 1e9,
                           note.tags,  note.body};
    // Inserts or replaces and returns the place of the entry, so the line below reads the fresh
    // one in both cases.
    it = cache.insert_or_assign(key, std::make_pair(note.modified, search::entryOfNote(made))).first;
  }
  index_.add({it->second.second});
}

// --- the Readwise fetch -----------------------------------------------------------------------------

void ImportModel::fetchReadwise() {
  auto copy = host_.readwiseCopy ? host_.readwiseCopy() : service::ReadwiseCopy::empty();
  // Fixed before the refresh begins; the running count is shown only for a first fetch, when there
  // are no earlier highlights to look at.
  bool first = !copy->asked();
  set(loading_, true);
  cancelReading();
  auto task = std::make_shared<Task>();
  task->clock = &clock_;
  reading_ = task;
  std::weak_ptr<bool> alive = alive_;
  task->timer = clock_.after(0, [this, task, first, alive] {
    task->timer = 0;
    if (task->cancelled) return;
    set(notice_, {});
    if (!host_.readwiseRefresh) return;
    auto progress = [this, alive, task, first](size_t count) {
      // The count is set on a later turn, and the checks are made there, as the model may have
      // gone or the fetch been cancelled by then.
      clock_.after(0, [this, alive, task, first, count] {
        if (alive.lock() && first && !task->cancelled) set(fetched_, std::optional<size_t>(count));
      });
    };
    auto waiting = [this, alive, task](long long seconds) {
      clock_.after(0, [this, alive, task, seconds] {
        if (alive.lock() && !task->cancelled)
          set(notice_, std::optional<std::string>("Readwise asked us to slow down · carrying on in " +
                                                  std::to_string(seconds) + " seconds"));
      });
    };
    host_.readwiseRefresh(progress, waiting, [this, alive, task](std::optional<readwise::Problem> problem) {
      // A refresh that was cancelled by closing or by a newer reading changes nothing when it
      // ends.
      if (!alive.lock() || task->cancelled) return;
      if (reading_ == task) reading_.reset();
      if (source_ != Source::readwise) {
        // Ended under another source: the panel stops showing it as running, the results stay.
        set(loading_, false);
        set(fetched_, {});
        return;
      }
      if (!problem) {
        set(trouble_, {});
        set(notice_, {});
      } else {
        auto copy = host_.readwiseCopy ? host_.readwiseCopy() : service::ReadwiseCopy::empty();
        std::string message = host_.readwiseMessage ? host_.readwiseMessage(*problem) : std::string();
        // With an earlier copy the rows stay useful, so the failure becomes a notice with the
        // copy's date. Without one it becomes a trouble in place of the rows.
        if (auto asked = copy->asked()) {
          std::string when = host_.dateText ? host_.dateText(*asked)
                                            : cards::SheetCards::dateAndTime(sheets::Date(
                                                  std::chrono::seconds(static_cast<int64_t>(*asked))));
          set(notice_, std::optional<std::string>(message + " · showing your highlights as of " + when));
        } else {
          set(notice_, {});
          set(trouble_, std::optional<Trouble>(Trouble{troubleOfReadwise(*problem), message}));
        }
      }
      set(loading_, false);
      set(fetched_, {});
      // Runs last, to show the refreshed copy. After a failed first fetch it leaves the trouble
      // set above, since the copy hasn't been asked.
      searchReadwise();
    });
  });
}

}  // namespace importing
