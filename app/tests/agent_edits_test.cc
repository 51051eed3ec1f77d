// The agent's editing, adding, placing and view tools through the tool table, on a real
// controller and sheet folder with an offscreen canvas of 1000 × 800 points at zoom 1.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>

#include "app/agent/Agent.h"
#include "app/agent/Mcp.h"
#include "app/agent/Tools.h"
#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasView.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/AutosavePace.h"
#include "app/shell/Shortcuts.h"
#include "app/shell/ZazezController.h"
#include "app/sounds/Sounds.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/declared_png.h"
#include "app/tests/fake_service.h"
#include "app/tests/image_difference.h"
#include "app/tests/process_support.h"
#include "app/tests/qt_support.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/store/files.h"

namespace agent {
namespace agent_edits_test {

namespace fs = std::filesystem;
using sheets::Uuid;

// Encodes a picture of one flat colour as PNG bytes. Format_ARGB32 gives it an alpha channel, and
// the pixel size is what most callers depend on, since boxes and proportions on the sheet are
// checked against it.
QByteArray png(int w, int h, QColor colour = Qt::red) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  return apptest::pngOf(image);
}

// Text that is not a JSON object records a test failure and yields an empty object, so the caller
// still gets something to run a tool with instead of reading through an empty result. A typing
// slip in a test's arguments therefore shows twice: here with the text itself, and again as
// whatever the tool says about having no arguments.
json::Object object(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v && v->is_object()) << text;
  return v && v->is_object() ? *v->if_object() : json::Object{};
}

// Writes a value on one line, so that whole answers can be compared with a literal string. Such a
// comparison also fixes the order of the keys and the way numbers are written, as in the visible
// rectangle checked in TheView.
std::string text(const json::Value& v) { return json::to_text(v, json::Layout::Compact); }

// Link previews that answer when the test says.
struct HeldPreviews : canvas::LinkCards::Fetcher {
  // While true, a preview answers inside the request, so add_link can finish without the clock
  // moving. Set to false, the finished callback is parked in `open` and the link keeps loading;
  // the tests here then end the wait by advancing the fake clock past 8 seconds.
  bool atOnce = true;
  std::vector<std::function<void(canvas::LinkCards::Preview)>> open;
  void preview(const QUrl&, std::function<void(std::optional<double>)>,
               std::function<void(canvas::LinkCards::Preview)> done) override {
    // The callback is moved into the list and not called, which leaves the card loading. `return`
    // with a void expression just ends the function early.
    if (!atOnce) return open.push_back(std::move(done));
    canvas::LinkCards::Preview p;
    p.title = "A page";
    p.site = "example.org";
    done(p);
  }
};

// A default Reply has ok false and no error text. That is also what `call` hands back when a tool
// never answered, so an empty error next to a false ok points to a missing answer and not to a
// refusal.
struct Reply {
  bool ok = false;
  json::Value value;  // the answer's JSON
  std::string error;  // the failure's text
};

// Each test gets a temporary folder, a controller started on fakes for the clock, keys, windows
// and trash, and the agent's tool table bound to that controller. Tests act through `call` or
// `start` as an agent would, act through `m()` as the user would, and check the canvas, the sheet
// read back from disk, or the reply. The sheet folder and the sticker library are installed as
// shared instances, so the destructor has to take them out again.
class AgentEdits : public ::testing::Test {
 protected:
  AgentEdits() {
    // The Qt application has to exist before the controller and its canvas are made below.
    apptest::ensureApp();
    auto folder = std::make_unique<sheets::ZazezFolder>(defaults, dir.path().toStdString(), trash);
    // The sheet folder is a subfolder of the temporary directory, not the directory itself. That
    // leaves room beside it for files that count as outside, which
    // LocalFilesStayInsideTheZazezFolder needs.
    fs::create_directories(dir.path().toStdString() + "/Mine");
    folder->choose(dir.path().toStdString() + "/Mine");
    // Read before the next line, because installing moves the folder object away and `folder` is
    // null afterwards.
    root = folder->root();
    sheets::ZazezFolder::install(std::move(folder));
    zazez = std::make_unique<shell::ZazezController>(
        shell::Desktop{defaults, clock, keys, hotKeys, windows, trash, root});
    zazez->state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
    zazez->start();
    agent.bind(zazez->agentNeeds());
    m().setPreviews(&previews);
    // With these bounds, zoom 1 and no offset, the view shows x from 0 to 1000 and y from 0 to
    // 800, so its middle is (500, 400). The y axis points up: the top edge of the view is y = 800.
    // Many expected places in the tests follow from these two lines.
    m().setBounds(QSizeF(1000, 800));
    m().setView(false, 1, QPointF(0, 0));
    table = toolTable(agent);
    shell::Sounds::heard = [this](std::string_view effect, double, double gain) {
      sounds.push_back(std::string(effect) + "@" + std::to_string(gain).substr(0, 3));
    };
  }
  // The order matters: the sound hook goes first because it writes into a member, then the canvas
  // lets go of the preview fetcher while the model still exists, then the controller ends while
  // the shared folder and sticker library are still installed. Leaving the controller to ordinary
  // member destruction would end it after both had been removed.
  ~AgentEdits() override {
    shell::Sounds::heard = nullptr;
    m().setPreviews(nullptr);
    zazez.reset();
    canvas::StickerLibrary::install(nullptr);
    sheets::ZazezFolder::install(nullptr);
  }

  // Fetched through the controller on each use, so it is valid only between the constructor's end
  // and `zazez.reset()` in the destructor.
  canvas::CanvasModel& m() { return zazez->canvas().model; }

  // Starts a tool call; the answer lands in the returned slot, now or later.
  std::shared_ptr<std::optional<Reply>> start(std::string_view name, std::string_view arguments) {
    // The slot is shared between the caller and the callback because an answer may come long after
    // `start` has returned, or after the test stopped waiting for it. A name that matches no tool
    // runs nothing, so the slot stays empty and `call` reports that it never answered.
    auto slot = std::make_shared<std::optional<Reply>>();
    for (auto& tool : table)
      if (tool.name == name)
        tool.run(Args{object(arguments)}, [slot](ToolAnswer answer) {
          Reply r;
          r.ok = bool(answer);
          if (answer) {
            // The JSON item: the last text, before any picture.
            for (auto item = answer->rbegin(); item != answer->rend(); ++item)
              if (const auto* words = (*item)["text"].if_string()) {
                // Text that isn't JSON leaves `value` null while ok stays true, so a test that
                // reads fields from it fails on the field and not on ok.
                if (auto json = json::parse(*words)) r.value = *json;
                break;
              }
          } else {
            r.error = answer.error();
          }
          *slot = r;
        });
    return slot;
  }
  // Starts the tool and waits for its slot to fill. Nothing here moves the fake clock, so a call
  // that waits on time, such as a link whose preview is held, has to go through `start` followed
  // by `clock.advance`; through `call` it would run into the wait's limit and be reported as never
  // answered.
  Reply call(std::string_view name, std::string_view arguments = "{}") {
    auto slot = start(name, arguments);
    EXPECT_TRUE(apptest::waitUntil([&] { return slot->has_value(); })) << name << " never answered";
    return slot->value_or(Reply{});
  }
  // The thing whose id begins with the short id of a reply.
  std::optional<canvas::Item> item(const json::Value& placed) {
    // Returns the item with its index as it is now. The index goes stale as soon as something is
    // added, erased or reordered, so tests look a thing up again after an edit and keep the id,
    // not the item.
    return m().itemForIdPrefix(std::string(placed["id"].as_string().value_or("")));
  }
  // Looks the thing up afresh each time, so the box is always the present one. An id that matches
  // nothing gives an empty rectangle, which makes the comparison fail without stopping the test.
  QRectF boxOf(const std::string& id) {
    auto found = m().itemForIdPrefix(id);
    return found ? m().thingBox(*found) : QRectF();
  }
  // A note added through add_note; its short id.
  std::string note(const std::string& words, double x, double y) {
    // The words are put into the JSON as they stand, so they must hold no quotes, backslashes or
    // line breaks. x and y are where the middle of the note goes, not a corner.
    auto r = call("add_note", R"({"text":")" + words + R"(","x":)" + std::to_string(x) + R"(,"y":)" +
                                  std::to_string(y) + "}");
    EXPECT_TRUE(r.ok) << r.error;
    return std::string(r.value["placed"].at(0)["id"].as_string().value_or(""));
  }
  // Adds a picture of w × h pixels through add_picture with its middle at (x, y), and returns its
  // short id. The default place is the sheet's origin, which is the bottom left corner of the view
  // and not its middle.
  std::string picture(int w, int h, double x = 0, double y = 0) {
    std::string data = png(w, h).toBase64().toStdString();
    auto r = call("add_picture", R"({"base64":")" + data + R"(","x":)" + std::to_string(x) + R"(,"y":)" +
                                     std::to_string(y) + "}");
    EXPECT_TRUE(r.ok) << r.error;
    return std::string(r.value["placed"].at(0)["id"].as_string().value_or(""));
  }
  // The sheet on screen, its saved file and the view: what a refused call leaves as it was.
  std::string everything() {
    // Calling this is not free of effects: `saved()` moves the clock on and lands any pending
    // autosave. Tests call it once before and once after the refused call, so that both strings
    // describe a settled sheet.
    auto encoded = [](sheets::Sheet sheet) {
      sheet.modified = sheet.created;  // a failed call saves the sheet again, as it was
      sheets::SheetEncoder encoder;
      auto json = encoder.encode(sheet);
      return json ? std::string(*json) : json.error();
    };
    auto view = m().viewState();
    return encoded(zazez->sheets().canvasSheet()) + "\n" + encoded(saved()) + "\n" +
           std::to_string(view.zoom) + " " + std::to_string(view.visible.x()) + " " +
           std::to_string(view.visible.y());
  }
  // A pencil line the user draws on the sheet on screen; its id.
  Uuid drawLine() {
    // Goes through the model as a hand-drawn line does: beginChange opens an undo step of its own,
    // and setDirty lets the autosave know there is something to write. The key is chosen here so
    // that the test can recognise the line later among strokes the agent made.
    sheets::Stroke line;
    line.tool = sheets::DrawingTool::pencil;
    line.color = {0, 0, 0, 1};
    line.points = {{0, 0}, {50, 50}};
    line.key = Uuid::random();
    m().beginChange();
    m().changeStrokes([&](auto& all) { all.push_back(line); });
    m().setDirty(true);
    return *line.key;
  }
  // The sheet as its folder holds it once the save after the last edit has landed; a sheet with
  // nothing on it keeps no folder.
  sheets::Sheet saved() {
    // Three steps that need this order: the clock passes the pause the autosave waits for, the
    // store's worker finishes writing, and then the file is read. Reading earlier would give the
    // sheet as it was before the last edit.
    clock.advance(shell::AutosavePace::rest);
    zazez->store().settle();  // the autosave writes on the store's worker
    auto sheet = zazez->store().fromDisk(zazez->sheets().current().id);
    return sheet ? *sheet : sheets::Sheet{};
  }
  // Writes groups of PNG files named 0.png, 1.png and so on, one folder for each group, then
  // installs a library that reads them. A group with count 0 is just an empty folder, which is
  // still listed. Each picture's hue moves on by 7 degrees (0, 7, 14, ...), and as 7 and 360 share
  // no factor the first 360 stickers all have different colours.
  void stickers(std::vector<std::pair<std::string, int>> groups, QSize size = {40, 40}) {
    fs::path folder = fs::path(dir.path().toStdString()) / "Stickers";
    int made = 0;
    for (const auto& [name, count] : groups) {
      fs::create_directories(folder / name);
      for (int i = 0; i < count; ++i) {
        QByteArray bytes = png(size.width(), size.height(), QColor::fromHsv((made++ * 7) % 360, 200, 200));
        std::ofstream(folder / name / (std::to_string(i) + ".png"), std::ios::binary)
            << std::string(bytes.constData(), size_t(bytes.size()));
      }
    }
    canvas::StickerPlaces places;
    // This local name hides the fixture's `root`. It is the whole temporary directory, while the
    // member is the sheet folder inside it.
    std::string root = dir.path().toStdString();
    places.stickers = [folder] { return folder.string(); };
    places.sharedRoot = [root] { return root; };
    canvas::StickerLibrary::install(
        std::make_unique<canvas::StickerLibrary>(defaults, trash, std::move(places)));
  }

  // Declared first because `defaults` takes its path from it, and members are built in the order
  // they are declared. It is destroyed last for the same reason, so the directory is still there
  // while the members below it go away.
  QTemporaryDir dir;
  shell::Defaults defaults{dir.path().toStdString() + "/defaults.json"};
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  std::string root;
  // Built in the constructor's body and not in the member list, because it needs the folder to be
  // chosen and its root known first. It is released by hand in the destructor for the order given
  // there.
  std::unique_ptr<shell::ZazezController> zazez;
  HeldPreviews previews;
  Agent agent;
  std::vector<Tool> table;
  std::vector<std::string> sounds;
};

// --- build ----------------------------------------------------------------------------------------

