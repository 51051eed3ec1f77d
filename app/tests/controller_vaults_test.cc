// The controller's side of the vaults: cards following notes moved in the vault, the question
// before links in the user's notes are rewritten, and Copy Obsidian Link.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "app/canvas/CanvasView.h"
#include "app/tests/shell_fixture.h"
#include "app/vaults/Vaults.h"
#include "service/vault.h"

namespace shelltest {
namespace controller_vaults_test {

// Reads the whole file as bytes, with no change to line ends. A file that cannot be opened gives
// an empty string.
std::string text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes a sheet whose single image is a card opening a note. The note is given as its path in the
// vault without the extension: "Papers/Paper X" becomes a link to "Papers/Paper X.md". The card
// sits at index 0, where linkOn() looks for it.
sheets::Sheet withNoteCard(const std::string& name, const std::string& note) {
  auto sheet = sheets::Sheet::make();
  sheet.name = name;
  sheets::SheetImage card;
  card.id = core::Uuid::random();
  card.frame = {10, 10, 200, 120};
  card.link = service::obsidian_open_url("Vault", note + ".md");
  sheets::Card c;
  c.kind = sheets::Card::Kind::obsidian;
  c.title = "Paper X";
  c.site = "Vault";
  card.card = c;
  sheet.images.push_back(card);
  return sheet;
}

// Sets up one workspace with two sheets whose cards open the same note. One sheet is open on the
// canvas and the other is only on disk, so a change to links has to take both ways.
class ControllerVaults : public ShellFixture {
 protected:
  void SetUp() override {
    open_ = withNoteCard("Open", "Papers/Paper X");
    other_ = withNoteCard("Other", "Papers/Paper X");
    // A day in the past, so that a later save clearly shows as a newer time.
    other_.modified -= std::chrono::hours(24);
    auto& folder = install({{"Work", workspaceFolder("Work", {open_, other_})}});
    workspace = *folder.current();
    fs::create_directories(vault / ".obsidian");
    fs::create_directories(vault / "Papers");
    std::ofstream(vault / "Papers" / "Paper X.md") << "x";
    make().start();
    zazez->openSheet(open_.id);
    ASSERT_EQ(zazez->sheets().current().id, open_.id);
    EXPECT_FALSE(zazez->vaultLinkOn());
    // Both calls give back something that is empty on success. The vault comes first because the
    // link between workspace and folder needs its id, and the link counts as on only once both are
    // there.
    ASSERT_FALSE(zazez->vaults().list.add(vault.string()));
    ASSERT_FALSE(zazez->vaults().links.add(workspace.id, zazez->vaults().list.list[0].id, "Sheets"));
    EXPECT_TRUE(zazez->vaultLinkOn());
  }
  // Runs one sync and waits for it in real time. If the wait fails, the ASSERT leaves only this
  // helper and the calling test goes on.
  void pass() {
    auto& sync = zazez->vaults().sync;
    // Taken before the run, so that the end of an earlier pass cannot be mistaken for the end of
    // this one.
    int before = sync.passes;
    sync.run(zazez->store());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sync.passes > before && !sync.running() && !sync.busy(); }, 20000));
  }
  // at() throws when the sheet has no image, so a lost card fails the test and is not read out of
  // bounds.
  std::optional<std::string> linkOn(const sheets::Sheet& sheet) { return sheet.images.at(0).link; }

  fs::path vault = fs::path(root) / "Vault";
  sheets::Workspace workspace;
  sheets::Sheet open_, other_;
};

TEST_F(ControllerVaults, CardsFollowANoteMovedInTheVault) {
  // The first pass writes the sheets' notes into the vault, where the loop below finds them.
  pass();
  fs::rename(vault / "Papers" / "Paper X.md", vault / "Papers" / "Paper Y.md");
  // Obsidian rewrites the links in every note, ours included.
  for (const auto& entry : fs::directory_iterator(vault / "Sheets")) {
    if (entry.path().extension() != ".md") continue;
    std::string note = text(entry.path());
    // Old and new name are both 7 characters long. The new one does not contain the old, so the
    // search ends once each place has been replaced.
    for (size_t at; (at = note.find("Paper X")) != std::string::npos;) note.replace(at, 7, "Paper Y");
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << note;
  }
  std::vector<std::string> saved;
  // Connected after the first pass, so only the saves caused by the move are counted.
  QObject::connect(&zazez->store(), &sheets::SheetStore::sheetSaved,
                   [&](const QString& folder) { saved.push_back(folder.toStdString()); });
  auto otherBefore = zazez->store().fromDisk(other_.id)->modified;
  pass();
  std::string moved = service::obsidian_open_url("Vault", "Papers/Paper Y.md");
  // The new link has to show in three places: on the open canvas, in the open sheet's copy on
  // disk, and in the sheet that is not open.
  EXPECT_EQ(zazez->canvas().model.images().at(0).link, moved);
  EXPECT_EQ(linkOn(*zazez->store().fromDisk(open_.id)), moved);
  auto other = zazez->store().fromDisk(other_.id);
  EXPECT_EQ(linkOn(*other), moved);
  EXPECT_GT(other->modified, otherBefore);
  // One save for each sheet, and undo does not bring the old link back.
  EXPECT_EQ(saved.size(), 2u);
  zazez->canvas().model.undo();
  EXPECT_EQ(zazez->canvas().model.images().at(0).link, moved);
  // Written in the same pass with the new link.
  bool written = false;
  for (const auto& entry : fs::directory_iterator(vault / "Sheets"))
    if (entry.path().extension() == ".md" && text(entry.path()).find("Paper X") != std::string::npos)
      written = true;
  EXPECT_FALSE(written);
}

