// The archive folder as drops fill it: what each kind of drop is kept as and under which name,
// that names stay free, safe and visible, that nothing outside the sheet's folders or behind a
// link is copied, that a failed write keeps nothing, the listing newest first, removal to the
// Trash and Put Back (also through the desktop's real Trash), and thumbnails made off the main
// thread.
#include "app/archive/Archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <fstream>

#include "app/platform/ClipboardTypes.h"
#include "app/platform/Fakes.h"
#include "app/platform/LinuxDesktop.h"
#include "app/sheets/Cards.h"
#include "app/sheets/Sheet.h"
#include "app/sheets/SheetPictures.h"
#include "app/tests/qt_support.h"
#include "core/store/files.h"

namespace archive {
namespace archive_test {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so a match with non-empty content also proves
// that the file exists.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what an existing file holds. The stream is a temporary, so the bytes are written out
// and the file is closed when the statement ends.
void spit(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every call makes a new id, so two things never share a picture file. Without a title the field
// is absent, which is not the same as an empty title.
sheets::SheetImage thing(std::optional<std::string> title = std::nullopt) {
  sheets::SheetImage image;
  image.id = core::Uuid::random();
  image.frame = {0, 0, 100, 80};
  image.title = std::move(title);
  return image;
}

// The canvas's clipping JSON of these things (and no strokes).
QByteArray clipping(const std::vector<sheets::SheetImage>& images) {
  // Puts a comma before every image but the first, so two images give `[a,b]` and none gives `[]`.
  // The result of toJson is dereferenced unchecked, so each image must be one it can write.
  std::string json = R"({"strokes":[],"images":[)";
  for (size_t i = 0; i < images.size(); ++i) json += (i ? "," : "") + *sheets::toJson(images[i]);
  return QByteArray::fromStdString(json + "]}");
}

// The same size is expected to give the same bytes each time, since a kept preview is compared
// with a second call.
QByteArray png(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  return apptest::pngOf(image);
}

// Runs a real Archive on a temporary folder with a fake Trash. Most checks look at the disk as
// well as at the archive's own list, so a mismatch between the two shows up.
class ArchiveTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the archive is constructed while its folder
  // does not exist yet. The sheet's working folder is set through a static call, so each test
  // points it at its own root again.
  ArchiveTest() {
    apptest::ensureApp();
    fs::create_directories(folder);
    sheets::Pictures::setWorkingFolder(root + "/sheet");
  }
  // The failure hook is a global. Clearing it here keeps a test that ends early from making the
  // writes of the next one fail.
  ~ArchiveTest() override { core::store::fail_step = nullptr; }
  // Reads the disk and not the archive's list, and includes dot files, so half-built leftovers are
  // seen. Sorted because a directory is read in no fixed order; capitals come before small
  // letters.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  int dropText(const QString& text) {
    QMimeData data;
    data.setText(text);
    return archive.take(data);
  }