TEST_F(AgentEdits, ABuildPutsAWholeBoardOnTheSheetAsOneUndoStep) {
  stickers({{"Faces", 2}});
  std::string archive = sheets::ZazezFolder::shared()->sharedSubfolder("Archive");
  QByteArray photo = png(120, 80, Qt::blue);
  std::ofstream(archive + "/photo.png", std::ios::binary)
      << std::string(photo.constData(), size_t(photo.size()));
  std::string data = png(60, 40).toBase64().toStdString();
  // One build with each way of naming a thing: "b" has no kind and becomes a note, the group
  // "faces" is matched to the folder Faces whatever its case, "p" comes from a file in the archive
  // folder and "d" from bytes in the call. "s" is placed by its relation to "a", and "a" itself is
  // placed by the layout, so the sticker has to follow where the layout puts the note.
  auto r = call("build", R"({"things":[
      {"ref":"a","kind":"note","text":"Alpha","color":"mint"},
      {"ref":"b","text":"Beta","color":"#FF8800"},
      {"ref":"w","kind":"words","text":"Heading"},
      {"ref":"q","kind":"quote","text":"To be","source":"https://example.org/q"},
      {"ref":"s","kind":"sticker","group":"faces","number":2,"below":"a"},
      {"ref":"p","kind":"picture","path":")" +
                             archive + R"(/photo.png"},
      {"ref":"d","kind":"picture","base64":")" +
                             data + R"("}],
    "layout":{"things":["a","b","w"],"style":"row","x":0,"y":300},
    "threads":[{"from":"a","to":"b","label":"led to"},{"from":"b","to":"w","label":"then","arrow":true}],
    "groups":[["q","p"]]})");
  ASSERT_TRUE(r.ok) << r.error;
  const auto& placed = *r.value["placed"].if_array();
  ASSERT_EQ(placed.size(), 7u);
  std::map<std::string, json::Value> byRef;
  // The reply is read by ref and not by position, so the checks below don't rest on the order of
  // the list.
  for (const auto& p : placed) byRef[std::string(p["ref"].as_string().value_or(""))] = p;
  EXPECT_EQ(byRef["a"]["kind"].as_string(), "note");
  EXPECT_EQ(byRef["w"]["kind"].as_string(), "words");
  EXPECT_EQ(byRef["q"]["kind"].as_string(), "quote");
  EXPECT_EQ(byRef["s"]["kind"].as_string(), "sticker");
  EXPECT_EQ(byRef["p"]["kind"].as_string(), "picture")
      << "a picture file of the archive goes on as its picture";
  // The row is centred on (0, 300), a before b before w from the left.
  EXPECT_EQ(byRef["a"]["y"].as_i64(), byRef["b"]["y"].as_i64());
  EXPECT_LT(byRef["a"]["x"].as_i64(), byRef["b"]["x"].as_i64());
  EXPECT_LT(byRef["b"]["x"].as_i64(), byRef["w"]["x"].as_i64());
  // The sticker sits under the note a, 30 below its box.
  QRectF a = boxOf(std::string(byRef["a"]["id"].as_string().value_or("")));
  QRectF s = boxOf(std::string(byRef["s"]["id"].as_string().value_or("")));
  // QRectF names its edges for a y axis that points down, while here y points up. `top()` is
  // therefore the smaller y, the lower edge as seen on screen, and `bottom()` the upper one. The
  // line says that the sticker's upper edge lies 30 under the note's lower edge.
  EXPECT_NEAR(s.bottom(), a.top() - 30, 1);
  EXPECT_EQ(r.value["sheet"].as_string(), zazez->sheets().current().id.to_string());
  EXPECT_TRUE(r.value["view"].is_object());

  sheets::Sheet sheet = saved();
  // Notes, words and stickers are kept as strokes: a, b, w and s make 4. The quote and the two
  // pictures are kept as images: q, p and d make 3.
  ASSERT_EQ(sheet.strokes.size(), 4u);
  ASSERT_EQ(sheet.images.size(), 3u);
  const sheets::Stroke* alpha = nullptr;
  // Found by its words, because the place of a stroke in the saved list is not something this test
  // fixes.
  for (const auto& st : sheet.strokes)
    if (st.text == "Alpha") alpha = &st;
  ASSERT_TRUE(alpha && alpha->note);
  EXPECT_EQ(alpha->tool, sheets::DrawingTool::gelPen);
  EXPECT_EQ(alpha->note->paper, (sheets::RGBA{0.72, 0.92, 0.8, 1}));
  ASSERT_EQ(sheet.threads.size(), 2u);
  EXPECT_EQ(sheet.threads[0].label, "led to");
  EXPECT_EQ(sheet.threads[1].arrow, true);
  EXPECT_EQ(sheet.threads[0].color, sheets::Pin::colors()[0]) << "red without a colour";
  EXPECT_TRUE(std::count(sounds.begin(), sounds.end(), "thunk@0.6") >= 2);
  // Collects the groups of the quote, recognised by its card, and of the picture "p", recognised
  // by its id. "d" is neither, so its having no group doesn't enter the set.
  std::set<std::optional<Uuid>> groups;
  auto p = m().itemForIdPrefix(std::string(byRef["p"]["id"].as_string().value_or("")));
  ASSERT_TRUE(p && p->isImage());
  for (const auto& i : sheet.images)
    if (i.card || i.id == m().images()[p->index].id) groups.insert(i.group);
  EXPECT_FALSE(sheet.groupParents.empty() && groups.count(std::nullopt)) << "q and p are grouped";

  // A single undo has to take back all seven things, the threads and the groups. With one step for
  // each thing, strokes or images would still be there after it.
  EXPECT_TRUE(call("undo").ok);
  EXPECT_TRUE(m().strokes().empty());
  EXPECT_TRUE(m().images().empty());
  EXPECT_TRUE(saved().strokes.empty()) << "the undo is saved";
}

TEST_F(AgentEdits, AFailingBuildLeavesTheSheetAsItWasAndTheNextUndoTakesBackTheCallBefore) {
  note("Before", 0, 0);
  // Reading the saved sheet here also lands the autosave of the first note, so the count of 1
  // compared below is what the disk held before the build ran.
  std::string before = text(json::Value(json::Object{{"n", int64_t(saved().strokes.size())}}));
  // The bad end, "nowhere", stands in the third thread, behind two things and two threads that are
  // in order. The checks below are that none of those stay behind: no note, no thread and none of
  // the pins the threads hang on.
  auto r = call("build", R"({"things":[{"ref":"a","text":"A"},{"ref":"b","text":"B"}],
      "threads":[{"from":"a","to":"b"},{"from":"b","to":"a","color":"blue"},{"from":"a","to":"nowhere"}]})");
  EXPECT_EQ(r.error, "Nothing on the sheet on screen is called or has the id \u201cnowhere\u201d.");
  EXPECT_EQ(m().strokes().size(), 1u);
  EXPECT_TRUE(m().threads().empty());
  EXPECT_TRUE(m().pins().empty());
  EXPECT_EQ(text(json::Value(json::Object{{"n", int64_t(saved().strokes.size())}})), before);
  EXPECT_TRUE(saved().threads.empty());
  // Had the failed build left an undo step of its own, this undo would use that one up and the
  // first note would still be on the sheet.
  call("undo");
  EXPECT_TRUE(m().strokes().empty()) << "the note of the call before is taken back";
}

TEST_F(AgentEdits, BuildArgumentsThatAreRefused) {
  // 18 bytes of address and 9000 letters make 9018, past the 8192 bytes that an address may have.
  const std::string longLink = "https://a.example/" + std::string(9000, 'a');
  // Several cases put a good thing before the bad one or a good list before a bad layout, so that
  // a build which stopped halfway would leave something for the check below to find. Names are
  // matched exactly for kinds and layouts ("Note" and "Grid" are refused). "mint" is a note paper
  // but no colour for words. In the case with ref "a" given twice, both ends of the thread mean
  // the second thing, hence the refusal about two different things.
  struct Case {
    std::string arguments;
    std::string error;
  } cases[] = {
      {R"({})", "`things` is needed: a list of things to put on the sheet."},
      {R"({"things":[{"text":"a"},"b"]})", "`things` is needed: a list of things to put on the sheet."},
      {R"({"things":[{"kind":"Note","text":"a"}]})",
       "There's no kind of thing called \u201cNote\u201d: use note, words, link, quote, picture or sticker."},
      {R"({"things":[{"text":"a"},{"text":"b","color":"Lavender"}]})",
       "\u201cLavender\u201d isn't a colour: use #RRGGBB."},
      {R"({"things":[{"kind":"words","text":"a","color":"mint"}]})",
       "\u201cmint\u201d isn't a colour: use #RRGGBB."},
      {R"({"things":[{"kind":"link","url":"ftp://example.com/"}]})",
       "\u201cftp://example.com/\u201d isn't a web address."},
      {R"({"things":[{"kind":"link","url":")" + longLink + R"("}]})",
       "That address is too long to be a link: it has more than the 8192 bytes an address may have."},
      {R"({"things":[{"kind":"picture","base64":"!!!"}]})", "A picture needs a path, a url or base64 data."},
      {R"({"things":[{"kind":"picture","path":""}]})", "A picture needs a path, a url or base64 data."},
      {R"({"things":[{"kind":"sticker"}]})", "There are no stickers yet."},
      {R"({"things":[{"text":"a","width":"nan"}]})", "`width` needs a finite number."},
      {R"({"things":[{"text":"a","ref":"a"},{"text":"b","ref":"a"}],"threads":[{"from":"a","to":"a"}]})",
       "A thread needs two different things (a and a)."},
      {R"({"things":[{"text":"a"}],"layout":{"style":"Grid"}})",
       "There's no layout called \u201cGrid\u201d: use grid, row, column or timeline."},
      {R"({"things":[{"text":"a"}],"layout":{"columns":1e20}})", "`columns` needs a whole number in range."},
      {R"({"things":[{"text":"a"}],"groups":[["nothing"]]})",
       "Nothing on the sheet on screen is called or has the id \u201cnothing\u201d."},
  };
  for (const auto& c : cases) {
    auto r = call("build", c.arguments);
    EXPECT_EQ(r.error, c.error) << c.arguments;
    // The sheet must be empty after each case, which also means that the next case starts from an
    // empty sheet.
    EXPECT_TRUE(m().strokes().empty() && m().images().empty()) << c.arguments;
  }
  // A later thing with the same ref owns it; a thread from it to the first is two things.
  auto r = call("build", R"({"things":[{"text":"a","ref":"x"},{"text":"b","ref":"x"},{"text":"c","ref":"y"}],
      "threads":[{"from":"x","to":"y"}], "groups":[["y"]]})");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(m().threads().size(), 1u);
  EXPECT_FALSE(r.value["placed"].at(0).if_object()->contains("ref")) << "the first x lost its ref";
}

// A stream of edits measures only what each changed: the notes already on the sheet are not laid
// out again (past the layouts kept, each add_note laid out every note), and what each call answers
// is what a fresh listing of the sheet gives, the user's edits between calls included.
TEST_F(AgentEdits, AStreamOfEditsListsOnlyWhatEachChanged) {
  for (int i = 0; i < 520; ++i)
    ASSERT_TRUE(call("add_note", R"({"text":"Note )" + std::to_string(i) + R"("})").ok) << i;
  // Emptying the cache turns its size into a measure: after the next call it holds just the
  // layouts that this call asked for. If the call measured the 520 notes already there, the count
  // would be far past 10.
  canvas::Ink::forgetLayouts();
  ASSERT_TRUE(call("add_note", R"({"text":"One more"})").ok);
  EXPECT_LT(canvas::Ink::cachedLayouts(), 10u) << "the notes already there were laid out again";

  // Compares a reply with `placedReply` run again on the same things, which measures the sheet as
  // it is now. If the agent kept a box or a label from before the user's edit, the two would
  // differ. A key that the fresh listing doesn't have counts as null, so a reply without overlaps
  // agrees with a listing without them.
  auto same = [&](const Reply& r) {
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<Uuid> ids;
    // The reply gives short ids; they are turned back into full ones here because `placedReply`
    // takes those.
    for (const auto& placed : r.value["placed"].items()) ids.push_back(m().thingID(*item(placed)));
    json::Object fresh = placedReply(ids, m(), {});
    EXPECT_EQ(text(r.value["placed"]), text(fresh.find("placed") ? *fresh.find("placed") : json::Value()));
    EXPECT_EQ(text(r.value["overlaps"]),
              text(fresh.find("overlaps") ? *fresh.find("overlaps") : json::Value()));
  };
  same(call("add_picture", R"({"base64":")" + png(40, 30).toBase64().toStdString() + R"(","x":0,"y":0})"));
  same(call("add_words", R"({"text":"Label","x":10,"y":-5})"));
  // The user moves the first note onto the words and types into another between two calls.
  m().changeStrokes([&](auto& all) {
    // Changed behind the agent's back, through the model and not through a tool. The first note
    // moves to where the words and the next note go, and the second grows in text, so the
    // following reply is right only if the kept measurements notice both.
    all[0].points = {{0, 0}};
    all[1].text = "Changed words that run on for a while";
  });
  same(call("add_note", R"({"text":"After","x":20,"y":-10})"));
}

// A long note is laid out aside: its call answers only once the interface has turned, with the note
// as tall as its whole text and where a short one would be; given a size, its letters shrink to fit
// it as a short one's do.
TEST_F(AgentEdits, ALongNoteIsLaidOutAsideAndPlacedAsAShortOne) {
  // The loop stops at the first repeat past 96 KiB (98304 bytes): 27 bytes at a time gives 3641
  // repeats and 98307 bytes.
  std::string words;
  while (words.size() < (size_t{96} << 10)) words += "lorem ipsum dolor sit amet ";
  struct Case {
    std::string sized;
    double letters;
  };
  // Without a size the letters stay at 20 and the note grows with its text. With 240 × 300 given,
  // they shrink to 11 and go no lower; the text is still far too long for 300 points, so the note
  // ends up more than 5000 high in this case too.
  for (const Case& c : {Case{"", 20}, Case{R"(,"width":240,"height":300)", 11}}) {
    auto slot = start("add_note", R"({"text":")" + words + R"(","x":40,"y":-30)" + c.sized + "}");
    // `start` returns with the slot still empty, which shows that the layout did not run inside
    // the call. The wait after it lets the interface go on until the answer lands.
    EXPECT_FALSE(slot->has_value()) << "laid out before the call returned" << c.sized;
    ASSERT_TRUE(apptest::waitUntil([&] { return slot->has_value(); })) << c.sized;
    ASSERT_TRUE((*slot)->ok) << (*slot)->error;
    auto found = item((*slot)->value["placed"].at(0));
    ASSERT_TRUE(found);
    const sheets::Stroke& note = m().strokes()[found->index];
    EXPECT_EQ(note.fontSize, c.letters) << c.sized;
    QRectF box = m().thingBox(*found);
    EXPECT_GT(box.height(), 5000) << c.sized;
    // The middle must be the place asked for, (40, -30), although the height was not known when
    // the call began. A note placed first and grown afterwards from a fixed edge would miss it.
    EXPECT_NEAR(box.center().x(), 40, 1) << c.sized;
    EXPECT_NEAR(box.center().y(), -30, 1) << c.sized;
  }
  // A short note still answers within its call.
  auto slot = start("add_note", R"({"text":"Short"})");
  EXPECT_TRUE(slot->has_value());
}

// A call on the sheet as the last one left it does not look at every thing's reach again before
// it starts; after the user changed the sheet it does, and a thing taken far out meanwhile is
// still known to have been out before the call.
TEST_F(AgentEdits, ACallLooksAtTheReachOfTheThingsAgainOnlyAfterTheyChanged) {
  ASSERT_TRUE(call("add_note", R"({"text":"First"})").ok);
  // A running count kept by the agent's code, so tests compare differences and never the number
  // itself.
  auto walks = reachWalks();
  ASSERT_TRUE(call("add_note", R"({"text":"Second"})").ok);
  // The sheet is as the last call left it, so the one look belongs to checking what this call did.
  // When the user has changed something in between there is one more, before the call starts,
  // which makes the 2 below.
  EXPECT_EQ(reachWalks() - walks, 1u);
  // 5e8 is past the 1e8 points within which things are allowed to be placed. The third call has to
  // find out that the note was already out there before it began; otherwise it would blame itself
  // for it and be refused.
  m().changeStrokes([&](auto& all) { all[0].points = {{5e8, 0}}; });
  walks = reachWalks();
  Reply after = call("add_note", R"({"text":"Third"})");
  EXPECT_TRUE(after.ok) << after.error;
  EXPECT_EQ(reachWalks() - walks, 2u);
}

