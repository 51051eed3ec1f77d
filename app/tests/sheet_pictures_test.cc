#include "app/sheets/SheetPictures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/platform/FileOpener.h"
#include "app/platform/MovieFrames.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/CopiedFiles.h"
#include "app/sheets/Pasteboard.h"
#include "app/sheets/PastedPictures.h"
#include "app/tests/qt_support.h"
#include "core/store/files.h"

namespace sheets {
namespace sheet_pictures_test {

namespace fs = std::filesystem;
using core::Uuid;

QByteArray encoded(const QImage& image, const char* format,
                   QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setTransformation(turn);
  EXPECT_TRUE(writer.write(image));
  return bytes;
}

void touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "x";
}

class Pictures_ : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    Pictures::setWorkingFolder(working.path().toStdString());
    Pictures::setCopyFolder((fs::path(temp.path().toStdString()) / "Vovadavare Copied").string());
    Pictures::setStoreLookup([this](std::string_view relative) -> std::optional<std::string> {
      std::string path = (fs::path(other.path().toStdString()) / relative).string();
      return fs::exists(path) ? std::optional(path) : std::nullopt;
    });
  }
  void TearDown() override {
    Pictures::setStoreLookup(nullptr);
    Pictures::setCopyFolder(std::nullopt);
    Pictures::setWorkingFolder("");
  }
  std::string in(const QTemporaryDir& dir, const std::string& relative) {
    return (fs::path(dir.path().toStdString()) / relative).string();
  }
  QTemporaryDir working, other, temp;
};

TEST_F(Pictures_, SavedInTheirKeptForm) {
  // A photo stored on its side, 3000 × 4000, that its orientation turns upright to 4000 × 3000.
  QImage photo(3000, 4000, QImage::Format_RGB32);
  photo.fill(QColor(90, 120, 150));
  QByteArray jpeg = encoded(photo, "JPEG", QImageIOHandler::TransformationRotate90);
  Uuid id = Uuid::random();
  auto size = Pictures::savePicture(jpeg, id);
  ASSERT_TRUE(size);
  // Read at most 3200 pixels long, so a huge photo is not refused whole: that is its size here.
  EXPECT_EQ(*size, QSizeF(3200, 2400));
  std::string kept = in(working, "pictures/" + id.to_string() + ".jpg");
  QImageReader reader(QString::fromStdString(kept));
  reader.setAutoTransform(true);
  EXPECT_EQ(reader.read().size(), QSize(3200, 2400));

  // A transparent PNG stays PNG; saving it again as JPEG-worthy data drops the old twin.
  QImage clear(40, 30, QImage::Format_ARGB32);
  clear.fill(QColor(10, 20, 30, 100));
  ASSERT_TRUE(Pictures::savePicture(encoded(clear, "PNG"), id));
  EXPECT_TRUE(fs::exists(in(working, "pictures/" + id.to_string() + ".png")));
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(Pictures::picture(id)->size(), QSize(40, 30));

  // A PNG cut before its end chunk is kept from its lossless re-encoding, as PNG.
  QByteArray cut = encoded(clear, "PNG");
  cut.chop(12);
  EXPECT_FALSE(Pictures::preparePicture(cut));
  Uuid cutId = Uuid::random();
  if (!QImage::fromData(cut).isNull()) {
    EXPECT_TRUE(Pictures::savePicture(cut, cutId));
    EXPECT_TRUE(fs::exists(in(working, "pictures/" + cutId.to_string() + ".png")));
  }
  EXPECT_FALSE(Pictures::savePicture("not a picture", Uuid::random()));

  // A large opaque PNG whose JPEG is under a quarter of it becomes JPEG.
  QImage screen(1400, 1400, QImage::Format_RGB32);
  QRandomGenerator random(5);
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) {
      int n = static_cast<int>(random.bounded(6));
      screen.setPixel(x, y, qRgb(x / 6 + n, y / 6 + n, 100 + n));
    }
  QByteArray big = encoded(screen, "PNG");
  ASSERT_GT(big.size(), 1000000);
  auto prepared = Pictures::preparePicture(big);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->second, "jpg");
  EXPECT_LT(4 * prepared->first.size(), big.size());
  auto small = Pictures::preparePicture(encoded(screen.copy(0, 0, 100, 100), "PNG"));
  EXPECT_EQ(small->second, "png");
}

