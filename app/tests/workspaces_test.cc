// The workspace list, the zazez folder and folder merging, on temporary folders.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/platform/CoordinatedFiles.h"
#include "app/platform/Fakes.h"
#include "app/sheets/FolderMerge.h"
#include "app/sheets/Sheet.h"
#include "app/sheets/ZazezFolder.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"
#include "core/store/files.h"
#include "service/sheet_files.h"

namespace sheets {
namespace workspaces_test {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so an empty result does not tell a missing
// file from an empty one.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Makes the parent folders as needed and replaces an existing file. The stream is a temporary, so
// the bytes are written out when this returns.
void spit(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A sheet folder holding sheet.json of `sheet`.
void sheetFolder(const fs::path& folder, const Sheet& sheet) {
  spit(folder / "sheet.json", *sheet.jsonData());
}

// Notes each path and then really deletes it, so code that goes on to put something in its place
// finds the spot free.
class RecordingTrash : public platform::Trash {
 public:
  bool moveToTrash(const std::string& path, std::string* = nullptr) override {
    trashed.push_back(path);
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec;
  }
  std::vector<std::string> trashed;
};

class WorkspacesTest : public ::testing::Test {
 protected:
  WorkspacesTest() {
    apptest::ensureApp();
    root = fs::path(dir.path().toStdString());
    defaults = std::make_unique<shell::Defaults>((root / "defaults.json").string());
  }
  std::string folder(const std::string& name) {
    fs::create_directories(root / name);
    return (root / name).string();
  }
  // Built anew over the same defaults on each call, which reads the stored list again as a restart
  // would.
  WorkspaceList list() { return WorkspaceList(*defaults, platform::CoordinatedFiles::shared()); }
  // The id held in the folder's identity file, or an empty string when the service gives none. The
  // name "x" is a filler for a call that has to pass one.
  std::string identityId(const std::string& f) {
    auto info = service::ensure_workspace_file(f, platform::CoordinatedFiles::shared(), std::nullopt, "x");
    return info ? info->id : "";
  }

  // Declared before root and defaults, which hold paths inside it, so the directory is removed
  // after they are gone.
  QTemporaryDir dir;
  fs::path root;
  std::unique_ptr<shell::Defaults> defaults;
  RecordingTrash trash;
};

TEST_F(WorkspacesTest, StoredListAndCurrent) {
  defaults->setBytes("workspaces",
                     R"([{"id":"11111111-1111-4111-8111-111111111111","name":"A","bookmark":""}])");
  // Names an id that is not in the list, so the first entry becomes current. Reading must not
  // write that fallback back, which the check on the stored text shows.
  defaults->setText("currentWorkspace", "22222222-2222-4222-8222-222222222222");
  {
    auto l = list();
    ASSERT_EQ(l.all().size(), 1u);
    EXPECT_EQ(l.currentID, l.all()[0].id);
    EXPECT_EQ(defaults->text("currentWorkspace"), "22222222-2222-4222-8222-222222222222");
  }
  // The same entry without its bookmark key does not parse, and the list then comes out empty.
  defaults->setBytes("workspaces", R"([{"id":"11111111-1111-4111-8111-111111111111","name":"A"}])");
  EXPECT_TRUE(list().all().empty());
}

TEST_F(WorkspacesTest, AddRenameRemoveAndSettings) {
  auto l = list();
  std::string a = folder("Alpha"), b = folder("Beta");
  // A name of blanks counts as no name, so the folder's own name is used.
  auto first = l.add(a, std::string("   "));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "Alpha");
  EXPECT_EQ(l.currentID, first->id);
  EXPECT_EQ(identityId(a), first->id.to_string());
  // The same folder spelled another way returns the record already listed instead of adding a
  // second one.
  EXPECT_EQ(l.add(a + "/./", std::nullopt), first);
  EXPECT_EQ(l.all().size(), 1u);

  // A name the user typed wins over the one in the folder's file.
  service::set_workspace_file(b, platform::CoordinatedFiles::shared(), core::Uuid::random().to_string(),
                              "Old");
  auto second = l.add(b, std::string("New"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, "New");
  EXPECT_EQ(identityId(b), second->id.to_string());

  // Trimming takes spaces and tabs but leaves a newline in place, and a name that is blank after
  // trimming is ignored, so the last good one stays.
  l.rename(second->id, "  Spaced\t");
  EXPECT_EQ(l.all()[1].name, "Spaced");
  l.rename(second->id, "Line\n");
  EXPECT_EQ(l.all()[1].name, "Line\n");
  l.rename(second->id, "   ");
  EXPECT_EQ(l.all()[1].name, "Line\n");

  l.setSetting(core::json::Value("sheet"), "currentSheet", second->id);
  EXPECT_EQ(l.setting("currentSheet", second->id), core::json::Value("sheet"));
  // An empty value removes the key and leaves an empty object stored; the settings entry itself
  // goes only when the workspace is removed.
  l.setSetting(std::nullopt, "currentSheet", second->id);
  EXPECT_EQ(defaults->bytes(WorkspaceList::settingsKey(second->id)), "{}");

  // Removing the current workspace makes the remaining one current and stores that. Removing the
  // last clears both the stored current id and its settings.
  l.remove(first->id);
  EXPECT_EQ(l.currentID, second->id);
  EXPECT_EQ(defaults->text("currentWorkspace"), second->id.to_string());
  l.remove(second->id);
  EXPECT_FALSE(defaults->has("currentWorkspace"));
  EXPECT_FALSE(defaults->has(WorkspaceList::settingsKey(second->id)));
  EXPECT_EQ(WorkspaceList(*defaults, platform::CoordinatedFiles::shared()).all().size(), 0u);
}

TEST_F(WorkspacesTest, FolderIdentityDecidesTheId) {
  auto l = list();
  std::string a = folder("A"), copy = folder("CopyOfA"), moved = folder("Moved"), broken = folder("Broken");
  auto first = l.add(a, std::nullopt);
  ASSERT_TRUE(first);
  // A copy of a listed folder gets an id of its own.
  fs::create_directories(fs::path(copy) / ".vovadavare");
  // The copied identity file carries the id of A, which is still listed, so adding the copy has to
  // write a new id into it.
  fs::copy_file(fs::path(a) / ".vovadavare/workspace.json", fs::path(copy) / ".vovadavare/workspace.json");
  auto second = l.add(copy, std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_NE(second->id, first->id);
  EXPECT_EQ(identityId(copy), second->id.to_string());

  // A folder carrying an unknown id: the record takes it with its settings and current state.
  core::Uuid elsewhere = core::Uuid::random();
  service::set_workspace_file(moved, platform::CoordinatedFiles::shared(), elsewhere.to_string(), "Moved");
  // Stored under the old id, to see whether relinking carries it over to the new one.
  l.setSetting(core::json::Value("x"), "fabric", first->id);
  l.relink(first->id, moved);
  EXPECT_EQ(l.all()[0].id, elsewhere);
  EXPECT_EQ(l.currentID, elsewhere);
  EXPECT_EQ(l.setting("fabric", elsewhere), core::json::Value("x"));
  // The settings were moved, not copied: nothing is left under the old id.
  EXPECT_FALSE(defaults->has(WorkspaceList::settingsKey(first->id)));
  EXPECT_EQ(l.opened[elsewhere], moved);

  // An identity file that doesn't read is left as it is.
  spit(fs::path(broken) / ".vovadavare/workspace.json", "not json");
  // Adding succeeds all the same; an unreadable identity file does not keep the folder out of the
  // list.
  auto third = l.add(broken, std::nullopt);
  ASSERT_TRUE(third);
  EXPECT_EQ(slurp(fs::path(broken) / ".vovadavare/workspace.json"), "not json");
}

TEST_F(WorkspacesTest, ChoosingMovesFirstAndCopiesLater) {
  std::string support = folder("support");
  ZazezFolder zazez(*defaults, support, trash);
  // Before a folder is chosen, the default folder in the support directory serves as the base, and
  // its contents are what the first choice takes along.
  EXPECT_EQ(zazez.shownPath(), "Not chosen yet");
  EXPECT_EQ(zazez.sharedSubfolder("Archive"), zazez.defaultFolder() + "/Archive");
  Sheet s = Sheet::make();
  sheetFolder(fs::path(zazez.defaultFolder()) / "Sheets/2026-01-01 10.00", s);
  spit(fs::path(zazez.defaultFolder()) / "Stickers/g/a.png", "a");

  std::string chosen = folder("Chosen");
  zazez.choose(chosen);
  ASSERT_TRUE(zazez.current());
  EXPECT_EQ(zazez.current()->name, "Chosen");
  EXPECT_TRUE(zazez.isChosen());
  EXPECT_TRUE(fs::exists(fs::path(chosen) / "Sheets/2026-01-01 10.00/sheet.json"));
  // The sheet has left the default folder, so the first choice moves. The second choice below
  // leaves the sheet in both places.
  EXPECT_FALSE(fs::exists(fs::path(zazez.defaultFolder()) / "Sheets/2026-01-01 10.00"));
  EXPECT_TRUE(fs::exists(fs::path(chosen) / "Stickers/g/a.png"));
  EXPECT_TRUE(fs::exists(fs::path(chosen) / "Archive"));
  EXPECT_TRUE(fs::exists(fs::path(chosen) / "AGENTS.md"));

  // The same folder spelled otherwise does nothing.
  fs::remove(fs::path(chosen) / "AGENTS.md");
  // AGENTS.md was deleted just before as a marker: setting up the folder again would have written
  // it anew.
  zazez.choose(chosen + "/");
  EXPECT_FALSE(fs::exists(fs::path(chosen) / "AGENTS.md"));

  std::string later = folder("Later");
  zazez.choose(later);
  EXPECT_TRUE(fs::exists(fs::path(later) / "Sheets/2026-01-01 10.00/sheet.json"));
  EXPECT_TRUE(fs::exists(fs::path(chosen) / "Sheets/2026-01-01 10.00/sheet.json"));
  // Choosing again repoints the current workspace instead of adding one.
  EXPECT_EQ(zazez.list().size(), 1u);

  // Restored at the next start; a missing folder is reported.
  {
    // A second object over the same defaults stands for the next launch.
    ZazezFolder again(*defaults, support, trash);
    EXPECT_TRUE(again.isChosen());
    EXPECT_EQ(again.root(), later);
  }
  fs::remove_all(later);
  ZazezFolder missing(*defaults, support, trash);
  EXPECT_TRUE(missing.isMissing());
  EXPECT_FALSE(missing.isChosen());
}

TEST_F(WorkspacesTest, RemovingTheFirstKeepsItsStickers) {
  std::string support = folder("support");
  ZazezFolder zazez(*defaults, support, trash);
  std::string a = folder("A"), b = folder("B");
  zazez.choose(a);
  spit(fs::path(a) / "Stickers/g/s.png", "s");
  auto added = zazez.addWorkspace(b, std::string("Bee"));
  ASSERT_TRUE(added);
  // Adding lists the workspace without switching to it.
  EXPECT_EQ(zazez.root(), a);
  ASSERT_TRUE(zazez.switchTo(added->id));
  EXPECT_FALSE(zazez.currentIsFirst());
  // Stickers are shared from the first workspace's folder even while another is current.
  EXPECT_EQ(zazez.sharedBase(), a);
  zazez.remove(added->id);  // the current one stays
  EXPECT_EQ(zazez.list().size(), 2u);
  // B becomes the first and so the home of the shared stickers, which is why they have to be
  // brought over from A's folder.
  zazez.remove(zazez.list()[0].id);
  EXPECT_EQ(zazez.list().size(), 1u);
  EXPECT_EQ(slurp(fs::path(b) / "Stickers/g/s.png"), "s");
  EXPECT_EQ(zazez.folderID(added->id), added->id);
}

TEST_F(WorkspacesTest, MergeCollisions) {
  fs::path from = folder("from"), to = folder("to");
  Sheet same = Sheet::make();
  // The copy keeps the sheet's id and differs in time and name, so both S1 folders hold one sheet
  // at two ages. The S2 folders hold two unrelated sheets that merely share a folder name.
  Sheet newer = same;
  newer.modified += std::chrono::hours(1);
  newer.name = "newer";
  sheetFolder(from / "S1", newer);
  sheetFolder(to / "S1", same);
  Sheet older = same;
  older.modified -= std::chrono::hours(1);
  Sheet other = Sheet::make();
  sheetFolder(from / "S2", other);
  sheetFolder(to / "S2", Sheet::make());
  spit(from / ".hidden", "h");
  // The third argument asks for a move: S1 has left the source afterwards, while the calls that
  // pass false leave their source in place.
  mergeFolders(from.string(), to.string(), true, true, trash);
  EXPECT_NE(slurp(to / "S1/sheet.json").find("newer"), std::string::npos);
  // The older copy in the target went to the trash before the newer one took its place; nothing
  // else was discarded.
  EXPECT_EQ(trash.trashed.size(), 1u);
  EXPECT_FALSE(fs::exists(from / "S1"));
  EXPECT_TRUE(fs::exists(to / "S2 2/sheet.json"));
  EXPECT_TRUE(fs::exists(from / ".hidden"));
  EXPECT_FALSE(fs::exists(to / ".hidden"));
  sheetFolder(from / "S1", older);
  mergeFolders(from.string(), to.string(), true, true, trash);
  EXPECT_TRUE(fs::exists(from / "S1"));  // an older copy stays behind

  fs::path a = folder("stickersA"), b = folder("stickersB");
  // Equal bytes under one name need no second file, while different bytes are kept beside the
  // existing file under a numbered name.
  spit(a / "g/same.png", "1");
  spit(b / "g/same.png", "1");
  spit(a / "g/diff.png", "2");
  spit(b / "g/diff.png", "3");
  // A card is a folder, but it is renamed as one item with the number before its extension, rather
  // than having its files merged into the other card.
  spit(a / "Trip.VunkoCard/card.json", "a");
  spit(b / "Trip.VunkoCard/card.json", "b");
  // A folder meets a file of the same name, so neither can go into the other and the folder gets a
  // numbered name.
  spit(a / "thing/inside", "x");
  spit(b / "thing", "a file");
  mergeFolders(a.string(), b.string(), false, false, trash);
  EXPECT_FALSE(fs::exists(b / "g/same 2.png"));
  EXPECT_EQ(slurp(b / "g/diff 2.png"), "2");
  EXPECT_EQ(slurp(b / "Trip 2.VunkoCard/card.json"), "a");
  EXPECT_EQ(slurp(b / "thing 2/inside"), "x");

  // Into itself, or into a folder inside it: refused.
  mergeFolders(a.string(), (a / "g").string(), false, false, trash);
  EXPECT_FALSE(fs::exists(a / "g/g"));
  EXPECT_EQ(uniqueFileURL("a.b.c", b.string()), (b / "a.b.c").string());
  spit(b / "a.b.c", "");
  // The number goes before the last extension only: "a.b.c" becomes "a.b 2.c".
  EXPECT_EQ(uniqueFileURL("a.b.c", b.string()), (b / "a.b 2.c").string());
}

TEST_F(WorkspacesTest, MergeLosesNothingWhenWritesFailOrLinksPointOut) {
  fs::path from = folder("src"), to = folder("dst");
  spit(from / "one", "1");
  spit(from / "two/inner", "2");
  // A link to the root of the file system: a merge that walked through it would try to copy the
  // whole machine.
  fs::create_symlink("/", from / "root");
  // The target turns read-only for everything after the first item.
  static std::string blocked;
  // Static because the hook below captures nothing and has to reach the path some other way.
  blocked = (to / "two").string();
  // A global hook that makes store steps on paths starting with the blocked one fail. It is
  // cleared right after the merge, as it would otherwise reach into later calls.
  core::store::fail_step = [](std::string_view, const std::string& path) {
    return path.starts_with(blocked);
  };
  mergeFolders(from.string(), to.string(), false, false, trash);
  core::store::fail_step = nullptr;
  EXPECT_EQ(slurp(to / "one"), "1");
  // No half-made folder is left in the target, and the source still has its file, so the merge can
  // simply be run again.
  EXPECT_FALSE(fs::exists(to / "two"));
  EXPECT_TRUE(fs::exists(from / "two/inner"));

  // Once writes work again the rest follows; the link came as a link, never walked through.
  mergeFolders(from.string(), to.string(), true, false, trash);
  EXPECT_FALSE(fs::exists(from / "two"));
  EXPECT_TRUE(fs::is_symlink(to / "root"));
  EXPECT_EQ(fs::read_symlink(to / "root"), "/");
  size_t entries = 0;
  // The iterator does not follow folder links by default, so root counts as one entry.
  for (auto it = fs::recursive_directory_iterator(to); it != fs::recursive_directory_iterator(); ++it)
    ++entries;
  // The count also shows that "one", already copied by the first merge, did not come a second time
  // under a numbered name.
  EXPECT_EQ(entries, 4u);  // one, two, two/inner, root
}

}  // namespace workspaces_test
}  // namespace sheets
