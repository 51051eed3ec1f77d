/*
 * Runs VaultWriting on temporary folders and reads back the notes, pictures, manifest and
 * bibliography it leaves there. The writer is given a list of sheets and asks a VaultHost for the
 * content of each by id, so the hosts here decide what it gets. In the first test the calls build
 * on each other: one writer keeps working in the same folder, and each write finds the manifest of
 * the one before.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "service/sheet_files.h"
#include "service/vault.h"

namespace service {
namespace vault_writing_test {

namespace fs = std::filesystem;
constexpr const char* kWritingSheet = "0A1B2C3D-0000-4000-8000-00000000000B";

// Answers each request with an empty sheet and a picture, or with unreadable JSON while broken is
// set. The id is noted before that choice, so failed requests show up in asked too.
class Host : public VaultHost {
 public:
  std::optional<VaultSheet> sheet(const std::string& id) override {
    asked.push_back(id);
    if (broken) return VaultSheet{"{not json", {}, std::nullopt, std::nullopt};
    return VaultSheet{sheet_to_json(core::doc::CoreSheet{}), {}, std::string("png"), std::nullopt};
  }
  std::vector<std::string> asked;
  bool broken = false;
};

// A file that can't be opened reads as empty text, so comparing with the expected content also
// tells that the file exists.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(VaultWritingService, WritesIntoTheFolderAndAnswersLinks) {
  EXPECT_EQ(VaultWriting::make("/tmp/x", "V", "", "nope", "Work", 0).error().message, "nope isn't an id");
  fs::path root = fs::temp_directory_path() / ("vault-writing-" + std::to_string(getpid()));
  // Process ids come round again, so a folder left by an earlier run may carry this name.
  fs::remove_all(root);
  fs::create_directories(root / "outside");
  { std::ofstream(root / "outside" / "sentinel") << "keep"; }
  auto writer = VaultWriting::make((root / "vault" / "Work").string(), "V", "Work",
                                   "aaaaaaaa-0000-4000-8000-000000000001", "Work", 0);
  ASSERT_TRUE(writer);
  Host host;
  host.broken = true;
  // Neither entry counts as written: the first sheet can't be read, and the second has no valid
  // id, so the host isn't even asked for it.
  EXPECT_EQ(writer
                ->write({{kWritingSheet, std::string("Plan"), 1, 2}, {"no id", std::nullopt, 1, 2}}, "today",
                        host, 3)
                .written,
            0u);
  EXPECT_EQ(host.asked, std::vector<std::string>{kWritingSheet});
  host.broken = false;
  // The same entry goes through now, so the failed attempt was not remembered as done.
  EXPECT_EQ(writer->write({{kWritingSheet, std::string("Plan"), 1, 2}}, "today", host, 3).written, 1u);
  EXPECT_EQ(read(root / "vault" / "Work" / "attachments" / "Plan" / "Plan.png"), "png");
  // The link's path starts at the vault's root, hence "Work/", and the sheet's name is what it
  // shows.
  EXPECT_EQ(writer->link(kWritingSheet), "[[Work/Plan|Plan]]");
  EXPECT_EQ(writer->link("nope"), std::nullopt);
  EXPECT_EQ(writer->managed_files().notes, std::vector<std::string>{"Work/Plan"});
  EXPECT_TRUE(writer->moved_notes().empty());

  // A hostile manifest naming paths outside the folder touches nothing there.
  fs::path manifest = root / "vault" / "Work" / ".vovadavare.json";
  std::string text = read(manifest);
  // The searched text is 10 characters long, so both entries land right after the opening brace.
  // The last one ends in a comma, which keeps the JSON valid only because the write above left
  // entries to follow it.
  std::string hostile =
      text.substr(0, text.find("\"files\": {") + 10) +
      "\n    \"../../outside/sentinel.md\": \"x\",\n    \"attachments/../../../outside/sentinel\": \"x\"," +
      text.substr(text.find("\"files\": {") + 10);
  std::ofstream(manifest, std::ios::trunc) << hostile;
  // A second way out of the folder: a path through this link looks as if it stayed inside
  // attachments.
  fs::create_directory_symlink(root / "outside", root / "vault" / "Work" / "attachments" / "Link");
  host.asked.clear();
  writer->write({}, "today", host, 4);
  EXPECT_TRUE(host.asked.empty());
  EXPECT_EQ(read(root / "outside" / "sentinel"), "keep");
  // Counts the entries as well, since a file added next to the sentinel would leave its text
  // unchanged.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "outside"), fs::directory_iterator()), 1);
  EXPECT_NE(read(root / "vault" / "Work" / "Plan.md").find(kWritingSheet), std::string::npos);
  fs::remove_all(root);
}

// The sheet's cited things reach references.bib through the manifest's sources; a thing that gives
// no entry is left out of both.
TEST(VaultWritingService, WritesTheBibliographyOfCitedThings) {
  // Answers with one sheet of two pictures, whatever id is asked for: the first links to a paper,
  // the second has no link and so nothing to cite.
  class CitingHost : public VaultHost {
   public:
    std::optional<VaultSheet> sheet(const std::string&) override {
      const std::string json =
          R"({"id": ")" + std::string(kWritingSheet) + R"(", "created": "2026-01-01T00:00:00Z",
        "modified": "2026-01-01T00:00:00Z", "canvasSize": [100, 100], "strokes": [], "groupParents": [],
        "pins": [], "threads": [], "images": [
          {"id": "0A1B2C3D-0000-4000-8000-0000000000C1", "frame": [[0, 0], [10, 10]],
           "link": "https://arxiv.org/abs/2101.00001", "title": "A Paper"},
          {"id": "0A1B2C3D-0000-4000-8000-0000000000C2", "frame": [[20, 0], [10, 10]]}]})";
      auto sheet = sheet_from_json(json);
      EXPECT_TRUE(sheet);
      return VaultSheet{sheet ? sheet_to_json(*sheet) : json, {}, std::nullopt, std::nullopt};
    }
  };
  fs::path root = fs::temp_directory_path() / ("vault-bib-" + std::to_string(getpid()));
  fs::remove_all(root);
  auto writer = VaultWriting::make((root / "Work").string(), "V", "", "aaaaaaaa-0000-4000-8000-000000000001",
                                   "Work", 0);
  ASSERT_TRUE(writer);
  CitingHost host;
  EXPECT_EQ(writer->write({{kWritingSheet, std::string("Plan"), 1, 2}}, "today", host, 3).written, 1u);
  const std::string bib = read(root / "Work" / "references.bib");
  EXPECT_NE(bib.find("2101.00001"), std::string::npos) << bib;
  // Each entry starts with "@", so finding no second one after the first means a single entry. The
  // check above has already shown that the file isn't empty.
  EXPECT_EQ(bib.find('@', bib.find('@') + 1), std::string::npos) << bib;
  const std::string manifest = read(root / "Work" / ".vovadavare.json");
  const size_t from = manifest.find("\"sources\"");
  // Looks only at the part between the two keys, which relies on "sources" being written before
  // "files": an id elsewhere in the manifest must not count.
  const std::string sources = manifest.substr(from, manifest.find("\"files\"") - from);
  EXPECT_NE(sources.find("0A1B2C3D-0000-4000-8000-0000000000C1"), std::string::npos) << sources;
  EXPECT_EQ(sources.find("0A1B2C3D-0000-4000-8000-0000000000C2"), std::string::npos) << sources;
  fs::remove_all(root);
}

}  // namespace vault_writing_test
}  // namespace service
