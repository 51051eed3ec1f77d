// The vault pass on temporary vaults and the injected clock: when it runs, what it skips, and the
// rewriting of links in the user's notes after a sheet's note was renamed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/platform/Fakes.h"
#include "app/sheetstore/SheetStore.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"
#include "app/vaults/ObsidianVaults.h"
#include "app/vaults/VaultLinks.h"
#include "app/vaults/VaultSync.h"
#include "service/vault.h"

namespace vaults {
namespace vault_sync_test {

namespace fs = std::filesystem;
using core::Uuid;

// Opens in binary mode so line ends compare byte for byte. A file that is missing or can't be
// opened reads as an empty string, just like an empty file, so the tests that care whether a note
// is there ask fs::exists instead.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every file below `folder` with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // Keys are paths relative to the folder, such as "Sheets/Plan.md". Only regular files are
  // entered, so an empty folder appearing or going makes no difference. An error ends the walk
  // quietly with what was gathered so far, and a folder that is gone gives an empty map.
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) out[fs::relative(it->path(), folder).string()] = contents(it->path());
  return out;
}

// Fixture with one vault, one workspace linked to the vault's "Sheets" folder, and two saved
// sheets, Plan at ids[0] and Goals at ids[1]. The members are built in the order declared, each
// from the ones above it: the folder first, then the paths, the settings and the clock, and then
// the sync that refers to them. Moving one up would hand out something not built yet.
class VaultSync_ : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    // The .obsidian folder is what makes this a vault to the pass: a later test takes it away and
    // expects the vault to be skipped.
    fs::create_directories(vaultFolder / ".obsidian");
    fs::create_directories(workspaceFolder / "Sheets");
    // A false result is the good one here, for add as well as for the link below: the next line
    // already reads list[0].
    ASSERT_FALSE(vaults.add(vaultFolder.string()));
    ASSERT_FALSE(links.add(workspace.id, vaults.list[0].id, "Sheets"));
    for (const char* name : {"Plan", "Goals"}) {
      auto sheet = sheets::Sheet::make();
      sheet.name = name;
      ASSERT_TRUE(store.save(sheet));
      ids.push_back(sheet.id);
    }
  }

  // One pass now, waited for.
  void pass() {
    // The count is taken before the run, so settle waits for a pass that ends after this call and
    // not for an earlier one. With two passes done it waits for the third.
    int before = sync.passes;
    sync.run(store);
    settle(before + 1);
  }
  // Waits in real time, up to 20 s, while the injected clock stands still, so a pass that is only
  // scheduled stays scheduled. Both running() and busy() must be over as well as the count
  // reached. A failed ASSERT in here leaves this helper only, and the calling test goes on.
  void settle(int passes) {
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sync.passes >= passes && !sync.running() && !sync.busy(); }, 20000));
  }
  fs::path note(const std::string& name) { return vaultFolder / "Sheets" / (name + ".md"); }

  QTemporaryDir temp;
  fs::path root = temp.path().toStdString();
  fs::path vaultFolder = root / "Vault", workspaceFolder = root / "Work";
  shell::Defaults defaults{(root / "defaults.json").string()};
  platform::FakeClock clock;
  platform::FakeTrash trash;
  sheets::Workspace workspace{Uuid::random(), "Work", ""};
  ObsidianVaults vaults{defaults};
  VaultLinks links{defaults, nullptr};
  VaultSync sync{{defaults, clock, vaults, links, [this] { return std::optional(workspace); }}};
  sheets::SheetStore store{(workspaceFolder / "Sheets").string(), trash};
  std::vector<Uuid> ids;
};

