// Notes of a vault as the application reads them, the cards made of them and the checks for
// Obsidian on this machine.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/platform/Bookmarks.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/process_support.h"
#include "app/tests/qt_support.h"
#include "app/tests/xdg_mime_fake.h"
#include "app/vaults/ObsidianNotes.h"
#include "app/vaults/VaultSync.h"
#include "service/vault.h"

namespace vaults {
namespace vault_notes_test {

namespace fs = std::filesystem;
using core::Uuid;

void put(const fs::path& path, const std::string& text) {
  // Missing folders on the way are made first, as opening a stream doesn't create them. An
  // existing file is replaced, and the text is on disk when put returns because the stream closes
  // with the statement.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The files opened under an inotify watch since it was last asked.
int opens(int watch) {
  int n = 0;
  // The buffer is aligned for inotify_event because its bytes are read through a pointer to that
  // type.
  alignas(inotify_event) char events[4096];
  ssize_t got;
  // The watch must be non-blocking: once no events are left, read fails instead of waiting and the
  // loop ends.
  while ((got = ::read(watch, events, sizeof events)) > 0)
    for (char* at = events; at < events + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      if (event->mask & IN_OPEN) ++n;
      // Events vary in length: a fixed header followed by `len` bytes of name, so both are added
      // to reach the next one.
      at += sizeof(inotify_event) + event->len;
    }
  return n;
}

class VaultNotes_ : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    fs::create_directories(folder / ".obsidian");
    // The vault is listed directly, without going through add. vault() refers into this list, so
    // its reference holds only while the list isn't changed.
    vaults.list = {{Uuid::random(), "Notes", *platform::makeBookmark(folder.string())}};
  }
  const Vault& vault() { return vaults.list[0]; }