// A picture's words reach a listing only as its label: a card titled with megabytes of words is
// not written out whole for the listing of a call, and is still named in an overlap.
TEST_F(AgentEdits, AListingLeavesOutAPicturesWordsPastItsLabel) {
  // Put on the sheet through the model, with a frame from -150 to 150 across and -100 to 100 up,
  // so that a note at (0, 0) is sure to lie over it and the reply has to name it as an overlap.
  sheets::SheetImage card;
  card.id = Uuid::random();
  card.frame = {-150, -100, 300, 200};
  card.z = 1;
  card.link = "https://example.com/a";
  card.card = sheets::Card{};
  std::string title;
  while (title.size() < (size_t{4} << 20)) title += "lorem ipsum dolor sit amet ";
  card.card->title = title;
  m().changeImages([&](auto& all) { all.push_back(card); });
  // Counts the bytes written for listings. The title alone is over 4 MiB, so staying under 1 MiB
  // shows that it was cut down to a label before being written, while the last check shows that
  // the card on the sheet keeps it whole.
  const uint64_t before = listedBytes();
  Reply over = call("add_note", R"({"text":"Over it","x":0,"y":0})");
  ASSERT_TRUE(over.ok) << over.error;
  EXPECT_LT(listedBytes() - before, size_t{1} << 20);
  EXPECT_NE(text(over.value["overlaps"]).find(" (link)"), std::string::npos) << text(over.value);
  EXPECT_EQ(m().images().front().card->title, title);
}

TEST_F(AgentEdits, NotesTakeTheirPaperSizeAndFont) {
  // A note gets 200 × 190 unless told otherwise, and giving just the height keeps the width at
  // 200. The last case has no paper to compare, so its paper is left at the default and skipped by
  // the test on alpha below. Names of colours are taken in any case, and a hex colour may come
  // without its #.
  struct Case {
    const char* arguments;
    sheets::RGBA paper;
    double w, h;
    bool shrunk;
  } cases[] = {
      {R"({"text":"Hi","color":"MINT"})", {0.72, 0.92, 0.8, 1}, 200, 190, false},
      {R"({"text":"Hi","color":"red"})", sheets::Pin::colors()[0], 200, 190, false},
      {R"({"text":"Hi","color":"00ff00"})", {0, 1, 0, 1}, 200, 190, false},
      {R"({"text":"many words that go on and on and on and on and on and on and on and on and on and on","height":60})",
       sheets::RGBA{}, 200, 60, true},
  };
  for (const auto& c : cases) {
    auto r = call("add_note", c.arguments);
    ASSERT_TRUE(r.ok) << r.error;
    const sheets::Stroke& s = m().strokes().back();
    ASSERT_TRUE(s.note);
    if (c.paper.a) EXPECT_EQ(s.note->paper, c.paper) << c.arguments;
    EXPECT_EQ(s.note->size.w, c.w);
    EXPECT_EQ(s.note->size.h, c.h);
    // Letters start at 20 and shrink when the text doesn't fit the height that was given, but not
    // under 11, so a long text in a small note stays readable.
    if (c.shrunk)
      EXPECT_LT(*s.fontSize, 20);
    else
      EXPECT_EQ(*s.fontSize, 20);
    EXPECT_GE(*s.fontSize, 11);
    // A new note may lie slightly tilted; 0.035 radians is about 2 degrees either way.
    EXPECT_LE(std::abs(*s.angle), 0.035);
  }
  // Words with no size take the canvas's letter size.
  m().setTextSize(33);
  ASSERT_TRUE(call("add_words", R"({"text":"Label"})").ok);
  EXPECT_EQ(*m().strokes().back().fontSize, 33);
}

TEST_F(AgentEdits, StickersByGroupAndNumber) {
  stickers({{"Animals", 3}, {"Birds", 12}});
  // Numbers count from 1, so 12 is `stickers[11]`, the last of the group. The angle is given in
  // degrees and kept in radians: 90 becomes π/2.
  auto r = call("add_sticker", R"({"group":"birds","number":12,"angle":90})");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NEAR(*m().strokes().back().angle, M_PI / 2, 1e-9);
  EXPECT_EQ(m().strokes().back().sticker, canvas::StickerLibrary::shared()->groups()[1].stickers[11]);
  // Without a group the first one, Animals, is meant, which is why 0 and 4 are answered with its
  // range of 1 to 3. A number too large for an integer and the text "inf" are turned away while
  // the argument is read, before any group is looked at.
  struct Case {
    const char* arguments;
    const char* error;
  } cases[] = {
      {R"({"number":0})", "\u201cAnimals\u201d has stickers 1 to 3."},
      {R"({"number":4})", "\u201cAnimals\u201d has stickers 1 to 3."},
      {R"({"group":"Fish","number":1})",
       "No sticker group called \u201cFish\u201d. There are: Animals, Birds."},
      {R"({"number":1e300})", "`number` needs a whole number in range."},
      {R"({"number":"inf"})", "`number` needs a whole number in range."},
  };
  for (const auto& c : cases) EXPECT_EQ(call("add_sticker", c.arguments).error, c.error) << c.arguments;
  // Inside a build a sticker needs neither group nor number and falls back to the first sticker of
  // the first group. The add_sticker tool is stricter and asks for `number`.
  auto first = call("build", R"({"things":[{"kind":"sticker"}]})");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(m().strokes().back().sticker, canvas::StickerLibrary::shared()->groups()[0].stickers[0]);
  // A group put in the folder while the application runs is listed at once.
  fs::path fish = fs::path(dir.path().toStdString()) / "Stickers" / "Fish";
  // Written straight to disk after the library was made and used, and nothing tells the library
  // about it. The listing below has to read the folder again to know the group.
  fs::create_directories(fish);
  QByteArray bytes = png(40, 40, QColor(10, 200, 90));
  std::ofstream(fish / "0.png", std::ios::binary) << std::string(bytes.constData(), size_t(bytes.size()));
  auto listed = call("list_stickers", R"({"group":"Fish"})");
  ASSERT_TRUE(listed.ok) << listed.error;
  EXPECT_EQ(
      text(listed.value["groups"]),
      R"([{"group":"Animals","stickers":3},{"group":"Birds","stickers":12},{"group":"Fish","stickers":1}])");
}

// --- the run's queue and rollback ---------------------------------------------------------------

TEST_F(AgentEdits, CallsThatOverlapDuringACardWaitAreTwoUndoSteps) {
  // From here the link's preview never arrives, so the call can end only through its own time
  // limit on the fake clock.
  previews.atOnce = false;
  auto link = start("add_link", R"({"url":"https://example.org/slow"})");
  auto later = start("add_note", R"({"text":"Second"})");
  EXPECT_FALSE(link->has_value());
  EXPECT_FALSE(later->has_value()) << "the second call waits for the first";
  // Viewing changes nothing on the sheet, so it doesn't queue behind the link. If it did, this
  // `call` would wait for a clock that nobody moves.
  EXPECT_TRUE(call("view", R"({"action":"home"})").ok) << "the view answers meanwhile";
  // Just past the 8 seconds that a call waits for a card. Ending the first call also lets the
  // queued one start, so waiting for `later` is enough to have both answers.
  clock.advance(8.2);
  ASSERT_TRUE(apptest::waitUntil([&] { return later->has_value(); }));
  ASSERT_TRUE((*link)->ok) << (*link)->error;
  // Still loading after 8 s: answered with the box it has.
  EXPECT_EQ((*link)->value["placed"].at(0)["kind"].as_string(), "link");
  EXPECT_EQ(m().images().size(), 1u);
  EXPECT_EQ(m().strokes().size(), 1u);
  // The first undo takes the later call's note and the second one the link. Steps that ran
  // together would clear the sheet at once.
  call("undo");
  EXPECT_TRUE(m().strokes().empty());
  EXPECT_EQ(m().images().size(), 1u) << "one undo takes back only the note";
  call("undo");
  EXPECT_TRUE(m().images().empty());
}

TEST_F(AgentEdits, WhatTheUserDrewWhileAFailingBuildWaitedSurvivesIt) {
  previews.atOnce = false;
  // The link makes the build wait in the middle of its work, and the thread to "missing" makes it
  // fail once the wait is over. What the user does in between lands between the build's start and
  // its rollback.
  auto build = start("build", R"({"things":[{"kind":"link","url":"https://example.org/a","ref":"l"},
      {"text":"n","ref":"n"}], "threads":[{"from":"l","to":"missing"}]})");
  // The user draws a line meanwhile.
  Uuid line = drawLine();
  clock.advance(8.2);
  ASSERT_TRUE(apptest::waitUntil([&] { return build->has_value(); }));
  EXPECT_EQ((*build)->error, "Nothing on the sheet on screen is called or has the id \u201cmissing\u201d.");
  // The link and the note of the build are gone and the line is left, recognised by its key.
  // Restoring the sheet as it was when the build began would have lost the line.
  ASSERT_EQ(m().strokes().size(), 1u);
  EXPECT_EQ(m().strokes()[0].key, line);
  EXPECT_TRUE(m().images().empty());
  EXPECT_EQ(saved().strokes.size(), 1u);
  call("undo");
  EXPECT_TRUE(m().strokes().empty()) << "the line came back as a step of its own";
}

// The ids of every thing are gathered only as a call fails, to tell the user's things from those
// the rollback left; on a sheet that came with a thing out of reach also as the call starts, and
// what was there survives the failure either way.
TEST_F(AgentEdits, OnlyAFailingCallGathersTheIdsOfEveryThing) {
  note("Kept", 0, 0);
  // A running count of how often the ids of all things were gathered, read before and after so
  // that just the calls in between are measured.
  uint64_t sets = thingIdSets();
  ASSERT_TRUE(call("add_note", R"({"text":"Added"})").ok);
  ASSERT_TRUE(call("build", R"({"things":[{"text":"a"},{"text":"b"}]})").ok);
  EXPECT_EQ(thingIdSets() - sets, 0u) << "calls that work gather none";
  // The failing call gathers the ids once at its failure. With a note at 5e8, past the 1e8 limit,
  // the call also gathers them as it starts, which makes 2.
  struct Case {
    const char* sheet;
    double x;       // of the first note
    uint64_t sets;  // gathered by the failing call
  } cases[] = {{"within reach", 0, 1}, {"a note far out", 5e8, 2}};
  previews.atOnce = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    m().changeStrokes([&](auto& all) { all[0].points = {{c.x, 0}}; });
    // A copy and not a reference, since the list it is compared with below is changed by the build
    // and by the drawn line.
    const std::vector<sheets::Stroke> were = m().strokes();
    sets = thingIdSets();
    auto build = start("build", R"({"things":[{"kind":"link","url":"https://example.org/a","ref":"l"},
        {"text":"n","ref":"n"}], "threads":[{"from":"l","to":"missing"}]})");
    Uuid line = drawLine();
    clock.advance(8.2);
    ASSERT_TRUE(apptest::waitUntil([&] { return build->has_value(); }));
    EXPECT_FALSE((*build)->ok);
    EXPECT_EQ(thingIdSets() - sets, c.sets);
    std::string texts;  // what is on the sheet, for a failure to show
    for (const auto& s : m().strokes()) texts += "[" + (s.key == line ? "line" : s.text.value_or("")) + "] ";
    // What was there before plus the line, in the same order as before with the line last. The
    // texts are added to the message because keys alone would not tell a reader which thing went
    // astray.
    ASSERT_EQ(m().strokes().size(), were.size() + 1) << texts;
    for (size_t i = 0; i < were.size(); ++i)
      EXPECT_EQ(m().strokes()[i].key, were[i].key) << i << " " << texts;
    EXPECT_EQ(m().strokes().back().key, line) << texts;
    EXPECT_TRUE(m().images().empty());
    // Takes the line off again, so that the second case starts with the same strokes as the first.
    m().changeStrokes([&](auto& all) { all.pop_back(); });
  }
}

TEST_F(AgentEdits, LeavingTheSheetDuringAWaitTakesTheCallBackThereAndLeavesTheNextSheetAlone) {
  // Three ways to leave while a call waits. Opening the other sheet shows its 1 note, a new sheet
  // shows nothing, and deleting the sheet also leads to an empty one. After a deletion the sheet
  // must stay gone from disk: a rollback that saved it would bring it back.
  struct Case {
    const char* how;
    std::function<void(const Uuid& other)> leave;
    bool kept;    // the sheet the call began on keeps its folder
    size_t next;  // strokes on the sheet put on screen
  } cases[] = {
      {"opening another", [&](const Uuid& other) { zazez->openSheet(other); }, true, 1},
      {"a new sheet", [&](const Uuid&) { zazez->newSheetFromCanvas(); }, true, 0},
      {"deleting it", [&](const Uuid&) { zazez->deleteSheet(zazez->sheets().current().id); }, false, 0},
  };
  previews.atOnce = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Each case makes two sheets of its own: one to go to, with the note "Other", and one to start
    // the call on, with the note "Kept".
    ASSERT_TRUE(call("new_sheet").ok);
    note("Other", 0, 0);
    Uuid other = zazez->sheets().current().id;
    ASSERT_TRUE(call("new_sheet").ok);
    note("Kept", 0, 0);
    Uuid first = zazez->sheets().current().id;
    auto build = start("build", R"({"things":[{"kind":"link","url":"https://example.org/a","ref":"l"},
        {"text":"n","ref":"n"}], "threads":[{"from":"l","to":"n"}]})");
    // Queued behind the build on the first sheet, it runs only after the switch. It therefore
    // works on the sheet that is on screen by then, and its reply has to name that one.
    auto later = start("add_note", R"({"text":"Later"})");
    Uuid line = drawLine();
    c.leave(other);
    // Checked without any wait: leaving the sheet has to answer the waiting call at once, since it
    // can no longer finish there.
    ASSERT_TRUE(build->has_value()) << "answered as the sheet is left";
    EXPECT_EQ((*build)->error,
              "Another sheet was put on screen before this was done, so nothing was changed. Try again.");
    auto was = zazez->store().fromDisk(first);
    if (c.kept) {
      ASSERT_TRUE(was);
      std::vector<std::string> texts;
      for (const auto& s : was->strokes) texts.push_back(s.key == line ? "line" : s.text.value_or(""));
      // Two strokes and no image or thread: the build's things were taken back before the sheet
      // was written for the last time, and the line that the user drew during the wait was kept.
      EXPECT_EQ(texts, (std::vector<std::string>{"Kept", "line"}))
          << "as before the call, with the user's line";
      EXPECT_TRUE(was->images.empty());
      EXPECT_TRUE(was->threads.empty());
    } else {
      EXPECT_FALSE(was) << "the deleted sheet is not saved again";
    }
    // The sheet on screen now: the waiting call's rest never reaches it; the queued call does.
    std::vector<sheets::Stroke> shown = m().strokes();
    EXPECT_EQ(shown.size(), c.next);
    // Moves past the point where the abandoned build would have gone on. Anything left over from
    // it would now show up on the new sheet as a link, a note or a thread.
    clock.advance(8.2);
    ASSERT_TRUE(apptest::waitUntil([&] { return later->has_value(); }));
    ASSERT_TRUE((*later)->ok) << (*later)->error;
    EXPECT_EQ((*later)->value["sheet"].as_string(), zazez->sheets().current().id.to_string());
    ASSERT_EQ(m().strokes().size(), shown.size() + 1);
    EXPECT_EQ(m().strokes().back().text, "Later");
    EXPECT_TRUE(m().images().empty());
    EXPECT_TRUE(m().threads().empty());
    ASSERT_TRUE(call("undo").ok);
    // One undo brings the sheet back to what it showed on arrival, so neither the abandoned build
    // nor the queued call's wait left steps in this sheet's history.
    EXPECT_EQ(m().strokes().size(), shown.size()) << "its own history holds only the queued call";
    EXPECT_EQ(saved().strokes.size(), shown.size());
  }
}

