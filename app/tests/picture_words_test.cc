/*
 * Checks how a CanvasModel has the words of its pictures and PDF cards read in the background, and
 * how the results come back into the sheet. A test puts images in the model, starts the reading
 * through setDirty or readNewPictureWords, then runs the event loop until readingWords() is empty
 * and looks at the images. Real files in a temporary working folder are combined with a fake
 * recognizer, a local HTTP server for DOI records and a library that answers on demand. The
 * working folder is shared by the whole process, so the fixture sets it before a test and resets
 * it only after waiting for the readings.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/Recognition.h"
#include "app/cards/DOIRecords.h"
#include "app/platform/Fakes.h"
#include "app/platform/TextRecognizer.h"
#include "app/sheets/SheetPictures.h"
#include "app/tests/qt_support.h"
#include "core/store/files.h"

namespace canvas {
namespace picture_words_test {

namespace fs = std::filesystem;
using sheets::SheetImage;
using sheets::Uuid;

// Answers every request with the BibTeX of one paper and remembers the paths asked for.
class DOIServer : public QTcpServer {
 public:
  // The server lives on the test's own thread, so it answers only while that thread processes
  // events. No port is given to listen(), so the system picks a free one and base() reads it back.
  DOIServer() {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        // With the socket as context, the connection to this handler ends when the socket is
        // destroyed. What one readyRead delivers is counted as one request.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          QByteArray request = socket->readAll();
          QByteArray line = request.left(request.indexOf("\r\n"));
          // The second word of the request line is the path: "GET /10.1000/x HTTP/1.1" gives
          // "/10.1000/x".
          paths.push_back(line.split(' ').value(1).toStdString());
          accepts.push_back(request.contains("Accept: application/x-bibtex"));
          QByteArray body =
              "@article{k, title={Reading Pictures}, author={Lovelace, Ada and Turing, Alan}, "
              "journal={Journal of Things}, year={2021}}";
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/x-bibtex\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          // Closes once the pending bytes are written, in keeping with the Connection: close
          // header.
          socket->disconnectFromHost();
        });
      }
    });
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(serverPort()) + "/"; }
  std::vector<std::string> paths;
  std::vector<bool> accepts;
};

class PictureWordsTest : public ::testing::Test {
 protected:
  PictureWordsTest() {
    apptest::ensureApp();
    sheets::Pictures::setWorkingFolder(dir.path().toStdString());
    m.setBounds({800, 600});
    m.setRecognizer(reader);
    m.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
  }
  // The wait has to come first: a reading still under way may need the files in the working
  // folder, and dir removes them when the members are destroyed after this body.
  ~PictureWordsTest() override {
    waitForReading();
    sheets::Pictures::setWorkingFolder("");
  }

  // Saves a real white image at the place Pictures expects for this id, so the reading finds a
  // file to load. The folder has to exist first, as QImage::save does not create it.
  SheetImage picture() {
    SheetImage image;
    image.id = Uuid::random();
    image.frame = {0, 0, 100, 100};
    QImage pixels(20, 20, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    std::string where = sheets::Pictures::pictureLocation(image.id);
    fs::create_directories(fs::path(where).parent_path());
    pixels.save(QString::fromStdString(where));
    return image;
  }

  // Draws the words as text into a real PDF, so that they can be read back from the file. The card
  // refers to it by a path relative to the "files" folder of the working folder.
  SheetImage pdfCard(const QString& words) {
    fs::create_directories(dir.path().toStdString() + "/files/P");
    std::string name = "P/" + Uuid::random().to_string() + ".pdf";
    QPdfWriter writer(QString::fromStdString(dir.path().toStdString() + "/files/" + name));
    QPainter painter(&writer);
    painter.drawText(100, 100, words);
    // Finishes the document, so the file is complete before the card that names it is used.
    painter.end();
    SheetImage image;
    image.id = Uuid::random();
    image.frame = {0, 0, 200, 100};
    image.file = name;
    image.card = sheets::Card{};
    image.card->kind = sheets::Card::Kind::pdf;
    image.card->title = "paper.pdf";
    return image;
  }

  // Results reach the model through the event loop, so this keeps processing events instead of
  // just sleeping. After 20 seconds it gives up without failing, which leaves it to the caller to
  // check what was read.
  void waitForReading() {
    QElapsedTimer waited;
    waited.start();
    while ((!m.readingWords().empty() || lookingUp) && waited.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
  }

  // Declared first and so destroyed last, after the model that works with files in it.
  QTemporaryDir dir;
  platform::FakeClock clock;
  CanvasModel m{clock};
  std::shared_ptr<platform::FakeTextRecognizer> reader = std::make_shared<platform::FakeTextRecognizer>();
  std::vector<std::string> hints;
  bool lookingUp = false;
};

TEST_F(PictureWordsTest, NewPicturesAreReadOnceAndKeptAsABackgroundChange) {
  reader->answer = std::vector<platform::TextLine>{{0, 0.5, 1, 0.1, "seen words"}};
  auto linked = picture();
  linked.link = "https://example.org";
  m.setImages({picture(), picture(), picture(), linked});
  m.setDirty(true);
  // Four pictures were set but three are being read: the one with a link is left out.
  EXPECT_EQ(m.readingWords().size(), 3u);
  m.setDirty(true);  // marked again while they are read: nothing more
  waitForReading();
  ASSERT_EQ(reader->seen.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(m.images()[i].words, "seen words") << i;
  EXPECT_FALSE(m.images()[3].words);

  // An empty list means the reading worked and found no text. That is stored as empty words,
  // unlike a missing answer, which stores nothing.
  reader->answer = std::vector<platform::TextLine>{};
  m.changeImages([&](auto& all) { all.push_back(picture()); });
  m.readNewPictureWords();
  waitForReading();
  EXPECT_EQ(m.images()[4].words, "");  // nothing to read is read all the same
  m.readNewPictureWords();
  EXPECT_TRUE(m.readingWords().empty());
  // Three from the first round and one for the added picture. Its empty words count as read, so
  // the last call queued nothing.
  EXPECT_EQ(reader->seen.size(), 4u);
}

// A burst of changes told one by one (a paste's pictures that could not be kept, each failing on
// its own) walks the pictures once more, not once per change: each walk is over the whole sheet.
TEST_F(PictureWordsTest, ABurstOfChangesWalksThePicturesOnceMore) {
  m.setImages({picture(), picture()});
  m.setDirty(true);
  waitForReading();
  // Taken after the first reading has settled, so the differences below count just the walks the
  // burst causes.
  const size_t before = m.pictureWalks();
  bool told = false;
  for (int i = 0; i < 200; ++i)
    QMetaObject::invokeMethod(
        &m, [this] { m.setDirty(true); }, Qt::QueuedConnection);
  // Posted to the same object after the 200 changes. Qt delivers such events in order, so once
  // told is set, all the changes have run.
  QMetaObject::invokeMethod(
      &m, [&] { told = true; }, Qt::QueuedConnection);
  // Runs at least 100 rounds even when told is set early, so that a walk put off until after the
  // burst also gets its turn and is counted.
  for (int i = 0; i < 100 || (!told && i < 100000); ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(told);
  EXPECT_GE(m.pictureWalks() - before, 1u);
  EXPECT_LE(m.pictureWalks() - before, 3u) << "walks for 200 changes";
}

// The words of many pictures read one after another are written into the sheet together, a pause
// after the first of them came: written one by one, each was a step over the whole sheet.
TEST_F(PictureWordsTest, TheWordsOfManyPicturesAreWrittenTogether) {
  reader->answer = std::vector<platform::TextLine>{{0, 0.5, 1, 0.1, "many words"}};
  std::vector<SheetImage> many;
  for (int i = 0; i < 300; ++i) many.push_back(picture());
  m.setImages(many);
  int dirtied = 0;
  m.hooks().onDirty = [&] { ++dirtied; };
  QElapsedTimer spent;
  spent.start();
  m.readNewPictureWords();
  waitForReading();
  ASSERT_TRUE(m.readingWords().empty());
  for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(m.images()[i].words, "many words") << i;
  // Allows about one write per pause plus two to spare. If the 300 readings took three pauses,
  // onDirty may be called at most 5 times, where a write for each picture would call it 300 times.
  EXPECT_LE(dirtied, spent.elapsed() / LandedWords::kPause + 2) << "written together";
  EXPECT_TRUE(m.isDirty());
}

// A picture whose file is still being written aside (held here before it takes its name) is not
// waited for: it is read once its file is there.
TEST_F(PictureWordsTest, APictureStillBeingWrittenIsReadOnceItIsThere) {
  reader->answer = std::vector<platform::TextLine>{{0, 0.5, 1, 0.1, "written"}};
  QImage pixels(20, 20, QImage::Format_RGB32);
  pixels.fill(Qt::white);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  pixels.save(&buffer, "PNG");
  auto prepared = sheets::Pictures::prepare(png);
  ASSERT_TRUE(prepared);
  // Static, so the lambda below can use them without capturing. They keep their values if the test
  // is run again in the same process, hence the reset on the next line.
  static std::atomic<bool> held, go, ended;
  held = go = ended = false;
  // Runs on the thread that writes the file. The exchange lets just the first rename of a picture
  // be held; later ones pass straight through. The hold ends after two seconds even without go, so
  // an interface thread that did wait would show up as ended being true and not as a hang.
  core::store::fail_step = [](std::string_view step, const std::string& path) {
    if (step == "rename" && path.find("/pictures/") != std::string::npos && !held.exchange(true)) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!go && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ended = true;
    }
    return false;
  };
  SheetImage image;
  image.id = Uuid::random();
  image.frame = {0, 0, 100, 100};
  ASSERT_TRUE(sheets::Pictures::keepPrepared(std::move(*prepared), image.id));
  // Goes on only once the writer is stopped just before the rename, when the picture's file does
  // not have its final name yet.
  for (int i = 0; i < 2000 && !held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(held);
  m.setImages({image});
  m.readNewPictureWords();
  EXPECT_FALSE(ended) << "the interface thread waited for the write";
  go = true;
  QElapsedTimer waited;
  waited.start();
  while (m.images()[0].words != "written" && waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // The hook is global, so it is removed before other tests write files.
  core::store::fail_step = nullptr;
  EXPECT_EQ(m.images()[0].words, "written");
  EXPECT_EQ(reader->seen.size(), 1u);
}

TEST_F(PictureWordsTest, AnEngineThatCannotStartLeavesTheWordsUnread) {
  // No answer at all stands for an engine that could not start. The words must then stay unset,
  // not empty, or the second readNewPictureWords would pass the picture over.
  reader->answer.reset();
  m.setImages({picture()});
  m.readNewPictureWords();
  waitForReading();
  EXPECT_FALSE(m.images()[0].words);
  reader->answer = std::vector<platform::TextLine>{{0, 0.5, 1, 0.1, "now"}};
  m.readNewPictureWords();
  waitForReading();
  EXPECT_EQ(m.images()[0].words, "now");
}

TEST_F(PictureWordsTest, WordsOfAPictureDeletedMeanwhileAreDropped) {
  m.setImages({picture()});
  m.readNewPictureWords();
  m.setImages({});
  // Cleared after the picture is gone, so a late result that still changed the sheet would show as
  // dirty.
  m.setDirty(false);
  waitForReading();
  EXPECT_FALSE(m.isDirty());
  EXPECT_TRUE(m.readingWords().empty());
}

TEST_F(PictureWordsTest, APdfNamingAPaperBecomesItsCitationWithoutAnUndoStep) {
  DOIServer server;
  // Sends the DOI lookups to the local server, whose requests can then be checked.
  m.setDoiRecords(std::make_shared<cards::LinkCards::NetworkDOIRecords>(server.base()));
  auto paper = pdfCard("Preprint at https://arxiv.org/abs/2101.00001v2 and more words here");
  auto known = pdfCard("Published as https://doi.org/10.1000/known, a paper");
  // A card with a Zotero key must not be looked up, even though its PDF names a DOI.
  known.card->zotero = "ABCD1234";
  sheets::Stroke ink;
  ink.points = {{0, 0}, {10, 10}};
  m.setImages({paper, known});
  m.setDirty(true);
  clock.advance(0.2);
  // The user's stroke gets its own undo step while the lookup is still open: the server cannot
  // answer before the loop below processes events. The record therefore arrives after this step,
  // and undoing it must not take the record away.
  m.beginChange();
  m.setStrokes({ink});
  m.setDirty(true);
  clock.advance(0.2);

  QElapsedTimer waited;
  waited.start();
  while ((!m.images()[0].card->record || !m.readingWords().empty()) && waited.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  // One request for two PDFs. The arXiv address became a DOI without its version: 2101.00001v2 is
  // asked for as 10.48550/arXiv.2101.00001.
  ASSERT_EQ(server.paths, std::vector<std::string>{"/10.48550/arXiv.2101.00001"});
  EXPECT_TRUE(server.accepts[0]);
  const sheets::Card& card = *m.images()[0].card;
  EXPECT_EQ(card.title, "Reading Pictures");
  EXPECT_EQ(m.images()[0].title, "Reading Pictures");
  // The BibTeX gives "Lovelace, Ada and Turing, Alan"; the byline turns each name round.
  EXPECT_EQ(card.byline, "Ada Lovelace and Alan Turing");
  ASSERT_TRUE(card.detail);
  EXPECT_TRUE(card.detail->ends_with("2021 · doi:10.48550/arXiv.2101.00001")) << *card.detail;
  EXPECT_NE(m.images()[0].words->find("arxiv.org/abs/2101.00001v2"), std::string::npos);
  EXPECT_EQ(m.images()[1].card, known.card);  // already in Zotero: left alone
  EXPECT_NE(m.images()[1].words->find("10.1000/known"), std::string::npos);
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back(), "Found its DOI · cited as journal article · double-click for its details");

  clock.advance(0.2);
  m.undo();  // the user's line goes; the words and the record stay
  EXPECT_TRUE(m.strokes().empty());
  EXPECT_TRUE(m.images()[0].card->record);
  EXPECT_TRUE(m.images()[1].words);
}

// Answers when the test says so, as a library search does some time later.
class LaterLibrary : public cards::Zotero::Library {
 public:
  // Keeps the question and its callback at the same index, so answers[i] replies to asked[i].
  // Nothing is answered until the test calls it, in whatever order it likes.
  void findItems(const std::optional<std::string>& doi, const std::optional<std::string>& arxiv,
                 std::function<void(std::optional<cards::Zotero::Item>)> done) override {
    asked.emplace_back(doi, arxiv);
    answers.push_back(std::move(done));
  }
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> asked;
  std::vector<std::function<void(std::optional<cards::Zotero::Item>)>> answers;
};

TEST_F(PictureWordsTest, ANewCardAlreadyInZoteroTakesItsItemUnlessTheWorkspaceChanged) {
  auto library = std::make_shared<LaterLibrary>();
  m.setZotero(library);
  auto card = [](std::optional<std::string> detail, std::optional<std::string> zotero) {
    SheetImage image;
    image.id = Uuid::random();
    image.frame = {0, 0, 200, 100};
    image.card = sheets::Card{};
    image.card->kind = sheets::Card::Kind::paper;
    image.card->title = "Old title";
    image.card->detail = std::move(detail);
    image.card->zotero = std::move(zotero);
    return image;
  };
  auto both = card("doi:10.1000/abc · arXiv:2101.00001", std::nullopt);
  auto arxivOnly = card("arXiv:2101.00002", std::nullopt);
  auto inLibrary = card("doi:10.1000/zzz", "KEY");
  auto nothing = card("just words", std::nullopt);
  m.setImages({both, arxivOnly, inLibrary, nothing});
  // Five ids lead to two questions. The third card already has a Zotero key, the fourth has no
  // identifier in its detail, and the last id belongs to no picture.
  m.findCardsInZotero({both.id, arxivOnly.id, inLibrary.id, nothing.id, Uuid::random()});
  using Asked = std::pair<std::optional<std::string>, std::optional<std::string>>;
  EXPECT_EQ(library->asked,
            (std::vector<Asked>{{"10.1000/abc", "2101.00001"}, {std::nullopt, "2101.00002"}}));

  service::ZoteroItem item;
  item.key = "ITEMKEY1";
  item.kind = "journalArticle";
  item.title = "New title";
  item.record = R"({"type":"journalArticle","fields":{"title":"New title"},"people":[]})";
  QTemporaryDir other;
  // The working folder is what tells workspaces apart here. An answer that arrives under another
  // folder must be dropped, though the card it was asked for is still in the model, and going back
  // to the first folder does not bring it in later.
  sheets::Pictures::setWorkingFolder(other.path().toStdString());
  library->answers[1](item);  // the workspace was switched meanwhile
  sheets::Pictures::setWorkingFolder(dir.path().toStdString());
  EXPECT_EQ(m.images()[1].card->title, "Old title");
  EXPECT_TRUE(hints.empty());
  // The first question is answered after the second, in the folder it was asked from, so its title
  // goes to both the image and its card.
  library->answers[0](item);
  EXPECT_EQ(m.images()[0].title, "New title");
  EXPECT_EQ(m.images()[0].card->title, "New title");
  EXPECT_EQ(hints, std::vector<std::string>{
                       "In your Zotero library · New title · double-click for its notes and attachments"});
}

// Quitting waits a moment for a reading under way, not for its end (one long stroke took minutes
// to read); the pools say it still runs, so the process ends without the exit handlers that free
// the text engine's shared data the reading uses.
TEST_F(PictureWordsTest, QuittingDoesNotWaitForTheReadingUnderWay) {
  // Holds a reading open for as long as the test wants. The fields are atomic because the reading
  // thread and the test's thread both use them.
  struct Slow : platform::TextRecognizer {
    std::optional<std::vector<platform::TextLine>> lines(const QImage&) override {
      ++started;
      while (!release) QThread::msleep(2);
      ++finished;
      return std::vector<platform::TextLine>{};
    }
    std::atomic<int> started = 0, finished = 0;
    std::atomic<bool> release = false;
  };
  auto slow = std::make_shared<Slow>();
  m.setRecognizer(slow);
  m.setImages({picture(), picture(), picture()});
  m.readNewPictureWords();
  QElapsedTimer waited;
  waited.start();
  while (slow->started == 0 && waited.elapsed() < 20000) QThread::msleep(2);
  // Three pictures are waiting but one reading has begun, so the single blocked call stands for
  // the reading under way.
  ASSERT_EQ(slow->started, 1);
  // Queued, so it takes effect once exec() is running; a quit() called before the loop starts
  // would not end it.
  QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
  QCoreApplication::exec();
  // release is still false, so exec() came back while the reading was blocked.
  EXPECT_EQ(slow->finished, 0);
  EXPECT_TRUE(TextReader::readingsRunning());
  // Lets the blocked thread go and waits for the readings to end, so that none is still running
  // when the fixture is torn down.
  slow->release = true;
  waited.restart();
  while (TextReader::readingsRunning() && waited.elapsed() < 60000) QThread::msleep(2);
  EXPECT_FALSE(TextReader::readingsRunning());
}

}  // namespace picture_words_test
}  // namespace canvas
