// The one object through which AI agents and the desktop's scripted actions act on the user's
// workspaces and the sheet on screen. It holds nothing but a weak link to what it is given of the
// running application (AgentNeeds);
// every failure is the text the agent or the user is to read. Main thread only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/agent/AgentNeeds.h"
#include "app/agent/AgentOperations.h"
#include "app/agent/Mcp.h"
#include "app/agent/SheetListing.h"
#include "app/sheets/Layers.h"
#include "app/sheets/Sheet.h"
#include "app/sheetstore/SheetItems.h"

namespace sheets {
class SheetEdits;
}

namespace canvas {
class CanvasEditing;
class CanvasReading;
struct StickerGroup;
}  // namespace canvas
namespace web {
class Web;
}

namespace agent {

namespace json = core::json;

using sheets::Layers::Item;
template <class T>
using Answer = vova::Result<T, std::string>;
template <class T>
using Then = std::function<void(shell::AgentOperations::Answer<T>)>;

// What an editing body answers: the things it placed, in order, and further reply keys.
struct Placed {
  std::vector<sheets::Uuid> ids;
  json::Object extra;
};

// A thing on the sheet on screen with its box, in the sheet's reading order.
struct OnScreen {
  sheets::SheetItem item;
  QRectF box;
};

// The short ids (as shortIds gives them) of the things of a list that changes a little from call
// to call: the ids are kept sorted, so naming a few costs what looking up those few costs, and a
// list that differs from the last by a few things costs as many changes to what is kept.
class ShortNames {
 public:
  // The things now, in the order they are listed.
  void follow(const std::vector<OnScreen>& things);
  // The id's short text among those things; its whole text when it is none of them.
  std::string of(const sheets::Uuid& id) const;
  // Ids put into and taken out of the sorted ones so far.
  size_t changes() const { return changes_; }

 private:
  std::vector<sheets::Uuid> listed_;       // as last followed
  std::map<sheets::Uuid, size_t> sorted_;  // each id, with how many things hold it
  size_t changes_ = 0;
};

// The things on screen while a build places its things one after another. Placing only moves
// things, which changes their boxes and so their reading order but not what they are: the sheet
// is read once, in its own order, and each later look measures again what moved and sorts as the
// sheet's listing does. Anything else changed, or an order that is not the listing's, reads the
// sheet again.
class PlacingThings {
 public:
  explicit PlacingThings(canvas::CanvasEditing& model) : model_(model) {}
  // What thingsOnScreen(model) answers now.
  const std::vector<OnScreen>& now();
  canvas::CanvasEditing& model() const { return model_; }
  // For tests: the things compared with the canvas, and those copied into the list, so far.
  size_t compared() const { return compared_; }
  size_t copied() const { return copied_; }

 private:
  struct Entry {
    OnScreen thing;
    bool image = false;
    size_t index = 0;  // in the canvas's strokes or pictures
    // As last measured.
    sheets::Stroke stroke;
    sheets::SheetImage picture;
  };
  void read();
  bool follow();
  // Lists the things put at the end of the canvas's strokes and pictures since the last look.
  bool followAppended();
  // listed_ in the order of the nodes at `order`, of which those marked in `measured` changed:
  // the others are moved from where they were listed, not copied.
  void relist(std::vector<size_t> order, const std::vector<bool>& measured);
  canvas::CanvasEditing& model_;
  std::vector<Entry> nodes_;  // in the sheet's own order; empty: read every time
  std::vector<OnScreen> listed_;
  std::vector<size_t> order_;  // the node of each thing listed, while nodes_ are kept
  size_t strokes_ = 0, images_ = 0;
  std::vector<std::pair<sheets::Uuid, sheets::Uuid>> groups_;
  bool read_ = false;
  std::optional<uint64_t> seen_;  // the canvas's count of changes at the last look
  size_t compared_ = 0, copied_ = 0;
};

// The running application as the agent reaches it: nothing once its owner has gone.
struct Bound {
  QPointer<QObject> owner;
  std::shared_ptr<const AgentNeeds> needs;
  explicit operator bool() const { return owner && needs; }
  const AgentNeeds* operator->() const { return needs.get(); }
};

// One editing call while it runs: the refs it named and the things it added.
struct Run {
  Bound app;
  std::map<std::string, sheets::Uuid> refs;
  std::set<sheets::Uuid> added;
  // Every thing on the sheet when the run began, kept only when some were out of reach (the
  // document may not hold them all): otherwise the rollback answers them.
  std::optional<std::set<sheets::Uuid>> before;
  int64_t mark = 0;
  bool farBefore = false;    // something on it was already out of the reach a call may take things to
  bool savedBefore = false;  // the sheet on screen had no unsaved changes when the run began
  double zoom = 1;           // the view when the run began
  QPointF offset;
  bool over = false;                       // answered: whatever it still waits for is dropped
  std::unique_ptr<PlacingThings> placing;  // while a build places its things
  PlacingThings* listing = nullptr;        // the agent's, kept from call to call
  ShortNames* names = nullptr;             // the agent's, kept from call to call
  std::vector<std::string> told;           // what the user was told of things added, for the answer
  canvas::CanvasEditing& model() const;
};
using Body = std::function<void(const std::shared_ptr<Run>&, Then<Placed>)>;

class Agent : public shell::AgentOperations {
 public:
  Agent();
  ~Agent() override;
  void bind(AgentNeeds needs);

