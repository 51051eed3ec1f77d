// The settings' Stickers section: making, renaming and deleting groups, Import .zip…, Add
// pictures…, removing a sticker, and pictures pasted and dropped on a group, downloads included.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/platform/ClipboardTypes.h"
#include "app/settings/pages/SectionWidgets.h"
#include "app/settings/pages/StickerPaste.h"
#include "app/settings/pages/StickersSection.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/symbols/Symbols.h"
#include "app/tests/fake_service.h"
#include "app/tests/shell_fixture.h"

namespace settings::pages {
namespace settings_stickers_test {

namespace fs = std::filesystem;

// Drives a StickerGroupsView over a StickerLibrary that keeps groups as folders of picture files,
// and checks both what the view shows and what lands on disk. Pictures come in through a queue of
// answers for the file chooser, through mime data on the clipboard or handed to a card, and from a
// local web server process. The StickersTest fixture owns library and view, while alert answers,
// heard sounds and the trash come from ShellFixture. Tests act on a card, call settle() to run
// pending events, then look the card up again by its group's name. Solid pictures of different
// colours serve as different stickers, and the same colour twice as a duplicate.
std::string png(QRgb colour, int side = 6) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(colour);
  return apptest::pngOf(image).toStdString();
}

// The web fake of the link previews: pictures, statuses, endless bodies and redirects.
class WebFake {
 public:
  // The script's first line of output is the port it listens on. If nothing is printed within 20
  // seconds, port stays 0, which is why tests assert that it is above 0 before using an address.
  WebFake() {
    process_.start("/usr/bin/python3", {VOVA_SOURCE_DIR "/app/tests/web_fake.py", folder_.path()});
    if (process_.waitForReadyRead(20000)) port = process_.readLine().trimmed().toInt();
  }
  // Waiting after the kill makes sure the script is gone before folder_, which it was given to
  // write in, is deleted with the other members.
  ~WebFake() {
    process_.kill();
    process_.waitForFinished();
  }
  QString at(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
  }
  // Gives the number the script left in cut.txt, or nothing while the file is absent or holds no
  // number yet, so a test can poll it until it appears.
  std::optional<long> cutAt() const {
    std::ifstream in((folder_.path() + "/cut.txt").toStdString());
    long at = 0;
    if (in >> at) return at;
    return std::nullopt;
  }
  int port = 0;

 private:
  QTemporaryDir folder_;
  QProcess process_;
};

// Section must not outlive the library it is built on. Declaring it after library gives that
// order, and the destructor resets it explicitly before anything else is undone.
class StickersTest : public shelltest::ShellFixture {
 protected:
  StickersTest() {
    make();
    // The folder has to exist before the first reload, so that the library starts out as an empty
    // one and not as one that can't be listed.
    fs::create_directories(stickers);
    canvas::StickerPlaces places;
    places.stickers = [this] { return stickers; };
    places.sharedRoot = [this] { return root; };
    library = std::make_unique<canvas::StickerLibrary>(*defaults, trash, std::move(places));
    library->reload();
    // chooseFiles is a static of the view, shared by all its instances, and stands in for the file
    // dialog. One entry of files answers one dialog, and an empty queue gives an empty list, which
    // is how a cancelled dialog looks to the view.
    StickerGroupsView::chooseFiles = [this](const QString&) {
      return files.empty() ? QStringList() : pop(files);
    };
  }
  ~StickersTest() override {
    section.reset();
    // The function captures this fixture, so leaving it set would let a later view call into a
    // destroyed object.
    StickerGroupsView::chooseFiles = nullptr;
    // The clipboard belongs to the application and outlives the test, so what was pasted here
    // would otherwise still be there for the next one.
    QApplication::clipboard()->clear();
  }
  // Made on first use and kept, so later calls in a test give the same view.
  StickerGroupsView& view() {
    if (!section) section = std::make_unique<StickerGroupsView>(zazez->settingsNeeds(), *library);
    return *section;
  }
  // The groups' names, sorted.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& g : library->groups()) out.push_back(g.id());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Writes below root, beside the Stickers folder and not in it, so the file is only a source to
  // import from. The temporary stream closes at the end of its statement, so the bytes are on disk
  // before the path is returned. A name used again is overwritten.
  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = root + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A zip made by Info-ZIP of `entries` (path inside, bytes).
  std::string zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
    // The entries are laid out in a folder of their own and the archive is written next to it:
    // "pack.zip" is made from "zip-pack.zip/", so it can't pack itself.
    std::string folder = root + "/zip-" + name;
    for (const auto& [inside, bytes] : entries) {
      fs::create_directories(fs::path(folder + "/" + inside).parent_path());
      std::ofstream(folder + "/" + inside, std::ios::binary) << bytes;
    }
    QProcess zipper;
    // Running inside the folder and packing "." keeps the paths inside the archive relative, as
    // "Animals/cat.png" with no trace of root. Use a new name for each archive in a test, since
    // zip adds to one that already exists.
    zipper.setWorkingDirectory(QString::fromStdString(folder));
    QStringList args{"-q", "-r", QString::fromStdString(root + "/" + name), "."};
    zipper.start("/usr/bin/zip", args);
    zipper.waitForFinished();
    return root + "/" + name;
  }
  // Runs the events waiting at this moment and returns; it does not wait for downloads. Those need
  // waitUntil on the card's fetching() first.
  void settle() { QCoreApplication::processEvents(); }

