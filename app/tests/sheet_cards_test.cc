/*
 * Checks how sheets on disk become references, how links are matched to them, and how a reference
 * becomes a card. The fixture writes small workspaces into a temporary folder, with one sheet id
 * present in two of them and a third workspace that has no folder. Tests list the sheets or
 * resolve a link through the shared workspaces value, whose url callback maps a workspace to its
 * folder. Time zone, locale and pictures folder are settings of the whole process, and the
 * expected texts depend on the first two.
 */
#include "app/cards/SheetCards.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/sheets/SheetPictures.h"
#include "app/tests/qt_support.h"
#include "service/vault.h"

namespace cards::SheetCards {
namespace sheet_cards_test {

namespace fs = std::filesystem;
using core::Uuid;

// Makes the missing parent folders first and replaces a file that already exists.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The name goes into the JSON as it stands, so a real name must bring its own quotes, while the
// default becomes a plain null.
std::string head(const Uuid& id, const std::string& created, const std::string& modified,
                 const std::string& name = "null") {
  return R"({"id":")" + id.to_string() + R"(","name":)" + name + R"(,"created":")" + created +
         R"(","modified":")" + modified + R"(","canvasSize":[1,1],"strokes":[],"images":[]})";
}

std::string link(const Uuid& workspace, const Uuid& sheet) {
  return *service::open_link(workspace.to_string(), sheet.to_string());
}

// The same link without its workspace.
std::string sheetOnly(const Uuid& workspace, const Uuid& sheet) {
  std::string text = link(workspace, sheet);
  std::string part = "workspace=" + workspace.to_string();
  auto at = text.find(part);
  EXPECT_NE(at, std::string::npos) << text;
  // Takes the following "&" along, so "?workspace=W&sheet=S" becomes "?sheet=S". When the
  // workspace comes last, the "&" left at the end is removed by the next step.
  text.erase(at, part.size() + (text[at + part.size()] == '&' ? 1 : 0));
  if (text.back() == '&') text.pop_back();
  return text;
}

class SheetCards_ : public ::testing::Test {
 protected:
  void SetUp() override {
    // Titles of unnamed sheets show local time, so the zone is fixed to make them predictable;
    // tzset makes the C library read the new value.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    apptest::ensureApp();
    root = temp.path().toStdString();
    sheets::Pictures::setWorkingFolder((root / "Working").string());
    fs::create_directories(root / "Working");
    one = {Uuid::random(), "Home", ""};
    two = {Uuid::random(), "Work", ""};
    gone = {Uuid::random(), "Away", ""};
    workspaces.list = {one, two, gone};
    // A workspace without a folder on disk has no url. This is how "Away" stays listed yet out of
    // reach.
    workspaces.url = [this](const sheets::Workspace& w) -> std::optional<std::string> {
      fs::path folder = root / w.name;
      return fs::is_directory(folder) ? std::optional(folder.string()) : std::nullopt;
    };
    shared = Uuid::random();
    // The same sheet id goes into Home and Work, with the Work copy changed a day later, so tests
    // can tell which copy was picked.
    write(root / "Home/Sheets/A/sheet.json", head(shared, "2026-10-10T12:32:00Z", "2026-11-01T08:00:00Z"));
    write(root / "Work/Sheets/A copy/sheet.json",
          head(shared, "2026-10-10T12:32:00Z", "2026-11-02T08:00:00Z", "\"  Plans \""));
    only = Uuid::random();
    write(root / "Home/Sheets/B/sheet.json",
          head(only, "2026-09-01T10:00:00Z", "2026-09-01T10:00:00Z", "\"  \""));
    // Dated later than every other sheet here, so it would head the list if hidden folders were
    // read.
    write(root / "Home/Sheets/.hidden/sheet.json",
          head(Uuid::random(), "2026-01-01T00:00:00Z", "2026-12-01T00:00:00Z"));
    write(root / "Home/Sheets/Broken/sheet.json", R"({"id":"nope"})");
    fs::create_directories(root / "Home/Sheets/Empty");
  }
  // The folder setting outlives the fixture while the temporary folder does not, so it must not
  // keep pointing there.
  void TearDown() override { sheets::Pictures::setWorkingFolder(""); }

  QTemporaryDir temp;
  fs::path root;
  sheets::Workspace one, two, gone;
  Workspaces workspaces;
  Uuid shared, only;
};

// Expects 2 November, 1 November, then 1 September. The hidden, broken and empty folders add
// nothing and do not stop the listing.
TEST_F(SheetCards_, ListsReadableSheetsNewestFirst) {
  auto refs = all(workspaces);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0].workspace, two.id);
  // The spaces around a name are kept, not trimmed.
  EXPECT_EQ(refs[0].name, "  Plans ");
  EXPECT_EQ(refs[1].workspace, one.id);
  EXPECT_EQ(refs[1].id, shared);
  EXPECT_EQ(refs[1].folder, (root / "Home/Sheets/A").string());
  EXPECT_EQ(refs[2].id, only);
  // Needs the namespace, since the local variable refs hides the function of that name.
  EXPECT_TRUE(SheetCards::refs(gone, workspaces).empty());

  // A link in Sheets/ to a sheet folder elsewhere is no sheet of the workspace.
  write(root / "Elsewhere/C/sheet.json",
        head(Uuid::random(), "2026-10-10T12:32:00Z", "2026-12-24T08:00:00Z"));
  // The target is a valid sheet with the latest date, so only the symlink itself can keep it out
  // of the list.
  fs::create_directory_symlink(root / "Elsewhere/C", root / "Home/Sheets/C");
  EXPECT_EQ(all(workspaces).size(), 3u);
}