TEST_F(VaultSync_, ARunOfChangesGivesOnePassTwoSecondsAfterTheLast) {
  for (int i = 0; i < 3; ++i) {
    // Scheduled at 0, 0.4 and 0.8 s, and the loop ends at 1.2 s. If each call pushes the pass
    // back, it is due at 2.8 s: the next steps look at 2.75 s, when nothing may have run, and at
    // 2.85 s, when it must be running.
    sync.schedule(store, 2);
    clock.advance(0.4);
  }
  // Past 2 s after the first and the second, just short of the third's.
  clock.advance(1.55);
  EXPECT_EQ(sync.passes, 0);
  EXPECT_FALSE(sync.running());
  clock.advance(0.1);
  EXPECT_TRUE(sync.running());
  // Write Now while it runs: one more pass 0.2 s after this one.
  sync.run(store);
  // Waiting here doesn't move the clock, so the pass asked for meanwhile is still waiting
  // afterwards. The two advances below, 0.19 and 0.02 s, then come down on either side of its 0.2
  // s.
  settle(1);
  EXPECT_TRUE(fs::exists(note("Plan")));
  EXPECT_TRUE(fs::exists(note("Goals")));
  EXPECT_TRUE(sync.waiting());
  clock.advance(0.19);
  EXPECT_FALSE(sync.running());
  clock.advance(0.02);
  EXPECT_TRUE(sync.running());
  settle(2);
  EXPECT_FALSE(sync.waiting());
  // The link is made of the linked folder, the note's name and the sheet's name as the text shown.
  // An id that belongs to no sheet gives no link at all.
  EXPECT_EQ(sync.obsidianLink(ids[0], workspace), "[[Sheets/Plan|Plan]]");
  EXPECT_EQ(sync.obsidianLink(Uuid::random(), workspace), std::nullopt);
}

TEST_F(VaultSync_, NoPassLeavesTheVaultAsItWas) {
  pass();
  auto before = snapshot(vaultFolder);
  // Without this, a first pass that wrote nothing would make the comparisons below hold for no
  // reason.
  ASSERT_TRUE(before.count("Sheets/Plan.md"));
  // Each case after a sheet was deleted, which a pass would mark in the vault.
  store.deleteSheet(ids[1], false);
  struct Case {
    std::string what;
    std::function<void()> make, undo;
    bool schedules;  // whether a pass is waited for at all
  };
  const Case cases[] = {
      {"links off", [&] { links.setOn(links.list()[0].id, false); },
       [&] { links.setOn(links.list()[0].id, true); }, false},
      {"Obsidian off", [&] { defaults.setBool("obsidianOn", false); }, [&] { defaults.remove("obsidianOn"); },
       false},
      {"workspace moved away", [&] { fs::rename(workspaceFolder, root / "Moved"); },
       [&] { fs::rename(root / "Moved", workspaceFolder); }, true},
      {"sheets unreadable",
       [&] {
         fs::rename(workspaceFolder / "Sheets", root / "Kept");
         put(workspaceFolder / "Sheets", "a file");
       },
       [&] {
         fs::remove(workspaceFolder / "Sheets");
         fs::rename(root / "Kept", workspaceFolder / "Sheets");
       },
       true},
  };
  // Each case breaks one thing, tries both a scheduled pass and an immediate one, and mends it
  // again, so that the next case meets only its own fault. In the two cases that do schedule, the
  // pass is counted in sync.passes although it leaves the vault alone.
  for (const auto& c : cases) {
    c.make();
    int passes = sync.passes;
    sync.schedule(store, 2);
    EXPECT_EQ(sync.waiting(), c.schedules) << c.what;
    clock.advance(3);
    if (c.schedules) settle(passes + 1);
    // Write Now, as the settings window asks.
    sync.run(store);
    // No count is waited for, only quiet, so this works whether or not the run counted as a pass.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sync.running() && !sync.busy(); }, 20000));
    EXPECT_EQ(snapshot(vaultFolder), before) << c.what;
    c.undo();
  }
  // Put back, the next pass writes the deleted sheet's note.
  pass();
  // Shows that the deleted sheet did leave something to write, so the equal snapshots above came
  // from the passes holding back.
  EXPECT_NE(snapshot(vaultFolder), before);
}

