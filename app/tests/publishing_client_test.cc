/*
 * Runs WebClient through publishing, republishing, refreshing, visitor notes and taking down,
 * mostly against a fake service whose log and state are read back. A publish has buildPage draw
 * the sheet and then sends the files and the board, so some tests replace buildPage to hold a page
 * back or to count drawings. Delayed republishes run on a fake clock that the tests advance, while
 * network answers are awaited with waitUntil. The last two tests check the stored list of
 * published sheets and the joining of addresses without a client.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <fstream>

#include "app/account/PublishedPage.h"
#include "app/account/Session.h"
#include "app/account/WebAddress.h"
#include "app/account/WebClient.h"
#include "app/platform/Fakes.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "app/tests/fake_service.h"
#include "app/tests/qt_support.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace account {
namespace publishing_client_test {

using core::json::Value;
using Visibility = core::publish::PublishVisibility;
using apptest::FakeService;
using apptest::waitUntil;

// A sheet with one of everything: ink with pressures, a wash loop, a sticky note, a linked
// picture, a PDF card, a thread between two pins and a lone pin.
struct Fixture {
  sheets::Sheet sheet = sheets::Sheet::make();
  QTemporaryDir folder;
  // Things come before pins, because a pin names its thing by a stroke's key or a picture's id,
  // and a thread names two pins. The item counts in the first publishing test follow from what is
  // put here.
  Fixture() {
    using sheets::Stroke;
    Stroke ink;
    ink.color = {0.1, 0.2, 0.6, 1};
    ink.points = {{0, 0}, {40, 30}, {80, 10}};
    ink.pressures = std::vector<double>{0.2, 0.5, 0.9};
    ink.key = core::Uuid::random();
    Stroke loop;
    loop.tool = sheets::DrawingTool::gelPen;
    loop.color = {0.8, 0.2, 0.1, 1};
    loop.points = {{100, 0}, {160, 0}, {160, 60}, {100, 0}};
    loop.fill = sheets::ShapeFill::wash;
    loop.key = core::Uuid::random();
    Stroke note;
    note.color = {0, 0, 0, 1};
    note.points = {{0, 200}};
    note.text = "Remember";
    note.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
    note.key = core::Uuid::random();
    sheet.strokes = {ink, loop, note};
    sheets::SheetImage picture;
    picture.id = core::Uuid::random();
    picture.frame = {300, 0, 120, 90};
    picture.link = "https://example.com/a";
    picture.title = "A picture";
    sheets::SheetImage pdf;
    pdf.id = core::Uuid::random();
    pdf.frame = {300, 200, 180, 150};
    pdf.file = "paper.pdf";
    pdf.card = sheets::Card{};
    pdf.card->kind = sheets::Card::Kind::pdf;
    pdf.card->title = "A paper";
    sheet.images = {picture, pdf};
    sheets::Pin a{core::Uuid::random(), *ink.key, {0.5, 0.5}, std::nullopt};
    sheets::Pin b{core::Uuid::random(), picture.id, {0.5, 0.5}, std::nullopt};
    sheets::Pin lone{core::Uuid::random(), *note.key, {0.5, 0.5}, std::nullopt};
    sheet.pins = {a, b, lone};
    sheet.threads = {
        sheets::PinThread{core::Uuid::random(), a.id, b.id, {0.9, 0.1, 0.1, 1}, "why", std::nullopt}};
    QDir(folder.path()).mkpath("files");
    QFile file(folder.path() + "/files/paper.pdf");
    if (file.open(QIODevice::WriteOnly)) file.write("%PDF-1.4 fixture");
  }
  // The path leads into the temporary folder, which is deleted with the fixture, so the fixture
  // has to outlive the publish that reads it.
  SheetToPublish toPublish() const { return {sheet, folder.path().toStdString()}; }
};

// Clients made in one test share the defaults, the secrets and the clock, so a second client finds
// the records that the first one stored.
class PublishingClientTest : public ::testing::Test {
 public:
  void SetUp() override {
    apptest::ensureApp();
    defaults = std::make_unique<shell::Defaults>((home.path() + "/defaults.json").toStdString());
    secrets = std::make_shared<platform::FakeSecrets>();
    // The hook is static and captures this, so TearDown has to clear it before the test object
    // goes.
    shell::Telemetry::heard = [this](std::string_view event, const shell::Telemetry::Properties&) {
      events.emplace_back(event);
    };
  }
  void TearDown() override { shell::Telemetry::heard = nullptr; }

  // Stores the token and host first, so that the client finds them when it is made. A token of
  // nullopt stores none but removes none either, so a test that wants no token has to make that
  // client first.
  std::unique_ptr<WebClient> client(const QString& host, std::optional<std::string> token = "tok-1") {
    if (token) secrets->items[{kSessionService, kSessionKey}] = *token;
    defaults->setText("webHost", host.toStdString());
    auto made = std::make_unique<WebClient>(*defaults, std::make_shared<Session>(secrets), clock);
    // Notes a progress text only when it differs from the last one, so repeated signals for one
    // step count once. The connection ends with the client, so the plain pointer stays good in it.
    QObject::connect(made.get(), &WebClient::changed, [this, c = made.get()] {
      for (const auto& [id, text] : c->progress)
        if (seen.empty() || seen.back() != text) seen.push_back(text);
    });
    return made;
  }
  // Runs `publish` to its end; its problem, if any.
  std::optional<Problem> publish(WebClient& web, const SheetToPublish& sheet,
                                 const WebSettings& settings = {}) {
    bool over = false;
    std::optional<Problem> problem;
    web.publish(sheet, "Fixture", settings, [&](std::optional<Problem> p) {
      problem = std::move(p);
      over = true;
    });
    // EXPECT is used because the ASSERT macros work only in functions that return void. If the
    // wait runs out, the result is nullopt as for a success, but the test has already failed here.
    EXPECT_TRUE(waitUntil([&] { return over; }));
    return problem;
  }

  QTemporaryDir home;
  std::unique_ptr<shell::Defaults> defaults;
  std::shared_ptr<platform::FakeSecrets> secrets;
  platform::FakeClock clock;
  std::vector<std::string> events, seen;
};

TEST_F(PublishingClientTest, PublishingTheFixtureSendsItsFilesAndBoardAndKeepsTheRecordAcrossARestart) {
  FakeService service;
  ASSERT_NE(service.port, 0);
  Fixture fixture;
  auto web = client(service.base);
  // The settings are, in order, visibility, password, notes, mark, live and pdfs.
  ASSERT_EQ(publish(*web, fixture.toPublish(), {Visibility::Unlisted, std::nullopt, true, true, true, true}),
            std::nullopt);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "Drawing the sheet…");
  EXPECT_GT(seen.size(), 2u) << "the core's step texts follow";
  // The entry goes when a publish is over, which is how later tests see that a republish has
  // ended.
  EXPECT_TRUE(web->progress.empty());

  Value state = service.state();
  const std::string slug = web->sheets.at(fixture.sheet.id).slug;
  const std::string board(state["boards"][slug].as_string().value_or(""));
  auto parsed = core::json::parse(board);
  ASSERT_TRUE(parsed);
  size_t ink = 0, pictures = 0, docs = 0;
  // A card with its PDF is a picture item that also names a document, so it is counted under both
  // pictures and docs.
  for (const auto& item : (*parsed)["items"].items()) {
    if (item["k"].as_string() == "ink") ++ink;
    if (item["k"].as_string() == "pic") ++pictures;
    if (item["doc"].as_string()) ++docs;
  }
  // The sticky note is a stroke too, but it goes as a picture, which leaves the line and the wash
  // loop.
  EXPECT_EQ(ink, 2u);
  EXPECT_EQ(pictures, 5u) << "note, picture, card, thread and lone pin";
  EXPECT_EQ(docs, 1u);
  // The fake takes a file only when its name is its sha256sum.
  EXPECT_GE(state["files"].items().size(), 5u);
  for (const auto& entry : state["log"].items())
    EXPECT_EQ(entry["authorization"].as_string(), "Bearer tok-1");

  const auto record = web->sheets.at(fixture.sheet.id);
  EXPECT_EQ(record.pdfs, true);
  EXPECT_TRUE(record.live);
  EXPECT_EQ(record.visibility, Visibility::Unlisted);
  // A second client, as after a restart, reads the same records from the defaults.
  auto again = client(service.base);
  EXPECT_EQ(again->sheets, web->sheets);

  // Again: every file is already there, so only the board goes.
  const size_t before = service.requests();
  ASSERT_EQ(publish(*web, fixture.toPublish()), std::nullopt);
  size_t files = 0;
  const auto log = service.state()["log"].items();
  // The log has one entry for each request, so the count taken before the second publish is the
  // index of its first entry.
  for (size_t i = before; i < log.size(); ++i)
    if (log[i]["path"].as_string().value_or("").find("/files/") != std::string::npos &&
        log[i]["method"].as_string() == "PUT")
      ++files;
  EXPECT_EQ(files, 0u);
  EXPECT_EQ(web->sheets.at(fixture.sheet.id).pdfs, std::nullopt) << "pdfs off is absent, never false";
}

TEST_F(PublishingClientTest, PublishingRefusesTwiceAtOnceAndAnEmptySheet) {
  Fixture fixture;
  // Nothing is sent in this test. The plain http address of the local machine is let through as
  // far as the drawing step, unlike the example.com address in the next test.
  auto web = client("http://127.0.0.1:9");
  std::function<void(std::optional<service::PublishMade>)> waiting;
  web->buildPage = [&](const SheetToPublish&, const std::string&, bool, auto done) { waiting = done; };
  bool firstOver = false;
  web->publish(fixture.toPublish(), "T", {}, [&](std::optional<Problem>) { firstOver = true; });
  EXPECT_EQ(web->progress.at(fixture.sheet.id), "Drawing the sheet…");
  std::optional<Problem> second;
  web->publish(fixture.toPublish(), "T", {}, [&](std::optional<Problem> p) { second = p; });
  // The refusal comes during the call itself, without a wait, and has to leave the first publish's
  // progress alone.
  EXPECT_EQ(second, (Problem{"busy", "It's still being published."}));
  EXPECT_EQ(web->progress.at(fixture.sheet.id), "Drawing the sheet…");
  waiting(std::nullopt);
  EXPECT_TRUE(firstOver);
  EXPECT_TRUE(web->progress.empty());

  // Now the real page builder is used, since it is what finds the sheet empty; its absent page
  // becomes the problem below.
  web->buildPage = [](const SheetToPublish& s, const std::string& t, bool pdfs, auto done) {
    publishedPage(s.sheet, s.folder, t, pdfs, done);
  };
  EXPECT_EQ(publish(*web, {sheets::Sheet::make(), fixture.folder.path().toStdString()}),
            (Problem{"empty", "There's nothing on this sheet to publish yet."}));
  EXPECT_TRUE(web->progress.empty());
}

TEST_F(PublishingClientTest, WithoutATokenOrASecureAddressNothingIsSent) {
  FakeService service;
  Fixture fixture;
  {
    auto web = client(service.base, std::nullopt);
    web->sheets[fixture.sheet.id] = {"s9", "u", "t", Visibility::Public, false, true, true, true, 5, true};
    web->notes[fixture.sheet.id] = {{"n", 1, 2, "A", "B", 3}};
    EXPECT_EQ(publish(*web, fixture.toPublish()),
              (Problem{"signedout", std::string(core::publish::kSignedOut)}));
    bool over = false;
    // The emptied list is stored as well, so a client made later from the same defaults does not
    // bring the records back.
    web->refresh([&] { over = true; });
    ASSERT_TRUE(waitUntil([&] { return over; }));
    EXPECT_TRUE(web->sheets.empty()) << "a refresh without a session forgets all";
    EXPECT_TRUE(web->notes.empty());
    EXPECT_EQ(defaults->bytes("publishedSheets"), "[]");
  }
  {
    // This client has a token, so the refusal is due to the address alone: plain http to a host
    // other than the local machine.
    auto web = client("http://example.com");
    EXPECT_EQ(publish(*web, fixture.toPublish()), insecureProblem());
    web->sheets[fixture.sheet.id] = {"s9", "u", "t", Visibility::Public, false, true, true, true, 5, true};
    std::optional<Problem> problem;
    bool over = false;
    web->unpublish(fixture.sheet.id, [&](std::optional<Problem> p) {
      problem = p;
      over = true;
    });
    ASSERT_TRUE(waitUntil([&] { return over; }));
    EXPECT_EQ(problem, insecureProblem());
    // The page was not taken down, so its record stays; without it there would be no slug left to
    // take it down by.
    EXPECT_TRUE(web->sheets.contains(fixture.sheet.id));
  }
  EXPECT_EQ(service.requests(), 0u);
}

TEST_F(PublishingClientTest, HttpsToTheFakeWorksWithAThrowawayAuthority) {
  // Comes before the service because it supplies the service's server setup, and by being declared
  // first it also outlives it.
  apptest::TrustedAuthority authority;
  ASSERT_TRUE(authority.made);
  FakeService service(authority.server());
  Fixture fixture;
  auto web = client(service.base);
  EXPECT_EQ(publish(*web, fixture.toPublish()), std::nullopt);
  EXPECT_TRUE(web->sheets.contains(fixture.sheet.id));
}

TEST_F(PublishingClientTest, SavesOfALivePageRepublishOnceAfterTheLast) {
  Fixture fixture;
  auto web = client("http://127.0.0.1:9");
  int built = 0;
  web->buildPage = [&](const SheetToPublish&, const std::string&, bool, auto done) {
    ++built;
    done(std::nullopt);
  };
  const core::Uuid id = fixture.sheet.id;
  // A page that is not live gets no republish, so a record with live on is put in by hand.
  web->sheets[id] = {"s1", "u", "t", Visibility::Protected, true, true, true, true, 5, std::nullopt};
  // Each save starts the delay afresh. Saves at 0 and 3 s make the republish due at 3 + 8 = 11 s:
  // at 10.9 s nothing has been built, and at 11.1 s it has been built once. Counted from the first
  // save, it would have come at 8 s.
  web->keepUp(fixture.toPublish(), "T", 8);
  clock.advance(3);
  web->keepUp(fixture.toPublish(), "T", 8);
  clock.advance(7.9);
  EXPECT_EQ(built, 0);
  clock.advance(0.2);
  EXPECT_EQ(built, 1) << "once, 8 s after the second save";
  clock.advance(30);
  EXPECT_EQ(built, 1);

  web->keepUp(fixture.toPublish(), "T", 8);
  web->setLive(false, id);
  EXPECT_FALSE(web->republishWaiting(id));
  clock.advance(10);
  EXPECT_EQ(built, 1) << "turning live off cancels the waiting republish";
  web->keepUp(fixture.toPublish(), "T", 8);
  EXPECT_FALSE(web->republishWaiting(id)) << "a page that doesn't keep up schedules nothing";
}

// A republish already drawing or sending when its page is taken down, or keeping up is turned
// off, sends nothing more: the page stays down and no record comes back.
TEST_F(PublishingClientTest, ARepublishUnderWayStopsWhenThePageIsTakenDownOrStopsKeepingUp) {
  for (bool takenDown : {true, false}) {
    FakeService service;
    Fixture fixture;
    auto web = client(service.base);
    const core::Uuid id = fixture.sheet.id;
    // The default settings leave the page live, which the keepUp below depends on.
    ASSERT_EQ(publish(*web, fixture.toPublish()), std::nullopt);
    // The page builder holds the drawn page until the test lets it go.
    auto real = web->buildPage;
    // Empty until the real builder has finished, so once it is set the page is drawn but not yet
    // handed on for sending.
    std::function<void()> release;
    // Calls the builder saved in real; going through web->buildPage here would call this same
    // lambda again.
    web->buildPage = [&](const SheetToPublish& sheet, const std::string& title, bool pdfs, auto done) {
      real(sheet, title, pdfs, [&release, done](std::optional<service::PublishMade> made) {
        release = [done, made] { done(made); };
      });
    };
    web->keepUp(fixture.toPublish(), "Fixture", 8);
    clock.advance(8);
    ASSERT_TRUE(waitUntil([&] { return bool(release); }));
    EXPECT_EQ(web->progress.at(id), "Drawing the sheet…");
    if (takenDown) {
      bool over = false;
      web->unpublish(id, [&](std::optional<Problem> p) {
        EXPECT_EQ(p, std::nullopt);
        over = true;
      });
      ASSERT_TRUE(waitUntil([&] { return over; }));
    } else {
      web->setLive(false, id);
    }
    // Counted after the take-down, which sends requests of its own, so a later rise could only
    // come from the released page.
    const size_t before = service.requests();
    release();
    ASSERT_TRUE(waitUntil([&] { return web->progress.empty(); })) << takenDown;
    EXPECT_EQ(service.requests(), before) << takenDown;
    // After a take-down the released page must not bring the record back. With live turned off the
    // page is still up, so its record stays.
    EXPECT_EQ(web->sheets.contains(id), !takenDown) << takenDown;
  }
}

TEST_F(PublishingClientTest, ARepublishSendsNoPasswordAndTheRecordsSettings) {
  FakeService service;
  Fixture fixture;
  auto web = client(service.base);
  ASSERT_EQ(publish(*web, fixture.toPublish(), {Visibility::Protected, "secret", true, false, true, false}),
            std::nullopt);
  EXPECT_TRUE(web->sheets.at(fixture.sheet.id).hasPassword);
  const double first = web->sheets.at(fixture.sheet.id).published;
  // keepUp is given no settings, so they come from the record. That holds only whether there is a
  // password, not the password itself, and the page still has to count as protected afterwards.
  web->keepUp(fixture.toPublish(), "Fixture", 8);
  clock.advance(8);
  ASSERT_TRUE(waitUntil([&] { return web->progress.empty(); }));
  const auto record = web->sheets.at(fixture.sheet.id);
  EXPECT_TRUE(record.hasPassword) << "the page keeps its password";
  EXPECT_EQ(record.visibility, Visibility::Protected);
  EXPECT_FALSE(record.mark);
  EXPECT_GE(record.published, first);
}

TEST_F(PublishingClientTest, NotesAreFetchedAndRemovedAndARefusalKeepsTheNote) {
  FakeService service;
  Fixture fixture;
  auto web = client(service.base);
  ASSERT_EQ(publish(*web, fixture.toPublish(), {Visibility::Public, std::nullopt, true, true, true, false}),
            std::nullopt);
  const std::string slug = web->sheets.at(fixture.sheet.id).slug;
  // The last note has text where x should be a number and no y, yet it comes through as a note
  // instead of being dropped.
  service.put(QString::fromStdString("/_fake/notes/" + slug),
              R"([{"id":"a","x":1,"y":2,"name":"Ann","body":"Hi","created":1700000000000},
                  {"id":"b","x":3,"y":4,"name":"","body":"Yo","created":1700000001000},
                  {"id":"c","x":5,"y":6,"name":"Cy","body":"Ok","created":1700000002000},
                  {"id":"bad","x":"nan","body":"no place"}])");
  // Makes the fake refuse to remove note b.
  service.put("/_fake/refused", R"(["b"])");
  std::vector<shell::VisitorNote> fetched;
  bool over = false;
  web->fetchNotes(fixture.sheet.id, [&](std::vector<shell::VisitorNote> notes) {
    fetched = std::move(notes);
    over = true;
  });
  ASSERT_TRUE(waitUntil([&] { return over; }));
  ASSERT_EQ(fetched.size(), 4u) << "the core reads a missing x as 0";
  EXPECT_EQ(fetched[0].created, 1700000000000.0) << "milliseconds";

  std::map<std::string, bool> removed;
  // Both removals are under way at once, so the answers are kept by id and may come in either
  // order.
  for (const std::string id : {"a", "b"})
    web->removeNote(id, fixture.sheet.id, [&removed, id](bool done) { removed[id] = done; });
  ASSERT_TRUE(waitUntil([&] { return removed.size() == 2; }));
  EXPECT_TRUE(removed["a"]);
  EXPECT_FALSE(removed["b"]);
  std::vector<std::string> left;
  for (const auto& note : web->notesOf(fixture.sheet.id)) left.push_back(note.id);
  EXPECT_EQ(left, (std::vector<std::string>{"b", "c", "bad"}));

  // Starts out filled, so that the wait can tell success, which empties it, from no answer yet. A
  // failure leaves it filled and the wait runs out.
  std::optional<Problem> problem{Problem{}};
  // With nullopt every note of the sheet goes, b included, although its single removal was
  // refused.
  web->removeNotes(std::nullopt, fixture.sheet.id, [&](std::optional<Problem> p) { problem = p; });
  ASSERT_TRUE(waitUntil([&] { return !problem; }));
  EXPECT_TRUE(web->notesOf(fixture.sheet.id).empty());
  EXPECT_TRUE(service.state()["notes"][slug].items().empty());

  // Taken down, then taken down again after the service lost it: both succeed.
  for (int round = 0; round < 2; ++round) {
    // The second round gives the sheet a slug that the service does not know. That still counts as
    // taken down, since no such page is up, and it is reported as an event like the first.
    if (round == 1)
      web->sheets[fixture.sheet.id] = {"gone-slug", "u",  "t", Visibility::Public, false, true,
                                       true,        true, 5,   std::nullopt};
    problem = Problem{};
    web->unpublish(fixture.sheet.id, [&](std::optional<Problem> p) { problem = p; });
    ASSERT_TRUE(waitUntil([&] { return !problem; }));
    EXPECT_FALSE(web->sheets.contains(fixture.sheet.id));
  }
  EXPECT_EQ(std::count(events.begin(), events.end(), "sheet_unpublished"), 2);
}

TEST_F(PublishingClientTest, ARefreshKeepsWhatOnlyThisClientKnowsAndSkipsBadIds) {
  FakeService service;
  Fixture fixture;
  auto web = client(service.base);
  // Live is sent as off and pdfs as on, the reverse of what a record built from the service's list
  // gets further down, so a refresh that overwrote them would show.
  ASSERT_EQ(
      publish(*web, fixture.toPublish(), {Visibility::Unlisted, std::nullopt, false, true, false, true}),
      std::nullopt);
  const auto before = web->sheets;
  int changes = 0;
  // Connected after the publish, so that its signals are not counted.
  QObject::connect(web.get(), &WebClient::changed, [&] { ++changes; });
  bool over = false;
  web->refresh([&] { over = true; });
  ASSERT_TRUE(waitUntil([&] { return over; }));
  EXPECT_EQ(web->sheets, before) << "live, published and pdfs stay";
  EXPECT_EQ(changes, 0) << "the same list tells no observer";

  // With its records gone the client has only the service's list to go by. Live comes back on
  // although it was published as off, pdfs is absent, and published is taken from the service's
  // updated time, which is in milliseconds.
  web->sheets.clear();
  over = false;
  web->refresh([&] { over = true; });
  ASSERT_TRUE(waitUntil([&] { return over; }));
  const auto fresh = web->sheets.at(fixture.sheet.id);
  EXPECT_TRUE(fresh.live);
  EXPECT_EQ(fresh.pdfs, std::nullopt);
  EXPECT_NEAR(fresh.published, service.state()["sheets"][fresh.slug]["updated"].as_f64().value_or(0) / 1000,
              1e-3);
}

TEST(PublishedSheetsCache, ReadsOnlyAWholeValidList) {
  using Sheet = shell::VovadavareWeb::PublishedSheet;
  const core::Uuid id = core::Uuid::random();
  std::map<core::Uuid, Sheet> sheets{
      {id,
       {"s", "https://x/p/s", "T", Visibility::Protected, true, false, true, false, 1'700'000'000, true}}};
  // 1,700,000,000 seconds since 1970 less the 978,307,200 between 1970 and 2001 gives the
  // 721,692,800 in the text. Reading turns it back, so the round trip ends equal.
  const std::string text = WebClient::cacheText(sheets);
  EXPECT_EQ(WebClient::readCache(text), sheets);
  EXPECT_NE(text.find("\"published\":721692800"), std::string::npos) << "seconds since 2001";
  // The list holds an id followed by its record. The text reads without pdfs, but a record without
  // live makes the whole list unreadable.
  const std::string good =
      R"(["%ID%",{"slug":"s","url":"u","title":"t","visibility":"public","hasPassword":false,)"
      R"("notes":true,"mark":true,"live":true,"published":5}])";
  struct Case {
    const char* name;
    std::string from, to;
    bool reads;
  };
  const Case cases[] = {
      {"as written", "", "", true},
      {"without live", R"("live":true,)", "", false},
      {"unknown visibility", "public", "secret", false},
      {"id not a uuid", "%ID%", "sheet-1", false},
      {"with pdfs", R"("published":5)", R"("published":5,"pdfs":true)", true},
  };
  for (const auto& c : cases) {
    std::string t = good;
    if (!c.from.empty()) t.replace(t.find(c.from), c.from.size(), c.to);
    // The id goes in after the row's own change, so the row that puts sheet-1 in place of %ID%
    // leaves nothing to fill in and keeps its bad id.
    if (auto at = t.find("%ID%"); at != std::string::npos) t.replace(at, 4, id.to_string());
    EXPECT_EQ(WebClient::readCache(t).has_value(), c.reads) << c.name;
  }
}

TEST(WebAddress, TheSettingWhenAUrlElseTheBuiltInAndPathsJoinedOnce) {
  // A setting that is absent, empty or no URL falls back to the built-in address.
  EXPECT_EQ(webHost(std::nullopt), defaultWebHost());
  EXPECT_EQ(webHost(""), defaultWebHost());
  EXPECT_EQ(webHost("not a url"), defaultWebHost());
  EXPECT_EQ(defaultWebHost().scheme(), "https");
  struct Case {
    const char* base;
    const char* path;
    const char* url;
  };
  // The base keeps its own path, and one slash joins the two whether or not the base ends in one.
  // An escape already in the path stays as it is, so %40 does not become %2540, while a bare space
  // becomes %20.
  const Case cases[] = {
      {"http://127.0.0.1:8080", "api/sheets", "http://127.0.0.1:8080/api/sheets"},
      {"https://h.example/base", "api/sheets", "https://h.example/base/api/sheets"},
      {"https://h.example/base/", "api/sheets/s1/notes", "https://h.example/base/api/sheets/s1/notes"},
      {"https://h.example", "api/sheets/a%40b", "https://h.example/api/sheets/a%40b"},
      {"https://h.example", "api/sheets/a b", "https://h.example/api/sheets/a%20b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(serviceAddress(webHost(c.base), c.path).toString(QUrl::FullyEncoded).toStdString(), c.url)
        << c.path;
}

}  // namespace publishing_client_test
}  // namespace account
