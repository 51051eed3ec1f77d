/*
 * Pins the exact strings the sync texts give people, along with how socket answers are read,
 * contents hashed and two edited sheet files merged. The first three tests run tables of cases
 * through one function and compare complete results, so a reworded message fails here until its
 * table follows. The merge test edits copies of a shared sample sheet and passes them as JSON
 * text.
 */
#include "core/sync/texts.h"

#include <gtest/gtest.h>

#include "core/convert.h"
#include "core/tests/sheet_doc_support.h"

namespace core::sync {
namespace sync_texts_test {

TEST(SyncTexts, SlowNoticeByPeriodLimitAndTimeLeft) {
  const std::string lost = "Nothing's lost: every change still syncs, just less often.";
  const auto day = [&](const char* duration, const char* limit) {
    return std::string("Sync is going slowly ") + duration + ": this account sent over " + limit +
           " changes today, more than a person working can. " + lost +
           " If you weren't at it all day, something may be saving over and over (a plugin, a script).";
  };
  constexpr int64_t kNow = 1'000'000'000, kMin = 60'000, kHour = 60 * kMin;
  struct Case {
    const char* period;
    uint64_t limit;
    int64_t until;
    std::string text;
  };
  // An end of 0 gives "for a while", but one just past (kNow - 5) reads as under an hour, and so
  // does exactly 60 minutes. 90 minutes reads as 2 hours and 47:59 as 48; at 48 hours the wording
  // turns to days. An unknown period such as "week" gets a plain notice without the limit.
  const Case cases[] = {
      {"day", 0, 0, day("for a while", "0")},
      {"day", 1000, kNow + 90 * kMin, day("for about 2 hours", "1,000")},
      {"day", 999, kNow + 60 * kMin, day("for under an hour", "999")},
      {"day", 1234567, kNow - 5, day("for under an hour", "1,234,567")},
      {"day", 1, kNow + 47 * kHour + 59 * kMin, day("for about 48 hours", "1")},
      {"day", 1, kNow + 48 * kHour, day("for 2 days, until the month's out", "1")},
      {"month", 5000, -1,
       "Sync is going slowly for a while: this account sent over 5,000 changes this month, more than a "
       "person "
       "working can. " +
           lost +
           " If you weren't at it all month, something may be saving over and over (a plugin, a script)."},
      {"all", 9, 0, "Sync is going slowly for everyone for a while, as we fix something. " + lost},
      {"week", 9, 0, "Sync is going slowly for a while. " + lost},
  };
  for (const Case& c : cases) EXPECT_EQ(slow_notice(c.period, c.limit, c.until, kNow), c.text) << c.period;
}

TEST(SyncTexts, WindowsNameProblems) {
  const std::string letter = "its name has a letter Windows can't have in one (< > : \" \\ | ? *)";
  const std::string ends = "its name ends with a space or a dot, which Windows can't keep";
  const std::string kept = "its name is one Windows keeps for itself (CON, PRN, AUX, NUL, COM1…, LPT1…)";
  struct Case {
    const char* path;
    std::optional<std::string> problem;
  };
  // The problem can sit in a middle part, as in "Sheets/a./b". Reserved names match in lower case
  // and before an extension, but not as the start of a longer name (Console). C2 85 is the control
  // character U+0085, refused like \x01, and empty parts between slashes pass.
  const Case cases[] = {
      {"Sheets/con.txt", kept},
      {"Sheets/Console", std::nullopt},
      {"Sheets/a./b", ends},
      {"a|b", letter},
      {"lpt9", kept},
      {"COM0", std::nullopt},
      {"x/ y ", ends},
      {"a\x01", letter},
      {"a\xC2\x85", letter},
      {"/a//b/", std::nullopt},
      {"café.md", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(windows_name_problem(c.path), c.problem) << c.path;
}

TEST(SyncTexts, SocketAnswersAndProblems) {
  EXPECT_TRUE(read_socket_answer(R"({"res":"ok"})"));
  struct Case {
    const char* text;
    SyncProblem problem;
  };
  // Text that isn't JSON gets a message of its own. Where the error and message are absent or not
  // strings, the code falls back to "failed" and the general sentence.
  const Case cases[] = {
      {R"({"res":"no"})", {"failed", "Vovadavare's server couldn't do that."}},
      {"nope", {"failed", "Vovadavare's server didn't answer as it should."}},
      {R"({"res":"error","error":"gone","message":"It's gone."})", {"gone", "It's gone."}},
      {R"({"error":5,"message":null})", {"failed", "Vovadavare's server couldn't do that."}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_socket_answer(c.text).error(), c.problem) << c.text;
}

TEST(SyncTexts, ContentHashIsLowerCaseSha256) {
  EXPECT_EQ(content_hash(crypto::bytes_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SyncTexts, MergesSheetFilesOrGivesUp) {
  using namespace core::doc::testing;
  const doc::CoreSheet base = sample_sheet(true);
  // The two sides change different things, the name here and a sticker's place there, so both
  // changes can be kept.
  doc::CoreSheet mine = base, theirs = base;
  mine.name = "Mine";
  for (auto& node : theirs.nodes) {
    if (node.id == kSticker) node.x += 40;
  }
  const auto json = [](const doc::CoreSheet& s) { return convert::sheet_for_file(s).to_json(); };
  const auto merged = merge_sheet_files(json(base), json(mine), json(theirs));
  ASSERT_TRUE(merged);
  doc::CoreSheet both = theirs;
  both.name = "Mine";
  // Compared as files: dates in a file keep whole seconds only.
  EXPECT_EQ(*read_sheet_text(*merged), *read_sheet_text(json(both)));
  // A side that can't be parsed gives no merge at all, rather than the other side's text.
  EXPECT_FALSE(merge_sheet_files(json(base), "{", json(theirs)));
  doc::CoreSheet other = base;
  // With another id it is a different sheet, which must not be merged into this one.
  other.id = kPicture;
  EXPECT_FALSE(merge_sheet_files(json(base), json(mine), json(other)));
}

}  // namespace sync_texts_test
}  // namespace core::sync