  std::string stickers = root + "/Stickers";
  std::unique_ptr<canvas::StickerLibrary> library;
  std::unique_ptr<StickerGroupsView> section;
  // Answers for the file chooser, one list of paths per dialog, used up as dialogs open.
  std::vector<QStringList> files;
};

TEST_F(StickersTest, GroupsAreMadeRenamedAndDeletedThroughTheirCards) {
  EXPECT_TRUE(view().cards().empty());
  // No settle() between the calls: the numbering has to see the groups just made without the event
  // loop having run.
  for (int i = 0; i < 3; ++i) view().newGroup();
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"New group", "New group 2", "New group 3"}));
  ASSERT_EQ(view().cards().size(), 3u);
  EXPECT_EQ(view().card("New group 2")->nameField()->text(), "New group 2");
  EXPECT_FALSE(view().problem());
  EXPECT_TRUE(sounds.empty());

  // Spaces around are trimmed; a taken name gets a number; blank, unchanged and "/" do nothing and
  // the field keeps what was typed.
  auto* card = view().card("New group 3");
  card->nameField()->setText("  Cats\t");
  card->commitName();
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"Cats", "New group", "New group 2"}));
  card = view().card("New group 2");
  card->nameField()->setText("Cats");
  card->commitName();
  settle();
  ASSERT_TRUE(view().card("Cats 2"));
  EXPECT_EQ(view().card("Cats 2")->nameField()->text(), "Cats 2");
  // "Cats" is refused here because the card is already called that. The same text on another card,
  // above, was a taken name and became "Cats 2".
  for (const char* refused : {"   ", "Cats", "a/b"}) {
    card = view().card("Cats");
    card->nameField()->setText(refused);
    card->commitName();
    // Events run before the field is read, so a refused name has to survive whatever refresh is
    // pending and not just the call itself.
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"Cats", "Cats 2", "New group"})) << refused;
    EXPECT_EQ(view().card("Cats")->nameField()->text(), refused);
  }

  // Delete asks first; Cancel keeps the group.
  answers = {1};
  view().askToDelete("Cats 2");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "Delete \"Cats 2\"?");
  EXPECT_EQ(alerts[0].informative, "Stickers on your sheets stay.");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Delete Group", "Cancel"}));
  EXPECT_EQ(names().size(), 3u);
  // An answer is the index of the pressed button in the alert's list: 0 is "Delete Group", and the
  // 1 used before is "Cancel".
  answers = {0};
  view().askToDelete("Cats 2");
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"Cats", "New group"}));
  EXPECT_EQ(view().cards().size(), 2u);
}

TEST_F(StickersTest, TheDeleteButtonShowsTheApplicationsTrashOnAnyDesktop) {
  view().newGroup();
  settle();
  auto* trash = view().card("New group")->findChild<QToolButton*>("trash");
  ASSERT_TRUE(trash);
  // A drawn symbol, not a letter some font may lack.
  EXPECT_TRUE(trash->text().isEmpty());
  EXPECT_EQ(trash->accessibleName(), "Delete group");
  ASSERT_FALSE(trash->icon().isNull());
  QImage shown = trash->icon().pixmap(trash->iconSize()).toImage();
  // Counts the clearly opaque pixels, those with alpha above 160 of 255. There must be more of
  // them than one row of the image is wide, so a blank icon or a faint smudge fails. Both numbers
  // are in the image's own pixels, so the comparison holds at any display scale.
  int ink = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) ink += qAlpha(shown.pixel(x, y)) > 160;
  EXPECT_GT(ink, shown.width());
}

