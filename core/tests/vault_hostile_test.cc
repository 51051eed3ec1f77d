// The vault writer on disk, in a vault someone else shaped: links, pipes and files it cannot read
// are left as they are and reported, and nothing outside the vault changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/tests/store_support.h"
#include "core/vault/file_system.h"
#include "core/vault/manifest.h"
#include "core/vault/writing.h"

namespace core::writer {
namespace vault_hostile_test {

namespace fs = std::filesystem;

// Both passes use these ids, so a second pass that gives another name is the same sheet renamed,
// not a new one. The parse result is dereferenced unchecked, so the text must stay a valid UUID.
const Uuid kWorkspace = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000007");
const Uuid kSheet = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000007");

// Answers for whatever id is asked with the same snapshot, so each pass has picture bytes to work
// with besides the note.
class Snapshots : public VaultHost {
 public:
  std::optional<SheetData> sheet(const Uuid&) override {
    SheetData data;
    data.snapshot = "png";
    return data;
  }
};

// A vault on disk with one sheet's note written by a first pass.
struct DiskVault {
  // Members are initialised in the order they are declared: base needs root, and writer needs
  // base. Keep this order when adding fields.
  store::TempFolder root;
  std::string base = root.path() + "/vault";
  Snapshots host;
  vault::DiskFileSystem files;
  VaultWriting writer{base,
                      "Vault",
                      "",
                      kWorkspace,
                      "Work",
                      0,
                      Bibliography{[](const doc::CoreSheet&) { return std::vector<json::Value>{}; },
                                   [](const std::vector<json::Value>&) { return std::string("\n"); }}};
  // The outside files must exist before a test bends the vault. Plan.png has the sheet's first
  // name, so a rename that followed a linked attachments folder would find a picture to move
  // there.
  DiskVault() {
    root.make_file("outside/victim", "keep me");
    root.make_file("outside/Plan.png", "their picture");
    pass("Plan", 10);
  }
  // Runs one pass over the single sheet. The constructor passes 10 as the modified time and the
  // tests pass 20, so the second pass sees a later change.
  VaultOutcome pass(const std::string& name, double modified) {
    return writer.write({{kSheet, name, 1, modified}}, "today", host, 1000, files);
  }
  std::string outside() const { return root.path() + "/outside"; }
  // The old entry is removed first because create_symlink throws when the name is taken. The
  // parent folder must already be there, which for attachments/Plan rests on the first pass.
  void replace_with_link(const std::string& relative, const std::string& target) const {
    fs::remove_all(base + "/" + relative);
    fs::create_symlink(target, base + "/" + relative);
  }
  void replace_with_pipe(const std::string& relative) const {
    fs::remove_all(base + "/" + relative);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(::mkfifo((base + "/" + relative).c_str(), 0600), 0);
  }
};

// Matches a part of the text, so a case can name the end of a path without knowing the temporary
// folder in front of it.
bool reports(const VaultOutcome& outcome, const std::string& part) {
  for (const auto& problem : outcome.problems)
    if (problem.find(part) != std::string::npos) return true;
  return false;
}

TEST(VaultHostileTest, LeavesLinksAndPipesAndTouchesNothingOutside) {
  struct Case {
    const char* what;
    std::function<void(DiskVault&)> shape;
    const char* renamed;   // the sheet's name in the second pass
    const char* reported;  // a part of a problem the second pass reports, or null
    std::function<void(DiskVault&)> check;
  };
  const Case cases[] = {
      {"a link at the note stays and its target is not written",
       [](DiskVault& v) { v.replace_with_link("Plan.md", v.outside() + "/victim"); }, "Plan",
       "/Plan.md: a link stands where a file is expected",
       [](DiskVault& v) { EXPECT_TRUE(fs::is_symlink(v.base + "/Plan.md")); }},
      {"a pipe at the note does not hold the pass", [](DiskVault& v) { v.replace_with_pipe("Plan.md"); },
       "Plan", "/Plan.md: a pipe stands where a file is expected",
       [](DiskVault& v) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(v.base + "/Plan.md"))); }},
      {"a pipe at the record stops the pass before anything is written",
       [](DiskVault& v) { v.replace_with_pipe(".vovadavare.json"); }, "Plan",
       "/.vovadavare.json: a pipe stands where a file is expected",
       [](DiskVault& v) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(v.base + "/.vovadavare.json"))); }},
      {"a renamed sheet whose attachments folder leads out renames nothing there",
       [](DiskVault& v) { v.replace_with_link("attachments/Plan", v.outside()); }, "Later", nullptr,
       [](DiskVault& v) {
         // The note must carry the new name, so the case cannot pass merely because the whole
         // rename was skipped.
         EXPECT_TRUE(fs::exists(v.base + "/Later.md"));
         EXPECT_FALSE(fs::exists(v.outside() + "/Later.png"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new vault for each case keeps one case's link or pipe out of the next.
    DiskVault v;
    ASSERT_TRUE(fs::exists(v.base + "/Plan.md"));
    c.shape(v);
    VaultOutcome outcome;
    // Opening a pipe for reading can block until a writer comes. The time limit turns such a hang
    // into a failure.
    ASSERT_TRUE(store::finishes_within(std::chrono::seconds(20), [&] { outcome = v.pass(c.renamed, 20); }));
    if (c.reported) EXPECT_TRUE(reports(outcome, c.reported)) << testing::PrintToString(outcome.problems);
    EXPECT_EQ(v.root.read("outside/victim"), "keep me");
    EXPECT_EQ(v.root.read("outside/Plan.png"), "their picture");
    c.check(v);
  }
}

TEST(VaultHostileTest, ANoteThatCannotBeReadIsKeptAndReported) {
  // A superuser can read a file whatever its mode, so the case means something only without those
  // rights.
  if (!store::run_here_unprivileged()) return;
  DiskVault v;
  // The stream is a temporary, closed at the end of this statement, so the words are on disk
  // before the mode changes.
  std::ofstream(v.base + "/Plan.md") << "my own words";
  fs::permissions(v.base + "/Plan.md", fs::perms::none);
  VaultOutcome outcome = v.pass("Plan", 20);
  EXPECT_TRUE(reports(outcome, "/Plan.md: ")) << testing::PrintToString(outcome.problems);
  // The test itself needs the read right back to compare the bytes.
  fs::permissions(v.base + "/Plan.md", fs::perms::owner_read);
  EXPECT_EQ(v.root.read("vault/Plan.md"), "my own words");
  // Renaming a file needs no right to read it, so setting it aside would have been possible; the
  // note must stay under its own name.
  EXPECT_FALSE(fs::exists(v.base + "/Plan (edited).md"));
}

}  // namespace vault_hostile_test
}  // namespace core::writer
