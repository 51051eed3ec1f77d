/*
 * Turns a State into JSON text with write_state and back with read_state, and checks that nothing
 * is lost or reordered on the way. Reading is strict about missing keys, number ranges and
 * trailing text, but lets some keys be absent and ignores unknown ones. new_client builds on the
 * same text: it starts paused when there is none and fails when the text can't be read. The last
 * test stands apart and covers the path lookup for requests and jobs.
 */
#include "core/sync/state.h"

#include <gtest/gtest.h>

#include "core/tests/sync_support.h"

namespace core::sync {
namespace sync_state_test {

using namespace core::sync::testing;

// Must stay above kOneSheet, which is built from it at start-up: globals in one source file are
// initialized in the order of their definitions.
const std::string kHash = "5a0c3a4e22ad1f3b0c5a7b5f1a8e0c21e4a5f6b7c8d9e0f1a2b3c4d5e6f70819";

// One synced sheet, as a device writes it.
const std::string kOneSheet =
    R"({"version":42,"local":{"Sheets/Ideas/sheet.json":{"size":2048,"mtime":1741943000500,"hash":")" +
    kHash + R"(","synced":")" + kHash +
    R"("}},"server":{"Sheets/Ideas/sheet.json":{"uid":42,"path":"Sheets/Ideas/sheet.json","blob":"B_Nb","hash":")" +
    kHash +
    R"(","size":2048,"mtime":1741943000500,"deleted":false,"device":""}},"queue":[],"gone":[],"paused":false,)"
    R"("pause_reason":null,"retry":{},"file_size":104857600,"skipped":["videos"]})";

TEST(SyncState, WritesTheWorkedExampleByteForByte) {
  State s;
  s.version = 42;
  s.local["Sheets/Ideas/sheet.json"] = Local{2048, 1741943000500, kHash, kHash};
  s.server["Sheets/Ideas/sheet.json"] =
      Remote{42, "Sheets/Ideas/sheet.json", "B_Nb", kHash, 2048, 1741943000500, false, ""};
  s.file_size = 104857600;
  s.skipped = {"videos"};
  // Comparing the exact text pins the key order, the lack of white space and the null written for
  // an absent pause_reason.
  EXPECT_EQ(write_state(s), kOneSheet);
  EXPECT_EQ(*read_state(kOneSheet), s);
}

TEST(SyncState, RoundTripsEveryField) {
  State s;
  // The extreme values catch a number that passes through a double, which can't hold UINT64_MAX
  // exactly.
  s.version = UINT64_MAX;
  // The quote, backslash and newline in this key must be escaped in the text and restored on
  // reading.
  s.local["b\"\\\n.txt"] = Local{1, -5, "h", std::nullopt};
  s.local["a/ü.md"] = Local{0, INT64_MAX, "h2", "h3"};
  s.server["a/ü.md"] = Remote{9, "a/ü.md", "blob", "h3", 7, INT64_MIN, true, "Phone"};
  // Neither uids nor paths are in ascending order here, so a writer or reader that sorted the
  // queue would fail.
  s.queue = {Remote{11, "z", "b", "h", 1, 2, false, "X"}, Remote{10, "a", "", "", 0, 0, true, "Y"}};
  s.gone = {"z", "a"};
  s.paused = true;
  s.pause_reason = "Why\ttab";
  s.retry["q"] = Retry{UINT32_MAX, -1, "Couldn't write it."};
  s.file_size = 5;
  s.skipped = {"videos", "audio"};
  const std::string text = write_state(s);
  EXPECT_EQ(*read_state(text), s);
  EXPECT_EQ(write_state(*read_state(text)), text);
  // Kinds come out sorted whatever order they went in, which keeps the text the same for equal
  // states.
  EXPECT_NE(text.find(R"("skipped":["audio","videos"])"), std::string::npos);
  EXPECT_NE(text.find(R"("local":{"a/ü.md")"), std::string::npos);
}

