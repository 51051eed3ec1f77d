/*
 * Drives the Readwise client and library against a fake server on this machine, and checks both
 * what the caller gets and what went over the wire. The tests that talk to the fake build a
 * Fixture, which points the stored address at it and holds the settings, secret store and clock
 * the client works with. Answers are queued by method and path before a call, and the event loop
 * then turns until the call's callback has run. The fake's log shows afterwards which requests
 * went out, or that none did. Two tests stand apart: one uses the desktop's own secret store and
 * runs only when its environment variable is set, and one builds payloads and cards with no
 * server.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "app/platform/Fakes.h"
#include "app/platform/SecretStore.h"
#include "app/readwise/Highlights.h"
#include "app/readwise/Library.h"
#include "app/readwise/Readwise.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/outside_fake.h"
#include "app/tests/qt_support.h"
#include "app/zotero/Zotero.h"

namespace readwise {
namespace readwise_client_test {

using apptest::OutsideFake;
using Kind = Problem::Kind;

// Member order matters: defaults takes its path from dir, so dir comes first, and client comes
// after what it is built from, so it is destroyed before them.
struct Fixture {
  QTemporaryDir dir;
  shell::Defaults defaults{dir.filePath("defaults.json").toStdString()};
  std::shared_ptr<platform::FakeSecrets> secrets = std::make_shared<platform::FakeSecrets>();
  platform::FakeClock clock;
  OutsideFake fake;
  std::unique_ptr<Client> client;
  std::vector<long long> waits;

  Fixture() {
    apptest::ensureApp();
    defaults.setText("readwiseAddress", fake.base);
    restart();
  }
  // The new client shares only the settings, the store and the clock with the old one, so whatever
  // it still knows must have come from there.
  void restart() { client = std::make_unique<Client>(defaults, secrets, clock); }
  // Writes straight to the store without a connect, so no key check shows up in the fake's log or
  // uses up a queued answer.
  void keep(const std::string& token) { secrets->items[{kTokenService, kTokenKey}] = token; }
  // Runs the event loop until `over`, moving the fake clock on whenever a wait is pending.
  bool settle(const std::function<bool()>& over) {
    return apptest::waitUntil([&] {
      // Fake time moves one second a turn, and only while something waits on it. A wait of 5
      // therefore takes about five turns and no real seconds, and the clock stands still while a
      // request is under way.
      if (clock.pending()) clock.advance(1);
      return over();
    });
  }
  template <class T>
  Result<T> run(const std::function<void(std::function<void(Result<T>)>)>& call) {
    std::optional<Result<T>> out;
    call([&](Result<T> answer) { out = std::move(answer); });
    EXPECT_TRUE(settle([&] { return out.has_value(); }));
    return out ? std::move(*out) : Result<T>(vova::err(Problem{Kind::failed, -1}));
  }
  template <class T>
  T take(const std::function<void(std::function<void(T)>)>& call) {
    std::optional<T> out;
    // T may itself be an optional, as with token. An empty answer still fills out, so settle can
    // tell "answered with nothing" from "not answered yet".
    call([&](T answer) { out.emplace(std::move(answer)); });
    EXPECT_TRUE(settle([&] { return out.has_value(); }));
    return std::move(*out);
  }
  Result<Client::Answer> get(const std::string& path) {
    return run<Client::Answer>(
        [&](auto done) { client->request(path, {}, "GET", std::nullopt, std::nullopt, done); });
  }
};

// One export page with one book and one highlight: page("c2", 1) gives book 1 with highlight 10,
// "Words 1", and points on to c2. An empty cursor becomes JSON null, which marks the last page.
// Different numbers give different ids, so the size of the library tells which pages were merged.
std::string page(const std::string& cursor, int highlight) {
  std::string next = cursor.empty() ? "null" : "\"" + cursor + "\"";
  return R"({"status": 200, "json": {"nextPageCursor": )" + next + R"(, "results": [{"user_book_id": )" +
         std::to_string(highlight) + R"(, "title": "Book", "category": "books", "highlights": [{"id": )" +
         std::to_string(highlight * 10) + R"(, "text": "Words )" + std::to_string(highlight) + R"("}]}]}})";
}

// Reads raw bytes, so two reads can be compared exactly. A file that can't be opened gives an
// empty string.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The steps build on each other: the store and the fake's log carry over from one to the next, and
// the log is not cleared in between.
TEST(ReadwiseClient, KeysAreTrimmedCheckedKeptAcrossARestartAndNeverSentWhenMissing) {
  Fixture f;
  // No key: nothing is sent.
  auto none = f.get("v2/auth/");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, Kind::noKey);
  EXPECT_TRUE(f.fake.log().empty());

  // The outer optional says whether the callback has run, the inner one holds the problem, with
  // none meaning success. It must be reset before each reuse, or settle would return at once with
  // the previous answer.
  std::optional<std::optional<Problem>> checked;
  f.client->connect(" \n\t", [&](std::optional<Problem> p) { checked = p; });
  ASSERT_TRUE(f.settle([&] { return checked.has_value(); }));
  EXPECT_EQ(*checked, Problem{Kind::badKey});
  EXPECT_TRUE(f.fake.log().empty()) << "a blank key is refused unsent";
  checked.reset();
  // A no-break space, a line separator and an ideographic space each take several bytes in UTF-8,
  // so trimming byte by byte for ASCII blanks would leave them in and send them.
  f.client->connect("\u00a0\u2028\u3000", [&](std::optional<Problem> p) { checked = p; });
  ASSERT_TRUE(f.settle([&] { return checked.has_value(); }));
  EXPECT_EQ(*checked, Problem{Kind::badKey});
  EXPECT_TRUE(f.fake.log().empty()) << "spaces from a web page are spaces too";

  // Answers queued for one path are used in order: the first key tried gets 401, the next one 204.
  f.fake.queue(R"({"GET /api/v2/auth/": [{"status": 401}, {"status": 204}]})");
  checked.reset();
  f.client->connect("refused", [&](std::optional<Problem> p) { checked = p; });
  ASSERT_TRUE(f.settle([&] { return checked.has_value(); }));
  EXPECT_EQ(*checked, Problem{Kind::badKey});
  EXPECT_TRUE(f.secrets->items.empty()) << "a refused key is not kept";

  checked.reset();
  f.client->connect("  tok-7\n", [&](std::optional<Problem> p) { checked = p; });
  ASSERT_TRUE(f.settle([&] { return checked.has_value(); }));
  EXPECT_EQ(*checked, std::nullopt);
  auto log = f.fake.log();
  // Only "refused" and "tok-7" reached the server, so entry 1 is the accepted key. The blank keys
  // left no entry.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["headers"]["Authorization"].as_string(), "Token tok-7");
  EXPECT_EQ(log[1]["query"].as_string(), "");

  f.restart();
  std::optional<std::optional<std::string>> read;
  f.client->token([&](std::optional<std::string> t) { read = t; });
  ASSERT_TRUE(f.settle([&] { return read.has_value(); }));
  EXPECT_EQ(*read, "tok-7") << "kept across a restart";

  // A disconnect answers absent at once, without asking the keychain again.
  f.client->setToken(std::nullopt);
  // Planted in the store past the client: a client that read the store again would answer with
  // this text instead of nothing.
  f.secrets->items[{kTokenService, kTokenKey}] = "behind our back";
  read.reset();
  f.client->token([&](std::optional<std::string> t) { read = t; });
  // There is no settle before this check, so the callback must have run before token returned.
  ASSERT_TRUE(read.has_value()) << "answered at once";
  EXPECT_EQ(*read, std::nullopt);

  // A key copied from a web page may carry a no-break space or a line separator.
  f.fake.queue(R"({"GET /api/v2/auth/": [{"status": 200}]})");
  checked.reset();
  f.client->connect("\u00a0tok-8\u2028", [&](std::optional<Problem> p) { checked = p; });
  ASSERT_TRUE(f.settle([&] { return checked.has_value(); }));
  EXPECT_EQ(*checked, std::nullopt);
  EXPECT_EQ(f.fake.log().back()["headers"]["Authorization"].as_string(), "Token tok-8");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces. The new key has also replaced the planted one.
  EXPECT_EQ((f.secrets->items[{kTokenService, kTokenKey}]), "tok-8");
}

TEST(ReadwiseClient, AnswersBecomeOneProblemWithItsText) {
  Fixture f;
  f.keep("k");
  // No problem means the answer counts as a success. An empty text means the row does not check
  // the message.
  struct Case {
    const char* answer;
    std::optional<Problem> problem;
    const char* text;
  };
  // Retry-After counts only as a whole number with at most one sign. A date, "1.5", "+-5" and a
  // number too big for 64 bits all fall back to 30 seconds. Zero and -5 are kept as they are,
  // though the message for 0 says 1 second.
  const Case cases[] = {
      {R"({"status": 200, "text": "{}"})", std::nullopt, ""},
      {R"({"status": 204})", std::nullopt, ""},
      {R"({"status": 401})", Problem{Kind::badKey},
       "Readwise didn't take the key · copy it again from HOST/access_token"},
      {R"({"status": 403})", Problem{Kind::badKey}, ""},
      {R"({"status": 404})", Problem{Kind::failed}, "Readwise didn't answer · try again"},
      {R"({"status": 500})", Problem{Kind::failed}, ""},
      {R"({"status": 429, "headers": {"Retry-After": "120"}})", Problem::busy(120),
       "Readwise is busy · try again in 120 seconds"},
      {R"({"status": 429})", Problem::busy(30), ""},
      {R"({"status": 429, "headers": {"Retry-After": "Wed, 21 Oct 2026 07:28:00 GMT"}})", Problem::busy(30),
       ""},
      {R"({"status": 429, "headers": {"Retry-After": "1.5"}})", Problem::busy(30), ""},
      {R"({"status": 429, "headers": {"Retry-After": "0"}})", Problem::busy(0),
       "Readwise is busy · try again in 1 seconds"},
      {R"({"status": 429, "headers": {"Retry-After": "99999999999999999999999"}})", Problem::busy(30), ""},
      {R"({"status": 429, "headers": {"Retry-After": "-5"}})", Problem::busy(-5), ""},
      {R"({"status": 429, "headers": {"Retry-After": "+-5"}})", Problem::busy(30), ""},
      {R"({"status": 429, "headers": {"Retry-After": "+5"}})", Problem::busy(5), ""},
  };
  const std::string host = "127.0.0.1:" + std::to_string(f.fake.port);
  for (const Case& c : cases) {
    // One answer is queued and one request made per row, so no answer is left over for the next
    // row.
    f.fake.queue(std::string(R"({"GET /api/v2/auth/": [)") + c.answer + "]}");
    auto answer = f.get("v2/auth/");
    EXPECT_EQ(answer.ok(), !c.problem) << c.answer;
    // The error is read only where there is one; a mismatch was reported just above, and the
    // remaining rows still run.
    if (c.problem && !answer.ok()) {
      EXPECT_EQ(answer.error(), *c.problem) << c.answer;
      std::string text = c.text;
      // The fake's port is known only at run time, so the table writes HOST, and its four letters
      // are replaced here.
      if (auto at = text.find("HOST"); at != std::string::npos) text.replace(at, 4, host);
      if (!text.empty()) EXPECT_EQ(message(answer.error(), f.defaults), text) << c.answer;
    }
  }
  EXPECT_EQ(message(Problem{Kind::noKey}, f.defaults), "Add your Readwise key in Settings");
  EXPECT_EQ(message(Problem{Kind::offline}, f.defaults), host + " can't be reached · check the connection");

  // A host that refuses is offline; an address that may not carry the token is refused unsent.
  f.defaults.setText("readwiseAddress", "http://127.0.0.1:1");
  // The same client follows the changed setting without a restart. The check relies on nothing
  // listening on port 1 of this machine.
  EXPECT_EQ(f.get("v2/auth/").error().kind, Kind::offline);
  f.defaults.setText("readwiseAddress", "http://readwise.example");
  // Both addresses are plain http, but the loopback one was tried and found offline, while this
  // one ends as failed. The kind is what tells the two apart.
  EXPECT_EQ(f.get("v2/auth/").error().kind, Kind::failed);
}

TEST(ReadwiseClient, HighlightsAndReaderSendTheirBodiesAndReadTheAnswers) {
  Fixture f;
  f.keep("k");
  f.fake.queue(R"({"POST /api/v2/highlights/": [{"status": 200, "json": [{"modified_highlights": [456]}]},
                                                 {"status": 200, "json": []}],
                  "POST /api/v3/save/": [{"status": 201}, {"status": 200}]})");
  core::json::Object payload{{"text", "Simplify."}, {"title", "Walden"}};
  // The id comes from modified_highlights. An answer that names none is still a success, with an
  // empty optional inside, so the Result and its value are checked apart.
  auto made = f.run<std::optional<long long>>([&](auto done) { f.client->send(payload, done); });
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, 456);
  auto known = f.run<std::optional<long long>>([&](auto done) { f.client->send(payload, done); });
  ASSERT_TRUE(known);
  EXPECT_EQ(*known, std::nullopt);
  auto fresh = f.run<bool>([&](auto done) { f.client->saveLink("https://a.example/x", "A page", done); });
  auto again = f.run<bool>([&](auto done) { f.client->saveLink("https://a.example/x", "", done); });
  // Status 201 reads as newly saved and 200 as already there. Both are successes; only the value
  // differs.
  EXPECT_TRUE(fresh.ok() && *fresh);
  EXPECT_TRUE(again.ok() && !*again);
  auto log = f.fake.log();
  ASSERT_EQ(log.size(), 4u);
  // The fake logs a body as text, so it is parsed again here. Entries 0 and 1 are the highlights,
  // 2 and 3 the saved links.
  auto body = [&](size_t i) { return *core::json::parse(*log[i]["body"].as_string()); };
  EXPECT_EQ(body(0)["highlights"].items().size(), 1u);
  EXPECT_EQ(body(0)["highlights"].at(0)["text"].as_string(), "Simplify.");
  EXPECT_EQ(log[0]["headers"]["Content-Type"].as_string(), "application/json");
  EXPECT_EQ(body(2)["url"].as_string(), "https://a.example/x");
  EXPECT_EQ(body(2)["saved_using"].as_string(), "Vovadavare");
  EXPECT_EQ(body(2)["title"].as_string(), "A page");
  // Looks for the name itself, since a title sent as an empty string would be a different request
  // from one without a title.
  EXPECT_FALSE(body(3).if_object()->contains("title")) << "an empty title is left out";
}

TEST(ReadwiseClient, RetryingWaitsOutShortBusyAnswersThreeTimesAtMost) {
  Fixture f;
  f.keep("k");
  struct Case {
    const char* answers;
    std::vector<long long> waits;
    std::optional<Problem> problem;
  };
  // Three waits are the limit: with four busy answers in a row, the fourth is handed on as the
  // problem. A wait of 91 seconds is handed on at once without waiting, and a 500 is not tried
  // again.
  const Case cases[] = {
      {R"([{"status": 429, "headers": {"Retry-After": "2"}}, {"status": 201}])", {2}, std::nullopt},
      {R"([{"status": 429, "headers": {"Retry-After": "0"}}, {"status": 201}])", {0}, std::nullopt},
      {R"([{"status": 429, "headers": {"Retry-After": "1"}}, {"status": 429, "headers": {"Retry-After": "1"}},
          {"status": 429, "headers": {"Retry-After": "1"}}, {"status": 429, "headers": {"Retry-After": "1"}}])",
       {1, 1, 1},
       Problem::busy(1)},
      {R"([{"status": 429, "headers": {"Retry-After": "91"}}])", {}, Problem::busy(91)},
      {R"([{"status": 500}])", {}, Problem{Kind::failed}},
  };
  for (const Case& c : cases) {
    // Clears the previous case from the log, so the count below covers this case alone.
    f.fake.clear();
    f.fake.queue(std::string(R"({"POST /api/v3/save/": )") + c.answers + "}");
    std::vector<long long> waits;
    const double start = f.clock.now();
    auto answer = f.run<bool>([&](auto done) {
      // retrying is given the way to make one attempt and calls it afresh for each try, so every
      // try is a full saveLink request; done gets only the final outcome.
      retrying<bool>(
          f.clock, [&](long long s) { waits.push_back(s); },
          [&](std::function<void(Result<bool>)> attempt) {
            f.client->saveLink("https://a.example", {}, attempt);
          },
          done);
    });
    EXPECT_EQ(waits, c.waits) << c.answers;
    EXPECT_EQ(answer.ok(), !c.problem) << c.answers;
    if (c.problem && !answer.ok()) EXPECT_EQ(answer.error(), *c.problem) << c.answers;
    // Each wait is followed by one more request: waits of {1, 1, 1} make four requests, and no
    // wait makes one.
    EXPECT_EQ(f.fake.log().size(), c.waits.size() + 1) << c.answers;
    // The fake clock moves only while a wait is pending, so a second gone by proves that a wait of
    // 0 was not skipped.
    if (c.waits == std::vector<long long>{0})
      EXPECT_GE(f.clock.now() - start, 1) << "a wait of 0 lasts a second";
  }
}

TEST(ReadwiseLibrary, RefreshesPageByPageWaitingOutBusyPagesAndKeepsTheCopyOnFailure) {
  Fixture f;
  f.keep("k");
  // The library reads the time of day through this variable, while the waits run on the fixture's
  // clock. Moving one does not move the other.
  double wall = 1'800'000'000;
  Library library(*f.client, f.dir.filePath("Readwise").toStdString(), [&] { return wall; });
  EXPECT_EQ(library.current()->asked(), std::nullopt);

  f.fake.queue(
      std::string(R"({"GET /api/v2/export/": [)") + page("c2", 1) + "," +
      R"({"status": 429, "headers": {"Retry-After": "5"}}, {"status": 429, "headers": {"Retry-After": "5"}},)" +
      page("c3", 2) + "," + page("", 3) + "]}");
  std::vector<size_t> progress;
  std::vector<long long> waits;
  std::optional<std::optional<Problem>> over;
  auto refresh = [&](double window) {
    over.reset();
    library.refresh(
        window, [&](size_t n) { progress.push_back(n); }, [&](long long s) { waits.push_back(s); },
        [&](std::optional<Problem> p) { over = p; });
    EXPECT_TRUE(f.settle([&] { return over.has_value(); }));
  };
  refresh(60);
  EXPECT_EQ(*over, std::nullopt);
  EXPECT_EQ(waits, (std::vector<long long>{5, 5}));
  // Progress comes once for each page merged, with the running number of highlights; the busy
  // answers add no entry.
  EXPECT_EQ(progress, (std::vector<size_t>{1, 2, 3}));
  auto log = f.fake.log();
  // Five requests for three pages: entry 0 is the first page, 1 and 2 are busy tries for c2, 3 is
  // the try that got it, and 4 is c3. A busy page is asked for again with the same cursor.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0]["query"].as_string(), "includeDeleted=true");
  EXPECT_EQ(log[2]["query"].as_string(), "includeDeleted=true&pageCursor=c2");
  EXPECT_EQ(log[4]["query"].as_string(), "includeDeleted=true&pageCursor=c3");
  EXPECT_EQ(library.current()->highlights().size(), 3u);
  EXPECT_EQ(library.current()->asked(), wall);
  const std::string saved = fileText(library.file());
  EXPECT_NE(saved.find("Words 3"), std::string::npos);

  // Within the window nothing is asked.
  f.fake.clear();
  // At 59 seconds the copy is still inside the window of 60. The callback must run all the same,
  // or settle would fail.
  wall += 59;
  refresh(60);
  EXPECT_TRUE(f.fake.log().empty());

  // The next refresh asks from two minutes before the first one began.
  wall += 600;
  f.fake.queue(std::string(R"({"GET /api/v2/export/": [)") + page("", 4) + "]}");
  refresh(60);
  log = f.fake.log();
  ASSERT_EQ(log.size(), 1u);
  // The count starts from the first refresh at 1'800'000'000, although the time has moved on by
  // 659 seconds since: the refresh that asked nothing did not move the mark.
  EXPECT_EQ(log[0]["query"].as_string(), "includeDeleted=true&updatedAfter=" + isoTime(1'800'000'000 - 120));
  // Pins the written form of the time, as the line above would also hold if isoTime were wrong in
  // the same way on both sides.
  EXPECT_EQ(isoTime(1'800'000'000 - 120), "2027-01-15T07:58:00Z");
  EXPECT_EQ(library.current()->highlights().size(), 4u);

  // A long wait, a broken page and a cursor that comes back each fail and leave copy and file alone.
  struct Failure {
    std::string answers;
    Problem problem;
  };
  // In the last row both pages name the cursor "loop", so following it would never end. Page 5 was
  // read well, yet its highlight must not reach the copy either.
  const Failure failures[] = {
      {R"([{"status": 429, "headers": {"Retry-After": "120"}}])", Problem::busy(120)},
      {R"([{"status": 200, "text": "{\"results\": [{\"user_book_id\""}])", Problem{Kind::failed}},
      {"[" + page("loop", 5) + "," + page("loop", 6) + "]", Problem{Kind::failed}},
  };
  const std::string before = fileText(library.file());
  const auto asked = library.current()->asked();
  for (const Failure& failure : failures) {
    f.fake.clear();
    // A failed refresh leaves the asked time where it was, so each round lies well past the window
    // and really sends a request.
    wall += 600;
    f.fake.queue(R"({"GET /api/v2/export/": )" + failure.answers + "}");
    refresh(60);
    EXPECT_EQ(*over, failure.problem) << failure.answers;
    EXPECT_EQ(fileText(library.file()), before) << failure.answers;
    EXPECT_EQ(library.current()->asked(), asked) << failure.answers;
    EXPECT_EQ(library.current()->highlights().size(), 4u) << failure.answers;
  }

  // Disconnecting empties the copy and removes the file.
  library.reset();
  // Nothing turns the event loop after the reset, so the copy must be empty and the file gone by
  // the time it returns.
  EXPECT_TRUE(library.current()->highlights().empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(library.file())));
}

TEST(ReadwiseLibrary, ADamagedCopyIsSetAsideAndTheWholeLibraryFetched) {
  Fixture f;
  f.keep("k");
  Library library(*f.client, f.dir.filePath("Readwise").toStdString(), [] { return 1'800'000'000.0; });
  // Writing a file does not create its folder, so the folder is made first.
  QDir().mkpath(f.dir.filePath("Readwise"));
  // The JSON breaks off in the middle. The stream is a temporary, so the file is written and
  // closed before the next statement reads it.
  std::ofstream(library.file()) << R"({"asked": 1799999000, "highlights": {"1": {"id": 1)";
  // The library was built before the file existed, so this shows that the copy is read when it is
  // first asked for, not on construction.
  EXPECT_EQ(library.current()->asked(), std::nullopt) << "no copy, so no quote reads as deleted";
  EXPECT_TRUE(QFile::exists(QString::fromStdString(library.file() + ".damaged")));
  f.fake.queue(std::string(R"({"GET /api/v2/export/": [)") + page("", 1) + "]}");
  std::optional<std::optional<Problem>> over;
  library.refresh(600, {}, {}, [&](std::optional<Problem> p) { over = p; });
  ASSERT_TRUE(f.settle([&] { return over.has_value(); }));
  // Had the time in the broken file been used, the query would carry updatedAfter and bring only
  // recent changes.
  EXPECT_EQ(f.fake.log()[0]["query"].as_string(), "includeDeleted=true");
  EXPECT_EQ(library.current()->highlights().size(), 1u);
}

}  // namespace readwise_client_test
}  // namespace readwise

namespace readwise {
namespace readwise_client_test {

// The desktop's Secret Service, run by keychain_e2e.py under its own session bus: "present" with
// an unlocked gnome-keyring, "absent" with no Secret Service on the bus.
TEST(OutsideKeys, TheDesktopStoreKeepsTheReadwiseKeyAndTheZoteroAccount) {
  // Any value other than "present" counts as absent.
  const char* mode = std::getenv("VOVA_SECRET_SERVICE");
  if (!mode) GTEST_SKIP() << "run by keychain_e2e.py";
  const bool present = std::string(mode) == "present";
  Fixture f;
  f.secrets.reset();
  auto desktop = platform::desktopSecrets();
  // One fake plays both services; their paths keep the answers apart.
  f.fake.queue(
      R"({"GET /api/v2/auth/": [{"status": 204}], "GET /keys/ZKEY1": [{"status": 200, "json": {"userID": 9}}]})");
  f.defaults.setText("zoteroWebAddress", f.fake.base);
  {
    // The inner scope ends both clients before new ones are built, so the new ones can learn the
    // keys only from the desktop's store.
    Client client(f.defaults, desktop, f.clock);
    // connect reports an optional problem, which is turned into a Result here so that run can wait
    // for it.
    auto connected = f.run<bool>([&](auto done) {
      client.connect(" rw-e2e\n",
                     [done](std::optional<Problem> p) { done(p ? Result<bool>(vova::err(*p)) : true); });
    });
    // Connecting succeeds in both modes: without a store the key is accepted but will not outlast
    // the client.
    EXPECT_TRUE(connected);
    zotero::Client zotero(f.defaults, desktop, f.clock);
    auto account = f.take<zotero::Result<zotero::Account>>([&](auto done) { zotero.connect("ZKEY1", done); });
    EXPECT_TRUE(account);
  }
  Client again(f.defaults, platform::desktopSecrets(), f.clock);
  auto token = f.take<std::optional<std::string>>([&](auto done) { again.token(done); });
  EXPECT_EQ(token, present ? std::optional<std::string>("rw-e2e") : std::nullopt) << "after a restart";
  zotero::Client zotero(f.defaults, platform::desktopSecrets(), f.clock);
  auto account = f.take<std::optional<zotero::Account>>([&](auto done) { zotero.account(done); });
  // The server's answer held only the user id 9 and no name, so "your library" is filled in on
  // this side.
  EXPECT_EQ(account, present ? std::optional<zotero::Account>(zotero::Account{"ZKEY1", 9, "your library"})
                             : std::nullopt);
  bool removed = false;
  // The second removal starts in the callback of the first, so removed turns true only when both
  // have ended.
  again.setToken(std::nullopt, [&] { zotero.forgetAccount([&] { removed = true; }); });
  ASSERT_TRUE(f.settle([&] { return removed; }));
  // Yet another client, since the one that removed the key would answer from its own memory.
  Client after(f.defaults, platform::desktopSecrets(), f.clock);
  EXPECT_EQ(f.take<std::optional<std::string>>([&](auto done) { after.token(done); }), std::nullopt);
}

}  // namespace readwise_client_test
}  // namespace readwise

namespace readwise {
namespace readwise_client_test {

// Each refused row differs from the accepted quote in what rules it out: the kind, the missing
// card, the blank words, an earlier sending or the link to a note.
TEST(ReadwiseHighlights, OnlyQuoteCardsWithWordsMakeAPayload) {
  auto thing = [](sheets::Card::Kind kind, std::optional<std::string> words,
                  std::optional<std::string> link) {
    sheets::SheetImage t;
    t.id = core::Uuid::random();
    t.link = std::move(link);
    sheets::Card card;
    card.kind = kind;
    card.title = "Walden";
    card.summary = std::move(words);
    t.card = card;
    return t;
  };
  struct Case {
    const char* name;
    sheets::SheetImage thing;
    bool payload;
  };
  sheets::SheetImage bare;
  bare.id = core::Uuid::random();
  sheets::SheetImage sent = thing(sheets::Card::Kind::quote, "Simplify.", "https://a.example/w");
  // An id already on the card marks the quote as sent, so it yields no second payload.
  sent.card->readwise = 7;
  const Case cases[] = {
      {"a quote", thing(sheets::Card::Kind::quote, "Simplify.", "https://a.example/w"), true},
      {"a link card", thing(sheets::Card::Kind::page, "Simplify.", "https://a.example/w"), false},
      {"a pdf", thing(sheets::Card::Kind::pdf, "Simplify.", std::nullopt), false},
      {"no card", bare, false},
      {"a blank quote", thing(sheets::Card::Kind::quote, "  ", std::nullopt), false},
      {"a quote sent before", sent, false},
      {"a quote from an Obsidian note",
       thing(sheets::Card::Kind::quote, "Simplify.", "obsidian://open?vault=V&file=N"), false},
  };
  for (const Case& c : cases) {
    auto payload = highlightPayload(c.thing, "https://vovadavare.app/open/sheet");
    EXPECT_EQ(payload.has_value(), c.payload) << c.name;
    if (payload) EXPECT_EQ((*payload).find("text")->as_string(), "Simplify.") << c.name;
  }
  // A highlight always yields a card.
  service::ReadwiseSource source{3, "Walden", std::nullopt, "books", {}, {}, {}, {}, {}, {}};
  // The second number, 3, is the id of the source above, which ties the highlight to its book.
  service::ReadwiseHighlight highlight{9, 3, "Simplify.", {}, {}, {}, {}, {}, {}, {}, false};
  // The words land in summary, the same field highlightPayload takes its text from.
  sheets::Card made = card(highlight, source);
  EXPECT_EQ(made.kind, sheets::Card::Kind::quote);
  EXPECT_EQ(made.summary, "Simplify.");
}

}  // namespace readwise_client_test
}  // namespace readwise