TEST_F(StickersTest, TheSectionsButtonsShowTheirSymbolsBeforeTheirTitles) {
  view().newGroup();
  settle();
  const std::pair<const char*, const char*> buttons[] = {{"Import .zip…", "doc.zipper"},
                                                         {"New group", "plus"},
                                                         {"Paste", "doc.on.clipboard"},
                                                         {"Add pictures…", "photo.badge.plus"}};
  for (const auto& [title, symbol] : buttons) {
    SCOPED_TRACE(title);
    Pill* found = nullptr;
    for (auto* pill : view().findChildren<Pill*>())
      if (pill->text() == title) found = pill;
    ASSERT_TRUE(found);
    EXPECT_EQ(found->symbol(), symbol);
    // Asked separately, because the equality above would also hold for a symbol name that can't be
    // drawn but is written the same way in both places.
    EXPECT_TRUE(look::hasSymbol(found->symbol()));
    // The symbol widens the pill beyond its title's capsule.
    EXPECT_GT(found->sizeHint().width(), QFontMetrics(found->font()).horizontalAdvance(title) + 28);
  }
}

TEST_F(StickersTest, AStickersFolderThatCannotBeListedShowsWhyNotAnEmptyList) {
  view().newGroup();
  settle();
  auto* listing = view().findChild<QLabel*>("listing");
  // This label is found by its text, the other by its object name. Both pointers are used across
  // the reloads below, so the view has to show and hide these labels and not make them anew.
  auto* empty = [&]() -> QLabel* {
    for (auto* label : view().findChildren<QLabel*>())
      if (label->text() == "No sticker groups yet.") return label;
    return nullptr;
  }();
  ASSERT_TRUE(listing && empty);
  // The view is never put on screen here, so isVisible() would be false for all its labels.
  // isHidden() tells whether the label itself was hidden.
  EXPECT_TRUE(listing->isHidden());

  // The folder is a file now: the last groups stay, with why.
  fs::rename(stickers, root + "/Stickers moved");
  // Works only once the folder has been moved away, as a directory can't be opened for writing. It
  // leaves a path that exists but can't be listed.
  std::ofstream(stickers) << "not a folder";
  library->reload();
  settle();
  ASSERT_TRUE(library->listingProblem());
  EXPECT_EQ(*library->listingProblem(), "Couldn't read the Stickers folder " + stickers + ".");
  EXPECT_FALSE(listing->isHidden());
  EXPECT_EQ(listing->text().toStdString(), *library->listingProblem());
  EXPECT_EQ(names(), (std::vector<std::string>{"New group"}));
  EXPECT_EQ(view().cards().size(), 1u);
  EXPECT_TRUE(empty->isHidden());

  // Listed again, the line goes; a folder that lists nothing is an empty library.
  fs::remove(stickers);
  fs::rename(root + "/Stickers moved", stickers);
  // fs::remove takes a directory only if it is empty and throws otherwise. This works because no
  // sticker was ever added to the group.
  fs::remove(stickers + "/New group");
  library->reload();
  settle();
  EXPECT_FALSE(library->listingProblem());
  EXPECT_TRUE(listing->isHidden());
  EXPECT_TRUE(library->groups().empty());
  EXPECT_FALSE(empty->isHidden());
}

// A refused pack says what about it was refused.
TEST_F(StickersTest, ARefusedPackSaysWhy) {
  QProcess writer;
  writer.start("/usr/bin/python3",
               {VOVA_SOURCE_DIR "/core/tests/zip_hostile.py", QString::fromStdString(root)});
  // Stops here if the script failed, since the cases below would otherwise report missing archives
  // as wrong messages.
  ASSERT_TRUE(writer.waitForFinished(60000) && writer.exitCode() == 0) << "the hostile archives";
  const std::pair<const char*, std::string> cases[] = {
      {"parent", "Couldn't open parent.zip: \u201c../evil.txt\u201d would be put outside its folder."},
      {"crc", "Couldn't open crc.zip: \u201cbent.txt\u201d doesn't hold what its sizes and checksum say."},
      {"declares_more",
       "Couldn't open declares_more.zip: \u201cshort.txt\u201d doesn't hold what its sizes and checksum "
       "say."},
      {"total_over",
       "Couldn't open total_over.zip: it would unpack to more than its pictures can be "
       "(\u201cpart4.bin\u201d "
       "takes it past 64 MB for a file or 256 MB in all)."},
      {"encrypted", "Couldn't open encrypted.zip: \u201csecret.txt\u201d is encrypted."},
      {"shared_data", "Couldn't open shared_data.zip. It may not be a .zip file."},
  };
  // The view is kept through the loop, so each refusal has to replace the message of the one
  // before. The last case expects the general wording, the same that a text file named .zip gets
  // in the next test.
  for (const auto& [name, problem] : cases) {
    files = {{QString::fromStdString(root + "/" + name + ".zip")}};
    view().importZips();
    EXPECT_EQ(view().problem(), problem);
  }
}

