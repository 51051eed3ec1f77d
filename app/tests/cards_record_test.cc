/*
 * Pins down how a card is stored, searched and archived. JSON text becomes a Card through parse
 * and fromValue and goes back out through toValue, and the exact bytes are compared because
 * core::Card reads the same form. Further tests cover the words gathered by allText and the
 * placeholder made from a bare address. The archive tests build a card folder in a temporary
 * directory and check that firstFile and copyFiles take nothing from outside it through links.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app/sheets/Cards.h"
#include "app/tests/qt_support.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace cards {
namespace cards_record_test {

namespace fs = std::filesystem;
using core::json::Layout;
using core::json::to_text;

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failed
// parse the caller gets an empty Value, so nothing invalid is dereferenced.
core::json::Value parsed(std::string_view text) {
  auto v = core::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : core::json::Value();
}

vova::Result<Card, std::string> read(std::string_view text) { return fromValue(parsed(text)); }

std::string written(const Card& card) { return to_text(toValue(card), Layout::Compact); }

TEST(CardRecord, ReadsAndWritesTheCoreForm) {
  const std::string base = R"("kind":"page","size":"card","title":"T","site":"s")";
  struct Case {
    std::string json;
    bool reads;
    std::string writes;  // empty: not checked
  };
  // Keys are written in alphabetical order. Unknown keys and nulls are dropped, whole numbers in a
  // region gain a decimal point and ids become upper case, while a false loading flag is kept. An
  // unknown kind or size, a missing site, a fractional page or a malformed id rejects the whole
  // card.
  const Case cases[] = {
      {"{" + base + "}", true, R"({"kind":"page","site":"s","size":"card","title":"T"})"},
      {"{" + base + R"(,"summary":null,"other":1})", true,
       R"({"kind":"page","site":"s","size":"card","title":"T"})"},
      {"{" + base + R"(,"region":[[10,20],[30,40]]})", true,
       R"({"kind":"page","region":[[10.0,20.0],[30.0,40.0]],"site":"s","size":"card","title":"T"})"},
      {"{" + base + R"(,"picture":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa","loading":false,"page":3})", true,
       R"({"kind":"page","loading":false,"page":3,"picture":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","site":"s","size":"card","title":"T"})"},
      {R"({"kind":"foo","size":"card","title":"T","site":"s"})", false, ""},
      {R"({"kind":"page","size":"huge","title":"T","site":"s"})", false, ""},
      {R"({"kind":"page","size":"card","title":"T"})", false, ""},
      {"{" + base + R"(,"page":1.5})", false, ""},
      {"{" + base + R"(,"icon":"not-an-id"})", false, ""},
  };
  for (const auto& c : cases) {
    auto card = read(c.json);
    ASSERT_EQ(bool(card), c.reads) << c.json;
    if (card && !c.writes.empty()) EXPECT_EQ(written(*card), c.writes) << c.json;
  }
  auto bare = read(cases[0].json);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->summary || bare->authors || bare->picture || bare->loading || bare->record ||
               bare->missing);
}

TEST(CardRecord, EqualityHashAndPictureIds) {
  Card a = *read(R"({"kind":"video","size":"large","title":"T","site":"s"})");
  Card b = a;
  // An explicit false differs from an unset flag, so the cards are unequal until it is reset.
  b.loading = false;
  EXPECT_NE(a, b);
  b.loading.reset();
  EXPECT_EQ(hashValue(a), hashValue(b));

  auto id1 = core::Uuid::random(), id2 = core::Uuid::random();
  a.shot = id2;
  EXPECT_EQ(pictureIDs(a), std::vector<core::Uuid>{id2});
  a.picture = id1;
  // The picture comes before the shot, although the shot was set first.
  EXPECT_EQ(pictureIDs(a), (std::vector<core::Uuid>{id1, id2}));
}

// What the app writes, the core reads and writes back to the same bytes.
TEST(CardRecord, CoreAndAppAgreeOnBytes) {
  std::ifstream in(VOVA_SOURCE_DIR "/core/tests/records_sheet_golden.json");
  std::stringstream text;
  text << in.rdbuf();
  auto golden = parsed(text.str());
  const auto* images = golden.if_object()->find("images")->if_array();
  // Counted so that a golden file without cards fails instead of passing with nothing compared.
  int cards = 0;
  for (const auto& image : *images) {
    const auto* value = image.if_object()->find("card");
    if (!value) continue;
    ++cards;
    auto card = fromValue(*value);
    ASSERT_TRUE(card) << card.error();
    // The value goes from golden to app card to text to core card to text, and both texts must
    // match the golden one, so a field lost on either side shows.
    std::string mine = to_text(toValue(*card), Layout::Pretty);
    EXPECT_EQ(mine, to_text(*value, Layout::Pretty));
    auto core = core::Card::from_json(mine);
    ASSERT_TRUE(core);
    EXPECT_EQ(to_text(core->serialize(), Layout::Pretty), mine);
  }
  EXPECT_GT(cards, 0);

  // A sheet holding an unknown kind does not read at all.
  sheets::Sheet sheet = sheets::Sheet::make();
  sheets::SheetImage image{};
  image.card = *read(R"({"kind":"pdf","size":"card","title":"T","site":"s"})");
  sheet.images.push_back(image);
  std::string good = *sheet.jsonData();
  std::string bad = good;
  // The match includes the quotes, so 5 characters are swapped and the text stays valid JSON, with
  // the kind as the only difference between the two sheets.
  auto at = bad.find("\"pdf\"");
  ASSERT_NE(at, std::string::npos);
  bad.replace(at, 5, "\"foo\"");
  EXPECT_FALSE(sheets::Sheet::fromJson(bad));
  EXPECT_TRUE(sheets::Sheet::fromJson(good));
}

TEST(CardRecord, LoadingPlaceholder) {
  apptest::ensureApp();
  struct Case {
    std::string address;
    Card::Size size;
    std::string title;
  };
  const Case cases[] = {
      {"https://en.wikipedia.org/wiki/Moon", Card::Size::page, "en.wikipedia.org"},
      {"https://wikipedia.org/", Card::Size::page, "wikipedia.org"},
      {"https://notwikipedia.org/x", Card::Size::card, "notwikipedia.org"},
      {"https://www.Example.COM:8080/a?b#c", Card::Size::card, "Example.COM"},
      {"https://user@www.xn--bcher-kva.de/", Card::Size::card, "xn--bcher-kva.de"},
      {"mailto:someone@example.com", Card::Size::card, "mailto:someone@example.com"},
  };
  for (const auto& c : cases) {
    Card card = loading(c.address);
    EXPECT_EQ(card.kind, Card::Kind::page);
    EXPECT_EQ(card.size, c.size) << c.address;
    EXPECT_EQ(card.title, c.title) << c.address;
    EXPECT_EQ(card.site, c.address);
    EXPECT_EQ(card.loading, true);
    EXPECT_FALSE(card.summary || card.picture || card.detail);
  }
}

TEST(CardRecord, Words) {
  Card card{};
  card.title = "Title";
  card.site = "site";
  card.detail = "3 pages";
  EXPECT_EQ(allText(card), "Title\n3 pages\nsite");

  sheets::Sheet sheet = sheets::Sheet::make();
  sheets::Stroke empty;
  empty.text = "";
  sheet.strokes.push_back(empty);
  sheets::SheetImage picture{};
  sheet.images.push_back(picture);
  sheets::SheetImage withCard{};
  withCard.card = card;
  sheet.images.push_back(withCard);
  // The stroke with empty text and the image with neither title nor card add nothing, not even a
  // line break.
  EXPECT_EQ(allText(sheet), "Title\n3 pages\nsite");
  sheets::SheetImage titled{};
  titled.title = "";
  sheet.images.push_back(titled);
  // An image title that is set but empty does count as a part, hence the trailing line break.
  EXPECT_EQ(allText(sheet), "Title\n3 pages\nsite\n");
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << bytes;
}

// Makes one image per name and keeps their order, which firstFile depends on. Names go in
// unescaped, so they can't hold quotes or backslashes.
std::string cardJson(const std::vector<std::string>& files) {
  std::string images;
  for (const auto& f : files) {
    if (!images.empty()) images += ",";
    images +=
        R"({"id":")" + core::Uuid::random().to_string() + R"(","frame":[[0,0],[10,10]],"file":")" + f + "\"}";
  }
  return R"({"other":1,"images":[)" + images + "]}";
}

TEST(ArchivedCardFolder, FirstFileStaysInsideFiles) {
  QTemporaryDir temp;
  fs::path root = temp.path().toStdString();
  fs::path folder = root / "Card.vunkocard";
  write(root / "x", "outside");
  write(folder / "files" / "b.pdf", "b");
  write(folder / "files" / "sub" / "c.txt", "c");
  fs::create_directories(folder / "files" / "dir");
  fs::create_symlink("/etc/passwd", folder / "files" / "link");

  struct Case {
    std::vector<std::string> files;
    std::optional<std::string> first;
  };
  // The first listed name that is a regular file inside files wins, so the absent a.pdf is passed
  // over for b.pdf. From files, ../../x leads to the x written above; it exists, so it is refused
  // for where it lies and not for being absent.
  const Case cases[] = {
      {{"a.pdf", "b.pdf"}, "b.pdf"},
      {{"sub/c.txt"}, "sub/c.txt"},
      {{"../../x", "/etc/passwd", "dir", "link"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    write(folder / "card.json", cardJson(c.files));
    auto first = ArchivedCard::firstFile(folder.string());
    ASSERT_EQ(first.has_value(), c.first.has_value());
    // The result is a resolved path, and the temporary directory may itself be reached through a
    // link, so the expected path is made canonical too.
    if (first) EXPECT_EQ(fs::path(*first), fs::canonical(folder / "files" / *c.first));
  }
  write(folder / "card.json", "{not json");
  EXPECT_FALSE(ArchivedCard::firstFile(folder.string()));
  EXPECT_FALSE(ArchivedCard::firstFile((root / "none").string()));
}

// A file that can't be opened gives an empty string, so a missing copy fails the comparison.
std::string contents(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ArchivedCardFolder, CopyFilesKeepsTargetsAndSkipsLinks) {
  QTemporaryDir temp;
  fs::path root = temp.path().toStdString();
  fs::path source = root / "Card.vunkocard", destination = root / "Working";
  write(root / "secret", "secret");
  write(source / "pictures" / "P.png", "new picture");
  write(source / "pictures" / "Q.png", "q");
  write(source / "files" / "deep" / "er" / "f.txt", "f");
  fs::create_symlink(root / "secret", source / "files" / "leak.txt");
  // This link leads to the folder holding both source and destination, so following it would copy
  // the destination into itself.
  fs::create_directory_symlink(root, source / "files" / "everything");
  write(destination / "pictures" / "P.png", "kept");

  ArchivedCard::copyFiles(source.string(), destination.string());
  EXPECT_EQ(contents(destination / "pictures" / "P.png"), "kept");
  EXPECT_EQ(contents(destination / "pictures" / "Q.png"), "q");
  EXPECT_EQ(contents(destination / "files" / "deep" / "er" / "f.txt"), "f");
  // symlink_status looks at the entry itself; plain exists would follow a copied link and miss one
  // whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "files" / "leak.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "files" / "everything")));
  // A missing source subfolder is skipped.
  ArchivedCard::copyFiles((root / "none").string(), destination.string());
}

// A card from elsewhere whose files/ or pictures/ folder is itself a link copies nothing from
// where it leads; a pipe among its files holds nothing up.
TEST(ArchivedCardFolder, CopyFilesNeverFollowsALinkedFolder) {
  struct Case {
    const char* what;
    const char* linked;  // the card's folder that is a link to the private folder
  };
  for (const Case& c : {Case{"files is a link", "files"}, Case{"pictures is a link", "pictures"}}) {
    SCOPED_TRACE(c.what);
    QTemporaryDir temp;
    fs::path root = temp.path().toStdString();
    fs::path source = root / "Card.vunkocard", destination = root / "Working", ssh = root / "ssh";
    write(ssh / "id_ed25519", "private key");
    // Writing this first creates the card's folder, which the link below needs as its parent.
    write(source / "card.json", "{}");
    fs::create_directory_symlink(ssh, source / c.linked);
    // The folder that isn't a link holds a real file, to show that skipping one folder doesn't
    // stop the other from being copied.
    const char* other = std::string_view(c.linked) == "files" ? "pictures" : "files";
    write(source / other / "kept.txt", "mine");
    ASSERT_EQ(::mkfifo((source / other / "pipe").c_str(), 0600), 0);
    // Opening a pipe for reading blocks until a writer appears, so the copy runs on another thread
    // and the wait below can notice a stall after 20 seconds.
    auto done = std::async(std::launch::async,
                           [&] { ArchivedCard::copyFiles(source.string(), destination.string()); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(fs::exists(destination / c.linked));
    EXPECT_EQ(contents(destination / other / "kept.txt"), "mine");
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination / other / "pipe")));
  }
}

TEST(CardRecord, PasteboardTypes) {
  // The names other programs see on the clipboard and in drags.
  EXPECT_EQ(clippingType(), "application/x-vovadavare-clipping");
  EXPECT_EQ(archivedCardType(), "application/x-vovadavare-archived-card");
}

}  // namespace cards_record_test
}  // namespace cards