  // The order of the members counts: root and folder are derived from `dir`, and the archive
  // refers to `folder` and `trash`. Destruction runs backwards, so the archive goes first and the
  // temporary directory last.
  QTemporaryDir dir;
  std::string root = dir.path().toStdString();
  std::string folder = root + "/Archive";
  platform::FakeTrash trash;
  // The folder is asked for through a function, so a test can send the archive elsewhere just by
  // changing `folder`.
  Archive archive{[this] { return folder; }, trash};
};

TEST(ArchiveNames, TitlesBecomeSafeVisibleNames) {
  std::string emoji;
  // Each of these characters takes four bytes, 320 in all. A cut at 200 bytes leaves 50 whole
  // characters, so the byte limit is reached here before the limit of 80 characters.
  for (int i = 0; i < 80; ++i) emoji += "😀";
  struct Case {
    const char* title;
    std::string name;
  } cases[] = {
      {"A/B: C", "A-B - C"},
      {"Part one: the start", "Part one - the start"},
      {"  \tline\none\r\n ", "line one"},
      {"", "Untitled"},
      {" \t ", "Untitled"},
      {"...hidden", "hidden"},
      {"..", "Untitled"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890abc",
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890"},
  };
  for (const auto& c : cases) EXPECT_EQ(Archive::fileName(c.title), c.name) << c.title;
  // 80 four-byte characters: cut to 200 bytes on a character boundary.
  EXPECT_EQ(Archive::fileName(emoji), emoji.substr(0, 200));
  // For an entry that already has a file name, leading dots go, so it won't be hidden, and the
  // extension is kept through shortening: 300 letters become 200, with ".pdf" added after them.
  EXPECT_EQ(Archive::entryName(".bashrc"), "bashrc");
  EXPECT_EQ(Archive::entryName("..x.tar.gz"), "x.tar.gz");
  EXPECT_EQ(Archive::entryName(std::string(300, 'a') + ".pdf"), std::string(200, 'a') + ".pdf");
  // Only parts of the stamp are checked, not its whole wording. A slash can't stand in a file
  // name, and "09" appears in no other part of this date and time, so finding it means the seconds
  // are there.
  std::string stamp = Archive::pictureStamp(QDateTime(QDate(2026, 3, 4), QTime(13, 5, 9)));
  EXPECT_EQ(stamp.find('/'), std::string::npos);
  EXPECT_EQ(stamp.find(':'), std::string::npos);
  EXPECT_NE(stamp.find("2026"), std::string::npos);
  EXPECT_NE(stamp.find("09"), std::string::npos) << "seconds are kept: " << stamp;
}

TEST_F(ArchiveTest, EachKindOfDropIsKeptUnderItsName) {
  // Cards: the first thing's card title, else its title, else "Card"; numbered when taken.
  auto titled = thing("Paper");
  QByteArray paper = clipping({titled, thing("Other")});
  // The first of three keeps under one title. It takes the plain name and the next two become
  // "Paper 2" and "Paper 3"; only this one is given a preview.
  EXPECT_EQ(archive.keepCard(paper, png(4, 4)), true);
  EXPECT_TRUE(archive.keepCard(paper, std::nullopt));
  EXPECT_TRUE(archive.keepCard(paper, std::nullopt));
  // The thing's own title must lose to the card's, so "ignored" may not turn up in the list of
  // names below.
  auto carded = thing("ignored");
  carded.card = cards::loading("https://example.com/a");
  carded.card->title = "A/B: C";
  EXPECT_TRUE(archive.keepCard(clipping({carded}), std::nullopt));
  EXPECT_TRUE(archive.keepCard(clipping({thing()}), std::nullopt));
  EXPECT_EQ(slurp(fs::path(folder) / "Paper.vunkocard/card.json"), paper.toStdString()) << "byte for byte";
  EXPECT_EQ(slurp(fs::path(folder) / "Paper.vunkocard/preview.png"), png(4, 4).toStdString());
  // Without a preview the card is still kept, and no empty picture file is written in its place.
  EXPECT_FALSE(fs::exists(fs::path(folder) / "Paper 2.vunkocard/preview.png"));

  struct Drop {
    const char* name;
    std::function<void(QMimeData&)> fill;
    int kept;
  };
  const Drop drops[] = {
      {"strokes only",
       [](QMimeData& d) { d.setData(cards::clippingType(), R"({"strokes":[{}],"images":[]})"); }, 0},
      {"broken clipping", [](QMimeData& d) { d.setData(cards::clippingType(), "{nope"); }, 0},
      {"blank words", [](QMimeData& d) { d.setText(" \n\t \n"); }, 0},
      {"nothing usable", [](QMimeData& d) { d.setData("application/x-other", "x"); }, 0},
      {"a picture", [](QMimeData& d) { d.setData(platform::mime::kPng, png(6, 6)); }, 1},
      {"a link", [](QMimeData& d) { d.setUrls({QUrl("https://www.example.org/page")}); }, 1},
      {"three links",
       [](QMimeData& d) {
         // Each link becomes a file of its own, so one drop counts as three. With no title given,
         // the name is the link's host.
         d.setUrls({QUrl("https://one.test/a"), QUrl("https://two.test/b"), QUrl("https://three.test/c")});
       },
       3},
      {"words",
       [](QMimeData& d) { d.setText("\n  \nFirst line of words that runs on well past forty\nsecond"); }, 1},
  };
  // The drops that keep 0 have no name in the full listing further down, so that listing also
  // proves they left nothing behind.
  for (const auto& drop : drops) {
    QMimeData data;
    drop.fill(data);
    EXPECT_EQ(archive.take(data), drop.kept) << drop.name;
  }
  // A single link with an empty page title is "Untitled".
  QMimeData titledLink;
  // The Mozilla format holds the address, a line break and then the title, here nothing. An empty
  // title is still a title, so the name is "Untitled" and not the host "four.test".
  titledLink.setUrls({QUrl("https://four.test/")});
  QString moz = QStringLiteral("https://four.test/\n");
  // The format is UTF-16, two bytes to a unit, hence the doubled size.
  titledLink.setData(platform::mime::kMozUrl,
                     QByteArray(reinterpret_cast<const char*>(moz.utf16()), moz.size() * 2));
  EXPECT_EQ(archive.take(titledLink), 1);
  // This address has neither a host nor a title to name it by, so it falls back to "Link".
  EXPECT_TRUE(archive.keepLink(QUrl("about:blank"), std::nullopt));

  auto all = names();
  // Picture names carry the current date and time and can't be written down beforehand. They are
  // taken out here and only counted below.
  std::erase_if(all, [](const std::string& n) { return n.starts_with("Picture "); });
  EXPECT_EQ(all,
            (std::vector<std::string>{
                "A-B - C.vunkocard", "Card.vunkocard", "First line of words that runs on well pa.txt",
                "Link.webloc", "Paper 2.vunkocard", "Paper 3.vunkocard", "Paper.vunkocard", "Untitled.webloc",
                "example.org.webloc", "one.test.webloc", "three.test.webloc", "two.test.webloc"}));
  // The name skips the blank lines and takes the first 40 characters of the first line with words,
  // ending in "well pa". The content keeps everything, blank lines included.
  EXPECT_EQ(slurp(fs::path(folder) / "First line of words that runs on well pa.txt"),
            "\n  \nFirst line of words that runs on well past forty\nsecond");
  EXPECT_EQ(names().size(), all.size() + 1) << "one picture";
  // The test never calls `reload()`, so the list can only match the disk if each keep brought it
  // up to date.
  EXPECT_EQ(archive.items().size(), names().size()) << "every keep reloads";
}

TEST_F(ArchiveTest, WeblocsReadBackAsTheirAddressElsewhere) {
  // The address has an "é", which must come out percent-encoded as its UTF-8 bytes C3 A9, and an
  // "&", which would make an XML plist unreadable if it were left bare.
  ASSERT_TRUE(archive.keepLink(QUrl("https://example.com/a?b=c&d=é"), QStringLiteral("Page")));
  std::string path = folder + "/Page.webloc";
  // Prints the whole dictionary, so the comparison also shows that "URL" is its only key. If
  // Python can't be run or can't read the file, the output is empty and the check fails.
  auto read = [](const std::string& file) {
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); print(d)",
                  QString::fromStdString(file)});
    python.waitForFinished(10000);
    return python.readAllStandardOutput().trimmed().toStdString();
  };
  const std::string want = "{'URL': 'https://example.com/a?b=c&d=%C3%A9'}";
  EXPECT_EQ(read(path), want);
  // libplist's own tool reads it too: its binary form says the same.
  QProcess plistutil;
  std::string binary = root + "/page.bin";
  plistutil.start("plistutil",
                  {"-i", QString::fromStdString(path), "-o", QString::fromStdString(binary), "-f", "bin"});
  // The Python check has already run by now. A failure there still counts when the test is marked
  // as skipped.
  if (!plistutil.waitForStarted(5000)) GTEST_SKIP() << "plistutil (libplist-utils) is not installed";
  ASSERT_TRUE(plistutil.waitForFinished(10000));
  EXPECT_EQ(plistutil.exitCode(), 0);
  EXPECT_EQ(read(binary), want);
}