TEST_F(Pictures_, APhotoShowsBeforeItsFileIsWritten) {
  QImage photo(3000, 4000, QImage::Format_RGB32);
  photo.fill(QColor(90, 120, 150));
  QByteArray jpeg = encoded(photo, "JPEG", QImageIOHandler::TransformationRotate90);
  Uuid id = Uuid::random();
  auto size = Pictures::savePictureShown(jpeg, id, QSize(400, 400));
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, QSizeF(3200, 2400));  // as savePicture answers
  auto shown = Pictures::picture(id);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->deviceIndependentSize(), QSizeF(3200, 2400));
  EXPECT_LE(shown->width(), 800);  // drawn at its place without decoding it whole

  // Asking for the file waits for it; then the whole picture is cached.
  std::string kept = in(working, "pictures/" + id.to_string() + ".jpg");
  EXPECT_EQ(Pictures::pictureURL(id), kept);
  QImageReader reader(QString::fromStdString(kept));
  reader.setAutoTransform(true);
  EXPECT_EQ(reader.read().size(), QSize(3200, 2400));
  EXPECT_EQ(Pictures::picture(id)->size(), QSize(3200, 2400));

  // Another sheet waits for the saves of this one; what can't be decoded small is saved as before.
  Uuid next = Uuid::random();
  ASSERT_TRUE(Pictures::savePictureShown(jpeg, next, QSize(400, 400)));
  Uuid png = Uuid::random();
  EXPECT_EQ(Pictures::savePictureShown(encoded(photo, "PNG"), png, QSize(400, 400)), QSizeF(2400, 3200));
  EXPECT_TRUE(fs::exists(in(working, "pictures/" + png.to_string() + ".png")));
  EXPECT_FALSE(Pictures::savePictureShown("not a picture", Uuid::random(), QSize(400, 400)));
  Pictures::setWorkingFolder(other.path().toStdString());
  EXPECT_TRUE(fs::exists(in(working, "pictures/" + next.to_string() + ".jpg")));
}

TEST_F(Pictures_, FoundInOrderAndCached) {
  Uuid id = Uuid::random();
  std::string name = id.to_string();
  EXPECT_EQ(Pictures::pictureLocation(id), in(working, "pictures/" + name + ".png"));
  touch(in(other, "pictures/" + name + ".jpg"));
  EXPECT_EQ(Pictures::pictureURL(id), in(other, "pictures/" + name + ".jpg"));
  touch(in(working, "pictures/" + name + ".png"));
  EXPECT_EQ(Pictures::pictureURL(id), in(working, "pictures/" + name + ".png"));

  Uuid copied = Uuid::random();
  std::string copyFolder = *Pictures::copyFolder();
  touch((fs::path(copyFolder) / ("pictures/" + copied.to_string() + ".png")).string());
  EXPECT_TRUE(Pictures::pictureURL(copied));

  QImage dot(2, 2, QImage::Format_RGB32);
  dot.fill(Qt::red);
  Uuid shown = Uuid::random();
  ASSERT_TRUE(Pictures::savePicture(encoded(dot, "PNG"), shown));
  EXPECT_EQ(Pictures::cachedPictures(), 1u);
  fs::remove(in(working, "pictures/" + shown.to_string() + ".png"));
  EXPECT_TRUE(Pictures::picture(shown));  // from the cache, not the file
  Pictures::setWorkingFolder(working.path().toStdString());
  EXPECT_EQ(Pictures::cachedPictures(), 1u);
  Pictures::setWorkingFolder(other.path().toStdString());
  EXPECT_EQ(Pictures::cachedPictures(), 0u);
}

