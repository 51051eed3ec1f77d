/*
 * Checks how a Manifest is turned from JSON text and back, and how it is read from and written to
 * a vault folder. Texts built by with_workspace and entry go through from_json, which gives a
 * manifest or an error with a message and a place. The to_json checks pin the written text to the
 * byte, so a change in spacing or member order shows up here. The last two tests go through
 * Manifest::read and write on a MemoryFileSystem, whose step counter shows whether the folder was
 * changed and lets a chosen step fail.
 */
#include "core/vault/manifest.h"

#include <gtest/gtest.h>

#include "core/tests/vault_memory_fs.h"

namespace core::writer {
namespace vault_manifest_test {

// Has to stay in upper case and without braces: it is compared with what to_json writes, and as an
// attachment name it is kept by Manifest::read where its lower-case spelling is dropped.
constexpr const char* kId = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
constexpr const char* kSheet = "11111111-2222-4333-8444-555555555555";

// Splices rest in as it stands, so it must be empty or begin with a comma.
std::string with_workspace(const std::string& rest) {
  return std::string("{\"workspace\": \"") + kId + "\"" + rest + "}";
}

// Gives the whole map for "sheets", with kSheet as its one key, not just the entry inside it.
std::string entry(const std::string& members) {
  return "{\"" + std::string(kSheet) + "\": {" + members + "}}";
}

// Member names match by case: "Sheets" is skipped as unknown whatever it holds, while "sheets"
// must be a map. White space around the text is fine, a byte order mark is not. The layout must be
// a whole number in 64 bits: 3.0 is refused for its form, and 9223372036854775808 is one more than
// the largest value. An array gives the members by position, and one that stops after the
// workspace still reads.
TEST(VaultManifest, ReadsOnlyWhatTheExactFormAllows) {
  // Complete on its own, so in the cases that use it the refusal comes from the one thing added to
  // it or from the bad key above it.
  const std::string ok = "\"folder\": \"Plan\", \"name\": \"Plan\", \"modified\": \"2024-05-01T08:00:00Z\"";
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {"", false},
      {"null", false},
      {with_workspace("") + "x", false},
      {"\xEF\xBB\xBF" + with_workspace(""), false},
      {" \n" + with_workspace("") + "\t\r\n", true},
      {"{}", false},
      {with_workspace(", \"workspace\": \"" + std::string(kId) + "\""), false},
      {with_workspace(", \"Sheets\": 5, \"other\": {\"a\": [1, {}]}"), true},
      {with_workspace(", \"sheets\": 5"), false},
      {with_workspace(", \"sheets\": {\"no id\": {" + ok + "}}"), false},
      {with_workspace(", \"sheets\": " + entry("\"folder\": \"Plan\", \"name\": \"Plan\"")), false},
      {with_workspace(", \"sheets\": " + entry(ok + ", \"sources\": null")), false},
      {with_workspace(", \"sheets\": " + entry(ok + ", \"aliases\": [1]")), false},
      {with_workspace(", \"files\": null"), false},
      {with_workspace(", \"files\": {\"a.md\": 1}"), false},
      {with_workspace(", \"redirects\": {\"a.md\": \"x\"}"), false},
      {with_workspace(", \"layout\": 3.0"), false},
      {with_workspace(", \"layout\": 9223372036854775808"), false},
      {with_workspace(", \"layout\": -2"), true},
      {"[\"" + std::string(kId) + "\"]", true},
      {"[]", false},
      {"[\"" + std::string(kId) + "\", null, {}, null, null, null, 3, 8]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Manifest::from_json(c.text).ok(), c.reads) << c.text;
  }
}

// A manifest that does not read says why, in the JSON reader's words, and where it stopped.
TEST(VaultManifest, WhatDoesNotReadSaysWhy) {
  const std::string ok = "\"folder\": \"Plan\", \"name\": \"Plan\", \"modified\": \"2024-05-01T08:00:00Z\"";
  // The bare key, for cases whose value is a number or an array and so cannot be built with
  // entry().
  const std::string sheet = std::string("\"") + kSheet + "\"";
  struct Case {
    std::string text;
    // Compared in full, without the place, which is checked apart.
    std::string message;
  } cases[] = {
      {"{\"sheets\": {}, \"files\": {}}", "missing field `workspace`"},
      {"[]", "invalid length 0, expected struct Manifest with 7 elements"},
      {with_workspace(", \"workspace\": \"" + std::string(kId) + "\""), "duplicate field `workspace`"},
      {"{\"workspace\": 5}", "invalid type: integer `5`, expected a string"},
      {"{\"workspace\": \"0A1B\"}", "invalid length: found 4"},
      {with_workspace(", \"sheets\": \"x\""), "not a map"},
      {with_workspace(", \"deleted\": 5"), "not a map"},
      {with_workspace(", \"deleted\": {" + sheet + ": 1}"), "invalid type: integer `1`, expected a string"},
      {with_workspace(", \"sheets\": " + entry("\"name\": \"Plan\", \"modified\": \"2024-05-01T08:00:00Z\"")),
       "missing field `folder`"},
      {with_workspace(", \"sheets\": " + entry("\"folder\": \"Plan\", \"name\": \"Plan\"")),
       "missing field `modified`"},
      {with_workspace(", \"sheets\": {" + sheet + ": 3}"),
       "invalid type: integer `3`, expected struct Entry"},
      {with_workspace(", \"sheets\": {" + sheet + ": [\"a\"]}"),
       "invalid length 1, expected struct Entry with 5 elements"},
      {with_workspace(", \"sheets\": " + entry(ok + ", \"aliases\": [1]")),
       "invalid type: integer `1`, expected a string"},
      {with_workspace(", \"sheets\": " + entry(ok + ", \"sources\": null")),
       "invalid type: null, expected a sequence"},
      {with_workspace(", \"files\": null"), "invalid type: null, expected a map"},
      {with_workspace(", \"layout\": 2.0"), "invalid type: floating point `2.0`, expected i64"},
      {with_workspace("") + "x", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto read = Manifest::from_json(c.text);
    // Ends the test when a text reads after all, since the checks below need an error to look at.
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().message, c.message) << c.text;
    EXPECT_GT(read.error().line, 0u) << "with its place: " << read.error().text();
  }
  // A missing member is known only once the object closes, so the place is that of the closing
  // brace: third line, first column.
  auto late = Manifest::from_json("{\n  \"files\": {}\n}");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().text(), "missing field `workspace` at line 3 column 1");
}

TEST(VaultManifest, FormsOfTheMembers) {
  // An id may come in braces and lower case; to_json below gives it back as kId, bare and in upper
  // case.
  auto only = Manifest::from_json("{\"workspace\": \"{0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3}\"}");
  ASSERT_TRUE(only);
  EXPECT_TRUE(only->sheets.empty() && only->files.empty());
  EXPECT_FALSE(only->texts || only->redirects || only->deleted || only->layout);
  // The two maps are written even when empty, while the four unset optional members leave no
  // trace.
  EXPECT_EQ(only->to_json(),
            std::string("{\n  \"workspace\": \"") + kId + "\",\n  \"sheets\": {},\n  \"files\": {}\n}");

  // A map may also come as a flat array of keys and values in turn, and an entry as an array by
  // position: folder, name, aliases, modified, here with sources left off. The closing kId is a
  // key without a value and is dropped, hence one sheet below.
  auto as_array = Manifest::from_json(
      with_workspace(", \"sheets\": [\"" + std::string(kSheet) +
                     "\", [\"Plan\", \"Plan\", null, \"2024-05-01T10:00:00.750+02:00\"], \"" + kId +
                     "\"], \"deleted\": {}, \"texts\": {}, \"redirects\": null"));
  ASSERT_TRUE(as_array);
  ASSERT_EQ(as_array->sheets.size(), 1u);
  const Entry& plan = as_array->sheets.begin()->second;
  // 10:00:00.750 at +02:00 is 08:00:00.750 UTC, and the fraction is cut off.
  EXPECT_EQ(plan.modified, 1714550400);
  EXPECT_FALSE(plan.aliases);
  EXPECT_TRUE(plan.sources.empty());
  // An empty "deleted" reads as unset, unlike an empty "texts", which stays present as an empty
  // map.
  EXPECT_FALSE(as_array->deleted);
  EXPECT_TRUE(as_array->texts && as_array->texts->empty());
  EXPECT_FALSE(as_array->redirects);

  // Past the last writable year once the offset is taken off: read as the writer writes it.
  auto past = Manifest::from_json(with_workspace(", \"sheets\": {\"" + std::string(kSheet) +
                                                 "\": [\"h\", \"\", null, \"9999-12-31T23:59:59-23:59\"]}"));
  ASSERT_TRUE(past);
  // 23:59:59 at -23:59 falls on the first day of the year 10000, so the time becomes 0, the 1970
  // date that the writer puts for times out of range.
  EXPECT_EQ(past->sheets.begin()->second.modified, 0);

  auto lone_id = Manifest::from_json(with_workspace(", \"sheets\": [\"" + std::string(kSheet) + "\"]"));
  ASSERT_TRUE(lone_id);
  EXPECT_TRUE(lone_id->sheets.empty());
}

// Members come in a fixed order, but the keys inside a map or a source object are sorted by byte:
// "B.md" goes before "attachments/b/x.png" and "b.md", and "id" before "title". Aliases that are
// set but empty are written as [], and the time 1714550400.9 loses its fraction.
TEST(VaultManifest, WritesTheDeclaredLayout) {
  Manifest manifest;
  manifest.workspace = *Uuid::parse(kId);
  manifest.sheets[*Uuid::parse(kSheet)] = Entry{"Plan",
                                                "Plan \"1\"",
                                                std::vector<std::string>{},
                                                1714550400.9,
                                                {json::Value(json::Object{{"title", "T"}, {"id", 1}})}};
  manifest.files = {{"b.md", "1"}, {"B.md", "2"}, {"attachments/b/x.png", "3"}};
  manifest.redirects = std::map<std::string, Uuid>{{"Old.md", *Uuid::parse(kSheet)}};
  manifest.layout = -1;
  const std::string expected =
      std::string("{\n  \"workspace\": \"") + kId + "\",\n  \"sheets\": {\n    \"" + kSheet +
      "\": {\n      \"folder\": \"Plan\",\n      \"name\": \"Plan \\\"1\\\"\",\n"
      "      \"aliases\": [],\n      \"modified\": \"2024-05-01T08:00:00Z\",\n"
      "      \"sources\": [\n        {\n          \"id\": 1,\n          \"title\": \"T\"\n"
      "        }\n      ]\n    }\n  },\n  \"files\": {\n    \"B.md\": \"2\",\n"
      "    \"attachments/b/x.png\": \"3\",\n    \"b.md\": \"1\"\n  },\n"
      "  \"redirects\": {\n    \"Old.md\": \"" +
      kSheet + "\"\n  },\n  \"layout\": -1\n}";
  EXPECT_EQ(manifest.to_json(), expected);
  auto back = Manifest::from_json(expected);
  ASSERT_TRUE(back);
  // Compares the texts and not the manifests, because the fraction of the modified time does not
  // survive the trip.
  EXPECT_EQ(back->to_json(), expected);

  // The lowest finite double is far outside any year that can be written, so the epoch stands in
  // for it.
  manifest.sheets.begin()->second.modified = -1.7976931348623157e308;
  EXPECT_NE(manifest.to_json().find("\"1970-01-01T00:00:00Z\""), std::string::npos);
}

// Here the JSON is well formed and single records are unfit: the read must succeed and lose just
// those.
TEST(VaultManifest, ReadDropsWhatTheWriterNeverRecords) {
  vault::MemoryFileSystem files;
  const std::string good = "\"name\": \"N\", \"modified\": \"2024-05-01T08:00:00Z\"";
  // Of the eleven files four stay. Under "attachments" a file stays when it is named after its
  // folder or by an upper-case id, one folder deep. Paths that climb out, start at the root or
  // hold a backslash go, as does "notes.txt".
  files.put(
      "/v/.vovadavare.json",
      with_workspace(", \"sheets\": {\"" + std::string(kSheet) + "\": {\"folder\": \"..\", " + good +
                     "}, \"" + kId + "\": {\"folder\": \"Plan\", " + good +
                     "}}, \"files\": {\"../x.md\": \"h\", \"/etc/x.png\": \"h\", \"a\\\\b.md\": \"h\", "
                     "\"notes.txt\": \"h\", \"attachments/P/x.png\": \"h\", \"attachments/P/P.png\": \"h\", "
                     "\"attachments/P/0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.jpg\": \"h\", "
                     "\"attachments/P/0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3.jpg\": \"h\", "
                     "\"attachments/a/b/b.png\": \"h\", \"Plan.md\": \"h\", \"references.bib\": \"h\"}, "
                     "\"texts\": {\".hidden.md\": \"t\", \"Plan.md\": \"t\"}, "
                     "\"redirects\": {\"Old.md\": \"" +
                     kSheet + "\", \"Old\": \"" + kSheet + "\", \"a/b.md\": \"" + kSheet +
                     "\"}, \"deleted\": {\"" + kSheet + "\": \"x/y\"}"));
  // The sifting belongs to read, not from_json: the layout test above gets "attachments/b/x.png"
  // back from from_json, a name of the kind dropped here.
  auto manifest = Manifest::read(files, "/v");
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->sheets.size(), 1u);
  EXPECT_EQ(manifest->sheets.begin()->second.folder, "Plan");
  std::vector<std::string> kept;
  for (const auto& [path, hash] : manifest->files) kept.push_back(path);
  EXPECT_EQ(kept,
            (std::vector<std::string>{"Plan.md", "attachments/P/0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.jpg",
                                      "attachments/P/P.png", "references.bib"}));
  EXPECT_EQ(manifest->texts->size(), 1u);
  EXPECT_EQ(manifest->redirects->size(), 1u);
  // Its one record names "x/y" and is dropped, and a map left empty counts as unset.
  EXPECT_FALSE(manifest->deleted);
}

