/*
 * Drives a CanvasModel whose viewers come from a fake factory: they record the frames, arguments
 * and calls they get and keep the callbacks the model fills in, so a test can play the viewer by
 * calling those. A test places pictures, opens a viewer, then compares the record with the model's
 * images, hints, sounds and events. Time comes from a fake clock, and moving it on is what closes
 * an undo step, so the tests advance it wherever two changes must be undone apart. The factory's
 * raw pointers own nothing and are good only while the viewer they name is still held.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <set>

#include "app/canvas/CanvasModel.h"
#include "app/canvasservices/Viewers.h"
#include "app/cards/SourceCheck.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/sheets/SheetPictures.h"
#include "app/sounds/Sounds.h"
#include "app/tests/qt_support.h"
#include "service/link_previews.h"

namespace canvas {
namespace viewers_test {

namespace fs = std::filesystem;
namespace v = viewers;
using sheets::Card;
using sheets::SheetImage;
using sheets::Uuid;

// Viewers that only remember what the canvas did to them.
std::set<const v::Viewer*>& alive() {
  static std::set<const v::Viewer*> all;
  return all;
}
template <class Base>
class Fake : public Base {
 public:
  Fake() { alive().insert(this); }
  ~Fake() override { alive().erase(this); }
  void setFrame(const QRectF& frame) override { frame_ = frame; }
  QRectF frame() const override { return frame_; }
  void focus() override { ++focused; }
  int focused = 0;

 private:
  QRectF frame_;
};
struct FakeReader : Fake<v::PDFReader> {
  // Each call replaces the list, so a test sees the latest state and not a history.
  void showTaken(const std::vector<service::TakenFromPdf>& list) override { taken = list; }
  bool hasFocus() const override { return focusIn; }
  // Wider than hasFocus(): the pointer resting over the reader is enough. The key test relies on
  // the two answers differing.
  bool isActive() const override { return focusIn || pointerOver; }
  // Takes a key only with the focus inside and only for the five zoom strings; false tells the
  // caller that the key was not used here.
  bool zoomKey(const std::string& c) override {
    if (!focusIn || (c != "=" && c != "+" && c != "-" && c != "_" && c != "0")) return false;
    zooms.push_back(c);
    return true;
  }
  bool focusIn = false, pointerOver = false;
  std::vector<std::string> zooms;
  std::string path, title;
  int64_t page = 0;
  std::vector<service::TakenFromPdf> taken;
};
struct FakePlayer : Fake<v::Player> {
  std::optional<int64_t> start;
};
struct FakeLive : Fake<v::LivePage> {
  bool hasFocus() const override { return focusIn; }
  bool focusIn = false;
  void setHidden(bool h) override { hidden = h; }
  void relayout() override {}
  // Every call is logged, so a test can check the order of changes and also that no repeated value
  // was sent.
  void setMediaActive(bool on) override { media.push_back(on); }
  void shutDown() override { ++shutDowns; }
  bool hidden = false;
  std::vector<bool> media;
  // Static, because a page is usually gone by the time its shutdown is checked. It runs on across
  // tests, so only the difference from an earlier reading means anything.
  static inline int shutDowns = 0;
};
struct FakePeek : Fake<v::WebPeek> {
  std::optional<std::string> words;
};
struct FakeNote : Fake<v::NotePreview> {
  bool isEditing() const override { return false; }
  std::string vault, path;
  std::optional<std::string> file;
};
struct FakeZotero : Fake<v::ZoteroPeek> {
  bool hasPDF = false;
};

struct FakeFactory : v::Factory {
  v::Held<v::PDFReader> pdfReader(const std::string& file, const std::string& path, const std::string& title,
                                  int64_t firstPage, const QRectF& frame,
                                  std::shared_ptr<cards::PdfFile>) override {
    // Counted before the refusal below, so openRead() sees the request arrive even when the
    // factory hands back nothing.
    ++asked;
    if (!opens) return nullptr;
    auto* r = new FakeReader;
    r->file = file, r->path = path, r->title = title, r->page = firstPage;
    r->setFrame(frame);
    madeReader = r;
    return v::Held<v::PDFReader>(r);
  }
  v::Held<v::Player> player(const Uuid& card, const std::string&, const std::string&,
                            std::optional<int64_t> start, const QRectF&) override {
    auto* p = new FakePlayer;
    p->card = card, p->start = start;
    madePlayer = p;
    return v::Held<v::Player>(p);
  }
  v::Held<v::LivePage> livePage(const Uuid& card, const std::string&, const std::optional<QImage>&) override {
    auto* p = new FakeLive;
    p->card = card;
    pages.push_back(p);
    return v::Held<v::LivePage>(p);
  }
  v::Held<v::WebPeek> webPeek(const std::string&, const std::string&, const std::optional<std::string>& words,
                              const QRectF& frame) override {
    auto* p = new FakePeek;
    p->words = words;
    p->setFrame(frame);
    madePeek = p;
    return v::Held<v::WebPeek>(p);
  }
  v::Held<v::NotePreview> notePreview(const std::string& vault, const std::string& path,
                                      const std::optional<std::string>& file,
                                      const std::optional<std::string>&, const QRectF&,
                                      const std::optional<Card>&,
                                      const std::optional<std::string>&) override {
    auto* n = new FakeNote;
    n->vault = vault, n->path = path, n->file = file;
    madeNote = n;
    return v::Held<v::NotePreview>(n);
  }
  v::Held<v::ZoteroPeek> zoteroPeek(const Card&, bool hasPDF, bool, const QRectF&) override {
    auto* z = new FakeZotero;
    z->hasPDF = hasPDF;
    madeZotero = z;
    return v::Held<v::ZoteroPeek>(z);
  }
  // Set to false to act out a document that does not load: pdfReader() then returns null.
  bool opens = true;
  int asked = 0;
  FakeReader* madeReader = nullptr;
  FakePlayer* madePlayer = nullptr;
  FakePeek* madePeek = nullptr;
  FakeNote* madeNote = nullptr;
  FakeZotero* madeZotero = nullptr;
  // In order of creation and never pruned, so an index stays the same after earlier pages have
  // been closed, though the pointer there may then be stale.
  std::vector<FakeLive*> pages;
};

Card card(Card::Kind kind, std::string title, Card::Size size = Card::Size::card) {
  Card c;
  c.kind = kind;
  c.size = size;
  c.title = std::move(title);
  c.site = "example.org";
  return c;
}

// Every call draws a new id, so two pictures made from the same card are still told apart. The
// title is copied from the card, as the picture has one of its own.
SheetImage picture(std::optional<Card> c, std::optional<std::string> link = std::nullopt,
                   std::optional<std::string> file = std::nullopt,
                   sheets::Rect frame = {100, 100, 200, 150}) {
  SheetImage image;
  image.id = Uuid::random();
  image.frame = frame;
  image.card = std::move(c);
  image.link = std::move(link);
  image.file = std::move(file);
  if (image.card) image.title = image.card->title;
  return image;
}

// Serves as the place to click and also for telling whether two stuck cards landed on the same
// spot, which comparing frames would not show if their sizes differed.
QPointF middle(const SheetImage& image) {
  return {image.frame.x + image.frame.w / 2, image.frame.y + image.frame.h / 2};
}

class ViewersTest : public ::testing::Test {
 protected:
  ViewersTest() {
    apptest::ensureApp();
    // The working folder is shared by the whole process, so it is set for each test here and
    // cleared in the destructor. Pictures name their files relative to the files folder below it.
    sheets::Pictures::setWorkingFolder(dir.path().toStdString());
    QDir(dir.path()).mkpath("files");
    m.setBounds({1000, 800});
    m.setScale(1);  // shown in a window
    m.setViewerFactory(&factory);
    m.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
    m.hooks().onSound = [this](const std::string& s) { sounds.push_back(s); };
    m.hooks().onEvent = [this](const std::string& e, const std::string& p) { events.push_back(e + " " + p); };
  }
  ~ViewersTest() override {
    // Viewers are closed in the destructor body, while the factory and the lists that the hooks
    // write to still exist. Both are declared after the model and would be destroyed before it.
    m.closeOverlays();
    m.dropLivePages();
    sheets::Pictures::setWorkingFolder("");
  }
  void place(std::vector<SheetImage> images) {
    m.setImages(std::move(images));
    // Marked dirty and then committed, so the placed pictures are settled before the test acts and
    // a later undo stops at them.
    m.setDirty(true);
    commitNow();
  }
  // Changes are committed by the clock and not at once; 0.2 s is enough to end the current step.
  // Two changes without this call in between may end up in one step.
  void commitNow() { clock.advance(0.2); }
  // The reader is asked for once the file has been read aside.
  void openRead(size_t index) {
    // The count is taken before the call, so the wait ends on this request and not on one from an
    // earlier opening. A failed ASSERT leaves only this helper, which is why callers check
    // m.reader() themselves.
    int before = factory.asked;
    m.openPDF(index);
    ASSERT_TRUE(QTest::qWaitFor([&] { return factory.asked > before; }, 20000));
  }
  // Writes just a header line. That is enough, as the fake reader never parses the document; only
  // the name and the place of the file matter.
  void keep(const std::string& name) {
    QFile out(dir.path() + "/files/" + QString::fromStdString(name));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("%PDF-1.4\n");
  }

  QTemporaryDir dir;
  platform::FakeClock clock;
  CanvasModel m{clock};
  FakeFactory factory;
  std::vector<std::string> hints, sounds, events;
};

// A double click with the tweezers on a picture goes into its group when it has one, and
// otherwise opens what it shows, here beside the sheet; a picture with nothing to open is picked.
TEST_F(ViewersTest, ADoubleClickGoesIntoAGroupOrOpensThePicture) {
  struct Case {
    const char* name;
    bool grouped, link;
    bool opens, inGroup;
  };
  const Case cases[] = {
      {"a link card opens", false, true, true, false},
      {"a grouped card is gone into", true, true, false, true},
      {"a plain picture is picked", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one model, so the viewer, the recorded peek and the group scope of the case
    // before are cleared first. With madePeek reset to null, a value there proves that this case
    // opened it.
    m.closeOverlays();
    factory.madePeek = nullptr;
    SheetImage shown =
        c.link ? picture(card(Card::Kind::page, "A"), "https://example.org/a") : picture(std::nullopt);
    SheetImage other = picture(std::nullopt, std::nullopt, std::nullopt, {600, 100, 50, 50});
    // Both pictures get the same id, so the group has two members.
    if (c.grouped) shown.group = other.group = Uuid::random();
    place({shown, other});
    m.setScope(std::nullopt);
    m.placeTool(sheets::DrawingTool::lasso);
    m.setHasKeyboard(true);
    // A double click arrives as two full presses, the first with the default count and the second
    // with a count of 2. The first alone may already change the selection.
    Pointer press{middle(shown)};
    m.mouseDown(press);
    m.mouseUp(press);
    press.clickCount = 2;
    m.mouseDown(press);
    m.mouseUp(press);
    EXPECT_EQ(factory.madePeek != nullptr, c.opens);
    EXPECT_EQ(m.scope().has_value(), c.inGroup);
    // Covers the grouped card as well as the plain picture: whatever does not open ends up picked.
    if (!c.opens) EXPECT_TRUE(m.selectedImages().count(0));
  }
}

// --- the PDF reader ------------------------------------------------------------------------------

TEST_F(ViewersTest, TheReaderOpensAwayFromTheCardAtItsPage) {
  keep("T.pdf");
  // The reader goes to the side away from the card, 40 from the edge. A card at 700 lies in the
  // right half of the 1000 wide canvas, so the reader starts at 40; one at 50 lies in the left
  // half, so it starts at 1000 - 480 - 40 = 480. Its height of 672 is centred on 400, which gives
  // a y of 64.
  struct Case {
    double cardX;
    double readerX;
  } cases[] = {{700, 40}, {50, 1000 - 480 - 40}};
  for (const Case& c : cases) {
    Card stuck = card(Card::Kind::image, "Page 5 · T");
    // The page kept on the card is the one the reader has to start at, and the title passed on is
    // T without its page prefix.
    stuck.page = 5;
    place({picture(stuck, std::nullopt, "T.pdf", {c.cardX, 300, 100, 80})});
    openRead(0);
    ASSERT_TRUE(m.reader()) << c.cardX;
    EXPECT_EQ(factory.madeReader->frame(), QRectF(c.readerX, 400 - 336, 480, 672)) << c.cardX;
    EXPECT_EQ(factory.madeReader->page, 5);
    EXPECT_EQ(factory.madeReader->title, "T");
    EXPECT_EQ(factory.madeReader->file, "T.pdf");
    EXPECT_EQ(m.overlayFrame(), factory.madeReader->frame());
  }
  EXPECT_EQ(sounds.back(), "peel");
  // Each opening makes a new reader, so this counts the last one only: it was given the focus
  // exactly once.
  EXPECT_EQ(factory.madeReader->focused, 1);
}

TEST_F(ViewersTest, NoFileOrAFileOutsideItsFolderOpensNothing) {
  keep("T.pdf");
  QFile outside(dir.path() + "/x.pdf");
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  // Picture 0 has no file, picture 1 points out of the files folder to a PDF that does exist, and
  // picture 2 is in order.
  place({picture(card(Card::Kind::page, "A")), picture(std::nullopt, std::nullopt, "../x.pdf"),
         picture(std::nullopt, std::nullopt, "T.pdf")});
  // The card has no link of its own, so the address is handed in.
  m.openWebPeek(0, std::string("https://example.org/"));
  ASSERT_TRUE(m.peek());
  m.openPDF(0);
  m.openPDF(1);
  m.openMarkdownPage(1);
  EXPECT_TRUE(m.peek()) << "nothing opened, so nothing was closed";
  EXPECT_FALSE(m.reader());
  EXPECT_FALSE(m.notePreview());

  factory.opens = false;  // a document that does not load: the others close all the same
  // From here on the request does reach the factory. The peek is closed although no reader comes
  // of it, unlike the two refusals above, which left it open.
  openRead(2);
  EXPECT_FALSE(m.peek());
  EXPECT_FALSE(m.reader());
  EXPECT_FALSE(m.overlayOpen());
}

TEST_F(ViewersTest, StuckPagesPartsAndWordsLandBesideTheSourceOneStepEach) {
  keep("T.pdf");
  place({picture(std::nullopt, std::nullopt, "T.pdf", {0, 0, 100, 100})});
  openRead(0);
  ASSERT_TRUE(m.reader());
  QImage page(20, 30, QImage::Format_RGB32);
  page.fill(Qt::white);
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
  }
  // Without a region the whole page is meant, giving "Page 3"; with one, as in the next call, the
  // title becomes "From page 3" and the card keeps the rectangle.
  factory.madeReader->onStickPicture(png, 3, std::nullopt);
  // Committed after each sticking, so that each has an undo step of its own.
  commitNow();
  factory.madeReader->onStickPicture(png, 3, QRectF(1, 2, 3, 4));
  commitNow();
  factory.madeReader->onStickWords("some words", 12);
  commitNow();

  ASSERT_EQ(m.images().size(), 4u);
  const std::string titles[] = {"Page 3 · T", "From page 3 · T", "T, p. 12"};
  // Index 0 is the source, so the stuck cards start at 1 and come in the order they were stuck.
  for (size_t i = 0; i < 3; ++i) {
    const SheetImage& stuck = m.images()[i + 1];
    EXPECT_EQ(stuck.card->title, titles[i]);
    EXPECT_EQ(stuck.file, "T.pdf");
    EXPECT_FALSE(stuck.link);
    EXPECT_EQ(stuck.card->site, "T.pdf");
  }
  EXPECT_TRUE(m.images()[1].card->picture);
  EXPECT_FALSE(m.images()[1].card->region);
  EXPECT_EQ(m.images()[2].card->region, (sheets::Rect{1, 2, 3, 4}));
  EXPECT_EQ(m.images()[3].card->summary, "some words");
  EXPECT_EQ(m.images()[3].card->kind, Card::Kind::quote);
  EXPECT_NE(m.images()[1].frame, m.images()[3].frame) << "they cascade";
  EXPECT_EQ(hints.back(), "Quote stuck beside the PDF · double-click it to come back to page 12");
  EXPECT_EQ(m.stuckFromOverlay(), 3u);

  // The reader is told about all three cards, but two of them come from page 3, so the set of
  // pages holds only 3 and 12.
  ASSERT_EQ(factory.madeReader->taken.size(), 3u);
  std::set<int64_t> pages;
  for (const auto& t : factory.madeReader->taken) pages.insert(t.page);
  EXPECT_EQ(pages, (std::set<int64_t>{3, 12}));

  // One step back takes away one card: four pictures become three, and the next undo leaves the
  // source and the first stuck page.
  m.undo();
  EXPECT_EQ(m.images().size(), 3u);
  commitNow();
  m.undo();
  EXPECT_EQ(m.images().size(), 2u);

  // Gone reader: sticking does nothing.
  auto stick = factory.madeReader->onStickWords;
  // The callback was copied out first, as closing the reader can destroy the object that holds it.
  // The copy must still be harmless to call.
  m.closeReader();
  stick("late", 1);
  EXPECT_EQ(m.images().size(), 2u);
}

// --- the player ---------------------------------------------------------------------------------

TEST_F(ViewersTest, ThePlayerCoversThePictureAtLeast400Wide) {
  Card video = card(Card::Kind::video, "T");
  video.picture = Uuid::random();
  {
    // Saved under the id the card refers to, so that CardArt can find the picture when it works
    // out where the video is drawn on the card.
    QImage still(400, 224, QImage::Format_RGB32);
    still.fill(Qt::gray);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    still.save(&buffer, "PNG");
    ASSERT_TRUE(sheets::Pictures::savePicture(png, *video.picture));
  }
  SheetImage image = picture(video, "https://youtu.be/abcdefghijk");
  auto shown =
      cards::CardArt::pictureFrame(video, {image.frame.x, image.frame.y, image.frame.w, image.frame.h});
  ASSERT_TRUE(shown);
  // Makes the picture exactly 200 wide on the canvas, half the least width of the player, so the
  // limit is sure to apply.
  m.placeZoom(200 / shown->width());
  place({image});
  m.playVideo("abcdefghijk", image.id, 30);
  ASSERT_TRUE(m.player());
  EXPECT_EQ(factory.madePlayer->start, 30);
  QRectF frame = factory.madePlayer->frame();
  // Doubling the width from 200 to 400 doubles the height too, and the player adds a fixed 22 to
  // that.
  double h = shown->height() * m.zoom();
  EXPECT_NEAR(frame.width(), 400, 1);
  EXPECT_NEAR(frame.height(), 2 * h + 22, 1);
  // Half of the 400 width is added to the left edge, so this compares centres: the player grows
  // evenly to both sides of the picture.
  EXPECT_NEAR(frame.x() + 200, shown->center().x() * m.zoom(), 1);

  // Taking the pictures away is enough to close the player; nothing calls for it to close.
  m.changeImages([](auto& all) { all.clear(); });
  EXPECT_FALSE(m.player()) << "its card went";
}

TEST_F(ViewersTest, MomentsKeepTheClockTimeAndTheBaseTitle) {
  SheetImage video = picture(card(Card::Kind::video, "T · part two"), "https://youtu.be/abcdefghijk");
  place({video});
  m.playVideo("abcdefghijk", video.id, std::nullopt);
  factory.madePlayer->onStickMoment(75);
  const SheetImage& moment = m.images().back();
  // 75 s is written as 1:15 and put before the whole title, including the "part two" that has a
  // separator of its own.
  EXPECT_EQ(moment.card->title, "1:15 · T · part two");
  EXPECT_EQ(moment.card->size, Card::Size::chip);
  // The time is also carried by the link, so a moment card needs no other field to play from
  // there.
  EXPECT_EQ(service::start_seconds(*moment.link), 75);
  EXPECT_FALSE(moment.file);
  EXPECT_EQ(hints.back(), "Moment stuck · double-click it to play from 1:15");

  // From the moment card: its own time goes, only that.
  Uuid momentID = moment.id;
  // The id was copied because sticking another card may move the pictures and leave the moment
  // reference dangling. The card played now is titled "1:15 · T · part two": its leading time is
  // dropped, "part two" stays, and 3725 s, which is 1 h 2 min 5 s, becomes 1:02:05.
  m.playVideo("abcdefghijk", momentID, 75);
  factory.madePlayer->onStickMoment(3725);
  EXPECT_EQ(m.images().back().card->title, "1:02:05 · T · part two");

  // A card gone: nothing.
  size_t count = m.images().size();
  // The id belongs to no picture, so there is no card to take a title from or to stick beside.
  m.stickMoment(10, "abcdefghijk", Uuid::random());
  EXPECT_EQ(m.images().size(), count);
}

TEST_F(ViewersTest, TheStripMovesTheWholeGroupAsOneStep) {
  SheetImage video = picture(card(Card::Kind::video, "T"), "https://youtu.be/abcdefghijk");
  SheetImage other = picture(card(Card::Kind::page, "B"), std::nullopt, std::nullopt, {400, 100, 50, 50});
  video.group = other.group = Uuid::random();
  place({video, other});
  m.playVideo("abcdefghijk", video.id, std::nullopt);
  int tweezers = 0;
  // Set after the video has started, so only what the strip causes is counted.
  m.hooks().onWantsTweezers = [&] { ++tweezers; };
  std::vector<std::pair<std::string, double>> heard;
  shell::Sounds::heard = [&](std::string_view effect, double, double gain) {
    heard.emplace_back(effect, gain);
  };

  // A grab without a drag picks the whole group and asks for the tweezers, but moves nothing: the
  // frame is still at 100.
  factory.madePlayer->onGrab({10, 10});
  factory.madePlayer->onLetGo();
  // The listener is shared by the whole process and refers to a local list, so it must be taken
  // off before the test ends.
  shell::Sounds::heard = nullptr;
  EXPECT_EQ(m.selectedImages(), (IndexSet{0, 1}));
  EXPECT_EQ(tweezers, 1);
  EXPECT_EQ(m.images()[0].frame.x, 100);
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, double>>{{"tick", 0.4}})) << "a soft tick, once";

  factory.madePlayer->onGrab({10, 10});
  // The offset is measured from the point of the grab: 30 - 10 = 20 across and 50 - 10 = 40 down.
  // After letting go it shows in both frames, as 100 + 20 and 100 + 40.
  factory.madePlayer->onDrag({30, 50});
  EXPECT_EQ(m.moveOffset(), QPointF(20, 40));
  factory.madePlayer->onLetGo();
  EXPECT_EQ(m.images()[0].frame.x, 120);
  EXPECT_EQ(m.images()[1].frame.y, 140);
  commitNow();
  // A single undo puts both pictures back, so the move of the group was one step.
  m.undo();
  EXPECT_EQ(m.images()[0].frame.x, 100);
  EXPECT_EQ(m.images()[1].frame.x, 400);
}

// --- live pages ---------------------------------------------------------------------------------

TEST_F(ViewersTest, LivePagesAreMadeNearTheViewAndKept) {
  Card page = card(Card::Kind::page, "P", Card::Size::page);
  // Starts at 1200, past the right edge of the 1000 wide view, yet near enough to get its page.
  // The one at 5000 is too far, and the last two have no web address to load.
  SheetImage near = picture(page, "https://example.org/a", std::nullopt, {1200, 100, 200, 200});
  SheetImage far = picture(page, "https://example.org/b", std::nullopt, {5000, 100, 200, 200});
  SheetImage mail = picture(page, "mailto:a@b.org");
  SheetImage none = picture(page);
  place({near, far, mail, none});
  ASSERT_EQ(m.livePages().size(), 1u);
  EXPECT_EQ(m.livePages()[0]->card, near.id);

  // Shifting the view by -4800 brings the far card from 5000 to 200, the x its page is given
  // below.
  m.setView(false, 1, {-4800, 0});  // over the far card
  ASSERT_EQ(m.livePages().size(), 2u) << "the first stays though it is far away now";
  EXPECT_EQ(m.livePages()[1]->card, far.id);
  EXPECT_EQ(factory.pages[1]->frame(), QRectF(200, 100, 200, 200));

  // A page-size card made large loses its page and the page's scroll channel.
  int before = FakeLive::shutDowns;
  // Only a card of page size carries a live page, so a change of size has to shut it down and drop
  // it from the list.
  m.resizeCard(near.id, Card::Size::large);
  EXPECT_EQ(FakeLive::shutDowns, before + 1);
  ASSERT_EQ(m.livePages().size(), 1u);
  EXPECT_EQ(m.livePages()[0]->card, far.id);
}

TEST_F(ViewersTest, OnlyAPagePickedWithThePointerPlays) {
  place({picture(card(Card::Kind::page, "P", Card::Size::page), "https://example.org/a")});
  ASSERT_EQ(factory.pages.size(), 1u);
  FakeLive& page = *factory.pages[0];
  EXPECT_FALSE(page.active);
  // Selecting is enough to wake the page, with no layout asked for. After the gesture and tool
  // changes below, the test calls layoutLivePages() itself so that the page reflects them.
  m.setSelection({}, {0});
  EXPECT_TRUE(page.active);
  m.startGesture(MoveGesture{});
  m.layoutLivePages();
  EXPECT_FALSE(page.active) << "a move under way";
  m.endGesture();
  m.placeTool(sheets::DrawingTool::pencil);
  m.layoutLivePages();
  EXPECT_FALSE(page.active);
  // With a drawing tool the page is hidden as well as inactive, while the move before it only made
  // it inactive.
  EXPECT_TRUE(page.hidden);
  m.placeTool(sheets::DrawingTool::lasso);
  m.layoutLivePages();
  EXPECT_TRUE(page.active);
  EXPECT_FALSE(page.hidden);
  // Only changes are passed on: the page was already inactive when the pencil came, so there is no
  // second false, and none was sent at the start.
  EXPECT_EQ(page.media, (std::vector<bool>{true, false, true}));
}

TEST_F(ViewersTest, WordsFromALivePageRestartTheCountFromThePeekTheyCascade) {
  SheetImage live = picture(card(Card::Kind::page, "P", Card::Size::page), "https://example.org/a");
  place({live});
  auto stick = factory.pages[0]->onStickWords;
  // Empty words stick nothing and bring a hint instead.
  stick("", "https://example.org/a", std::nullopt);
  EXPECT_EQ(m.images().size(), 1u);
  EXPECT_EQ(hints.back(), "Pick out some words on the page first, then Stick Words");
  stick("one", "https://example.org/a", "Title");
  stick("two", "https://example.org/a", "");
  ASSERT_EQ(m.images().size(), 3u);
  // Each sticking from a live page starts the cascade anew, so both cards land on one spot; the
  // two from the peek further down must not.
  EXPECT_EQ(middle(m.images()[1]), middle(m.images()[2]));
  EXPECT_EQ(m.images()[1].card->title, "Title");
  // An empty title counts as none, and the name of the site stands in for it.
  EXPECT_EQ(m.images()[2].card->title, "example.org");
  EXPECT_EQ(m.images()[2].card->kind, Card::Kind::quote);
  EXPECT_TRUE(m.images()[2].card->loading.value_or(false));

  // Picture 1 is the quote stuck first, so the peek opens with its words to look for.
  m.openWebPeek(1, std::nullopt);
  ASSERT_TRUE(m.peek());
  EXPECT_EQ(factory.madePeek->words, "one");
  factory.madePeek->onStickWords("three", "https://example.org/a", std::nullopt);
  factory.madePeek->onStickWords("four", "https://example.org/a", std::nullopt);
  EXPECT_NE(middle(m.images()[3]), middle(m.images()[4]));

  // A vault note that cannot be found adds nothing.
  size_t count = m.images().size();
  // Emptied so that the check below proves no hint was given, whatever came before.
  hints.clear();
  factory.madePeek->onAddPage("obsidian://open?vault=V&file=Gone", std::nullopt);
  EXPECT_EQ(m.images().size(), count);
  EXPECT_TRUE(hints.empty());
}

TEST_F(ViewersTest, PageShotsAfterASheetSwitchAreDropped) {
  SheetImage live = picture(card(Card::Kind::page, "P", Card::Size::page), "https://example.org/a");
  place({live});
  QImage shot(8, 8, QImage::Format_RGB32);
  shot.fill(Qt::blue);
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    shot.save(&buffer, "PNG");
  }
  std::string folder = dir.path().toStdString();
  // The folder says which sheet the shot was taken for. It differs from the present working
  // folder, so the shot is dropped although the card id matches.
  m.pageShotArrived(png, folder + "/other", live.id, false);
  EXPECT_FALSE(m.images()[0].card->shot);
  m.pageShotArrived(png, folder, live.id, false);
  auto first = m.images()[0].card->shot;
  ASSERT_TRUE(first);
  // A card that has a shot keeps it; only the force flag, passed as true further down, replaces
  // it.
  m.pageShotArrived(png, folder, live.id, false);
  EXPECT_EQ(m.images()[0].card->shot, first) << "kept unless forced";
  // Adds a user's step before the forced shot. Undo must take back this card and leave the newer
  // shot in place, which shows that the shot neither made a step nor was undone with one.
  m.addCards({{card(Card::Kind::page, "Mine"), std::nullopt, std::nullopt}}, QPointF(0, 0));
  m.pageShotArrived(png, folder, live.id, true);
  EXPECT_NE(m.images()[0].card->shot, first);
  auto second = m.images()[0].card->shot;
  commitNow();
  m.undo();
  ASSERT_EQ(m.images().size(), 1u) << "the undo took back the user's card";
  EXPECT_EQ(m.images()[0].card->shot, second) << "shots are no undo steps";
}

TEST_F(ViewersTest, QuotesOpenWithATextFragment) {
  Card quote = card(Card::Kind::quote, "Q");
  quote.summary = "kept words";
  SheetImage words = picture(quote, "https://example.org/p");
  // The first picture holds its own copy of the card, so clearing the words here affects only the
  // second one, whose link then stays as it was.
  quote.summary.reset();
  SheetImage bare = picture(quote, "https://example.org/p");
  EXPECT_EQ(m.linkToOpen(words)->toString(QUrl::FullyEncoded).toStdString(),
            service::text_fragment_link("https://example.org/p", "kept words"));
  EXPECT_EQ(m.linkToOpen(bare)->toString(QUrl::FullyEncoded).toStdString(), "https://example.org/p");
}

// --- the note and page reader -------------------------------------------------------------------

TEST_F(ViewersTest, NotePathsGetTheirExtensionOnce) {
  // The ending is added only when missing, and the test for it ignores case: Old.MD stays as it is
  // and does not become Old.MD.md.
  struct Case {
    const char* file;
    const char* path;
  } cases[] = {{"Ideas", "Ideas.md"}, {"Old.MD", "Old.MD"}, {"a/b.md", "a/b.md"}};
  for (const Case& c : cases) {
    place({picture(card(Card::Kind::obsidian, "N"), std::string("obsidian://open?vault=V&file=") + c.file)});
    m.openNotePreview(0);
    ASSERT_TRUE(m.notePreview()) << c.file;
    EXPECT_EQ(factory.madeNote->path, c.path);
    EXPECT_EQ(factory.madeNote->vault, "V");
  }
  // The site of the card is the vault named in the address. From text that gives no vault it falls
  // back to "Obsidian".
  factory.madeNote->onStickWords("w", "Note", "obsidian://open?vault=V&file=Ideas");
  factory.madeNote->onStickWords("w", "Note", "not an address");
  EXPECT_EQ(m.images()[1].card->site, "V");
  EXPECT_EQ(m.images()[2].card->site, "Obsidian");
  EXPECT_EQ(m.images()[1].link, "obsidian://open?vault=V&file=Ideas");
}

TEST_F(ViewersTest, ASavedPageUpdatesItsCardWithoutAStep) {
  QFile page(dir.path() + "/files/p.md");
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write("# Old\n");
  page.close();
  place({picture(card(Card::Kind::markdown, "Old"), std::nullopt, "p.md")});
  m.openMarkdownPage(0);
  ASSERT_TRUE(m.notePreview());
  EXPECT_FALSE(factory.madeNote->onStickWords) << "the page reader sticks no words";
  // Gives the user a step of their own before the save, so the undo at the end has something to
  // take back other than the saved text.
  m.addCards({{card(Card::Kind::page, "Mine"), std::nullopt, std::nullopt}}, QPointF(0, 0));
  std::string text = "# Fresh title\n\nSome fresh words on the page.\n";
  factory.madeNote->onSaved(text);
  // The expected card is built from the same text by LinkCards, so the test does not spell out how
  // titles and summaries are cut. The check against "Old" below makes sure that something changed
  // at all.
  auto expected = LinkCards::pageCard(text);
  const SheetImage& after = m.images()[0];
  ASSERT_TRUE(expected);
  EXPECT_EQ(after.card->title, expected->card.title);
  EXPECT_EQ(after.title, expected->card.title);
  EXPECT_NE(after.card->title, "Old");
  EXPECT_EQ(after.card->summary, expected->card.summary);
  EXPECT_EQ(after.card->detail, expected->card.detail);
  EXPECT_EQ(after.words, expected->words);
  // Only the added card goes with the undo; the title from the save remains, as it was never a
  // step.
  commitNow();
  m.undo();
  ASSERT_EQ(m.images().size(), 1u) << "the undo took back the user's card";
  EXPECT_EQ(m.images()[0].card->title, expected->card.title);
}

// --- news from the sources ----------------------------------------------------------------------

TEST_F(ViewersTest, FindingsChangeOnlyWhatIsNew) {
  namespace check = cards::SourceCheck;
  Card marked = card(Card::Kind::paper, "Paper");
  marked.missing = "Deleted in Zotero";
  // This card is named after its note, Old.md, so a move to New.md renames it too. The next one
  // has a title that differs from its note Elder.md, so only its link follows the move.
  Card note = card(Card::Kind::obsidian, "Old");
  Card retitled = card(Card::Kind::obsidian, "My own title");
  Card quote = card(Card::Kind::quote, "Q");
  SheetImage a = picture(marked), b = picture(note, "obsidian://open?vault=V&file=dir/Old.md"),
             c = picture(retitled, "obsidian://open?vault=V&file=Elder.md"), d = picture(quote);
  place({a, b, c, d});

  // The cases run in order on one model and build on each other: the first must find the missing
  // mark still there, as the second removes it.
  struct Case {
    const char* name;
    check::Finding finding;
    bool changes;
  } cases[] = {
      {"same missing text", {check::Missing{a.id, "Deleted in Zotero"}}, false},
      {"missing back", {check::Missing{a.id, std::nullopt}}, true},
      {"moved, named after the note",
       {check::Moved{b.id, "obsidian://open?vault=V&file=New.md", std::nullopt}},
       true},
      {"moved, retitled by the user",
       {check::Moved{c.id, "obsidian://open?vault=V&file=New.md", std::nullopt}},
       true},
      {"zotero on a quote without a mark", {check::Zotero{d.id, {}}}, false},
      {"a card that is gone", {check::Missing{Uuid::random(), "x"}}, false},
  };
  // Each finding is applied alone, so the answer tells whether that one changed anything. A
  // finding that repeats what the card says, or names a card that is gone, has to answer false.
  for (const Case& k : cases) EXPECT_EQ(m.applyFindings({k.finding}), k.changes) << k.name;
  EXPECT_FALSE(m.images()[0].card->missing);
  EXPECT_EQ(m.images()[1].card->title, "New");
  EXPECT_EQ(m.images()[1].title, "New");
  EXPECT_EQ(m.images()[2].card->title, "My own title");
  EXPECT_EQ(m.images()[2].link, "obsidian://open?vault=V&file=New.md");
}

TEST_F(ViewersTest, AnUnchangedSheetLeavesItsCardAlone) {
  cards::SheetCards::Ref ref;
  ref.id = Uuid::random();
  ref.workspace = Uuid::random();
  ref.workspaceName = "Home";
  ref.name = "Plans";
  ref.created = sheets::Date(std::chrono::seconds(1700000000));
  ref.modified = sheets::Date(std::chrono::seconds(1700003600));
  ref.folder = dir.path().toStdString();
  // Made from the very ref that the finding carries, so applying it finds nothing to change. Only
  // the new name further down makes a difference.
  Card fresh = cards::SheetCards::card(ref);
  SheetImage same = picture(fresh), stale = picture(fresh);
  place({same, stale});
  EXPECT_FALSE(m.applyFindings({{cards::SourceCheck::Sheet{same.id, ref}}}));
  ref.name = "Plans again";
  EXPECT_TRUE(m.applyFindings({{cards::SourceCheck::Sheet{stale.id, ref}}}));
  EXPECT_EQ(m.images()[1].card->title, cards::SheetCards::card(ref).title);
}

TEST_F(ViewersTest, FindingsLeaveTheUsersLastActionOneUndoAway) {
  Card marked = card(Card::Kind::paper, "Paper");
  marked.missing = "File missing";
  SheetImage a = picture(marked);
  place({a});
  m.addCards({{card(Card::Kind::page, "Mine"), std::nullopt, std::nullopt}}, QPointF(0, 0));
  // The batch mixes a finding that changes its card with one whose id belongs to no picture. The
  // answer is true as soon as one of them changes something.
  EXPECT_TRUE(m.applyFindings({{cards::SourceCheck::Missing{a.id, std::nullopt}},
                               {cards::SourceCheck::Highlight{Uuid::random(), "w", std::nullopt}}}));
  commitNow();
  // Undo takes back the card the user added, not the finding that came after it.
  m.undo();
  ASSERT_EQ(m.images().size(), 1u) << "the user's card went";
  EXPECT_FALSE(m.images()[0].card->missing) << "the finding stayed";
}

// --- the Zotero peek ----------------------------------------------------------------------------

TEST_F(ViewersTest, TheZoteroPeekSeesPDFsAndTellsWhatItShows) {
  // The ending is in capitals on purpose: the peek must still be told that there is a PDF.
  keep("Paper.PDF");
  Card keyed = card(Card::Kind::paper, "P");
  keyed.zotero = "ABCD1234";
  Card cited = card(Card::Kind::paper, "P");
  // This card has no Zotero key, only a citation record. An empty record is enough for the peek to
  // open, but its hint leaves out showing the item in Zotero.
  cited.record = core::json::Value(core::json::Object{});
  place({picture(keyed, std::nullopt, "Paper.PDF"), picture(cited)});
  m.openZoteroPeek(0, true);
  ASSERT_TRUE(m.zoteroPeek());
  EXPECT_TRUE(factory.madeZotero->hasPDF);
  EXPECT_EQ(hints.back(),
            "Everything Zotero has for it · pick out words and Stick Words · ⌘Return shows it in Zotero · "
            "Esc puts it "
            "away");
  m.openZoteroPeek(1, true);
  EXPECT_FALSE(factory.madeZotero->hasPDF);
  EXPECT_EQ(hints.back(), "Everything its citation says · pick out words and Stick Words · Esc puts it away");

  factory.madeZotero->onStickWords("");
  EXPECT_EQ(m.images().size(), 2u);
  // The peek now open belongs to the second card, so the quote takes over that card's record and
  // can be cited like its source.
  factory.madeZotero->onStickWords("cited words");
  EXPECT_EQ(m.images().back().card->kind, Card::Kind::quote);
  EXPECT_EQ(m.images().back().card->record, cited.record);
}

TEST_F(ViewersTest, NothingToCiteLeavesTheClipboardAlone) {
  // The clipboard is shared, so a known text is put there first to show that it was not
  // overwritten.
  QGuiApplication::clipboard()->setText("kept");
  place({picture(std::nullopt)});
  m.copyBibTeX({0});
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
  EXPECT_EQ(hints.back(), "Nothing to cite · links, PDFs, quotes and files have citations");
  // The count is the number of pictures asked for and not of citations copied: it says 1 although
  // nothing reached the clipboard.
  EXPECT_EQ(events.back(), "copied {\"what\":\"bibtex\",\"count\":1}");
}

// --- open-item titles ---------------------------------------------------------------------------

TEST_F(ViewersTest, OpenTitlesFollowTheFirstRuleThatApplies) {
  using T = std::optional<std::string>;
  Card zoteroLink = card(Card::Kind::paper, "Z");
  // One card may meet several rules. With both a Zotero key and a web link it peeks at the link
  // here, is shown in Zotero elsewhere, and opens in the browser outside.
  zoteroLink.zotero = "K";
  Card zoteroQuote = card(Card::Kind::quote, "Q");
  zoteroQuote.zotero = "K";
  Card zoteroMarkdown = card(Card::Kind::markdown, "M");
  zoteroMarkdown.record = core::json::Value(core::json::Object{});
  struct Case {
    const char* name;
    SheetImage image;
    // An empty value means there is nothing to offer for that way of opening.
    T here, elsewhere, outside;
  } cases[] = {
      {"sheet card with a link", picture(card(Card::Kind::sheet, "S"), "https://a.org"), "Open Sheet",
       "Open in Browser", "Open in Browser"},
      {"page-size link card", picture(card(Card::Kind::page, "P", Card::Size::page), "https://a.org"),
       "Open Page", "Open in Browser", "Open in Browser"},
      {"video link card", picture(card(Card::Kind::video, "V"), "https://youtu.be/abcdefghijk"), "Play Here",
       "Open in Browser", "Open in Browser"},
      {"bare link", picture(std::nullopt, "https://a.org"), "Peek", "Open in Browser", "Open in Browser"},
      {"link card", picture(card(Card::Kind::page, "P"), "https://a.org"), "Peek", "Open in Browser",
       "Open in Browser"},
      {"PDF in capitals", picture(std::nullopt, std::nullopt, "X/A.PDF"), "Read Here", "Open", "Open"},
      {"text file", picture(std::nullopt, std::nullopt, "X/a.txt"), std::nullopt, "Open", "Open"},
      {"unknown extension", picture(std::nullopt, std::nullopt, "X/a.zzqq"), std::nullopt, "Open", "Open"},
      {"markdown without file, with Zotero", picture(zoteroMarkdown), "Details", std::nullopt, std::nullopt},
      {"markdown without anything", picture(card(Card::Kind::markdown, "M")), std::nullopt, std::nullopt,
       std::nullopt},
      {"Zotero card with a web link", picture(zoteroLink, "https://a.org"), "Peek", "Show in Zotero",
       "Open in Browser"},
      {"Zotero quote", picture(zoteroQuote), std::nullopt, "Show in Zotero", std::nullopt},
      {"vault note", picture(card(Card::Kind::obsidian, "N"), "obsidian://open?vault=V&file=N"), "Preview",
       "Open in Obsidian", "Open in Browser"},
  };
  std::vector<SheetImage> all;
  for (const Case& c : cases) all.push_back(c.image);
  // All pictures are placed at once in the order of the table, so row i is also picture i in the
  // loop below.
  place(all);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(m.openHereTitle(i), cases[i].here) << cases[i].name;
    EXPECT_EQ(m.openElsewhereTitle(i), cases[i].elsewhere) << cases[i].name;
    EXPECT_EQ(m.openOutsideTitle(i), cases[i].outside) << cases[i].name;
  }
}

TEST_F(ViewersTest, ClosingWithNothingOpenLeavesTheFocusAlone) {
  int closed = 0;
  m.hooks().onOverlayClosed = [&] { ++closed; };
  // Closing with nothing open must not run the hook or note a time; both happen only once a viewer
  // was really put away.
  m.closeOverlays();
  EXPECT_EQ(closed, 0);
  EXPECT_FALSE(m.overlayClosedAt());
  place({picture(card(Card::Kind::page, "P"), "https://a.org")});
  m.openWebPeek(0, std::nullopt);
  m.closeOverlays();
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(m.overlayClosedAt());
  EXPECT_FALSE(m.overlayOpen());
}

// --- keys while a viewer is open ----------------------------------------------------------------

TEST_F(ViewersTest, TheReaderTakesItsZoomKeysAndHoldsOffTheCheatSheet) {
  keep("T.pdf");
  place({picture(card(Card::Kind::image, "T"), std::nullopt, "T.pdf")});
  openRead(0);
  ASSERT_TRUE(m.reader());
  FakeReader& reader = *factory.madeReader;
  int cheat = 0;
  // Adds one when the sheet is shown and takes one off when it is hidden, so each case sets the
  // count back to 0 before holding the key.
  m.hooks().onCheatSheet = [&](bool shown) { cheat += shown ? 1 : -1; };
  KeyPress commandPlus{Qt::Key_Equal, false, false, false, true, false, "="};
  struct Case {
    const char* name;
    bool focusIn, pointerOver;
    KeyPress press;
    bool toReader;
    int cheat;  // the cheat sheet after ⌘ is held alone 0.9 s
  };
  // With ⌥ added the reader no longer gets the key, but the cheat sheet is still held off, because
  // that depends on the reader being active and not on the key pressed.
  KeyPress withOption = commandPlus;
  withOption.option = true;
  KeyPress commandZero{Qt::Key_0, false, false, false, true, false, "0"};
  const Case cases[] = {
      {"focus inside: the reader zooms", true, false, commandPlus, true, 0},
      {"⌘0 fits", true, false, commandZero, true, 0},
      {"⌥ held too", true, false, withOption, false, 0},
      {"the pointer over it only", false, true, commandPlus, false, 0},
      {"neither", false, false, commandPlus, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reader.focusIn = c.focusIn;
    reader.pointerOver = c.pointerOver;
    reader.zooms.clear();
    bool taken = m.performKeyEquivalent(c.press);
    EXPECT_EQ(!reader.zooms.empty(), c.toReader);
    // The result is checked only for keys meant for the reader. In the other cases the canvas may
    // use the key itself, so either answer is allowed.
    if (c.toReader) {
      EXPECT_TRUE(taken);
    }
    cheat = 0;
    m.flagsChanged(false, false, false, true);
    // One second is past the 0.9 s the key must be held alone, so a sheet that is not held off has
    // appeared by now.
    clock.advance(1);
    EXPECT_EQ(cheat, c.cheat);
    m.flagsChanged(false, false, false, false);
  }
}

TEST_F(ViewersTest, EscInsideALivePageGivesTheKeyboardBackToTheCanvas) {
  place({picture(card(Card::Kind::page, "P", Card::Size::page), "https://example.org/a")});
  ASSERT_EQ(factory.pages.size(), 1u);
  FakeLive& page = *factory.pages[0];
  int focused = 0, wanted = 0;
  m.hooks().onOverlayClosed = [&] { ++focused; };
  m.hooks().onWantsKeyboard = [&] { ++wanted; };
  int escapes = 0;
  // Returns false, so the tap is counted here but not claimed as handled.
  m.hooks().onEscapeTap = [&] {
    ++escapes;
    return false;
  };
  KeyPress esc;
  esc.key = Qt::Key_Escape;

  page.focusIn = true;
  // Moves the clock off its starting value, so the time noted for the Esc below can only come from
  // that key press.
  clock.advance(3);
  EXPECT_TRUE(m.keyDown(esc));
  // Leaving a page is noted as if a viewer had been closed, although the page itself stays open.
  EXPECT_EQ(m.overlayClosedAt(), clock.now());
  EXPECT_EQ(focused, 1) << "the canvas takes the focus back";
  EXPECT_EQ(wanted, 0);
  EXPECT_EQ(escapes, 0) << "an Esc that leaves a page counts towards no double Esc";
  EXPECT_EQ(m.livePages().size(), 1u) << "the page stays";

  // The canvas still takes the focus back, and with a tool in hand the keyboard is asked for as
  // well.
  m.placeTool(sheets::DrawingTool::lasso);
  EXPECT_TRUE(m.keyDown(esc));
  EXPECT_EQ(focused, 2);
  EXPECT_EQ(wanted, 1) << "with a tool the panel takes the keyboard";

  // With the focus outside the page, Esc takes the ordinary way: it counts as a tap and gives no
  // focus back.
  page.focusIn = false;
  m.keyDown(esc);
  EXPECT_EQ(focused, 2);
  EXPECT_EQ(escapes, 1);
}

}  // namespace viewers_test
}  // namespace canvas
