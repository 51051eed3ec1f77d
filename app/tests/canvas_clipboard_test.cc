/*
 * Checks how a CanvasModel copies, pastes, duplicates, groups and deletes picked things, using the
 * application's clipboard and a clock that moves only when a test advances it. Tests put strokes
 * and images on the canvas, pick some by index, run a command, then look at the clipboard, the
 * canvas and the recorded events, hints and sounds. Clippings travel as JSON, either through the
 * clipboard or straight from pickedClip() to pasteClipping(). The picture folders are process-wide
 * settings, so the fixture points them at a temporary folder and puts them back afterwards. The
 * later tests swap in a document that refuses edits, to see the canvas return to what is stored.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
#include "app/canvas/PickedSheet.h"
#include "app/platform/ClipboardTypes.h"
#include "app/platform/Fakes.h"
#include "app/sheets/SheetPictures.h"
#include "app/tests/qt_support.h"
#include "core/doc/new_document.h"
#include "core/doc/sheet_json_cache.h"
#include "service/sheet_document.h"

namespace canvas {
namespace canvas_clipboard_test {

using sheets::DrawingTool;
using sheets::Uuid;

// A single point together with a StickyNote makes the stroke a note. No font size is set here, and
// the random key lets a pasted copy be told from its source.
sheets::Stroke note(double x, double top, std::string text) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.points = {{x, top}};
  s.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
  s.text = std::move(text);
  s.key = Uuid::random();
  return s;
}

// The two points span 40 by 20, which the tests rely on when they place lines near each other or
// far apart.
sheets::Stroke ink(double x, double y) {
  sheets::Stroke s;
  s.tool = DrawingTool::pencil;
  s.size = 2;
  s.points = {{x, y}, {x + 40, y + 20}};
  s.key = Uuid::random();
  return s;
}

// Makes only the record, with no file behind it. Tests that need a paste to bring the image along
// use keptPicture() instead.
sheets::SheetImage picture(double x, double y) {
  sheets::SheetImage image;
  image.id = Uuid::random();
  image.frame = {x, y, 100, 60};
  return image;
}

// The buffer writes straight into `bytes`, so the encoded image is complete once save() returns.
QByteArray pngOf(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Members are built in the order declared and destroyed in reverse, so `dir` and `clock` outlive
// the model, which is built on `clock`.
class ClipboardTest : public ::testing::Test {
 protected:
  ClipboardTest() {
    // The clipboard belongs to the application object, so one must exist before a test asks for
    // it.
    apptest::ensureApp();
    sheets::Pictures::setWorkingFolder(dir.path().toStdString());
    sheets::Pictures::setCopyFolder(dir.path().toStdString() + "/copied");
    m.setBounds({1000, 800});
    m.placeTool(DrawingTool::lasso);
    // Name and payload are joined with a space, so one string comparison checks both, as in
    // `duplicated {"count":1}`.
    m.hooks().onEvent = [this](const std::string& e, const std::string& p) { events.push_back(e + " " + p); };
    m.hooks().onHint = [this](const std::string& h) { hints.push_back(h); };
    m.hooks().onSound = [this](const std::string& s) { sounds.push_back(s); };
  }
  ~ClipboardTest() override {
    // These settings would otherwise carry over to the next test and name a folder that `dir`
    // deletes as soon as this body ends.
    sheets::Pictures::setWorkingFolder("");
    sheets::Pictures::setCopyFolder(std::nullopt);
  }

  // A picture whose file is in the working folder.
  sheets::SheetImage keptPicture(double x, double y) {
    // The file is saved under the image's own id, which is how pictureURL() finds it later.
    auto image = picture(x, y);
    EXPECT_TRUE(sheets::Pictures::savePicture(pngOf(20, 12), image.id));
    return image;
  }
  void show(std::vector<sheets::Stroke> strokes, std::vector<sheets::SheetImage> images = {}) {
    m.setStrokes(std::move(strokes));
    m.setImages(std::move(images));
    // Called after both lists are in place, so the change starts from the sheet as shown and a
    // later undo comes back to it.
    m.beginChange();
  }
  // Asked for anew on each call, because a new copy replaces the clipboard's data and a reference
  // kept from before would dangle.
  static const QMimeData& board() { return *QGuiApplication::clipboard()->mimeData(); }
  // Gives nothing when the clipboard holds no readable clipping. Qt returns empty bytes for a
  // format that isn't there, so that case goes through the same parse.
  std::optional<sheets::Clipping> copied() {
    auto clip = sheets::Clipping::fromJson(board().data(platform::mime::kClipping).toStdString());
    if (!clip) return std::nullopt;
    return *clip;
  }

  QTemporaryDir dir;
  platform::FakeClock clock;
  CanvasModel m{clock};
  std::vector<std::string> events, hints, sounds;
};

TEST_F(ClipboardTest, CopyingANoteWritesItsClippingPictureAndText) {
  // The line at (500, 500) is left unpicked, so a copy that took the whole sheet would show up as
  // two strokes.
  show({note(10, 300, "Buy milk"), ink(500, 500)});
  m.setSelection({0}, {});
  m.copyPicked();

  auto clip = copied();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->strokes.size(), 1u);
  EXPECT_TRUE(clip->images.empty());
  EXPECT_EQ(board().text(), "Buy milk");
  QImage shot = QImage::fromData(board().data(platform::mime::kPng), "PNG");
  QRectF box = m.selectionBox();
  // Growing by 4 on both sides adds 8 to each dimension before doubling: a box of 200 by 190 would
  // give 416 by 396 pixels.
  EXPECT_EQ(shot.size(), QSize(int((box.width() + 8) * 2), int((box.height() + 8) * 2)))
      << "the note's box grown by 4 on every side, at twice the scale";
  EXPECT_GT(qAlpha(shot.pixel(shot.width() / 2, shot.height() / 2)), 0) << "the note is drawn";
  // The margin of 4 is 8 pixels wide at this scale, so pixel (1, 1) lies outside the note's box
  // and must stay transparent.
  EXPECT_EQ(qAlpha(shot.pixel(1, 1)), 0) << "on a clear background";
  EXPECT_EQ(events, std::vector<std::string>({"copied {\"what\":\"selection\",\"count\":1}"}));
  EXPECT_EQ(hints.back(),
            "Copied · ⌘V pastes it under the pointer, on any sheet · or as a picture in other apps");
  EXPECT_EQ(sounds.back(), "tick");
}

TEST_F(ClipboardTest, CopyingPicturesAloneWritesNoText) {
  // Neither image has a file on disk. The copy must still carry both records and a rendered PNG.
  show({}, {picture(0, 0), picture(200, 0)});
  m.setSelection({}, {0, 1});
  m.copyPicked();
  ASSERT_TRUE(copied());
  EXPECT_EQ(copied()->images.size(), 2u);
  EXPECT_FALSE(board().hasText());
  EXPECT_TRUE(board().hasFormat(platform::mime::kPng));
}

TEST_F(ClipboardTest, CopyingNothingOrFarApartThingsKeepsTheRule) {
  // setMimeData() hands the object over to the clipboard, so the test must not delete it.
  auto* before = new QMimeData;
  before->setText("untouched");
  QGuiApplication::clipboard()->setMimeData(before);
  show({ink(0, 0)});
  m.copyPicked();
  EXPECT_EQ(board().text(), "untouched") << "nothing picked: nothing written";
  EXPECT_TRUE(events.empty());

  // Too far apart for a 64-megapixel picture: the clip still goes, without its PNG.
  show({ink(0, 0), ink(9000, 9000)});
  // The points span 9040 by 9020, which at twice the scale is more than 326 million pixels.
  m.setSelection({0, 1}, {});
  m.copyPicked();
  EXPECT_TRUE(copied());
  EXPECT_FALSE(board().hasFormat(platform::mime::kPng));
}

TEST_F(ClipboardTest, ClippingsNeedStrokesAndImagesOnly) {
  struct Case {
    const char* json;
    bool reads;
  };
  // Both `strokes` and `images` must be present, even if empty, while the other lists may be
  // missing. A malformed `groupParents` fails the whole clipping instead of being skipped.
  const Case cases[] = {
      {R"({"strokes":[],"images":[]})", true},
      {R"({"strokes":[],"images":[],"pins":[],"threads":[],"groupParents":[]})", true},
      {R"({"strokes":[]})", false},
      {R"({"images":[]})", false},
      {R"({"strokes":[],"images":[],"groupParents":["A"]})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(sheets::Clipping::fromJson(c.json)), c.reads) << c.json;

  // A round trip through JSON. The optional lists that are filled in must come back equal,
  // including a pin that refers to an image of the same clipping.
  sheets::Clipping full;
  full.strokes = {ink(0, 0)};
  full.images = {picture(0, 0)};
  Uuid g = Uuid::random(), p = Uuid::random();
  full.groupParents = {{{g, p}}};
  full.pins = {{Uuid::random(), full.images[0].id, {0.5, 0.5}, std::nullopt}};
  auto again = sheets::Clipping::fromJson(*full.jsonData());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->groupParents, full.groupParents);
  EXPECT_EQ(again->pins, full.pins);
  // `threads` was never set in `full`, so it must come back unset and not as a list of no threads.
  EXPECT_FALSE(again->threads) << "an empty list is left out";
}

TEST_F(ClipboardTest, DuplicatingLandsBesideWithoutTouchingTheBoard) {
  auto* before = new QMimeData;
  before->setText("kept");
  QGuiApplication::clipboard()->setMimeData(before);
  show({note(10, 300, "Hi")});
  m.setSelection({0}, {});
  // Zoomed out on purpose: a paste at this zoom leaves a landing mark, so its absence below is
  // down to duplicating.
  m.placeZoom(0.5);
  m.duplicateSelection();
  ASSERT_EQ(m.strokes().size(), 2u);
  // The copy stands 24 further in x and 24 less in y, measured on the sheet and not on the screen:
  // 10 + 24 = 34 and 300 − 24 = 276.
  EXPECT_EQ(m.strokes()[1].points[0].x, 34);
  EXPECT_EQ(m.strokes()[1].points[0].y, 276);
  EXPECT_EQ(board().text(), "kept");
  EXPECT_EQ(events, std::vector<std::string>({"duplicated {\"count\":1}"}));
  EXPECT_FALSE(m.landed()) << "duplicating shows no landing mark";
  EXPECT_FALSE(m.lastPaste());
  EXPECT_EQ(m.selectedStrokes(), IndexSet({1})) << "with the lasso the copy is picked up";
  // Lets work waiting on the clock run before the undo, so the undo meets a finished step.
  clock.advance(1);
  m.undo();
  EXPECT_EQ(m.strokes().size(), 1u) << "one undo step";
}

TEST_F(ClipboardTest, RepeatedPastesFanOutAndTheMarkShowsOnlyZoomedOut) {
  show({ink(0, 0)});
  // With the pencil in hand a paste isn't picked up, so the original selection isn't swapped for
  // the copies.
  m.placeTool(DrawingTool::pencil);
  m.setSelection({0}, {});
  // Taken once from the model, without the clipboard, so each step below pastes identical bytes.
  auto clip = QByteArray::fromStdString(*m.pickedClip());
  QRectF box = m.thingBox(Item::stroke(0));
  struct Step {
    QPointF at;
    double zoom;
    QPointF shift;  // of the copy's centre from `at`
    bool mark;
  };
  // Pastes at nearly the same spot step by (24, −24) each time so they don't hide one another. The
  // second and third points are less than 2 away from the ones before, giving one and two steps.
  // The fourth is 3 away and starts at zero, and the fifth repeats it and fans once.
  const Step steps[] = {
      {{300, 300}, 1, {0, 0}, false},
      {{300.5, 300}, 1, {24, -24}, false},
      {{300, 300.5}, 1, {48, -48}, false},
      {{303, 300}, 1, {0, 0}, false},  // moved 2 / zoom or more: the fan starts again
      {{303, 300}, 0.5, {24, -24}, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at.x() + s.at.y());
    // Clears the previous mark, so landed() speaks for this step alone. The fan's count is kept,
    // or the second step would show no shift.
    m.forgetLanded();
    m.placeZoom(s.zoom);
    m.pasteClipping(clip, s.at, false);
    // A paste adds its stroke at the end of the list, so the last index is the new copy.
    QRectF copy = m.thingBox(Item::stroke(m.strokes().size() - 1));
    EXPECT_NEAR(copy.center().x(), s.at.x() + s.shift.x(), 1e-6);
    EXPECT_NEAR(copy.center().y(), s.at.y() + s.shift.y(), 1e-6);
    EXPECT_EQ(bool(m.landed()), s.mark);
    if (m.landed()) EXPECT_TRUE(m.landed()->ring);
    EXPECT_EQ(copy.size(), box.size());
  }
  EXPECT_TRUE(m.selectedStrokes().empty()) << "with the pen nothing is picked";
  EXPECT_EQ(sounds.back(), "thunk");

  // A second landing replaces the first and lasts its own 1.5 seconds.
  clock.advance(0.5);
  // The zoom is still 0.5 from the last step, so this paste leaves a mark.
  m.pasteClipping(clip, QPointF(0, 0), false);
  double second = m.landed()->at;
  // The first mark is now 1.7 seconds old and would have gone, while the second is 1.2 seconds
  // old. Another 0.4 brings the second to 1.6, past its limit.
  clock.advance(1.2);
  ASSERT_TRUE(m.landed());
  EXPECT_EQ(m.landed()->at, second);
  clock.advance(0.4);
  EXPECT_FALSE(m.landed());

  size_t count = m.strokes().size();
  // Unreadable input must leave the canvas as it was.
  m.pasteClipping("not a clipping", QPointF(0, 0), false);
  EXPECT_EQ(m.strokes().size(), count);
}

TEST_F(ClipboardTest, APasteOnAnotherSheetRecreatesGroupsPinsAndThreads) {
  Uuid group = Uuid::random();
  // These need real files, because each pasted image gets a file of its own made from the
  // source's.
  auto a = keptPicture(0, 0), b = keptPicture(200, 0);
  a.group = b.group = group;
  auto c = keptPicture(400, 0);
  auto card = picture(600, 0);  // its pictures are nowhere: a card is pasted all the same
  card.card = sheets::Card{};
  card.card->title = "A card";
  card.card->picture = Uuid::random();
  show({}, {a, b, c, card});
  sheets::Pin pa{Uuid::random(), a.id, {0.5, 0.5}, std::nullopt};
  sheets::Pin pc{Uuid::random(), c.id, {0.5, 0.5}, std::nullopt};
  m.setPins({pa, pc});
  // The thread runs between the pin on `a` and the pin on `c`, so losing `c` has to take the
  // thread too, although `a` is pasted.
  m.setThreads({{Uuid::random(), pa.id, pc.id, {0, 0, 0, 1}, std::nullopt, std::nullopt}});
  m.setDirty(true);
  m.setSelection({}, {0, 1, 2, 3});
  // Taken while the file of `c` is still there, so the clipping does list it and the loss is found
  // only when pasting.
  auto clip = QByteArray::fromStdString(*m.pickedClip());

  // The picture of `c` is gone: it stays behind, and its pin and the thread with it.
  std::filesystem::remove(*sheets::Pictures::pictureURL(c.id));
  CanvasModel other{clock};
  other.setBounds({1000, 800});
  other.placeTool(DrawingTool::lasso);
  other.beginChange();
  other.pasteClipping(clip, QPointF(0, 0), false);
  // Four were copied and `c` is skipped. The rest keep their order, which puts the card at index
  // 2.
  ASSERT_EQ(other.images().size(), 3u);
  EXPECT_TRUE(other.images()[2].card);
  ASSERT_TRUE(other.images()[0].group);
  EXPECT_EQ(other.images()[0].group, other.images()[1].group);
  EXPECT_NE(other.images()[0].group, group) << "a fresh group";
  // Stops before the card, which has no file to be copied.
  for (size_t i = 0; i < 2; ++i) {
    const auto& image = other.images()[i];
    EXPECT_NE(image.id, a.id);
    EXPECT_TRUE(sheets::Pictures::pictureURL(image.id)) << "each copy has a file of its own";
  }
  ASSERT_EQ(other.pins().size(), 1u);
  EXPECT_TRUE(other.threads().empty());
  EXPECT_EQ(other.selectedImages(), IndexSet({0, 1, 2}));
}

TEST_F(ClipboardTest, ABigClippingLandsWholeInOneStep) {
  // Big enough that the document reads the clip on a thread of its own; when a picture's file is
  // gone, the clip is written anew without it and read again.
  for (bool pictureGone : {false, true}) {
    SCOPED_TRACE(pictureGone);
    std::vector<sheets::Stroke> lines;
    // 400 lines of 22 points each make 8,800 points, enough to take the JSON past the 64 KiB
    // asserted below.
    for (int i = 0; i < 400; ++i) {
      sheets::Stroke s = ink(i, 2 * i);
      for (int k = 0; k < 20; ++k) s.points.push_back({i + 0.5 * k, 2.0 * i + k % 3});
      lines.push_back(std::move(s));
    }
    auto kept = keptPicture(0, -200);
    // Each pass has a model of its own, so both start from 400 strokes and an undo history without
    // the other pass's paste.
    CanvasModel model{clock};
    model.setBounds({1000, 800});
    model.placeTool(DrawingTool::pencil);
    model.setStrokes(lines);
    model.setImages({kept});
    model.beginChange();
    IndexSet all;
    for (size_t i = 0; i < lines.size(); ++i) all.insert(i);
    model.setSelection(all, {0});
    auto clip = QByteArray::fromStdString(*model.pickedClip());
    ASSERT_GT(clip.size(), 64 * 1024);
    if (pictureGone) std::filesystem::remove(*sheets::Pictures::pictureURL(kept.id));

    model.pasteClipping(clip, QPointF(3000, 3000), false);
    ASSERT_EQ(model.strokes().size(), 800u);
    EXPECT_EQ(model.images().size(), pictureGone ? 1u : 2u);
    // The originals keep indices 0 to 399 and the copies follow in the same order, so copy i sits
    // at 400 + i.
    const auto& first = model.strokes()[400].points[0];
    QPointF shift(first.x - lines[0].points[0].x, first.y - lines[0].points[0].y);
    // The points run from x = 0 to 439, so centring the clipping on 3000 moves it by roughly 2780.
    EXPECT_GT(shift.x(), 2000);
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& pasted = model.strokes()[400 + i];
      ASSERT_EQ(pasted.points.size(), lines[i].points.size());
      EXPECT_NE(pasted.key, lines[i].key);
      // One shift must hold for each point of each line. A point lost, swapped or rounded on the
      // way through JSON would break the match.
      for (size_t k = 0; k < pasted.points.size(); ++k) {
        EXPECT_NEAR(pasted.points[k].x, lines[i].points[k].x + shift.x(), 1e-9);
        EXPECT_NEAR(pasted.points[k].y, lines[i].points[k].y + shift.y(), 1e-9);
      }
    }
    clock.advance(1);
    model.undo();
    EXPECT_EQ(model.strokes().size(), 400u) << "one undo step";
  }
}

// Qt's message handler is a plain function pointer, so its lambda can't capture anything and has
// to collect into a variable outside the tests.
std::vector<std::string> warnings;

// A canvas of 300 lines, with a clip of all of them, whose document refuses every edit from now on:
// the same sheet in a document of the test's own, its engine detached.
void refusingSheetOf300(CanvasModel& model, QByteArray& clip, double scale) {
  std::vector<sheets::Stroke> lines;
  for (int i = 0; i < 300; ++i) lines.push_back(ink(3 * i, 2 * i));
  model.setBounds({1000, 800});
  model.setScale(scale);
  model.placeTool(DrawingTool::pencil);
  model.setStrokes(lines);
  model.beginChange();
  IndexSet all;
  for (size_t i = 0; i < lines.size(); ++i) all.insert(i);
  model.setSelection(all, {});
  // The clipping is taken while the document still works. The selection is then cleared, so later
  // pastes start with nothing picked.
  clip = QByteArray::fromStdString(*model.pickedClip());
  model.setSelection({}, {});
  core::doc::SheetJsonCache read;
  // A failed ASSERT returns from this function alone, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_TRUE(read.read(*model.edits().document()->sheet_json()));
  auto live = core::doc::new_document(read.sheet());
  ASSERT_TRUE(live);
  auto slot = std::make_shared<service::LiveSlot>(std::move(*live));
  model.edits().setDocument(std::make_shared<service::SheetDocument>(slot));
  // Comes last, after the sheet is stored and the document handed to the model. The slot is shared
  // with that document, so detaching here is what makes its edits fail.
  ASSERT_TRUE(slot->live.doc.detach());
}

TEST_F(ClipboardTest, ABigPasteTheDocumentFailsToWriteAfterItsAnswerGoesBackToTheStoredSheet) {
  CanvasModel model{clock};
  QByteArray clip;
  ASSERT_NO_FATAL_FAILURE(refusingSheetOf300(model, clip, 0));
  QImage screen(1000, 800, QImage::Format_ARGB32_Premultiplied);
  {
    // The inner block ends the painter before the paste, since the image should have no painter
    // active on it when others draw there.
    QPainter painter(&screen);
    drawCanvas(model, painter, QRectF(0, 0, 1000, 800));  // the pasted ink is drawn onto it early
  }

  warnings.clear();
  auto before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warnings.push_back(text.toStdString());
  });
  model.pasteClipping(clip, QPointF(500, 400), false);
  // The canvas shows 300 + 300 at once, before the outcome of the write is known.
  EXPECT_EQ(model.strokes().size(), 600u) << "answered before the write ended";
  EXPECT_TRUE(warnings.empty());
  // The commit that follows finds the write failed: the canvas shows the stored sheet again.
  clock.advance(0.2);
  qInstallMessageHandler(before);
  EXPECT_EQ(model.strokes().size(), 300u);
  EXPECT_FALSE(model.cacheIsCurrent()) << "the early ink is drawn over";
  ASSERT_EQ(warnings.size(), 1u);
  // rfind() with position 0 can match only at the start, so this compares the beginning of the
  // message and leaves the rest open.
  EXPECT_EQ(warnings[0].rfind("Vovadavare: couldn't write a change to sheet ", 0), 0u) << warnings[0];
  // Nothing of the paste came into the document, nor is written into it later.
  auto stored = sheets::readSheet(*model.edits().document());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->strokes.size(), 300u);
  EXPECT_EQ(*model.edits().document()->mark(), 0u);
}

TEST_F(ClipboardTest, APasteRightAfterABigPasteTheDocumentFailedToWriteLandsOnTheStoredSheet) {
  // The second paste learns of the lost first one before anything else: the stored sheet is shown
  // again, and the second paste lands on it, not on the things the document never took.
  CanvasModel model{clock};
  QByteArray clip;
  ASSERT_NO_FATAL_FAILURE(refusingSheetOf300(model, clip, 1));
  QImage screen(1000, 800, QImage::Format_ARGB32_Premultiplied);
  auto draw = [&] {
    QPainter painter(&screen);
    drawCanvas(model, painter, QRectF(0, 0, 1000, 800));
  };

  warnings.clear();
  auto before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warnings.push_back(text.toStdString());
  });
  draw();
  model.pasteClipping(clip, QPointF(500, 400), false);
  ASSERT_EQ(model.strokes().size(), 600u);
  draw();
  model.pasteClipping(clip, QPointF(300, 300), false);
  // The clock hasn't moved since the first paste, so it was the second paste that met the failure,
  // not a timed commit.
  EXPECT_EQ(warnings.size(), 1u) << "the first paste's lost write";
  // If the lost paste were still on the canvas, there would be 900 strokes here.
  EXPECT_EQ(model.strokes().size(), 600u) << "the stored 300 and the second paste";
  draw();
  clock.advance(0.2);
  qInstallMessageHandler(before);
  EXPECT_EQ(warnings.size(), 2u) << "the second paste's lost write";
  EXPECT_EQ(model.strokes().size(), 300u);
}

TEST_F(ClipboardTest, APickedSheetHoldsOnlyThePickedThingsUnderAFreshId) {
  Uuid group = Uuid::random();
  auto a = picture(0, 0), b = picture(200, 0), c = picture(400, 0);
  a.group = b.group = group;
  show({note(10, 300, "Kept"), ink(500, 500)}, {a, b, c});
  sheets::Pin pa{Uuid::random(), a.id, {0.5, 0.5}, std::nullopt};
  sheets::Pin pb{Uuid::random(), b.id, {0.5, 0.5}, std::nullopt};
  m.setPins({pa, pb});
  m.setThreads({{Uuid::random(), pa.id, pb.id, {0, 0, 0, 1}, std::nullopt, std::nullopt}});
  m.setDirty(true);
  EXPECT_FALSE(pickedSheet(m)) << "nothing picked";

  // Leaves out the line and `c`, so the sheet must be filtered by kind and by index.
  m.setSelection({0}, {0, 1});
  auto first = pickedSheet(m), second = pickedSheet(m);
  ASSERT_TRUE(first && second);
  // Each call makes a new id, even when the selection is the same.
  EXPECT_NE(first->id, second->id);
  EXPECT_FALSE(first->name);
  ASSERT_EQ(first->strokes.size(), 1u);
  EXPECT_EQ(first->strokes[0].text, "Kept");
  ASSERT_EQ(first->images.size(), 2u);
  // Unlike a paste, the picked sheet keeps the images' own ids, so the pins on them still fit.
  EXPECT_EQ(first->images[0].id, a.id);
  EXPECT_EQ(first->images[1].id, b.id);
  EXPECT_EQ(first->pins.size(), 2u);
  EXPECT_EQ(first->threads.size(), 1u);
  EXPECT_EQ(first->created, first->modified);

  // Only c: no pins, threads or groups come along, and they are empty rather than missing.
  m.setSelection({}, {2});
  auto alone = pickedSheet(m);
  ASSERT_TRUE(alone);
  ASSERT_EQ(alone->images.size(), 1u);
  EXPECT_TRUE(alone->strokes.empty());
  EXPECT_TRUE(alone->pins.empty());
  EXPECT_TRUE(alone->threads.empty());
  EXPECT_TRUE(alone->groupParents.empty());
}

TEST_F(ClipboardTest, DeleteGoesInOneStepAndPicksNothing) {
  show({ink(0, 0), ink(100, 100)}, {picture(300, 0)});
  // Does nothing with an empty selection. The list of events below confirms it, as it holds the
  // later deletion alone.
  m.deletePicked();
  EXPECT_EQ(m.strokes().size(), 2u) << "nothing picked: nothing deleted";
  m.setSelection({1}, {0});
  m.deleteSelection();
  EXPECT_EQ(m.strokes().size(), 1u);
  EXPECT_TRUE(m.images().empty());
  EXPECT_FALSE(m.hasSelection());
  // The count takes in both kinds: one stroke and one image.
  EXPECT_EQ(events, std::vector<std::string>({"deleted {\"count\":2}"}));
  EXPECT_EQ(sounds, std::vector<std::string>({"swish"}));
  EXPECT_TRUE(hints.empty());
  clock.advance(1);
  m.undo();
  EXPECT_EQ(m.strokes().size(), 2u);
  EXPECT_EQ(m.images().size(), 1u);
}

TEST_F(ClipboardTest, GroupingAndUngroupingKeepThingsPicked) {
  show({ink(0, 0)}, {picture(0, 0), picture(200, 0)});
  m.setSelection({}, {0, 1});
  m.groupSelection();
  EXPECT_EQ(hints.back(), "Grouped · picked up and moved together · ⌘⇧G ungroups");
  EXPECT_EQ(m.selectedImages(), IndexSet({0, 1}));
  ASSERT_TRUE(m.images()[0].group);
  Uuid group = *m.images()[0].group;
  EXPECT_EQ(m.images()[1].group, group);
  // Only the second image is pressed, yet both come back, because a group is picked as a unit
  // while no scope is set.
  EXPECT_EQ(m.pickUnits({}, {1}), std::make_pair(IndexSet(), IndexSet({0, 1}))) << "a press takes the whole";

  // Stepped into the group, a new group is made within it.
  m.setScope(group);
  m.setSelection({}, {0, 1});
  // Set again after picking, so that groupSelection() runs within this scope whatever
  // setSelection() does to it.
  m.setScope(group);
  m.groupSelection();
  ASSERT_TRUE(m.images()[0].group);
  EXPECT_NE(*m.images()[0].group, group);
  // The chain runs from the innermost group outwards, so the old group as its last entry shows
  // that the new one was nested in it.
  EXPECT_EQ(m.groupChain(Item::image(0)).back(), group);

  m.setScope(std::nullopt);
  m.ungroupSelection();
  EXPECT_EQ(hints.back(), "Ungrouped");
  EXPECT_EQ(m.selectedImages(), IndexSet({0, 1}));

  hints.clear();
  // One thing can't form a group, so the command answers with a hint.
  m.setSelection({0}, {});
  m.groupSelection();
  EXPECT_EQ(hints, std::vector<std::string>({"Pick up two or more things to group them"}));
}

TEST_F(ClipboardTest, PickAllOnlyWithTheTweezers) {
  show({ink(0, 0), ink(100, 0)}, {picture(0, 0)});
  // With a tool other than the lasso, picking all must leave the selection empty.
  m.placeTool(DrawingTool::pencil);
  m.pickAll();
  EXPECT_FALSE(m.hasSelection());
  m.placeTool(DrawingTool::lasso);
  m.pickAll();
  EXPECT_EQ(m.selectedStrokes(), IndexSet({0, 1}));
  EXPECT_EQ(m.selectedImages(), IndexSet({0}));
}

}  // namespace canvas_clipboard_test
}  // namespace canvas
