// Search entries: kinds, ids and queries, the index beside the core's, and the builders over a
// fixture folder of sheets, archive items and vault notes.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/search/SearchEntry.h"
#include "app/tests/qt_support.h"

namespace search {
namespace search_entries_test {

namespace fs = std::filesystem;

// Dereferences the parse result unchecked, so it takes well-formed UUID text only. The constants
// below call it during static initialization, before any test runs.
core::Uuid id(const char* text) { return *core::Uuid::parse(text); }
const core::Uuid kWorkspace = id("11111111-2222-3333-4444-555555555555");
const core::Uuid kSheet = id("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
const core::Uuid kThing = id("01234567-89AB-CDEF-0123-456789ABCDEF");

// Makes the parent folders first, since an ofstream does not create them and would fail without a
// word. The string_view carries its length, so zero bytes inside `bytes` reach the file too.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// An entry without a title becomes an empty string, so the result keeps the length and order of
// `entries`.
std::vector<std::string> titles(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.title.value_or(""));
  return out;
}

TEST(SearchKinds, RawValuesRoundTripExactlyAndNothingElseReads) {
  // Visits the kinds numbered 0 to 14 by cast; a kind numbered higher is not covered until the
  // bound grows.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(kindFromRaw(rawValue(Kind(i))), Kind(i));
  EXPECT_EQ(rawValue(Kind::handwriting), "handwriting");
  // Near misses in case, plural and spacing: a raw value is matched whole, with no trimming or
  // case folding.
  for (const char* other : {"Note", "notes", "", " quote", "pdf "}) EXPECT_FALSE(kindFromRaw(other)) << other;
}

TEST(SearchIds, NameThePlaceAndThing) {
  Entry onSheet;
  onSheet.place = SheetPlace{kWorkspace, kSheet};
  onSheet.thing = kThing;
  EXPECT_EQ(onSheet.id(),
            "11111111-2222-3333-4444-555555555555/AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE/"
            "01234567-89AB-CDEF-0123-456789ABCDEF");
  // A missing workspace is written as "-" and a missing thing leaves the last slash standing, so a
  // sheet id has three parts in either case.
  onSheet.place = SheetPlace{std::nullopt, kSheet};
  onSheet.thing.reset();
  EXPECT_EQ(onSheet.id(), "-/AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE/");
  Entry archived;
  archived.place = ArchivePlace{"Reading list.TXT"};
  EXPECT_EQ(archived.id(), "archive/Reading list.TXT");
  Entry note;
  note.place = VaultPlace{kWorkspace, "Ideas/Figs.md"};
  EXPECT_EQ(note.id(), "obsidian/11111111-2222-3333-4444-555555555555/Ideas/Figs.md");
}

TEST(SearchQueries, EmptinessAndEquality) {
  struct Case {
    const char* typed;
    bool empty;
  };
  // A filter such as "kind:quote" counts as a search even though it holds no words to look for;
  // only blank input is empty.
  for (auto c : {Case{"", true}, Case{"   \t ", true}, Case{"kind:quote", false}, Case{"2017", false},
                 Case{"author:lee", false}, Case{"\"exact words\"", false}, Case{"figs", false}})
    EXPECT_EQ(Query::of(c.typed).isEmpty(), c.empty) << c.typed;
  auto a = Query::of("kind:quote kind:paper figs"), b = Query::of("kind:paper kind:quote figs");
  // The two typed strings differ in word order, so they are levelled before the comparison. What
  // remains must be equal, and `kinds` is a set, which forgets the order the kinds were typed in.
  a.typed = b.typed = "";
  EXPECT_EQ(a, b);
  EXPECT_EQ(Query::of("kind:quote").kinds, std::set<Kind>{Kind::quote});
}

TEST(SearchIndex, AnswersInTheCoreOrderAndSeesLaterBatches) {
  Index index;
  Entry fig, honey;
  fig.kind = honey.kind = Kind::note;
  fig.place = honey.place = SheetPlace{std::nullopt, kSheet};
  fig.text = "ripe figs";
  honey.text = "honey and figs";
  honey.date = 10;
  index.add({fig});
  // A blank query answers nothing, rather than everything in the index.
  EXPECT_TRUE(index.search(Query::of("   "), 80).empty());
  EXPECT_EQ(index.search(Query::of("honey"), 80).size(), 0u);
  // The second batch joins the first instead of replacing it: "honey" found nothing a moment ago,
  // and "figs" must now match one entry from each batch.
  index.add({honey});
  auto found = index.search(Query::of("figs"), 80);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(index.search(Query::of("honey"), 80).size(), 1u);
  EXPECT_EQ(index.search(Query::of("kind:note"), 80).size(), 2u);
  // The second argument caps the answer: two entries match, one comes back.
  EXPECT_EQ(index.search(Query::of("figs"), 1).size(), 1u);
}

// Gives each test its own temporary folder, which QTemporaryDir deletes with the fixture. `root`
// is initialized from `dir`, so `dir` has to stay declared before it.
class SearchBuilders : public ::testing::Test {
 protected:
  SearchBuilders() { apptest::ensureApp(); }
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
};

TEST_F(SearchBuilders, ArchiveItemsOfEveryShape) {
  fs::path archive = root / "Archive";
  write(archive / "Figs.TXT", std::string(100 - 14, 'x').insert(0, "honeyed figs "));
  // These two sit on either side of the size limit. "marmalade " is 10 bytes, so Big.txt is
  // exactly 64000 bytes and its text is left out, while Under.md, at 63999, is still read.
  write(archive / "Big.txt", "marmalade " + std::string(64000 - 10, 'y'));
  write(archive / "Under.md", "marmalade " + std::string(63999 - 10, 'z'));
  write(archive / ".hidden.txt", "figs");
  write(archive / "Empty.vunkocard" / "card.json", R"({"strokes":[],"images":[]})");
  {
    sheets::Clipping clip;
    sheets::SheetImage image;
    image.id = kThing;
    image.frame = {0, 0, 10, 10};
    image.words = "quince paste";
    image.title = "Pantry shot";
    clip.images.push_back(image);
    write(archive / "Shot.vunkocard" / "card.json", *clip.jsonData());
    sheets::Card card;
    card.kind = sheets::Card::Kind::paper;
    card.title = "Leaves of Figs";
    card.site = "Botany Journal";
    card.byline = "Ada Lee";
    // The same image is used again with a card and a link added, so it still carries the words and
    // title of the first. The checks on Paper.vunkocard show that the card's title wins and that
    // "quince paste" stays out of the text.
    image.card = card;
    image.link = "https://example.org/leaves";
    clip.images = {image};
    write(archive / "Paper.vunkocard" / "card.json", *clip.jsonData());
  }
  write(archive / "Xml.webloc",
        R"(<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" )"
        R"("http://www.apple.com/DTDs/PropertyList-1.0.dtd"><plist version="1.0"><dict><key>URL</key>)"
        R"(<string>https://example.com/xml</string></dict></plist>)");
  const char binary[] =
      "\x62\x70\x6c\x69\x73\x74\x30\x30\xd1\x01\x02\x53\x55\x52\x4c\x5f\x10\x1a\x68\x74\x74\x70\x73\x3a\x2f"
      "\x2f"
      "\x65\x78\x61\x6d\x70\x6c\x65\x2e\x63\x6f\x6d\x2f\x62\x69\x6e\x61\x72\x79\x08\x0b\x0f\x00\x00\x00\x00"
      "\x00"
      "\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00"
      "\x2c";
  // sizeof counts the literal's closing zero, hence the - 1. The length is passed explicitly
  // because the data holds zero bytes, where a plain C string would end.
  write(archive / "Binary.webloc", std::string_view(binary, sizeof binary - 1));
  write(archive / "Lines.webloc", "[InternetShortcut]\nURL=https://example.com/lines\n");
  // Lines end in \r\n here, and the link expected below has no \r, so the reader must drop it.
  write(archive / "Windows.url", "[InternetShortcut]\r\nURL=https://example.com/url\r\nIconIndex=0\r\n");

