// Two writers of one sheet folder: this process's open sheet, edited by an agent, and a second
// instance of the application writing the same sheet.json through a store of its own.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/agent/Agent.h"
#include "app/agent/Mcp.h"
#include "app/agent/Tools.h"
#include "app/canvas/CanvasView.h"
#include "app/platform/Fakes.h"
#include "app/sheets/Sheet.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sheetstore/SheetStore.h"
#include "app/shell/AutosavePace.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/fake_service.h"
#include "app/tests/qt_support.h"
#include "core/json/reader.h"
#include "service/zazez_store.h"

namespace two_writers_test {

namespace fs = std::filesystem;
using sheets::Uuid;

// The other instance's files: written whole to a new file put in the old one's place, as the
// application does, and never taken for this process's own writes.
class OtherInstanceFiles : public core::store::Platform {
 public:
  std::optional<std::string> read(const std::string& path) override {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool write(const std::string& path, std::string_view bytes) override {
    const std::string aside = path + ".other";
    {
      std::ofstream out(aside, std::ios::binary | std::ios::trunc);
      if (!out.write(bytes.data(), std::streamsize(bytes.size()))) return false;
    }
    std::error_code failed;
    fs::rename(aside, path, failed);
    return !failed;
  }
  void prepare(const std::string&) override {}
  std::optional<std::string> sticker(const std::string&) override { return std::nullopt; }
};

class TwoWriters : public ::testing::Test {
 protected:
  TwoWriters() {
    apptest::ensureApp();
    auto folder = std::make_unique<sheets::ZazezFolder>(defaults, dir.path().toStdString(), trash);
    fs::create_directories(dir.path().toStdString() + "/Mine");
    folder->choose(dir.path().toStdString() + "/Mine");
    root = folder->root();
    sheets::ZazezFolder::install(std::move(folder));
    zazez = std::make_unique<shell::ZazezController>(
        shell::Desktop{defaults, clock, keys, hotKeys, windows, trash, root});
    zazez->state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
    zazez->start();
    agent.bind(zazez->agentNeeds());
    zazez->canvas().model.setBounds(QSizeF(1000, 800));
    table = agent::toolTable(agent);
  }
  ~TwoWriters() override {
    zazez.reset();
    sheets::ZazezFolder::install(nullptr);
  }

  canvas::CanvasModel& m() { return zazez->canvas().model; }

  // An answered add_note of this process; whether it was answered as placed.
  bool addNote(const std::string& words, double x) {
    std::optional<bool> placed;
    for (auto& tool : table)
      if (tool.name == "add_note")
        tool.run(agent::Args{*core::json::parse(R"({"text":")" + words + R"(","x":)" + std::to_string(x) +
                                                R"(,"y":0})")
                                  ->if_object()},
                 [&](agent::ToolAnswer answer) { placed = bool(answer); });
    EXPECT_TRUE(apptest::waitUntil([&] { return placed.has_value(); }));
    return placed.value_or(false);
  }
  // What the autosave writes once the edits pause, landed.
  void autosave() {
    clock.advance(shell::AutosavePace::rest + 0.1);
    zazez->store().settle();
  }
  std::set<std::string> texts(const std::vector<sheets::Stroke>& strokes) {
    std::set<std::string> found;
    for (const auto& s : strokes)
      if (s.note && s.text) found.insert(*s.text);
    return found;
  }
  // The other instance: its own store of the same folder, opening the sheet, adding a note
  // beside the first and saving, as its agent's add_note would.
  void otherAdds(service::ZazezStore& other, const Uuid& id, const std::string& words) {
    auto loaded = other.load_sheet(id.to_string());
    ASSERT_TRUE(loaded && *loaded);
    auto sheet = sheets::Sheet::fromJson((*loaded)->json);
    ASSERT_TRUE(sheet);
    ASSERT_FALSE(sheet->strokes.empty());
    sheets::Stroke note = sheet->strokes.front();
    note.key = Uuid::random();
    note.text = words;
    note.points = {{double(200 * sheet->strokes.size()), 400}};
    note.z.reset();
    sheet->strokes.push_back(note);
    auto json = sheet->jsonData();
    ASSERT_TRUE(json);
    ASSERT_TRUE(other.save(*json, {}));
  }

  QTemporaryDir dir;
  shell::Defaults defaults{dir.path().toStdString() + "/defaults.json"};
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  std::string root;
  std::unique_ptr<shell::ZazezController> zazez;
  agent::Agent agent;
  std::vector<agent::Tool> table;
};

TEST_F(TwoWriters, InterleavedAnsweredEditsAreAllKeptAndEachSideShowsTheOthers) {
  ASSERT_TRUE(addNote("from A 0", 0));
  autosave();
  const Uuid id = zazez->sheets().current().id;
  service::ZazezStore other(root + "/Sheets", std::make_shared<OtherInstanceFiles>());
  std::set<std::string> ours{"from A 0"}, theirs;
  // Each round the other writes while this side holds an answered edit not yet saved, and the
  // other way about; the watcher's report comes in between either way.
  for (int round = 1; round <= 4; ++round) {
    const std::string mine = "from A " + std::to_string(round);
    const std::string its = "from B " + std::to_string(round);
    if (round % 2) {
      ASSERT_TRUE(addNote(mine, 150.0 * round));
      otherAdds(other, id, its);
    } else {
      // Two edits, so the second waits for the autosave.
      ASSERT_TRUE(addNote(mine, 150.0 * round));
      ASSERT_TRUE(addNote(mine + "b", 150.0 * round + 60));
      ours.insert(mine + "b");
      otherAdds(other, id, its);
    }
    ours.insert(mine);
    theirs.insert(its);
    // The watcher tells of the other's write once, while this side's edit waits for its save.
    zazez->sheetFileChanged();
    autosave();
    auto shown = texts(m().strokes());
    for (const auto& t : theirs)
      EXPECT_TRUE(shown.count(t)) << "round " << round << ": " << t << " not shown";
    for (const auto& t : ours) EXPECT_TRUE(shown.count(t)) << "round " << round << ": " << t << " not shown";
  }
  zazez->sheets().save(shell::SheetDesk::Saving::ending);
  auto onDisk = zazez->store().fromDisk(id);
  ASSERT_TRUE(onDisk);
  auto kept = texts(onDisk->strokes);
  for (const auto& t : ours) EXPECT_TRUE(kept.count(t)) << t << " lost from sheet.json";
  for (const auto& t : theirs) EXPECT_TRUE(kept.count(t)) << t << " lost from sheet.json";
  auto seen = other.load_sheet(id.to_string());
  ASSERT_TRUE(seen && *seen);
  auto theirView = sheets::Sheet::fromJson((*seen)->json);
  ASSERT_TRUE(theirView);
  auto shownThere = texts(theirView->strokes);
  for (const auto& t : ours) EXPECT_TRUE(shownThere.count(t)) << t << " not seen by the other instance";
}

}  // namespace two_writers_test
