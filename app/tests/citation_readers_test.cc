// BibTeX and RIS read into cards, dropped and pasted onto the canvas, and the DOI resolver's
// record of a paper.
#include <gtest/gtest.h>

#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <filesystem>

#include "app/canvas/CanvasModel.h"
#include "app/cards/DOIRecords.h"
#include "app/platform/Fakes.h"
#include "app/sheets/SheetPictures.h"
#include "app/tests/fake_service.h"
#include "app/tests/qt_support.h"
#include "app/zotero/BibTeXReader.h"
#include "core/json/reader.h"

namespace citations {
namespace citation_readers_test {

namespace fs = std::filesystem;
using sheets::Card;

// `count` BibTeX entries, each with its own title.
std::string bibOf(int count) {
  std::string text;
  // Numbers start at 1, so bibOf(3) titles its entries Paper number 1 to Paper number 3. A kept
  // prefix and its order can then be read off the titles.
  for (int i = 1; i <= count; ++i)
    text += "@article{paper" + std::to_string(i) + ",\n  title = {Paper number " + std::to_string(i) +
            "},\n  author = {Lovelace, Ada},\n  journal = {Journal of Things},\n  year = {2020}\n}\n\n";
  return text;
}

std::vector<std::string> titles(const canvas::CitationReader::Read& read) {
  std::vector<std::string> out;
  for (const auto& [card, link] : read.cards) out.push_back(card.title);
  return out;
}

// Runs a table of texts through the reader. Fields a case leaves as nullopt are not compared, so
// nullopt means "not checked here" and not "expected to be missing".
TEST(CitationCards, TextsBecomeCardsWithTheirLinksAndCount) {
  struct Case {
    const char* name;
    std::string text;
    // How many cards come back, then how many entries the text held. They differ once the reader
    // stops keeping: 250 entries give 200 cards and a total of 250.
    size_t cards, total;
    std::string format;
    std::string title;
    std::optional<std::vector<std::string>> byline;  // of the first card
    std::optional<std::string> link;                 // of the first card
  };
  const Case cases[] = {
      {"250 entries: the first 200, with the count", bibOf(250), 200, 250, "BibTeX", "Paper number 1",
       std::nullopt, std::nullopt},
      {"exactly 200 are kept whole", bibOf(200), 200, 200, "BibTeX", "Paper number 1", std::nullopt,
       std::nullopt},
      {"one RIS reference", "TY  - JOUR\nTI  - Tides of the North\nAU  - Curie, Marie\nPY  - 2001\nER  - \n",
       1, 1, "RIS", "Tides of the North", std::nullopt, std::nullopt},
      {"no title: Untitled", "@misc{k, author = {Lovelace, Ada}, year = {2001}}", 1, 1, "BibTeX", "Untitled",
       std::nullopt, std::nullopt},
      {"a family name alone and an institution stand as they are",
       "@book{k, title = {Moon Atlas}, author = {Hypatia and {Royal Society}}}", 1, 1, "BibTeX", "Moon Atlas",
       std::vector<std::string>{"Hypatia", "Royal Society"}, std::nullopt},
      {"a DOI comes before the URL",
       "@article{k, title = {Both}, doi = {10.1000/both}, url = {https://example.org/both}}", 1, 1, "BibTeX",
       "Both", std::nullopt, "https://doi.org/10.1000/both"},
      {"a URL alone is the link", "@misc{k, title = {Page}, url = {https://example.org/page}}", 1, 1,
       "BibTeX", "Page", std::nullopt, "https://example.org/page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = BibTeXReader::cards(c.text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cards.size(), c.cards);
    EXPECT_EQ(read->entries, c.total);
    EXPECT_EQ(read->format, c.format);
    // front() on an empty vector is undefined, so this has to stop the test before the first card
    // is read.
    ASSERT_FALSE(read->cards.empty());
    const auto& [card, link] = read->cards.front();
    EXPECT_EQ(card.title, c.title);
    EXPECT_FALSE(card.zotero) << "a file's entry is no library item";
    if (c.byline) EXPECT_EQ(card.authors, c.byline);
    if (c.link) EXPECT_EQ(link, c.link);
  }
  // The table looks at first cards alone; this checks that the later ones follow in the order of
  // the text.
  EXPECT_EQ(titles(*BibTeXReader::cards(bibOf(3))),
            (std::vector<std::string>{"Paper number 1", "Paper number 2", "Paper number 3"}));
}

TEST(CitationCards, TextThatIsNoReferenceGivesNone) {
  // Besides empty text and prose, this tries a BibTeX entry cut off after its brace and a RIS type
  // line with nothing after it: a recognisable opening is not enough to make a card.
  for (const char* text : {"", "Just some words about tides.", "@article{", "TY  - JOUR\n"})
    EXPECT_FALSE(BibTeXReader::cards(text)) << text;
}

class CitationDrops : public ::testing::Test {
 protected:
  CitationDrops() {
    apptest::ensureApp();
    // The working folder is a static setting shared by the whole process, so it must be pointed at
    // this test's own folder before the model handles any files.
    sheets::Pictures::setWorkingFolder(work.path().toStdString());
    m.setBounds({1000, 800});
    m.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
    m.beginChange();
  }
  // A destructor's body runs before the members are destroyed, so the shared setting stops naming
  // the temporary folder before QTemporaryDir deletes it.
  ~CitationDrops() override { sheets::Pictures::setWorkingFolder(""); }
  // Writes the bytes under the given name and returns the full path. The QFile closes as the
  // function ends, so the content is on disk before the caller hands the path on. EXPECT is used
  // because gtest's ASSERT macros cannot return from a function that gives back a value.
  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = files.path().toStdString() + "/" + name;
    QFile out(QString::fromStdString(path));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }
  // Images without a card are skipped, so the size of the result counts cards, in the model's own
  // image order.
  std::vector<std::string> cardTitles() const {
    std::vector<std::string> out;
    for (const auto& image : m.images())
      if (image.card) out.push_back(image.card->title);
    return out;
  }
  // Input files are kept apart from the working folder, so what a test drops never starts out
  // inside it.
  QTemporaryDir work, files;
  platform::FakeClock clock;
  // Built from the clock, so it has to be declared after it: members are constructed in order of
  // declaration.
  canvas::CanvasModel m{clock};
  std::vector<std::string> hints;
};

TEST_F(CitationDrops, ABibFileOf250PlacesTheFirst200AtTheDropPoint) {
  m.addFiles({file("refs.bib", bibOf(250))}, QPointF(40, -30));
  ASSERT_EQ(m.images().size(), 200u);
  const auto& f = m.images().front().frame;
  // The drop point is the middle of the first card, not its corner. A card 200 wide dropped at x =
  // 40 would have its left edge at -60.
  EXPECT_NEAR(f.x + f.w / 2, 40, 1e-9);
  EXPECT_NEAR(f.y + f.h / 2, -30, 1e-9);
  EXPECT_FALSE(m.images().front().file) << "the file itself is not kept";
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back(), "The first 200 of 250 in refs.bib · double-click for its details");
}

TEST_F(CitationDrops, TheSameFileTurnedIntoRISGivesCardsOfTheSameTitles) {
  if (!fs::exists("/usr/bin/bib2xml") || !fs::exists("/usr/bin/xml2ris")) GTEST_SKIP() << "no bibutils";
  std::string bib = file("refs.bib", bibOf(30));
  QProcess toXml, toRis;
  // The pipe from one process to the other has to be set up before either starts.
  toXml.setStandardOutputProcess(&toRis);
  toXml.start("/usr/bin/bib2xml", {QString::fromStdString(bib)});
  toRis.start("/usr/bin/xml2ris", {});
  ASSERT_TRUE(toXml.waitForFinished(20000));
  toRis.closeWriteChannel();
  ASSERT_TRUE(toRis.waitForFinished(20000));
  std::string ris = toRis.readAllStandardOutput().toStdString();
  // Checks the converter's output first, so that a failed conversion is not mistaken for a reader
  // that finds no cards.
  ASSERT_NE(ris.find("TY  - "), std::string::npos) << ris;

  m.addFiles({bib}, QPointF(0, 0));
  auto fromBib = cardTitles();
  ASSERT_EQ(fromBib.size(), 30u);
  // A second canvas keeps the RIS cards apart from the BibTeX ones. It reports into the same hints
  // list, so the last hint there belongs to the RIS file.
  canvas::CanvasModel other{clock};
  other.setBounds({1000, 800});
  other.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
  other.beginChange();
  other.addFiles({file("refs.ris", ris)}, QPointF(0, 0));
  std::vector<std::string> fromRis;
  for (const auto& image : other.images())
    if (image.card) fromRis.push_back(image.card->title);
  EXPECT_EQ(fromRis, fromBib);
  EXPECT_EQ(hints.back(), "30 cards from refs.ris · double-click for its details");
}

TEST_F(CitationDrops, PastedReferencesBecomeCardsThroughTheReaders) {
  BibTeXReader::Readers readers;
  // Pasting is tested with the readers handed to the model first; the tests that drop files get
  // their cards without this call.
  m.setCitations(&readers);
  QMimeData data;
  data.setText("TY  - JOUR\nTI  - Tides of the North\nAU  - Curie, Marie\nER  - \n");
  m.pasteFrom(data);
  EXPECT_EQ(cardTitles(), std::vector<std::string>{"Tides of the North"});
  EXPECT_EQ(hints.back(),
            "From RIS · Tides of the North · double-click for its details · ⇧⌘V pastes it as words");
}

// --- the DOI resolver ----------------------------------------------------------------------------

// Answers each request with the next queued body and remembers the paths asked for.
class Resolver : public QTcpServer {
 public:
  // Listens on a port the system picks, which base() then reports. Answers go out from Qt's event
  // loop, so a request is served while the test waits in lookUp.
  Resolver() {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      // One newConnection signal may stand for several waiting connections, so the queue is
      // emptied.
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          QByteArray request = socket->readAll();
          // The first line of a request reads like "GET /10.1000/long HTTP/1.1"; split at spaces,
          // item 1 is the path, still percent-encoded as it was sent.
          paths.push_back(request.left(request.indexOf("\r\n")).split(' ').value(1).toStdString());
          // Takes a copy, since the next line erases the queued answer. With nothing queued the
          // reply is an empty 404.
          auto [status, type, body] = answers.empty() ? Answer{404, "text/plain", ""} : answers.front();
          if (!answers.empty()) answers.erase(answers.begin());
          socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
                        "\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
          // Closes after the pending bytes are written, so a long body still goes out whole.
          socket->disconnectFromHost();
        });
      }
    });
  }
  struct Answer {
    int status;
    QByteArray type, body;
  };
  std::string base() const { return "http://127.0.0.1:" + std::to_string(serverPort()) + "/"; }
  std::vector<Answer> answers;
  std::vector<std::string> paths;
};