// Renaming a sheet renames its note; cards opening that note follow it, on the open sheet and on
// the sheets on disk.
TEST_F(ControllerVaults, CardsFollowTheNoteOfARenamedSheet) {
  pass();
  ASSERT_TRUE(fs::exists(vault / "Sheets" / "Other.md"));
  const std::string before = service::obsidian_open_url("Vault", "Sheets/Other.md");
  const std::string after = service::obsidian_open_url("Vault", "Sheets/Later.md");
  auto& model = zazez->canvas().model;
  // The open sheet gets a second card, which opens the other sheet's note. It goes to the end of
  // the images, which is why back() is read later while at(0) still stands for the card of Paper
  // X.
  ASSERT_EQ(model.addCards({{*model.images().at(0).card, before, std::nullopt}}, QPointF(400, 400)), 1);
  // Saved now, so that the copy on disk has the card as well before its link is to change.
  zazez->saveSheet();
  auto other = *zazez->store().fromDisk(other_.id);
  // The other sheet's card is made to open its own sheet's note, so the rename must also reach a
  // sheet that links to itself.
  other.images.at(0).link = before;
  ASSERT_TRUE(zazez->store().save(other));

  zazez->renameSheet(other_.id, "Later");
  pass();
  ASSERT_TRUE(fs::exists(vault / "Sheets" / "Later.md"));
  EXPECT_EQ(model.images().back().link, after);
  EXPECT_EQ(zazez->store().fromDisk(open_.id)->images.back().link, after);
  EXPECT_EQ(linkOn(*zazez->store().fromDisk(other_.id)), after);
  EXPECT_EQ(linkOn(*zazez->store().fromDisk(open_.id)),
            service::obsidian_open_url("Vault", "Papers/Paper X.md"))
      << "a card of another note stays";
}

TEST_F(ControllerVaults, TheSheetListAfterMovedNotesAsksForAPass) {
  auto& sync = zazez->vaults().sync;
  ASSERT_FALSE(sync.waiting());
  // A move no card follows changes no sheet, yet the list is read again and written after.
  zazez->applyNoteRenames("Vault", {{"Elsewhere/Gone", "Elsewhere/Here"}});
  EXPECT_TRUE(sync.waiting());
  int before = sync.passes;
  // The wait before a pass runs on the fake clock, but the pass itself works in real time. Hence
  // first the advance and then qWaitFor.
  clock.advance(2);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return sync.passes > before && !sync.running() && !sync.busy(); }, 20000));
}