// --- editing tools --------------------------------------------------------------------------------

// Stickers the user put down with the sticker tool are listed under ids that stay while other
// things come before them, and that a following call finds.
TEST_F(AgentEdits, StickersPutDownByHandKeepTheIdsAReadingGave) {
  // Placed at x = -300 and 200 wide, the note lies left of the view and out of the way of the
  // presses that follow.
  note("Before", -300, 0);
  m().setTool(sheets::DrawingTool::sticker);
  m().placeStickerID("star");
  // The first press puts down the note the call left picked.
  for (double x : {400.0, 100.0, 700.0}) {
    // Three presses, but just two stickers: the first press is used up by letting go of the picked
    // note. With the note that makes the 3 strokes checked below.
    m().mouseDown({{x, 600}});
    m().mouseUp({{x, 600}});
  }
  m().setTool(sheets::DrawingTool::lasso);
  ASSERT_EQ(m().strokes().size(), 3u);
  // Reads the sheet through the tool and keeps the ids of the stickers alone, in the order the
  // reading gives them.
  auto stickers = [&] {
    auto read = call("read_sheet", R"({"picture":false})");
    EXPECT_TRUE(read.ok) << read.error;
    std::vector<std::string> ids;
    for (const auto& thing : read.value["things"].items())
      if (thing["kind"].as_string() == "sticker")
        ids.push_back(std::string(thing["id"].as_string().value_or("")));
    return ids;
  };
  const std::vector<std::string> listed = stickers();
  ASSERT_EQ(listed.size(), 2u);
  // Things put below them move their places in the sheet.
  m().changeStrokes([&](auto& all) { all.erase(all.begin()); });
  m().setDirty(true);
  EXPECT_EQ(stickers(), listed);
  auto moved = call("move", R"({"ids":[")" + listed[0] + R"(",")" + listed[1] + R"("],"dx":10})");
  ASSERT_TRUE(moved.ok) << moved.error;
  EXPECT_EQ(stickers(), listed);
  EXPECT_EQ(saved().strokes.size(), 2u);
}

TEST_F(AgentEdits, MovingThings) {
  std::string a = note("a", 0, 0), b = note("b", 400, 0);
  struct Case {
    std::string arguments;
    QPointF first, second;  // where the middles go; NaN: not checked
  };
  QPointF none(qQNaN(), qQNaN());
  // The cases build on each other. dx 10 takes a to (10, 0) and b to (410, 0); dy -5 then gives
  // (10, -5) and (410, -5), with x ignored because a shift was given. Next a alone goes to (100,
  // 200), as x and y win over `below`. Last, a goes to (-300, 100), a shift of (-400, -100), and b
  // moves by the same to (10, -105).
  std::vector<Case> cases = {
      {R"({"ids":[")" + a + R"(",")" + b + R"("],"dx":10})", {10, 0}, {410, 0}},
      {R"({"ids":[")" + a + R"(",")" + b + R"("],"dy":-5,"x":999})", {10, -5}, {410, -5}},
      {R"({"ids":[")" + a + R"("],"x":100,"y":200,"below":")" + b + R"("})", {100, 200}, none},
      {R"({"ids":[")" + a + R"(",")" + b + R"("],"x":-300,"y":100})", {-300, 100}, {10, -105}},
  };
  for (const auto& c : cases) {
    auto r = call("move", c.arguments);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NEAR(boxOf(a).center().x(), c.first.x(), 0.5) << c.arguments;
    EXPECT_NEAR(boxOf(a).center().y(), c.first.y(), 0.5) << c.arguments;
    if (!qIsNaN(c.second.x())) EXPECT_NEAR(boxOf(b).center().x(), c.second.x(), 0.5) << c.arguments;
    if (!qIsNaN(c.second.x())) EXPECT_NEAR(boxOf(b).center().y(), c.second.y(), 0.5) << c.arguments;
  }
  // Below b: its middle y is b's bottom − 30 − half a's height.
  ASSERT_TRUE(call("move", R"({"ids":[")" + a + R"("],"below":")" + b + R"(","right_of":"x"})").ok);
  // With y pointing up, this is a's upper edge plus 30 equal to b's lower edge. `below` is used
  // and `right_of` is not looked at, or its unknown "x" would have made the call fail.
  EXPECT_NEAR(boxOf(a).top() + boxOf(a).height() + 30, boxOf(b).top() + 0.0, 0.5);
  // x without y is no place: the first goes into free space on screen, the rest by its shift.
  {
    // Taken before the move, because the free place is not known in advance. What can be checked
    // is that b moved by exactly as much as a did.
    QPointF aWas = boxOf(a).center(), bWas = boxOf(b).center();
    auto alone = call("move", R"({"ids":[")" + a + R"(",")" + b + R"("],"x":-5000})");
    ASSERT_TRUE(alone.ok) << alone.error;
    EXPECT_GT(boxOf(a).center().x(), -4000) << "x alone taken as a place";
    QPointF shift = boxOf(a).center() - aWas;
    EXPECT_NEAR(boxOf(b).center().x(), bWas.x() + shift.x(), 0.5);
    EXPECT_NEAR(boxOf(b).center().y(), bWas.y() + shift.y(), 0.5);
  }
  // Among the refusals, `gap` alone and `y` alone don't say where to go and get the same answer as
  // no place at all, while a wrong type, an unknown id and a number that is not finite are each
  // named.
  struct Refused {
    std::string arguments, error;
  } refused[] = {
      {R"({"ids":[]})", "Say which things, by their ids."},
      {R"({"ids":[")" + a + R"("],"below":5})", "`below` needs to be text."},
      {R"({"ids":[")" + a + R"("],"gap":5})",
       "Give x and y (where the first thing's middle goes), below/above/right_of/left_of another thing, or "
       "dx and "
       "dy."},
      {R"({"ids":[")" + a + R"("],"y":300})",
       "Give x and y (where the first thing's middle goes), below/above/right_of/left_of another thing, or "
       "dx and dy."},
      {R"({"ids":[")" + a + R"("],"below":"zzz"})",
       "Nothing on the sheet on screen is called or has the id \u201czzz\u201d."},
      {R"({"ids":[")" + a + R"("],"dx":"nan"})", "`dx` needs a finite number."},
  };
  QRectF before = boxOf(a);
  for (const auto& c : refused) EXPECT_EQ(call("move", c.arguments).error, c.error) << c.arguments;
  EXPECT_EQ(boxOf(a), before) << "nothing moved";
}

TEST_F(AgentEdits, ResizingAndRewriting) {
  std::string pic = picture(200, 100);
  QPointF middle = boxOf(pic).center();
  // Looks up the index each time, as resizing or rewriting may change the list. The id has to
  // exist, for the lookup is used without a check.
  auto frameOf = [&](const std::string& id) { return m().images()[m().itemForIdPrefix(id)->index].frame; };
  ASSERT_TRUE(call("resize", R"({"id":")" + pic + R"(","width":100})").ok);
  EXPECT_NEAR(frameOf(pic).w, 100, 1e-9);
  // Giving just the width keeps a picture's proportions: 200 × 100 becomes 100 × 50, around the
  // same middle.
  EXPECT_NEAR(frameOf(pic).h, frameOf(pic).w * 0.5, 1e-9);
  EXPECT_NEAR(boxOf(pic).center().x(), middle.x(), 0.01);
  std::string n = note("many words to shrink when the note is given a small height of its own here", 0, 0);
  auto s = [&]() -> const sheets::Stroke& { return m().strokes()[m().itemForIdPrefix(n)->index]; };
  // A note has no proportions to keep: with just a width given, its height stays at 190 and the
  // letters at 20. They shrink only with the next call, when 40 points of height can no longer
  // hold the text.
  ASSERT_TRUE(call("resize", R"({"id":")" + n + R"(","width":150})").ok);
  EXPECT_EQ(s().note->size.h, 190);
  EXPECT_EQ(*s().fontSize, 20);
  ASSERT_TRUE(call("resize", R"({"id":")" + n + R"(","width":150,"height":40})").ok);
  EXPECT_LT(*s().fontSize, 20);
  auto words = call("add_words", R"({"text":"Title"})");
  std::string w(words.value["placed"].at(0)["id"].as_string().value_or(""));
  EXPECT_EQ(call("resize", R"({"id":")" + w + R"(","width":10})").error,
            "Only pictures, cards and sticky notes can be resized.");
  EXPECT_EQ(call("resize", R"({"id":")" + w + R"(","width":"inf"})").error, "`width` needs a finite number.");

  ASSERT_TRUE(call("edit_text", R"({"id":")" + w + R"(","text":"Longer title"})").ok);
  // The words were rewritten and not the note: an edit must reach just the thing whose id was
  // given.
  EXPECT_EQ(s().text, "many words to shrink when the note is given a small height of its own here");
  auto quote = call("add_quote", R"({"text":"short","source":"https://example.org/"})");
  std::string q(quote.value["placed"].at(0)["id"].as_string().value_or(""));
  // The frame's y is its lower edge, so the corner at the top left is at y + h. A quote grows
  // downwards when its text gets longer, and this corner is the point that must stay.
  auto topLeft = [&] {
    auto f = frameOf(q);
    return QPointF(f.x, f.y + f.h);
  };
  QPointF corner = topLeft();
  ASSERT_TRUE(
      call("edit_text", R"({"id":")" + q + R"(","text":"a much longer quotation that takes more lines"})")
          .ok);
  EXPECT_NEAR(topLeft().x(), corner.x(), 1e-6);
  EXPECT_NEAR(topLeft().y(), corner.y(), 1e-6);
  EXPECT_EQ(call("edit_text", R"({"id":")" + pic + R"(","text":"x"})").error,
            "Only sticky notes, words and quotes have words to change.");
}

TEST_F(AgentEdits, DeletingGroupingArrangingAndThreads) {
  std::string a = note("a", 0, 0), b = note("b", 400, 0), c = note("c", -400, 0);
  auto d = call("delete", R"({"ids":[")" + c + R"("]})");
  // The reply repeats the ids in the form they were given.
  EXPECT_EQ(text(d.value["deleted"]), "[\"" + c + "\"]");
  EXPECT_EQ(d.value["note"].as_string(), "Ctrl+Z in Vovadavare brings them back.");
  EXPECT_TRUE(std::count(sounds.begin(), sounds.end(), "swish@1.0"));
  EXPECT_EQ(call("group", R"({"ids":[")" + a + R"("]})").error,
            "Give two or more things (not all in one group already).");
  auto g = call("group", R"({"ids":[")" + a + R"(",")" + b + R"("]})");
  ASSERT_TRUE(g.ok) << g.error;
  // The group's id comes whole, as the 36 characters of a UUID with its dashes, unlike the short
  // ids of things.
  EXPECT_EQ(g.value["group"].as_string()->size(), 36u);
  // Moving one moves its group.
  ASSERT_TRUE(call("move", R"({"ids":[")" + a + R"("],"dx":7})").ok);
  // Just a was named in the move, by 7, and b goes from 400 to 407 with it.
  EXPECT_NEAR(boxOf(b).center().x(), 407, 0.5);
  EXPECT_EQ(text(call("ungroup", R"({"ids":[")" + a + R"("]})").value["ungrouped"]), "[\"" + a + "\"]");

  std::string e = note("e", 0, 400);
  // Only the exact word "back" sends things to the back. "Back" with a capital is taken like
  // "front" and brings them forward, as the key in the reply shows.
  for (const char* to : {"back", "Back", "front"}) {
    auto r = call("arrange", R"({"ids":[")" + a + R"(",")" + b + R"(",")" + e + R"("],"to":")" + to + "\"}");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(
        r.value.if_object()->contains(std::string(to) == "back" ? "sent_to_back" : "brought_to_front"));
  }
  call("arrange", R"({"ids":[")" + a + R"(",")" + b + R"(",")" + e + R"("],"to":"back"})");
  // Things sent back together keep the order in which they were listed: a, b and e get
  // neighbouring z values, so e lies 2 above a.
  EXPECT_EQ(*m().strokes()[m().itemForIdPrefix(e)->index].z + 0,
            *m().strokes()[m().itemForIdPrefix(a)->index].z + 2);

  EXPECT_EQ(call("connect", "{}").error, "Say which two things to connect (from and to), or give `pairs`.");
  // The pair `[1]` names no two things and adds nothing, so the reply counts 1 thread, the one
  // from `from` and `to`.
  auto one = call("connect", R"({"from":")" + a + R"(","to":")" + b + R"(","color":"blue","pairs":[[1]]})");
  ASSERT_TRUE(one.ok) << one.error;
  EXPECT_EQ(one.value["threads"].as_i64(), 1);
  EXPECT_EQ(m().threads().back().color, sheets::Pin::colors()[1]);
  // Connecting them again, the other way, changes that thread.
  ASSERT_TRUE(call("connect", R"({"pairs":[{"from":")" + b + R"(","to":")" + a + R"(","label":"x"}]})").ok);
  EXPECT_EQ(m().threads().size(), 1u);
  // A pin on a note 190 high sits 9 below its top; the stored place is a share of the box.
  EXPECT_NEAR(m().pins()[0].at.y, 1 - 9 / boxOf(a).height(), 1e-6);
  // The first six characters of an id are enough to find a thing, and the reply gives back what
  // was sent and not the full id.
  auto cut = call("disconnect", R"({"from":")" + a.substr(0, 6) + R"(","to":")" + b + R"("})");
  EXPECT_EQ(text(cut.value["disconnected"]), "[\"" + a.substr(0, 6) + "\",\"" + b + "\"]");
  EXPECT_EQ(call("disconnect", R"({"from":")" + a + R"(","to":")" + b + R"("})").error,
            "There's no thread between those two.");
}