  auto entries = entriesOfArchive(archive.string());
  // Returns a reference into `entries`, which must therefore not change while the references are
  // in use. An unknown name records a failure and gives an empty static entry, so the remaining
  // checks can still run.
  auto find = [&](const std::string& name) -> const Entry& {
    for (const auto& e : entries)
      if (std::get<ArchivePlace>(e.place).name == name) return e;
    static Entry none;
    ADD_FAILURE() << name;
    return none;
  };
  // Each .vunkocard folder counts as one item; the card.json inside does not become an entry of
  // its own.
  EXPECT_EQ(entries.size(), 10u);  // the hidden file is left out
  for (const auto& e : entries) {
    EXPECT_EQ(e.kind, Kind::archived);
    EXPECT_EQ(e.workspaceName, "Archive");
  }
  const Entry& figs = find("Figs.TXT");
  EXPECT_EQ(figs.title, "Figs");
  EXPECT_EQ(figs.detail, "TXT");
  EXPECT_EQ(figs.copy, figs.text);
  EXPECT_EQ(figs.text->substr(0, 12), "honeyed figs");
  EXPECT_FALSE(find("Big.txt").text);
  // Without text to copy, the copy falls back to the file name, extension included.
  EXPECT_EQ(find("Big.txt").copy, "Big.txt");
  EXPECT_TRUE(find("Under.md").text);
  const Entry& empty = find("Empty.vunkocard");
  // A card with no images has no title of its own, so the title comes from the file name and the
  // detail from the extension in capitals.
  EXPECT_EQ(empty.title, "Empty");
  EXPECT_EQ(empty.detail, "VUNKOCARD");
  EXPECT_FALSE(empty.thumbnail);
  const Entry& shot = find("Shot.vunkocard");
  EXPECT_EQ(shot.title, "Pantry shot");
  EXPECT_EQ(shot.text, "quince paste");
  // A picture's title is copied, not the words read in it.
  EXPECT_EQ(shot.copy, "Pantry shot");
  EXPECT_EQ(shot.detail, "Card");
  // The test writes no preview.png, so having a thumbnail path does not mean that the file exists.
  EXPECT_EQ(shot.thumbnail, (archive / "Shot.vunkocard" / "preview.png").string());
  const Entry& paper = find("Paper.vunkocard");
  EXPECT_EQ(paper.title, "Leaves of Figs");
  EXPECT_EQ(paper.byline, "Ada Lee");
  EXPECT_EQ(paper.site, "Botany Journal");
  EXPECT_EQ(paper.link, "https://example.org/leaves");
  EXPECT_EQ(paper.text, "Leaves of Figs\nAda Lee\nBotany Journal");
  ASSERT_TRUE(paper.copy);
  EXPECT_NE(paper.copy->find("Leaves of Figs"), std::string::npos);
  // Four ways of storing a link, an XML and a binary property list and two INI-like texts, must
  // all give the bare address as both link and copy.
  for (auto [name, link] :
       std::vector<std::pair<std::string, std::string>>{{"Xml.webloc", "https://example.com/xml"},
                                                        {"Binary.webloc", "https://example.com/binary"},
                                                        {"Lines.webloc", "https://example.com/lines"},
                                                        {"Windows.url", "https://example.com/url"}}) {
    EXPECT_EQ(find(name).link, link) << name;
    EXPECT_EQ(find(name).copy, link) << name;
  }