  QTemporaryDir temp;
  fs::path root = temp.path().toStdString();
  fs::path folder = root / "Notes";
  shell::Defaults defaults{(root / "defaults.json").string()};
  ObsidianVaults vaults{defaults};
};

TEST_F(VaultNotes_, ListsTheMarkdownFilesOutsideHiddenFolders) {
  // An upper-case .MD counts as a note and .markdown doesn't. Names starting with a dot are left
  // out, whether file or folder, and so is what lies behind a linked folder.
  for (const char* name :
       {"Plan.MD", "Sub/Deep/N.md", "Plan.markdown", ".hidden.md", ".obsidian/x.md", ".trash/y.md"})
    put(folder / name, "x");
  fs::create_directories(root / "Elsewhere");
  put(root / "Elsewhere/Far.md", "x");
  fs::create_directory_symlink(root / "Elsewhere", folder / "Linked");
  std::vector<std::string> found;
  for (const auto& file : noteFiles(folder.string())) found.push_back(fs::relative(file, folder).string());
  // Folders are walked in no promised order, so the paths are sorted before they are compared.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"Plan.MD", "Sub/Deep/N.md"}));
  EXPECT_TRUE(noteFiles((root / "Missing").string()).empty());
}

TEST_F(VaultNotes_, ReadsANoteOnceUntilItChanges) {
  put(folder / "Projects/Plan.md", "---\ntags: [a, b]\n---\nFirst words\n");
  auto first = readNote((folder / "Projects/Plan.md").string(), folder.string(), vault());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, "Projects/Plan.md");
  EXPECT_EQ(first->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(noteFolder(*first), "Projects");
  EXPECT_FALSE(first->isOurs);

  // Unchanged, the note is answered without its file being opened; under a new date it is read.
  fs::path plan = folder / "Projects/Plan.md";
  // The watch is set up after the first reading, so that opening isn't counted; from here on a
  // count of 0 means the answer came from the cache.
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, plan.c_str(), IN_OPEN), 0);
  EXPECT_TRUE(readNote(plan.string(), folder.string(), vault()));
  EXPECT_EQ(opens(watch), 0);
  // Only the date moves here and the bytes stay the same, which shows that the date alone causes
  // the file to be opened again.
  fs::last_write_time(plan, fs::last_write_time(plan) + std::chrono::seconds(1));
  EXPECT_TRUE(readNote(plan.string(), folder.string(), vault()));
  EXPECT_EQ(opens(watch), 1);
  ::close(watch);

  // Changed bytes under the same date are not read again; a new date is.
  auto date = fs::last_write_time(folder / "Projects/Plan.md");
  // The new text also differs in length from the old one, so a changed size doesn't cause a
  // reading either as long as the date is put back.
  put(folder / "Projects/Plan.md", "Other words\n");
  fs::last_write_time(folder / "Projects/Plan.md", date);
  Vault renamed = vault();
  // The vault's name comes from the vault passed in, not from the cache, so a renamed vault shows
  // its new name on a note that wasn't read again.
  renamed.name = "Work";
  auto cached = readNote((folder / "Projects/Plan.md").string(), folder.string(), renamed);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->body, first->body);
  EXPECT_EQ(cached->vaultName, "Work");
  fs::last_write_time(folder / "Projects/Plan.md", date + std::chrono::seconds(5));
  EXPECT_NE(readNote((folder / "Projects/Plan.md").string(), folder.string(), vault())->body, first->body);

  put(folder / "Big.md", std::string(300000, 'a'));
  // A body is cut at 262144 bytes, which is 256 * 1024, so 37856 of the 300000 written are left
  // out.
  EXPECT_EQ(readNote((folder / "Big.md").string(), folder.string(), vault())->body.size(), 262144u);

  // An empty file is a note without words, found again from the cache.
  put(folder / "Empty.md", "");
  // The first pass reads the file and the second finds it in the cache; an empty body must not be
  // taken for a missing entry.
  for (int i = 0; i < 2; ++i) {
    auto empty = readNote((folder / "Empty.md").string(), folder.string(), vault());
    ASSERT_TRUE(empty) << i;
    EXPECT_EQ(empty->path, "Empty.md");
    EXPECT_TRUE(empty->body.empty() && empty->tags.empty());
  }

  put(root / "Notes2/A.md", "x");
  fs::create_symlink(folder / "Big.md", folder / "Link.md");
  // All four are refused: a file in a folder whose name merely starts with the vault's, a link
  // even though its target lies in the vault, a missing file, and a folder.
  for (const fs::path& file :
       {root / "Notes2/A.md", folder / "Link.md", folder / "Gone.md", folder / "Projects"})
    EXPECT_EQ(readNote(file.string(), folder.string(), vault()), std::nullopt) << file;
}