// A pasted picture gets a file of its own with the same bytes; a link at the name of the one it
// copies, in a sheet folder shaped elsewhere, is not followed into what it points to.
TEST_F(Pictures_, ADuplicateCopiesThePictureAndNoLinkAtItsName) {
  Uuid plain = Uuid::random();
  touch(in(other, "pictures/" + plain.to_string() + ".jpg"));
  auto copy = Pictures::duplicatePicture(plain);
  ASSERT_TRUE(copy);
  std::ifstream copied(in(working, "pictures/" + copy->to_string() + ".jpg"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "x");

  std::string secret = in(temp, "secret.png");
  std::ofstream(secret) << "not for the sheet";
  Uuid linked = Uuid::random();
  fs::create_symlink(secret, in(other, "pictures/" + linked.to_string() + ".png"));
  EXPECT_FALSE(Pictures::duplicatePicture(linked));
  size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(in(working, "pictures")))
    kept += entry.path().extension() == ".png";
  EXPECT_EQ(kept, 0u);

  // Staging a copy passes over such a link too.
  std::string staged = in(temp, "staged");
  Pictures::copyFile(in(other, "pictures/" + linked.to_string() + ".png"), "pictures/a.png", staged);
  Pictures::copyFile(in(other, "pictures/" + plain.to_string() + ".jpg"), "pictures/b.jpg", staged);
  EXPECT_FALSE(fs::exists(fs::path(staged) / "pictures/a.png"));
  EXPECT_TRUE(fs::exists(fs::path(staged) / "pictures/b.jpg"));
}

// Past its bound the cache keeps the pictures used longest ago as small copies, but never one the
// canvas shows; a picture's token tells only a picture written anew from the one before, however
// often it is decoded again.
TEST_F(Pictures_, ABoundedCacheKeepsSmallCopiesButWhatShowsAndTokensFollowWrites) {
  Pictures::setMostCachedBytes(size_t(1) << 20);  // two pictures of 400 × 300
  QImage photo(400, 300, QImage::Format_RGB32);
  photo.fill(QColor(30, 140, 90));
  std::vector<Uuid> ids(4);
  for (Uuid& id : ids) id = Uuid::random();
  ASSERT_TRUE(Pictures::savePicture(encoded(photo, "PNG"), ids[0]));
  ASSERT_TRUE(Pictures::savePicture(encoded(photo, "PNG"), ids[1]));
  Pictures::keepShown({ids[1]});
  const uint64_t first = Pictures::token(ids[0]);
  for (size_t i = 2; i < ids.size(); ++i) ASSERT_TRUE(Pictures::savePicture(encoded(photo, "PNG"), ids[i]));
  EXPECT_LE(Pictures::cachedBytes(), size_t(1) << 20);
  EXPECT_EQ(Pictures::cachedPictures(), ids.size()) << "small copies are kept";

  auto small = Pictures::picture(ids[0], QSizeF(40, 30));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->size(), QSize(48, 36));
  {
    Pictures::OnScreen shown([](const Uuid&) {});
    EXPECT_TRUE(Pictures::picture(ids[1])) << "what shows stays whole";
    EXPECT_FALSE(Pictures::picture(ids[0])) << "decoded aside";
    EXPECT_TRUE(Pictures::decoding(ids[0]));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Pictures::decoding(ids[0]); }, 20000));
  EXPECT_EQ(Pictures::picture(ids[0])->size(), QSize(400, 300));
  EXPECT_EQ(Pictures::token(ids[0]), first) << "decoded again, it is the same picture";
  ASSERT_TRUE(Pictures::savePicture(encoded(photo.mirrored(), "PNG"), ids[0]));
  EXPECT_NE(Pictures::token(ids[0]), first);
  EXPECT_EQ(Pictures::token(Uuid::random()), uint64_t(-1));
  Pictures::setMostCachedBytes(Pictures::kMostCachedBytes);
}