// Turns the callback into a plain return value. The outer optional says whether the callback has
// run, the inner one whether it brought a record. A timeout also returns nullopt, but fails the
// expectation on the way.
std::optional<std::string> lookUp(cards::LinkCards::NetworkDOIRecords& records, const std::string& doi) {
  std::optional<std::optional<std::string>> got;
  records.recordForDOI(doi, [&](std::optional<std::string> record) { got = record; });
  EXPECT_TRUE(apptest::waitUntil([&] { return got.has_value(); }));
  return got.value_or(std::nullopt);
}

TEST(DOIRecords, TheFirstEntryAnswersWithoutItsCitationKey) {
  apptest::ensureApp();
  Resolver resolver;
  cards::LinkCards::NetworkDOIRecords records(resolver.base());
  resolver.answers.push_back({200, "application/x-bibtex",
                              "@article{Lovelace_2021, title={Reading Pictures}, author={Lovelace, Ada}, "
                              "year={2021}}\n@article{Other_1999, title={Second}, year={1999}}"});
  // The DOI holds a space, a "<" and a "#". Left as it is, the "#" would start a URL fragment, and
  // the rest of the DOI would never reach the server.
  auto record = lookUp(records, "10.1000/a b<c#d");
  ASSERT_EQ(resolver.paths.size(), 1u);
  EXPECT_EQ(resolver.paths[0], "/10.1000/a%20b%3Cc%23d") << "the path keeps its slash, encodes the rest";
  ASSERT_TRUE(record);
  auto value = core::json::parse(*record);
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["fields"]["title"].as_string(), "Reading Pictures");
  EXPECT_FALSE((*value)["fields"].if_object()->contains("citationKey")) << *record;
  // Searches the raw text as well, so the key cannot survive under some other field.
  EXPECT_EQ(record->find("Lovelace_2021"), std::string::npos) << *record;
}