TEST_F(VaultNotes_, CardsOfNotesAndOfLinks) {
  put(folder / "Plan.md", "---\ntags: [a, b, c, d, e, f, g]\n---\n# Plan\n\nThe plan in words.\n");
  put(folder / "Upper.MD", "Loud words.\n");
  auto card = noteCard(*readNote((folder / "Plan.md").string(), folder.string(), vault()));
  EXPECT_EQ(card.kind, sheets::Card::Kind::obsidian);
  EXPECT_EQ(card.title, "Plan");
  EXPECT_EQ(card.site, "Notes");
  // The note has seven tags and the card shows the first six.
  EXPECT_EQ(card.byline, "#a #b #c #d #e #f");
  // The detail is the note's folder, so a note at the top of the vault has none.
  EXPECT_EQ(card.detail, std::nullopt);
  ASSERT_TRUE(card.summary);
  EXPECT_NE(card.summary->find("The plan in words."), std::string::npos);

  struct Case {
    std::string link;
    std::optional<std::string> title, site, summary;
    std::optional<std::string> detail;
  };
  // The vault is found without regard to case, so "notes" gives the site "Notes". "Plan" without
  // an ending finds Plan.md, and titles drop the ending. A link that isn't Obsidian's gives no
  // card.
  const Case cases[] = {
      {service::obsidian_open_url("Notes", "Plan"), "Plan", "Notes", "The plan in words.", std::nullopt},
      {"obsidian://open?vault=notes&file=Upper.MD", "Upper", "Notes", "Loud words.", std::nullopt},
      // Not listed, not there, or leaving the vault: a card from the link alone.
      {service::obsidian_open_url("Else", "Deep/Plan"), "Plan", "Else", std::nullopt, "Deep"},
      {service::obsidian_open_url("Notes", "Gone"), "Gone", "Notes", std::nullopt, std::nullopt},
      {service::obsidian_open_url("Notes", "../Notes2/A"), "A", "Notes", std::nullopt, "../Notes2"},
      {"https://example.com/Plan.md", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  // The file exists, so the missing summary for "../Notes2/A" comes from the refusal to leave the
  // vault and not from a missing file.
  put(root / "Notes2/A.md", "outside");
  for (const auto& c : cases) {
    auto made = openURLCard(c.link, vaults);
    ASSERT_EQ(made.has_value(), c.title.has_value()) << c.link;
    if (!made) continue;
    EXPECT_EQ(made->title, *c.title) << c.link;
    EXPECT_EQ(made->site, *c.site) << c.link;
    EXPECT_EQ(made->summary.has_value(), c.summary.has_value()) << c.link;
    if (made->summary && c.summary) EXPECT_NE(made->summary->find(*c.summary), std::string::npos) << c.link;
    EXPECT_EQ(made->detail, c.detail) << c.link;
  }
}

TEST_F(VaultNotes_, DroppedFilesAndPastedLinks) {
  put(folder / "Sub/Plan.md", "Words.\n");
  put(root / "Plan.md", "Outside.\n");
  // A link to nowhere stands for a note that is in the vault by its path but can't be read.
  fs::create_symlink(root / "Nowhere.md", folder / "Gone.md");
  auto inside = fileCard((folder / "Sub/Plan.md").string(), vaults);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->first.detail, "Sub");
  EXPECT_EQ(inside->second, service::obsidian_open_url("Notes", "Sub/Plan.md"));
  // Outside the vault, or without a Markdown ending, a file gives no card at all.
  EXPECT_FALSE(fileCard((root / "Plan.md").string(), vaults));
  EXPECT_FALSE(fileCard((folder / "Sub/Plan.txt").string(), vaults));
  // A note that cannot be read still gives a card and a link.
  auto unread = fileCard((folder / "Gone.md").string(), vaults);
  ASSERT_TRUE(unread);
  EXPECT_EQ(unread->first.title, "Gone");
  EXPECT_EQ(unread->first.summary, std::nullopt);

  std::string link = service::obsidian_open_url("Notes", "Plan");
  struct Case {
    QString text;
    QList<QUrl> urls;
    std::optional<std::string> found;
  };
  // Blanks around the link are dropped, but other words beside it mean that the text isn't a link.
  // Among several URLs the Obsidian one is found even when it isn't the first.
  const Case cases[] = {
      {QString::fromStdString("  " + link + "\n"), {}, link},
      {QString::fromStdString(link + " and more"), {}, std::nullopt},
      {"https://example.com/", {}, std::nullopt},
      {"", {QUrl("https://example.com/"), QUrl(QString::fromStdString(link))}, link},
      {"", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    QMimeData data;
    // Text and URLs are set only when the case has them, so that the data offers no empty format.
    if (!c.text.isEmpty()) data.setText(c.text);
    if (!c.urls.isEmpty()) data.setUrls(c.urls);
    EXPECT_EQ(pasteboardOpenURL(data), c.found) << c.text.toStdString();
  }
}

// What is known about Obsidian, waited for as long as xdg-mime may take.
std::optional<bool> obsidianAnswer() {
  // The callback writes to `got`, so its context is a local as well: if the wait runs out, both
  // are gone and a late answer calls nothing. The result is then empty, which equals neither true
  // nor false in the tests.
  QObject context;
  std::optional<bool> got;
  whenObsidianKnown(&context, [&](bool installed) { got = installed; });
  (void)QTest::qWaitFor([&] { return got.has_value(); }, 60000);
  return got;
}

TEST_F(VaultNotes_, ObsidianIsThereOnceItOpensItsLinks) {
  // With nothing stored the setting counts as on; only a stored false turns it off.
  EXPECT_TRUE(obsidianOn(defaults));
  defaults.setBool("obsidianOn", false);
  EXPECT_FALSE(obsidianOn(defaults));
  if (apptest::kStartsNoProcesses)
    GTEST_SKIP() << "starts a helper process, which this build's runtime cannot follow";
  if (!apptest::aloneWith(apptest::ownDesktop(root, false))) return;
  fs::path desk = apptest::desktopRoot();
  // The question is asked before the desktop entry exists and again after it is written, so the
  // first "no" must not be remembered.
  EXPECT_EQ(obsidianAnswer(), false);
  put(desk / "data/applications/obsidian.desktop", apptest::kObsidianEntry);
  EXPECT_EQ(obsidianAnswer(), true) << "the next use after Obsidian's entry was written";
}

TEST_F(VaultNotes_, ObsidianIsAskedAboutBesideTheInterfaceAtEachUse) {
  if (apptest::kStartsNoProcesses)
    GTEST_SKIP() << "starts a helper process, which this build's runtime cannot follow";
  if (!apptest::aloneWith(apptest::ownDesktop(root, true))) return;
  fs::path desk = apptest::desktopRoot();
  QObject context;
  std::vector<bool> heard;
  auto hear = [&](bool installed) { heard.push_back(installed); };
  // Each question adds its line to this file, so its text shows how often xdg-mime was asked:
  // `once` after the first use, twice that after the second.
  auto asked = [&] { return apptest::text(desk / "asked"); };
  const std::string once = apptest::kObsidianAsked;

  whenObsidianKnown(&context, hear);
  // xdg-mime only answers once this test lets it, so a question that held the interface would end
  // at its deadline, with no, before the test went on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(desk / "asked"); }, 60000))
      << "waited 60 s for xdg-mime to be asked";
  EXPECT_EQ(asked(), once);
  bool ticked = false;
  // xdg-mime is still held at this point, so the timer can only fire if the event loop is free
  // while the question is open.
  QTimer::singleShot(0, &context, [&] { ticked = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 60000)) << "no event was handled while xdg-mime ran";
  EXPECT_TRUE(heard.empty()) << "answered before xdg-mime did";
  // Writing answer1 lets the first question end; answer2 and answer3 do the same for the second
  // and third.
  put(desk / "answer1", "obsidian.desktop\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, 60000)) << "waited 60 s for xdg-mime's answer";
  EXPECT_EQ(heard, std::vector<bool>{true});

  // Nothing on the desktop changed, yet the next use asks again and takes the new answer.
  whenObsidianKnown(&context, hear);
  EXPECT_EQ(heard.size(), 1u) << "answered before xdg-mime was asked again";
  // An empty answer means that no application opens the links, so the second use hears false.
  put(desk / "answer2", "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return heard.size() == 2; }, 60000))
      << "waited 60 s for the second answer";
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  EXPECT_EQ(asked(), once + once);

  // A use whose context is gone before the answer lets go of its call without making it.
  auto held = std::make_shared<int>();
  std::weak_ptr<int> call = held;
  bool calledGone = false;
  {
    // This context dies at the end of the block, before answer3 is written, so the answer always
    // arrives too late for it.
    QObject gone;
    whenObsidianKnown(&gone, [&calledGone, held = std::move(held)](bool) { calledGone = true; });
  }
  put(desk / "answer3", "obsidian.desktop\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return call.expired(); }, 60000))
      << "waited 60 s for the call of a gone context to be let go; asked: " << asked();
  // Expiry alone would also follow a call that was made, so the flag shows that it was let go
  // unused.
  EXPECT_FALSE(calledGone);
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace vault_notes_test
}  // namespace vaults