TEST_F(AgentEdits, Layouts) {
  std::vector<std::string> ids;
  // 250 apart and 200 wide, so the notes begin side by side without touching.
  for (int i = 0; i < 5; ++i) ids.push_back(note(std::to_string(i), i * 250.0, 0));
  // The first n ids as a JSON list, to be put into the arguments.
  auto list = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? ",\"" : "\"") + ids[i] + "\"";
    return "[" + out + "]";
  };
  auto r = call("layout", R"({"ids":)" + list(5) + R"(,"style":"grid","x":0,"y":0})");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value["view"].is_object());
  // Three across, two rows: the fourth starts the second row under the first.
  EXPECT_NEAR(boxOf(ids[3]).center().x(), boxOf(ids[0]).center().x(), 0.5);
  EXPECT_LT(boxOf(ids[3]).center().y(), boxOf(ids[0]).center().y());
  EXPECT_NEAR(boxOf(ids[2]).center().y(), boxOf(ids[0]).center().y(), 0.5);
  ASSERT_TRUE(call("layout", R"({"ids":)" + list(3) + R"(,"style":"column"})").ok);
  // A column runs downwards in the order given, and as y points up the first thing has the largest
  // y.
  EXPECT_GT(boxOf(ids[0]).center().y(), boxOf(ids[1]).center().y());
  // x or y alone is no middle: the things keep their joint middle.
  for (const char* half : {R"("x":-5000)", R"("y":-5000)"}) {
    // The middle of the whole column, worked out from its first and last note. It has to stay when
    // half a place is given, while -5000 taken at its word would move it far away.
    QPointF before = (boxOf(ids[0]).center() + boxOf(ids[2]).center()) / 2;
    ASSERT_TRUE(call("layout", R"({"ids":)" + list(3) + R"(,"style":"column",)" + half + "}").ok) << half;
    QPointF after = (boxOf(ids[0]).center() + boxOf(ids[2]).center()) / 2;
    EXPECT_NEAR(after.x(), before.x(), 1) << half;
    EXPECT_NEAR(after.y(), before.y(), 1) << half;
  }
  ASSERT_TRUE(call("layout", R"({"ids":)" + list(2) + R"(,"style":"grid","columns":10})").ok);
  // Ten columns for two things simply make one row.
  EXPECT_NEAR(boxOf(ids[0]).center().y(), boxOf(ids[1]).center().y(), 0.5);
  ASSERT_TRUE(call("layout", R"({"ids":[")" + ids[0] + "\",\"" + ids[0] + "\",\"" + ids[1] + "\",\"" +
                                 ids[2] + R"("],"style":"timeline"})")
                  .ok);
  // The first id is given twice. Linking neighbours as they stand would join the note to itself
  // and make 3 threads; with the repeat left out there are 2 arrows for 3 notes.
  ASSERT_EQ(m().threads().size(), 2u) << "no arrow from a thing to itself";
  EXPECT_EQ(m().threads()[0].color, sheets::Pin::colors()[4]);
  EXPECT_EQ(m().threads()[0].arrow, true);
  // All of these come with an empty list of ids and are still answered about the style, the
  // columns or the colour, so those are checked before the things are.
  for (auto [args, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"ids":[],"style":"Grid"})",
            "There's no layout called \u201cGrid\u201d: use grid, row, column or timeline."},
           {R"({"ids":[],"style":"grid","columns":1e20})", "`columns` needs a whole number in range."},
           {R"({"ids":[],"style":"grid","columns":"nan"})", "`columns` needs a whole number in range."},
           {R"({"ids":[],"style":"row","color":"orange"})",
            "\u201corange\u201d isn't a colour: use #RRGGBB."},
       })
    EXPECT_EQ(call("layout", args).error, error) << args;
}

// A build laid out as a grid with no x and y keeps each of its things in its own cell. Its things
// wait at the view middle before they are placed: a sticker put down there is not stuck on the
// picture waiting under it, and goes to its cell alone.
TEST_F(AgentEdits, ABuildsLayoutHoldsEveryThingItPlaces) {
  stickers({{"Faces", 2}});
  QByteArray photo = png(800, 600, Qt::blue);
  // Written into the sheet folder itself, since the build names it by the bare "photo.png" and
  // such a path is taken from that folder.
  std::ofstream(root + "/photo.png", std::ios::binary)
      << std::string(photo.constData(), size_t(photo.size()));
  auto r = call("build", R"({"things":[
      {"ref":"h","kind":"words","text":"Moodboard","font_size":40},
      {"ref":"a","kind":"note","text":"Alpha"},
      {"ref":"b","kind":"note","text":"Beta"},
      {"ref":"p","kind":"picture","path":"photo.png"},
      {"ref":"s","kind":"sticker","number":1}],
    "layout":{"style":"grid"}})");
  ASSERT_TRUE(r.ok) << r.error;
  std::map<std::string, QRectF> at;
  for (const auto& placed : *r.value["placed"].if_array())
    at[std::string(placed["ref"].as_string().value_or(""))] =
        boxOf(std::string(placed["id"].as_string().value_or("")));
  ASSERT_EQ(at.size(), 5u) << text(r.value);
  // Three across: h a b, then p s under h and a.
  EXPECT_NEAR(at["p"].center().x(), at["h"].center().x(), 0.5) << text(r.value);
  EXPECT_NEAR(at["s"].center().x(), at["a"].center().x(), 0.5) << text(r.value);
  EXPECT_NEAR(at["p"].center().y(), at["s"].center().y(), 0.5);
  for (const char* ref : {"a", "b"}) EXPECT_NEAR(at[ref].center().y(), at["h"].center().y(), 0.5) << ref;
  EXPECT_LT(at["p"].center().y(), at["h"].center().y());
  // `one < other` takes each pair once and never a thing with itself. With a picture of 800 × 600
  // among them, cells of a fixed small size would overlap here.
  for (const auto& [one, box] : at)
    for (const auto& [other, second] : at)
      if (one < other) EXPECT_FALSE(box.intersects(second)) << one << " on " << other;
  // The sticker is the last of the strokes, in the order the build put them down.
  const auto& sticker = m().strokes()[m().itemForIdPrefix(m().strokes().back().key->to_string())->index];
  ASSERT_TRUE(sticker.sticker);
  EXPECT_FALSE(sticker.group) << "stuck on nothing in its cell";
}

// A sticker goes into the group of what it is stuck on where it is put, never of what lay at the
// view middle while it waited: that stays where it was.
TEST_F(AgentEdits, AStickerIsStuckOnWhatLiesUnderItsPlace) {
  stickers({{"Faces", 2}});
  // The picture lies where things wait before they get their place, so a sticker that joined a
  // group too early would join this one.
  std::string pic = picture(300, 200, 500, 400);  // at the view middle
  QRectF before = boxOf(pic);
  std::string n = note("Under", 200, 200);
  ASSERT_TRUE(call("add_sticker", R"({"number":1,"x":200,"y":200})").ok);
  EXPECT_EQ(boxOf(pic), before);
  auto stuck = m().strokes().back();
  auto under = m().strokes()[m().itemForIdPrefix(n)->index];
  ASSERT_TRUE(stuck.sticker);
  // Both have a group and it is the same one. Testing the sticker's group first keeps two things
  // without any group from passing as equal.
  EXPECT_TRUE(stuck.group && stuck.group == under.group) << "it moves with the note";
  auto onPicture = m().images()[m().itemForIdPrefix(pic)->index];
  EXPECT_FALSE(onPicture.group) << "the picture at the middle was not stuck to";
}

// The reply says off screen only what the view does not show: a picture whose tape pokes out of
// the view's top is fitted into view like anything else, and "everything_visible" agrees.
TEST_F(AgentEdits, TheReplyAndTheViewAgreeOnWhatShows) {
  std::string data = png(200, 100).toBase64().toStdString();
  // Its frame ends 4 below the view's top edge; its tape reaches 10 above it.
  auto r = call("build", R"({"things":[{"kind":"picture","base64":")" + data + R"(","x":500,"y":746}]})");
  ASSERT_TRUE(r.ok) << r.error;
  bool off = false;
  for (const auto& p : *r.value["placed"].if_array()) off = off || p.if_object()->contains("off_screen");
  EXPECT_FALSE(off) << text(r.value);
  EXPECT_FALSE(r.value.if_object()->contains("note")) << text(r.value);
  EXPECT_EQ(r.value["view"]["everything_visible"].as_bool(), true) << text(r.value);
}

TEST_F(AgentEdits, PlanningALayoutMeasuresEveryCellAsTheLargest) {
  // The agent's steps are called directly here, without the tool table, so the run they work in is
  // filled in by hand. `agent::Run` means the namespace although the fixture has a member named
  // `agent`, because a name before `::` is looked up among namespaces and types only.
  agent::Run run;
  run.app = *agent.bound();
  std::vector<Uuid> ids;
  for (double w : {100.0, 200.0, 100.0, 100.0}) {
    std::string id = note("x", 0, 0);
    call("resize", R"({"id":")" + id + R"(","width":)" + std::to_string(w) + "}");
    ids.push_back(*Agent::thingID(id, run));
  }
  auto size = Agent::planLayout(ids, "row", std::nullopt, 30, m());
  ASSERT_TRUE(size);
  // The plan gives each cell the width of the widest thing. Taking the boxes as wide as the notes,
  // that is 4 × (200 + 30) - 30 = 890 for widths of 100, 200, 100 and 100.
  EXPECT_NEAR(size->width(), 4 * (boxOf(ids[1].to_string()).width() + 30) - 30, 1e-6);
  ASSERT_TRUE(Agent::applyLayout(ids, "row", std::nullopt, QPointF(0, 0), 30, sheets::Pin::colors()[4], m()));
  double span = boxOf(ids[3].to_string()).right() - boxOf(ids[0].to_string()).left();
  double widths = 0;
  for (const auto& id : ids) widths += boxOf(id.to_string()).width();
  // Once laid out, each thing takes just its own width with 30 between neighbours: 500 + 90 = 590
  // for the same notes. The plan is thus an upper bound and not the final span.
  EXPECT_NEAR(span, widths + 3 * 30, 1e-6);
}

// --- placing, free space and the reply --------------------------------------------------------------

OnScreen thingAt(QRectF box, sheets::SheetItem::Kind kind = sheets::SheetItem::Kind::note) {
  sheets::SheetItem item;
  item.id = Uuid::random();
  item.kind = kind;
  return {item, box};
}

TEST(AgentPlaces, FreeSpaceScansRowsFromTheTopLeft) {
  QRectF view(0, 0, 1000, 800);  // y up: the top edge is 800
  using Kind = sheets::SheetItem::Kind;
  // The search begins 40 in from the left and top edges: 100 × 50 gets its middle at (90, 735), as
  // 40 + 50 and 800 - 40 - 25. A thing reaching to x = 130 pushes the left edge to 161. A width of
  // 2000 fits nowhere but still starts at 40, so its middle is at 1040. When all rows are blocked
  // the search gives up and answers (500, -50), centred just under the view.
  struct Case {
    const char* name;
    std::vector<OnScreen> things;
    double w, h;
    QPointF expected;
  };
  std::vector<Case> cases = {
      {"empty", {}, 100, 50, {90, 735}},
      {"an area never blocks", {thingAt({0, 0, 1000, 800}, Kind::area)}, 100, 50, {90, 735}},
      {"past a thing", {thingAt({30, 700, 100, 100})}, 100, 50, {211, 735}},
      {"wider than the view", {}, 2000, 50, {1040, 735}},
      {"every row blocked", {thingAt({-100, -50000, 1200, 60000})}, 100, 50, {500, -50}},
  };
  for (const auto& c : cases) {
    // Two ways to the same answer: the quick search that the agent uses and the plain scan that is
    // easy to follow. Each case holds both to the expected point.
    EXPECT_EQ(freeSpace(c.things, {}, view, c.w, c.h), c.expected) << c.name;
    EXPECT_EQ(freeSpaceScan(c.things, {}, view, c.w, c.h), c.expected) << c.name;
  }
  // Things to ignore never block.
  auto big = thingAt({0, 0, 1000, 800});
  EXPECT_EQ(freeSpace({big}, {big.item.id}, view, 100, 50), QPointF(90, 735));
  // The quick search answers as the plain scan on crowded random sheets.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> at(-200, 1200), size(10, 300);
  for (int sheet = 0; sheet < 30; ++sheet) {
    std::vector<OnScreen> things;
    for (int i = 0; i < 60; ++i)
      things.push_back(thingAt({at(random), at(random) - 400, size(random), size(random)}));
    // A narrow and a wide thing on each of the 30 sheets: the narrow one slips between things
    // where the wide one has to go further along or down.
    for (double w : {40.0, 250.0})
      EXPECT_EQ(freeSpace(things, {}, view, w, 60), freeSpaceScan(things, {}, view, w, 60)) << sheet;
  }
}