  Answer<void> reveal() override;
  // The application while it lives and has a zazez folder; else why not.
  Answer<Bound> bound();
  // The sheet on screen for none or the empty text, else the one sheet whose id starts with `ref`.
  Answer<sheets::Sheet> findSheet(const std::optional<std::string>& ref, const AgentNeeds& app);

  Answer<json::Value> listWorkspaces();
  Answer<json::Value> openWorkspace(const std::string& text);
  // Waits for a sheet read aside; listSheetsThen does not.
  Answer<std::vector<json::Value>> listSheets(const std::optional<std::string>& query,
                                              int64_t limit) override;
  void listSheetsThen(const std::optional<std::string>& query, int64_t limit, ListedThen done) override;
  struct Reading {
    json::Object reply;
    std::optional<std::string> markdown;  // with `full`
    std::optional<QByteArray> picture;    // PNG; none for a sheet with nothing to draw
  };
  Answer<Reading> read(const std::optional<std::string>& ref, bool full, bool picture = true);
  // As read, the picture drawn on the pool: a line of millions of points takes seconds to draw,
  // which would hold the interface thread. `done` is called on the main thread.
  void readThen(const std::optional<std::string>& ref, bool full, bool picture, Then<Reading> done);
  // How long readThen waits for a picture drawn aside before it answers without it, saying so,
  // in ms; the picture, once drawn, is given to the next reading of the same ink at once.
  static inline int longestDrawing = 1500;
  // Whether a picture of ink is still being drawn aside: the application's end does not wait for
  // it (it takes minutes for a line of millions of points).
  static bool drawingAside();
  Answer<std::optional<std::string>> readSheet(const std::optional<std::string>& sheet, bool full) override;
  Answer<json::Value> openSheet(const std::string& ref) override;
  // The same, a big sheet read on another thread: the answer comes once it is on screen.
  void openSheetThen(const std::string& ref, Then<json::Value> done);
  Answer<json::Value> newSheet() override;
  Answer<json::Value> deleteSheet(const std::string& ref);
  // One step of the sheet on screen's history, as the canvas's own keys take it; then saved.
  Answer<json::Value> undo();
  Answer<json::Value> redo();

  // --- editing calls: each one undo step, queued behind the one before ---------------------
  // Opens `sheet` when given, runs `body` as one undo step and answers the placed reply; a
  // failure rolls the call back. Calls run one after another; the next starts when one ends.
  void runEdit(const std::optional<std::string>& sheet, Body body, Then<json::Value> done);
  void build(const Args& args, Then<json::Value> done);
  void add(const std::optional<std::string>& sheet, const json::Object& arguments,
           Then<json::Value> done) override;
  void move(const Args& args, Then<json::Value> done);
  void resize(const std::string& id, double width, std::optional<double> height,
              const std::optional<std::string>& sheet, Then<json::Value> done);
  void editText(const std::string& id, const std::string& text, const std::optional<std::string>& sheet,
                Then<json::Value> done);
  // delete, group and ungroup
  enum class Structure { remove, group, ungroup };
  void structure(Structure what, const std::vector<std::string>& ids, const std::optional<std::string>& sheet,
                 Then<json::Value> done);
  void connect(std::vector<json::Object> pairs, const std::optional<std::string>& sheet,
               Then<json::Value> done);
  void disconnect(const std::string& from, const std::string& to, const std::optional<std::string>& sheet,
                  Then<json::Value> done);
  void arrange(const std::vector<std::string>& ids, bool toFront, const std::optional<std::string>& sheet,
               Then<json::Value> done);
  void layout(const Args& args, Then<json::Value> done);

  // --- the view ----------------------------------------------------------------------------------
  Answer<json::Value> view(const Args& args);
  Answer<json::Value> show(const Args& args);

  // --- stickers ----------------------------------------------------------------------------------
  struct StickerListing {
    json::Object reply;
    std::optional<QByteArray> picture;  // PNG
  };
  Answer<StickerListing> listStickers(const std::optional<std::string>& group);

