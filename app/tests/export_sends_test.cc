// The export panel's sends over a controller, against loopback Zotero and Readwise: sources saved
// into Zotero and their cards linked, quotes sent to Readwise through its waits, and Save to Reader.
#include <gtest/gtest.h>

#include "app/outsidehooks/OutsideHooks.h"
#include "app/tests/export_fixture.h"

namespace export_sends_test {

using exporting::ExportModel;
using exporttest::cardFor;
using sheets::Card;
using sheets::SheetImage;

// Each test queues JSON answers in `fake`, opens a tab with things on the sheet, starts a send on
// the controller and lets settle run until the model or the hint line shows the outcome. Answers
// have to be queued before show, because opening the Zotero tab already asks for the collection
// and looks up sources. Outcomes are read from the model's flash and stamp, the hint line, the
// cards on the canvas, and the events, sounds and requests that the fixture records.
class ExportSends : public exporttest::WithOutside {
 protected:
  // Reads the card from the canvas by id, since a send changes the controller's images and not the
  // test's own copies. The id has to belong to a thing with a card; an id that isn't on the canvas
  // gets a blank card.
  const Card& cardOf(const sheets::Uuid& id) {
    for (const auto& image : zazez->canvas().model.images())
      if (image.id == id) return *image.card;
    static Card none;
    return none;
  }
  std::string hint() const { return zazez->hintLine().text().value_or(""); }
};

// The key stands both on the item and inside its data. Arguments are spliced into the JSON
// unescaped, so they must hold no quotes or backslashes.
std::string zoteroItem(const std::string& key, const std::string& title, const std::string& doi) {
  return R"({"key": ")" + key + R"(", "data": {"key": ")" + key +
         R"(", "itemType": "journalArticle", "title": ")" + title + R"(", "DOI": ")" + doi + R"("}})";
}

TEST_F(ExportSends, ZoteroSavesTheSourcesStampsTheCollectionAndLinksFoundCards) {
  SheetImage a = cardFor(Card::Kind::paper, "https://doi.org/10.1000/abc", "Tides");
  SheetImage b = cardFor(Card::Kind::paper, "https://doi.org/10.1000/def", "Winds");
  // Answers on one route are used in order. The two empty lists go to the lookups made as the tab
  // opens, one for each source, so both count as new; the next two go to the lookups after the
  // save, which give KA and KB. The first DOI comes back as ABC for a link with abc, so matching
  // must ignore case.
  fake.queue(R"({"POST /connector/getSelectedCollection": [{"status": 200, "json":
                   {"id": 5, "libraryID": 1, "targets": [{"id": "L1", "name": "My Library"},
                                                         {"id": "C5", "name": "Reading", "level": 1}]}}],
                 "GET /api/users/0/items/top": [{"status": 200, "json": []}, {"status": 200, "json": []},
                   {"status": 200, "json": [)" +
             zoteroItem("KA", "Tides", "10.1000/ABC") + R"(]}, {"status": 200, "json": [)" +
             zoteroItem("KB", "Winds", "10.1000/def") + R"(]}],
                 "POST /connector/saveItems": [{"status": 201}],
                 "POST /connector/updateSession": [{"status": 200}]})");
  show({a, b}, ExportModel::Tab::zotero);
  // Three requests are the collection and both opening lookups. Sending sooner could let a lookup
  // that is still due take an answer meant for after the save.
  ASSERT_TRUE(settle([&] { return model().target() == "C5" && fake.log().size() >= 3; }));
  ASSERT_EQ(model().chosen().size(), 2u);
  // Stray commas and blanks are there to be dropped: the update below must carry just "reading,
  // method".
  model().setTags(", reading,, method , ");
  zazez->sendToZotero();
  // Checked before settle runs, so the send must mark itself busy at once and not when the first
  // answer comes.
  EXPECT_TRUE(model().busy());
  ASSERT_TRUE(settle([&] { return !model().busy(); }));
  ASSERT_TRUE(model().currentStamp());
  EXPECT_EQ(model().currentStamp()->words, "IN ZOTERO");
  EXPECT_EQ(model().currentStamp()->detail, "2 sources · Reading");
  EXPECT_EQ(cardOf(a.id).zotero, "KA");
  EXPECT_EQ(cardOf(b.id).zotero, "KB");
  EXPECT_EQ(hint(), "In Zotero · Reading · double-click a card for its details");
  core::json::Value update;
  // Keeps the body of the last updateSession request, the one that carries the chosen collection
  // and the tags.
  for (const auto& entry : fake.log())
    if (entry["path"].as_string() == "/connector/updateSession")
      update = *core::json::parse(*entry["body"].as_string());
  EXPECT_EQ(update["target"].as_string(), "C5");
  EXPECT_EQ(update["tags"].as_string(), "reading, method");
  EXPECT_NE(std::find(events.begin(), events.end(), "exported count=2 format=zotero to=zotero"),
            events.end());
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), "thunk@1.0"), sounds.end());
}

