#include "core/vault/writing.h"

#include <gtest/gtest.h>

#include "core/tests/vault_memory_fs.h"
#include "core/vault/generated_note.h"
#include "core/vault/managed_files.h"

namespace core::writer {
namespace vault_writing_test {

using vault::MemoryFileSystem;

const Uuid kWorkspace = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
Uuid sheet_id(int n) { return *Uuid::parse("BBBBBBBB-0000-4000-8000-00000000000" + std::to_string(n)); }

class Host : public VaultHost {
 public:
  std::optional<SheetData> sheet(const Uuid& id) override {
    asked.push_back(id);
    if (silent) return std::nullopt;
    SheetData data;
    data.snapshot = "png of " + id.to_string();
    return data;
  }
  std::vector<Uuid> asked;
  bool silent = false;
};

struct Vault {
  MemoryFileSystem files;
  Host host;
  VaultWriting writer{"/v",
                      "Vault",
                      "Sheets",
                      kWorkspace,
                      "Work",
                      0,
                      Bibliography{[](const doc::CoreSheet&) { return std::vector<json::Value>{}; },
                                   [](const std::vector<json::Value>& sources) {
                                     return sources.empty() ? std::string("\n") : std::string("@misc{x}\n");
                                   }}};
  VaultOutcome pass(const std::vector<SheetBrief>& sheets) {
    host.asked.clear();
    return writer.write(sheets, "today", host, 1000, files);
  }
  std::optional<Manifest> manifest() { return Manifest::read(files, "/v"); }
  bool has(const std::string& path) { return files.files.contains("/v/" + path); }
  const std::string& at(const std::string& path) { return files.files.at("/v/" + path); }
};

SheetBrief brief(int n, std::string name, double created, double modified = 10) {
  return {sheet_id(n), std::move(name), created, modified};
}

TEST(VaultWritingTest, PlansNamesAndASecondPassChangesNothing) {
  Vault v;
  std::vector<SheetBrief> sheets = {brief(3, "plan", 3), brief(2, "Plan", 2), brief(1, "Plan", 1),
                                    brief(4, "/:", 4)};
  VaultOutcome first = v.pass(sheets);
  EXPECT_EQ(first.written, 4u);
  for (const char* path :
       {"Plan.md", "Plan 2.md", "plan 3.md", "Sheet.md", "attachments/Plan 2/Plan 2.png"}) {
    EXPECT_TRUE(v.has(path)) << path;
  }
  EXPECT_EQ(v.at("references.bib"), "\n");
  EXPECT_EQ(v.manifest()->layout, 3);
  EXPECT_EQ(v.writer.link(sheet_id(2), v.files), "[[Sheets/Plan 2|Plan]]");
  EXPECT_EQ(v.writer.managed_files(v.files).notes,
            (std::vector<std::string>{"Sheets/Plan", "Sheets/Plan 2", "Sheets/Sheet", "Sheets/plan 3"}));

  auto before = v.files.files;
  int writes = v.files.writes;
  VaultOutcome second = v.pass(sheets);
  EXPECT_EQ(second.written, 0u);
  EXPECT_TRUE(v.host.asked.empty());
  EXPECT_EQ(v.files.files, before);
  EXPECT_EQ(v.files.writes, writes);

  // An old layout writes every note again.
  Manifest old = *v.manifest();
  old.layout = 2;
  v.files.files["/v/.vovadavare.json"] = old.to_json();
  EXPECT_EQ(v.pass(sheets).written, 4u);
  EXPECT_EQ(v.manifest()->layout, 3);
}

TEST(VaultWritingTest, RenamesLeaveARedirectAndDeletionsADeletedNote) {
  Vault v;
  v.pass({brief(1, "Plan", 1), brief(2, "Other", 2)});
  v.files.files["/v/Plan.md"] += "\nMine\n";
  VaultOutcome renamed = v.pass({brief(1, "Goals", 1, 20), brief(2, "Other", 2)});
  EXPECT_EQ(renamed.renamed, (std::vector<vault::NoteMove>{{"Sheets/Plan", "Sheets/Goals"}}));
  EXPECT_TRUE(v.has("Goals.md"));
  EXPECT_NE(v.at("Goals.md").find("Mine"), std::string::npos);
  EXPECT_TRUE(v.has("attachments/Goals/Goals.png"));
  EXPECT_FALSE(v.has("attachments/Plan/Plan.png"));
  EXPECT_EQ(v.at("Plan.md"), vault::renamed_note(sheet_id(1), "Sheets/Goals", "Goals", false));
  Manifest manifest = *v.manifest();
  EXPECT_EQ(manifest.redirects->at("Plan.md"), sheet_id(1));
  EXPECT_EQ(manifest.sheets.at(sheet_id(1)).aliases, std::vector<std::string>{"Plan"});

  // A case-only rename moves the note; its old name is the new one's, so no move is reported.
  EXPECT_TRUE(v.pass({brief(1, "goals", 1, 20), brief(2, "Other", 2)}).renamed.empty());
  EXPECT_TRUE(v.has("goals.md"));
  EXPECT_FALSE(v.has("Goals.md"));

  // Deleting every sheet leaves deleted notes and an empty bibliography.
  VaultOutcome gone = v.pass({});
  EXPECT_EQ(gone.written, 0u);
  EXPECT_FALSE(v.has("attachments/Other/Other.png"));
  EXPECT_NE(v.at("Other.md").find(sheet_id(2).to_string()), std::string::npos);
  EXPECT_EQ(v.manifest()->deleted->at(sheet_id(2)), "Other");
  EXPECT_TRUE(v.manifest()->sheets.empty());
  EXPECT_EQ(v.at("references.bib"), "\n");

  // A new sheet on a deleted one's name takes it and the deleted record goes.
  v.pass({brief(5, "Other", 5)});
  EXPECT_FALSE(v.manifest()->deleted && v.manifest()->deleted->contains(sheet_id(2)));
}

TEST(VaultWritingTest, RenameOntoAStrangersNoteSetsBothAside) {
  Vault v;
  v.pass({brief(1, "Plan", 1)});
  v.files.files["/v/Plan.md"] = "edited";
  v.files.put("/v/Goals.md", "mine, no markers");
  VaultOutcome outcome = v.pass({brief(1, "Goals", 1, 20)});
  EXPECT_TRUE(outcome.renamed.empty());
  EXPECT_EQ(v.at("Plan (edited).md"), "edited");
  EXPECT_EQ(v.at("Goals (edited).md"), "mine, no markers");
  EXPECT_NE(v.at("Goals.md").find(vault::kStartPrefix), std::string::npos);
}

TEST(VaultWritingTest, CaseOnlyRenameOntoAnotherFileCountsAsTaken) {
  Vault v;
  v.pass({brief(1, "Plan", 1)});
  v.files.put("/v/plan.md", "mine, no markers");
  v.pass({brief(1, "plan", 1, 20)});
  EXPECT_FALSE(v.has("Plan.md"));
  EXPECT_FALSE(v.has("attachments/Plan/Plan.png"));
  EXPECT_EQ(v.at("plan (edited).md"), "mine, no markers");
  EXPECT_NE(v.at("plan.md").find(vault::kStartPrefix), std::string::npos);
  for (const auto& [path, bytes] : v.files.files)
    EXPECT_EQ(path.find("/v/."), path.find("/v/.vovadavare.json"));
}

TEST(VaultWritingTest, ForeignManifestAndSilentHost) {
  Vault v;
  Manifest foreign;
  foreign.workspace = sheet_id(9);
  v.files.put("/v/.vovadavare.json", foreign.to_json());
  v.host.silent = true;
  EXPECT_EQ(v.pass({brief(1, "Plan", 1)}).written, 0u);
  EXPECT_EQ(v.manifest()->workspace, kWorkspace);
  EXPECT_FALSE(v.has("Plan.md"));
  EXPECT_EQ(v.writer.link(sheet_id(1), v.files), std::nullopt);
}

// A record that does not read is taken as none, as a missing one is, and the pass says why.
TEST(VaultWritingTest, ARecordThatDoesNotReadIsTakenAsNoneAndSaysWhy) {
  Vault v;
  v.files.put("/v/.vovadavare.json", "{\n  \"files\": {}\n}");
  auto outcome = v.pass({brief(1, "Plan", 1)});
  EXPECT_TRUE(v.has("Plan.md"));
  EXPECT_EQ(v.manifest()->workspace, kWorkspace);
  EXPECT_EQ(outcome.problems,
            std::vector<std::string>{"/v/.vovadavare.json doesn't read (missing field `workspace` at "
                                     "line 3 column 1): its notes are written as if it were not "
                                     "there"});
  EXPECT_TRUE(v.pass({brief(1, "Plan", 1)}).problems.empty()) << "written back whole";
}

TEST(VaultWritingTest, NoUserFileIsLostWhenAnyStepFails) {
  for (int fail = 1; fail <= 40; ++fail) {
    Vault v;
    v.pass({brief(1, "Plan", 1), brief(2, "Old", 2)});
    v.files.files["/v/Plan.md"] = "edited plan";
    v.files.files["/v/references.bib"] = "edited bib";
    v.files.put("/v/Goals.md", "mine");
    v.files.fail_step = v.files.steps + fail;
    v.pass({brief(1, "Goals", 1, 20), brief(3, "New", 3)});
    int kept = 0;
    for (const auto& [path, bytes] : v.files.files) {
      kept += bytes == "edited plan" || bytes == "edited bib" || bytes == "mine";
    }
    EXPECT_EQ(kept, 3) << "step " << fail;
    EXPECT_TRUE(v.manifest()) << "step " << fail;
    // A later pass with nothing failing settles the folder.
    v.files.fail_step = 0;
    v.pass({brief(1, "Goals", 1, 20), brief(3, "New", 3)});
    EXPECT_TRUE(v.has("Goals.md") && v.has("New.md")) << "step " << fail;
  }
}

// Each sheet cites one source, named in `cited`; the bibliography lists them in note order.
struct CitingVault {
  struct SheetHost : Host {
    std::optional<SheetData> sheet(const Uuid& id) override {
      auto data = Host::sheet(id);
      if (data) data->sheet.id = id;
      return data;
    }
  };
  std::map<Uuid, std::string> cited;
  int made = 0;
  MemoryFileSystem files;
  SheetHost host;
  VaultWriting writer() {
    return {"/v",
            "Vault",
            "Sheets",
            kWorkspace,
            "Work",
            0,
            Bibliography{[this](const doc::CoreSheet& sheet) {
                           return std::vector<json::Value>{json::Value(cited.at(sheet.id))};
                         },
                         [this](const std::vector<json::Value>& sources) {
                           ++made;
                           std::string out;
                           for (const auto& source : sources) out += "@misc{" + *source.if_string() + "}\n";
                           return out;
                         }}};
  }
  void pass(const VaultWriting& with, const std::vector<SheetBrief>& sheets) {
    with.write(sheets, "today", host, 1000, files);
  }
  const std::string& bib() { return files.files.at("/v/references.bib"); }
};

TEST(VaultWritingTest, BibliographyIsMadeAgainOnlyForOtherSources) {
  CitingVault v;
  v.cited = {{sheet_id(1), "one"}, {sheet_id(2), "two"}};
  const VaultWriting writer = v.writer();
  const std::vector<SheetBrief> sheets = {brief(1, "A", 1), brief(2, "B", 2)};
  v.pass(writer, sheets);
  EXPECT_EQ(v.bib(), "@misc{one}\n@misc{two}\n");
  EXPECT_EQ(v.made, 1);

  // Unchanged: nothing is written, and this writer does not make the file again.
  const auto before = v.files.files;
  const int writes = v.files.writes;
  v.pass(writer, sheets);
  EXPECT_EQ(v.made, 1);
  v.pass(v.writer(), sheets);
  EXPECT_EQ(v.made, 2);
  EXPECT_EQ(v.files.files, before);
  EXPECT_EQ(v.files.writes, writes);

  // The user's edit is set aside even though the sources stayed.
  v.files.files["/v/references.bib"] = "mine";
  v.pass(writer, sheets);
  EXPECT_EQ(v.files.files.at("/v/references (edited).bib"), "mine");
  EXPECT_EQ(v.bib(), "@misc{one}\n@misc{two}\n");

  // Another source, or the same ones in another order, make it again.
  v.cited[sheet_id(2)] = "deux";
  v.pass(writer, {brief(1, "A", 1), brief(2, "B", 2, 20)});
  EXPECT_EQ(v.bib(), "@misc{one}\n@misc{deux}\n");
  v.pass(writer, {brief(1, "A", 3), brief(2, "B", 2, 20)});
  EXPECT_EQ(v.bib(), "@misc{deux}\n@misc{one}\n");
  EXPECT_EQ(v.made, 4);
}

TEST(VaultWritingTest, MovedNotesComeFromRetargetedLinks) {
  EXPECT_EQ(VaultWriting("/Vault/Sheets/Work", "V", "Sheets//Work", kWorkspace, "W", 0, {}).vault_root(),
            "/Vault");
  MemoryFileSystem files;
  files.put("/vault/Papers/Paper Y.md", "y");
  files.folders.insert("/vault/Sheets");
  VaultWriting writer("/vault/Sheets", "V", "Sheets", kWorkspace, "W", 0, {});
  auto note = [](std::string_view links) {
    return std::string(vault::kStartMarker) + "\n" + std::string(links) + "\n" +
           std::string(vault::kEndMarker) + "\n";
  };
  Manifest manifest;
  manifest.workspace = kWorkspace;
  write_managed(files, "/vault/Sheets", note("[[Papers/Paper X]] [[Papers/Paper X|again]] [x](pic.png)"),
                "Plan.md", false, manifest);
  write_managed(files, "/vault/Sheets", note("[[Papers/Paper X]]"), "Other.md", false, manifest);
  manifest.write(files, "/vault/Sheets");
  EXPECT_TRUE(writer.moved_notes(files).empty());

  files.files["/vault/Sheets/Plan.md"] =
      note("[[Papers/Paper Y]] [[Papers/Paper Y|again]] [x](Papers/Paper%20Y.png)") + "mine";
  files.files["/vault/Sheets/Other.md"] = note("[[Papers/Paper Y]] and more words");
  EXPECT_EQ(writer.moved_notes(files), (std::vector<vault::NoteMove>{{"Papers/Paper X", "Papers/Paper Y"}}));
  EXPECT_TRUE(writer.moved_notes(files).empty());
  Manifest after = *Manifest::read(files, "/vault/Sheets");
  EXPECT_EQ(after.texts->at("Plan.md"), files.files.at("/vault/Sheets/Plan.md"));
  EXPECT_EQ(after.texts->at("Other.md"), note("[[Papers/Paper X]]"));
}

}  // namespace vault_writing_test
}  // namespace core::writer