TEST_F(StickersTest, ImportsAndAddedPicturesReportOnTheProblemLine) {
  std::string text = file("notes.zip", "just words");
  // Folders inside the archive become groups and loose pictures go to a group named after the
  // archive: cat.png lands in "Animals", dog.png in "Pack". The text file is passed over without a
  // complaint.
  std::string good =
      zip("pack.zip",
          {{"Animals/cat.png", png(0xffff0000)}, {"dog.png", png(0xff00ff00)}, {"Animals/readme.txt", "x"}});
  std::string words = zip("words.zip", {{"a.txt", "x"}});
  // A later success leaves an earlier failure standing.
  files = {{QString::fromStdString(text), QString::fromStdString(good)}};
  view().importZips();
  EXPECT_EQ(view().problem(), "Couldn't open notes.zip. It may not be a .zip file.");
  EXPECT_EQ(names(), (std::vector<std::string>{"Animals", "Pack"}));
  // One sound for the whole import, though it took two archives and made two groups.
  EXPECT_EQ(sounds, (std::vector<std::string>{"peel@1.0"}));
  files = {{QString::fromStdString(words)}};
  view().importZips();
  EXPECT_EQ(view().problem(), "No pictures found in words.zip.");
  // Cancelling changes nothing.
  view().importZips();
  EXPECT_EQ(view().problem(), "No pictures found in words.zip.");
  // The import that found no pictures added the second sound; the cancelled one added none.
  EXPECT_EQ(sounds.size(), 2u);
  settle();

  // Add pictures…: the same picture under another name is already there; so are unreadable files.
  auto* card = view().card("Pack");
  ASSERT_TRUE(card);
  // again.png has the very bytes of dog.png, so it is recognised by its content and not its name.
  // none.png is never written, so it can't be read.
  files = {{QString::fromStdString(file("again.png", png(0xff00ff00))),
            QString::fromStdString(root + "/none.png")}};
  card->addPictures();
  EXPECT_EQ(view().problem(), "Those pictures couldn't be read, or are already in Pack.");
  files = {{QString::fromStdString(file("blue.png", png(0xff0000ff)))}};
  card->addPictures();
  // Here a success does clear the line, as it is a new action and not a later file of the same
  // one.
  EXPECT_FALSE(view().problem());
  settle();
  card = view().card("Pack");
  EXPECT_EQ(card->group().stickers.size(), 2u);
  EXPECT_EQ(card->findChild<QLabel*>("count")->text(), "2");

  // Remove from Group goes at once.
  card->grid()->onRemove(card->group().stickers.front());
  settle();
  EXPECT_EQ(view().card("Pack")->group().stickers.size(), 1u);
  // The removed sticker's file went through the trash that the fixture handed to the library.
  EXPECT_EQ(trash.trashed.size(), 1u);
}

