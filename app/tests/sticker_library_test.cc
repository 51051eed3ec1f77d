/*
 * Runs the sticker library against real files in a temporary folder, covering listing, caching,
 * pack reading, importing, adding, renaming, trashing and the installation of shipped packs. The
 * tests put files under Stickers or change them through the library, then compare groups(), file
 * paths and the trash. Files a test writes by itself show in groups() after a reload or a
 * folderChanged. The library asks for its folders through callbacks that read the fixture's root
 * and stickers, so a test can move a living library to another folder by assigning both.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/platform/Fakes.h"
#include "app/sheetdrawing/StickerArt.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/declared_png.h"
#include "app/tests/qt_support.h"

namespace canvas {
namespace sticker_library_test {

namespace fs = std::filesystem;

// The same colour and size give the same bytes and so the same id, while another colour gives
// another id. Tests use this to make duplicates and distinct stickers at will.
std::string pngOf(QColor colour, QSize size = {30, 20}) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The stream is a temporary and closes with the statement, so the bytes are in the file before the
// caller's next reload.
void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The library is built but not loaded in SetUp, so a test can lay out its files before the first
// reload. Being declared last, it is destroyed before the trash, the defaults and the temporary
// folder.
class StickerLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    root = fs::path(dir.path().toStdString()) / "Zazez";
    stickers = root / "Stickers";
    fs::create_directories(root);
    defaults = std::make_unique<shell::Defaults>(dir.path().toStdString() + "/defaults.json");
    library = make();
  }
  // The callbacks capture this and look up root and stickers when they are called, not when the
  // library is made. With the default empty resources there are no shipped packs to install.
  std::unique_ptr<StickerLibrary> make(std::string resources = {}) {
    StickerPlaces places;
    // Asking for the folder also makes it, which is how a first reload can work in a root that has
    // no Stickers yet.
    places.stickers = [this] {
      fs::create_directories(stickers);
      return stickers.string();
    };
    places.sharedRoot = [this] { return root.string(); };
    places.loose = [this] { return (fs::path(dir.path().toStdString()) / "Loose").string(); };
    places.sheetFile = [this](const std::string& relative) -> std::optional<std::string> {
      auto path = fs::path(dir.path().toStdString()) / "Sheet" / relative;
      // A missing file has to come back as nullopt and not as a path, so that the library can tell
      // that the sheet has no copy.
      if (!fs::exists(path)) return std::nullopt;
      return path.string();
    };
    places.resources = std::move(resources);
    return std::make_unique<StickerLibrary>(*defaults, trash, std::move(places));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& g : library->groups()) out.push_back(g.id());
    return out;
  }
  // Null when no such group is listed, which tests use to check that a group is gone. The pointer
  // reaches into the library's own list, so it is fetched anew after each change.
  const StickerGroup* group(const std::string& name) const {
    for (const auto& g : library->groups())
      if (g.id() == name) return &g;
    return nullptr;
  }
  // An archive of `files` (path, bytes) made by Info-ZIP's zip or, without `infoZip`, python3's zipfile.
  std::string archive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                      bool infoZip = true) {
    fs::path work = fs::path(dir.path().toStdString()) / ("zip-" + name);
    // An archive name can be used twice in one test, as cats.zip is. Clearing the folder keeps the
    // first version's files from lingering beside the second's.
    fs::remove_all(work);
    QStringList paths;
    for (const auto& [path, bytes] : files) {
      put(work / path, bytes);
      paths << QString::fromStdString(path);
    }
    fs::path out = fs::path(dir.path().toStdString()) / name;
    // The zip tool adds to an archive that already exists, so an old one would carry its entries
    // into the new.
    fs::remove(out);
    QProcess p;
    // The paths are relative to this folder, and so become the entry names inside the archive.
    p.setWorkingDirectory(QString::fromStdString(work.string()));
    if (infoZip) {
      p.start("zip", QStringList{"-q", "-r", QString::fromStdString(out.string())} + paths);
    } else {
      p.start("/usr/bin/python3",
              QStringList{"-c",
                          "import sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          "    [z.write(p) for p in sys.argv[2:]]\n",
                          QString::fromStdString(out.string())} +
                  paths);
    }
    p.waitForFinished();
    // A tool that fails is reported here with its own message, before its missing archive confuses
    // a later check.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return out.string();
  }

  // Declared first so that the folder exists before anything that uses it and is removed after all
  // of that is gone.
  QTemporaryDir dir;
  fs::path root, stickers;
  std::unique_ptr<shell::Defaults> defaults;
  platform::FakeTrash trash;
  std::unique_ptr<StickerLibrary> library;
};

TEST(StickerIds, HashAndNames) {
  EXPECT_EQ(stickerHash(""), "e3b0c44298fc1c149afbf4c8996fb924");
  EXPECT_TRUE(isStickerID(stickerHash("x")));
  // An id is 32 lowercase hexadecimal digits. The cases break this by upper case, by a length of
  // 31 and by a final g. The path matters most, because ids end up in file names.
  for (const char* bad : {"", "E3B0C44298FC1C149AFBF4C8996FB924", "e3b0c44298fc1c149afbf4c8996fb92",
                          "../../etc/passwd", "e3k8g98692ln0s467bunh8c8576qa12i"})
    EXPECT_FALSE(isStickerID(bad)) << bad;
  struct Case {
    const char* name;
    bool ok;
  };
  // A group's name is also its folder's name, so slashes, leading dots and control characters are
  // refused.
  for (auto c :
       {Case{"Cats", true}, Case{"My cats 2", true}, Case{"", false}, Case{".", false}, Case{"..", false},
        Case{".x", false}, Case{"a/b", false}, Case{"a\nb", false}, Case{"tab\there", false}})
    EXPECT_EQ(isGroupName(c.name), c.ok) << c.name;
  // Underscores and hyphens turn into spaces and the first letter is raised, also when it is not
  // ASCII, as in é.
  EXPECT_EQ(packGroupName("my_cats"), "My cats");
  EXPECT_EQ(packGroupName("hand-drawn"), "Hand drawn");
  EXPECT_EQ(packGroupName("émoji"), "Émoji");
}

TEST_F(StickerLibraryTest, ReloadListsGroupsAndStickersInOrder) {
  // Stickers does not exist at this point, so the first reload has to cope with that and end with
  // an empty list.
  library->reload();
  EXPECT_TRUE(library->groups().empty());
  EXPECT_TRUE(fs::is_directory(stickers)) << "the folder is made";

  std::string red = pngOf(Qt::red), blue = pngOf(Qt::blue), green = pngOf(Qt::green);
  put(stickers / "Older" / "10.png", red);
  put(stickers / "Older" / "2.png", blue);
  // The same bytes as 2.png and hence the same id, which the group lists once.
  put(stickers / "Older" / "copy of 2.png", blue);
  put(stickers / "Older" / "notes.txt", "words");
  put(stickers / "Older" / ".hidden.png", green);
  put(stickers / "Older" / "Deeper" / "deep.png", green);
  put(stickers / "Older" / "no extension", red);
  put(stickers / "loose.png", green);
  put(stickers / ".Hidden" / "a.png", green);
  // The pauses set the creation times of the three groups apart, so that ordering them by date has
  // one answer.
  usleep(20000);
  put(stickers / "Empty" / "readme.md", "nothing");
  usleep(20000);
  put(stickers / "Another" / "same.png", red);
  // A group linked to a folder outside is not listed.
  fs::create_directories(root / "Outside");
  put(root / "Outside" / "x.png", green);
  fs::create_directory_symlink(root / "Outside", stickers / "Linked");
  // Nor a sticker that is a link, to a picture or to what never ends, or a pipe.
  fs::create_symlink(root / "Outside" / "x.png", stickers / "Another" / "linked.png");
  fs::create_symlink("/dev/zero", stickers / "Another" / "zero.png");
  // Opening a pipe for reading waits for a writer, so a scan that tried it would hang here.
  ASSERT_EQ(::mkfifo((stickers / "Another" / "pipe.png").c_str(), 0600), 0);

  library->reload();
  // Not every file system keeps creation dates. The test asks for one first and picks the order to
  // expect from the answer.
  bool dated = QFileInfo(QString::fromStdString((stickers / "Older").string())).birthTime().isValid();
  // By creation date where the file system keeps it, else by name.
  std::vector<std::string> byDate{"Older", "Empty", "Another"}, byName{"Another", "Empty", "Older"};
  EXPECT_EQ(names(), dated ? byDate : byName);
  EXPECT_EQ(group("Older")->stickers, (std::vector<std::string>{stickerHash(blue), stickerHash(red)}))
      << "2 before 10, copies once, other files left out";
  EXPECT_TRUE(group("Empty")->stickers.empty());
  EXPECT_EQ(group("Another")->stickers, std::vector<std::string>{stickerHash(red)})
      << "links and pipes left out";
  // The same picture in two groups: the later group's file.
  auto later = dated ? stickers / "Another" / "same.png" : stickers / "Older" / "10.png";
  // Red lies in both Older and Another. By date Another is listed last, by name Older is, and the
  // path follows whichever it is.
  EXPECT_EQ(library->fileURL(stickerHash(red)), later.string());
}

TEST_F(StickerLibraryTest, IdsFollowContentAndUnchangedReloadsReadNothing) {
  std::string red = pngOf(Qt::red), blue = pngOf(Qt::blue);
  put(stickers / "G" / "a.png", red);
  library->reload();
  // The counter is taken after the first load, so what is compared is the second reload alone.
  int reads = library->fileReads();
  library->reload();
  EXPECT_EQ(library->fileReads(), reads) << "an unchanged reload reads no file";
  // A rename leaves the bytes alone, so the id stays although the path is new.
  fs::rename(stickers / "G" / "a.png", stickers / "G" / "b.png");
  library->reload();
  EXPECT_EQ(group("G")->stickers, std::vector<std::string>{stickerHash(red)});
  // An unchanged file is recognised without being read, so a rewrite has to show in what the file
  // system tells about it. The pause makes sure that the time differs.
  usleep(20000);
  put(stickers / "G" / "b.png", blue);
  library->reload();
  EXPECT_EQ(group("G")->stickers, std::vector<std::string>{stickerHash(blue)});
}

TEST_F(StickerLibraryTest, FilesAndImagesOutliveTheLibrary) {
  std::string red = pngOf(Qt::red, {40, 10});
  std::string id = stickerHash(red);
  put(stickers / "G" / "a.png", red);
  library->reload();
  // This first call decodes the picture while its file is there. The later call has no file left
  // and depends on the cached result.
  QImage image = library->image(id);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(40, 10));
  fs::remove(stickers / "G" / "a.png");
  library->reload();
  EXPECT_FALSE(library->image(id).isNull()) << "cached for the run";
  EXPECT_FALSE(library->fileURL(id));
  // A sheet folder's copy, then the working folder's, stand in.
  put(fs::path(dir.path().toStdString()) / "Sheet" / "stickers" / (id + ".png"), red);
  EXPECT_EQ(library->fileURL(id),
            (fs::path(dir.path().toStdString()) / "Sheet/stickers" / (id + ".png")).string());
  // The sheet's copy is still in place, so this also settles the order: with both present, the one
  // under Loose wins.
  put(fs::path(dir.path().toStdString()) / "Loose" / "stickers" / (id + ".png"), red);
  EXPECT_EQ(library->fileURL(id),
            (fs::path(dir.path().toStdString()) / "Loose/stickers" / (id + ".png")).string());
  // Ids from a sheet are outside input.
  EXPECT_FALSE(library->fileURL("../../" + id));
  // A well-formed id that no file matches gives a null image, not an error.
  EXPECT_TRUE(library->image("0123456789abcdef0123456789abcdef").isNull());
}

TEST_F(StickerLibraryTest, LargePicturesPutInByHandDecodeBounded) {
  QImage big(3000, 1000, QImage::Format_RGB32);
  big.fill(Qt::yellow);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  big.save(&buffer, "JPG");
  put(stickers / "G" / "photo.jpg", bytes.toStdString());
  library->reload();
  QImage image = library->image(group("G")->stickers.at(0));
  // The longer side is held to 2048, and the other follows in proportion: 1000 × 2048 / 3000 is
  // about 682.7, with one pixel allowed for rounding.
  EXPECT_EQ(image.width(), 2048);
  EXPECT_NEAR(image.height(), 683, 1);
}

TEST_F(StickerLibraryTest, PackGroupsFromArchives) {
  std::string a = pngOf(Qt::red), b = pngOf(Qt::blue), c = pngOf(Qt::green);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;  // name, sticker names
  };
  // Pictures at the top of an archive go into a group named after the archive. Those in folders go
  // to the group of their topmost folder, so my_cats/Deeper/10.png joins my_cats/10.png and both
  // stay, being different pictures. Groups come sorted by name, pictures with 2 before 10. Hidden
  // entries and __MACOSX are passed over, and a folder without pictures makes no group.
  const Case cases[] = {
      {"doodles.zip", {{"b.png", b}, {"a.png", a}}, {{"Doodles", {"a.png", "b.png"}}}},
      {"mac.zip",
       {{"__MACOSX/Cats/._a.png", a}, {"Cats/.DS_Store", "x"}, {"Cats/a.png", a}},
       {{"Cats", {"a.png"}}}},
      {"deep.zip",
       {{"my_cats/Deeper/10.png", a}, {"my_cats/2.png", b}, {"hand-drawn/x.png", c}, {"my_cats/10.png", c}},
       {{"Hand drawn", {"x.png"}}, {"My cats", {"2.png", "10.png", "10.png"}}}},
      {"text.zip", {{"Notes/a.txt", "words"}}, {}},
      {"hidden.zip", {{".x/a.png", a}, {"Fine/b.png", b}}, {{"Fine", {"b.png"}}}},
  };
  // The two writers need not lay out an archive alike, so each case has to give the same groups
  // from both.
  for (bool infoZip : {false, true})
    for (const auto& c : cases) {
      auto path = archive(c.name, c.files, infoZip);
      auto groups = library->packGroups(slurp(path), fs::path(c.name).stem().string());
      ASSERT_TRUE(groups) << c.name;
      std::vector<std::pair<std::string, std::vector<std::string>>> got;
      for (const auto& [name, pictures] : *groups) {
        got.push_back({name, {}});
        for (const auto& p : pictures) got.back().second.push_back(p.name);
      }
      EXPECT_EQ(got, c.groups) << c.name << (infoZip ? " (zip)" : " (zipfile)");
    }
  // Bytes that are no archive are a failure, unlike text.zip above, which is read well and gives
  // an empty list.
  EXPECT_FALSE(library->packGroups("not a zip", "x"));
  // A fallback name that would leave Stickers/ or hide makes no group.
  auto top = archive("top.zip", {{"a.png", a}});
  for (const char* fallback : {".", "..", ".x"}) {
    // The picture lies at the top, so the fallback is the one name it could get. With that name
    // refused, the call succeeds without a group.
    auto groups = library->packGroups(slurp(top), fallback);
    ASSERT_TRUE(groups);
    EXPECT_TRUE(groups->empty()) << fallback;
  }
}

// The doodles we ship are drawn whole: each one's outline goes all round it, its fill nowhere
// meeting the see-through around it, and the heart is the same on its left and its right.
TEST_F(StickerLibraryTest, TheShippedDoodlesAreOutlinedAllRound) {
  auto groups = library->packGroups(slurp(VOVA_SOURCE_DIR "/share/stickers/Doodles.zip"), "Doodles");
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 1u);
  ASSERT_EQ(groups->front().second.size(), 4u);
  for (const auto& picture : groups->front().second) {
    const QImage image =
        QImage::fromData(QByteArray::fromStdString(picture.bytes)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull()) << picture.name;
    const QColor line(38, 50, 79);
    // A pixel counts as fill when it is fully opaque and clearly not the outline's colour. White,
    // for example, differs by 217 in red and 176 in blue, 393 in all against the limit of 60.
    auto fill = [&](int x, int y) {
      const QColor c = image.pixelColor(x, y);
      return c.alpha() == 255 && std::abs(c.red() - line.red()) + std::abs(c.blue() - line.blue()) > 60;
    };
    // Counts the places where fill has a mostly see-through pixel directly beside, above or below
    // it, which is a gap in the outline.
    int bare = 0;
    // The outermost rows and columns are skipped so that the four neighbours looked at are inside
    // the image.
    for (int y = 1; y + 1 < image.height(); ++y)
      for (int x = 1; x + 1 < image.width(); ++x)
        if (fill(x, y))
          for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
            if (image.pixelColor(x + dx, y + dy).alpha() < 128) ++bare;
    EXPECT_EQ(bare, 0) << picture.name;
    if (picture.name == "2 heart.png") {
      // Compares each pixel of the left half with its mirror image at width - 1 - x. A difference
      // in alpha of up to 40 is let pass, for smoothed edges.
      int unlike = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x)
          if (std::abs(image.pixelColor(x, y).alpha() - image.pixelColor(image.width() - 1 - x, y).alpha()) >
              40)
            ++unlike;
      EXPECT_EQ(unlike, 0);
    }
  }
}

TEST_F(StickerLibraryTest, ImportMakesNewGroupsOnly) {
  std::string a = pngOf(Qt::red), b = pngOf(Qt::blue);
  // An empty Cats of the user's own takes the name beforehand, so the pack's group has to become
  // "Cats 2" and leave this one empty.
  fs::create_directories(stickers / "Cats");
  library->reload();
  auto made = library->importPack(archive("cats.zip", {{"Cats/a.png", a}, {"Cats/b.png", b}}));
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, std::vector<std::string>{"Cats 2"});
  ASSERT_TRUE(group("Cats 2"));
  EXPECT_EQ(group("Cats 2")->stickers.size(), 2u);
  EXPECT_TRUE(group("Cats")->stickers.empty());
  // Nothing usable leaves no folder behind.
  auto none = library->importPack(archive("text.zip", {{"Notes/a.txt", "words"}}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(fs::exists(stickers / "Notes"));
  // With .zip taken off, this file's name is a single dot, which is no group name. The picture at
  // its top therefore has nowhere to go.
  auto dots = library->importPack(archive("..zip", {{"a.png", a}}));
  ASSERT_TRUE(dots);
  EXPECT_TRUE(dots->empty());
  // Still just Cats and Cats 2, so neither of the two empty imports left a group.
  EXPECT_EQ(names().size(), 2u);
  // Failures: unreadable, too large (checked before reading), no archive.
  EXPECT_TRUE(library->importPack((stickers / "missing.zip").string()).error().unreadable);
  fs::path huge = fs::path(dir.path().toStdString()) / "huge.zip";
  { std::ofstream(huge) << ""; }
  // Sets the length to one byte over 512 MiB without writing the contents, which keeps the test
  // quick.
  fs::resize_file(huge, (uint64_t{512} << 20) + 1);
  int reads = library->fileReads();
  EXPECT_TRUE(library->importPack(huge.string()).error().unreadable);
  // The count of reads has not moved, so the file was turned down by its size alone.
  EXPECT_EQ(library->fileReads(), reads);
  put(fs::path(dir.path().toStdString()) / "plain.zip", "not a zip");
  auto bad = library->importPack((fs::path(dir.path().toStdString()) / "plain.zip").string());
  ASSERT_FALSE(bad);
  // The file could be read but is no archive. The flag separates this from the missing and
  // oversized files above.
  EXPECT_FALSE(bad.error().unreadable);
}

TEST_F(StickerLibraryTest, AddingWritesEachPictureOnce) {
  fs::create_directories(stickers / "G");
  library->reload();
  std::string photo = pngOf(Qt::red), other = pngOf(Qt::blue);
  // Two names with one content make one file, so the result counts pictures written and not
  // pictures given.
  EXPECT_EQ(library->add({{"Photo.JPG", photo}, {"again.png", photo}}, "G"), 1);
  EXPECT_EQ(library->add({{"Photo.JPG", photo}}, "G"), 0) << "already in the group";
  // The blue picture wants a name that is taken and becomes "Photo 2.png". The text is skipped
  // without spoiling the rest of the call.
  EXPECT_EQ(library->add({{"Photo.JPG", other}, {"text.png", "not a picture"}}, "G"), 1);
  // The suffix changes from .JPG to .png because what is stored is the prepared PNG.
  EXPECT_TRUE(fs::exists(stickers / "G" / "Photo.png"));
  EXPECT_TRUE(fs::exists(stickers / "G" / "Photo 2.png"));
  // The file holds the prepared PNG, so its id is the prepared id.
  auto prepared = StickerArt::prepare(photo);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(library->fileURL(prepared->id), (stickers / "G" / "Photo.png").string());
  EXPECT_EQ(library->add({{"x.png", photo}}, "Nowhere"), 0);
  // A name from outside never leaves the folder or hides.
  EXPECT_EQ(library->add({{"../../evil.png", pngOf(Qt::green)}, {".sneaky.png", pngOf(Qt::yellow)}}, "G"), 2);
  // Just the last part of "../../evil.png" is kept, which puts the file inside the group.
  EXPECT_TRUE(fs::exists(stickers / "G" / "evil.png"));
  // ".sneaky.png" would be a hidden file, so its name is replaced by a plain one.
  EXPECT_TRUE(fs::exists(stickers / "G" / "Sticker.png"));
  EXPECT_FALSE(fs::exists(root / "evil.png"));
}

std::string pngHeader(uint32_t side) { return apptest::declaredPng(side).toStdString(); }

TEST_F(StickerLibraryTest, PicturesOfOneNameTakeTheNextFreeNumbersAndHugeOnesAreNamed) {
  fs::create_directories(stickers / "G");
  put(stickers / "G" / "a.png", pngOf(Qt::black));
  // Leaves a gap at 2 and blocks 3, so the four pictures to come have to take 2, 4, 5 and 6.
  put(stickers / "G" / "a 3.png", pngOf(Qt::white));
  library->reload();
  std::vector<StickerPicture> pictures;
  // Hues of 0, 60, 120 and 180 keep the pictures different. Equal ones would be dropped as
  // duplicates and leave fewer files.
  for (int i = 0; i < 4; ++i) pictures.push_back({"a.png", pngOf(QColor::fromHsv(i * 60, 200, 200))});
  pictures.push_back({"huge.png", pngHeader(32000)});
  EXPECT_EQ(library->add(pictures, "G"), 4);
  for (const char* name : {"a 2.png", "a 4.png", "a 5.png", "a 6.png"})
    EXPECT_TRUE(fs::exists(stickers / "G" / name)) << name;
  EXPECT_EQ(slurp(stickers / "G" / "a 3.png"), pngOf(Qt::white)) << "never written over";
  // Taking the names also clears them, as the next line checks, so a caller is told of each
  // refusal once.
  EXPECT_EQ(library->takeTooLarge(), std::vector<std::string>{"huge.png"});
  EXPECT_TRUE(library->takeTooLarge().empty());
  // One put in by hand is never decoded either.
  put(stickers / "G" / "huge.png", pngHeader(32000));
  library->reload();
  // The 2 files from the start, the 4 added and the huge one, which is listed although it cannot
  // be shown. Its name sorts behind the others, so back() below is that one.
  EXPECT_EQ(group("G")->stickers.size(), 7u);
  EXPECT_TRUE(library->image(group("G")->stickers.back()).isNull());
}

TEST_F(StickerLibraryTest, GroupsAreMadeRenamedAndTrashedByName) {
  EXPECT_EQ(library->newGroup("New group"), "New group");
  // The name handed back is the one really used, which can differ from the one asked for.
  EXPECT_EQ(library->newGroup("New group"), "New group 2");
  for (const char* bad : {"", ".", "..", ".x", "a/b", "a\x01"}) EXPECT_FALSE(library->newGroup(bad)) << bad;
  library->rename("New group 2", "Cats");
  // Cats was taken by the line before, so this group gets "Cats 2" and the two are not merged.
  library->rename("New group", "Cats");
  EXPECT_EQ(names().size(), 2u);
  EXPECT_TRUE(group("Cats") && group("Cats 2"));
  // The group's own name and three unusable ones: each has to leave the group as it is, without a
  // number added.
  for (const char* bad : {"Cats", "a/b", "..", ".hidden"}) library->rename("Cats", bad);
  EXPECT_TRUE(group("Cats"));
  EXPECT_EQ(fs::directory_iterator(stickers) == fs::directory_iterator(), false);

  std::string red = pngOf(Qt::red);
  put(stickers / "Cats" / "a.png", red);
  library->reload();
  // Both groups exist but the picture lies in Cats, so an id has to be trashed from the group that
  // lists it.
  library->trash(stickerHash(red), "Cats 2");
  EXPECT_TRUE(trash.trashed.empty()) << "the group does not list it";
  library->trash(stickerHash(red), "Cats");
  EXPECT_EQ(trash.trashed, std::vector<std::string>{(stickers / "Cats" / "a.png").string()});
  library->trashGroup("Cats 2");
  // The test calls no reload here, so trashGroup has to bring the list up to date by itself.
  EXPECT_EQ(names(), std::vector<std::string>{"Cats"});
}

TEST_F(StickerLibraryTest, LinkedGroupsAreNeverWrittenThrough) {
  fs::path outside = root / "Outside";
  put(outside / "keep.txt", "mine");
  fs::create_directories(stickers);
  // Follows the link and any write or removal in Stickers/Cats would land in the user's folder
  // outside. The calls below try each way in.
  fs::create_directory_symlink(outside, stickers / "Cats");
  library->reload();
  EXPECT_EQ(library->add({{"a.png", pngOf(Qt::red)}}, "Cats"), 0);
  library->rename("Cats", "Dogs");
  library->trashGroup("Cats");
  // This call takes a folder's path and not a group's name, so it does not go through the list of
  // groups and needs a check of its own.
  EXPECT_EQ(library->addStickers({{"a.png", pngOf(Qt::red)}}, (stickers / "Cats").string()), 0);
  // A shipped pack with a group of that name, new and then changed.
  fs::path packs = fs::path(dir.path().toStdString()) / "packs";
  fs::create_directories(packs);
  fs::copy_file(archive("cats.zip", {{"Cats/a.png", pngOf(Qt::red)}}), packs / "cats.zip");
  library = make(packs.string());
  library->installBundledPacks();
  // Other contents under the same archive name make a new version, which would replace a group's
  // files if Cats were a real folder.
  fs::copy_file(archive("cats.zip", {{"Cats/b.png", pngOf(Qt::blue)}}), packs / "cats.zip",
                fs::copy_options::overwrite_existing);
  library->installBundledPacks();
  EXPECT_TRUE(trash.trashed.empty());
  // One entry remains outside, the user's own file: nothing was added and nothing taken away.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_symlink(stickers / "Cats"));
}

TEST_F(StickerLibraryTest, ShippedPacksInstallOncePerVersion) {
  fs::path packs = fs::path(dir.path().toStdString()) / "share" / "deeper";
  fs::create_directories(packs);
  std::string a = pngOf(Qt::red), b = pngOf(Qt::blue), c = pngOf(Qt::green);
  // The upper-case suffix and the extra folder level are deliberate, as packs have to be found in
  // spite of both.
  fs::copy_file(archive("animals.ZIP", {{"Cats/a.png", a}, {"Dogs/b.png", b}}), packs / "animals.ZIP");
  // The user's own group of a new pack's name keeps what it has.
  put(stickers / "Dogs" / "mine.png", c);
  library = make(packs.parent_path().string());
  library->installBundledPacks();
  library->reload();
  EXPECT_EQ(group("Cats")->stickers.size(), 1u);
  // The user's mine.png and the pack's b.png side by side.
  EXPECT_EQ(group("Dogs")->stickers.size(), 2u);
  // The record is kept per root folder and has the archive's file name as its key.
  auto record = defaults->textDictionary("bundledStickerPacks:" + root.string());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->count("animals.ZIP"), 1u);

  // Again with the same packs: nothing is read past the archive, nothing written.
  auto before = fs::last_write_time(stickers / "Cats");
  library->installBundledPacks();
  library->reload();
  EXPECT_EQ(fs::last_write_time(stickers / "Cats"), before);
  EXPECT_TRUE(trash.trashed.empty());

  // The user trashes Cats; a new version of the pack empties Dogs and leaves Cats gone.
  fs::remove_all(stickers / "Cats");
  // Built under another name but copied over animals.ZIP, so to the library it is the known pack
  // with new contents.
  fs::copy_file(archive("animals2.zip", {{"Cats/a.png", a}, {"Dogs/c.png", c}, {"Dogs/b.png", b}}),
                packs / "animals.ZIP", fs::copy_options::overwrite_existing);
  library->installBundledPacks();
  library->reload();
  EXPECT_FALSE(group("Cats"));
  // Dogs held two files, mine.png and b.png. On an update the pack's groups are emptied first, the
  // user's additions included.
  EXPECT_EQ(trash.trashed.size(), 2u) << "the old contents went to the Trash";
  ASSERT_TRUE(group("Dogs"));
  EXPECT_EQ(group("Dogs")->stickers.size(), 2u);
  // The entry has to change with the pack, or the same version would be installed again next time.
  EXPECT_NE(defaults->textDictionary("bundledStickerPacks:" + root.string()), record);
}

// Another zazez folder gets the shipped packs at once, and its own groups show, without a restart;
// going back to a folder that has them rescans it and copies nothing again.
TEST_F(StickerLibraryTest, AnotherFolderGetsThePacksAndItsOwnGroupsAtOnce) {
  fs::path packs = fs::path(dir.path().toStdString()) / "share";
  fs::create_directories(packs);
  fs::copy_file(archive("cats.zip", {{"Cats/a.png", pngOf(Qt::red)}}), packs / "cats.zip");
  library = make(packs.string());
  // No reload follows, because folderChanged both installs the packs and lists the groups.
  library->folderChanged();
  ASSERT_TRUE(group("Cats"));
  const fs::path first = root;

  // Both members have to change together, as the library asks for the root and for Stickers
  // through separate callbacks.
  root = fs::path(dir.path().toStdString()) / "Other";
  stickers = root / "Stickers";
  put(stickers / "Mine" / "b.png", pngOf(Qt::blue));
  library->folderChanged();
  // Sorted because the listing goes by creation date or by name, depending on the file system.
  auto listed = names();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"Cats", "Mine"}))
      << "the other folder's own group, and the shipped pack put into it";
  EXPECT_TRUE(fs::exists(stickers / "Cats"));
  // The new root has a record of its own. The first root's record did not keep the pack from being
  // installed here.
  EXPECT_TRUE(defaults->textDictionary("bundledStickerPacks:" + root.string()));

  root = first;
  stickers = root / "Stickers";
  // Removed while the first root's record still names the pack. That record, and not the missing
  // folder, has to decide that nothing is copied again.
  fs::remove_all(stickers / "Cats");
  library->folderChanged();
  EXPECT_FALSE(group("Cats")) << "a pack the user put away in a folder it went into stays away";
  EXPECT_FALSE(group("Mine"));
}

}  // namespace sticker_library_test
}  // namespace canvas