TEST_F(ArchiveTest, DroppedFilesAreCopiedSafelyAndNeverOverwrite) {
  fs::path source = fs::path(root) / "outside";
  spit(source / "notes.txt", "mine");
  spit(source / "tool.sh", "#!/bin/sh\n");
  // Made executable so that the copy can be seen to lose that permission.
  fs::permissions(source / "tool.sh", fs::perms(0755));
  spit(source / "project/readme.md", "read me");
  fs::create_symlink("/etc/passwd", source / "project/passwd-link");
  // Opening a pipe that nobody writes to blocks, so a copy that tried to read one would hang. One
  // lies inside a folder and one is dropped by itself, because the two are reached in different
  // ways.
  ASSERT_EQ(::mkfifo((source / "project/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((source / "lonely-pipe").c_str(), 0600), 0);
  spit(fs::path(folder) / "notes.txt", "already here");

  auto url = [&](const char* name) {
    return QUrl::fromLocalFile(QString::fromStdString((source / name).string()));
  };
  // Three of four: the folder counts as one even though the pipe inside it is left out, and the
  // pipe dropped by itself counts as nothing.
  EXPECT_EQ(archive.keepFiles({url("notes.txt"), url("tool.sh"), url("project"), url("lonely-pipe")}), 3);
  EXPECT_EQ(slurp(fs::path(folder) / "notes.txt"), "already here");
  EXPECT_EQ(slurp(fs::path(folder) / "notes 2.txt"), "mine");
  EXPECT_TRUE(fs::exists(source / "notes.txt")) << "copied, not moved";
  // The mask 0111 covers the execute bits of owner, group and others; not one of them may remain.
  EXPECT_EQ(fs::status(fs::path(folder) / "tool.sh").permissions() & fs::perms(0111), fs::perms::none);
  EXPECT_EQ(slurp(fs::path(folder) / "project/readme.md"), "read me");
  EXPECT_TRUE(fs::is_symlink(fs::path(folder) / "project/passwd-link")) << "links stay links";
  // symlink_status looks at the entry itself and follows no link, so whatever stood under this
  // name would be found.
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(folder) / "project/pipe")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(folder) / "lonely-pipe")));
  for (const auto& name : names())
    EXPECT_FALSE(name.starts_with(".")) << "nothing half built stays: " << name;

  // A large file is counted at once and shows up whole once its worker is done.
  fs::path large = source / "large.bin";
  std::ofstream(large) << "x";
  // One byte past the limit is enough to take the path for large files. The file is stretched to
  // that length, so the test does not write all those bytes.
  fs::resize_file(large, Archive::kLargeFile + 1);
  EXPECT_EQ(archive.keepFiles({url("large.bin")}), 1);
  // This waits for the worker that copies the file too, not only for thumbnails. Before it
  // returns, the copy may not be in the folder yet.
  archive.waitForThumbnails();
  EXPECT_EQ(fs::file_size(fs::path(folder) / "large.bin"), Archive::kLargeFile + 1);
  EXPECT_TRUE(std::any_of(archive.items().begin(), archive.items().end(),
                          [](const Item& i) { return i.name == "large.bin"; }));
}