// Many pictures kept at once go past the cache's bound: each comes with its small copy made where
// it was decoded, so the main thread neither scales older ones down nor writes the files.
TEST_F(Pictures_, PreparedPicturesBringTheirSmallCopyAndAreWrittenAside) {
  Pictures::setMostCachedBytes(size_t(1) << 20);  // two pictures of 400 × 300
  QImage photo(400, 300, QImage::Format_RGB32);
  photo.fill(QColor(30, 140, 90));
  std::vector<Uuid> ids(4);
  std::vector<QByteArray> kept;
  for (Uuid& id : ids) {
    id = Uuid::random();
    auto prepared = Pictures::prepare(encoded(photo, "PNG"));
    ASSERT_TRUE(prepared);
    ASSERT_EQ(prepared->small.size(), QSize(48, 36));
    prepared->small.fill(QColor(200, 10, 10));  // told apart from one made from the picture
    kept.push_back(prepared->kept);
    ASSERT_EQ(Pictures::keepPrepared(std::move(*prepared), id), QSizeF(400, 300));
  }
  EXPECT_LE(Pictures::cachedBytes(), size_t(1) << 20);
  auto small = Pictures::picture(ids[0], QSizeF(40, 30));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->pixelColor(10, 10), QColor(200, 10, 10)) << "the small copy it came with";
  for (size_t i = 0; i < ids.size(); ++i) {
    auto file = Pictures::pictureURL(ids[i]);  // once written
    ASSERT_TRUE(file) << i;
    EXPECT_EQ(core::store::read_plain(*file)->value(), kept[i].toStdString()) << i;
  }
  Pictures::setMostCachedBytes(Pictures::kMostCachedBytes);
}

TEST_F(Pictures_, KeptFilesStayInsideTheirFolders) {
  std::string source = in(temp, "report.pdf");
  touch(source);
  fs::permissions(source, fs::perms::owner_all);
  auto first = AttachedFiles::keepFile(source), second = AttachedFiles::keepFile(source);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(first->ends_with("/report.pdf"));
  EXPECT_EQ(first->size(), 36 + 1 + 10u);
  auto kept = AttachedFiles::fileURL(*first);
  ASSERT_TRUE(kept);
  EXPECT_EQ(fs::status(*kept).permissions() & fs::perms::owner_exec, fs::perms::none);
  auto named = AttachedFiles::keepFileData("hello", "a:b/c.txt");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->find('/', 37), std::string::npos);
  EXPECT_TRUE(AttachedFiles::fileURL(*named));

  // Values that climb out of the folders find, open and copy nothing.
  touch(in(working, "x"));
  platform::FakeFileOpener opener;
  for (const char* escape : {"../../x", "/etc/passwd", "../x"}) {
    EXPECT_FALSE(AttachedFiles::fileURL(escape)) << escape;
    if (auto found = AttachedFiles::fileURL(escape)) AttachedFiles::openFile(*found, opener);
  }
  EXPECT_TRUE(opener.opened.empty());
  CopiedFiles::stageCopied({}, {"../../x", "/etc/passwd"});
  std::string copyFolder = *Pictures::copyFolder();
  EXPECT_TRUE(fs::is_empty(copyFolder));

  // Staging twice leaves the second copy alone, in a folder of this user only.
  CopiedFiles::stageCopied({}, {*first});
  CopiedFiles::stageCopied({}, {*second});
  EXPECT_FALSE(fs::exists(fs::path(copyFolder) / "files" / *first));
  EXPECT_TRUE(fs::exists(fs::path(copyFolder) / "files" / *second));
  struct stat info {};
  ASSERT_EQ(stat(copyFolder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(copyFolder).parent_path()))
    entries += entry.path().filename().string().starts_with("Vovadavare Copied");
  EXPECT_EQ(entries, 1u);
  // What the working folder lost, the copy folder still answers.
  fs::remove_all(in(working, "files"));
  EXPECT_EQ(AttachedFiles::fileURL(*second), (fs::path(copyFolder) / "files" / *second).string());

  int called = 0;
  AttachedFiles::setOpenedElsewhere([&called] { ++called; });
  AttachedFiles::openFile(*AttachedFiles::fileURL(*second), opener);
  AttachedFiles::setOpenedElsewhere(nullptr);
  EXPECT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(called, 1);
}