TEST_F(VaultSync_, AVaultGoneIsSkippedAndTheOtherStillWritten) {
  fs::path second = root / "Second";
  fs::create_directories(second / ".obsidian");
  ASSERT_FALSE(vaults.add(second.string()));
  ASSERT_FALSE(links.add(workspace.id, vaults.list[1].id, "Notes"));
  struct Case {
    std::string what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"deleted", [&] { fs::remove_all(vaultFolder); }},
      {"emptied of .obsidian",
       [&] {
         fs::create_directories(vaultFolder);
         fs::remove_all(vaultFolder / ".obsidian");
       }},
  };
  for (const auto& c : cases) {
    // Clears the second vault's notes, so that a Plan.md from the round before can't pass for one
    // written in this round.
    fs::remove_all(second / "Notes");
    c.make();
    auto before = snapshot(vaultFolder);
    pass();
    EXPECT_EQ(snapshot(vaultFolder), before) << c.what;
    // The snapshot doesn't see empty folders, so a linked folder made anew in the lost vault is
    // looked for by itself.
    EXPECT_FALSE(fs::exists(vaultFolder / "Sheets")) << c.what;
    EXPECT_TRUE(fs::exists(second / "Notes" / "Plan.md")) << c.what;
  }
  // A link to a vault no longer listed is skipped too.
  vaults.remove(vaults.list[0].id);
  pass();
  EXPECT_TRUE(fs::exists(second / "Notes" / "Goals.md"));
}

TEST_F(VaultSync_, QuittingEndsThePassWithoutWaitingForTheMainThread) {
  sync.run(store);
  // Quitting follows at once, with no turn of the event loop between. The processEvents below then
  // delivers whatever was queued for the main thread, and the pass must still be over with no note
  // written.
  sync.quit();
  // The worker never waits for a main thread that is itself waiting.
  EXPECT_TRUE(sync.settle(5));
  QCoreApplication::processEvents();
  EXPECT_TRUE(sync.settle(5));
  EXPECT_FALSE(sync.busy());
  EXPECT_FALSE(fs::exists(note("Plan")));
}

// Adds three notes of the user's to a vault that has had its first pass, so that a rename moves an
// existing note. Two notes lie outside the linked folder and one inside it; all three link to the
// sheet's note.
class LinkUpdates_ : public VaultSync_ {
 protected:
  void SetUp() override {
    VaultSync_::SetUp();
    pass();
    put(vaultFolder / "Mine.md", "See [[Sheets/Plan]] and [[Sheets/Plan|the plan]].\n");
    put(vaultFolder / "Deep/Other.md", "Also [[Sheets/Plan]].\n");
    put(vaultFolder / "Sheets/Mine too.md", "Inside the linked folder: [[Sheets/Plan]].\n");
    // The question is recorded first, so the first one takes answers[0], the second answers[1].
    // With no answers given it is always never; a test that gives some must give one for each
    // question it causes.
    sync.askToUpdateLinks = [this](const LinkUpdate& update) {
      asked.push_back(update);
      return answers.empty() ? LinkChoice::never : answers[asked.size() - 1];
    };
  }
  // Renames the sheet and runs the pass that renames its note.
  void rename(const std::string& name) {
    store.rename(ids[0], name);
    pass();
  }

  std::vector<LinkUpdate> asked;
  std::vector<LinkChoice> answers;
};

