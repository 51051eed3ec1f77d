/*
 * Drives the Zotero client and connector against a fake server, and checks both what they send and
 * what they make of the answers. A Fixture points the local and the web address at that one fake,
 * so the path of a logged request tells which source was in use. A test queues JSON answers by
 * method and path, makes a call through Fixture::run, then reads the fake's log. Answers queued
 * for one path are used up in order, so the order of the calls in a test matters. Waits pass on a
 * fake clock, which moves on while something is pending on it or when a test advances it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>

#include "app/platform/Fakes.h"
#include "app/platform/SecretStore.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/outside_fake.h"
#include "app/tests/qt_support.h"
#include "app/zotero/Connector.h"
#include "app/zotero/Zotero.h"

namespace zotero {
namespace zotero_client_test {

using apptest::OutsideFake;
using Kind = Problem::Kind;
namespace fs = std::filesystem;

// The members' order matters: the client is declared last and so destroyed first, while the
// defaults, secrets, clock and fake it was built on still exist. The temporary folder is declared
// first and goes last, since the defaults file and the download cache lie inside it.
struct Fixture {
  QTemporaryDir dir;
  shell::Defaults defaults{dir.filePath("defaults.json").toStdString()};
  std::shared_ptr<platform::FakeSecrets> secrets = std::make_shared<platform::FakeSecrets>();
  platform::FakeClock clock;
  OutsideFake fake;
  std::unique_ptr<Client> client;

  Fixture() {
    apptest::ensureApp();
    defaults.setText("zoteroLocalAddress", fake.base);
    defaults.setText("zoteroWebAddress", fake.base);
    restart();
  }
  // Replaces the client but keeps the defaults, secrets and clock, as a new launch of the app
  // would. A test uses it to show that something was stored rather than just remembered by the
  // running client. The cache folder is set again because it belongs to the client object.
  void restart() {
    client = std::make_unique<Client>(defaults, secrets, clock);
    client->cacheFolder = dir.filePath("cache").toStdString();
  }
  // Puts the account straight into the secret store, so no key check shows up in the fake's log.
  // User 42 then appears in the web paths and KEY42 in the key header.
  void web() {
    defaults.setText("zoteroSource", "web");
    secrets->items[{kAccountService, kAccountKey}] = Account{"KEY42", 42, "ada"}.json();
  }
  // Polls until `over` holds, moving the clock one second a round while something is pending on
  // it. A wait of 7 seconds thus takes a few rounds, not real time. With nothing pending the clock
  // stands still, which is what lets tests expect exact figures such as busy(25).
  bool settle(const std::function<bool()>& over) {
    return apptest::waitUntil([&] {
      if (clock.pending()) clock.advance(1);
      return over();
    });
  }
  // Turns a call that answers through a callback into one that returns its answer. The callback
  // may come at once or during settle's polling; both end up in `out`. An optional is used so that
  // T needs no default value and "not answered yet" differs from any answer.
  template <class T>
  T run(const std::function<void(std::function<void(T)>)>& call) {
    std::optional<T> out;
    call([&](T answer) { out.emplace(std::move(answer)); });
    EXPECT_TRUE(settle([&] { return out.has_value(); }));
    return std::move(*out);
  }
  Result<QByteArray> get(const std::string& path, const Query& query = {}) {
    return run<Result<QByteArray>>([&](auto done) { client->get(path, query, true, 8, done); });
  }
};

// Builds one item as the API sends it, with the key both outside and inside `data`. `more` is raw
// JSON spliced into `data`, so it has to bring its own leading comma, as in `, "date": "2019"`.
// Nothing is escaped: a quote in the title would break the JSON.
std::string item(const std::string& key, const std::string& title, const std::string& more = "") {
  return R"({"key": ")" + key + R"(", "meta": {"numChildren": 1}, "data": {"key": ")" + key +
         R"(", "itemType": "journalArticle", "title": ")" + title + "\"" + more + "}}";
}

TEST(ZoteroClient, RequestsGoOutByteForByteToTheSourceInUse) {
  Fixture f;
  struct Case {
    std::function<void(Client&, std::function<void()>)> call;
    const char* path;
    const char* query;
  };
  auto ignore = [](auto&&...) {};
  // The queries are compared as whole strings, so the order of parameters and the escaping count
  // too. A DOI keeps its capitals and its slash, while 2101.00001v3 is searched without its
  // version. Blank search text leaves out `q` altogether; " smith 2020 " is trimmed and its inner
  // space becomes %20.
  const Case cases[] = {
      {[&](Client& c, auto done) { c.findItems("10.1000/ABC", std::nullopt, [=](auto) { done(); }); },
       "items/top", "q=10.1000/ABC&qmode=everything&limit=10&format=json"},
      {[&](Client& c, auto done) { c.findItems(std::nullopt, "2101.00001v3", [=](auto) { done(); }); },
       "items/top", "q=2101.00001&qmode=everything&limit=10&format=json"},
      {[&](Client& c, auto done) { c.recentItems("  \n", 40, [=](auto) { done(); }); }, "items/top",
       "limit=40&format=json&sort=dateAdded&direction=desc"},
      {[&](Client& c, auto done) { c.recentItems(" smith 2020 ", 100, [=](auto) { done(); }); }, "items/top",
       "limit=100&format=json&q=smith%202020&qmode=titleCreatorYear"},
      {[&](Client& c, auto done) { c.item("ABCD1234", [=](auto) { done(); }); }, "items/ABCD1234",
       "format=json"},
      {[&](Client& c, auto done) { c.children("ABCD1234", [=](auto) { done(); }); },
       "items/ABCD1234/children", "format=json"},
      {[&](Client& c, auto done) { c.citation("ABCD1234", "nature", [=](auto) { done(); }); },
       "items/ABCD1234", "format=json&include=bib,citation&style=nature"},
      {[&](Client& c, auto done) { c.get("items/K1/file/view/url", {}, true, 8, [=](auto) { done(); }); },
       "items/K1/file/view/url", ""},
  };
  (void)ignore;
  // The client is not restarted between the two rounds: it has to pick up the changed source, and
  // the account that goes with it, while running.
  for (bool web : {false, true}) {
    if (web) f.web();
    for (const Case& c : cases) {
      // Emptying the log before each call makes the count below mean "this call sent exactly one
      // request". The answers themselves are dropped by the callbacks, since this test is about
      // what goes out.
      f.fake.clear();
      bool over = false;
      c.call(*f.client, [&] { over = true; });
      ASSERT_TRUE(f.settle([&] { return over; })) << c.path;
      auto log = f.fake.log();
      ASSERT_EQ(log.size(), 1u) << c.path;
      EXPECT_EQ(log[0]["path"].as_string(), (web ? "/users/42/" : "/api/users/0/") + std::string(c.path));
      EXPECT_EQ(log[0]["query"].as_string(), c.query) << c.path;
      EXPECT_EQ(log[0]["headers"]["Zotero-API-Version"].as_string(), "3");
      // For the local source the expected value is no header at all, not an empty one: the
      // account's key must not be sent to the local address.
      EXPECT_EQ(log[0]["headers"]["Zotero-API-Key"].as_string(),
                web ? std::optional<std::string_view>("KEY42") : std::nullopt);
    }
  }
  // Keys that are not letters and digits never enter a path.
  f.fake.clear();
  // The key is turned down before a request is built, and the caller sees the same problem as for
  // an item that was deleted. The log, cleared just above, has to stay empty to the end of the
  // test.
  auto gone = f.run<Result<std::optional<Item>>>([&](auto done) { f.client->item("../keys", done); });
  EXPECT_EQ(gone.error().kind, Kind::gone);
  EXPECT_EQ(selectLink("ABCD1234"), "zotero://select/library/items/ABCD1234");
  EXPECT_EQ(selectLink("AB/../x"), std::nullopt);
  EXPECT_TRUE(f.fake.log().empty());
}

TEST(ZoteroClient, StatusesBecomeProblemsWithTheTextsOfEachSource) {
  Fixture f;
  struct Case {
    const char* answer;
    std::optional<Problem> problem;
  };
  // No problem stands for a good answer. A 204 counts as failed even though it is a success
  // status, and a redirect is reported as failed rather than followed.
  const Case cases[] = {
      {R"({"status": 200, "text": "[]"})", std::nullopt},
      {R"({"status": 204})", Problem{Kind::failed}},
      {R"({"status": 401})", Problem{Kind::failed}},
      {R"({"status": 500})", Problem{Kind::failed}},
      {R"({"status": 403})", Problem{Kind::notAllowed}},
      {R"({"status": 404})", Problem{Kind::gone}},
      {R"({"status": 302, "headers": {"Location": "/x"}})", Problem{Kind::failed}},
  };
  for (const Case& c : cases) {
    f.fake.queue(std::string(R"({"GET /api/users/0/items": [)") + c.answer + "]}");
    auto answer = f.get("items");
    EXPECT_EQ(answer.ok(), !c.problem) << c.answer;
    // The error is read only when there is one, so a wrong success is reported by the check above
    // instead of by reading an error that isn't there.
    if (c.problem && !answer.ok()) EXPECT_EQ(answer.error(), *c.problem) << c.answer;
  }
  // Nothing is expected to listen on this port, so the connection itself fails. That has to read
  // as "not running", apart from the `failed` of an answer with a bad status. The same client sees
  // the new address without a restart.
  f.defaults.setText("zoteroLocalAddress", "http://127.0.0.1:1");
  EXPECT_EQ(f.get("items").error().kind, Kind::notRunning);

  struct Text {
    Problem problem;
    const char* app;
    const char* web;
  };
  // busy(0) must still say 1 second, as "try again in 0 seconds" would make no sense. Several
  // problems need different advice per source: a local refusal is cured in Zotero's own settings,
  // a web refusal by a new key.
  const Text texts[] = {
      {Problem::busy(0), "Zotero is busy · try again in 1 seconds",
       "zotero.org is busy · try again in 1 seconds"},
      {Problem::busy(30), "Zotero is busy · try again in 30 seconds",
       "zotero.org is busy · try again in 30 seconds"},
      {Problem{Kind::notRunning}, "Open Zotero, then try again",
       "zotero.org can't be reached · check the connection"},
      {Problem{Kind::notAllowed},
       "In Zotero: Settings → Advanced → turn on “Allow other applications on this computer to communicate "
       "with "
       "Zotero”",
       "zotero.org didn't take the key · make a new one, with access to your library, and add it in "
       "Settings"},
      {Problem{Kind::gone}, "It's not in your Zotero library any more",
       "It's not in your Zotero library any more"},
      {Problem{Kind::failed}, "Zotero didn't answer · try again", "zotero.org didn't answer · try again"},
      {Problem{Kind::noKey}, "Add your Zotero key in Settings", "Add your Zotero key in Settings › Zotero"},
      {Problem{Kind::readOnly}, "That Zotero library can't be added to · choose another collection",
       "That Zotero library can't be added to · choose another collection"},
  };
  for (const Text& t : texts) {
    EXPECT_EQ(message(t.problem, Source::app), t.app);
    EXPECT_EQ(message(t.problem, Source::web), t.web);
  }
  // Only exactly "web" picks the web API.
  for (const char* raw : {"Web", "app", ""}) {
    f.defaults.setText("zoteroSource", raw);
    EXPECT_EQ(source(f.defaults), Source::app) << raw;
  }
  // isOn expects a real boolean, so the text "false" is ignored and the answer stays on.
  f.defaults.setText("zoteroOn", "false");
  EXPECT_TRUE(isOn(f.defaults)) << "a text is not a flag";
}

TEST(ZoteroClient, ZoteroAskingToSlowDownHoldsBackWebRequests) {
  Fixture f;
  f.web();
  const std::string items = "GET /users/42/items";
  // Retry-After 7: one more try after 7 seconds; a second 7 is busy.
  f.fake.queue(R"({")" + items +
               R"(": [{"status": 429, "headers": {"Retry-After": "7"}}, {"status": 200, "text": "[]"},
      {"status": 429, "headers": {"Retry-After": "7"}}, {"status": 429, "headers": {"Retry-After": "7"}}]})");
  double start = f.clock.now();
  // Takes the first two queued answers, the 429 and the 200, within a single get. The caller sees
  // plain success, and the 7 seconds show only on the clock.
  EXPECT_TRUE(f.get("items"));
  EXPECT_GE(f.clock.now() - start, 7);
  // Takes the other two answers. After the second 429 the client gives up and reports the wait
  // instead of trying a third time, hence 4 requests in total.
  EXPECT_EQ(f.get("items").error(), Problem::busy(7));
  EXPECT_EQ(f.fake.log().size(), 4u);

  // A 503 with 30: busy at once; 5 seconds on, busy 25 unsent; 21 seconds on, a wait of 9 then sent.
  f.clock.advance(10);
  f.fake.clear();
  f.fake.queue(R"({")" + items +
               R"(": [{"status": 503, "headers": {"Retry-After": "30"}}, {"status": 200, "text": "[]"}]})");
  // A wait of 30 seconds is reported at once rather than sat out, unlike the 7 above. The clock
  // doesn't move during this call, so the figures that follow can be exact.
  EXPECT_EQ(f.get("items").error(), Problem::busy(30));
  f.clock.advance(5);
  // 30 - 5 = 25 seconds are left, still too long to sit out. The log stays at one request because
  // the client answers from the wait it remembers.
  EXPECT_EQ(f.get("items").error(), Problem::busy(25));
  EXPECT_EQ(f.fake.log().size(), 1u);
  // Now 5 + 16 = 21 seconds have gone by and 9 are left, short enough for the next get to wait and
  // then send. The check allows a second either way because settle moves the clock in whole
  // seconds.
  f.clock.advance(16);
  start = f.clock.now();
  EXPECT_TRUE(f.get("items"));
  EXPECT_NEAR(f.clock.now() - start, 9, 1);
  EXPECT_EQ(f.fake.log().size(), 2u);

  // Backoff on a good answer holds the next web request; a local one goes all the same.
  f.fake.clear();
  // Backoff comes with a good answer, which must still reach the caller; the hold applies to the
  // request after it. The spaces around 120 check that the value is trimmed. Ten seconds later 110
  // are left.
  f.fake.queue(R"({")" + items + R"(": [{"status": 200, "text": "[]", "headers": {"Backoff": " 120 "}}],
                   "GET /api/users/0/items": [{"status": 200, "text": "[]"}]})");
  EXPECT_TRUE(f.get("items"));
  f.clock.advance(10);
  EXPECT_EQ(f.get("items").error(), Problem::busy(110));
  // The hold belongs to the web source, so switching to the local one gets through at once. The
  // log then has two requests: the first web one and this one.
  f.defaults.setText("zoteroSource", "app");
  EXPECT_TRUE(f.get("items"));
  EXPECT_EQ(f.fake.log().size(), 2u);

  // A huge wait saturates rather than overflowing.
  f.defaults.setText("zoteroSource", "web");
  // Longer than the 110 seconds still left of the backoff, so the next web request is really sent
  // and meets the 429 below.
  f.clock.advance(200);
  f.fake.queue(R"({")" + items +
               R"(": [{"status": 429, "headers": {"Retry-After": "9223372036854775807"}}]})");
  // This is the largest signed 64-bit number; adding it to the current time as an integer would
  // overflow. The first answer carries it unchanged. The next one is worked out from the
  // remembered wait, so the test asks just that it is still huge, not for an exact figure.
  EXPECT_EQ(f.get("items").error(), Problem::busy(9223372036854775807LL));
  auto next = f.get("items");
  ASSERT_FALSE(next);
  EXPECT_GT(next.error().seconds, 1'000'000);

  // Without an account nothing is sent, whatever the wait.
  f.fake.clear();
  // The store is emptied before the new client is made, so that no account read earlier by the old
  // client can be used.
  f.secrets->items.clear();
  f.restart();
  EXPECT_EQ(f.get("items").error().kind, Kind::noKey);
  EXPECT_TRUE(f.fake.log().empty());
}

TEST(ZoteroClient, KeysAreCheckedOnTheirOwnPathAndKeptAsOneAccount) {
  Fixture f;
  // The three answers for ABC123 serve three connects in turn: a user without a name, who gets
  // "your library" as name; a refusal; and a good status without a user ID, which can't make an
  // account and so counts as failed.
  f.fake.queue(R"({"GET /keys/ABC123": [{"status": 200, "json": {"userID": 42}}, {"status": 403},
                   {"status": 200, "json": {"username": "x"}}],
                   "GET /keys/XYZ9": [{"status": 200, "json": {"userID": 7, "username": "grace"}}]})");
  // The space and the line break of a pasted key are trimmed: the request has to match
  // /keys/ABC123, and the account keeps the trimmed key.
  auto made = f.run<Result<Account>>([&](auto done) { f.client->connect(" ABC123\n", done); });
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, (Account{"ABC123", 42, "your library"}));
  auto log = f.fake.log();
  EXPECT_EQ(log[0]["headers"]["Zotero-API-Version"].as_string(), "3");
  EXPECT_FALSE(log[0]["headers"].if_object()->contains("Zotero-API-Key"))
      << "the key travels in the path only";
  EXPECT_EQ(f.run<Result<Account>>([&](auto done) { f.client->connect("ABC123", done); }).error().kind,
            Kind::notAllowed);
  EXPECT_EQ(f.run<Result<Account>>([&](auto done) { f.client->connect("ABC123", done); }).error().kind,
            Kind::failed);
  // Empty and blank text, a path, an inner space, a control character and a letter outside ASCII
  // are refused as the server would refuse a bad key, but without asking it. The log therefore
  // still holds the three ABC123 requests.
  for (const char* refused : {"", " \n ", "../keys/x", "ABC 123", "ABC\x01", "cl\xc3\xa9"})
    EXPECT_EQ(f.run<Result<Account>>([&](auto done) { f.client->connect(refused, done); }).error().kind,
              Kind::notAllowed)
        << refused;
  EXPECT_EQ(f.fake.log().size(), 3u) << "refused keys are never sent";
  EXPECT_TRUE(f.run<Result<Account>>([&](auto done) { f.client->connect("XYZ9", done); }));
  EXPECT_EQ(f.secrets->items.size(), 1u) << "saving twice keeps one item";
  // A new client has to read the account back from the store, which shows that XYZ9 replaced
  // ABC123 there.
  f.restart();
  EXPECT_EQ(f.run<std::optional<Account>>([&](auto done) { f.client->account(done); }),
            (Account{"XYZ9", 7, "grace"}));
  f.client->forgetAccount();
  // Puts an account back into the store without the client's knowledge. The client remembers that
  // it was told to forget, so the web request ends in noKey even though the store has an account
  // again.
  f.secrets->items[{kAccountService, kAccountKey}] = Account{"BACK", 1, "x"}.json();
  f.defaults.setText("zoteroSource", "web");
  EXPECT_EQ(f.get("items").error().kind, Kind::noKey) << "not read again after forgetting";
  f.defaults.setText("zoteroWebAddress", "http://zotero.example");
  EXPECT_EQ(f.run<Result<Account>>([&](auto done) { f.client->connect("XYZ9", done); }).error().kind,
            Kind::failed)
      << "the key goes only over an encrypted connection";
}

TEST(ZoteroClient, LookupsMatchIdentifiersAndGatherWhatLiesAround) {
  Fixture f;
  // One answer for each of the three searches below. In the first, A1 comes before the wanted
  // item, so the match has to be made on the DOI, whatever its case, not on the position. In the
  // second, v3 is asked for and `extra` says v1, so versions are ignored. The third is a server
  // error.
  f.fake.queue(R"({"GET /api/users/0/items/top": [{"status": 200, "json": [)" +
               item("A1", "Other", R"(, "DOI": "10.1/x")") + "," +
               item("A2", "Wanted", R"(, "DOI": "10.1000/abc")") + R"(]}, {"status": 200, "json": [)" +
               item("B1", "Preprint", R"(, "extra": "arXiv:2101.00001v1")") + R"(]}, {"status": 500}]})");
  auto key = [](const std::optional<Item>& found) { return found ? found->key : std::string("none"); };
  EXPECT_EQ(
      key(f.run<std::optional<Item>>([&](auto d) { f.client->findItems("10.1000/ABC", std::nullopt, d); })),
      "A2");
  EXPECT_EQ(
      key(f.run<std::optional<Item>>([&](auto d) { f.client->findItems("10.9/none", "2101.00001v3", d); })),
      "B1")
      << "a DOI that differs does not stop the arXiv id matching";
  // The callback carries just an optional item, so a search that failed looks the same as one that
  // found nothing.
  EXPECT_EQ(f.run<std::optional<Item>>([&](auto d) { f.client->findItems("10.1/x", std::nullopt, d); }),
            std::nullopt);
  f.fake.clear();
  EXPECT_EQ(f.run<std::optional<Item>>([&](auto d) { f.client->findItems(std::nullopt, std::nullopt, d); }),
            std::nullopt);
  EXPECT_TRUE(f.fake.log().empty());

  // 120 related keys ask for 50; 100 collections cost two pages.
  core::cite::Record record;
  // Collections are given as bare keys but related items as addresses, from which the last part is
  // taken: ".../items/R0" gives R0.
  record.type = "book";
  record.collections = std::vector<std::string>{"C7"};
  record.related = std::vector<std::string>{};
  for (int i = 0; i < 120; ++i)
    record.related->push_back("http://zotero.org/users/1/items/R" + std::to_string(i));
  // Exactly 100 collections fill a page at limit=100. The client can't tell that it is the last
  // one, so it asks again from start=100 and stops at the empty list. The parent `false` marks a
  // top-level shelf, so the path of C7 is just "Shelf 7".
  std::string page = "[";
  for (int i = 0; i < 100; ++i)
    page += std::string(i ? "," : "") + R"({"key": "C)" + std::to_string(i) + R"(", "data": {"key": "C)" +
            std::to_string(i) + R"(", "name": "Shelf )" + std::to_string(i) +
            R"(", "parentCollection": false}})";
  page += "]";
  core::json::Value pageText(page);
  f.fake.queue(R"({"GET /api/users/0/collections": [{"status": 200, "text": )" +
               core::json::to_text(pageText, core::json::Layout::Compact) +
               R"(}, {"status": 200, "text": "[]"}],
      "GET /api/users/0/items": [{"status": 200, "json": [)" +
               item("R1", "Paper 10") + "," + item("R2", "paper 9", R"(, "date": "2019")") + "," +
               item("R3", "\u00c1pple") + R"(]}]})");
  Around around = f.run<Around>([&](auto d) { f.client->around(record, d); });
  auto log = f.fake.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["query"].as_string(), "format=json&limit=100&start=0");
  EXPECT_EQ(log[1]["query"].as_string(), "format=json&limit=100&start=100");
  std::string keys = std::string(*log[2]["query"].as_string());
  // 49 commas separate 50 keys. The other parts of this query must hold no comma for the count to
  // be right.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), ','), 49) << keys;
  EXPECT_NE(keys.find("itemKey=R0,R1,"), std::string::npos) << keys;
  ASSERT_EQ(around.collections.size(), 1u);
  EXPECT_EQ(around.collections[0].path, "Shelf 7");
  ASSERT_EQ(around.related.size(), 3u);
  // The answer came as "Paper 10", "paper 9", "Ápple". The order expected here ignores case, sorts
  // the accented letter with the plain one, and compares numbers by value, so 9 comes before 10.
  EXPECT_EQ(around.related[0].title, "\u00c1pple");
  EXPECT_EQ(around.related[1].title, "paper 9");
  EXPECT_EQ(around.related[1].line, "2019");
  EXPECT_EQ(around.related[2].title, "Paper 10");
  EXPECT_EQ(around.related[2].line, "");
}

TEST(ZoteroClient, PDFsComeFromTheDataFolderOrDownloadIntoABoundedCache) {
  Fixture f;
  const std::string attachment =
      R"({"key": "AT1", "data": {"key": "AT1", "itemType": "attachment", "linkMode":
      "imported_file", "contentType": "application/pdf", "parentItem": "P1", "filename": "FILENAME"}})";
  // Puts the name in place of the 8 letters of FILENAME, then writes the whole list as one quoted
  // and escaped JSON string, since the fake's "text" takes a string and not nested JSON.
  auto children = [&](const std::string& name) {
    std::string a = attachment;
    a.replace(a.find("FILENAME"), 8, name);
    return core::json::to_text(core::json::Value("[" + a + "]"), core::json::Layout::Compact);
  };
  Item paper;
  paper.key = "P1";
  paper.title = "Notes 1/2";
  // findPDF asks for attachments only if this is set. With it false, further down, the answer
  // comes back empty without a request.
  paper.has_children = true;
  using Found = std::pair<std::optional<std::string>, std::optional<Problem>>;
  // findPDF's callback takes two values, a path and a problem, while run carries one, so they are
  // paired. Both empty means the item has no PDF to offer, which is not an error.
  auto find = [&] {
    return f.run<Found>([&](auto done) {
      f.client->findPDF(paper, [done](auto path, auto problem) { done(Found{path, problem}); });
    });
  };
  // The local source answers the file's place.
  f.fake.queue(R"({"GET /api/users/0/items/P1/children": [{"status": 200, "text": )" + children("x.pdf") +
               "}, " + R"({"status": 200, "text": )" + children("x.pdf") + R"(}, {"status": 404}],
                   "GET /api/users/0/items/AT1/file/view/url": [{"status": 200, "text": "file:///data/Zotero/storage/AT1/x.pdf\n"},
                                                               {"status": 200, "text": "https://example.com/x.pdf"}]})");
  // The file address becomes a plain path, without its scheme and the line break at its end.
  EXPECT_EQ(find(), Found("/data/Zotero/storage/AT1/x.pdf", std::nullopt));
  EXPECT_EQ(find(), Found(std::nullopt, std::nullopt)) << "a web address is no PDF";
  EXPECT_EQ(find(), Found(std::nullopt, std::nullopt)) << "an item gone from the library has none";
  paper.has_children = false;
  f.fake.clear();
  EXPECT_EQ(find(), Found(std::nullopt, std::nullopt));
  EXPECT_TRUE(f.fake.log().empty());
  paper.has_children = true;

  // The web source downloads, naming the copy safely.
  f.web();
  struct Case {
    std::string filename;
    std::string kept;
  };
  // A slash in the name becomes a hyphen, so the file can't land in another folder. An empty name
  // falls back to the item's title, cleaned the same way. Names starting with a dot give way to
  // the attachment's key.
  const Case cases[] = {
      {"a/b.pdf", "a-b.pdf"}, {"", "Notes 1-2.pdf"}, {"..", "AT1.pdf"}, {".hidden.pdf", "AT1.pdf"}};
  const fs::path cache = fs::path(f.client->cacheFolder) / "Zotero";
  for (const Case& c : cases) {
    f.fake.queue(R"({"GET /users/42/items/P1/children": [{"status": 200, "text": )" + children(c.filename) +
                 R"(}], "GET /users/42/items/AT1/file": [{"status": 200, "text": "%PDF-1.4 )" + c.kept +
                 R"("}]})");
    auto [path, problem] = find();
    EXPECT_EQ(path, (cache / c.kept).string()) << c.filename;
    EXPECT_EQ(problem, std::nullopt);
  }
  // Four downloads leave three files, because the last two cases are both kept as AT1.pdf.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 3);
  // A download the web API refuses is a problem to show, not an item without a PDF.
  f.fake.queue(R"({"GET /users/42/items/P1/children": [{"status": 200, "text": )" + children("x.pdf") +
               R"(}], "GET /users/42/items/AT1/file": [{"status": 500}]})");
  EXPECT_EQ(find(), Found(std::nullopt, Problem{Problem::Kind::failed}));

  // More than the bound per file stops with nothing kept; the folder stays under its own bound.
  f.client->fileBound = 300 << 10;
  f.fake.queue(R"({"GET /users/42/items/P1/children": [{"status": 200, "text": )" + children("big.pdf") +
               R"(}], "GET /users/42/items/AT1/file": [{"status": 200, "zeros": 3145728}]})");
  EXPECT_EQ(find(), Found(std::nullopt, std::nullopt));
  EXPECT_FALSE(fs::exists(cache / "big.pdf"));
  // 250 << 10 is 256,000 bytes. One file of 204,800 fits beside the small ones already there; a
  // second brings the total over 409,600. The small files are older than one.pdf, so they go
  // first, then one.pdf, and two.pdf is left alone in the folder.
  f.client->cacheBound = 250 << 10;
  for (const char* name : {"one.pdf", "two.pdf"}) {
    f.fake.queue(R"({"GET /users/42/items/P1/children": [{"status": 200, "text": )" + children(name) +
                 R"(}], "GET /users/42/items/AT1/file": [{"status": 200, "zeros": 204800}]})");
    EXPECT_EQ(find().first, (cache / name).string());
  }
  EXPECT_FALSE(fs::exists(cache / "one.pdf")) << "the least recently used went";
  EXPECT_TRUE(fs::exists(cache / "two.pdf"));
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1);
}

TEST(ZoteroClient, CitationsAndDataFolders) {
  Fixture f;
  // The first answer has its HTML tags stripped. The second is valid JSON but a list instead of an
  // object, and must give no citation rather than a crash.
  f.fake.queue(
      R"({"GET /api/users/0/items/K1": [{"status": 200, "json": {"citation": "<span>(Lovelace, 1843)</span>"}},
                   {"status": 200, "json": [1]}]})");
  auto cited =
      f.run<std::optional<service::ZoteroCited>>([&](auto d) { f.client->citation("K1", "apa", d); });
  ASSERT_TRUE(cited);
  EXPECT_EQ(cited->text, "(Lovelace, 1843)");
  EXPECT_EQ(f.run<std::optional<service::ZoteroCited>>([&](auto d) { f.client->citation("K1", "apa", d); }),
            std::nullopt);
  // Style ids are matched exactly: "IEEE" in capitals is as unknown as "mla", and both fall back
  // to "apa".
  for (const char* raw : {"IEEE", "mla"}) {
    f.defaults.setText("zoteroStyle", raw);
    EXPECT_EQ(currentStyle(f.defaults).id, "apa") << raw;
  }
  f.defaults.setText("zoteroStyle", "ieee");
  EXPECT_EQ(currentStyle(f.defaults).name, "IEEE");

  // Under storage/<key>/ the data folder is the one that holds `storage`. Elsewhere it is the
  // folder above the file's own, so /home/x/papers/paper.pdf gives /home/x. At the top of the disk
  // it stops at "/".
  EXPECT_EQ(dataFolder("/home/x/Zotero/storage/ABC/paper.pdf"), "/home/x/Zotero");
  EXPECT_EQ(dataFolder("/home/x/papers/paper.pdf"), "/home/x");
  EXPECT_EQ(dataFolder("/paper.pdf"), "/");
  const QString root = f.dir.filePath("home");
  QDir().mkpath(root + "/Zotero/storage/A");
  // Zotero2 begins with the same letters as Zotero, so comparing the paths as bare text would
  // wrongly take its files for ones inside the kept folder.
  QDir().mkpath(root + "/Zotero2/storage/A");
  for (const char* file : {"/Zotero/storage/A/p.pdf", "/Zotero2/storage/A/p.pdf"}) {
    QFile out(root + file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  }
  // The first argument is the file pointed to, the second the link. The link's own path lies
  // inside Zotero, so it has to be resolved before the folders are compared.
  QFile::link(root + "/Zotero2/storage/A/p.pdf", root + "/Zotero/storage/A/link.pdf");
  keepFolder(f.defaults, (root + "/Zotero").toStdString());
  EXPECT_TRUE(folderAccess(f.defaults, (root + "/Zotero/storage/A/p.pdf").toStdString()));
  EXPECT_FALSE(folderAccess(f.defaults, (root + "/Zotero2/storage/A/p.pdf").toStdString()));
  EXPECT_FALSE(folderAccess(f.defaults, (root + "/Zotero/storage/A/link.pdf").toStdString()))
      << "a link leading out of the folder grants nothing";
}

TEST(ZoteroClient, FindingCitedWorksStopsAtTheFirstFailedSearch) {
  Fixture f;
  auto found = [&](const std::string& text) {
    return f.run<Result<std::vector<Item>>>([&](auto d) { f.client->findCited(text, 5, false, d); });
  };
  auto none = found("");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(f.fake.log().empty()) << "no queries, no search";
  // More refusals are queued than should be used. If the search went on after the first 403, the
  // further requests would be answered too and show up in the count. Two are expected: the empty
  // result, after which the search continues, and the refusal that ends it.
  f.fake.queue(
      R"({"GET /api/users/0/items/top": [{"status": 200, "json": []}, {"status": 403}, {"status": 403},
                   {"status": 403}, {"status": 403}]})");
  auto failed =
      found("Lovelace, A. (1843). Sketch of the analytical engine.\nTuring, A. (1950). Computing machinery.");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::notAllowed);
  EXPECT_EQ(f.fake.log().size(), 2u);
  EXPECT_NE(std::string(*f.fake.log()[0]["query"].as_string()).find("limit=100&format=json&q="),
            std::string::npos);
}

TEST(ZoteroConnector, SavesOneSessionAndFilesItOnlyWhenAskedTo) {
  Fixture f;
  Connector connector(*f.client);
  const std::string save = R"("POST /connector/saveItems": [{"status": 201}, {"status": 201}])";
  f.fake.queue("{" + save + R"(, "POST /connector/updateSession": [{"status": 200}]})");
  auto saved = [&](std::vector<core::json::Object> items, std::optional<std::string> target,
                   std::vector<std::string> tags) {
    return f.run<std::optional<Problem>>([&](auto d) { connector.save(items, target, tags, d); });
  };
  // With neither target nor tags there is nothing to file, so this save is one request.
  EXPECT_EQ(saved({{{"itemType", "book"}, {"id", "mine"}}, {{"itemType", "book"}}}, std::nullopt, {}),
            std::nullopt);
  // Tags alone are enough to file the session: saveItems is followed by updateSession. The empty
  // save after it sends nothing, even with a target, which makes 3 requests in all.
  EXPECT_EQ(saved({{{"itemType", "book"}}}, std::nullopt, {"a", "b"}), std::nullopt);
  EXPECT_EQ(saved({}, "C1", {}), std::nullopt);
  auto log = f.fake.log();
  ASSERT_EQ(log.size(), 3u);
  auto body = [&](size_t i) { return *core::json::parse(*log[i]["body"].as_string()); };
  // The ids are given out by position within the save, and the caller's own "mine" is overwritten.
  EXPECT_EQ(body(0)["items"].at(0)["id"].as_string(), "vovadavare-0");
  EXPECT_EQ(body(0)["items"].at(1)["id"].as_string(), "vovadavare-1");
  EXPECT_EQ(log[0]["headers"]["X-Zotero-Connector-API-Version"].as_string(), "3");
  EXPECT_EQ(log[2]["path"].as_string(), "/connector/updateSession");
  EXPECT_EQ(body(2)["tags"].as_string(), "a, b");
  // With no target chosen the field is left out of the body, rather than sent as null or empty.
  // The session ID must be that of the save just before, or the tags would go to another save.
  EXPECT_FALSE(body(2).if_object()->contains("target"));
  EXPECT_EQ(body(2)["sessionID"].as_string(), body(1)["sessionID"].as_string());

  struct Targets {
    const char* answer;
    std::optional<std::string> selected;
    size_t count;
  };
  // A collection's number wins over the library's: id 12 gives "C12", and with no id, libraryID 1
  // gives "L1". An entry without a name is dropped, while one whose level isn't a number stays, at
  // level 0. A libraryID sent as text selects nothing, and targets that are no list count as none.
  const Targets targets[] = {
      {R"({"id": 12, "libraryID": 1, "targets": [{"id": "L1", "name": "Mine"}, {"id": "C12", "name": "Shelf", "level": 1}]})",
       "C12", 2},
      {R"({"libraryID": 1, "targets": [{"id": "L1"}, {"id": "C3", "name": "x", "level": "deep"}]})", "L1", 1},
      {R"({"libraryID": "1", "targets": "none"})", std::nullopt, 0},
  };
  for (const Targets& t : targets) {
    auto read = readTargets(t.answer);
    ASSERT_TRUE(read) << t.answer;
    EXPECT_EQ(read->selected, t.selected) << t.answer;
    EXPECT_EQ(read->list.size(), t.count) << t.answer;
  }
  EXPECT_EQ(readTargets(R"({"libraryID": 1, "targets": [{"id": "C3", "name": "x", "level": "deep"}]})")
                ->list[0]
                .level,
            0);
  EXPECT_FALSE(readTargets("[1]"));

  // Both answers are 500, and the body decides: `libraryEditable` false means the chosen library
  // can't be added to, while a body that isn't JSON is a plain failure.
  f.fake.queue(R"({"POST /connector/saveItems": [{"status": 500, "json": {"libraryEditable": false}},
                                                 {"status": 500, "text": "oops"}]})");
  EXPECT_EQ(saved({{{"itemType", "book"}}}, "C1", {}), Problem{Kind::readOnly});
  EXPECT_EQ(saved({{{"itemType", "book"}}}, "C1", {}), Problem{Kind::failed});
  f.defaults.setText("zoteroLocalAddress", "http://127.0.0.1:1");
  EXPECT_EQ(saved({{{"itemType", "book"}}}, std::nullopt, {}), Problem{Kind::notRunning});

  EXPECT_EQ(symbolOf("preprint"), "doc.badge.clock");
  // A type that isn't known gets the general document symbol instead of none.
  EXPECT_EQ(symbolOf("noSuchType"), "doc.text");
  ASSERT_NE(kind("blogPost"), nullptr);
  // A type can have its own name for a general field: a blog post keeps its publication title as
  // blogTitle. A field it doesn't have, such as a court, gives no name.
  EXPECT_EQ(kind("blogPost")->ownName("publicationTitle"), "blogTitle");
  EXPECT_EQ(kind("blogPost")->ownName("court"), std::nullopt);
}

}  // namespace zotero_client_test
}  // namespace zotero