TEST_F(StickersTest, TakeInsEndWithTheirMessage) {
  view().newGroup();
  settle();
  auto* card = view().card("New group");
  // The first list holds paths of files and the second pairs of name and bytes. With both empty
  // there is nothing to take, which gives a message but no sound.
  card->takeIn({}, {});
  EXPECT_EQ(view().problem(), "No pictures found there.");
  EXPECT_TRUE(sounds.empty());
  // A zip alone makes groups of its own and clears the line.
  card->takeIn({zip("more.zip", {{"Birds/owl.png", png(0xff123456)}})}, {});
  EXPECT_FALSE(view().problem());
  // The picture went to "Birds" as the archive says, although the card that took the zip is "New
  // group".
  EXPECT_EQ(names(), (std::vector<std::string>{"Birds", "New group"}));
  // Two copied pictures both named Sticker; the same one twice is one sticker.
  card = view().card("New group");
  card->takeIn({},
               {{"Sticker", png(0xffaa0000)}, {"Sticker", png(0xff00aa00)}, {"Sticker", png(0xffaa0000)}});
  settle();
  // Three pictures came in and the two red ones are the same, so two stay. The second distinct one
  // finds "Sticker.png" taken and is numbered.
  EXPECT_EQ(view().card("New group")->group().stickers.size(), 2u);
  EXPECT_TRUE(fs::exists(stickers + "/New group/Sticker.png"));
  EXPECT_TRUE(fs::exists(stickers + "/New group/Sticker 2.png"));
  view().card("New group")->takeIn({}, {{"not.png", "not a picture"}});
  EXPECT_EQ(view().problem(), "Those pictures couldn't be read, or are already in New group.");
  // Three takes after the silent empty one: the zip, the copied pictures and the refused one.
  EXPECT_EQ(sounds.size(), 3u);
}

TEST(StickerPaste, PictureAddressesInHTML) {
  struct Case {
    const char* html;
    const char* page;
    std::vector<const char*> found;
  };
  // The first case shows which attribute wins: data-src beats src, so b.png is found and x.png is
  // not, and data-src-large beats data-original. Relative addresses resolve against the page, so
  // "a.png" on /p/q.html becomes /p/a.png. The "&amp;" case names one address in two spellings,
  // which is found once. Addresses with data: or ftp: are dropped.
  const Case cases[] = {
      {"<IMG SRC='a.png'><img data-src=\"b.png\" src=\"x.png\"><img data-src-large='c.png' "
       "data-original=\"d.png\">",
       "https://site.example/p/q.html",
       {"https://site.example/p/a.png", "https://site.example/p/b.png", "https://site.example/p/c.png"}},
      // Only quoted values count, "&amp;" is the one entity read, and a tag ends at its ">".
      {"<img data-src=bare.png src=\"https://h.example/q.png\"><img src=\"https://h.example/a&lt;b.png\">",
       nullptr,
       {"https://h.example/q.png", "https://h.example/a&lt;b.png"}},
      {"<img src=\"data:image/png;base64,AAAA\"><img src=\"ftp://h/a.png\"><imgx src=\"n.png\">",
       nullptr,
       {}},
      {"<img src=\"https://h.example/a.png?x=1&amp;y=2\"><img src=\"https://h.example/a.png?x=1&y=2\">",
       nullptr,
       {"https://h.example/a.png?x=1&y=2"}},
      {"<img src=\"rel.png\">", nullptr, {}},  // nothing to resolve against
      {"<img src=\"http://h.example/open", nullptr, {}},
  };
  for (const auto& c : cases) {
    auto found = stickers::pictureURLsInHTML(c.html, c.page ? QUrl(c.page) : QUrl());
    std::vector<std::string> got;
    for (const auto& url : found) got.push_back(url.toString().toStdString());
    EXPECT_EQ(got, std::vector<std::string>(c.found.begin(), c.found.end())) << c.html;
  }
  // Long hostile input stays linear.
  QString many;
  // None of these 20000 tags is closed. A reader that looked for the missing ">" afresh from each
  // "<img" would go over the rest of the text 20000 times.
  for (int i = 0; i < 20000; ++i) many += "<img src=\"https://h.example/" + QString::number(i) + ".png\" ";
  EXPECT_TRUE(stickers::pictureURLsInHTML(many).isEmpty());
  // One ">" at the end closes the first tag, and everything up to there is inside it, so there is
  // a single picture and not 20000.
  EXPECT_EQ(stickers::pictureURLsInHTML(many + ">").size(), 1);
}