TEST_F(ArchiveTest, ACardCopiesOnlyWhatLiesInsideTheSheetsFolders) {
  std::string sheet = root + "/sheet";
  auto picture = thing("With files");
  fs::create_directories(sheet + "/pictures");
  // A thing's picture is found by its id, in the sheet's "pictures" folder.
  spit(sheet + "/pictures/" + picture.id.to_string() + ".png", png(3, 3).toStdString());
  spit(sheet + "/files/ID/kept.pdf", "pdf");
  spit(root + "/secret.txt", "secret");
  // The name is relative to the sheet's "files" folder, so this means `sheet/files/ID/kept.pdf`.
  picture.file = "ID/kept.pdf";
  auto escaping = thing();
  // From `sheet/files`, two steps up lead to the root, where secret.txt really exists. Only the
  // check on the folder can keep it out, not a missing file.
  escaping.file = "../../secret.txt";
  auto linked = thing();
  // Here the path itself stays inside the sheet's folder and only the link's target lies outside,
  // so comparing the written paths would not be enough.
  fs::create_symlink(root + "/secret.txt", sheet + "/files/ID/link.txt");
  linked.file = "ID/link.txt";
  // The card is kept even though two of its three files are left out.
  ASSERT_TRUE(archive.keepCard(clipping({picture, escaping, linked}), std::nullopt));
  fs::path card = fs::path(folder) / "With files.vunkocard";
  EXPECT_EQ(slurp(card / "files/ID/kept.pdf"), "pdf");
  EXPECT_TRUE(fs::exists(card / ("pictures/" + picture.id.to_string() + ".png")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(card / "files/ID/link.txt")));
  // Goes through every entry by content, since a copy of the secret could have been stored under
  // another name or in another place.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    EXPECT_FALSE(entry.is_symlink()) << entry.path();
    if (entry.is_regular_file()) EXPECT_NE(slurp(entry.path()), "secret") << entry.path();
  }
}