// A workspace named in the link is binding: if the sheet is not there, other workspaces are not
// tried. Without one, the copy changed last wins.
TEST_F(SheetCards_, FindsTheSheetALinkNames) {
  struct Case {
    std::optional<std::string> link;
    std::optional<Uuid> workspace;  // of the ref found; none: nothing found
  };
  const Case cases[] = {
      {link(one.id, shared), one.id},
      {link(two.id, shared), two.id},
      {sheetOnly(one.id, shared), two.id},  // the copy changed last
      {link(two.id, only), std::nullopt},   // that workspace holds no such sheet
      {link(gone.id, shared), std::nullopt},
      {std::nullopt, std::nullopt},
      {"https://example.com/open?sheet=" + shared.to_string(), std::nullopt},
      {"not a link", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = ref(c.link, workspaces);
    ASSERT_EQ(found.has_value(), c.workspace.has_value()) << c.link.value_or("none");
    if (found) EXPECT_EQ(found->workspace, *c.workspace);
  }
}

TEST_F(SheetCards_, ReadsTheIdsOfOpenLinks) {
  std::string broken = link(one.id, shared);
  // 36 is the length of an id written as text, so exactly the sheet's value is swapped and the
  // workspace stays valid.
  broken.replace(broken.find(shared.to_string()), 36, "not-a-sheet");
  struct Case {
    std::optional<std::string> link;
    std::optional<LinkIDs> ids;
  };
  const Case cases[] = {
      {link(one.id, shared), LinkIDs{one.id, shared}},
      {sheetOnly(one.id, shared), LinkIDs{std::nullopt, shared}},
      // A sheet value that is no id still answers the pair.
      {broken, LinkIDs{one.id, std::nullopt}},
      {"https://example.com/open?sheet=" + shared.to_string(), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(linkIDs(c.link), c.ids) << c.link.value_or("none");
}

// Only the workspace counts: a random sheet id is still reachable when its workspace has a folder,
// or when the link names no workspace. A missing folder, an unknown workspace or a foreign address
// is not.
TEST_F(SheetCards_, Reachability) {
  EXPECT_TRUE(isReachable(link(one.id, Uuid::random()), workspaces));
  EXPECT_FALSE(isReachable(link(gone.id, shared), workspaces));
  EXPECT_FALSE(isReachable(link(Uuid::random(), shared), workspaces));
  EXPECT_TRUE(isReachable(sheetOnly(one.id, Uuid::random()), workspaces));
  EXPECT_FALSE(isReachable("https://example.com/", workspaces));
  EXPECT_FALSE(isReachable(std::nullopt, workspaces));
}

TEST(SheetCardsDates, TheEditedDateHasTheMonthsShortName) {
  // Built from local time, so the day shown is the 30th whatever zone the process is in.
  QDateTime at(QDate(2026, 12, 30), QTime(22, 36));
  auto when = sheets::Date(std::chrono::seconds(at.toSecsSinceEpoch()));
  struct Case {
    const char* locale;
    const char* day;
  } cases[] = {{"en_US", "Dec 30, 2026, "}, {"en_GB", "30 Dec 2026, "}, {"ja_JP", "2026年12月30日, "}};
  icu::Locale before = icu::Locale::getDefault();
  for (const auto& c : cases) {
    // Fresh for each pass, because ICU calls do nothing when handed a status that already holds an
    // error.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(c.locale), status);
    auto text = editedText(when);
    EXPECT_TRUE(text.starts_with(std::string("Edited ") + c.day)) << text;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(before, status);
}

TEST_F(SheetCards_, CardForASheet) {
  auto refs = all(workspaces);
  const Ref& unnamed = refs[1];
  sheets::Card card = SheetCards::card(unnamed);
  EXPECT_EQ(card.kind, sheets::Card::Kind::sheet);
  EXPECT_EQ(card.size, sheets::Card::Size::card);
  // With no name, the title comes from the creation time: 12:32 UTC on 10 October is 14.32 in
  // Berlin, on summer time.
  EXPECT_EQ(card.title, "Sheet 2026-10-10 14.32");
  EXPECT_EQ(card.site, "Home");
  EXPECT_EQ(card.detail, editedText(unnamed.modified));
  EXPECT_TRUE(card.detail->starts_with("Edited "));
  EXPECT_FALSE(card.picture);  // no preview.png
  EXPECT_FALSE(card.loading || card.summary || card.byline);
  EXPECT_EQ(SheetCards::card(refs[0]).title, "  Plans ");

  QImage preview(8, 6, QImage::Format_ARGB32);
  preview.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  preview.save(&buffer, "PNG");
  write(fs::path(unnamed.folder) / "preview.png", png.toStdString());
  // The same reference now yields a picture, so the preview is looked up when the card is made,
  // not when sheets are listed.
  sheets::Card withPicture = SheetCards::card(unnamed);
  ASSERT_TRUE(withPicture.picture);
  EXPECT_TRUE(sheets::Pictures::picture(*withPicture.picture));
  // With the picture taken out, the cards must be equal, which shows that the preview changes
  // nothing else.
  withPicture.picture.reset();
  EXPECT_EQ(withPicture, card);

  // A renamed workspace gives a fresh card another site.
  Ref renamed = unnamed;
  // The site comes from the name held in the reference, so a reference listed before a renaming
  // keeps giving the old one.
  renamed.workspaceName = "Home, renamed";
  EXPECT_NE(SheetCards::card(renamed).site, card.site);
}

}  // namespace sheet_cards_test
}  // namespace cards::SheetCards