TEST_F(StickersTest, PastesTakeFilesFirstThenWebPicturesThenPictureData) {
  view().newGroup();
  settle();
  auto* card = view().card("New group");
  std::string red = file("red.png", png(0xffff0000));
  // A folder with a picture's ending, so that judging by the name alone would let it through.
  fs::create_directories(root + "/folder.png");

  // Files and HTML: only the files, a folder skipped.
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(red)),
                 QUrl::fromLocalFile(QString::fromStdString(root + "/folder.png"))});
  data->setHtml("<img src=\"https://h.example/a.png\">");
  // The clipboard takes ownership of the mime data, so it is not deleted here and each paste below
  // needs a new object.
  QApplication::clipboard()->setMimeData(data);
  card->paste();
  // No download was started, so the picture address in the HTML was left alone once a file had
  // been found.
  EXPECT_EQ(card->fetching(), 0);
  settle();
  EXPECT_TRUE(fs::exists(stickers + "/New group/red.png"));

  // HTML whose only picture is data: falls through to the picture data, named Sticker.
  data = new QMimeData;
  data->setHtml("<img src=\"data:image/png;base64,AAAA\">");
  // The address in the HTML is a data: one, which the HTML reader does not take, so this image
  // data is what remains to be pasted.
  data->setData("image/png", QByteArray::fromStdString(png(0xff0000ff)));
  QApplication::clipboard()->setMimeData(data);
  view().card("New group")->paste();
  settle();
  EXPECT_TRUE(fs::exists(stickers + "/New group/Sticker.png"));

  // Nothing usable at all.
  data = new QMimeData;
  data->setText("words");
  QApplication::clipboard()->setMimeData(data);
  view().card("New group")->paste();
  EXPECT_EQ(view().problem(), "No pictures found there.");
}

TEST_F(StickersTest, WebPicturesDownloadTogetherAndBadAnswersFail) {
  WebFake fake;
  ASSERT_GT(fake.port, 0);
  view().newGroup();
  settle();
  auto* card = view().card("New group");
  auto* data = new QMimeData;
  data->setHtml(QStringLiteral("<img src=\"%1\"><img src=\"%2\">")
                    .arg(fake.at("/avatar/face.png"), fake.at("/status/404")));
  QApplication::clipboard()->setMimeData(data);
  card->paste();
  // Read straight after paste(), so both downloads have to be under way together and not one after
  // the other.
  EXPECT_EQ(card->fetching(), 2);
  EXPECT_EQ(card->findChild<QLabel*>("fetching")->text(), "Fetching 2…");
  EXPECT_FALSE(card->findChild<QLabel*>("fetching")->isHidden());
  // The card is looked up afresh at each poll, because a pointer taken earlier may not outlast a
  // refresh of the cards.
  ASSERT_TRUE(apptest::waitUntil([&] { return view().card("New group")->fetching() == 0; }));
  settle();
  EXPECT_TRUE(view().card("New group")->findChild<QLabel*>("fetching")->isHidden());
  // One picture arrived, so the 404 beside it is not reported. The problem line is for a paste
  // that brings nothing at all, as below.
  EXPECT_FALSE(view().problem());
  EXPECT_TRUE(fs::exists(stickers + "/New group/face.png"));
  EXPECT_EQ(view().card("New group")->group().stickers.size(), 1u);

  // A page, a picture that never ends, and redirects out of http: nothing is found.
  data = new QMimeData;
  data->setHtml(QStringLiteral("<img src=\"%1\"><img src=\"%2\"><img src=\"%3\"><img src=\"%4\">")
                    .arg(fake.at("/page.html"), fake.at("/bytes/104857600?length=no&type=image/png"),
                         fake.at("/to-file"), fake.at("/to-ftp")));
  QApplication::clipboard()->setMimeData(data);
  view().card("New group")->paste();
  ASSERT_TRUE(apptest::waitUntil([&] { return view().card("New group")->fetching() == 0; }, 60));
  EXPECT_EQ(view().problem(), "No pictures found there.");
  // The server process writes this number on its own time, so it may appear only after the card
  // has stopped fetching.
  ASSERT_TRUE(apptest::waitUntil([&] { return fake.cutAt().has_value(); }));
  // 80L << 20 is 83,886,080, less than the 104,857,600 bytes named in the address. The download
  // must therefore have been broken off before the whole body was sent.
  EXPECT_LT(*fake.cutAt(), 80L << 20);
}