TEST(VaultManifest, WriteReplacesInOneStepAndOnlyWhenChanged) {
  vault::MemoryFileSystem files;
  // MemoryFileSystem refuses to write into a folder it does not know.
  files.folders.insert("/v");
  Manifest manifest;
  manifest.workspace = *Uuid::parse(kId);
  manifest.write(files, "/v");
  EXPECT_EQ(files.files.at("/v/.vovadavare.json"), manifest.to_json());
  // No helper file may be left beside the manifest.
  EXPECT_EQ(files.files.size(), 1u);
  int steps = files.steps;
  manifest.write(files, "/v");
  // Writing the same content again must not even ask for a changing step.
  EXPECT_EQ(files.steps, steps);
  EXPECT_EQ(Manifest::read(files, "/v"), manifest);

  // Either step failing leaves the former file whole.
  manifest.layout = 3;
  // Fails the first changing step of a write, then the second. The counter runs on through the
  // whole test, so the failing step is set relative to it. An unset layout in what is read back
  // shows that the former file is still there.
  for (int fail = 1; fail <= 2; ++fail) {
    files.fail_step = files.steps + fail;
    manifest.write(files, "/v");
    EXPECT_NE(Manifest::read(files, "/v"), std::nullopt);
    EXPECT_FALSE(Manifest::read(files, "/v")->layout);
  }
  files.fail_step = 0;
  manifest.write(files, "/v");
  EXPECT_EQ(Manifest::read(files, "/v")->layout, 3);
}

}  // namespace vault_manifest_test
}  // namespace core::writer