TEST_F(ArchiveTest, AFailedWriteKeepsNothing) {
  // Makes the step named "rename" fail and lets the others through, so the new entry is already
  // built when the failure comes.
  core::store::fail_step = [](std::string_view step, const std::string&) { return step == "rename"; };
  EXPECT_EQ(dropText("kept?"), 0);
  EXPECT_FALSE(archive.keepCard(clipping({thing("Card")}), png(2, 2)));
  core::store::fail_step = nullptr;
  // `names()` also lists dot files, so this proves that the unfinished entry was cleared away and
  // not merely hidden.
  EXPECT_TRUE(names().empty()) << names().front();
  EXPECT_TRUE(archive.items().empty());
}

TEST_F(ArchiveTest, TheListingIsNewestFirstWithoutHiddenEntriesAndSurvivesAnUnreadableFolder) {
  spit(fs::path(folder) / ".hidden", "x");
  spit(fs::path(folder) / "first.txt", "1");
  // A short pause, so that the two files get different dates.
  QThread::msleep(20);
  spit(fs::path(folder) / "second.txt", "2");
  ASSERT_TRUE(archive.reload());
  std::vector<std::string> listed;
  for (const auto& item : archive.items()) listed.push_back(item.name);
  ASSERT_EQ(listed.size(), 2u);
  // Where no date could be had for an entry, `added` is kDistantPast and the order says nothing,
  // so it is compared only when there is one.
  if (archive.items()[0].added != Item::kDistantPast)
    EXPECT_EQ(listed, (std::vector<std::string>{"second.txt", "first.txt"}));

  std::string was = folder;
  // The archive now gets the path of a plain file, which can't be listed like a folder.
  folder = root + "/not-a-folder";
  spit(folder, "a file");
  int told = 0;
  QObject::connect(&archive, &Archive::changed, [&] { ++told; });
  EXPECT_FALSE(archive.reload());
  EXPECT_TRUE(archive.unreadable());
  EXPECT_EQ(archive.items().size(), 2u) << "the last tiles stay";
  // A failed reload is announced as well, and once only, so a view can show that the folder is
  // unreadable.
  EXPECT_EQ(told, 1);
  folder = was;
  EXPECT_TRUE(archive.reload());
  EXPECT_FALSE(archive.unreadable());
}

TEST(ArchiveOrder, UndatedEntriesSortAfterDatedOnesAndEqualDatesKeepTheirOrder) {
  // The undated entry comes first so that it has to move. "a" and "b" share the date 300 and must
  // stay in this order, which calls for a stable sort.
  std::vector<Item> items{
      {"undated", Item::kDistantPast}, {"old", 100}, {"a", 300}, {"b", 300}, {"new", 500}};
  Archive::sortNewestFirst(items);
  std::vector<std::string> order;
  for (const auto& i : items) order.push_back(i.name);
  EXPECT_EQ(order, (std::vector<std::string>{"new", "a", "b", "old", "undated"}));
}

TEST_F(ArchiveTest, OnlyTheLastRemovalComesBackAndOnlyOnce) {
  trash.folder = root + "/Trash";
  spit(fs::path(folder) / "a.txt", "a");
  spit(fs::path(folder) / "b.txt", "b");
  archive.reload();
  // Two removals in a row: the second replaces the first as the one that can be put back.
  archive.remove({"a.txt"});
  archive.remove({"b.txt"});
  ASSERT_TRUE(archive.lastRemoved());
  EXPECT_EQ(archive.lastRemoved()->name, "b.txt");
  EXPECT_TRUE(archive.items().empty());
  // A new file takes the old name while the first is in the Trash. Put Back must not overwrite it,
  // so the old entry returns as "b 2.txt", and its content "b" tells the two apart.
  spit(fs::path(folder) / "b.txt", "a new b");
  EXPECT_TRUE(archive.putBack());
  EXPECT_FALSE(archive.lastRemoved());
  EXPECT_FALSE(archive.putBack());
  EXPECT_EQ(names(), (std::vector<std::string>{"b 2.txt", "b.txt"}));
  EXPECT_EQ(slurp(fs::path(folder) / "b 2.txt"), "b");

  // A Trash that gives no place: nothing to put back, and the entry is gone only as the Trash says.
  trash.folder.clear();
  archive.remove({"b.txt"});
  EXPECT_FALSE(archive.lastRemoved());
}