TEST_F(ExportSends, ZoteroClosedFlashesItsOwnTextAndLeavesTheCards) {
  SheetImage a = cardFor(Card::Kind::paper, "https://doi.org/10.1000/abc", "Tides");
  // Nothing is expected to listen on port 1, so the connection fails as it would with Zotero
  // closed. It is set before show because the tab asks Zotero as it opens.
  defaults->setText("zoteroLocalAddress", "http://127.0.0.1:1");
  show({a}, ExportModel::Tab::zotero);
  ASSERT_TRUE(settle([&] { return model().zoteroTrouble().has_value(); }));
  zazez->sendToZotero();
  ASSERT_TRUE(settle([&] { return !model().busy(); }));
  EXPECT_EQ(model().flash(), "Open Zotero, then try again");
  EXPECT_FALSE(cardOf(a.id).zotero);
}

TEST_F(ExportSends, LinkingASourceTheLibraryHoldsRebuildsItsCardsFromTheItem) {
  SheetImage a = cardFor(Card::Kind::paper, "https://doi.org/10.1000/abc", "Tides");
  SheetImage b = cardFor(Card::Kind::paper, "https://doi.org/10.1000/zzz", "Winds");
  // The first lookup finds KA and the second finds nothing, so of the two sources only Tides is in
  // the library.
  fake.queue(
      R"({"POST /connector/getSelectedCollection": [{"status": 200, "json": {"libraryID": 1, "targets": []}}],
                 "GET /api/users/0/items/top": [{"status": 200, "json": [)" +
      zoteroItem("KA", "Tides", "10.1000/abc") + R"(]}, {"status": 200, "json": []}]})");
  show({a, b}, ExportModel::Tab::zotero);
  // Waits for the third request as well as the first find, so that the lookup for Winds has also
  // been made before linking starts.
  ASSERT_TRUE(settle([&] { return fake.log().size() >= 3 && !model().inLibrary().empty(); }));
  ASSERT_EQ(model().inLibrary().size(), 1u);
  const auto sources = model().sources();  // linking renews the model's list
  for (const auto& source : sources) zazez->linkSourceToZotero(source);
  EXPECT_EQ(cardOf(a.id).zotero, "KA");
  EXPECT_FALSE(cardOf(b.id).zotero) << "a source the library lacks changes nothing";
  EXPECT_EQ(model().flash(), "Linked to Zotero");
  // The loop asks for both sources, yet one event is expected: the source without an item must not
  // report a link.
  EXPECT_EQ(std::count(events.begin(), events.end(), "zotero_linked"), 1);
}

TEST_F(ExportSends, ReadwiseWaitsOutABusyAnswerAndMarksEachQuoteItTook) {
  SheetImage q1 = quote("The tide turns."), q2 = quote("Wind rises."), q3 = quote("Salt stays.");
  auto added = [](int id) {
    return R"({"status": 200, "json": [{"modified_highlights": [)" + std::to_string(id) + "]}]}";
  };
  // Four answers for three quotes: the second quote is refused once with a 30 second wait and then
  // taken as highlight 2, so the third quote gets 3.
  fake.queue(R"({"POST /api/v2/highlights/": [)" + added(1) +
             R"(, {"status": 429, "headers": {"Retry-After": "30"}}, )" + added(2) + ", " + added(3) + "]}");
  show({q1, q2, q3}, ExportModel::Tab::readwise);
  ASSERT_TRUE(settle([&] { return model().chosenQuotes().size() == 3; }));
  std::vector<std::string> flashes;
  // Attached before the send, because the wait's flash may be gone by the time the send ends.
  // Changes that clear the flash are left out of the list.
  model().observe([&](ExportModel::Field field) {
    if (field == ExportModel::Field::flash && model().flash()) flashes.push_back(*model().flash());
  });
  const double start = clock.now();
  zazez->sendToReadwise();
  ASSERT_TRUE(settle([&] { return !model().busy(); }));
  // The pause is measured on the fixture's clock, and must be at least what Retry-After asked for.
  EXPECT_GE(clock.now() - start, 30);
  EXPECT_EQ(flashes, std::vector<std::string>{"Readwise asked us to slow down · carrying on in 30 seconds"});
  ASSERT_TRUE(model().currentStamp());
  EXPECT_EQ(model().currentStamp()->words, "IN READWISE");
  EXPECT_EQ(model().currentStamp()->detail, "3 highlights");
  EXPECT_EQ(cardOf(q1.id).readwise, 1);
  EXPECT_EQ(cardOf(q3.id).readwise, 3);
  auto log = fake.log();
  std::string asked;
  for (const auto& entry : log)
    asked += std::string(*entry["method"].as_string()) + " " + std::string(*entry["path"].as_string()) + " " +
             std::string(*entry["body"].as_string()) + "\n";
  // Three quotes and one repeat make four requests; a failure prints them all. Entry 1 is the
  // refused request, so it has to carry the second quote.
  ASSERT_EQ(log.size(), 4u) << asked;
  EXPECT_EQ((*core::json::parse(*log[1]["body"].as_string()))["highlights"].at(0)["text"].as_string(),
            "Wind rises.");
}

TEST_F(ExportSends, ReadwiseStoppingHalfwayKeepsWhatItTookAndSaysSo) {
  struct Case {
    std::string answers;
    std::string flash;
    int marked;
  };
  // One answer serves one quote. With 200, 200, 500 the first two quotes are marked and the third
  // is not. A single 401 is queued for three quotes because a refused key must end the send at
  // once. Empty lists mean that Readwise added nothing, so no card gets an id.
  const Case cases[] = {
      {R"([{"status": 200, "json": [{"modified_highlights": [1]}]}, {"status": 200, "json": [{"modified_highlights": [2]}]}, {"status": 500}])",
       "2 added, then Readwise stopped answering · try again for the rest", 2},
      {R"([{"status": 401}])",
       "Readwise didn't take the key · copy it again from 127.0.0.1:PORT/access_token", 0},
      {R"([{"status": 200, "json": []}, {"status": 200, "json": []}, {"status": 200, "json": []}])",
       "Readwise had them already", 0},
  };
  for (const Case& c : cases) {
    // Starts each case afresh, so that nothing queued for the case before answers this one.
    fake.clear();
    fake.queue(R"({"POST /api/v2/highlights/": )" + c.answers + "}");
    SheetImage q1 = quote("One."), q2 = quote("Two."), q3 = quote("Three.");
    show({q1, q2, q3}, ExportModel::Tab::readwise);
    zazez->sendToReadwise();
    ASSERT_TRUE(settle([&] { return !model().busy(); }));
    std::string flash = c.flash;
    // The fake server's port is known only at run time, so the table holds PORT as a mark to be
    // replaced here.
    if (auto at = flash.find("PORT"); at != std::string::npos)
      flash.replace(at, 4, std::to_string(fake.port));
    EXPECT_EQ(model().flash(), flash) << c.answers;
    // Counts the marked cards, each has_value adding 0 or 1, so the 500 case must come to 1 + 1 +
    // 0 = 2.
    EXPECT_EQ(int(cardOf(q1.id).readwise.has_value()) + int(cardOf(q2.id).readwise.has_value()) +
                  int(cardOf(q3.id).readwise.has_value()),
              c.marked)
        << c.answers;
  }
}

TEST_F(ExportSends, SaveToReaderHintsWhatReaderDid) {
  struct Case {
    const char* answer;
    std::optional<std::string> title;
    const char* hint;
  };
  // Status 201 is a new page and 200 one that Reader had. Without a title the hint falls back to
  // the link's host.
  const Case cases[] = {
      {R"({"status": 201})", "A page", "Saved to Reader · A page"},
      {R"({"status": 201})", std::nullopt, "Saved to Reader · example.org"},
      {R"({"status": 200})", "A page", "It's in your Reader already"},
      {R"({"status": 403})", "A page",
       "Readwise didn't take the key · copy it again from 127.0.0.1:PORT/access_token"},
  };
  for (const Case& c : cases) {
    fake.queue(std::string(R"({"POST /api/v3/save/": [)") + c.answer + "]}");
    zazez->saveToReader("https://example.org/read", c.title);
    // The waiting hint must be up as soon as the call returns, before any answer is handled.
    EXPECT_EQ(hint(), "Saving to Reader…");
    std::string wanted = c.hint;
    if (auto at = wanted.find("PORT"); at != std::string::npos)
      wanted.replace(at, 4, std::to_string(fake.port));
    EXPECT_TRUE(settle([&] { return hint() == wanted; })) << hint();
  }
  EXPECT_NE(std::find(events.begin(), events.end(), "reader_saved new=true"), events.end());
}

// Showing a card in Zotero opens its item there and the zazez gives way; without Zotero, a hint only.
TEST_F(ExportSends, ShowInZoteroOpensTheItemAndTheZazezGivesWay) {
  std::vector<std::string> opened;
  bool installed = false;
  // Captured by reference, so setting `installed` to true further down changes the answer without
  // replacing the service.
  zazez->services().zoteroInstalled = [&] { return installed; };
  // Only records the link, so the test opens no other program.
  zazez->services().openOutside = [&](const std::string& link) { opened.push_back(link); };
  shell::openedOutsideHook = [this] { zazez->closeForOutside(); };
  // The hook is a global that captures this fixture. The destructor clears it even when an ASSERT
  // returns early, so no later test calls into a fixture that is gone.
  struct Unhook {
    ~Unhook() { shell::openedOutsideHook = nullptr; }
  } unhook;
  zazez->slide(1);
  // The slide runs on the fake clock, so time has to pass before the zazez counts as open; the
  // same goes for closing below.
  clock.advance(2);
  ASSERT_TRUE(zazez->slider().isOpen());

  zazez->showInZotero("ABCD1234");
  EXPECT_EQ(hint(), "Zotero isn't on this computer · get it at zotero.org");
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(std::count(events.begin(), events.end(), "zotero_opened"), 0);
  EXPECT_TRUE(zazez->slider().isOpen());

  installed = true;
  zazez->showInZotero("ABCD1234");
  EXPECT_EQ(opened, std::vector<std::string>{"zotero://select/library/items/ABCD1234"});
  EXPECT_EQ(std::count(events.begin(), events.end(), "zotero_opened"), 1);
  clock.advance(2);
  EXPECT_FALSE(zazez->slider().isOpen()) << "the zazez slides shut for Zotero";
}

}  // namespace export_sends_test
