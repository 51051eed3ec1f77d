/*
 * Runs the vault functions on short inputs and compares whole results: links, note parsing, link
 * rewriting, file listing, sheet JSON and HTML. Apart from two ids, the cases share no state. The
 * listing case works in a temporary folder of its own, and the HTML case asks a small NoteVault
 * which notes exist.
 */
#include "service/vault.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "service/sheet_files.h"

namespace service {
namespace vault_test {

// One id is in lower case and the other in braces, so a link has to bring both to the same bare
// upper-case form.
constexpr const char* kWorkspace = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr const char* kVaultSheet = "{0A1B2C3D-0000-4000-8000-00000000000B}";

TEST(Vault, OpenLinksCrossAsText) {
  auto link = open_link(kWorkspace, kVaultSheet);
  ASSERT_TRUE(link.ok());
  std::string expected(core::notes::web_open_address());
  expected += "?workspace=0A1B2C3D-0000-4000-8000-00000000000A&sheet=0A1B2C3D-0000-4000-8000-00000000000B";
  EXPECT_EQ(*link, expected);
  EXPECT_EQ(open_link_parts(*link),
            (ZazezLinkParts{"0A1B2C3D-0000-4000-8000-00000000000A", "0A1B2C3D-0000-4000-8000-00000000000B"}));
  // An open link without its query gives no parts at all, not a pair of empty ones.
  EXPECT_EQ(open_link_parts("vovadavare://open"), std::nullopt);
  EXPECT_EQ(link_card_id(std::string("vovadavare://open?card=") + kWorkspace),
            "0A1B2C3D-0000-4000-8000-00000000000A");
  EXPECT_EQ(link_card_id("vovadavare://open?card=no"), std::nullopt);

  // The sheet text is read first, so it names the failure when both are wrong.
  EXPECT_EQ(open_link("bad", "abc").error().message, "abc isn't an id");
  EXPECT_EQ(open_link("bad", std::nullopt).error().message, "bad isn't an id");
  EXPECT_TRUE(open_link(kWorkspace, std::nullopt).ok());
}

TEST(Vault, ObsidianLinks) {
  // The .md ending is dropped here, so reading the link back gives "Plan" and not "Plan.md".
  EXPECT_EQ(obsidian_open_url("My Vault", "Plan.md"), "obsidian://open?vault=My%20Vault&file=Plan");
  EXPECT_EQ(parse_open_url("obsidian://open?vault=My%20Vault&file=Plan"), (ObsidianNote{"My Vault", "Plan"}));
}

TEST(Vault, ReadingNotes) {
  // Tags of the front matter come before those found in the text, and "#b" also stays in the body.
  ReadNote note = vault_note_parts("---\ntags: [a]\n---\nbody #b");
  EXPECT_EQ(note.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(note.body, "body #b");
  EXPECT_TRUE(is_generated_note("---\nvovadavare: generated\n---\n"));
  // The limit of 5 falls inside "two", which ends at the 7th character: the word is kept whole and
  // an ellipsis follows. The heading is left out because it repeats the title, whatever its case.
  EXPECT_EQ(note_plain_text("# T\none two three four", "t", 5), "one two\xE2\x80\xA6");
  EXPECT_EQ(read_vault_note("# T\n**one** two", "t", 360), "one two");
}

TEST(Vault, LinksInNotes) {
  auto links = note_links("[[A|x]] [y](B.md)");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].kind, NoteLinkKind::Wiki);
  EXPECT_EQ(links[1].target, "B.md");
  auto changed = retargeted_links("[[A|x]]", "[[C|x]]");
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ((*changed)[0].to.target, "C");
  const std::vector<std::string> notes = {"A", "Dir/B"};
  // A bare name finds a note in a subfolder, and its case doesn't matter.
  EXPECT_EQ(service::find_note("b", NoteLinkKind::Wiki, "A", notes), (NoteFound{"Dir/B", false, {"Dir/B"}}));
  // The link was written without a folder, so it stays that way after the move: [[C]], not
  // [[Dir/C]].
  EXPECT_EQ(rewrite_vault_links("[[B]]", "A", "Dir/B", "Dir/C", notes), (Repointed{"[[C]]", 1, 0}));
  // The ".." part is dropped without taking "a" with it, so a folder name can't climb.
  EXPECT_EQ(safe_vault_folder("a:/../b"), "a/b");
  // A slash would make a folder out of a note's name, so it turns into a space.
  EXPECT_EQ(vault_note_name(" a/b "), "a b");
  EXPECT_EQ(sheet_title(std::nullopt, 0, 0), "Sheet 1970-01-01 00.00");
}

TEST(Vault, VaultFilesOnDisk) {
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / ("vault-files-" + std::to_string(getpid()));
  fs::create_directories(folder / "Sub");
  std::FILE* note = std::fopen((folder / "Sub" / "N.md").c_str(), "w");
  // Stops here on failure, since fclose must not be given a null pointer.
  ASSERT_NE(note, nullptr);
  std::fclose(note);
  EXPECT_EQ(vault_files(folder.string(), std::nullopt), (VaultFiles{{"Sub/N"}, {}}));
  // The second argument names a folder to leave out, and the only note lies in it.
  EXPECT_EQ(vault_files(folder.string(), std::string("Sub")), VaultFiles{});
  fs::remove_all(folder);
}

TEST(Vault, SheetJsonFunctions) {
  core::doc::CoreSheet sheet;
  sheet.id = *core::Uuid::parse(kWorkspace);
  core::doc::Picture picture;
  picture.link = "obsidian://open?vault=V&file=Old";
  picture.title = "Old";
  picture.w = picture.h = 10;
  sheet.nodes.push_back(core::doc::CoreNode{core::Uuid::random(), 0, 0, std::nullopt, picture});
  std::string json = sheet_to_json(sheet);

  auto note = vault_sheet_note(json, {}, std::nullopt, "Title", std::nullopt);
  ASSERT_TRUE(note.ok());
  EXPECT_EQ(*note, "# Title\n\n## Links\n\n- [Old](obsidian://open?vault=V&file=Old)\n");
  EXPECT_FALSE(vault_sheet_note("{", {}, std::nullopt, "Title", std::nullopt).ok());

  // The vault is matched in any case: "v" finds the link's "V", and the link keeps its own
  // spelling. The new path is escaped, so its slash becomes %2F, while the title takes just the
  // last part, "New".
  auto renamed = vault_renames(json, {{"Old", "Dir/New"}}, "v");
  ASSERT_TRUE(renamed.ok());
  ASSERT_TRUE(renamed->has_value());
  auto back = sheet_from_json(**renamed);
  ASSERT_TRUE(back.ok());
  const auto* moved = back->nodes[0].picture();
  EXPECT_EQ(moved->link, "obsidian://open?vault=V&file=Dir%2FNew");
  EXPECT_EQ(moved->title, "New");
  // Success without a value means that no link pointed to a renamed note, which callers can tell
  // apart from the failure that unreadable JSON gives.
  auto unchanged = vault_renames(json, {{"Other", "X"}}, "V");
  ASSERT_TRUE(unchanged.ok());
  EXPECT_FALSE(unchanged->has_value());
  EXPECT_FALSE(vault_renames("not json", {}, "V").ok());
}

// Knows the single note "Here" and no pictures, so one page can show both a found link and a
// missing one.
class OneNoteVault : public NoteVault {
 public:
  std::optional<NotePicture> picture(const std::string&) override { return std::nullopt; }
  bool has_note(const std::string& name) override { return name == "Here"; }
};

TEST(Vault, NoteHtml) {
  OneNoteVault vault;
  std::string page = note_html("---\nk: v\n---\n[[Here]] [[Gone]]", "<T>", vault);
  // Searches for a fragment because the page has more around it. The title's angle brackets must
  // come out escaped, and the front matter as a table ahead of the text.
  EXPECT_NE(
      page.find(
          "<h1 class=\"title\">&lt;T&gt;</h1>\n<table class=\"properties\"><tr><th>k</th><td>v</td></tr>"
          "</table>\n<p><a class=\"internal\" href=\"zadoririv://open?name=Here\">Here</a> "
          "<a class=\"internal missing\" href=\"zadoririv://open?name=Gone\">Gone</a></p>"),
      std::string::npos);
  EXPECT_EQ(note_blocks_html("# a\nb", vault), "<h1>a</h1>\n<p>b</p>");
  EXPECT_EQ(note_inline_html("*a* <", vault), "<em>a</em> &lt;");
  EXPECT_EQ(escape_html("\"&"), "&quot;&amp;");
  EXPECT_TRUE(is_picture("a.webp"));
  EXPECT_EQ(note_link_name("zadoririv://open?name=a%20b"), "a b");
  EXPECT_EQ(content_hash("abc"), "ba7816bf8f01cfea414140de");
}

}  // namespace vault_test
}  // namespace service