TEST_F(Pictures_, FileKindsAndCards) {
  struct Movie {
    const char* path;
    bool movie;
  };
  for (const Movie& c : {Movie{"clip.mov", true}, Movie{"clip.mp4", true}, Movie{"notes.txt", false},
                         Movie{"noextension", false}})
    EXPECT_EQ(AttachedFiles::isMovieFile(c.path), c.movie) << c.path;
  auto card = AttachedFiles::fileCard(in(temp, "a rather long file name that will not fit on the card.zzqx"));
  ASSERT_TRUE(card);
  QImage drawn = QImage::fromData(*card);
  EXPECT_EQ(drawn.size(), QSize(360, 300));
  // A type no icon theme knows shows the application's page above the name.
  int ink = 0;
  for (int y = 2 * 16; y < 2 * 80; ++y)
    for (int x = 2 * 58; x < 2 * 122; ++x) ink += qGray(drawn.pixel(x, y)) < 128;
  EXPECT_GT(ink, 400);

  platform::FakeMovieFrames fake;
  EXPECT_FALSE(AttachedFiles::movieFrame("clip.mov", fake));
  fake.frame = QImage(64, 36, QImage::Format_RGB32);
  auto frame = AttachedFiles::movieFrame("clip.mov", fake);
  ASSERT_TRUE(frame);
  EXPECT_EQ(QImage::fromData(*frame).size(), QSize(64, 36));
  // A file that is no movie gives no frame.
  std::string text = in(temp, "words.mov");
  touch(text);
  platform::DecodedMovieFrames decoded;
  EXPECT_FALSE(decoded.firstFrame(text));
  EXPECT_FALSE(decoded.firstFrame(in(temp, "absent.mov")));
  // A one-frame animation of one red pixel decodes as a movie.
  static const char gif[] =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00!\xf9\x04\x00\x00\x00\x00\x00"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
      "D\x01\x00;";
  std::string movie = in(temp, "red.gif");
  std::ofstream(movie, std::ios::binary).write(gif, sizeof gif - 1);
  auto red = decoded.firstFrame(movie);
  ASSERT_TRUE(red);
  EXPECT_EQ(red->size(), QSize(1, 1));
  EXPECT_EQ(red->pixel(0, 0), qRgb(255, 0, 0));
  // Only a plain file at the name: not one a link leads to, nor a pipe, which is never waited on.
  std::string linked = in(temp, "linked.gif"), pipe = in(temp, "pipe.gif");
  std::filesystem::create_symlink(movie, linked);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(decoded.firstFrame(linked));
  EXPECT_FALSE(decoded.firstFrame(pipe));
}

// Many files' cards are drawn away from the interface thread and written by our own encoder: each
// must be the card one file alone gets, pixel for pixel, and its PNG must read back as drawn.
TEST_F(Pictures_, CardsDrawnTogetherAreEachTheCardDrawnAlone) {
  AttachedFiles::FileCards cards;
  std::vector<std::string> paths = {in(temp, "notes.txt"), in(temp, "an unknown kind.zzqx"),
                                    in(temp, "more notes.txt"), in(temp, "noextension")};
  std::vector<size_t> types;
  for (const auto& path : paths) types.push_back(cards.prepare(path));
  EXPECT_EQ(types[0], types[2]) << "one icon a type";
  std::vector<std::optional<QImage>> drawn(paths.size());
  std::vector<std::thread> drawing;
  for (size_t i = 0; i < paths.size(); ++i)
    drawing.emplace_back([&, i] { drawn[i] = cards.draw(paths[i], types[i]); });
  for (auto& t : drawing) t.join();
  for (size_t i = 0; i < paths.size(); ++i) {
    auto alone = AttachedFiles::drawnFileCard(paths[i]);
    ASSERT_TRUE(alone && drawn[i]) << paths[i];
    QImage a = alone->convertToFormat(QImage::Format_RGB32),
           b = drawn[i]->convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(a, b) << paths[i];
    auto png = AttachedFiles::encodeFileCard(*drawn[i]);
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png).convertToFormat(QImage::Format_RGB32), b) << paths[i];
  }
  EXPECT_FALSE(cards.draw(paths[0], 99));
}