TEST_F(LinkUpdates_, TheAnswerDecidesWhatIsRewritten) {
  std::string inside = contents(vaultFolder / "Sheets/Mine too.md");
  answers = {LinkChoice::never, LinkChoice::once};
  rename("Aims");
  ASSERT_EQ(asked.size(), 1u);
  // Three links in two notes: two in Mine.md and one in Deep/Other.md. The link in "Mine too.md"
  // is not counted, because that note lies inside the linked folder.
  EXPECT_EQ(asked[0], (LinkUpdate{"Aims", 3, 2, 0, "Vault"}));
  EXPECT_EQ(contents(vaultFolder / "Mine.md"), "See [[Sheets/Plan]] and [[Sheets/Plan|the plan]].\n");
  EXPECT_EQ(defaults.text("vaultLinkUpdates"), std::nullopt);

  // Don't Update asks again at the next rename; Just Once rewrites both notes and stores nothing.
  put(vaultFolder / "Mine.md", "See [[Sheets/Aims]] and [[Sheets/Aims|the plan]].\n");
  put(vaultFolder / "Deep/Other.md", "Also [[Sheets/Aims]].\n");
  rename("Ends");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].sheet, "Ends");
  EXPECT_EQ(contents(vaultFolder / "Mine.md"), "See [[Sheets/Ends]] and [[Sheets/Ends|the plan]].\n");
  EXPECT_EQ(contents(vaultFolder / "Deep/Other.md"), "Also [[Sheets/Ends]].\n");
  EXPECT_EQ(contents(vaultFolder / "Sheets/Mine too.md"), inside);
  EXPECT_EQ(defaults.text("vaultLinkUpdates"), std::nullopt);
}

TEST_F(LinkUpdates_, AlwaysIsStoredAndNeverReadsNoNote) {
  // One answer is enough for three renames: the second goes by the stored "always" and the third
  // by the stored "never", and asked stays at one entry throughout.
  answers = {LinkChoice::always};
  rename("Aims");
  EXPECT_EQ(defaults.text("vaultLinkUpdates"), "always");
  EXPECT_EQ(contents(vaultFolder / "Deep/Other.md"), "Also [[Sheets/Aims]].\n");
  rename("Ends");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(contents(vaultFolder / "Deep/Other.md"), "Also [[Sheets/Ends]].\n");

  defaults.setText("vaultLinkUpdates", "never");
  rename("Last");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(contents(vaultFolder / "Deep/Other.md"), "Also [[Sheets/Ends]].\n");
}

TEST(VaultEdits, ANoteChangedAfterTheScanKeepsItsChange) {
  QTemporaryDir temp;
  fs::path vault = temp.path().toStdString();
  put(vault / "A.md", "[[Sheets/Plan]]\n");
  put(vault / "B.md", "[[Sheets/Plan]] too\n");
  put(vault / "Target.md", "[[Sheets/Plan]] linked\n");
  put(vault / "Sheets/Plan.md", "the sheet's note, left out\n");
  // An uncommon set of permissions, so the check at the end can tell whether rewriting the note
  // kept them.
  fs::permissions(vault / "B.md", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(vault / "Target.md", vault / "Link.md");
  auto found = repoint({{"Sheets/Plan", "Sheets/Aims"}}, vault.string(), "Sheets");
  // A.md, B.md and Target.md give one link each. Link.md, a symbolic link to Target.md, and the
  // note inside the linked folder are not counted.
  EXPECT_EQ(found.links, 3);
  put(vault / "A.md", "[[Sheets/Plan]]\nmine\n");
  // The link points elsewhere when the edits come: it is left alone too.
  std::vector<Edit> edits = found.edits;
  // The scan made no edit for the symbolic link, so one is added by hand, its old text being what
  // Target.md held at the scan.
  edits.push_back({"Link.md", "[[Sheets/Plan]] linked\n", "[[Sheets/Aims]] linked\n"});
  // Two are written, B.md and Target.md. A.md no longer holds the text the scan read, so its edit
  // is dropped and the user's added line stays.
  EXPECT_EQ(applyEdits(edits, vault.string()), 2);
  EXPECT_EQ(contents(vault / "A.md"), "[[Sheets/Plan]]\nmine\n");
  EXPECT_EQ(contents(vault / "B.md"), "[[Sheets/Aims]] too\n");
  EXPECT_EQ(fs::status(vault / "B.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(fs::is_symlink(vault / "Link.md"));
}

}  // namespace vault_sync_test
}  // namespace vaults