  Index index;
  index.add(entries);
  EXPECT_EQ(titles(index.search(Query::of("honeyed"), 80)), std::vector<std::string>{"Figs"});
  // Big.txt holds "marmalade" too, but its text was never taken in, so only Under.md answers.
  EXPECT_EQ(titles(index.search(Query::of("marmalade"), 80)), std::vector<std::string>{"Under"});
  EXPECT_EQ(titles(index.search(Query::of("quince"), 80)), std::vector<std::string>{"Pantry shot"});
}

TEST_F(SearchBuilders, ArchiveItemsThatAreNotFilesAreNotRead) {
  fs::path archive = root / "Archive";
  fs::create_directories(archive);
  // Opening a FIFO for reading normally blocks until a writer appears, so a builder that tried to
  // read this item would hang the test. The item is still listed, by its name alone.
  ASSERT_EQ(mkfifo((archive / "Pipe.txt").c_str(), 0600), 0);
  auto entries = entriesOfArchive(archive.string());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].text);
  EXPECT_EQ(entries[0].title, "Pipe");
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(entriesOfArchive((root / "Missing").string()).empty());
}

TEST_F(SearchBuilders, ThingsOfASheet) {
  auto sheet = sheets::Sheet::make();
  sheet.id = kSheet;
  sheets::Stroke note;
  note.tool = sheets::DrawingTool::pencil;
  // One point is all this stroke has; the sticky note and its text are what make it an entry of
  // kind note.
  note.points = {{10, 10}};
  note.note = sheets::StickyNote{{1, 0.76, 0.82, 1}, {200, 190}, std::nullopt};
  note.text = "Buy figs\nand honey";
  note.key = kThing;
  sheet.strokes.push_back(note);
  sheets::SheetImage picture;
  picture.id = core::Uuid::random();
  picture.frame = {300, 10, 100, 80};
  picture.words = "quince";
  sheet.images.push_back(picture);
  sheets::SheetImage link;
  link.id = core::Uuid::random();
  link.frame = {300, 200, 200, 80};
  link.link = "https://example.org/figs";
  sheets::Card card;
  card.kind = sheets::Card::Kind::article;
  card.title = "Growing figs";
  card.site = "Garden Weekly";
  link.card = card;
  sheet.images.push_back(link);

  fs::path folder = root / "Sheets" / "one";
  // Both extensions are written for the same picture so that the check below can show .jpg being
  // chosen over .png. The bytes are no image, so the choice cannot depend on decoding them.
  for (const char* ext : {".png", ".jpg"})
    write(folder / "pictures" / (picture.id.to_string() + ext), "not really a picture");
  // No handwriting.json at all: the other things still give entries.
  auto entries = entriesOfSheet(sheet, folder.string(), kWorkspace, "Home");
  ASSERT_EQ(entries.size(), 3u);
  const Entry* stuck = nullptr;
  const Entry* shown = nullptr;
  const Entry* linked = nullptr;
  for (const auto& e : entries) {
    EXPECT_EQ(e.place, Place(SheetPlace{kWorkspace, kSheet}));
    EXPECT_EQ(e.workspaceName, "Home");
    // The date is the raw tick count of the sheet's modification time as a double, the same for
    // each thing on the sheet.
    EXPECT_EQ(e.date, double(sheet.modified.time_since_epoch().count()));
    // Entries are told apart by their thing, so the test does not depend on their order. The
    // pointers stay valid because `entries` is not changed afterwards.
    if (e.thing == kThing) stuck = &e;
    if (e.thing == picture.id) shown = &e;
    if (e.thing == link.id) linked = &e;
  }
  ASSERT_TRUE(stuck && shown && linked);
  EXPECT_EQ(stuck->kind, Kind::note);
  EXPECT_EQ(stuck->copy, stuck->text);
  ASSERT_TRUE(stuck->paper);
  // The paper colour is the sticky note's own, recognised by its green part.
  EXPECT_DOUBLE_EQ(stuck->paper->g, 0.76);
  EXPECT_EQ(shown->kind, Kind::picture);
  // A plain picture has nothing to copy even though words were read in it; the linked card below
  // does.
  EXPECT_FALSE(shown->copy);
  ASSERT_TRUE(shown->thumbnail);
  EXPECT_EQ(fs::path(*shown->thumbnail).extension(), ".jpg");
  EXPECT_TRUE(linked->copy);
}