TEST(PastedPictures, AddressesFromFragments) {
  using PastedPictures::pictureURLs;
  QUrl base("https://example.org/articles/page.html");
  struct Case {
    const char* html;
    bool withBase;
    QList<QUrl> found;
  };
  const Case cases[] = {
      {R"(<img data-src="/big.png" src="/small.png">)", true, {QUrl("https://example.org/big.png")}},
      {R"(<IMG SRC='pics/a.jpg?x=1&amp;y=2'>)",
       true,
       {QUrl("https://example.org/articles/pics/a.jpg?x=1&y=2")}},
      {R"(<img src="pics/a.jpg">)", false, {}},
      {R"(<img src="//cdn.example.org/a.png">)", true, {QUrl("https://cdn.example.org/a.png")}},
      {R"(<img src="data:image/png;base64,AAAA">)", true, {}},
      {R"(<img src="ftp://example.org/a.png"><img src="a.png"><img src="a.png">)",
       true,
       {QUrl("https://example.org/articles/a.png")}},
      {R"(<p>no pictures</p>)", true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pictureURLs(c.html, c.withBase ? std::optional(base) : std::nullopt), c.found) << c.html;
}

TEST(CopiedFiles, ClipboardPictures) {
  apptest::ensureApp();
  QTemporaryDir folder;
  QImage dot(3, 3, QImage::Format_RGB32);
  dot.fill(Qt::blue);
  QString picture = folder.filePath("dot.png"), text = folder.filePath("words.txt");
  dot.save(picture);
  std::ofstream(text.toStdString()) << "words";
  QMimeData both;
  both.setUrls({QUrl::fromLocalFile(picture)});
  both.setImageData(dot);
  QFile file(picture);
  file.open(QIODevice::ReadOnly);
  EXPECT_EQ(CopiedFiles::readPictures(both), QList<QByteArray>{file.readAll()});
  QMimeData textAndImage;
  textAndImage.setUrls({QUrl::fromLocalFile(text)});
  textAndImage.setImageData(dot);
  EXPECT_TRUE(CopiedFiles::canReadPictures(textAndImage));
  auto read = CopiedFiles::readPictures(textAndImage);
  ASSERT_EQ(read.size(), 1);
  EXPECT_EQ(QImage::fromData(read[0]).size(), QSize(3, 3));
  QMimeData gone;
  gone.setUrls({QUrl::fromLocalFile(folder.filePath("gone.png"))});
  gone.setImageData(dot);
  EXPECT_TRUE(CopiedFiles::readPictures(gone).isEmpty());
  // One too large to read on the main thread counts as unreadable too: no bytes, no image instead.
  QString huge = folder.filePath("huge.png");
  std::ofstream(huge.toStdString()) << "";
  fs::resize_file(huge.toStdString(), canvas::Pasteboard::kLargestPictureRead + 1);
  QMimeData large;
  large.setUrls({QUrl::fromLocalFile(huge)});
  large.setImageData(dot);
  EXPECT_TRUE(CopiedFiles::canReadPictures(large));
  EXPECT_TRUE(CopiedFiles::readPictures(large).isEmpty());
  // A pipe named as a picture is passed over, never opened (an open would wait for a writer).
  QString pipe = folder.filePath("pipe.png");
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  QMimeData piped;
  piped.setUrls({QUrl::fromLocalFile(pipe)});
  piped.setImageData(dot);
  EXPECT_TRUE(CopiedFiles::readPictures(piped).isEmpty());
}

}  // namespace sheet_pictures_test
}  // namespace sheets