// Pastes from another program through the display's clipboard, on a display of the check's own
// (settings_e2e.py): xclip owns it with a PNG, with a file list, then with HTML naming two pictures.
TEST_F(StickersTest, PastesFromAnotherProgramThroughTheDisplaysClipboard) {
  if (!std::getenv("VOVA_TYPED_KEYS") || QGuiApplication::platformName() != "xcb")
    GTEST_SKIP() << "needs a display of its own";
  WebFake fake;
  ASSERT_GT(fake.port, 0);
  view().newGroup();
  settle();
  // Puts bytes on the clipboard as another program's. xclip reads the file, then stays in the
  // background to serve the selection, so "held" can be written again for the next type. The wait
  // runs the event loop, which lets Qt learn of the new owner before the paste.
  auto own = [&](const char* type, const std::string& bytes) {
    std::string held = file("held", bytes);
    QProcess::execute("xclip", {"-selection", "clipboard", "-t", type, "-i", QString::fromStdString(held)});
    QTest::qWait(300);
  };
  own("image/png", png(0xff00ff00));
  view().card("New group")->paste();
  settle();
  EXPECT_TRUE(fs::exists(stickers + "/New group/Sticker.png"));

  // In a text/uri-list each address ends with a carriage return and a line feed, hence the ending
  // added here.
  own("text/uri-list",
      QUrl::fromLocalFile(QString::fromStdString(file("red.png", png(0xffff0000)))).toString().toStdString() +
          "\r\n");
  view().card("New group")->paste();
  settle();
  EXPECT_TRUE(fs::exists(stickers + "/New group/red.png"));

  own("text/html", QStringLiteral("<img src=\"%1\"><img src=\"%2\">")
                       .arg(fake.at("/avatar/face.png"), fake.at("/status/404"))
                       .toStdString());
  view().card("New group")->paste();
  EXPECT_EQ(view().card("New group")->fetching(), 2);
  ASSERT_TRUE(apptest::waitUntil([&] { return view().card("New group")->fetching() == 0; }));
  settle();
  EXPECT_TRUE(fs::exists(stickers + "/New group/face.png"));
  EXPECT_FALSE(view().problem());
  // One sticker from each of the three pastes: the image data, the file and face.png. The 404
  // added none.
  EXPECT_EQ(view().card("New group")->group().stickers.size(), 3u);
}

TEST_F(StickersTest, DropsOutlineTheCardAndTakeFilesInOrder) {
  view().newGroup();
  settle();
  auto* card = view().card("New group");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file("one.png", png(0xff111111)))),
                QUrl::fromLocalFile(QString::fromStdString(file("two.png", png(0xff222222)))),
                QUrl("ftp://h/x.png")});
  // The events are made by hand and sent to the card, so no real drag or pointer is needed. The
  // mime data lives on the stack and has to outlast the event, which only points to it.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(card, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(card->dropping());
  QDragLeaveEvent leave;
  QApplication::sendEvent(card, &leave);
  EXPECT_FALSE(card->dropping());
  card->drop(data);
  settle();
  card = view().card("New group");
  // The ftp address is skipped without spoiling the two files, which keep the order they were
  // dropped in.
  ASSERT_EQ(card->group().stickers.size(), 2u);
  EXPECT_EQ(library->fileURL(card->group().stickers[0]), stickers + "/New group/one.png");

  QMimeData elsewhere;
  elsewhere.setUrls({QUrl("ftp://h/x.png")});
  // With the ftp address alone nothing is left to take, so it ends in the same message as an empty
  // paste.
  card->drop(elsewhere);
  EXPECT_EQ(view().problem(), "No pictures found there.");
}

// Part of a page dragged from a browser brings only its HTML and the page's address.
TEST_F(StickersTest, DroppedHTMLBringsItsPicturesFromThePage) {
  WebFake fake;
  ASSERT_GT(fake.port, 0);
  view().newGroup();
  settle();
  auto* card = view().card("New group");
  QMimeData data;
  data.setHtml("<p>A face</p><img alt=\"\" src=\"face.png\"><img src=\"/status/404\">");
  // The page's address is what the relative sources resolve against: "face.png" on
  // /avatar/page.html becomes /avatar/face.png, while "/status/404" starts from the server's root.
  // Without it neither could be fetched.
  data.setData(platform::mime::kChromiumSource, fake.at("/avatar/page.html").toUtf8());
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(card, &enter);
  EXPECT_TRUE(enter.isAccepted());
  card->drop(data);
  EXPECT_EQ(card->fetching(), 2);
  ASSERT_TRUE(apptest::waitUntil([&] { return view().card("New group")->fetching() == 0; }));
  settle();
  EXPECT_TRUE(fs::exists(stickers + "/New group/face.png"));
  EXPECT_FALSE(view().problem());
}

}  // namespace settings_stickers_test
}  // namespace settings::pages
