/*
 * Checks what opening or copying a card, link or attached file on the canvas does to its
 * surroundings: the viewers asked for, the browser, the file opener, the clipboard, and the
 * events, hints and sounds sent to the owner. Fakes stand at the ways out and only record, so
 * nothing is opened for real. A test fills the canvas with setImages and then names things by
 * their position in that list. The URL handlers, the clipboard and the working folder are shared
 * by the whole process, so one test's settings can reach the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include "app/canvas/CanvasModel.h"
#include "app/canvasservices/Viewers.h"
#include "app/platform/Fakes.h"
#include "app/platform/FileOpener.h"
#include "app/sheets/SheetPictures.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace card_actions_test {

using sheets::Card;
using sheets::Uuid;

// Takes what the desktop would have opened.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public Q_SLOTS:
  // Qt calls this by the name given to setUrlHandler, so it has to stay a slot called open that
  // takes one QUrl; a rename here still compiles but catches nothing.
  void open(const QUrl& url) { opened.push_back(url); }
};

// Remembers which viewer the canvas asked for; opens none.
class AskedViewers : public viewers::Factory {
 public:
  std::vector<std::string> asked;
  // As with the overrides below, the canvas gets an empty holder back, so tests can tell which
  // viewer was chosen but nothing about a viewer at work.
  viewers::Held<viewers::PDFReader> pdfReader(const std::string&, const std::string&, const std::string&,
                                              int64_t, const QRectF&,
                                              std::shared_ptr<cards::PdfFile>) override {
    asked.push_back("pdf");
    return {};
  }
  viewers::Held<viewers::Player> player(const Uuid&, const std::string&, const std::string&,
                                        std::optional<int64_t>, const QRectF&) override {
    asked.push_back("player");
    return {};
  }
  viewers::Held<viewers::LivePage> livePage(const Uuid&, const std::string&,
                                            const std::optional<QImage>&) override {
    asked.push_back("live page");
    return {};
  }
  viewers::Held<viewers::WebPeek> webPeek(const std::string&, const std::string&,
                                          const std::optional<std::string>&, const QRectF&) override {
    asked.push_back("web peek");
    return {};
  }
  viewers::Held<viewers::NotePreview> notePreview(const std::string&, const std::string&,
                                                  const std::optional<std::string>&,
                                                  const std::optional<std::string>&, const QRectF&,
                                                  const std::optional<sheets::Card>&,
                                                  const std::optional<std::string>&) override {
    asked.push_back("note");
    return {};
  }
  viewers::Held<viewers::ZoteroPeek> zoteroPeek(const sheets::Card&, bool, bool, const QRectF&) override {
    asked.push_back("zotero");
    return {};
  }
};

// Without a kind there is no card at all and the size is ignored. With one, the card gets a fixed
// title, which the reader test compares against.
sheets::SheetImage thing(std::optional<std::string> link, std::optional<Card::Kind> kind,
                         Card::Size size = Card::Size::card) {
  sheets::SheetImage image;
  image.id = Uuid::random();
  image.frame = {0, 0, 300, 200};
  image.link = std::move(link);
  if (kind) {
    image.card = Card{};
    image.card->kind = *kind;
    image.card->size = size;
    image.card->title = "Its title";
  }
  return image;
}

class CardActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    for (const char* scheme : {"https", "http", "file"})
      QDesktopServices::setUrlHandler(scheme, &browser, "open");
    m.setFileOpener(&files);
    // Name and payload are joined by one space, so tests compare an event as a single string and
    // even the order of its JSON fields matters.
    m.hooks().onEvent = [this](const std::string& e, const std::string& p) { events.push_back(e + " " + p); };
    m.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
    m.hooks().onSound = [this](const std::string& s) { sounds.push_back(s); };
    m.hooks().onOpenedOutside = [this] { ++tucked; };
    m.setViewerFactory(&viewers);
    m.setBounds({1000, 800});
    QGuiApplication::clipboard()->setText("before");
  }
  void TearDown() override {
    // The handlers are registered with the process while the catcher lives only as long as this
    // fixture, so they are withdrawn before the next test registers its own.
    for (const char* scheme : {"https", "http", "file"}) QDesktopServices::unsetUrlHandler(scheme);
  }

  platform::FakeClock clock;
  AskedViewers viewers;  // outlives the canvas that asks it
  CanvasModel m{clock};
  UrlCatcher browser;
  platform::FakeFileOpener files;
  std::vector<std::string> events, hints, sounds;
  int tucked = 0;
};

const std::string kHere = "card_opened {\"kind\":\"sheet\",\"where\":\"here\"}";

TEST_F(CardActionsTest, OpeningGoesWhereTheThingBelongs) {
  std::vector<std::string> sheets;
  m.hooks().onOpenSheet = [&](const std::string& address) { sheets.push_back(address); };
  auto plainFile = thing(std::nullopt, std::nullopt);
  plainFile.file = "A/notes.txt";
  // Positions 2, 3 and 4 hold the same video link and differ only in the card: none, a page-size
  // one and a card-size one. Position 5 has neither link nor file, and position 6 has only a file.
  m.setImages({thing("vovadavare://open?sheet=1", Card::Kind::sheet),
               thing("https://example.com/a", Card::Kind::page),
               thing("https://www.youtube.com/watch?v=dQw4w9WgXcQ", std::nullopt),
               thing("https://www.youtube.com/watch?v=dQw4w9WgXcQ", Card::Kind::video, Card::Size::page),
               thing("https://www.youtube.com/watch?v=dQw4w9WgXcQ", Card::Kind::video),
               thing(std::nullopt, std::nullopt), plainFile});
  m.openHere(0);
  m.openElsewhere(0);  // a sheet opens here either way
  EXPECT_EQ(sheets.size(), 2u);
  EXPECT_EQ(events, (std::vector<std::string>{kHere, kHere}));

  events.clear();
  // Opening elsewhere leaves two events: one saying it goes to its own application, then the one
  // that openOutside also sends by itself, as position 5 shows further down.
  m.openElsewhere(1);
  EXPECT_EQ(events, (std::vector<std::string>{"card_opened {\"kind\":\"page\",\"where\":\"its_app\"}",
                                              "card_opened {\"kind\":\"page\",\"where\":\"outside\"}"}));
  ASSERT_EQ(browser.opened.size(), 1u);
  EXPECT_EQ(browser.opened[0], QUrl("https://example.com/a"));
  EXPECT_EQ(tucked, 1);

  // A video link without a card peeks; a page-size card is a live page; a video card plays.
  m.openHere(2);
  ASSERT_FALSE(viewers.asked.empty());
  EXPECT_EQ(viewers.asked.back(), "web peek");
  viewers.asked.clear();
  m.openHere(3);
  EXPECT_EQ(std::count(viewers.asked.begin(), viewers.asked.end(), "player"), 0);
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back().rfind("The page, live", 0), 0u) << hints.back();
  m.openHere(4);
  ASSERT_FALSE(viewers.asked.empty());
  EXPECT_EQ(viewers.asked.back(), "player");

  // A file with no viewer here falls through to its own application.
  events.clear();
  m.openHere(6);
  EXPECT_EQ(events, (std::vector<std::string>{"card_opened {\"kind\":\"picture\",\"where\":\"its_app\"}",
                                              "card_opened {\"kind\":\"picture\",\"where\":\"outside\"}"}));

  // Neither link nor file: the event and nothing more.
  events.clear();
  browser.opened.clear();
  files.opened.clear();
  m.openOutside(5);
  EXPECT_EQ(events, (std::vector<std::string>{"card_opened {\"kind\":\"picture\",\"where\":\"outside\"}"}));
  EXPECT_TRUE(browser.opened.empty());
  EXPECT_TRUE(files.opened.empty());
}

TEST_F(CardActionsTest, LinksToLocalFilesOpenOnlyPlainDocuments) {
  QTemporaryDir dir;
  // Writes a one-byte file and returns its address as a file link. The folder must exist already,
  // because opening a QFile for writing does not create one.
  auto make = [&](const char* name, bool executable) {
    QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    if (executable) chmod(path.toLocal8Bit().constData(), 0755);
    return QUrl::fromLocalFile(path).toString().toStdString();
  };
  struct Case {
    const char* name;
    std::string link;
    bool opens;
  };
  // The launcher is refused without an execute bit, so permissions are not the only thing looked
  // at. The last case has a plain document's name, so a harmless ending is not enough either.
  const std::vector<Case> cases = {
      {"a document", make("notes.txt", false), true},
      {"a program", make("run.sh", true), false},
      {"a launcher", make("app.desktop", false), false},
      {"a folder", QUrl::fromLocalFile(dir.path()).toString().toStdString(), false},
      {"nothing there", QUrl::fromLocalFile(dir.filePath("gone.txt")).toString().toStdString(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    browser.opened.clear();
    m.setImages({thing(c.link, std::nullopt)});
    m.openOutside(0);
    EXPECT_EQ(browser.opened.size(), c.opens ? 1u : 0u);
  }

  // An attached file's name from the sheet stays below the sheet's files/.
  sheets::Pictures::setWorkingFolder(dir.path().toStdString());
  QDir(dir.path()).mkpath("files/A");
  make("files/A/kept.pdf", false);
  auto attached = thing(std::nullopt, std::nullopt);
  attached.file = "A/kept.pdf";
  auto escaping = attached;
  // From files/ this leads up to notes.txt, which the first case left in the folder, so the
  // refusal cannot come from the file being absent.
  escaping.file = "../notes.txt";
  m.setImages({attached, escaping});
  m.openOutside(0);
  m.openOutside(1);
  ASSERT_EQ(files.opened.size(), 1u);
  EXPECT_EQ(files.opened[0], dir.filePath("files/A/kept.pdf").toStdString());
  // The working folder is static and would otherwise go on naming the temporary folder after dir
  // deletes it at the end of this test.
  sheets::Pictures::setWorkingFolder("");
}

TEST_F(CardActionsTest, SaveToReaderSendsNoTitleWhileTheCardLoads) {
  std::vector<std::optional<std::string>> titles;
  m.hooks().onSaveToReader = [&](const QUrl&, std::optional<std::string> title) { titles.push_back(title); };
  auto loading = thing("https://example.com/a", Card::Kind::page);
  // This card does hold a title, so the empty first result below comes from the flag alone. The
  // third thing has no card, and its title is taken from the picture itself.
  loading.card->loading = true;
  auto plain = thing("https://example.com/b", std::nullopt);
  plain.title = "Own title";
  m.setImages({loading, thing("https://example.com/c", Card::Kind::page), plain});
  for (size_t i = 0; i < 3; ++i) {
    MenuItem save;
    save.action = "saveToReader:";
    save.data = m.images()[i].id;
    m.perform(save);
  }
  EXPECT_EQ(titles, (std::vector<std::optional<std::string>>{std::nullopt, "Its title", "Own title"}));
}

TEST_F(CardActionsTest, CopiesPutWhatOtherApplicationsRead) {
  auto quote = thing("https://example.com/q", Card::Kind::quote);
  quote.card->summary = "these words";
  m.setImages({quote, thing("https://example.com/a", Card::Kind::page), thing(std::nullopt, std::nullopt)});
  m.copyPictureLink(0);
  m.copyPictureLink(1);
  // Fetched after both copies, because Qt may invalidate this pointer when the clipboard changes.
  // It holds the second link; the quote's copy shows only in the first hint and the first sound.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_EQ(data->urls().size(), 1);
  EXPECT_EQ(data->urls()[0], QUrl("https://example.com/a"));
  EXPECT_EQ(data->text(), "https://example.com/a");
  EXPECT_TRUE(data->hasFormat("text/x-moz-url"));
  EXPECT_EQ(hints,
            (std::vector<std::string>{"Link copied · it opens at these words, highlighted", "Link copied"}));
  EXPECT_EQ(sounds, (std::vector<std::string>{"tick", "tick"}));

  hints.clear();
  events.clear();
  m.copyPictureLink(2);
  EXPECT_EQ(hints, (std::vector<std::string>{"No link on this one · ⌥⌘C copies where it’s from"}));
  EXPECT_TRUE(events.empty());
}

TEST_F(CardActionsTest, CitationsGoOutSeparatedByBlankLines) {
  m.setImages({thing("https://a.example", Card::Kind::page), thing("https://b.example", Card::Kind::page),
               thing("https://c.example", Card::Kind::page), thing(std::nullopt, std::nullopt)});
  // Gives one text for each picture with a link and skips the rest, so four pictures yield three
  // texts. That is why the two counts below differ: the hint counts texts, the event counts the
  // pictures asked for.
  m.hooks().citationTexts = [](const std::vector<sheets::SheetImage>& pictures) {
    std::vector<std::string> texts;
    for (const auto& p : pictures)
      if (p.link) texts.push_back("Cited " + *p.link);
    return texts;
  };
  MenuItem all;
  all.action = "copyAllCitations";
  m.perform(all);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "Cited https://a.example\n\nCited https://b.example\n\nCited https://c.example");
  EXPECT_EQ(hints.back(), "3 citations copied");
  EXPECT_EQ(events.back(), "copied {\"what\":\"citation\",\"count\":4}");

  // Nothing to cite: a hint, no event, the clipboard as it was.
  QGuiApplication::clipboard()->setText("kept");
  events.clear();
  m.copyCitations(IndexSet{3});
  EXPECT_EQ(hints.back(), "Nothing to cite · links, PDFs, quotes and files have citations");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
  // BibTeX tells first, then finds nothing.
  m.copyBibTeX(IndexSet{3});
  // The event goes out before the lookup, so it counts the one picture asked for even though
  // nothing is copied. Plain citations sent none in the same situation.
  EXPECT_EQ(events, (std::vector<std::string>{"copied {\"what\":\"bibtex\",\"count\":1}"}));
  EXPECT_EQ(hints.back(), "Nothing to cite · links, PDFs, quotes and files have citations");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(CardActionsTest, ACardCopiesAsAPictureAtTwiceItsSize) {
  auto words = thing(std::nullopt, std::nullopt);
  words.words = "";
  m.setImages({thing("https://example.com/a", Card::Kind::page), words});
  m.copyImage(0);
  QImage image = QGuiApplication::clipboard()->image();
  // The frame is 300 by 200 points, so two pixels a point give 600 by 400.
  EXPECT_EQ(image.size(), QSize(600, 400));
  EXPECT_EQ(events, (std::vector<std::string>{"copied {\"what\":\"image\"}"}));
  EXPECT_TRUE(hints.empty());
  EXPECT_TRUE(sounds.empty());

  // Empty words copy nothing.
  m.copyWords(1);
  EXPECT_EQ(events.size(), 1u);
  // The picture has replaced the text the fixture put on the clipboard, so text found here could
  // only have come from the words.
  EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasText());
}

}  // namespace card_actions_test
}  // namespace canvas

#include "card_actions_test.moc"