TEST(DOIRecords, AnAnswerPastTheLimitIsReadUpToIt) {
  apptest::ensureApp();
  Resolver resolver;
  cards::LinkCards::NetworkDOIRecords records(resolver.base());
  QByteArray body = "@article{Long_2020, title={A Long Answer}, year={2020}}\n";
  // The entry comes first and the padding after it, so cutting the body at the limit loses nothing
  // but spaces.
  body += QByteArray(2'500'000, ' ');
  resolver.answers.push_back({200, "application/x-bibtex", body});
  auto record = lookUp(records, "10.1000/long");
  ASSERT_TRUE(record) << "the first 2,000,000 bytes hold the entry";
  EXPECT_EQ((*core::json::parse(*record))["fields"]["title"].as_string(), "A Long Answer");
}

TEST(DOIRecords, AnErrorPageOrNoEntryGivesNothing) {
  apptest::ensureApp();
  Resolver resolver;
  cards::LinkCards::NetworkDOIRecords records(resolver.base());
  resolver.answers.push_back({404, "text/html", "<html><body>DOI Not Found</body></html>"});
  // A success status and an "@" in the body are not enough: without an entry to read there is no
  // record.
  resolver.answers.push_back({200, "text/html", "<html><body>@ home</body></html>"});
  resolver.answers.push_back({200, "application/x-bibtex", "@article{k, title={\xff\xfe}}"});
  // Answers are handed out in the order they were queued, so these lookups must keep the order of
  // the pushes above.
  EXPECT_FALSE(lookUp(records, "10.1000/unknown"));
  EXPECT_FALSE(lookUp(records, "10.1000/page"));
  EXPECT_FALSE(lookUp(records, "10.1000/latin")) << "a body that is no UTF-8";
}

}  // namespace citation_readers_test
}  // namespace citations