TEST_F(ControllerVaults, AsksBeforeRewritingLinksInTheUsersNotes) {
  struct Case {
    vaults::LinkUpdate update;
    std::string informative;
  };
  // The numbers are the links to change, the notes they are in, and the links left alone because
  // their meaning is unclear. Between them the cases cover one and many of each: 3, 1, 2 reads "3
  // links in 1 note" and "2 links aren't changed".
  const Case cases[] = {
      {{"Aims", 1, 1, 0, "Research"},
       "1 link in 1 note in Research point to this sheet by its old name. They'd point to its new one. Links "
       "not updated still work: a note at the old name leads to the sheet."},
      {{"Aims", 2, 2, 1, "Research"},
       "2 links in 2 notes in Research point to this sheet by its old name. They'd point to its new one. 1 "
       "link isn't changed: it could mean a note of yours with the same name. Links not updated still work: "
       "a note at the old name leads to the sheet."},
      {{"Aims", 3, 1, 2, "Research"},
       "3 links in 1 note in Research point to this sheet by its old name. They'd point to its new one. 2 "
       "links aren't changed: it could mean a note of yours with the same name. Links not updated still "
       "work: a note at the old name leads to the sheet."},
  };
  for (const auto& c : cases) {
    alerts.clear();
    zazez->askToUpdateLinks(c.update);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Update links to “Aims”?");
    EXPECT_EQ(alerts[0].informative, c.informative);
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Just Once", "Always Update", "Don't Update"}));
  }
  // Each answer is the index of a button in the order checked above, so 0, 1 and 2 stand for once,
  // always and never.
  answers = {0, 1, 2};
  for (auto wanted : {vaults::LinkChoice::once, vaults::LinkChoice::always, vaults::LinkChoice::never})
    EXPECT_EQ(zazez->askToUpdateLinks(cases[0].update), wanted);

  // Through the pass: a renamed sheet whose note two of the user's notes link.
  pass();
  // One link is bare and the other has words of its own after the bar. The temporary stream closes
  // at the end of the statement, so the note is complete on disk before the pass reads it.
  std::ofstream(vault / "Mine.md") << "[[Sheets/Other]]\n";
  std::ofstream(vault / "Also.md") << "See [[Sheets/Other|this]].\n";
  alerts.clear();
  answers = {0};
  zazez->renameSheet(other_.id, "Renamed");
  pass();
  // Two notes are concerned, but the question is asked once for the sheet and not once for each
  // note.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "Update links to “Renamed”?");
  EXPECT_EQ(text(vault / "Mine.md"), "[[Sheets/Renamed]]\n");
  // Only the target changes. The user's own words after the bar stay.
  EXPECT_EQ(text(vault / "Also.md"), "See [[Sheets/Renamed|this]].\n");
}

TEST_F(ControllerVaults, CopiesTheLinkOfAWrittenSheet) {
  // No pass has run yet, so the sheet has no note to link to and the user gets an explanation
  // instead.
  zazez->copyObsidianLink(other_.id);
  EXPECT_EQ(zazez->hintLine().text(),
            "It isn't in your vault yet · it's written a moment after the sheet changes");
  pass();
  // Emptied so that the check below sees only what the successful copy reports.
  events.clear();
  zazez->copyObsidianLink(other_.id);
  EXPECT_EQ(zazez->hintLine().text(), "Link copied · paste it into a note in Obsidian");
  // The part before the bar is the note's path in the vault, and the part after it is the sheet's
  // name, shown in its place.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "[[Sheets/Other|Other]]");
  EXPECT_EQ(events, std::vector<std::string>{"obsidian_link_copied"});
  // Links off: the sheet browser offers no link.
  zazez->vaults().links.setOn(zazez->vaults().links.list()[0].id, false);
  EXPECT_FALSE(zazez->vaultLinkOn());
}

TEST_F(ControllerVaults, DroppedNotesAndPastedLinksBecomeNoteCards) {
  // The note gets a tag in its front matter, which the card is to show as "#reading". The folder
  // the note lies in becomes the card's detail.
  std::ofstream(vault / "Papers" / "Paper X.md", std::ios::trunc) << "---\ntags: [reading]\n---\nAbout X.\n";
  auto& model = zazez->canvas().model;
  struct Case {
    std::string what;
    std::function<void(QMimeData&)> fill;
    std::string link;
  };
  std::string link = service::obsidian_open_url("Vault", "Papers/Paper X.md");
  const Case cases[] = {
      {"a dropped file",
       [&](QMimeData& d) {
         d.setUrls({QUrl::fromLocalFile(QString::fromStdString((vault / "Papers" / "Paper X.md").string()))});
       },
       link},
      {"a pasted link", [&](QMimeData& d) { d.setText(QString::fromStdString(link)); }, link},
  };
  // Both ways in must end in the same card with the same link, though one brings a file path and
  // the other the link as text.
  for (const auto& c : cases) {
    size_t before = model.images().size();
    QMimeData data;
    c.fill(data);
    EXPECT_TRUE(model.addFromPasteboard(data, QPointF(300, 300), false)) << c.what;
    // An ASSERT, because the lines below read the last image and without a new one would look at
    // an older card.
    ASSERT_EQ(model.images().size(), before + 1) << c.what;
    const auto& added = model.images().back();
    EXPECT_EQ(added.link, c.link) << c.what;
    ASSERT_TRUE(added.card) << c.what;
    EXPECT_EQ(added.card->kind, sheets::Card::Kind::obsidian) << c.what;
    EXPECT_EQ(added.card->byline, "#reading") << c.what;
    EXPECT_EQ(added.card->detail, "Papers") << c.what;
  }
}

}  // namespace controller_vaults_test
}  // namespace shelltest