// The list kept while a build places its things is what reading the sheet again answers, through
// moves that shift reading rows whose tops drift a little at a time (where the way of sorting
// shows), for fewer and more than 20 things, and after a change that is not a move.
TEST_F(AgentEdits, TheThingsKeptWhilePlacingAreTheSheetsListing) {
  picture(120, 80, 400, 100);
  // Returns a description of the differences, empty when there are none, so that the message shows
  // which entries differ. Ids, boxes, frames and kinds must match exactly and in the same order.
  auto same = [](const std::vector<OnScreen>& kept, const std::vector<OnScreen>& read) {
    std::string out;
    if (kept.size() != read.size()) return std::string("sizes differ");
    for (size_t i = 0; i < kept.size(); ++i)
      if (kept[i].item.id != read[i].item.id || kept[i].box != read[i].box ||
          kept[i].item.frame != read[i].item.frame || kept[i].item.kind != read[i].item.kind)
        out += "differs at " + std::to_string(i) + "; ";
    return out;
  };
  std::mt19937 random(11);
  std::uniform_real_distribution<double> across(-300, 900), drift(0, 30);
  for (int count : {12, 40}) {
    std::vector<sheets::Stroke> strokes = m().strokes();
    for (int i = 0; i < count; ++i) {
      sheets::Stroke s;
      s.key = Uuid::random();
      s.color = {0, 0, 0, 1};
      s.tool = sheets::DrawingTool::gelPen;
      // Tops that climb 0 to 30 points from left to right, row after row.
      double x = 900 - i % 8 * 120, y = 600 - i / 8 * 200 + drift(random);
      if (i % 5 == 0) {
        s.text = "words " + std::to_string(i);
        s.fontSize = 20;
      } else {
        s.text = "note " + std::to_string(i);
        s.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {100, 80}, std::nullopt};
      }
      // One of the things becomes an area of 300 × 200. It stops being a note, so the list has to
      // handle a third kind beside notes and words.
      if (i == 7) {
        s.area = sheets::SheetArea{{300, 200}};
        s.note.reset();
      }
      s.points = {{x, y}};
      strokes.push_back(std::move(s));
    }
    m().setStrokes(std::move(strokes));
    auto read = thingsOnScreen(m());
    // Made once the strokes are in place and then kept through all the moves below; its list is
    // brought up to date by `now()`, while `thingsOnScreen` reads the whole sheet again for
    // comparison.
    PlacingThings kept(m());
    EXPECT_EQ(same(kept.now(), read), "") << count;
    for (int move = 0; move < 30; ++move) {
      const auto& things = m().strokes();
      size_t index = std::uniform_int_distribution<size_t>(0, things.size() - 1)(random);
      // The target falls in one of four rows (600, 400, 200 or 0) with a drift of up to 30, so
      // moved things land among the tops of others and change the order within the rows.
      QPointF to(across(random), 600 - move % 4 * 200 + drift(random));
      m().moveThings({canvas::Item::stroke(index)}, to, std::nullopt);
      EXPECT_EQ(same(kept.now(), thingsOnScreen(m())), "") << count << " after move " << move;
    }
    // A change that is not a move: the sheet is read again.
    m().changeStrokes([](auto& all) { all.back().text = "changed"; });
    // A second change before the list is asked again, so one look has to catch up with both the
    // new text and the shifted point.
    m().changeStrokes([](auto& all) { all.back().points.change(0, [](auto& p) { p.x += 7; }); });
    EXPECT_EQ(same(kept.now(), thingsOnScreen(m())), "") << count;
    // Erasing the first stroke moves the index of all that follow. A list that found its things by
    // index would now mix them up.
    m().changeStrokes([](auto& all) { all.erase(all.begin()); });
    EXPECT_EQ(same(kept.now(), thingsOnScreen(m())), "") << count;
  }
}

// A look at the things while a build places them costs what changed since the last look: with
// nothing changed nothing is compared, and after a move only the moved thing is copied into the
// list, which is still what reading the sheet again answers.
TEST_F(AgentEdits, ALookWhilePlacingWorksOnWhatChangedOnly) {
  std::vector<sheets::Stroke> strokes = m().strokes();
  for (int i = 0; i < 500; ++i) {
    sheets::Stroke s;
    s.key = Uuid::random();
    s.color = {0, 0, 0, 1};
    s.tool = sheets::DrawingTool::gelPen;
    s.text = "note " + std::to_string(i);
    s.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {100, 80}, std::nullopt};
    // 25 to a row, 130 apart, and rows 110 apart with up to 6 points of unevenness: i = 26 stands
    // at (130, -105).
    s.points = {{i % 25 * 130.0, -(i / 25) * 110.0 + i % 7}};
    strokes.push_back(std::move(s));
  }
  m().setStrokes(std::move(strokes));
  PlacingThings kept(m());
  const size_t listed = kept.now().size();
  ASSERT_GE(listed, 500u);
  // Running counts, read after the first `now()` so that the work of filling the list is not
  // counted.
  size_t compared = kept.compared(), copied = kept.copied();
  kept.now();
  EXPECT_EQ(kept.compared() - compared, 0u);
  EXPECT_EQ(kept.copied() - copied, 0u);
  // The 201st of the 500 notes, in the middle of the list, so that neither end is a special case.
  m().moveThings({canvas::Item::stroke(m().strokes().size() - 300)}, QPointF(640, -700), std::nullopt);
  copied = kept.copied();
  const auto& now = kept.now();
  // One copy for one moved note, though its row and so its position in the list changed. The loop
  // below checks that being sparing did not cost correctness.
  EXPECT_EQ(kept.copied() - copied, 1u);
  const auto read = thingsOnScreen(m());
  ASSERT_EQ(now.size(), read.size());
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i].item.id, read[i].item.id) << i;
    EXPECT_EQ(now[i].box, read[i].box) << i;
  }
}

TEST_F(AgentEdits, ThePlacedReplyNamesOverlapsOnceAndWhatIsOffScreen) {
  std::string pic = picture(200, 100, 300, 300);
  auto r = call("build",
                R"({"things":[{"ref":"a","text":"a","x":300,"y":300},{"ref":"b","text":"b","x":310,"y":310},
      {"ref":"far","text":"far","x":5000,"y":0},{"ref":"s2","text":"edge","x":995,"y":400}], "fit":false})");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(r.value.if_object()->contains("view")) << "fit false";
  // The notes a and b lie 10 apart and both over the picture at (300, 300). That is three
  // overlaps: a with b, a with the picture, b with the picture.
  const auto& overlaps = *r.value["overlaps"].if_array();
  size_t betweenNotes = 0, overPicture = 0;
  for (const auto& o : overlaps) {
    std::string t(*o.as_string());
    if (t.find("(sticky note") != std::string::npos) ++betweenNotes;
    if (t.find(pic + " (picture") != std::string::npos) ++overPicture;
  }
  // A pair is named once and not from both sides, or this would be 2.
  EXPECT_EQ(betweenNotes, 1u) << text(r.value);
  EXPECT_EQ(overPicture, 2u) << "a and b each lie over the picture";
  size_t off = 0;
  for (const auto& p : *r.value["placed"].if_array()) off += p.if_object()->contains("off_screen");
  // "far" is at x = 5000, and the note at 995 is 200 wide, so it reaches to about 1095, past the
  // view's edge at 1000. Sticking out in part is enough to be reported.
  EXPECT_EQ(off, 2u);
  EXPECT_EQ(r.value["note"].as_string(), "Some things are off screen: the view tool's fit shows everything.");
  // Only the placed things are reported on; nothing placed gives an empty list.
  auto none = call("arrange", R"({"ids":[")" + pic + R"("],"to":"front"})");
  EXPECT_EQ(text(none.value["placed"]), "[]");
}

// Sizes and places that are finite each, but take a thing past what the sheet can keep and draw
// (a double, and the whole pixels a thing is drawn in at the closest zoom): each call is refused
// and changes nothing, and the sheet still saves, lists and reads.
TEST_F(AgentEdits, AThingTakenPastWhatTheSheetKeepsIsRefused) {
  std::string n = note("n", 0, 0), a = note("a", 0, 400), b = note("b", 300, 400), c = note("c", 600, 400);
  std::string p = picture(200, 100, 0, -400);
  const std::string refusal =
      "That would take a thing too far out or make it too large (places and sizes stay within 100000000 "
      "points), so nothing was changed.";
  // Each number can be held by a double, yet the result passes the limit of 1e8 points: by place,
  // by size, or by the gaps of a row adding up. The same move stands twice, so that a first
  // refusal that left something behind would show in the second. In the last build a thing that is
  // too large comes before one that is placed beside an existing note.
  struct Case {
    std::string tool, arguments;
  } cases[] = {
      {"resize", R"({"id":")" + n + R"(","width":1e308,"height":1e308})"},
      {"move", R"({"ids":[")" + n + R"("],"dx":1.7e308})"},
      {"move", R"({"ids":[")" + n + R"("],"dx":1.7e308})"},
      {"move", R"({"ids":[")" + n + R"("],"x":1.7e308,"y":0})"},
      {"move", R"({"ids":[")" + a + R"(",")" + p + R"("],"dy":-1.5e8})"},
      {"resize", R"({"id":")" + p + R"(","width":2e8})"},
      {"layout", R"({"ids":[")" + a + R"(",")" + b + R"(",")" + c + R"("],"style":"row","gap":1e8})"},
      {"add_note", R"({"text":"wide","width":1e9})"},
      {"build", R"({"things":[{"text":"far","x":1.7e308,"y":0}]})"},
      {"build", R"({"things":[{"text":"wide","width":1e308},{"text":"next","right_of":")" + n + R"("}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    std::string before = everything();
    EXPECT_EQ(call(c.tool, c.arguments).error, refusal);
    EXPECT_EQ(everything(), before);
  }
  // 5e7 is within the limit of 1e8, so being far off screen is by itself no reason to refuse.
  ASSERT_TRUE(call("move", R"({"ids":[")" + a + R"("],"dx":5e7})").ok) << "far, and within reach";
  EXPECT_EQ(saved().strokes.size(), 4u);
  auto listed = call("list_sheets");
  ASSERT_TRUE(listed.ok) << listed.error;
  // The four notes and the picture: the listing counts strokes and images together, while the line
  // above it counts strokes alone.
  EXPECT_EQ(listed.value.at(0)["things"].as_i64(), 5) << text(listed.value);
  auto read = call("read_sheet", R"({"full":true,"picture":false})");
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.value["things"].items().size(), 5u);

  // A sheet that came with a thing out of reach is still edited; only what can't be saved is refused.
  sheets::Stroke beyond = m().strokes()[m().itemForIdPrefix(b)->index];
  beyond.key = Uuid::random();
  // Copied from b and shifted through the model, so no tool had the chance to refuse it. It stands
  // for a sheet that already holds such a thing when it is opened.
  beyond.points.moveBy(5e8, 0);
  m().changeStrokes([&](auto& all) { all.push_back(beyond); });
  m().setDirty(true);
  ASSERT_TRUE(call("add_note", R"({"text":"more"})").ok);
  std::string far = beyond.key->to_string();
  // Allowed, because the thing was out of reach before the call and its new place is still a
  // finite double. Moving it again by as much would give 3.4e308, past the largest double of about
  // 1.8e308; that place could not be saved, so the next call is refused.
  ASSERT_TRUE(call("move", R"({"ids":[")" + far + R"("],"dx":1.7e308})").ok);
  QRectF was = boxOf(far);
  EXPECT_EQ(call("move", R"({"ids":[")" + far + R"("],"dx":1.7e308})").error, refusal);
  EXPECT_EQ(boxOf(far), was) << "a change the sheet could not take is taken back all the same";
  // The four notes, the one out of reach and "more". All of them reach the disk, so the far place
  // did not stop the sheet from being written.
  EXPECT_EQ(saved().strokes.size(), 6u);
}

// Wrong types, missing required arguments and sizes out of range, on a real sheet: each refused,
// naming the argument, with the sheet, its file and the view as they were.
TEST_F(AgentEdits, ArgumentsOutOfRangeOrOfTheWrongTypeChangeNothing) {
  std::string n = note("note", 0, 0), p = picture(200, 100, 300, 0);
  // "N" and "P" stand for the note and the picture and are replaced by their ids before the call.
  // An argument that a tool can't do without is answered with "is needed" even when it is there
  // with the wrong type, as with `text` given as 7, while an optional one is told which type it
  // should have. The text "1e999" reads as a number too large for a double and counts as not
  // finite.
  struct Case {
    std::string tool, arguments, error;
  } cases[] = {
      {"add_note", R"({"text":"a","width":-10})", "`width` needs a number above 0."},
      {"add_note", R"({"text":"a","height":0})", "`height` needs a number above 0."},
      {"add_note", R"({"text":"a","font_size":-1})", "`font_size` needs a number above 0."},
      {"add_note", R"({"text":"a","x":"left","y":0})", "`x` needs a number."},
      {"add_note", R"({"text":""})", "`text` is needed."},
      {"add_note", R"({"text":"a","font_size":5000,"height":50})",
       "`font_size` needs a letter size of at most 200."},
      {"add_words", R"({"text":"a","size":0})", "`size` needs a number above 0."},
      {"add_words", R"({"text":"a","size":201})", "`size` needs a letter size of at most 200."},
      {"add_words", R"({"text":"a","font_size":"big"})", "`font_size` needs a number."},
      {"add_sticker", R"({})", "`number` is needed."},
      {"add_sticker", R"({"number":1e300})", "`number` needs a whole number in range."},
      {"add_sticker", R"({"number":1,"size":-2})", "`size` needs a number above 0."},
      {"build", R"({"things":[{"text":"a"},{"text":"b","width":0}]})", "`width` needs a number above 0."},
      {"build", R"({"things":[{"kind":"words","text":"a","size":-5}]})", "`size` needs a number above 0."},
      {"build", R"({"things":[{"text":"a","y":"up"}]})", "`y` needs a number."},
      {"build", R"({"things":[{"text":"a","ref":"a"}],"groups":[["a"],5]})",
       "`groups` needs to be a list of texts."},
      {"build", R"({"things":[{"text":"a"}],"layout":"grid"})", "`layout` needs to be an object."},
      {"resize", R"({"id":"N","width":-10})", "`width` needs a number above 0."},
      {"resize", R"({"id":"P","width":10,"height":0})", "`height` needs a number above 0."},
      {"resize", R"({"id":"N","width":"ten"})", "`width` is needed."},
      {"move", R"({"ids":["N"],"dx":"1e999"})", "`dx` needs a finite number."},
      {"move", R"({"ids":["N"],"x":1,"y":"up"})", "`y` needs a number."},
      {"move", R"({"dx":5})", "`ids` is needed."},
      {"layout", R"({"ids":["N","P"],"style":"grid","columns":"two"})",
       "`columns` needs a whole number in range."},
      {"edit_text", R"({"id":"N"})", "`text` is needed."},
      {"edit_text", R"({"id":"N","text":7})", "`text` is needed."},
      {"arrange", R"({"ids":["N"]})", "`to` is needed."},
      {"delete", R"({"ids":{"all":true}})", "`ids` is needed."},
      {"delete", R"({"ids":[]})", "Say which things, by their ids."},
      {"connect", R"({"from":"N","to":"P","arrow":"yes"})", "`arrow` needs to be true or false."},
      {"connect", R"({"pairs":[{"from":"N","to":"P","color":5}]})", "`color` needs to be text."},
      {"disconnect", R"({"from":"N","to":5})", "`to` is needed."},
      {"list_sheets", R"({"limit":"all"})", "`limit` needs a whole number in range."},
      {"read_sheet", R"({"picture":"no"})", "`picture` needs to be true or false."},
      {"view", R"({})", "`action` is needed."},
      {"view", R"({"action":"pan","amount":"half"})", "`amount` needs a number."},
      {"show", R"({"x":"middle","y":0})", "`x` needs a number."},
      {"open_sheet", R"({"sheet":""})", "`sheet` is needed."},
  };
  // Replaces the letter with its quotes, so an N or P inside a word stays as it is. The loop ends
  // because an id put in never reads as "N" or "P" again.
  auto named = [&](std::string text) {
    for (auto [from, to] : {std::pair{std::string("\"N\""), n}, std::pair{std::string("\"P\""), p}})
      for (size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), "\"" + to + "\"");
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    std::string before = everything();
    EXPECT_EQ(call(c.tool, named(c.arguments)).error, c.error);
    EXPECT_EQ(everything(), before);
  }
}