TEST_F(ArchiveTest, TheDesktopTrashTakesTheEntryAndGivesItBack) {
  QString dataHome = QString::fromStdString(root + "/data");
  // The Trash is given its folder: the environment, read by threads, is never written.
  const QByteArray before = qgetenv("XDG_DATA_HOME");
  // Taken out first, so that the check after the removals would notice if the Trash had set the
  // variable itself. The old value was saved just above.
  qunsetenv("XDG_DATA_HOME");
  platform::QtTrash desktop(dataHome.toStdString());
  Archive real{[this] { return folder; }, desktop};
  spit(fs::path(folder) / "kept.txt", "k");
  spit(fs::path(folder) / "other.txt", "o");
  real.reload();
  // Asks the trash-cli tool what lies in the Trash. The variable is set in the child process's
  // environment alone, which makes the tool look into the test's Trash and not the user's.
  auto listed = [&] {
    QProcess list;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dataHome);
    list.setProcessEnvironment(env);
    list.start("trash-list", {});
    if (!list.waitForStarted(5000)) return std::string("no trash-list");
    list.waitForFinished(10000);
    return list.readAllStandardOutput().toStdString();
  };
  real.remove({"other.txt"});
  real.remove({"kept.txt"});
  ASSERT_TRUE(real.lastRemoved());
  EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_DATA_HOME"));
  // Put back before the test can be skipped on the next line, so it is also restored where
  // trash-cli is missing. A null value means that it was not set before.
  if (!before.isNull()) qputenv("XDG_DATA_HOME", before);
  if (listed() == "no trash-list") GTEST_SKIP() << "trash-cli is not installed";
  EXPECT_NE(listed().find("kept.txt"), std::string::npos)
      << listed() << " in " << real.lastRemoved()->inTrash;
  EXPECT_TRUE(real.putBack());
  EXPECT_EQ(slurp(fs::path(folder) / "kept.txt"), "k");
  EXPECT_EQ(listed().find("kept.txt"), std::string::npos) << listed();
  EXPECT_NE(listed().find("other.txt"), std::string::npos) << "only the last comes back";
  EXPECT_FALSE(real.putBack());
}

TEST_F(ArchiveTest, ThumbnailsAreMadeAsideAndCardsUseTheirPreview) {
  spit(fs::path(folder) / "big.png", png(400, 300).toStdString());
  // The ending is in capitals on purpose: a card must be recognised whatever the case of its
  // ending.
  spit(fs::path(folder) / "Shot.VUNKOCARD/preview.png", png(20, 10).toStdString());
  spit(fs::path(folder) / "plain.bin", "zz");
  archive.reload();
  int arrived = 0;
  QObject::connect(&archive, &Archive::thumbnailsChanged, [&] { ++arrived; });
  // The preview is there at the first asking and keeps its size of 20 by 10; it is not enlarged.
  EXPECT_EQ(archive.thumbnail({"Shot.VUNKOCARD"}).size(), QSize(20, 10))
      << "a card in any case shows its preview";
  QImage first = archive.thumbnail({"big.png"});
  EXPECT_NE(first.size(), QSize(168, 126)) << "the type's icon meanwhile";
  // Asked again while the first request may still be under way; it must not lead to a second
  // signal.
  archive.thumbnail({"big.png"});
  archive.thumbnail({"plain.bin"});
  archive.waitForThumbnails();
  // Two requests for big.png and one for plain.bin bring a single signal, and it has arrived by
  // the time the wait returns.
  EXPECT_EQ(arrived, 1);
  EXPECT_EQ(archive.thumbnail({"big.png"}).size(), QSize(168, 126));
  EXPECT_LE(archive.thumbnailBytes(), Archive::kThumbnailBudget);
}

}  // namespace archive_test
}  // namespace archive
