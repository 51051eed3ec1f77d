// What the note preview reads and writes without its web view: the vault index and its link and
// picture lookups, paths that try to leave the vault, files that are empty, missing or
// unreadable, edits written 0.8 s after the last keystroke and merged with outside changes,
// encodings and modes kept, and where clicked links go.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/notepreview/NoteEditor.h"
#include "app/notepreview/NotePages.h"
#include "app/platform/Fakes.h"
#include "app/tests/qt_support.h"

namespace notepreview {
namespace note_pages_test {

namespace fs = std::filesystem;

// Gives each test its own temporary folder, removed with the fixture, and helpers that read and
// write raw bytes in it.
class NotePagesTest : public ::testing::Test {
 protected:
  NotePagesTest() { apptest::ensureApp(); }
  // Writes exactly these bytes, making parent folders and replacing what the file held. The stream
  // is a temporary, so the file is closed and complete before the path is returned.
  std::string put(const std::string& relative, const std::string& bytes) {
    fs::path at = fs::path(root) / relative;
    fs::create_directories(at.parent_path());
    std::ofstream(at, std::ios::binary) << bytes;
    return at.string();
  }
  // Returns the file's raw bytes. A missing file also gives an empty string, so this alone can't
  // show that a file exists.
  static std::string text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Root reads files whatever their mode, so checks that rely on a locked file are skipped for it.
  static bool root_() { return ::geteuid() == 0; }
  QTemporaryDir dir;
  // Must stay below dir, since members are initialised in the order they are declared.
  std::string root = dir.path().toStdString();
};

TEST_F(NotePagesTest, LinksAndPicturesResolveInTheVaultIndex) {
  put("Vault/Projects/Plan.md", "");
  put("Vault/Old/Archive/Plan.md", "");
  put("Vault/Projects/sub/note.md", "");
  put("Vault/Top.MD", "");
  put("Vault/pictures/photo.png", "x");
  put("Vault/Projects/photo.png", "x");
  put("Vault/.hidden/Secret.md", "");
  // Built only once every file is in place, so the index sees them all.
  auto index = VaultIndex::of(root + "/Vault");
  struct Case {
    const char* target;
    const char* from;
    std::optional<std::string> found;
  };
  // Names match without regard to case, and the extension may be left off. A target with a folder
  // is tried from the linking note's folder as well as from the vault's root: "sub/note" is found
  // from Projects/Plan.md but not from Top.MD. Notes in a folder whose name starts with a dot are
  // not found.
  const Case notes[] = {
      {"Plan", "Top.MD", "Projects/Plan.md"},  // the shorter path wins
      {"Plan.MD", "Top.MD", "Projects/Plan.md"},
      {"old/archive/plan", "Top.MD", "Old/Archive/Plan.md"},
      {"sub/note", "Projects/Plan.md", "Projects/sub/note.md"},
      {"sub/note", "Top.MD", std::nullopt},
      {"top", "Projects/Plan.md", "Top.MD"},
      {"Secret", "Top.MD", std::nullopt},
  };
  for (const auto& c : notes) EXPECT_EQ(index.resolveNote(c.target, c.from), c.found) << c.target;
  // Pictures try the shown note's folder first.
  EXPECT_EQ(index.resolvePicture("photo.png", "Projects/Plan.md"), "Projects/photo.png");
  // No photo.png lies beside Top.MD, and the two candidates have equally long paths, so length
  // can't decide. The expected one comes first in byte order, where "P" sorts before "p".
  EXPECT_EQ(index.resolvePicture("photo.png", "Top.MD"), "Projects/photo.png");
  EXPECT_EQ(index.resolvePicture("pictures/photo.png", "Top.MD"), "pictures/photo.png");
  EXPECT_EQ(index.resolvePicture("missing.png", "Top.MD"), std::nullopt);
}

TEST_F(NotePagesTest, APathLeavingTheVaultReadsAndWritesNothing) {
  put("Vault/.obsidian/app.json", "{}");
  put("Vault/In.md", "inside");
  std::string outside = put("x.md", "outside");
  // The link makes "away/x.md" look like a path inside the vault while it really names the x.md
  // outside, so checking the text for ".." would not be enough.
  fs::create_directory_symlink(root, root + "/Vault/away");
  for (const char* path : {"../x.md", "../../x.md", "/etc/passwd", "away/x.md", ""})
    EXPECT_EQ(noteFile(root + "/Vault", path), std::nullopt) << path;
  // An ordinary note still resolves, so the refusals above don't come from refusing everything.
  EXPECT_EQ(noteFile(root + "/Vault", "In.md"), root + "/Vault/In.md");
  EXPECT_EQ(text(outside), "outside");
}

TEST_F(NotePagesTest, FilesReadAsTextMissingOrUnreadable) {
  using S = FileText::State;
  std::string empty = put("empty.md", "");
  std::string latin = put("latin.md", "caf\xe9\n");
  std::string big = put("big.md", std::string(kShownBytes + 10, 'a'));
  // A folder named like a note exists but can't be read as text, so it must come out as unreadable
  // and not as missing; the editor treats the two differently when it saves.
  fs::create_directories(root + "/folder.md");
  EXPECT_EQ(FileText::read(empty, kShownBytes).state, S::text);
  EXPECT_EQ(FileText::read(root + "/gone.md", kShownBytes).state, S::missing);
  EXPECT_EQ(FileText::read(root + "/folder.md", kShownBytes).state, S::unreadable);
  // Reading stops at the bound and still counts as text; the 10 bytes beyond it are left off.
  EXPECT_EQ(FileText::read(big, kShownBytes).bytes.size(), kShownBytes);
  // The byte E9 opens a three-byte sequence in UTF-8, and the newline after it doesn't continue
  // one, so it decodes to the replacement character.
  EXPECT_EQ(decoded(FileText::read(latin, kShownBytes).bytes), "caf\uFFFD\n");
  if (!root_()) {
    std::string locked = put("locked.md", "secret");
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(FileText::read(locked, kShownBytes).state, S::unreadable);
    EXPECT_FALSE(editing(locked));
    // Replacing a file by rename needs rights on the folder, not on the file, so a locked file
    // could be lost unless the write checks it first.
    writeWhole(locked, "over it");
    ::chmod(locked.c_str(), 0600);
    EXPECT_EQ(text(locked), "secret") << "an unreadable file is never written over";
  }
  // Text that is not UTF-8 is not edited, so its bytes stay.
  EXPECT_FALSE(editing(latin));
  EXPECT_EQ(text(latin), "caf\xe9\n");
  // The whole of a long note is edited, not the part shown; past the bound it is not edited.
  auto whole = editing(big);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->loaded.size(), kShownBytes + 10);
  // One byte past the bound is already too long.
  EXPECT_FALSE(editing(put("huge.md", std::string(kMostEditedBytes + 1, 'a'))));
  // A vault is shaped by others: a link at a note's name reads as nothing and is never written
  // through, nor replaced.
  QTemporaryDir elsewhere;
  std::string away = (fs::path(elsewhere.path().toStdString()) / "away.md").string();
  std::ofstream(away) << "kept elsewhere";
  fs::create_symlink(away, root + "/linked.md");
  EXPECT_EQ(FileText::read(root + "/linked.md", kShownBytes).state, S::unreadable);
  EXPECT_FALSE(editing(root + "/linked.md"));
  EXPECT_FALSE(writeWhole(root + "/linked.md", "over it"));
  EXPECT_EQ(text(away), "kept elsewhere");
  // A rename onto the link's name would leave the file elsewhere untouched yet destroy the link,
  // so the link itself is checked too.
  EXPECT_TRUE(fs::is_symlink(root + "/linked.md"));
}

// A new file put in the old one's place gets its mode from the umask unless the old mode is
// carried over. 0640 differs from the usual 0644 and 0600, so a default would show.
TEST_F(NotePagesTest, AWriteReplacesTheFileAndKeepsItsMode) {
  std::string page = put("page.md", "old");
  ::chmod(page.c_str(), 0640);
  writeWhole(page, "new text");
  EXPECT_EQ(text(page), "new text");
  struct stat info;
  ASSERT_EQ(::stat(page.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(NotePagesTest, ClickedLinksGoWhereTheirSchemeSays) {
  using K = LinkGoal::Kind;
  struct Case {
    const char* address;
    K kind;
  };
  // Only listed schemes lead anywhere, so script and file addresses and bare fragments do nothing.
  // The match is by case: "MAILTO:" is not "mailto:".
  const Case cases[] = {
      {"zadoririv://open?name=Plan%20B", K::note},
      {"https://example.org/a", K::browser},
      {"http://example.org", K::browser},
      {"mailto:ann@example.org", K::system},
      {"obsidian://open?vault=V&file=N", K::system},
      {"zotero://select/library/items/AB12", K::system},
      {"javascript:alert(1)", K::nothing},
      {"file:///etc/passwd", K::nothing},
      {"#heading", K::nothing},
      {"MAILTO:ann@example.org", K::nothing},
  };
  for (const auto& c : cases) EXPECT_EQ(linkGoal(c.address).kind, c.kind) << c.address;
  // The note's name is percent-decoded, so %20 becomes a space.
  EXPECT_EQ(linkGoal("zadoririv://open?name=Plan%20B").target, "Plan B");
  // The last argument picks the reason given: false asks for the vault to be added, true says the
  // note wasn't found in it. With no saved words the text starts straight at the blank line before
  // the callout.
  EXPECT_EQ(
      savedCopyMarkdown("Saved words", "Work", false),
      "Saved words\n\n> [!info] Not the whole note\n> This is what the card saved. To read the whole note, "
      "add the vault “Work” in Settings → Obsidian.");
  EXPECT_EQ(
      savedCopyMarkdown(std::nullopt, "Work", true),
      "\n\n> [!info] Not the whole note\n> Vovadavare couldn't find this note in “Work”: it may have been "
      "moved, renamed or deleted. This is what the card saved.");
}

// Puts a two-line page under an editor whose clock moves only when a test advances it. The base
// class is built first, so the application exists before the QTextEdit, which as a widget needs
// it. The editor is declared after the text box and clock it uses, and so is destroyed before
// them.
class NoteEditingTest : public NotePagesTest {
 protected:
  NoteEditingTest() {
    page = put("page.md", "first line\nsecond line\n");
    // One entry for each save reported, with the text it wrote, so tests can count saves as well
    // as compare them.
    editor.onSaved = [this](const std::string& t) { saved.push_back(t); };
  }
  // Sends real key events, so typing passes through the widget's own editing and undo as a user's
  // would.
  void type(const QString& keys) { QTest::keyClicks(&text_, keys); }
  std::string page;
  platform::FakeClock clock;
  QTextEdit text_;
  NoteEditor editor{&text_, clock};
  std::vector<std::string> saved;
};

TEST_F(NoteEditingTest, TypingWritesOnce0_8SecondsAfterTheLastKeystroke) {
  ASSERT_TRUE(editor.start(editing(page)));
  text_.moveCursor(QTextCursor::End);
  // Each key comes 0.5 s after the last and restarts the wait. When the loop ends 1.5 s have
  // passed since the first key but only 0.5 s since the last, so nothing is written yet.
  for (const char* key : {"a", "b", "c"}) {
    type(key);
    clock.advance(0.5);
  }
  EXPECT_TRUE(saved.empty());
  clock.advance(0.29);
  EXPECT_TRUE(saved.empty());
  // 0.5 + 0.29 + 0.02 is 0.81 s after the last key, just past the wait; the check before stood at
  // 0.79.
  clock.advance(0.02);
  EXPECT_EQ(saved, std::vector<std::string>{"first line\nsecond line\nabc"});
  EXPECT_EQ(text(page), "first line\nsecond line\nabc");
  // Undo goes no further back than the text read.
  for (int i = 0; i < 10; ++i) text_.undo();
  EXPECT_EQ(text_.toPlainText().toStdString(), "first line\nsecond line\n");
}

TEST_F(NoteEditingTest, StoppingAtOnceWritesAndNoChangeWritesNothing) {
  ASSERT_TRUE(editor.start(editing(page)));
  // Stopping with nothing changed succeeds without a write, so merely opening a page never touches
  // its file.
  EXPECT_TRUE(editor.stop());
  EXPECT_TRUE(saved.empty());
  // The same editor can be started again after a stop, on text read afresh.
  ASSERT_TRUE(editor.start(editing(page)));
  text_.moveCursor(QTextCursor::End);
  type("x");
  EXPECT_TRUE(editor.stop());
  EXPECT_EQ(text(page), "first line\nsecond line\nx");
  EXPECT_EQ(saved.size(), 1u);
  clock.advance(2);
  EXPECT_EQ(saved.size(), 1u) << "the pending save went with the stop";
}

TEST_F(NoteEditingTest, AnOutsideChangeIsMergedAndTheCaretStays) {
  ASSERT_TRUE(editor.start(editing(page)));
  text_.moveCursor(QTextCursor::Start);
  text_.moveCursor(QTextCursor::EndOfLine);
  type("!");
  // Position 11, just after "first line!". The outside line is added further down, so the merge
  // must not move the caret.
  int caret = text_.textCursor().position();
  // Added behind the editor's back. The save has to compare three texts, the one loaded, the one
  // typed and the one now in the file, or one side's change would be lost.
  std::ofstream(page, std::ios::app) << "third line from elsewhere\n";
  clock.advance(0.8);
  const std::string merged = "first line!\nsecond line\nthird line from elsewhere\n";
  EXPECT_EQ(text(page), merged);
  EXPECT_EQ(text_.toPlainText().toStdString(), merged);
  EXPECT_EQ(text_.textCursor().position(), caret);
}

// A missing file is no bar to saving: the page is made again with the whole text. Compare the next
// test, where something unreadable stands in its place.
TEST_F(NoteEditingTest, APageDeletedWhileEditedIsWrittenAgain) {
  ASSERT_TRUE(editor.start(editing(page)));
  fs::remove(page);
  text_.moveCursor(QTextCursor::End);
  type("kept");
  clock.advance(0.8);
  EXPECT_EQ(text(page), "first line\nsecond line\nkept");
}

TEST_F(NoteEditingTest, ASaveTheFileRefusesSaysSoAndKeepsTheText) {
  int skipped = 0;
  editor.onSkipped = [&] { ++skipped; };
  ASSERT_TRUE(editor.start(editing(page)));
  // A folder now stands where the page was: it can't be read, so nothing may be written there.
  fs::remove(page);
  fs::create_directory(page);
  text_.moveCursor(QTextCursor::End);
  type("kept");
  clock.advance(0.8);
  EXPECT_EQ(skipped, 1);
  EXPECT_TRUE(saved.empty()) << "nothing was saved";
  EXPECT_TRUE(fs::is_directory(page));
  // Stop tries the save once more, which is the second skip counted below. It returns false and
  // leaves the editor running, because ending here would throw the typed text away.
  EXPECT_FALSE(editor.stop()) << "editing goes on while the text can't be written";
  EXPECT_TRUE(editor.editing());
  EXPECT_EQ(text_.toPlainText().toStdString(), "first line\nsecond line\nkept");
  EXPECT_EQ(skipped, 2);
  // The file readable again: the next save writes the text, merged with the file as it now is.
  fs::remove(page);
  put("page.md", "first line\nsecond line\n");
  // The typed text was still pending, so this stop writes it without another keystroke.
  EXPECT_TRUE(editor.stop());
  EXPECT_EQ(text(page), "first line\nsecond line\nkept");
  EXPECT_EQ(saved.size(), 1u);
}

// Grown past the bound while edited, the file is neither merged in part nor written over.
TEST_F(NoteEditingTest, APageGrownPastTheBoundIsNotWrittenOver) {
  int skipped = 0;
  editor.onSkipped = [&] { ++skipped; };
  ASSERT_TRUE(editor.start(editing(page)));
  const std::string grown(kMostEditedBytes + 1, 'a');
  put("page.md", grown);
  text_.moveCursor(QTextCursor::End);
  type("kept");
  clock.advance(0.8);
  EXPECT_EQ(skipped, 1);
  // Compared as a bool so that a failure doesn't print the whole oversized text.
  EXPECT_TRUE(text(page) == grown) << "the grown file is as it was";
  EXPECT_EQ(text_.toPlainText().toStdString(), "first line\nsecond line\nkept");
}

TEST_F(NoteEditingTest, BytesThatAreNotUtf8StayAsTheyWereWhereTheUserDidNotEdit) {
  ASSERT_TRUE(editor.start(editing(page)));
  // Another program adds a line that is not UTF-8 while the page is edited.
  const std::string latin = "caf\xe9 \xff\xfe\n";
  // The text box can show the three bad bytes only as replacement characters. Saving what it shows
  // would destroy them, so the merge has to work on the file's bytes.
  put("page.md", "first line\nsecond line\n" + latin);
  text_.moveCursor(QTextCursor::Start);
  text_.moveCursor(QTextCursor::EndOfLine);
  type("!");
  clock.advance(0.8);
  EXPECT_EQ(text(page), "first line!\nsecond line\n" + latin);
  EXPECT_NE(text_.toPlainText().indexOf(QChar(0xFFFD)), -1) << "shown replaced, kept as bytes";
  // Editing on around it keeps the bytes; the line the user changes is written as they see it.
  text_.moveCursor(QTextCursor::End);
  type("fourth");
  clock.advance(0.8);
  EXPECT_EQ(text(page), "first line!\nsecond line\n" + latin + "fourth");
  text_.moveCursor(QTextCursor::Start);
  // Two steps down from the first line reach the line with the bad bytes.
  text_.moveCursor(QTextCursor::Down);
  text_.moveCursor(QTextCursor::Down);
  text_.moveCursor(QTextCursor::EndOfLine);
  type("x");
  clock.advance(0.8);
  // EF BF BD is the replacement character in UTF-8. Once the user edits this line, its three bad
  // bytes are written as they were shown; the lines around it are unchanged.
  EXPECT_EQ(text(page), "first line!\nsecond line\ncaf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBDx\nfourth");
}

// Lines stand 3 points apart however they came: read, typed, pasted, typed into an emptied page,
// undone or merged; and pasted rich text comes in as its words.
TEST_F(NoteEditingTest, EveryLineIsSpacedThreePointsHoweverItCame) {
  // Lists the numbers of the lines without the fixed 3 point distance, so a failure names the
  // lines at fault. Empty means every line is right.
  auto unspaced = [&] {
    std::vector<int> out;
    for (QTextBlock b = text_.document()->begin(); b.isValid(); b = b.next()) {
      QTextBlockFormat f = b.blockFormat();
      if (f.lineHeightType() != QTextBlockFormat::LineDistanceHeight || f.lineHeight() != 3)
        out.push_back(b.blockNumber());
    }
    return out;
  };
  ASSERT_TRUE(editor.start(editing(page)));
  // Two lines and the empty one after the final newline.
  EXPECT_EQ(text_.document()->blockCount(), 3);
  EXPECT_EQ(unspaced(), std::vector<int>{}) << "as read";
  // The layout puts the spacing between lines.
  QTextBlock first = text_.document()->begin();
  // Wide enough that the first line doesn't wrap. A wrapped line would make the step between
  // blocks more than one line height, which is why the line count is asserted first.
  text_.document()->setTextWidth(400);
  QAbstractTextDocumentLayout* layout = text_.document()->documentLayout();
  const double step = layout->blockBoundingRect(first.next()).top() - layout->blockBoundingRect(first).top();
  ASSERT_EQ(first.layout()->lineCount(), 1);
  EXPECT_NEAR(step, first.layout()->lineAt(0).height() + 3, 0.5);

  text_.moveCursor(QTextCursor::End);
  type("# Heading");
  QTest::keyClick(&text_, Qt::Key_Return);
  text_.moveCursor(QTextCursor::Start);
  // Return at the very start pushes everything down one line, so the heading typed in block 2 is
  // looked up as block 3.
  QTest::keyClick(&text_, Qt::Key_Return);
  EXPECT_EQ(text_.document()->blockCount(), 5);
  EXPECT_EQ(unspaced(), std::vector<int>{}) << "typed";
  // The heading keeps its styling in this editor.
  QTextBlock heading = text_.document()->findBlockByNumber(3);
  ASSERT_EQ(heading.text(), QStringLiteral("# Heading"));
  // Read from the layout's formats, where highlighting is kept apart from the document's own
  // character formats.
  QTextCharFormat styled = heading.layout()->formats().last().format;
  EXPECT_TRUE(styled.font().bold());
  // 15 × 1.75 = 26.25 points.
  EXPECT_DOUBLE_EQ(styled.font().pointSizeF(), 15 * 1.75);

  auto* rich = new QMimeData;
  // The HTML brings its own line height, heading and bold, which a rich paste would carry into the
  // page. The plain text beside it is what should arrive.
  rich->setHtml(QStringLiteral("<h1 style='line-height: 40px'>big</h1><p><b>bold</b></p>"));
  rich->setText(QStringLiteral("big\nbold"));
  // The clipboard takes ownership of the data, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(rich);
  text_.moveCursor(QTextCursor::End);
  text_.paste();
  EXPECT_TRUE(text_.toPlainText().endsWith(QStringLiteral("# Heading\nbig\nbold")));
  EXPECT_EQ(unspaced(), std::vector<int>{}) << "pasted";
  EXPECT_FALSE(text_.document()->findBlockByNumber(6).charFormat().font().bold()) << "as words only";

  text_.selectAll();
  // Emptying the page leaves a single empty block, and the lines typed next take their format from
  // it.
  QTest::keyClick(&text_, Qt::Key_Delete);
  type("a");
  QTest::keyClick(&text_, Qt::Key_Return);
  type("b");
  EXPECT_EQ(text_.toPlainText(), QStringLiteral("a\nb"));
  EXPECT_EQ(unspaced(), std::vector<int>{}) << "typed into the emptied page";
  // More undos than there are steps. Checking after each one catches a step that brings a line
  // back without its spacing; the extra ones must stop at the text first read.
  for (int i = 0; i < 20; ++i) {
    text_.undo();
    EXPECT_EQ(unspaced(), std::vector<int>{}) << "undone " << i + 1;
  }
  EXPECT_EQ(text_.toPlainText().toStdString(), "first line\nsecond line\n");

  text_.moveCursor(QTextCursor::Start);
  type("!");
  // The clock has not moved in this test so far, so nothing was saved and the file still holds the
  // text first read. The merge then has one change from each side, and the lines it brings in need
  // the spacing too.
  std::ofstream(page, std::ios::app) << "third\nfourth\n";
  clock.advance(0.8);
  EXPECT_EQ(text_.toPlainText().toStdString(), "!first line\nsecond line\nthird\nfourth\n");
  EXPECT_EQ(unspaced(), std::vector<int>{}) << "merged";
}

}  // namespace note_pages_test
}  // namespace notepreview