// --- the view -------------------------------------------------------------------------------------

TEST_F(AgentEdits, TheView) {
  auto home = call("view", R"({"action":"fit"})");
  EXPECT_EQ(text(home.value), R"({"visible":{"h":800,"w":1000,"x":500,"y":400},"zoom":1.0})")
      << "an empty sheet goes home and tells no content";
  std::string small = note("small", 0, 0);
  // The cases follow one another on the same view. Zoom stays between 0.1 and 4, so "in" at 4 and
  // "out" at 0.1 change nothing, and fitting one small note stops at 2. `to` may be a number or a
  // number written as text, and a word it doesn't know goes to 1. The reply rounds to two places:
  // 1.234 is told as 1.23.
  struct Case {
    std::string arguments;
    double zoom;
  } cases[] = {
      {R"({"action":"fit"})", 1.0},
      {R"({"action":"fit","ids":[")" + small + R"("]})", 2.0},
      {R"({"action":"zoom","zoom":10})", 4.0},
      {R"({"action":"zoom","to":"in"})", 4.0},
      {R"({"action":"zoom","zoom":0.05})", 0.1},
      {R"({"action":"zoom","to":"out"})", 0.1},
      {R"({"action":"zoom","to":"2"})", 2.0},
      {R"({"action":"zoom","to":3})", 3.0},
      {R"({"action":"zoom","to":"sideways"})", 1.0},
      {R"({"action":"zoom","zoom":1.234})", 1.23},
      {R"({"action":"home"})", 1.0},
  };
  for (const auto& c : cases) {
    auto r = call("view", c.arguments);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_DOUBLE_EQ(*r.value["zoom"].as_f64(), c.zoom) << c.arguments;
  }
  auto centre = [&] { return m().viewState().visible.center(); };
  QPointF before = centre();
  call("view", R"({"action":"pan","direction":"up","dx":999})");
  // Panning by a direction goes half the view: 800 high at zoom 1 gives 400. The dx given beside
  // it is ignored, so x doesn't move.
  EXPECT_NEAR(centre().y() - before.y(), 400, 1e-6);
  EXPECT_NEAR(centre().x(), before.x(), 1e-6);
  call("view", R"({"action":"center","x":100,"y":-50,"zoom":2})");
  EXPECT_NEAR(centre().x(), 100, 1e-6);
  EXPECT_NEAR(centre().y(), -50, 1e-6);
  // A copy taken before the refused calls, for the check after them that none moved the view.
  auto state = m().viewState();
  const std::string tooFar =
      "That would take the view too far out (places stay within 100000000 points), so the view stays as it "
      "was.";
  // 1e308 is a finite number and gets past the check for "inf" and "nan", so it needs the second
  // limit on how far out the view may go. The pan by 1e300 views is caught by its result in the
  // same way.
  for (auto [args, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({})", "`action` is needed."},
           {R"({"action":"Fit"})", "The view can fit, zoom, pan, center or go home."},
           {R"({"action":"pan","direction":"north"})", "Pan left, right, up or down."},
           {R"({"action":"center","id":""})",
            "Nothing on the sheet on screen is called or has the id \u201c\u201d."},
           {R"({"action":"center","x":1})", "Center on a thing (id) or a place (x and y)."},
           {R"({"action":"zoom","zoom":"inf"})", "`zoom` needs a finite number."},
           {R"({"action":"pan","dx":"nan"})", "`dx` needs a finite number."},
           {R"({"action":"center","x":1e308,"y":0,"zoom":4})", tooFar},
           {R"({"action":"center","x":1e308,"y":0})", tooFar},
           {R"({"action":"center","x":0,"y":-2e8})", tooFar},
           {R"({"action":"pan","dx":1e308})", tooFar},
           {R"({"action":"pan","direction":"up","amount":1e300})", tooFar},
       })
    EXPECT_EQ(call("view", args).error, error) << args;
  EXPECT_EQ(call("show", R"({"x":1e308,"y":0})").error, tooFar);
  EXPECT_EQ(m().viewState().visible, state.visible) << "a refused change leaves the view";
  EXPECT_TRUE(call("add_note", R"({"text":"in free space"})").ok) << "the view stays where things can go";
  // x without y is no place, so `show` just names the sheet on screen and leaves the view alone.
  auto shown = call("show", R"({"x":5})");
  ASSERT_TRUE(shown.ok);
  EXPECT_EQ(shown.value["shown"].as_string(), zazez->sheets().current().id.to_string());
  EXPECT_EQ(m().viewState().visible, state.visible);
}

// --- values from outside -----------------------------------------------------------------------------

TEST(AgentColours, ParseColor) {
  // Spaces around the text and # signs at either end are dropped. After that six characters are
  // needed: "abcd" is refused, while "+12345" passes, as the sign is read as part of the number
  // and gives 0x012345. The error repeats the text as it was given.
  struct Case {
    const char* text;
    std::optional<sheets::RGBA> colour;
  } cases[] = {
      {"red", sheets::Pin::colors()[0]},
      {"RED", sheets::Pin::colors()[0]},
      {" #ff8800 ", sheets::RGBA{1, 136.0 / 255, 0, 1}},
      {"#ff8800#", sheets::RGBA{1, 136.0 / 255, 0, 1}},
      {"#abcd", std::nullopt},
      {"orange", std::nullopt},
      {"+12345", sheets::RGBA{0x01 / 255.0, 0x23 / 255.0, 0x45 / 255.0, 1}},
  };
  for (const auto& c : cases) {
    auto got = parseColor(c.text);
    if (c.colour) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.colour) << c.text;
    } else {
      EXPECT_EQ(got.error(), std::string("\u201c") + c.text + "\u201d isn't a colour: use #RRGGBB.");
    }
  }
  // 0.5 × 255 is 127.5, which is rounded up to 128, or 80 in hex.
  EXPECT_EQ(hexColor(1, 0.5, 0), "#FF8000");
}

TEST_F(AgentEdits, LocalFilesStayInsideTheZazezFolder) {
  std::string archive = sheets::ZazezFolder::shared()->sharedSubfolder("Archive");
  fs::create_directories(root + "/pictures");
  // One letter is enough, because `localFile` decides by where the path leads and whether
  // something is there, not by what the file holds.
  std::ofstream(root + "/pictures/a.png") << "x";
  std::ofstream(archive + "/b.png") << "x";
  fs::path outside = fs::path(dir.path().toStdString()) / "outside.png";
  std::ofstream(outside) << "x";
  // The link itself lies in the folder and its target outside it. A check of the path's text alone
  // would let it through, so the path has to be followed before it is compared.
  fs::create_symlink(outside, root + "/link.png");
  std::string copyIt = "Vovadavare can only open files inside the zazez folder (" + root +
                       "). Copy it into " + archive + " first, then give that path.";
  EXPECT_TRUE(Agent::localFile("pictures/a.png"));
  EXPECT_TRUE(Agent::localFile(archive + "/b.png"));
  EXPECT_EQ(Agent::localFile("pictures/none.png").error(),
            "There's no file at " + root + "/pictures/none.png.");
  EXPECT_EQ(Agent::localFile("~/elsewhere.png").error(), copyIt);
  EXPECT_EQ(Agent::localFile("link.png").error(), copyIt) << "a link that leads out";
  // The text starts with the root and still leads out of it, so comparing beginnings before the
  // dots are worked out would be wrong.
  EXPECT_EQ(Agent::localFile(root + "/../outside.png").error(), copyIt);
  EXPECT_EQ(call("add_picture", R"({"path":"link.png"})").error, copyIt);
  EXPECT_TRUE(m().images().empty());
  // A FIFO in the folder is never read.
  ASSERT_EQ(::mkfifo((root + "/pipe.png").c_str(), 0600), 0);
  // Opening a FIFO to read waits until someone writes to it, and nobody does here. A tool that
  // tried would hang, and the call would be reported as never answered.
  EXPECT_EQ(call("add_picture", R"({"path":"pipe.png"})").error, "That couldn't be put on the sheet.");
}

// A picture file named by its path goes on as the picture it shows, as its bytes sent as base64 do
// (PNG and JPEG alike), read aside; any other file, and one whose bytes show no picture, is kept
// as the sheet's own file and shows as its card.
TEST_F(AgentEdits, PictureFilesByPathArePictures) {
  // Without an alpha channel, so that the same image can be written as PNG and as JPEG.
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  auto write = [&](const std::string& name, const QByteArray& bytes) {
    std::ofstream(root + "/" + name, std::ios::binary)
        << std::string(bytes.constData(), size_t(bytes.size()));
  };
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "JPEG"));
  write("photo.png", apptest::pngOf(image));
  write("photo.jpg", jpeg);
  write("notes.txt", "some words");
  write("fake.png", "no picture in here");
  // The size that the sheet gives a 300 × 200 picture sent as bytes. It is measured and not
  // written down as a number, since the box may take in more than the picture's frame.
  QSizeF sent = boxOf(picture(300, 200, -300, 0)).size();
  struct Case {
    const char* path;
    const char* kind;
  };
  // The ending alone doesn't decide: fake.png is named like a picture, but its bytes show none, so
  // it goes on as a file like notes.txt.
  for (const auto& c : {Case{"photo.png", "picture"}, Case{"photo.jpg", "picture"}, Case{"notes.txt", "file"},
                        Case{"fake.png", "file"}}) {
    auto slot = start("add_picture", std::string(R"({"path":")") + c.path + R"(","x":300,"y":300})");
    EXPECT_TRUE(apptest::waitUntil([&] { return slot->has_value(); })) << c.path;
    Reply r = slot->value_or(Reply{});
    ASSERT_TRUE(r.ok) << c.path << ": " << r.error;
    const auto& placed = r.value["placed"].at(0);
    EXPECT_EQ(placed["kind"].as_string(), c.kind) << c.path;
    QRectF box = boxOf(std::string(placed["id"].as_string().value_or("")));
    if (std::string(c.kind) == "picture")
      EXPECT_EQ(box.size(), sent) << c.path << ": the picture's own size, as sent as base64";
    else
      EXPECT_LT(box.width(), sent.width()) << c.path << ": the file's card";
  }
}

TEST_F(AgentEdits, ALargeFileIsNamedOnceItsCopyIsPlaced) {
  std::ofstream(root + "/big.pdf").close();
  // One byte past the size up to which files are copied at once, so that the copy runs in the
  // background. Resizing an empty file gives that length without writing the bytes.
  fs::resize_file(root + "/big.pdf", canvas::CanvasModel::kCopyInBackground + 1);
  auto r = call("add_picture", R"({"path":"big.pdf"})");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(m().images().size(), 1u);
  // The id in the reply must find the thing on the sheet. An answer given before the copy was in
  // its place could name something that isn't there in that form later.
  EXPECT_TRUE(item(r.value["placed"].at(0))) << text(r.value);
}

// A PDF the reader won't take, one that loops or one of a million pages, stays its file's tile
// and the answer says why.
TEST_F(AgentEdits, APdfTheReaderRefusesStaysAFileAndTheAnswerSaysWhy) {
  // In the first file the page tree lists itself (object 2) among its own children, so following
  // it would never end. The second claims a million pages but has one.
  for (std::string tree : {"/Kids [2 0 R 3 0 R] /Count 2", "/Kids [3 0 R] /Count 1000000"}) {
    SCOPED_TRACE(tree);
    std::ofstream(root + "/hurt.pdf", std::ios::binary | std::ios::trunc)
        << "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages " << tree
        << " >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>\nendobj\n"
           "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    // The images of the first round stay on the sheet, so the count is taken anew for each file.
    size_t before = m().images().size();
    auto r = call("add_picture", R"({"path":"hurt.pdf"})");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(m().images().size(), before + 1);
    const auto& tile = m().images().back();
    EXPECT_FALSE(tile.card) << "kept as the file it is";
    ASSERT_TRUE(tile.file);
    // The tile is only as good as its file: the bytes have to be in the sheet's own working folder
    // and not just be referred to by name.
    EXPECT_TRUE(fs::exists(fs::path(sheets::Pictures::workingFolder()) / "files" / *tile.file));
    EXPECT_TRUE(item(r.value["placed"].at(0))) << text(r.value);
    EXPECT_EQ(r.value["note"].as_string(),
              "Vovadavare can't read \u201churt.pdf\u201d as a PDF, so it stays a file.")
        << text(r.value);
  }
}

TEST_F(AgentEdits, APictureTooLargeIsRefusedOrKeptAsItsFileSayingSo) {
  QByteArray huge = apptest::declaredPng(60000);
  // Sent as bytes there is no file to fall back on, so the call fails. The same bytes as a file in
  // the folder go on as a tile further down, with the reason in the reply's note.
  auto r = call("add_picture", R"({"base64":")" + huge.toBase64().toStdString() + R"("})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "That picture is too large to put on the sheet: it's 60000 × 60000 pixels.");
  EXPECT_TRUE(m().images().empty());
  // The same picture as a file in the folder stays the file it is, and the answer says why.
  std::ofstream(root + "/huge.png", std::ios::binary) << huge.toStdString();
  auto kept = call("add_picture", R"({"path":"huge.png"})");
  ASSERT_TRUE(kept.ok) << kept.error;
  ASSERT_EQ(m().images().size(), 1u);
  ASSERT_TRUE(m().images().back().file);
  EXPECT_EQ(kept.value["note"].as_string(),
            "That picture is too large to put on the sheet: it's 60000 × 60000 pixels. It stays a file.")
      << text(kept.value);
}

TEST_F(AgentEdits, PicturesByAddress) {
  if (apptest::kStartsNoProcesses)
    GTEST_SKIP() << "starts a helper process, which this build's runtime cannot follow";
  QTemporaryDir folder;
  QProcess server;
  // The helper answers web requests on this machine and prints the port it chose as its first
  // line. That is why the test waits for output before it builds the base address.
  server.start("/usr/bin/python3", {VOVA_SOURCE_DIR "/app/tests/web_fake.py", folder.path()});
  ASSERT_TRUE(server.waitForReadyRead(20000));
  std::string base = "http://127.0.0.1:" + server.readLine().trimmed().toStdString();
  // An empty error stands for a fetch that works. One address answers with a failure, one leads on
  // to a local file, and one never stops sending, so it has to be cut off at the size limit.
  struct Case {
    std::string path, error;
  } cases[] = {
      {"/avatar/x", ""},
      {"/status/404", "The picture at \u201c" + base + "/status/404\u201d couldn't be fetched."},
      {"/to-file", "The picture at \u201c" + base + "/to-file\u201d couldn't be fetched."},
      {"/endless", "The picture at \u201c" + base + "/endless\u201d is larger than 64 MB."},
  };
  for (const auto& c : cases) {
    // The base64 given beside the address holds no picture, so the address is used instead and the
    // error is about that.
    auto r = call("add_picture", R"({"base64":"%%%","url":")" + base + c.path + "\"}");
    EXPECT_EQ(r.error, c.error) << c.path;
  }
  EXPECT_EQ(m().images().size(), 1u);
  server.kill();
  server.waitForFinished();
}