TEST(SyncState, ReadsLenientlyWhereAllowedAndRefusesTheRest) {
  // Holds the required keys without braces, so that cases below can append to it before closing
  // the object.
  const std::string base =
      R"("version":1,"local":{},"server":{},"queue":[],"gone":[],"paused":false,"retry":{},"file_size":0)";
  // Optional keys absent; an unknown key skipped and not written back; white space around tokens.
  auto read = read_state(" {" + base + R"(, "later": {"x":[1,2]} } )");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->pause_reason, std::nullopt);
  EXPECT_TRUE(read->skipped.empty());
  EXPECT_EQ(write_state(*read).find("later"), std::string::npos);
  // A path given twice keeps its later value; kinds form a set.
  read = read_state(R"({"version":1,"local":{"a":{"size":1,"mtime":0,"hash":"x","synced":null},)"
                    R"("a":{"size":2,"mtime":0,"hash":"y"}},"server":{},"queue":[],"gone":[],"paused":false,)"
                    R"("retry":{},"file_size":0,"skipped":["pdfs","pdfs"]})");
  ASSERT_TRUE(read) << read.error();
  // The later entry replaces the earlier one whole, and its missing synced reads as nullopt. Only
  // paths may repeat like this: a repeated field of the state itself is refused below.
  EXPECT_EQ(read->local.at("a"), (Local{2, 0, "y", std::nullopt}));
  EXPECT_EQ(read->skipped, std::set<std::string>{"pdfs"});

  struct Bad {
    std::string text;
    const char* names;  // a piece the message must hold
  };
  // Each row breaks one rule. The count 4294967296 is one more than a u32 can hold, and the array
  // row lists plausible values in field order but is refused because a state must be an object.
  const Bad bad[] = {
      {R"({"version":1,"local":{},"server":{},"queue":[],"paused":false,"retry":{},"file_size":0})",
       "`gone`"},
      {"{" + base + R"(,"version":2})", "duplicate field `version`"},
      {R"({"version":1,"local":{},"server":{},"queue":[],"gone":[],"paused":false,"retry":{"a":{"after":0,"error":""}},"file_size":0})",
       "`count`"},
      {"{" + base + R"(,"skipped":[1]})", "expected a string"},
      {R"({"version":-1,"local":{},"server":{},"queue":[],"gone":[],"paused":false,"retry":{},"file_size":0})",
       "u64"},
      {R"({"version":1.5,"local":{},"server":{},"queue":[],"gone":[],"paused":false,"retry":{},"file_size":0})",
       "u64"},
      {R"({"version":1,"local":{},"server":{},"queue":[],"gone":[],"paused":false,"retry":{"a":{"count":4294967296,"after":0,"error":""}},"file_size":0})",
       "u32"},
      {"{" + base + "} x", "trailing characters"},
      {"not json", "expected"},
      {"[1,{},{},[],[],false,null,{},0]", "struct State"},
  };
  for (const Bad& b : bad) {
    const auto result = read_state(b.text);
    // Stops here on an unexpected success, since there would be no error to read below.
    ASSERT_FALSE(result) << b.text;
    EXPECT_NE(result.error().find(b.names), std::string::npos) << result.error();
  }
}

TEST(SyncState, NewClientStartsPausedOrFromItsSavedText) {
  MemoryHost host;
  const auto keys = test_keys();
  auto fresh = new_client(host, keys, std::nullopt, 7);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->state.paused);
  EXPECT_EQ(write_state(fresh->state),
            R"({"version":0,"local":{},"server":{},"queue":[],"gone":[],"paused":true,)"
            R"("pause_reason":"Look it over, then start syncing.","retry":{},"file_size":7,"skipped":[]})");
  EXPECT_EQ(fresh->peers, Peers::Untold);
  // The client keeps the host's address, so the host must outlive it.
  EXPECT_EQ(fresh->host, &host);
  EXPECT_EQ(fresh->keys, keys);

  // The argument, not the saved text, sets the file size limit.
  State five;
  five.file_size = 5;
  auto saved = new_client(host, keys, write_state(five), 0);
  ASSERT_TRUE(saved);
  // Zero is taken as a limit in its own right and not as a request to keep the saved 5.
  EXPECT_EQ(saved->state.file_size, 0u);
  EXPECT_NE(write_state(saved->state).find(R"("file_size":0)"), std::string::npos);
  // Valid JSON without the required keys is an error and doesn't quietly give a fresh client,
  // which would lose the saved state unnoticed.
  EXPECT_FALSE(new_client(host, keys, "{}", 0));
}

TEST(SyncState, PathsOfRequestsAndJobs) {
  Upload upload;
  upload.path = "a/b.txt";
  // The path sits inside the nested upload here, while BaseGet and Merge carry it as their own
  // first member.
  EXPECT_EQ(pending_path(UploadPut{upload}), "a/b.txt");
  EXPECT_EQ(pending_path(BaseGet{"c.md", "base", {}}), "c.md");
  EXPECT_EQ(in_flight_path(Merge{"Sheets/A/sheet.json", "t", "b"}), "Sheets/A/sheet.json");
}

}  // namespace sync_state_test
}  // namespace core::sync
