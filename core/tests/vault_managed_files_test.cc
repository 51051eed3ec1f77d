/*
 * Checks that generated files can be written and removed in a vault without losing what the user
 * put there. Writes and removals share a manifest of content hashes: a file that no longer matches
 * its hash was changed by someone else, and is then merged, set aside under an "(edited)" name or,
 * for a picture in attachments, replaced. Most tests run on a file system in memory that counts
 * writes and can fail at a chosen step. The last one uses a real disk, where symbolic links could
 * lead out of the vault.
 */
#include "core/vault/managed_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/tests/store_support.h"
#include "core/tests/vault_memory_fs.h"
#include "core/vault/front_matter.h"
#include "core/vault/generated_note.h"

namespace core::writer {
namespace vault_managed_files_test {

using vault::MemoryFileSystem;

// Builds a whole generated note around the body. The markers bound the part that a merge may
// replace, so text outside them can survive.
std::string note(std::string_view body) {
  return "---\nvovadavare: generated\n---\n\n" + std::string(vault::kStartMarker) + "\n" + std::string(body) +
         "\n" + std::string(vault::kEndMarker) + "\n";
}

// The manifest lives as long as the files, so a second write in a test sees the records of the
// first.
struct Folder {
  MemoryFileSystem files;
  Manifest manifest;
  Folder() { files.folders.insert("/v"); }
  // Merge is off unless asked for, and then no text is kept for the path, only its hash.
  bool write(const std::string& path, std::string_view bytes, bool merge = false) {
    return write_managed(files, "/v", bytes, path, merge, manifest);
  }
};

TEST(VaultManagedFiles, SameBytesTwiceWriteOnceButRecordBoth) {
  Folder v;
  EXPECT_TRUE(v.write("Plan.md", note("# A"), true));
  EXPECT_TRUE(v.write("attachments/Plan/Plan.png", "png"));
  EXPECT_EQ(v.files.writes, 2);
  // Forgetting the records while the files stay shows that equal bytes are recorded again without
  // being written: the count remains 2.
  v.manifest.files.clear();
  v.manifest.texts.reset();
  EXPECT_TRUE(v.write("Plan.md", note("# A"), true));
  EXPECT_TRUE(v.write("attachments/Plan/Plan.png", "png"));
  EXPECT_EQ(v.files.writes, 2);
  EXPECT_EQ(v.manifest.files.at("Plan.md"), content_hash(note("# A")));
  EXPECT_EQ(v.manifest.texts->at("Plan.md"), note("# A"));
  // The text is kept for merging later, so a picture has just its hash.
  EXPECT_FALSE(v.manifest.texts->contains("attachments/Plan/Plan.png"));
  // No temporary file stays behind.
  EXPECT_EQ(v.files.files.size(), 2u);
}

TEST(VaultManagedFiles, UserVersionsAreMergedOrSetAside) {
  Folder v;
  ASSERT_TRUE(v.write("Plan.md", note("# A"), true));
  ASSERT_TRUE(v.write("references.bib", "@misc{a}\n"));
  ASSERT_TRUE(v.write("attachments/Plan/Plan.png", "png"));
  // Changing the map directly goes round write_managed, so the manifest still holds the old hash,
  // as after an edit in another program.
  v.files.files["/v/Plan.md"] = "Mine above\n" + note("# A") + "\nMine below\n";
  v.files.files["/v/references.bib"] = "@misc{mine}\n";
  v.files.files["/v/attachments/Plan/Plan.png"] = "drawn over";
  // This file has no record at all and no markers, so it can be neither recognised nor merged.
  v.files.put("/v/Goals.md", "no markers");

  ASSERT_TRUE(v.write("Plan.md", note("# B"), true));
  ASSERT_TRUE(v.write("references.bib", "@misc{b}\n"));
  ASSERT_TRUE(v.write("attachments/Plan/Plan.png", "png 2"));
  ASSERT_TRUE(v.write("Goals.md", note("# G"), true));
  const std::string& plan = v.files.files.at("/v/Plan.md");
  EXPECT_NE(plan.find("Mine above"), std::string::npos);
  EXPECT_NE(plan.find("# B"), std::string::npos);
  EXPECT_NE(plan.find("Mine below"), std::string::npos);
  EXPECT_FALSE(v.files.exists("/v/Plan (edited).md"));
  EXPECT_EQ(v.files.files.at("/v/references (edited).bib"), "@misc{mine}\n");
  // A changed picture in attachments is replaced without a copy, unlike the bibliography above.
  EXPECT_FALSE(v.files.exists("/v/attachments/Plan/Plan (edited).png"));
  EXPECT_EQ(v.files.files.at("/v/Goals (edited).md"), "no markers");
  EXPECT_EQ(v.files.files.at("/v/Goals.md"), note("# G"));
}

TEST(VaultManagedFiles, AFileThatCannotBeSetAsideIsNotWrittenOver) {
  Folder v;
  v.files.put("/v/references.bib", "mine");
  v.files.fail_step = 1;  // the rename to "references (edited).bib"
  EXPECT_FALSE(v.write("references.bib", "ours"));
  EXPECT_EQ(v.files.files.at("/v/references.bib"), "mine");
  // A record here would mark the user's file as generated, and a later write could then replace
  // it.
  EXPECT_FALSE(v.manifest.files.contains("references.bib"));
}

TEST(VaultManagedFiles, NoUserFileIsLostWhenAnyStepFails) {
  // Each round breaks another step of the same write and removal, so an interruption is tried at
  // each point up to the twelfth.
  for (int fail = 1; fail <= 12; ++fail) {
    Folder v;
    ASSERT_TRUE(v.write("Plan.md", note("# A")));
    ASSERT_TRUE(v.write("attachments/Plan/Plan.png", "png"));
    v.files.files["/v/Plan.md"] = "edited";
    v.files.put("/v/Other.md", "mine");
    // The setup has already used some steps, so the failing one is counted from here.
    v.files.fail_step = v.files.steps + fail;
    // The result is ignored because it depends on where the failure falls; what counts is which
    // files are left.
    v.write("Other.md", note("# O"));
    remove_note_files(v.files, "/v", "Plan", v.manifest);
    int kept = 0;
    // Searches by content, since a user file may rightly have moved to another name.
    for (const auto& [path, bytes] : v.files.files) kept += bytes == "mine" || bytes == "edited";
    EXPECT_EQ(kept, 2) << "step " << fail;
    // A recorded hash is what really stands there.
    for (const auto& [path, hash] : v.manifest.files) {
      // Plan.md was edited after its hash was recorded, so its record must be gone even if the
      // file could not be moved aside.
      auto bytes = v.files.read("/v/" + path);
      ASSERT_TRUE(bytes) << path;
      EXPECT_EQ(content_hash(*bytes), hash) << "step " << fail;
    }
  }
}

TEST(VaultManagedFiles, RemovingSetsEditsAsideAndPrunesEmptyFolders) {
  Folder v;
  ASSERT_TRUE(v.write("Plan.md", note("# A")));
  ASSERT_TRUE(v.write("attachments/Plan/Plan.png", "png"));
  ASSERT_TRUE(v.write("AB.md", note("# AB")));
  ASSERT_TRUE(v.write("attachments/AB/x.png", "x"));
  // A folder holding nothing but this file must still count as empty when folders are pruned.
  v.files.put("/v/attachments/Plan/.DS_Store", "");
  v.files.files["/v/Plan.md"] = "edited";
  EXPECT_EQ(note_paths("Plan", v.manifest),
            (std::vector<std::string>{"Plan.md", "attachments/Plan/Plan.png"}));
  // The name is compared whole, so A claims neither AB.md nor the files in attachments/AB.
  EXPECT_EQ(note_paths("A", v.manifest), std::vector<std::string>{});

  remove_note_files(v.files, "/v", "Plan", v.manifest);
  EXPECT_EQ(v.files.files.at("/v/Plan (edited).md"), "edited");
  EXPECT_FALSE(v.files.exists("/v/Plan.md"));
  EXPECT_FALSE(v.files.exists("/v/attachments/Plan"));
  EXPECT_FALSE(v.manifest.files.contains("Plan.md"));
  EXPECT_FALSE(v.manifest.texts->contains("Plan.md"));

  // Already gone: the records go and the folders are still pruned.
  v.files.files.erase("/v/attachments/AB/x.png");
  remove_managed(v.files, "/v", "attachments/AB/x.png", v.manifest);
  EXPECT_FALSE(v.manifest.files.contains("attachments/AB/x.png"));
  // Pruning climbs from attachments/AB to attachments once both are empty, and stops at the vault
  // folder.
  EXPECT_FALSE(v.files.exists("/v/attachments"));
  EXPECT_TRUE(v.files.exists("/v"));
  EXPECT_TRUE(v.files.exists("/v/AB.md"));
}

TEST(VaultManagedFiles, RefusedPathsTouchNothing) {
  Folder v;
  v.files.put("/x.md", "outside");
  for (const char* path : {"../x.md", "/x.md", "a/../../x.md"}) {
    EXPECT_FALSE(v.write(path, "ours")) << path;
    // The matching hash makes the file look generated, so nothing but the path check can keep it
    // from being deleted.
    v.manifest.files[path] = content_hash("outside");
    remove_managed(v.files, "/v", path, v.manifest);
  }
  EXPECT_EQ(v.files.files.at("/x.md"), "outside");
  // A refused removal still drops its record, although the file stays.
  EXPECT_TRUE(v.manifest.files.empty());
}

// On disk: a folder that leads out through a link is refused, and a link standing at a
// temporary name of an earlier kind is not written through.
TEST(VaultManagedFiles, DiskStaysInsideTheVaultFolder) {
  store::TempFolder root;
  root.make_file("outside/sentinel", "keep");
  root.make_folder("vault");
  const std::string base = root.path() + "/vault";
  // The path attachments/P/P.png looks as if it lies in the vault, but this link takes it outside.
  ASSERT_EQ(::symlink((root.path() + "/outside").c_str(), (base + "/attachments").c_str()), 0);
  ASSERT_EQ(::symlink((root.path() + "/outside/sentinel").c_str(), (base + "/.Plan.md.writing").c_str()), 0);
  vault::DiskFileSystem files;
  Manifest manifest;
  EXPECT_FALSE(write_managed(files, base, "png", "attachments/P/P.png", false, manifest));
  // Reaches the outside file through the link by way of a record, so removal is tried as well as
  // writing.
  manifest.files["attachments/sentinel"] = "h";
  remove_managed(files, base, "attachments/sentinel", manifest);
  EXPECT_TRUE(write_managed(files, base, note("# A"), "Plan.md", false, manifest));
  // This one check covers the refused write, the removal and the write beside the planted link.
  EXPECT_EQ(root.read("outside/sentinel"), "keep");

  ASSERT_EQ(::unlink((base + "/.Plan.md.writing").c_str()), 0);
  EXPECT_TRUE(write_managed(files, base, note("# A"), "Notes/Plan.md", false, manifest));
  EXPECT_EQ(root.read("vault/Notes/Plan.md"), note("# A"));
  remove_managed(files, base, "Notes/Plan.md", manifest);
  // The folder made for this note goes with its last file.
  EXPECT_FALSE(root.has("vault/Notes"));
  EXPECT_TRUE(root.has("vault"));
}

}  // namespace vault_managed_files_test
}  // namespace core::writer