// --- stickers ----------------------------------------------------------------------------------------

TEST_F(AgentEdits, StickerListing) {
  // Asked before any library has been installed, and answered like a library without groups.
  EXPECT_EQ(agent.listStickers(std::nullopt).error(), "There are no stickers yet.");
  stickers({{"Animals", 3}, {"Birds", 12}, {"Empty", 0}});
  auto first = agent.listStickers(std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(
      text(json::Value(first->reply)["groups"]),
      R"([{"group":"Animals","stickers":3},{"group":"Birds","stickers":12},{"group":"Empty","stickers":0}])");
  EXPECT_EQ(
      json::Value(first->reply)["note"].as_string(),
      "The picture numbers Animals's stickers: add one with kind sticker, group \"Animals\" and its number.");
  ASSERT_TRUE(first->picture);
  // Each sticker has a cell 96 wide and 114 high, with eight to a row. Three stickers make 288 ×
  // 114; the twelve birds further down make two rows, 768 × 228.
  EXPECT_EQ(QImage::fromData(*first->picture).size(), QSize(288, 114));
  auto birds = agent.listStickers(std::string("BIRDS"));
  EXPECT_EQ(QImage::fromData(*birds->picture).size(), QSize(768, 228));
  // A group without stickers can be listed but has nothing to draw, so the picture is left out
  // instead of being an empty image.
  EXPECT_FALSE(agent.listStickers(std::string("Empty"))->picture);
  EXPECT_EQ(agent.listStickers(std::string("")).error(),
            "No sticker group called \u201c\u201d. There are: Animals, Birds, Empty.");
}

TEST_F(AgentEdits, AStickerIsDrawnCentredInItsSquare) {
  stickers({{"Wide", 1}}, QSize(200, 100));
  QImage drawn = drawStickerSheet(canvas::StickerLibrary::shared()->groups()[0]);
  ASSERT_EQ(drawn.size(), QSize(96, 114));
  // 84 × 42, centred in the 84 × 84 square 6 in from the cell's edges above the label strip.
  EXPECT_EQ(QColor(drawn.pixel(48, 48)).red() > 150, true);
  EXPECT_EQ(drawn.pixel(48, 20), QColor(Qt::white).rgb()) << "above the sticker";
  EXPECT_NE(drawn.pixel(7, 48), QColor(Qt::white).rgb());
  EXPECT_EQ(drawn.pixel(4, 48), QColor(Qt::white).rgb());
  expectGolden(drawn, "agent", "sticker_sheet");
}

// --- the scripted actions on the real agent -----------------------------------------------------------

TEST_F(AgentEdits, ScriptedNotesAndLinks) {
  shell::Shortcuts shortcuts(agent, [] { return 0.0; });
  // The outer optional tells whether an answer came at all, the inner value whether it was a
  // success. Both are needed, as the answer arrives later through the callback.
  std::optional<shell::Shortcuts::Answer<std::string>> stuck;
  shortcuts.addStickyNote("Buy milk", "mint", [&](auto answer) { stuck = answer; });
  // Answered once saved, which the store's worker writes.
  ASSERT_TRUE(apptest::waitUntil([&] { return stuck.has_value(); }, 20));
  ASSERT_TRUE(*stuck);
  EXPECT_EQ(**stuck, "Stuck on your sheet.");
  auto sheet = saved();
  ASSERT_EQ(sheet.strokes.size(), 1u);
  EXPECT_EQ(sheet.strokes[0].tool, sheets::DrawingTool::gelPen);
  EXPECT_EQ(sheet.strokes[0].text, "Buy milk");
  EXPECT_EQ(sheet.strokes[0].note->paper, (sheets::RGBA{0.72, 0.92, 0.8, 1}));
  std::optional<shell::Shortcuts::Answer<void>> linked;
  shortcuts.addLinkToSheet("ftp://example.com/", [&](auto answer) { linked = answer; });
  ASSERT_TRUE(apptest::waitUntil([&] { return linked.has_value(); }, 20));
  // Two layers again: the callback has run, and what it brought is a failure.
  ASSERT_TRUE(!*linked);
  EXPECT_EQ(linked->error().text, "\u201cftp://example.com/\u201d isn't a web address.");
  // The refused link left nothing behind, and the undo below takes back the note of the first
  // action, not some empty step of the second.
  EXPECT_EQ(saved().strokes.size(), 1u);
  EXPECT_TRUE(saved().images.empty());
  call("undo");
  EXPECT_TRUE(saved().strokes.empty());
}

// An agent's run of edits is saved once, when it pauses, as a user's strokes are: a stream of them
// never waits on a write per edit. What quitting and SIGTERM save lands it at once.
TEST_F(AgentEdits, ARunOfEditsIsSavedOnceWhenItPauses) {
  int saves = 0;
  QObject::connect(&zazez->store(), &sheets::SheetStore::sheetSaved, [&] { ++saves; });
  for (int i = 0; i < 6; ++i) {
    auto r = call("add_note", R"({"text":"n)" + std::to_string(i) + R"("})");
    ASSERT_TRUE(r.ok) << r.error;
    // Half a second between edits is shorter than the pause that the autosave waits for, so the
    // run counts as one. The first note is written at once and the other five wait together.
    clock.advance(0.5);
  }
  EXPECT_EQ(saves, 1) << "only the first is written while the edits keep coming";
  // Reading the saved sheet moves the clock past the pause, which causes the second write, holding
  // all six notes.
  EXPECT_EQ(saved().strokes.size(), 6u);
  EXPECT_EQ(saves, 2);
  ASSERT_TRUE(call("add_note", R"({"text":"last"})").ok);
  EXPECT_EQ(saves, 3) << "the first edit after a save is saved at once";
  ASSERT_TRUE(call("add_note", R"({"text":"after the last"})").ok);
  zazez->saveSheet();
  // Reads the disk directly and not through `saved()`, which would move the clock and could land
  // the autosave itself. Here saveSheet alone must have written it: 6 notes, "last" and "after the
  // last".
  EXPECT_EQ(zazez->store().fromDisk(zazez->sheets().current().id).value_or(sheets::Sheet{}).strokes.size(),
            8u);
  EXPECT_EQ(saves, 4);
}

// The first edit after a save is saved at once, the rest of a run once it pauses. When a save
// could not be written (a full disk), the call is an error that says so and the hint on screen
// too; from then on each edit or undo tries again at once and is an error while it fails; what it
// did stays on screen, and the next save that works keeps it.
TEST_F(AgentEdits, AnEditWhoseSheetCouldNotBeSavedSaysSo) {
  // Static so that the lambda needs no capture to see it. It starts as false and is set back to
  // false before the test ends.
  static bool full = false;
  core::store::write_step = [](int fd, const iovec* pieces, int count) -> ssize_t {
    if (!full) return ::writev(fd, pieces, count);
    errno = ENOSPC;
    return -1;
  };
  note("saved before", 0, -300);
  EXPECT_EQ(saved().strokes.size(), 1u);
  full = true;
  auto first = call("add_note", R"({"text":"on its way","x":0,"y":-600})");
  EXPECT_FALSE(first.ok) << "the first edit that can't be saved is an error";
  EXPECT_EQ(
      first.error,
      "The sheet on screen couldn't be saved: the disk is full. What this call did is on screen, and is "
      "saved with the next save that works.");
  // `saved()` lets the autosave try once more, which fails too, so the disk keeps the sheet with
  // its one note.
  EXPECT_EQ(saved().strokes.size(), 1u);
  EXPECT_EQ(zazez->hintLine().text().value_or(""), "Vovadavare can't save this sheet: the disk is full.");
  auto refused = call("add_note", R"({"text":"kept on screen","x":0,"y":0})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error.rfind("The sheet on screen couldn't be saved: ", 0), 0u) << refused.error;
  EXPECT_NE(refused.error.find("What this call did is on screen"), std::string::npos) << refused.error;
  std::string hint = zazez->hintLine().text().value_or("");
  EXPECT_EQ(hint, "Vovadavare can't save this sheet: the disk is full.");
  // The note that was saved and the two whose calls reported an error: failing to save doesn't
  // roll an edit back.
  ASSERT_EQ(m().strokes().size(), 3u);
  EXPECT_EQ(saved().strokes.size(), 1u);
  auto undone = call("undo");
  EXPECT_FALSE(undone.ok);
  EXPECT_EQ(undone.error.rfind("The sheet on screen couldn't be saved: ", 0), 0u) << undone.error;
  EXPECT_TRUE(call("redo").error.starts_with("The sheet on screen couldn't be saved: "));
  full = false;
  auto kept = call("add_note", R"({"text":"and now saved","x":0,"y":300})");
  // Put back before the assertion that follows, since a failed ASSERT leaves the test at once and
  // the hook would then still be in place for the tests after it.
  core::store::write_step = ::writev;
  ASSERT_TRUE(kept.ok) << kept.error;
  // The redo brought back what the undo had taken, so the three notes on screen and the new one
  // are written together.
  EXPECT_EQ(saved().strokes.size(), 4u)
      << "the notes of the calls that weren't saved are saved with this one";
}

// A write of the store's worker held until the test lets it go; the interface thread's own writes
// pass.
struct HeldWrites {
  // Guards all the fields below, which the worker thread and the test's thread both read and
  // write.
  std::mutex lock;
  std::condition_variable changed;
  bool holding = false;
  bool reached = false;  // the worker is in a held write
  int failWith = 0;
};
HeldWrites held;

ssize_t heldWrite(int fd, const iovec* pieces, int count) {
  // Holding a write on the interface thread would stop the very thread that has to let it go, so
  // such writes go straight through.
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    std::unique_lock hold(held.lock);
    held.reached = true;
    held.changed.notify_all();
    // Gives the lock up while it waits, so that `holdWrites` can change the fields, and checks the
    // condition again when woken.
    held.changed.wait(hold, [] { return !held.holding; });
    // Read after the wait and not before it, so the outcome is the one set when the write was let
    // go. errno belongs to each thread, so it has to be set here, on the thread that made the
    // write.
    if (held.failWith) {
      errno = held.failWith;
      return -1;
    }
  }
  return ::writev(fd, pieces, count);
}

void holdWrites(bool holding, int failWith = 0) {
  // Changes the fields under the lock and then wakes the worker. Without the notice a held write
  // would go on sleeping although `holding` is false.
  std::lock_guard hold(held.lock);
  held.holding = holding;
  held.failWith = failWith;
  if (!holding) held.reached = false;
  held.changed.notify_all();
}

// The save an edit makes at once is written on the store's worker: the interface thread goes on
// meanwhile, as a big sheet takes seconds to write. The call is answered once it is written, as
// the error it is when it failed, and the call queued behind it starts only then.
TEST_F(AgentEdits, AnEditsSaveIsWrittenAsideAndAnsweredOnceWritten) {
  struct Case {
    const char* name;
    int failWith;
    const char* error;  // the first call's; none: it worked
  };
  const Case cases[] = {
      {"written", 0, nullptr},
      {"disk full", ENOSPC,
       "The sheet on screen couldn't be saved: the disk is full. What this call did is on screen, and is "
       "saved "
       "with the next save that works."},
  };
  core::store::write_step = heldWrite;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zazez->newSheet();
    note("saved before", 0, -300);
    ASSERT_EQ(saved().strokes.size(), 1u);
    clock.advance(10);
    // Set before the call starts, because the worker may begin to write as soon as the edit is
    // made.
    holdWrites(true, c.failWith);
    auto first = start("add_note", R"({"text":"while it writes","x":0,"y":0})");
    auto second = start("add_note", R"({"text":"queued behind","x":0,"y":300})");
    EXPECT_TRUE(apptest::waitUntil(
        [] {
          // The field is set by the worker, so it is read under the lock, and each time the wait
          // checks again.
          std::lock_guard hold(held.lock);
          return held.reached;
        },
        20))
        << "the save is written aside";
    EXPECT_FALSE(first->has_value()) << "answered before it was written";
    EXPECT_FALSE(second->has_value());
    // Two and not three: the saved note and the first call's. The second call may not touch the
    // sheet while the first still waits for its write.
    EXPECT_EQ(m().strokes().size(), 2u) << "the first call's note is on screen, the second's not yet";
    // The error is passed again on letting go, so the held write fails in the second case, and so
    // do the writes after it, which is why the queued call fails as well.
    holdWrites(false, c.failWith);
    ASSERT_TRUE(apptest::waitUntil([&] { return first->has_value(); }, 20));
    if (c.error) {
      EXPECT_FALSE((*first)->ok);
      EXPECT_EQ((*first)->error, c.error);
      EXPECT_EQ(zazez->hintLine().text().value_or(""), "Vovadavare can't save this sheet: the disk is full.");
    } else {
      EXPECT_TRUE((*first)->ok) << (*first)->error;
      EXPECT_EQ(
          zazez->store().fromDisk(zazez->sheets().current().id).value_or(sheets::Sheet{}).strokes.size(), 2u);
    }
    ASSERT_TRUE(apptest::waitUntil([&] { return second->has_value(); }, 20));
    EXPECT_EQ((*second)->ok, !c.error) << (*second)->error;
    // Clears the error, so the disk works again. The save that follows must bring all three notes,
    // the two from calls that were told of a failure included.
    holdWrites(false);
    EXPECT_EQ(saved().strokes.size(), 3u) << "the next save that works keeps both";
  }
  // The hook is shared by the whole program, so the real write is put back for the tests that
  // follow.
  core::store::write_step = ::writev;
}

}  // namespace agent_edits_test
}  // namespace agent
