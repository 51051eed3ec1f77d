// The scripted sheet actions against a fake agent: the arguments it gets, the answers and the
// failures passed back.
#include <gtest/gtest.h>

#include "app/shell/Shortcuts.h"

namespace shell {
namespace shortcut_actions_test {

// Logs a line for each call before answering, so failed calls are logged too, and answers before
// the call returns.
class FakeAgent : public AgentOperations {
 public:
  std::vector<std::string> calls;
  std::optional<std::string> failure;
  std::vector<core::json::Value> listing;
  std::optional<std::string> text = "# Sheet\nwords";

  template <class T>
  Answer<T> answer(T value) {
    // Once set, the failure answers every operation until the test resets it.
    if (failure) return vova::err(*failure);
    return value;
  }
  void add(const std::optional<std::string>& sheet, const core::json::Object& args,
           std::function<void(Answer<core::json::Value>)> done) override {
    std::string line = "add " + sheet.value_or("-");
    // A missing sheet shows as "-" and an argument that isn't text as "?", so the log line can be
    // compared whole.
    for (const auto& [k, v] : args) line += " " + k + "=" + std::string(v.as_string().value_or("?"));
    calls.push_back(line);
    done(answer(core::json::Value(true)));
  }
  Answer<core::json::Value> newSheet() override {
    calls.push_back("newSheet");
    return answer(core::json::Value(true));
  }
  Answer<core::json::Value> openSheet(const std::string& id) override {
    calls.push_back("openSheet " + id);
    return answer(core::json::Value(true));
  }
  Answer<std::vector<core::json::Value>> listSheets(const std::optional<std::string>& q,
                                                    int64_t limit) override {
    calls.push_back("list " + q.value_or("-") + " " + std::to_string(limit));
    return answer(listing);
  }
  Answer<std::optional<std::string>> readSheet(const std::optional<std::string>& sheet, bool full) override {
    calls.push_back("read " + sheet.value_or("-") + (full ? " full" : ""));
    // An empty `text` is still a success, one that holds no text, and so differs from a failure.
    return answer(text);
  }
  Answer<void> reveal() override {
    calls.push_back("reveal");
    // There is no value to hand to answer() here, so its failure rule is repeated.
    if (failure) return vova::err(*failure);
    return {};
  }
};

core::json::Value summary(const char* id, const char* words, const char* created) {
  return core::json::Value(core::json::Object{{"id", id}, {"first_words", words}, {"created", created}});
}

// What an action that answers through a continuation answered.
template <class T>
Shortcuts::Answer<T> awaited(const std::function<void(Shortcuts::Then<T>)>& action) {
  std::optional<Shortcuts::Answer<T>> got;
  // The callback writes to a local by reference, which works only because the fake answers before
  // `action` returns. An agent that answered later would write to a variable that is gone.
  action([&](Shortcuts::Answer<T> answer) { got = std::move(answer); });
  EXPECT_TRUE(got) << "answered at once by this fake";
  // With no answer the test gets a failure to report instead of dereferencing an empty optional.
  return got ? std::move(*got) : vova::err(Shortcuts::Failure{"no answer", false});
}

class ShortcutActions : public ::testing::Test {
 protected:
  Shortcuts::Answer<std::string> note(const std::string& words, const std::string& colour) {
    return awaited<std::string>([&](auto done) { actions.addStickyNote(words, colour, done); });
  }
  Shortcuts::Answer<void> link(const std::string& url) {
    return awaited<void>([&](auto done) { actions.addLinkToSheet(url, done); });
  }
  FakeAgent agent;
  // Declared after `agent` because it is built from it. The fixed clock makes "now" exactly 1000.
  Shortcuts actions{agent, [] { return 1000.0; }};
};

// An empty colour is left out of the arguments altogether, and "-" shows that no sheet was named.
TEST_F(ShortcutActions, NotesAndLinksCarryTheirArguments) {
  EXPECT_EQ(*note("Buy milk", ""), "Stuck on your sheet.");
  EXPECT_EQ(*note("Call", "mint"), "Stuck on your sheet.");
  EXPECT_TRUE(link("https://example.com/a?b=1"));
  EXPECT_EQ(agent.calls,
            (std::vector<std::string>{"add - kind=note text=Buy milk", "add - color=mint kind=note text=Call",
                                      "add - kind=link url=https://example.com/a?b=1"}));
}

// Each case breaks one rule: an unknown colour, an empty text, words that are no link, and a path
// without a scheme. The empty call log shows they were turned down before the agent was asked.
TEST_F(ShortcutActions, BadArgumentsNeverReachTheAgent) {
  for (const auto& bad : {note("x", "teal").error(), note("", "").error(), link("not a link").error(),
                          link("/just/a/path").error()})
    EXPECT_TRUE(bad.badArgument) << bad.text;
  EXPECT_TRUE(agent.calls.empty());
}

// The agent's words point its MCP clients at its own tools; a caller of these actions is pointed
// at the action that lists sheets.
TEST_F(ShortcutActions, ASheetThatIsNotThereIsNamedWithTheActionThatListsThem) {
  // The tool name inside the agent's sentence is swapped for the action's name and the last flag
  // is set. The ambiguous id further down mentions no tool, so its text stays as it is and the
  // flag stays false.
  agent.failure = "No sheet with id 12. list_sheets shows them.";
  const Shortcuts::Failure missing{"No sheet with id 12. Shortcuts.FindSheets shows them.", false, true};
  EXPECT_EQ(actions.openSheet("12").error(), missing);
  EXPECT_EQ(actions.sheetText("12").error(), missing);
  agent.failure = "More than one sheet's id starts with 1.";
  EXPECT_EQ(actions.sheetText("1").error(), (Shortcuts::Failure{*agent.failure, false, false}));
}

TEST_F(ShortcutActions, TheAgentsFailureIsPassedOnUnchanged) {
  agent.failure = "Vovadavare has no zazez folder yet: open it and choose one first.";
  auto failed = note("x", "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (Shortcuts::Failure{*agent.failure, false}));
  EXPECT_EQ(actions.findSheets("x").error().text, *agent.failure);
  EXPECT_EQ(actions.sheetText(std::nullopt).error().text, *agent.failure);
  // A failed open doesn't go on to bring the panel out.
  agent.calls.clear();
  agent.failure.reset();
  agent.failure = "No sheet with id 12";
  EXPECT_FALSE(actions.openSheet("12"));
  EXPECT_EQ(agent.calls, std::vector<std::string>{"openSheet 12"});
}

TEST_F(ShortcutActions, SheetsComeFromTheListing) {
  // Three edge cases in one listing: C has no first words and falls back to the title "Sheet", B
  // has a date that can't be parsed, and A is ordinary.
  agent.listing = {summary("C", "", "2026-03-01T10:00:00Z"), summary("B", "Second", "yesterday"),
                   summary("A", "First", "2026-01-01T00:00:00Z")};
  auto found = actions.findSheets("  Words ");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0].title(), "Sheet");
  EXPECT_EQ((*found)[0].createdText(), "2026-03-01T10:00:00Z");
  EXPECT_EQ((*found)[1].created, 1000.0) << "an unreadable date is now";

