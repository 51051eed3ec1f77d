#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/canvas/CanvasModel.h"
#include "app/platform/Fakes.h"
#include "app/sheets/SheetPictures.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace drag_out_test {

using sheets::Card;
using sheets::Uuid;

QByteArray pngBytes() {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

sheets::SheetImage placed(double x, double y) {
  sheets::SheetImage image;
  image.id = Uuid::random();
  image.frame = {x, y, 100, 60};
  return image;
}

// Pictures live in a working folder of their own; drags keep their PNG in a runtime folder of the
// test's own.
class DragOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    sheets::Pictures::setWorkingFolder(work.path().toStdString());
    savedRuntime = std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR"))
                                                  : std::nullopt;
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    m.setBounds({1000, 800});
    m.hooks().onStartDrag = [this](CanvasModel::DragPayload& payload) { started.push_back(payload.data); };
  }
  void TearDown() override {
    sheets::Pictures::setWorkingFolder("");
    if (savedRuntime)
      setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  QString dragFolder() const { return runtime.filePath("Vovadavare Dragged"); }

  QTemporaryDir work, runtime;
  std::optional<std::string> savedRuntime;
  platform::FakeClock clock;
  CanvasModel m{clock};
  std::vector<std::shared_ptr<QMimeData>> started;
};

TEST_F(DragOutTest, OnePictureGoesOutAsItself) {
  auto plain = placed(0, 0);
  ASSERT_TRUE(sheets::Pictures::savePicture(pngBytes(), plain.id));
  // A file thing: its tile is a picture, its file what it holds.
  auto file = placed(200, 0);
  ASSERT_TRUE(sheets::Pictures::savePicture(pngBytes(), file.id));
  QDir(work.path()).mkpath("files/A");
  QFile kept(work.filePath("files/A/doc.pdf"));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.close();
  file.file = "A/doc.pdf";
  auto link = placed(400, 0);
  link.link = "https://example.com/a";
  link.card = Card{};
  link.card->title = "A page";
  auto quote = placed(600, 0);
  quote.link = "https://example.com/q";
  quote.card = Card{};
  quote.card->kind = Card::Kind::quote;
  quote.card->summary = "the quoted words";
  m.setImages({plain, file, link, quote, placed(800, 0)});
  m.placeZoom(2);
  m.placeOffset({10, 20});

  struct Case {
    const char* name;
    size_t index;
    QString url;
    bool png;
    QString text;
  };
  const std::vector<Case> cases = {
      {"a plain picture: its picture file", 0,
       QString::fromStdString(sheets::Pictures::pictureURL(plain.id).value_or("")), true, ""},
      {"a file thing: its file, not its tile", 1, work.filePath("files/A/doc.pdf"), true, ""},
      {"a link card: its link", 2, "https://example.com/a", true, ""},
      {"a quote card: its words", 3, "https://example.com/q", true, "the quoted words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto payload = m.dragPayload(m.images()[c.index]);
    ASSERT_TRUE(payload);
    const QMimeData& data = *payload->data;
    ASSERT_EQ(data.urls().size(), 1);
    QUrl url = data.urls()[0];
    // A quote's link carries its words as a text fragment.
    EXPECT_TRUE((url.isLocalFile() ? url.toLocalFile() : url.toString()).startsWith(c.url))
        << url.toString().toStdString();
    EXPECT_EQ(data.hasFormat("image/png"), c.png);
    // Qt reads addresses as text when no words were given: only given words are checked.
    EXPECT_EQ(data.hasFormat("text/plain"), !c.text.isEmpty());
    if (!c.text.isEmpty()) EXPECT_EQ(data.text(), c.text);
    EXPECT_EQ(data.hasFormat("text/x-moz-url"), !url.isLocalFile());
    // The image starts over the thing: its frame at the view's zoom.
    QRectF f(m.images()[c.index].frame.x, m.images()[c.index].frame.y, 100, 60);
    EXPECT_EQ(payload->frame, QRectF(QPointF(10, 20) + 2 * f.topLeft(), QSizeF(200, 120)));
  }
  // A plain picture whose image can't be had gives no drag.
  EXPECT_FALSE(m.dragPayload(m.images()[4]));
  EXPECT_TRUE(QDir(dragFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(DragOutTest, SeveralThingsGoOutAsOnePNGWithTheirWords) {
  auto plain = placed(0, 0);
  ASSERT_TRUE(sheets::Pictures::savePicture(pngBytes(), plain.id));
  sheets::Stroke line;
  line.tool = sheets::DrawingTool::pencil;
  line.size = 2;
  line.color = {0, 0, 0, 1};
  line.points = {{0, -40}, {50, -45}, {90, -40}};
  sheets::Stroke words = line;
  words.points = {{200, 0}};
  words.text = "said";
  words.fontSize = 20;
  m.setStrokes({line, words});
  m.setImages({plain});

  m.dragOut({{}, {0}});  // one picture alone: as itself, no PNG written
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(QDir(dragFolder()).entryList(QDir::Files).isEmpty());

  auto payload = m.dragPayload({{0}, {0}});
  ASSERT_TRUE(payload);
  // The box takes the tape in: 5 above the frame's top edge to 14 above it, then 4 more.
  EXPECT_DOUBLE_EQ(payload->frame.bottom(), 60 + 14 + 4);
  EXPECT_TRUE(payload->data->hasFormat("image/png"));
  EXPECT_FALSE(payload->data->hasFormat("text/plain"));
  auto written = QDir(dragFolder()).entryList({"Vovadavare *.png"}, QDir::Files);
  ASSERT_EQ(written.size(), 1);
  ASSERT_EQ(payload->data->urls().size(), 1);
  EXPECT_EQ(payload->data->urls()[0].toLocalFile(), QDir(dragFolder()).filePath(written[0]));
  EXPECT_EQ(QImage(QDir(dragFolder()).filePath(written[0])).size(), payload->image.size());
  EXPECT_EQ((QFile(dragFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup)).toInt(), 0);

  EXPECT_EQ(m.dragPayload({{0, 1}, {}})->data->text(), "said");
}

// Things a sheet file placed or sized far past any screen give no picture to drag, rather than
// one of more pixels than whole numbers hold.
TEST_F(DragOutTest, ThingsTooLargeToDrawGoOutAsNothing) {
  for (double huge : {1e10, 1e300}) {
    SCOPED_TRACE(huge);
    auto far = placed(0, 0);
    far.frame = {-huge, -huge, huge, huge};
    sheets::Stroke line;
    line.tool = sheets::DrawingTool::pencil;
    line.color = {0, 0, 0, 1};
    line.points = {{0, 0}, {huge, huge}};
    m.setStrokes({line});
    m.setImages({far});
    EXPECT_FALSE(m.dragPayload(std::pair<IndexSet, IndexSet>({}, {0})));
    EXPECT_FALSE(m.dragPayload({{0}, {0}}));
  }
}

}  // namespace drag_out_test
}  // namespace canvas
