/*
 * Answers an agent's requests about workspaces and sheets, mostly as JSON objects. Requests start
 * at bound(), which refuses until the application and its zazez folder are ready; findSheet then
 * turns the start of an id into a sheet, and readOf or sheetSummary builds the reply. Methods that
 * put another sheet or workspace on screen call leaveOnScreen first and stop when it gives a
 * reason. The methods ending in Then answer through a callback, at once or after work done aside,
 * so they check again what may have changed meanwhile. Drawings under way, the last finished
 * picture and the kept sheet listings are shared between requests.
 */
#include "app/agent/Agent.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unordered_map>

#include "app/canvas/CanvasEditing.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sheetstore/SheetItems.h"
#include "app/sheetstore/SheetStore.h"
#include "app/sounds/Sounds.h"
#include "app/telemetry/Telemetry.h"
#include "app/threads/Handoff.h"
#include "service/sheet_files.h"
#include "service/zazez_store.h"

namespace agent {

namespace {

// Works byte by byte, which suits the ids compared here. The cast matters: std::tolower given a
// negative char is undefined. Words and names that people write are lowered or compared through
// QString instead.
std::string lowerText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The count is taken as seconds and written in UTC, so zero gives 1970-01-01T00:00:00Z. That is 20
// characters and fits the buffer; a date that can't be converted gives an empty string.
std::string isoDate(sheets::Date date) {
  std::time_t seconds = date.time_since_epoch().count();
  std::tm utc{};
  char text[32];
  if (!gmtime_r(&seconds, &utc) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc)) return {};
  return text;
}

}  // namespace

// --- the pieces of replies -----------------------------------------------------------------------

json::Object box(double x, double y, double w, double h) {
  auto whole = [](double v) -> json::Value {
    double r = std::round(v);  // halves away from zero
    // A cast to int64_t is undefined for infinities, NaN and values out of range, so those stay
    // doubles. Below 9e15 a double still holds whole numbers exactly.
    if (!std::isfinite(r) || std::fabs(r) >= 9e15) return r;
    return static_cast<int64_t>(r);
  };
  // x and y are the middle of the box, not its corner: box(10, 20, 5, 8) gives x 13 (from 12.5), y
  // 24, w 5, h 8. Each number is rounded by itself, so an edge worked out from the reply can be
  // slightly off.
  return json::Object{{"x", whole(x + w / 2)}, {"y", whole(y + h / 2)}, {"w", whole(w)}, {"h", whole(h)}};
}

