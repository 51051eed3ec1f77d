/*
 * Checks the lists of Obsidian vaults and of links between vault folders and workspaces: what may
 * be added, what is refused and in which words, and how entries are found again. The tests share a
 * fixture with a temporary folder, a settings file in it and a record of the telemetry events
 * heard. Both lists are kept as JSON in that settings file, so a test can build a second object on
 * the same settings to see what the next run would read. Python's JSON tool confirms that other
 * programs can read the same bytes.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/platform/Bookmarks.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "app/tests/qt_support.h"
#include "app/vaults/ObsidianVaults.h"
#include "app/vaults/VaultLinks.h"

namespace vaults {
namespace vault_list_test {

namespace fs = std::filesystem;
using core::Uuid;

// The stored bytes under `key`, as python's json.tool prints them; empty when it refuses them.
std::string pythonReads(shell::Defaults& defaults, std::string_view key, const std::string& scratch) {
  auto bytes = defaults.bytes(key);
  if (!bytes) return {};
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before python opens it. json.tool prints a space after each colon, which the searched texts
  // such as "name": "Notes" count on.
  std::ofstream(scratch, std::ios::binary) << *bytes;
  QProcess python;
  python.start("/usr/bin/python3", {"-m", "json.tool", QString::fromStdString(scratch)});
  python.waitForFinished(20000);
  if (python.exitCode() != 0) return {};
  return python.readAllStandardOutput().toStdString();
}

class VaultList_ : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    shell::Telemetry::heard = [this](std::string_view e, const shell::Telemetry::Properties& p) {
      // An event is kept as its name plus " writes" or " reads" by its `writes` property, and as
      // the bare name without one. With writes false, obsidian_vault_linked becomes
      // "obsidian_vault_linked reads".
      auto writes = p.find("writes");
      events.push_back(std::string(e) +
                       (writes ? (writes->as_bool().value_or(false) ? " writes" : " reads") : ""));
    };
  }
  // The listener is static and holds a pointer to this fixture, so it has to be cleared before the
  // fixture is destroyed.
  void TearDown() override { shell::Telemetry::heard = nullptr; }

  std::string vaultAt(const std::string& name) {
    fs::path folder = root / name;
    // An empty .obsidian folder is enough to make a folder count as a vault.
    fs::create_directories(folder / ".obsidian");
    return folder.string();
  }

  // The order of these members matters: root is taken from temp and defaults from root. They are
  // destroyed in reverse, so the settings object goes before its folder is removed.
  QTemporaryDir temp;
  fs::path root = temp.path().toStdString();
  std::unique_ptr<shell::Defaults> defaults =
      std::make_unique<shell::Defaults>((root / "defaults.json").string());
  std::vector<std::string> events;
};

TEST_F(VaultList_, AddsOnlyVaultsNotYetListed) {
  ObsidianVaults vaults(*defaults);
  std::string notes = vaultAt("Notes");
  fs::create_directories(root / "Plain");
  fs::create_directories(root / "Fake");
  // A plain file named .obsidian doesn't make a vault; it must be a folder.
  std::ofstream(root / "Fake" / ".obsidian") << "a file";
  fs::create_directory_symlink(notes, root / "Linked");
  using Kind = VaultProblem::Kind;
  struct Case {
    std::string folder;
    std::optional<Kind> problem;
    std::vector<std::string> events;
  };
  // The cases run in order on one list, and the last three are refused only because the fourth
  // added the folder. An already added vault still sends its event, while a folder that is no
  // vault sends none.
  const Case cases[] = {
      {(root / "Plain").string(), Kind::notAVault, {}},
      {(root / "Fake").string(), Kind::notAVault, {}},
      {(root / "Missing").string(), Kind::notAVault, {}},
      {notes, std::nullopt, {"obsidian_vault_linked reads"}},
      // The same folder again, by its path, with a trailing slash and through a link.
      {notes, Kind::alreadyAdded, {"obsidian_vault_linked reads"}},
      {notes + "/", Kind::alreadyAdded, {"obsidian_vault_linked reads"}},
      {(root / "Linked").string(), Kind::alreadyAdded, {"obsidian_vault_linked reads"}},
  };
  for (const auto& c : cases) {
    events.clear();
    auto problem = vaults.add(c.folder);
    EXPECT_EQ(problem ? std::optional(problem->kind) : std::nullopt, c.problem) << c.folder;
    EXPECT_EQ(events, c.events) << c.folder;
  }
  ASSERT_EQ(vaults.list.size(), 1u);
  EXPECT_EQ(vaults.list[0].name, "Notes");
  EXPECT_EQ(vaults.add(notes)->message(), "Notes is already added");
  EXPECT_EQ(vaults.add((root / "Plain").string())->message(),
            "That folder isn't an Obsidian vault: it has no .obsidian folder in it");

  // Stored as JSON others read, and read back by the next run.
  std::string printed = pythonReads(*defaults, "obsidianVaults", (root / "vaults.json").string());
  EXPECT_NE(printed.find("\"id\": \"" + vaults.list[0].id.to_string() + "\""), std::string::npos) << printed;
  EXPECT_NE(printed.find("\"name\": \"Notes\""), std::string::npos) << printed;
  ObsidianVaults again(*defaults);
  EXPECT_EQ(again.list, vaults.list);
  EXPECT_EQ(again.folder(again.list[0]), notes);
}

TEST_F(VaultList_, AFolderGoneOrNoLongerAVaultIsNotFound) {
  ObsidianVaults vaults(*defaults);
  std::string a = vaultAt("A"), b = vaultAt("B");
  ASSERT_FALSE(vaults.add(a));
  ASSERT_FALSE(vaults.add(b));
  // The two ways to lose a vault: A's folder is gone altogether, B's remains without its
  // .obsidian. Neither is found, yet both entries stay listed, so adding C makes three.
  fs::remove_all(a);
  fs::remove_all(fs::path(b) / ".obsidian");
  EXPECT_EQ(vaults.folder(vaults.list[0]), std::nullopt);
  EXPECT_EQ(vaults.folder(vaults.list[1]), std::nullopt);
  // A vault moved away is added again as a new one.
  std::string c = vaultAt("C");
  EXPECT_FALSE(vaults.add(c));
  EXPECT_EQ(vaults.list.size(), 3u);
  vaults.remove(Uuid::random());
  EXPECT_EQ(vaults.list.size(), 3u);
  vaults.remove(vaults.list[0].id);
  EXPECT_EQ(vaults.list.size(), 2u);
  EXPECT_EQ(ObsidianVaults(*defaults).list, vaults.list);
}

TEST_F(VaultList_, FindsVaultsByNameAndByFile) {
  std::string upper = vaultAt("Notes"), lower = vaultAt("notes2");
  ObsidianVaults vaults(*defaults);
  Uuid gone = Uuid::random();
  // The list is set directly because add would name each vault after its folder and refuse the
  // same folder twice. Here two names differ only in case, and "Work" shares the folder of
  // "Notes".
  vaults.list = {{Uuid::random(), "Notes", *platform::makeBookmark(upper)},
                 {Uuid::random(), "notes", *platform::makeBookmark(lower)},
                 {Uuid::random(), "Work", *platform::makeBookmark(upper)}};
  // The renames are read when an ObsidianVaults is built, so they must be stored before `read` is
  // made.
  defaults->setTextDictionary(
      "obsidianVaultRenames",
      {{"research", vaults.list[2].id.to_string()}, {"old", gone.to_string()}, {"junk", "not an id"}});
  ObsidianVaults read(*defaults);
  read.list = vaults.list;
  // "junk" is dropped since its value is no id. "old" is kept although its vault isn't listed, and
  // a search for it finds nothing.
  EXPECT_EQ(read.renamed.size(), 2u);
  struct Case {
    std::string name;
    std::optional<size_t> found;
  };
  // An exact name wins over one that differs in case: "notes" gives entry 1, while "NOTES" matches
  // neither exactly and gives the first, 0. "Research" is no vault's name, but the rename
  // "research" leads to entry 2.
  const Case cases[] = {
      {"Notes", 0},    {"notes", 1},          {"NOTES", 0},           {"work", 2},
      {"Research", 2}, {"old", std::nullopt}, {"Else", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = read.vault(c.name);
    ASSERT_EQ(found.has_value(), c.found.has_value()) << c.name;
    if (found) EXPECT_EQ(found->id, read.list[*c.found].id) << c.name;
  }
  // Entries 0 and 2 both hold this file, and the first in the list is the one answered.
  auto held = read.vaultHolding(upper + "/Sub/N.md");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->first.name, "Notes");
  EXPECT_EQ(held->second, "Sub/N.md");
  // This path begins with the same letters as the vault's but lies in a folder named Notes2, so
  // whole path parts must be compared.
  EXPECT_FALSE(read.vaultHolding(upper + "2/N.md"));
  EXPECT_FALSE(read.vaultHolding((root / "N.md").string()));
}

TEST_F(VaultList_, LinksOneFolderOfAVaultToOneWorkspace) {
  sheets::Workspace research{Uuid::random(), "Research", ""}, home{Uuid::random(), "Home", ""};
  Uuid gone = Uuid::random(), vault = Uuid::random(), other = Uuid::random();
  // The function supplies the workspaces whose names go into a refusal. `gone` isn't among them,
  // so a folder it holds is said to belong to "another workspace".
  VaultLinks links(*defaults, [&] { return std::vector{research, home}; });
  struct Case {
    Uuid workspace, vault;
    std::string folder;
    std::optional<std::string> answer;
  };
  // Folders are compared without case or trailing slash, so "Notes/", "notes" and "NOTES" are one.
  // The empty folder given for `gone` is stored as "Vovadavare"; "/" and "./.." come down to that
  // same folder and are refused.
  const Case cases[] = {
      {home.id, vault, "Notes/", std::nullopt},
      {home.id, vault, "notes", "Already linked there"},
      {research.id, vault, "NOTES", "Home is already linked to that folder"},
      {home.id, other, "Notes", std::nullopt},  // the same folder in another vault
      {gone, vault, "", std::nullopt},
      {home.id, vault, "/", "another workspace is already linked to that folder"},
      {home.id, vault, "./..", "another workspace is already linked to that folder"},
  };
  for (const auto& c : cases) {
    events.clear();
    EXPECT_EQ(links.add(c.workspace, c.vault, c.folder), c.answer) << c.folder;
    EXPECT_EQ(events, c.answer ? std::vector<std::string>{}
                               : std::vector<std::string>{"obsidian_vault_linked writes"});
  }
  ASSERT_EQ(links.list().size(), 3u);
  EXPECT_EQ(links.list()[0].folder, "Notes");
  EXPECT_EQ(links.list()[2].folder, "Vovadavare");
  // A link that is off still holds its folder.
  links.setOn(links.list()[0].id, false);
  EXPECT_EQ(links.add(research.id, vault, "Notes"), "Home is already linked to that folder");
  EXPECT_EQ(links.links(home.id).size(), 2u);

  std::string printed = pythonReads(*defaults, "vaultLinks", (root / "links.json").string());
  EXPECT_NE(printed.find("\"isOn\": false"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\"workspace\": \"" + home.id.to_string() + "\""), std::string::npos) << printed;
  EXPECT_EQ(VaultLinks(*defaults, nullptr).list(), links.list());

  // An unknown id changes nothing stored for setOn; remove saves the list as it is.
  auto before = defaults->bytes("vaultLinks");
  // The stored bytes are replaced behind the object's back to show which call writes. setOn leaves
  // the "[]" alone, and remove puts back the list held in memory, byte for byte.
  defaults->setBytes("vaultLinks", "[]");
  links.setOn(Uuid::random(), true);
  EXPECT_EQ(defaults->bytes("vaultLinks"), "[]");
  links.remove(Uuid::random());
  EXPECT_EQ(defaults->bytes("vaultLinks"), before);
}

TEST_F(VaultList_, StoredFormsThatDoNotReadGiveEmptyLists) {
  std::string id = Uuid::random().to_string();
  // In turn: no JSON at all, an object in place of an array, an entry without isOn, and one whose
  // id isn't a valid Uuid.
  const std::string stored[] = {
      "not json",
      "{}",
      R"([{"id":")" + id + R"(","workspace":")" + id + R"(","vault":")" + id + R"(","folder":"N"}])",
      R"([{"id":"x","workspace":")" + id + R"(","vault":")" + id + R"(","folder":"N","isOn":true}])",
  };
  for (const auto& bytes : stored) {
    defaults->setBytes("vaultLinks", bytes);
    defaults->setBytes("obsidianVaults", bytes);
    EXPECT_TRUE(VaultLinks(*defaults, nullptr).list().empty()) << bytes;
    EXPECT_TRUE(ObsidianVaults(*defaults).list.empty()) << bytes;
    // Reading must not overwrite what it couldn't understand, so the bytes are still there
    // afterwards.
    EXPECT_EQ(defaults->bytes("vaultLinks"), bytes);
  }
}

}  // namespace vault_list_test
}  // namespace vaults