  // --- the pieces the bodies share ------------------------------------------------------------
  // The thing a ref of this call, or a unique id prefix, names on the sheet on screen.
  static Answer<Item> thing(const std::string& text, Run& run);
  static Answer<sheets::Uuid> thingID(const std::string& text, Run& run);
  // Adds one described thing at the view middle; answers its id.
  void addThing(const Args& thing, const std::shared_ptr<Run>& run, Then<sheets::Uuid> done);
  // Moves the thing to x/y, beside another, or into free space.
  static Answer<void> placeBeside(const sheets::Uuid& id, const Args& args,
                                  const std::set<sheets::Uuid>& ignore, Run& run);
  static Answer<sheets::Uuid> addThread(const Args& thread, Run& run);
  static Answer<void> applyLayout(const std::vector<sheets::Uuid>& ids, const std::string& style,
                                  std::optional<int64_t> columns, std::optional<QPointF> middle, double gap,
                                  const sheets::RGBA& colour, canvas::CanvasEditing& model);
  static Answer<QSizeF> planLayout(const std::vector<sheets::Uuid>& ids, const std::string& style,
                                   std::optional<int64_t> columns, double gap, canvas::CanvasEditing& model);
  // Calls `done` once no link card among `ids` is loading, or after `seconds` on the zazez's clock.
  void waitForCards(const std::vector<sheets::Uuid>& ids, const std::shared_ptr<Run>& run, double seconds,
                    std::function<void()> done);
  // The user's sticker id for a group (the first when none) and a number from 1.
  static Answer<std::string> stickerID(const std::optional<std::string>& group, std::optional<double> number);
  // The zazez folder file a path names, canonical; else why not.
  static Answer<std::string> localFile(const std::string& path);

  // The loader of pictures by address; made when first needed.
  web::Web& web();

 private:
  Answer<json::Value> step(bool back);
  void startRun(const std::optional<std::string>& sheet, const Body& body, const Then<json::Value>& done);
  void endRun(const std::shared_ptr<Run>& run, Answer<Placed> result, const Then<json::Value>& done);
  void nextRun();
  // The sheet on screen is about to be left: the open run is rolled back on it and fails.
  void leaving();
  void addBody(const Args& args, const std::shared_ptr<Run>& run, Then<Placed> done);
  void buildThings(const Args& args, const std::shared_ptr<Run>& run, Then<std::vector<sheets::Uuid>> done);
  // The listing once the sheet on screen is saved, with `fresh` read aside for it.
  void listSaved(const std::optional<std::string>& query, int64_t limit, ListedThen done,
                 std::map<std::string, ListedSheet> fresh);
  // All read_sheet tells of `sheet` but its picture.
  Reading readOf(const Bound& app, const sheets::Sheet& sheet, bool full);
  Bound app_;
  std::deque<std::function<void()>> waiting_;
  bool running_ = false;
  double savedAt_ = -1e9;      // when an edit last saved the sheet on screen at once
  std::shared_ptr<Run> open_;  // the run that has begun and not yet answered
  Then<json::Value> openEnded_;
  std::unique_ptr<QObject> context_;  // timers of this agent die with it
  // The last picture read_sheet drew aside, with the ink it was drawn from (points shared).
  struct DrawnPicture {
    sheets::Sheet sheet;
    QByteArray picture;
  };
  std::optional<DrawnPicture> drawnPicture_;
  // The picture being drawn aside and the readings waiting for it; main thread, but for `sheet`,
  // which the drawing reads and nothing changes until it has posted.
  struct Waiting {
    Reading reading;
    Then<Reading> done;
    bool answered = false;
  };
  struct Drawing {
    sheets::Sheet sheet;
    std::vector<std::shared_ptr<Waiting>> waiting;
  };
  std::shared_ptr<Drawing> drawing_;
  // Whether two sheets of ink alone draw the same picture.
  static bool sameInk(const sheets::Sheet& a, const sheets::Sheet& b);