  // The ids only filter the listing: "gone" is dropped without an error, and asking for A then C
  // gives C then A.
  auto picked = actions.sheetsForIds({"A", "gone", "C"});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->size(), 2u);
  EXPECT_EQ((*picked)[0].id, "C") << "the listing's order, newest first";
  EXPECT_TRUE(actions.suggestedSheets());
  EXPECT_EQ(*actions.sheetText("A"), "# Sheet\nwords");
  agent.text.reset();
  EXPECT_EQ(*actions.sheetText(std::nullopt), "");
  // The query is passed on with its spaces, hence the odd gaps in the first entry. Looking up ids
  // asks with the largest int64_t as its limit, so no sheet is cut off before the filter runs.
  EXPECT_EQ(agent.calls, (std::vector<std::string>{"list   Words  50", "list - 9223372036854775807",
                                                   "list - 20", "read A full", "read - full"}));
}

TEST_F(ShortcutActions, NewAndOpenBringThePanelOut) {
  EXPECT_TRUE(actions.newSheet());
  // An empty id opens no particular sheet, so it adds only a "reveal" to the log.
  EXPECT_TRUE(actions.openSheet(""));
  EXPECT_TRUE(actions.openSheet("ABC"));
  EXPECT_EQ(agent.calls,
            (std::vector<std::string>{"newSheet", "reveal", "reveal", "openSheet ABC", "reveal"}));
}

}  // namespace shortcut_actions_test
}  // namespace shell