TEST(SearchNotes, DetailOfTagsAndFolder) {
  struct Case {
    std::string path;
    std::vector<std::string> tags;
    std::string title, detail;
  };
  // Tags come first, each with a #, then the folder after a dot. With either part missing the dot
  // goes as well, and with both missing the detail is empty rather than absent.
  for (const auto& c : std::vector<Case>{
           {"Figs.md", {}, "Figs", ""},
           {"Garden/Trees/Figs.md", {"fruit", "summer"}, "Figs", "#fruit #summer · Garden/Trees"},
           {"Garden/Figs.md", {}, "Figs", "Garden"},
           {"Figs.md", {"fruit"}, "Figs", "#fruit"}}) {
    VaultNote note{kWorkspace, "My Vault", c.path, 5, c.tags, "# Figs\n\nRipe **figs** in [[June]]."};
    Entry e = entryOfNote(note);
    EXPECT_EQ(e.kind, Kind::obsidian);
    EXPECT_EQ(e.title, c.title);
    EXPECT_EQ(e.detail, c.detail) << c.path;
    EXPECT_EQ(e.site, "My Vault");
    EXPECT_EQ(e.workspaceName, "My Vault");
    ASSERT_TRUE(e.link);
    // rfind with position 0 only tests for a prefix, as the file part changes with each case. The
    // %20 shows that the vault's name is percent-encoded.
    EXPECT_EQ(e.link->rfind("obsidian://open?vault=My%20Vault&file=", 0), 0u) << *e.link;
    EXPECT_EQ(e.copy, "Figs " + *e.link);
    // The Markdown marks are gone from the text: "**figs**" and "[[June]]" are found as plain
    // words.
    EXPECT_NE(e.text->find("Ripe figs in June"), std::string::npos) << *e.text;
  }
}

}  // namespace search_entries_test
}  // namespace search