  std::unique_ptr<web::Web> web_;
  // The things on screen as the last call left them, so that a stream of edits lists only what
  // each changed.
  std::unique_ptr<PlacingThings> listing_;
  // The short ids of the things on screen, kept for the same.
  ShortNames names_;
  std::unique_ptr<SheetListing> sheetListing_ = std::make_unique<SheetListing>();
  // Whether the canvas's strokes and pictures were within reach as the last run ended, at which
  // count of their changes: a run that starts on them unchanged does not look at them all again.
  struct Reached {
    const sheets::SheetEdits* edits = nullptr;
    uint64_t things = 0;
    bool within = false;
  };
  std::optional<Reached> reached_;
};

// How many times a run has looked at every stroke and picture for their reach. For tests.
uint64_t reachWalks();
// The bytes of sheet text the listings of the things on screen have written. For tests.
uint64_t listedBytes();
// How many times the ids of every stroke and picture were gathered (thingIds). For tests.
uint64_t thingIdSets();

// --- the pieces of replies -----------------------------------------------------------------------

// {"x", "y" (the middle), "w", "h"}, each rounded half away from zero.
json::Object box(double x, double y, double w, double h);
inline json::Object box(const QRectF& r) { return box(r.x(), r.y(), r.width(), r.height()); }
// "#RRGGBB" of components from 0 to 1.
std::string hexColor(double r, double g, double b);
// Each id's lower-case text cut to the shortest length, at least 8, no other id shares.
std::map<sheets::Uuid, std::string> shortIds(const std::vector<sheets::Uuid>& ids);
// The first line of `words` with anything but spaces on it, cut to 80 characters.
std::string firstWords(const std::string& words);
// Every words text of the sheet, one per line: strokes' texts, then cards' texts or titles.
std::string allWords(const sheets::Sheet& sheet);
// The zoom, the part of the sheet on screen and, when anything is on it, the box of everything
// and whether all of it shows.
json::Object viewReply(const canvas::CanvasReading& model);
// The sheet as list_sheets and read_sheet give it.
json::Object sheetSummary(const sheets::Sheet& sheet, const AgentNeeds& app, const std::string& words);
// The same with its `pens` and `things` already counted; `wordsAreFirst`: `words` are its first words.
json::Object sheetSummary(const sheets::Sheet& sheet, const AgentNeeds& app, const std::string& words,
                          uint32_t pens, size_t things, bool wordsAreFirst = false);
// Whether the stroke is plain ink, which the sheet's things never list.
bool isPenStroke(const sheets::Stroke& stroke);
// A sheet's things (pictures' paths below `folder`) and its pen strokes, counted from the sheet
// as the core counts them in its text: none of either when that text would not read again (a
// number that isn't finite, say).
struct SheetCount {
  std::vector<sheets::SheetItem> things;
  uint32_t pens = 0;
};
SheetCount countSheet(const sheets::Sheet& sheet, const std::optional<std::string>& folder);

// A colour name of the pins, or six hexadecimal digits with any "#" and spaces round them.
vova::Result<sheets::RGBA, std::string> parseColor(const std::string& text);
// The sticky-note papers, by name.
const std::vector<std::pair<std::string, sheets::RGBA>>& notePapers();
// Past this many points from the sheet's middle, or this large, a thing's pixels at the closest
// zoom no longer fit the whole numbers it is drawn with; the view goes no further either.
inline constexpr double kReach = 1e8;
// A number argument that, when given, reads as a number and is finite.
vova::Result<std::optional<double>, std::string> finite(const Args& args, std::string_view key);
// A size argument that, when given, is finite and above 0.
vova::Result<std::optional<double>, std::string> positive(const Args& args, std::string_view key);

// The ids of every stroke with a key and every picture on the canvas.
std::set<sheets::Uuid> thingIds(const canvas::CanvasReading& model);
// The things on the canvas with their boxes, in reading order.
std::vector<OnScreen> thingsOnScreen(canvas::CanvasEditing& model);
// The middle of the first room of `size` in `view`, scanning rows from its top-left corner
// (y up) past every thing but areas and those in `ignore`.
QPointF freeSpace(const std::vector<OnScreen>& things, const std::set<sheets::Uuid>& ignore,
                  const QRectF& view, double width, double height);
// The same answer by trying every obstacle at every step: the measure of the one above.
QPointF freeSpaceScan(const std::vector<OnScreen>& things, const std::set<sheets::Uuid>& ignore,
                      const QRectF& view, double width, double height);
// Where the placed things ended up, what they overlap and whether any is off screen.
json::Object placedReply(const std::vector<sheets::Uuid>& placed, canvas::CanvasEditing& model,
                         const std::map<std::string, sheets::Uuid>& refs, PlacingThings* listing = nullptr,
                         ShortNames* names = nullptr);
// Saves the sheet on screen; why not, when it could not be saved.
std::optional<std::string> saveOnScreen(const AgentNeeds& app);
// Saves the sheet on screen before another sheet or workspace takes its place; when it could not
// be saved, why, and that it stays and nothing else was done.
std::optional<std::string> leaveOnScreen(const AgentNeeds& app);
// The view changed to show everything when something is out of sight; {"view": …}.
json::Object fitAfterChanges(canvas::CanvasEditing& model);

// The sticker group of that name in any case, or the first; else why not.
vova::Result<const canvas::StickerGroup*, std::string> stickerGroup(const std::optional<std::string>& name);
// The numbered picture of a sticker group: 96-point cells over 18-point labels, 8 across.
std::optional<QByteArray> stickerSheet(const canvas::StickerGroup& group);
QImage drawStickerSheet(const canvas::StickerGroup& group);

}  // namespace agent