// Channels run from 0 to 1 and are clamped, so a value outside can't yield more than two digits
// and overrun the text. (1, 0.5, 0) gives #FF8000, as 127.5 rounds up to 128.
std::string hexColor(double r, double g, double b) {
  auto part = [](double v) {
    long n = std::lround(std::clamp(v, 0.0, 1.0) * 255);
    return static_cast<int>(n);
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", part(r), part(g), part(b));
  return text;
}

// Gives each id the shortest lower-case start that tells it from the others passed in, never under
// eight characters. The result holds only for this set of ids: with another thing on the sheet the
// same id may need a longer text.
std::map<sheets::Uuid, std::string> shortIds(const std::vector<sheets::Uuid>& ids) {
  // The id sharing the longest prefix with another is its neighbour in sorted order, so each
  // text is held against the two beside it only. One text per id: a repeated id is no other.
  std::vector<std::pair<std::string, sheets::Uuid>> texts;
  texts.reserve(ids.size());
  for (const auto& id : ids) texts.emplace_back(lowerText(id.to_string()), id);
  std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  texts.erase(std::unique(texts.begin(), texts.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              texts.end());
  auto shared = [](const std::string& a, const std::string& b) {
    size_t same = 0;
    while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
    return same;
  };
  std::map<sheets::Uuid, std::string> out;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& s = texts[i].first;
    // Two neighbours that agree in their first 9 characters both get 10; ids that differ within
    // the first 8 stay at 8.
    size_t n = 8;
    // The longest prefix shared with any other id, plus one, is the shortest unique one.
    if (i > 0) n = std::max(n, std::min(shared(s, texts[i - 1].first) + 1, s.size()));
    if (i + 1 < texts.size()) n = std::max(n, std::min(shared(s, texts[i + 1].first) + 1, s.size()));
    // The end is only a hint for speed. Should the ids sort differently from their texts, the map
    // still puts them in the right place.
    out.emplace_hint(out.end(), texts[i].second, s.substr(0, std::min(n, s.size())));
  }
  return out;
}

// Gives the first line that isn't blank, cut to 80 characters as a reader counts them. The line is
// trimmed only for the test, so its leading spaces stay and count. Text with nothing but blank
// lines gives an empty string.
std::string firstWords(const std::string& words) {
  QString text = QString::fromStdString(words);
  // Every line break the platform knows.
  static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
  for (const QString& line : text.split(breaks)) {
    if (line.trimmed().isEmpty()) continue;
    // Counting graphemes keeps the cut from falling inside a surrogate pair or between a letter
    // and its combining mark, which counting QChars could do.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    int count = 0;
    // Stands for lines of fewer than 80 graphemes, where the loop ends without setting it.
    qsizetype end = line.size();
    while (finder.toNextBoundary() != -1) {
      if (++count == 80) {
        end = finder.position();
        break;
      }
    }
    return line.left(end).toStdString();
  }
  return {};
}

// Serves both search and first words, so the order matters: words of strokes come before those of
// pictures, and firstWords takes its line from whichever comes first.
std::string allWords(const sheets::Sheet& sheet) {
  std::vector<std::string> pieces;
  for (const auto& stroke : sheet.strokes)
    if (stroke.text && !stroke.text->empty()) pieces.push_back(*stroke.text);
  for (const auto& image : sheet.images) {
    // A card takes the place of the picture's own title, which is used only when there is no card.
    if (image.card) {
      const auto& card = *image.card;
      std::vector<std::string> parts;
      if (!card.title.empty()) parts.push_back(card.title);
      // These four are optional, unlike title and site, so they are tested for being there rather
      // than for being empty.
      for (const auto* part : {&card.byline, &card.summary, &card.note, &card.detail})
        if (*part) parts.push_back(**part);
      if (!card.site.empty()) parts.push_back(card.site);
      std::string joined;
      for (const auto& p : parts) joined += (joined.empty() ? "" : "\n") + p;
      pieces.push_back(joined);
    } else if (image.title) {
      pieces.push_back(*image.title);
    }
  }
  std::string out;
  for (const auto& p : pieces) out += (out.empty() ? "" : "\n") + p;
  return out;
}

json::Object viewReply(const canvas::CanvasReading& model) {
  auto view = model.viewState();
  // The zoom is rounded to two decimals, so 1.2345 is told as 1.23.
  json::Object reply{{"zoom", std::round(view.zoom * 100) / 100}, {"visible", box(view.visible)}};
  QRectF everything = model.everythingBounds();
  // With a null rectangle, one without width and height, both entries are left out, so a reader of
  // the reply must not count on them.
  if (!everything.isNull()) {
    reply.set("content", box(everything));
    reply.set("everything_visible", view.visible.contains(everything));
  }
  return reply;
}

// Ink is known by what a stroke lacks. countSheet only counts such strokes and lists all the
// others as things, so a new kind of stroke content has to be added here or it passes for ink.
bool isPenStroke(const sheets::Stroke& stroke) {
  return !stroke.text && !stroke.note && !stroke.sticker && !stroke.area;
}

// Whether the sheet's picture may be drawn off the interface thread: ink alone is drawn on any
// thread, while words, notes, stickers, pictures and pins go through that thread's caches.
bool drawnOnAnyThread(const sheets::Sheet& sheet) {
  if (!sheet.images.empty() || !sheet.pins.empty() || !sheet.threads.empty()) return false;
  // One stroke of another kind rules out the whole sheet. A sheet with no strokes passes, since
  // all_of holds for an empty range.
  return std::all_of(sheet.strokes.begin(), sheet.strokes.end(), [](const sheets::Stroke& s) {
    return sheets::isPen(s.tool) && isPenStroke(s) && !s.tie;
  });
}

SheetCount countSheet(const sheets::Sheet& sheet, const std::optional<std::string>& folder) {
  // A sheet that doesn't read back gets an empty count, so its reading lists no things.
  if (!sheet.readsBack()) return {};
  SheetCount count;
  // sheetItems is given a second sheet with everything but the ink, which spares it and the copy
  // what may be a great many strokes. Whatever else sheetItems comes to need from a sheet must be
  // copied here too.
  sheets::Sheet listed;
  listed.id = sheet.id;
  listed.name = sheet.name;
  listed.created = sheet.created;
  listed.modified = sheet.modified;
  listed.canvasSize = sheet.canvasSize;
  for (const auto& s : sheet.strokes) {
    if (isPenStroke(s))
      ++count.pens;
    else
      listed.strokes.push_back(s);
  }
  listed.images = sheet.images;
  listed.groupParents = sheet.groupParents;
  listed.pins = sheet.pins;
  listed.threads = sheet.threads;
  count.things = sheets::sheetItems(listed, folder);
  return count;
}

json::Object sheetSummary(const sheets::Sheet& sheet, const AgentNeeds& app, const std::string& words) {
  const SheetCount count = countSheet(sheet, std::nullopt);
  return sheetSummary(sheet, app, words, count.pens, count.things.size());
}

// Takes counts already made, so a listing can summarise a sheet from its kept head without its
// strokes. wordsAreFirst says that words has been through firstWords and is not to be cut again.
json::Object sheetSummary(const sheets::Sheet& sheet, const AgentNeeds& app, const std::string& words,
                          uint32_t pens, size_t things, bool wordsAreFirst) {
  return json::Object{
      {"id", sheet.id.to_string()},
      {"name", sheet.name.value_or("")},
      {"folder", app.store().folder(sheet)},
      {"created", isoDate(sheet.created)},
      {"modified", isoDate(sheet.modified)},
      {"first_words", wordsAreFirst ? words : firstWords(words)},
      {"things", static_cast<int64_t>(things)},
      {"pen_strokes", static_cast<int64_t>(pens)},
      {"on_screen", sheet.id == app.sheetOnScreen()},
  };
}

// --- the running application and finding sheets --------------------------------------------------

Agent::Answer<Bound> Agent::bound() {
  // Two refusals with different advice: no application yet, or no folder chosen. Past both,
  // ZazezFolder::shared() is not null, which listWorkspaces and openWorkspace rely on when they
  // use it without a test.
  if (!app_) return vova::err(std::string("Vovadavare isn't ready yet. Try again in a moment."));
  auto* folder = sheets::ZazezFolder::shared();
  if (!folder || !folder->isChosen())
    return vova::err(std::string("Vovadavare has no zazez folder yet: open it and choose one first."));
  return app_;
}

Agent::Answer<void> Agent::reveal() {
  VOVA_TRY(app, bound());
  // The hook may be unset; the answer is still a success then.
  if (app->reveal) app->reveal();
  return {};
}

// Takes any start of an id, in either case. No ref, or an empty one, means the sheet on screen.
// That sheet comes from the canvas and not from its file, so changes not yet saved are in it.
Agent::Answer<sheets::Sheet> Agent::findSheet(const std::optional<std::string>& ref, const AgentNeeds& app) {
  if (!ref || ref->empty()) return app.canvasSheet();
  std::string wanted = lowerText(*ref);
  // The sheet on screen wins before the others are looked at, so a start it shares with a saved
  // sheet is not ambiguous.
  if (lowerText(app.sheetOnScreen().to_string()).starts_with(wanted)) return app.canvasSheet();
  std::vector<sheets::Uuid> kept;
  for (const auto& summary : app.store().summaries().value_or(std::vector<sheets::SheetSummary>{}))
    if (lowerText(summary.id.to_string()).starts_with(wanted)) kept.push_back(summary.id);
  // A sheet whose sheet.json no longer reads is named, not taken for another or for none.
  std::optional<std::string> damaged;
  if (auto unread = app.store().store().unreadable())
    for (const auto& sheet : *unread)
      if (sheet.id && lowerText(*sheet.id).starts_with(wanted)) {
        // The summaries may already have given this id. Adding it twice would turn one damaged
        // sheet into "more than one".
        if (auto id = sheets::Uuid::parse(*sheet.id);
            id && std::find(kept.begin(), kept.end(), *id) == kept.end())
          kept.push_back(*id);
        damaged = sheet.folder;
      }
  if (kept.empty()) return vova::err("No sheet with id " + *ref + ". list_sheets shows them.");
  // Ambiguity is told before damage: with ids starting 3f1 and 3f9, ref 3f is refused here even if
  // one of them is damaged, and 3f1 goes on.
  if (kept.size() > 1) return vova::err("More than one sheet's id starts with " + *ref + ".");
  if (damaged) return vova::err(app.store().unopenedText(kept.front(), *damaged));
  auto sheet = app.store().load(kept.front());
  if (!sheet) {
    // The folder names the sheet in the message; when it can't be found the id stands in for it.
    auto where = app.store().store().folder(kept.front().to_string());
    std::string folder = where && *where ? **where : kept.front().to_string();
    return vova::err(app.store().unopenedText(kept.front(), folder));
  }
  return std::move(*sheet);
}

// --- workspaces ----------------------------------------------------------------------------------

Agent::Answer<json::Value> Agent::listWorkspaces() {
  VOVA_TRY_VOID(bound());
  auto* folder = sheets::ZazezFolder::shared();
  json::Array list;
  for (const auto& workspace : folder->list()) {
    json::Object entry{{"id", workspace.id.to_string()},
                       {"name", workspace.name},
                       {"open", folder->current() && folder->current()->id == workspace.id}};
    // The path is set only when the workspace's folder resolves, so an entry without one is a
    // workspace that can't be located now.
    if (auto path = folder->workspaces().url(workspace)) entry.set("path", *path);
    list.push_back(std::move(entry));
  }
  return json::Value(std::move(list));
}

// An id has to match whole, unlike a sheet's. Names are tried only when no id matches, without
// regard to case, and the first of several equal names is taken.
Agent::Answer<json::Value> Agent::openWorkspace(const std::string& text) {
  VOVA_TRY(app, bound());
  auto* folder = sheets::ZazezFolder::shared();
  const auto& list = folder->list();
  auto found = std::find_if(list.begin(), list.end(), [&](const sheets::Workspace& w) {
    return lowerText(w.id.to_string()) == lowerText(text);
  });
  if (found == list.end())
    found = std::find_if(list.begin(), list.end(), [&](const sheets::Workspace& w) {
      return QString::fromStdString(w.name).compare(QString::fromStdString(text), Qt::CaseInsensitive) == 0;
    });
  if (found == list.end()) {
    std::string names;
    for (const auto& w : list) names += (names.empty() ? "" : ", ") + w.name;
    return vova::err("No workspace called \u201c" + text + "\u201d. There are: " + names + ".");
  }
  // A copy, because the name is needed again after openWorkspace, when found may no longer point
  // at a valid entry.
  sheets::Workspace workspace = *found;
  // Asking for the workspace already open leaves nothing, so unsaved changes can't refuse it.
  if (!folder->current() || folder->current()->id != workspace.id)
    if (auto unsaved = leaveOnScreen(*app.needs)) return vova::err(*unsaved);
  app->openWorkspace(workspace.id);
  // openWorkspace's outcome is judged by which workspace is current afterwards.
  if (!folder->current() || folder->current()->id != workspace.id)
    return vova::err("Couldn't open \u201c" + workspace.name + "\u201d: its folder can't be found.");
  return json::Value(json::Object{{"opened", workspace.name}, {"path", folder->root()}});
}

// --- sheets --------------------------------------------------------------------------------------

Agent::Answer<std::vector<json::Value>> Agent::listSheets(const std::optional<std::string>& query,
                                                          int64_t limit) {
  // Shared by this call and the callback, which may run before listSheetsThen returns or later
  // from the event loop. loop is null until someone waits, so an early answer quits nothing.
  struct Waiting {
    std::optional<Answer<std::vector<json::Value>>> answer;
    QEventLoop* loop = nullptr;
  };
  auto waiting = std::make_shared<Waiting>();
  listSheetsThen(query, limit, [waiting](Answer<std::vector<json::Value>> answer) {
    waiting->answer = std::move(answer);
    if (waiting->loop) waiting->loop->quit();
  });
  // An answer already here must skip the loop: its quit has passed, and exec would have nothing to
  // end it. While the loop runs, other events are handled too, so the application can change
  // before this returns.
  if (!waiting->answer) {
    QEventLoop loop;
    waiting->loop = &loop;
    loop.exec();
    // The loop is a local of this block, so the shared state must not keep pointing at it.
    waiting->loop = nullptr;
  }
  return std::move(*waiting->answer);
}

void Agent::listSheetsThen(const std::optional<std::string>& query, int64_t limit, ListedThen done) {
  auto app = bound();
  // done is handed the error rather than dropped, so a caller waiting in listSheets is released.
  if (!app) return done(vova::err(app.error()));
  // Unsaved changes go to the store's worker, and the listing waits for it rather than the
  // interface thread; a clean sheet is not saved at all.
  if ((*app)->saveAside)
    (*app)->saveAside();
  else
    (*app)->saveSheet();
  listSaved(query, limit, std::move(done), {});
}

// Makes the listing in passes. When a sheet has to be read aside the pass is given up, its rows
// with it, and a new one starts from the top. fresh carries the sheets read aside so far, by the
// path of their sheet.json, so each is read aside once per listing and the passes come to an end.
void Agent::listSaved(const std::optional<std::string>& query, int64_t limit, ListedThen done,
                      std::map<std::string, ListedSheet> fresh) {
  // Time may have passed since the last pass, so the application is asked for again instead of
  // being carried along.
  auto bounded = bound();
  if (!bounded) return done(vova::err(bounded.error()));
  const Bound app = *bounded;
  // Reading during a save could list a sheet as it was before, so the pass is put off until the
  // store is done.
  if (app->store().saving())
    return sheetListing_->later(
        5, [this, query, limit, done = std::move(done), fresh = std::move(fresh)]() mutable {
          listSaved(query, limit, std::move(done), std::move(fresh));
        });
  // A query of spaces alone becomes empty and lists everything, as no query does.
  std::string needle =
      query ? QString::fromStdString(*query).trimmed().toLower().toStdString() : std::string();
  std::vector<json::Value> out;
  bool onScreenListed = false;
  auto listed = app->store().summaries().value_or(std::vector<sheets::SheetSummary>{});
  // Sheets not kept are read here while they are small and few; the rest aside.
  size_t readHere = 0;
  for (const auto& summary : listed) {
    if (static_cast<int64_t>(out.size()) >= limit) break;
    // Searched and told from the canvas, not from its file or the kept listing.
    if (summary.id == app->sheetOnScreen()) {
      sheets::Sheet sheet = app->canvasSheet();
      std::string words = allWords(sheet);
      if (!needle.empty() &&
          !QString::fromStdString(words).toLower().contains(QString::fromStdString(needle)))
        continue;
      onScreenListed = true;
      out.emplace_back(sheetSummary(sheet, *app.needs, words));
      continue;
    }
    auto where = app->store().store().folder(summary.id.to_string());
    std::string folder = where && *where ? **where : summary.id.to_string();
    // The normalised path is the key for both fresh and the kept listings, so one file can't go
    // under two spellings.
    const std::string file = (std::filesystem::path(folder).lexically_normal() / "sheet.json").string();
    const ListedSheet* sheet = nullptr;
    if (auto known = fresh.find(file); known != fresh.end()) sheet = &known->second;
    auto mark = core::store::file_mark(file);
    if (!sheet) sheet = sheetListing_->kept(file, mark);
    if (!sheet) {
      // One budget covers the whole pass. With two sheets of 0.6 times kBigSheetBytes, the first
      // is read here and the second, which would make 1.2, is read aside. A file without a mark
      // goes aside as well.
      const size_t bytes = mark ? static_cast<size_t>(mark->size) : 0;
      if (!mark || readHere + bytes > sheets::SheetStore::kBigSheetBytes) {
        return sheetListing_->readAside(
            folder, [this, query, limit, file, done = std::move(done), fresh = std::move(fresh)](
                        std::optional<core::store::FileMark> mark, ListedSheet read) mutable {
              // Kept for later listings only with a mark, which kept needs to tell whether the
              // file has changed. This comes before the next line moves read away.
              if (mark) sheetListing_->keep(file, *mark, read);
              fresh.insert_or_assign(file, std::move(read));
              listSaved(query, limit, std::move(done), std::move(fresh));
            });
      }
      readHere += bytes;
      // The mark is there, since a file without one went aside above. The entry is then looked up
      // again to get a pointer to what was kept.
      sheetListing_->keep(file, *mark, ListedSheet::of(app->store().loadOrWhy(summary.id), folder));
      sheet = sheetListing_->kept(file, mark);
    }
    if (sheet->kind == ListedSheet::Kind::unopened) {
      // A sheet whose head reads but whose whole does not (too large to open, say) is told why.
      if (needle.empty())
        out.emplace_back(json::Object{{"folder", folder},
                                      {"unreadable", true},
                                      {"note", sheets::SheetStore::unopenedText(folder, sheet->why)},
                                      {"id", summary.id.to_string()}});
      continue;
    }
    // Sheets found to be none are passed over in silence, and so are those without the searched
    // words.
    if (sheet->kind == ListedSheet::Kind::none || !sheet->holds(needle)) continue;
    out.emplace_back(
        sheetSummary(sheet->head, *app.needs, sheet->firstWords, sheet->pens, sheet->things, true));
  }
  // What is kept of sheets no longer listed goes.
  if (sheetListing_->size() > listed.size()) {
    // Runs only when more is kept than listed, so a few stale entries can stay until then. The
    // paths must be built just as in the loop above, or entries still in use would be dropped.
    std::set<std::string> files;
    for (const auto& summary : listed)
      if (auto where = app->store().store().folder(summary.id.to_string()); where && *where)
        files.insert((std::filesystem::path(**where).lexically_normal() / "sheet.json").string());
    sheetListing_->keepOnly([&](const std::string& file) { return files.count(file) > 0; });
  }
  if (needle.empty()) {
    // Covers a sheet the loop didn't come to, such as a new one that has not been saved yet.
    if (!onScreenListed) out.insert(out.begin(), sheetSummary(app->canvasSheet(), *app.needs, ""));
    // Folders whose sheet.json does not read are told as such; their words can't be searched.
    if (auto unread = app->store().store().unreadable())
      for (const auto& sheet : *unread) {
        if (static_cast<int64_t>(out.size()) >= limit) break;
        // An id that doesn't parse leaves this empty, yet its raw text still goes into the entry.
        std::optional<sheets::Uuid> id;
        if (sheet.id)
          if (auto parsed = sheets::Uuid::parse(*sheet.id)) id = *parsed;
        json::Object entry{{"folder", sheet.folder},
                           {"unreadable", true},
                           {"note", app->store().unopenedText(id, sheet.folder)}};
        if (sheet.id) entry.set("id", *sheet.id);
        out.emplace_back(std::move(entry));
      }
  }
  done(std::move(out));
}

Agent::Answer<Agent::Reading> Agent::read(const std::optional<std::string>& ref, bool full, bool picture) {
  VOVA_TRY(app, bound());
  VOVA_TRY(sheet, findSheet(ref, *app.needs));
  Reading reading = readOf(app, sheet, full);
  // Draws before returning, so the caller waits for heavy ink; readThen is the form that doesn't.
  if (picture) reading.picture = canvas::renderImage(sheet, 720);
  return reading;
}

namespace {
// Pictures of ink being drawn on threads of their own.
std::atomic<int> drawingsAside{0};
}  // namespace

// Calls done once on every path: at once for errors, readings without a picture, sheets that must
// be drawn here and ink drawn before; otherwise from the drawing or from the timer, whichever is
// first.
void Agent::readThen(const std::optional<std::string>& ref, bool full, bool picture, Then<Reading> done) {
  auto app = bound();
  if (!app) return done(vova::err(app.error()));
  auto sheet = findSheet(ref, *app->needs);
  if (!sheet) return done(vova::err(sheet.error()));
  Reading reading = readOf(*app, *sheet, full);
  if (!picture) return done(std::move(reading));
  if (!drawnOnAnyThread(*sheet)) {
    reading.picture = canvas::renderImage(*sheet, 720);
    return done(std::move(reading));
  }
  // The picture of the same ink drawn before, whose drawing outlasted its reading, is given now.
  if (drawnPicture_ && sameInk(drawnPicture_->sheet, *sheet)) {
    // The picture stays kept after it is given, so further readings of unchanged ink get it too.
    reading.picture = drawnPicture_->picture;
    return done(std::move(reading));
  }
  // Held by both the drawing's list and the timer. Whichever comes first sets answered and calls
  // done; the other then finds it set and does nothing.
  auto waiting = std::make_shared<Waiting>(Waiting{std::move(reading), std::move(done), false});
  // One drawing of the same ink at a time, however many readings wait for it.
  if (!drawing_ || !sameInk(drawing_->sheet, *sheet)) {
    // The sheet can be moved in, as the reading was built from it above. If other ink was being
    // drawn, drawing_ just moves on: the older drawing is held by its thread and still answers
    // those waiting for it.
    auto drawing = std::make_shared<Drawing>();
    drawing->sheet = std::move(*sheet);
    drawing_ = drawing;
    // On a thread of its own, not the global pool, which the application's end waits for:
    // ink of millions of points can take minutes to draw.
    drawingsAside.fetch_add(1);
    // The thread outlives this call and perhaps the agent. It only carries this and context along;
    // neither is used before the posted part runs.
    std::thread([this, drawing, context = QPointer<QObject>(context_.get())] {
      auto drawn = std::make_shared<std::optional<QByteArray>>(canvas::renderImage(drawing->sheet, 720));
      drawingsAside.fetch_sub(1);
      // With the application object gone there is nowhere to post, and the picture is dropped.
      if (QCoreApplication* qapp = QCoreApplication::instance())
        threads::post(qapp, [this, drawing, drawn, context] {
          // context is null once the agent's own object is gone. This test must come before any
          // use of this.
          if (!context) return;
          // A reading of other ink may have put a newer drawing here, which must stay.
          if (drawing_ == drawing) drawing_.reset();
          auto waiting = std::move(drawing->waiting);
          // Kept even when the timer has answered all who waited, which is what lets a later
          // reading find it. A failed drawing leaves the earlier picture in place.
          if (*drawn) drawnPicture_ = DrawnPicture{std::move(drawing->sheet), **drawn};
          drawing->sheet = {};
          for (auto& one : waiting) {
            if (std::exchange(one->answered, true)) continue;
            one->reading.picture = *drawn;
            one->done(std::move(one->reading));
          }
        });
    }).detach();
  }
  // Adding after the thread has started is in order: the thread reads only the drawing's sheet,
  // and the list is taken in the posted part, which runs from the event loop after this call.
  drawing_->waiting.push_back(waiting);
  // The agent is not kept waiting for ink that takes long to draw; the reply says where the
  // picture is.
  QTimer::singleShot(longestDrawing, context_.get(), [waiting] {
    if (std::exchange(waiting->answered, true)) return;
    waiting->reading.reply.set(
        "picture",
        "Not drawn yet: the sheet's ink is heavy and its picture is still being drawn. "
        "read_sheet again in a while shows it.");
    waiting->done(std::move(waiting->reading));
  });
}

// The count drops as soon as a picture is drawn, before it is posted, so false does not mean that
// the waiting readings have been answered.
bool Agent::drawingAside() { return drawingsAside.load() > 0; }

// Tells whether a picture of one sheet can serve for the other. Strokes are compared place by
// place, so the same strokes in another order count as different ink.
bool Agent::sameInk(const sheets::Sheet& a, const sheets::Sheet& b) {
  // Equal sizes make the shared index below valid for b. The last test keeps out sheets with more
  // than ink, whose other parts are not compared; readThen has put b through it before asking.
  if (a.id != b.id || a.strokes.size() != b.strokes.size() || !drawnOnAnyThread(a)) return false;
  for (size_t i = 0; i < a.strokes.size(); ++i)
    if (a.strokes[i].z != b.strokes[i].z || !sheets::sameButDepth(a.strokes[i], b.strokes[i])) return false;
  return true;
}

Agent::Reading Agent::readOf(const Bound& app, const sheets::Sheet& sheet, bool full) {
  bool onScreen = sheet.id == app->sheetOnScreen();
  Reading reading;
  std::string folder = app->store().folder(sheet);
  SheetCount count = countSheet(sheet, folder);
  std::vector<sheets::SheetItem> items = std::move(count.things);
  reading.reply = sheetSummary(sheet, *app.needs, allWords(sheet), count.pens, items.size());

  // Ids of ink strokes go in too, though ink isn't listed as things, so a short id can't also be
  // the start of a stroke's id.
  std::vector<sheets::Uuid> ids;
  for (const auto& stroke : sheet.strokes)
    if (stroke.key) ids.push_back(*stroke.key);
  for (const auto& image : sheet.images) ids.push_back(image.id);
  auto shortened = shortIds(ids);
  // An id that isn't among the sheet's strokes and pictures, such as the thing of a pin whose
  // thing is gone, is written in full.
  auto named = [&](const sheets::Uuid& id) {
    auto found = shortened.find(id);
    return found != shortened.end() ? found->second : id.to_string();
  };

  // Each thing's drawn box, found by its id; the last of a repeated id counts, pictures after strokes.
  std::unordered_map<sheets::Uuid, std::pair<bool, size_t>> at;
  // The pair tells where to look: false for an index into strokes, true for one into images.
  for (size_t i = 0; i < sheet.strokes.size(); ++i)
    if (sheet.strokes[i].key) at.insert_or_assign(*sheet.strokes[i].key, std::pair(false, i));
  for (size_t i = 0; i < sheet.images.size(); ++i)
    at.insert_or_assign(sheet.images[i].id, std::pair(true, i));
  json::Array things;
  for (const auto& item : items) {
    std::optional<QRectF> drawn;
    if (auto found = at.find(item.id); found != at.end())
      drawn = found->second.first ? std::optional(canvas::coveredRect(sheet.images[found->second.second]))
                                  : canvas::bounds(sheet.strokes[found->second.second]);
    // The box is what is drawn where that is known; otherwise the item's own frame is told.
    json::Object entry = drawn ? box(*drawn) : box(item.frame.x, item.frame.y, item.frame.w, item.frame.h);
    entry.set("id", named(item.id));
    entry.set("kind", std::string(sheets::rawValue(item.kind)));
    if (full) {
      if (item.text) entry.set("text", *item.text);
      if (item.title) entry.set("title", *item.title);
      if (item.link) entry.set("link", *item.link);
      if (item.path) entry.set("path", *item.path);
    } else {
      entry.set("label", item.label);
    }
    // Groups are cut to a plain eight characters and not lengthened as things' ids are.
    if (item.group) entry.set("group", lowerText(item.group->to_string()).substr(0, 8));
    things.push_back(std::move(entry));
  }
  reading.reply.set("things", std::move(things));

  // Threads join pins, but the reply speaks of things. With pin P on thing A and pin Q on thing B,
  // a thread from P to Q is told as from A to B.
  std::map<sheets::Uuid, sheets::Uuid> pinned;
  for (const auto& pin : sheet.pins) pinned[pin.id] = pin.thing;
  json::Array threads;
  for (const auto& thread : sheet.threads) {
    auto from = pinned.find(thread.from), to = pinned.find(thread.to);
    // A thread with a missing pin has no thing to name at that end and is left out.
    if (from == pinned.end() || to == pinned.end()) continue;
    json::Object entry{{"from", named(from->second)},
                       {"to", named(to->second)},
                       {"color", hexColor(thread.color.r, thread.color.g, thread.color.b)}};
    if (thread.label) entry.set("label", *thread.label);
    if (thread.arrow.value_or(false)) entry.set("arrow", true);
    threads.push_back(std::move(entry));
  }
  if (!threads.empty()) reading.reply.set("threads", std::move(threads));

  reading.reply.set("screen", json::Object{{"w", sheet.canvasSize.w}, {"h", sheet.canvasSize.h}});
  // The canvas shows only the sheet on screen, so its view would be wrong for another.
  if (onScreen) reading.reply.set("view", viewReply(app->canvas()));
  if (full) reading.markdown = sheets::sheetMarkdown(sheet, folder);
  return reading;
}

Agent::Answer<std::optional<std::string>> Agent::readSheet(const std::optional<std::string>& sheet,
                                                           bool full) {
  VOVA_TRY(reading, read(sheet, full, false));
  // Markdown is made only for a full reading, so without full the answer is a success holding
  // nothing.
  if (!reading.markdown || reading.markdown->empty()) return std::optional<std::string>();
  return reading.markdown;
}

Agent::Answer<json::Value> Agent::openSheet(const std::string& ref) {
  VOVA_TRY(app, bound());
  VOVA_TRY(sheet, findSheet(ref, *app.needs));
  // A sheet already on screen is neither left nor loaded again, so asking for it keeps its unsaved
  // changes and its view.
  if (sheet.id != app->sheetOnScreen()) {
    if (auto unsaved = leaveOnScreen(*app.needs)) return vova::err(*unsaved);
    app->openSheet(sheet.id);
  }
  return json::Value(json::Object{{"opened", sheet.id.to_string()}, {"view", viewReply(app->canvas())}});
}

namespace {

// The one sheet `ref` names when it is not on screen and its sheet.json is too big to read on
// the interface thread; none otherwise, and for every failure, which findSheet tells.
std::optional<sheets::Uuid> bigSheetNamed(const std::string& ref, const AgentNeeds& app) {
  // Follows findSheet's order of tests without loading anything. Whenever it gives none,
  // openSheetThen goes through openSheet, where findSheet does the work or words the error.
  std::string wanted = lowerText(ref);
  // The test for empty text is needed, since every id starts with the empty string.
  if (wanted.empty() || lowerText(app.sheetOnScreen().to_string()).starts_with(wanted)) return std::nullopt;
  std::optional<sheets::Uuid> found;
  for (const auto& summary : app.store().summaries().value_or(std::vector<sheets::SheetSummary>{}))
    if (lowerText(summary.id.to_string()).starts_with(wanted)) {
      // A second match means an ambiguous ref, left for findSheet to refuse.
      if (found) return std::nullopt;
      found = summary.id;
    }
  if (!found) return std::nullopt;
  if (auto unread = app.store().store().unreadable())
    for (const auto& sheet : *unread)
      if (sheet.id && lowerText(*sheet.id).starts_with(wanted)) return std::nullopt;
  auto where = app.store().store().folder(found->to_string());
  if (!where || !*where) return std::nullopt;
  std::error_code unknown;
  auto bytes = std::filesystem::file_size(std::filesystem::path(**where) / "sheet.json", unknown);
  // The form of file_size with an error code doesn't throw; a file whose size can't be told takes
  // the ordinary way.
  if (unknown || bytes < sheets::SheetStore::kBigSheetBytes) return std::nullopt;
  return found;
}

}  // namespace

void Agent::openSheetThen(const std::string& ref, Then<json::Value> done) {
  auto app = bound();
  if (!app) return done(vova::err(app.error()));
  auto id = (*app)->openSheetAside ? bigSheetNamed(ref, *app->needs) : std::nullopt;
  if (!id) return done(openSheet(ref));
  // Done before the load begins, so a refusal leaves the sheet on screen as it is.
  if (auto unsaved = leaveOnScreen(*app->needs)) return done(vova::err(*unsaved));
  (*app)->openSheetAside(*id, [this, id = *id, done,
                               context = QPointer<QObject>(context_.get())](std::optional<std::string> why) {
    // The load may end after the agent is gone, so this comes before any use of this.
    if (!context) return;
    if (why) return done(vova::err(*why));
    // The application may have changed while the sheet was loading, so the view is taken from a
    // fresh bound().
    auto app = bound();
    if (!app) return done(vova::err(app.error()));
    done(json::Value(json::Object{{"opened", id.to_string()}, {"view", viewReply((*app)->canvas())}}));
  });
}

Agent::Answer<json::Value> Agent::newSheet() {
  VOVA_TRY(app, bound());
  if (auto unsaved = leaveOnScreen(*app.needs)) return vova::err(*unsaved);
  app->newSheet();
  // Sets a fixed starting view, so the one in the reply doesn't hang on the sheet shown before. It
  // must follow newSheet to act on the new sheet.
  app->canvas().setView(false, 1, QPointF(0, 0));
  return json::Value(json::Object{{"created", app->sheetOnScreen().to_string()},
                                  {"view", viewReply(app->canvas())},
                                  {"note", "It's on screen, and saved once something's on it."}});
}

Agent::Answer<json::Value> Agent::deleteSheet(const std::string& ref) {
  VOVA_TRY(app, bound());
  // Loading the sheet first means that a ref with no match, several matches or a damaged sheet
  // stops here with findSheet's message, before anything is moved.
  VOVA_TRY(sheet, findSheet(ref, *app.needs));
  // The Trash keeps the sheet on screen as it is there, or it stays.
  if (auto unsaved = saveOnScreen(*app.needs); unsaved && sheet.id == app->sheetOnScreen())
    return vova::err(*unsaved + " It stays, changes and all, so nothing was deleted.");
  // Looked up before the deletion, for the message should it fail.
  auto folder = app->store().store().folder(sheet.id.to_string());
  if (!app->deleteSheet(sheet.id))
    return vova::err("Couldn't move " + (folder && *folder ? **folder : sheet.id.to_string()) +
                     " to the Trash, so the sheet is still there.");
  return json::Value(json::Object{{"deleted", sheet.id.to_string()}, {"note", "Moved to the Trash."}});
}

// Acts on the sheet on screen, whichever the agent read last, and so the reply names that sheet.
Agent::Answer<json::Value> Agent::step(bool back) {
  VOVA_TRY(app, bound());
  auto& model = app->canvas();
  if (back)
    model.undo();
  else
    model.redo();
  // A failed save is told as an error although the step stays taken, so a caller that simply
  // repeats the request takes a second step.
  if (auto unsaved = saveOnScreen(*app.needs))
    return vova::err(*unsaved + " The step is taken on screen, and saved with the next save that works.");
  return json::Value(
      json::Object{{back ? "undone" : "redone", true}, {"sheet", app->sheetOnScreen().to_string()}});
}

Agent::Answer<json::Value> Agent::undo() { return step(true); }
Agent::Answer<json::Value> Agent::redo() { return step(false); }

}  // namespace agent
