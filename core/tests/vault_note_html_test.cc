/*
 * Checks the conversion of Markdown notes to HTML at three levels: to_html for text within a line,
 * blocks_html for whole blocks, and note_page for a full page with title and properties. TestVault
 * answers the questions the converter asks about pictures and notes and records them, so that
 * tests can check what was asked and in which order. Most cases compare the HTML to the byte. The
 * last two tests hand pages to outside programs through a temporary folder and skip themselves
 * where those are not installed.
 */
#include "core/vault/note_html.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/testing/command_output.h"
#include "core/tests/store_support.h"

#include "core/vault/front_matter.h"

namespace core::markdown {
namespace vault_note_html_test {

// A vault holding the notes and pictures the tests name, recording every question.
class TestVault : public NoteVault {
 public:
  std::optional<NotePicture> picture(const std::string& path) override {
    // Recorded before the lookup, so questions without an answer are seen too.
    asked.push_back("picture " + path);
    auto found = pictures.find(path);
    if (found == pictures.end()) return std::nullopt;
    return found->second;
  }
  bool has_note(const std::string& name) override {
    asked.push_back("note " + name);
    return notes.contains(name);
  }

  // Each picture has its bytes and then its media type; "PNG" is what appears as UE5H in the
  // expected data addresses. The type of "odd.png" holds a quote and a tag, to show that the type
  // is escaped within the attribute.
  std::map<std::string, NotePicture> pictures = {{"photo.png", {"PNG", "image/png"}},
                                                 {"pics/a b.png", {"ab", "image/png"}},
                                                 {"odd.png", {"x", "image/png\"><script>"}}};
  // Matched exactly, case included, so a wiki link to any other name gets the "missing" class.
  std::set<std::string> notes = {"Note", "Some Note.md"};
  std::vector<std::string> asked;
};

TEST(VaultNoteHtml, Inline) {
  struct Case {
    std::string text;
    std::string html;
  };
  // Finished HTML is stashed behind a placeholder, a number between U+E000 and U+E001, and those
  // characters in the text itself become U+FFFD. Backticks pair with the next one, so two in a row
  // make an empty code element. A picture's size works as a width only when it is a single number:
  // 300 does, 300x200 does not. A heading in a wiki link shows in the label but is left out of the
  // address. An address in round brackets ends at the first closing one, which leaves "a)" in the
  // script case.
  const Case cases[] = {
      {"a < b & c", "a &lt; b &amp; c"},
      {"`<tag>` and `**x**`", "<code>&lt;tag&gt;</code> and <code>**x**</code>"},
      {"``a`` `open", "<code></code>a<code></code> `open"},
      {"**bold** and *it*", "<strong>bold</strong> and <em>it</em>"},
      {"snake_case_name __x__", "snake_case_name <strong>x</strong>"},
      {"~~gone~~ ==key==", "<del>gone</del> <mark>key</mark>"},
      {"before %%hidden%% after", "before  after"},
      {"[[Note]]", "<a class=\"internal\" href=\"zadoririv://open?name=Note\">Note</a>"},
      {"[[Gone]]", "<a class=\"internal missing\" href=\"zadoririv://open?name=Gone\">Gone</a>"},
      {"[[My Note#Part two|see]]",
       "<a class=\"internal missing\" href=\"zadoririv://open?name=My%20Note\">see</a>"},
      {"[[My Note#Part two]]",
       "<a class=\"internal missing\" href=\"zadoririv://open?name=My%20Note\">My Note \xE2\x80\xBA Part "
       "two</a>"},
      {"[[#Part two]]", "<span class=\"internal\">Part two</span>"},
      {"[[Tom & Jerry]]",
       "<a class=\"internal missing\" href=\"zadoririv://open?name=Tom%20&amp;%20Jerry\">Tom &amp; "
       "Jerry</a>"},
      {"![[photo.png|300]]", "<img src=\"data:image/png;base64,UE5H\" alt=\"photo.png\" width=\"300\">"},
      {"![[photo.png|300x200]]", "<img src=\"data:image/png;base64,UE5H\" alt=\"photo.png\">"},
      {"![[none.png]]", "<span class=\"missing\">none.png</span>"},
      {"![[Other note]]",
       "<a class=\"internal embed\" href=\"zadoririv://open?name=Other%20note\">\xE2\x86\xB3 Other note</a>"},
      {"![x](https://e.org/a.png)", "<img src=\"https://e.org/a.png\" alt=\"x\">"},
      {"![alt](pics/a%20b.png)", "<img src=\"data:image/png;base64,YWI=\" alt=\"alt\">"},
      {"[text](Some%20Note.md)",
       "<a href=\"zadoririv://open?name=Some%20Note.md\" class=\"internal\">text</a>"},
      {"[t](https://e.org/x?a=1&b=2)", "<a href=\"https://e.org/x?a=1&amp;b=2\">t</a>"},
      {"[t](https://e.org \"title\")", "[t](<a href=\"https://e.org\">https://e.org</a> &quot;title&quot;)"},
      {"See https://e.org/a.", "See <a href=\"https://e.org/a\">https://e.org/a</a>."},
      {"#tag/sub and #2024 C#", "<span class=\"tag\">#tag/sub</span> and #2024 C#"},
      {"costs $5", "costs $5"},
      {"$5,$6 and \\$x$", "$5,$6 and \\$x$"},
      // Addresses whose scheme could run script or read files keep only their label.
      {"[a](javascript:alert(1)) [b](\x01JaVaScript:x) [c](file:///etc/passwd) [d](data:text/html,x)",
       "a) <a href=\"\xEF\xBF\xBDJaVaScript:x\">b</a> c d"},
      {"[m](mailto:a@b.c) [o](obsidian://open?vault=V) [r](other/page.html)",
       "<a href=\"mailto:a@b.c\">m</a> <a href=\"obsidian://open?vault=V\">o</a> <a "
       "href=\"other/page.html\">r</a>"},
      // The text's own placeholder characters cannot call up stashed HTML.
      {"\xEE\x80\x80"
       "0\xEE\x80\x81 `c`",
       "\xEF\xBF\xBD"
       "0\xEF\xBF\xBD <code>c</code>"},
      {"$``$ and $a`b`c$", "$<code></code>$ and $a<code>b</code>c$"},
      // A placeholder never lands inside an attribute.
      {"![`x`](y.png) [`l`](https://e.org/`p`)",
       "!<a href=\"y.png\"><code>x</code></a> [<code>l</code>](https://e.org/<code>p</code>)"},
      {"![[odd.png]]", "<img src=\"data:image/png&quot;&gt;&lt;script&gt;;base64,eA==\" alt=\"odd.png\">"},
      {"**[[Note|`x`]]**",
       "<strong><a class=\"internal\" href=\"zadoririv://open?name=Note\"><code>x</code></a></strong>"},
  };
  for (const Case& c : cases) {
    TestVault vault;
    EXPECT_EQ(to_html(c.text, vault), c.html) << c.text;
  }
  TestVault vault;
  to_html("![alt](pics/a%20b.png) [[Note]] ![[x.PNG]]", vault);
  // The questions do not follow the text from left to right: embeds come first, then Markdown
  // pictures, then note links, so each kind has its own pass. The path is percent-decoded before
  // the vault is asked, and the name "x.PNG" is passed on in its own case.
  EXPECT_EQ(vault.asked, (std::vector<std::string>{"picture x.PNG", "picture pics/a b.png", "note Note"}));
  // Only the opening of the element is looked for, which leaves the details of the maths markup
  // free to change.
  EXPECT_NE(to_html("$x^2$", vault).find("<math"), std::string::npos);
}

TEST(VaultNoteHtml, SmallHelpers) {
  // The single quote is left alone, so escaped text fits only in attributes written with double
  // quotes.
  EXPECT_EQ(escape_html("&<>\"'"), "&amp;&lt;&gt;&quot;'");
  // One pass only: the "&lt;" that comes out of "&amp;lt;" is not decoded again.
  EXPECT_EQ(unescape_html("&amp;lt; &quot;&#39;"), "&lt; \"&#39;");
  EXPECT_TRUE(is_picture("a/b.JPEG"));
  // The dot belongs to the folder, and only the last part of the path counts. In ".png" below
  // there is no name before the dot.
  EXPECT_FALSE(is_picture("a.b/c"));
  EXPECT_FALSE(is_picture(".png"));
  EXPECT_FALSE(is_picture("x.pdf"));
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("ab"), "YWI=");
  // An escape that is not two hex digits stays as written.
  EXPECT_EQ(percent_decoded("a%20b%zz"), "a b%zz");
  // The byte FF cannot occur in UTF-8, so the text is given back undecoded.
  EXPECT_EQ(percent_decoded("a%FF"), "a%FF");
  // The "#" has to be encoded, since it would start a fragment, which note_link_name cuts off as
  // the next check shows. The other marks in this name stay as they are.
  EXPECT_EQ(note_link("a b/\xC3\xA9?&=+'#"), "zadoririv://open?name=a%20b/%C3%A9?&=+'%23");
  EXPECT_EQ(note_link_name("zadoririv://open?name=My%20Note#x"), "My Note");
  // The name need not be the first parameter, and of two names the first counts.
  EXPECT_EQ(note_link_name("zadoririv://open?x=1&name=a&name=b"), "a");
  EXPECT_EQ(note_link_name("zadoririv://open"), std::nullopt);
  // The scheme is compared with its case.
  EXPECT_EQ(note_link_name("Zadoririv://open?name=a"), std::nullopt);
  // The first 24 hex digits, or 12 bytes, of the SHA-256 digest.
  EXPECT_EQ(writer::content_hash("abc"), "ba7816bf8f01cfea414140de");
  EXPECT_EQ(writer::content_hash(""), "e3b0c44298fc1c149afbf4c8");
}

TEST(VaultNoteHtml, Blocks) {
  struct Case {
    std::string text;
    std::string html;
  };
  // A fence closes only on its own character, so "~~~" is text inside a backtick fence. A "-"
  // after the callout's kind makes it start closed, and without a title the kind is used with a
  // capital. "a | b" over "---" is a table because of the pipe, and its columns default to left;
  // "line" over "---" stays a paragraph. A blank line between items does not split a list, but a
  // change from bullets to numbers does. A task marked "[/]" counts as done.
  const Case cases[] = {
      {"# Title ##", "<h1>Title</h1>"},
      {"####### x", "<p>####### x</p>"},
      {"#Title", "<p><span class=\"tag\">#Title</span></p>"},
      {"```\na < b\n```", "<pre><code>a &lt; b</code></pre>"},
      {"```text\nx\n~~~\n", "<pre data-language=\"text\"><code>x\n~~~\n</code></pre>"},
      {"$$x$$", "<div class=\"math\">"},
      {"---\n- - -", "<hr>\n<hr>"},
      {"> [!warning]- Careful\n> body",
       "<details class=\"callout\" data-callout=\"warning\"><summary>Careful</summary><p>body</p></details>"},
      {"> [!tip]", "<details class=\"callout\" data-callout=\"tip\" open><summary>Tip</summary></details>"},
      {"> a\n\n> b", "<blockquote><p>a</p></blockquote>\n<blockquote><p>b</p></blockquote>"},
      {"> > a", "<blockquote><blockquote><p>a</p></blockquote></blockquote>"},
      {"| a | b |\n|:-|-:|\n| 1 | 2 |",
       "<table><thead><tr><th style=\"text-align:left\">a</th><th "
       "style=\"text-align:right\">b</th></tr></thead>"
       "<tbody><tr><td style=\"text-align:left\">1</td><td "
       "style=\"text-align:right\">2</td></tr></tbody></table>"},
      {"| a |\nnot a separator", "<p>| a |<br>not a separator</p>"},
      {"a | b\n---",
       "<table><thead><tr><th style=\"text-align:left\">a</th><th "
       "style=\"text-align:left\">b</th></tr></thead>"
       "<tbody></tbody></table>"},
      {"3. three\n4. four", "<ol start=\"3\"><li>three</li><li>four</li></ol>"},
      {"- a\n  - b\n- c", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>"},
      {"- a\n1. b", "<ul><li>a</li></ul><ol><li>b</li></ol>"},
      {"- [ ] open\n- [/] half",
       "<ul><li class=\"task\"><input type=\"checkbox\" disabled> open</li><li class=\"task done\"><input "
       "type=\"checkbox\" checked disabled> half</li></ul>"},
      {"- item\n  more text", "<ul><li>item<br>more text</li></ul>"},
      {"- a\n\n- b\n\npara", "<ul><li>a</li><li>b</li></ul>\n<p>para</p>"},
      {"line\n- item", "<p>line</p>\n<ul><li>item</li></ul>"},
      {"line\n---", "<p>line<br>---</p>"},
      {"a\r\nb", "<p>a<br>b</p>"},
  };
  for (const Case& c : cases) {
    TestVault vault;
    std::string html = blocks_html(c.text, vault);
    // For the maths case only the start is compared, as the rest is the formula's own markup.
    if (c.html.ends_with(">") && c.text.starts_with("$$")) {
      EXPECT_TRUE(html.starts_with(c.html)) << html;
    } else {
      EXPECT_EQ(html, c.html) << c.text;
    }
  }
  // The tab counts as four columns and the space as one, which gives 5. A number may end in a
  // bracket as well as a dot.
  EXPECT_EQ(list_item("\t 12) x"), (ListItem{5, 12, "x"}));
  // This is a rule, like "- - -" above, and not an item holding "* *".
  EXPECT_EQ(list_item("* * *"), std::nullopt);
  // An empty row still has one cell, which is empty.
  EXPECT_EQ(table_cells(""), std::vector<std::string>{""});
  // A backslash does not hold a pipe inside its cell: the row splits there and the backslash
  // stays.
  EXPECT_EQ(table_cells(" | a \\| b | "), (std::vector<std::string>{"a \\", "b"}));

  // Unclosed fences and maths run to the end; very deep quotes stop nesting.
  TestVault vault;
  EXPECT_EQ(blocks_html("~~~\na\n```", vault), "<pre><code>a\n```</code></pre>");
  // A formula that cannot be converted is shown as its source, in a pre element.
  EXPECT_EQ(blocks_html("$$\n\\frac{1\n", vault), "<pre class=\"math\">\\frac{1</pre>");
  // One level of nesting for each mark would be 5000 deep; the check asks only that the text still
  // arrives in a paragraph.
  std::string deep(5000, '>');
  std::string html = blocks_html(deep + " x", vault);
  EXPECT_NE(html.find("<p>"), std::string::npos);
}

TEST(VaultNoteHtml, PropertiesAndPage) {
  TestVault vault;
  // The lines are chosen for their differences: two keys that differ only in case, lists in
  // brackets and in lines, a wiki link with and without quotes, an empty list item, a nested line
  // and a key without a value.
  std::string page = note_page(
      "---\ntags: [alpha, \"#beta\"]\nTags:\n  - one\n  - two\naliases: [First, Second]\n"
      "source: \"[[Some note]]\"\nraw: [[Some note]]\nauthors: [Ada, , Bob]\n"
      "title: 'A & B'\n  nested: value\nkey:\n---\nBody",
      "A <b>", vault);
  // Both spellings of the tags key get a row, and "#" is added where it is not already there.
  // Aliases are joined by spaces, but authors by commas with the empty item left out. The unquoted
  // link reads as a list in brackets, so one pair goes and "[Some note]" remains as text. The
  // quoted one becomes a link without the "missing" class, though the vault has no such note. The
  // nested line leaves no row.
  EXPECT_NE(
      page.find(
          "<h1 class=\"title\">A &lt;b&gt;</h1>\n<table class=\"properties\">"
          "<tr><th>tags</th><td><span class=\"tag\">#alpha</span> <span class=\"tag\">#beta</span></td></tr>"
          "<tr><th>Tags</th><td><span class=\"tag\">#one</span> <span class=\"tag\">#two</span></td></tr>"
          "<tr><th>aliases</th><td>First Second</td></tr>"
          "<tr><th>source</th><td><a class=\"internal\" href=\"zadoririv://open?name=Some%20note\">"
          "Some note</a></td></tr>"
          "<tr><th>raw</th><td>[Some note]</td></tr>"
          "<tr><th>authors</th><td>Ada, Bob</td></tr>"
          "<tr><th>title</th><td>A &amp; B</td></tr>"
          "<tr><th>key</th><td></td></tr></table>\n<p>Body</p>\n</body></html>"),
      std::string::npos)
      << page;
  EXPECT_TRUE(page.starts_with("<!doctype html><html><head><meta charset=\"utf-8\"><style>:root {"));
  EXPECT_NE(page.find("::highlight(zazez-quote) { background: var(--mark); color: inherit; }\n</style>"),
            std::string::npos);
  // The property values never asked the vault anything.
  EXPECT_TRUE(vault.asked.empty());

  // Without front matter there is no properties table at all, and the body follows the title
  // directly. The unindented line ends the list.
  std::string plain = note_page("- x\nText", "T", vault);
  EXPECT_NE(plain.find("<h1 class=\"title\">T</h1>\n<ul><li>x</li></ul>\n<p>Text</p>\n</body></html>"),
            std::string::npos);
  // The spaces outside the quotes go, then both layers of quotes, while the tab within them stays.
  EXPECT_EQ(clean_value(" '\"a b\t\"' "), "a b\t");
}

TEST(VaultNoteHtml, FrontMatterBlocks) {
  // A block starts at a key and takes the indented lines after it. The comment and the stray item
  // come before any key and so belong to no block.
  auto blocks = vault::front_matter_blocks(
      {"# note", "- stray", "title: A", "tags:", "  - x", "  - y", "aliases: [B]"});
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], (vault::FrontMatterBlock{"title", {"title: A"}}));
  EXPECT_EQ(blocks[1], (vault::FrontMatterBlock{"tags", {"tags:", "  - x", "  - y"}}));
  EXPECT_EQ(blocks[2].key, "aliases");
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> values;
  };
  // A comma inside quotes does not split an item, and a leading "#" is dropped. An item whose
  // quote is never closed is left out, while those before it stay. An indented line without a dash
  // is passed over.
  const Case cases[] = {
      {{"tags: [one, \"two, three\", #four]"}, {"one", "two, three", "four"}},
      {{"tags:", "  - a", "  - \"#b\"", "  not listed"}, {"a", "b"}},
      {{"aliases: []"}, {}},
      {{"aliases: [\"x"}, {}},
      {{"aliases: [a, \"x"}, {"a"}},
      {{"key: plain value"}, {"plain value"}},
  };
  for (const Case& c : cases) EXPECT_EQ(vault::front_matter_values(c.lines), c.values) << c.lines[0];
}

// Opened as binary so that line endings arrive unchanged for the exact comparison. A file that
// cannot be opened gives an empty string, with no error of its own.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VOVA_SOURCE_DIR) + "/core/tests/vault/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(VaultNoteHtml, GoldenPage) {
  TestVault vault;
  std::string page = note_page(fixture("page.md"), "A <note> & more", vault);
  // The stored page includes the stylesheet, so an intended change to any part of the page needs
  // the fixture renewed as well.
  EXPECT_EQ(page, fixture("page.html"));
}

// html5lib reads the pages as a browser would: the fixture page without a complaint, hostile
// ones with misnesting complaints at most, and none with script.
TEST(VaultNoteHtml, PagesParseAsHtml) {
  // A successful import prints nothing, so any output, error text included, means that the module
  // cannot be used.
  if (access("/usr/bin/python3", X_OK) != 0 ||
      vova_testing::command_output("/usr/bin/python3 -c 'import html5lib' 2>&1") != "") {
    GTEST_SKIP() << "needs python3-html5lib";
  }
  store::TempFolder temp;
  TestVault vault;
  temp.make_file("page.html", note_page(fixture("page.md"), "A <note> & more", vault));
  // Marks left open across each other, raw tags, tags closing a table or quote early, quotes that
  // try to end an attribute, and the converter's own placeholder characters.
  const std::string hostile[] = {
      "**a [b](javascript:x) __c ~~d ==e $f [[g ![h](i `j",
      "<script>alert(1)</script> <img src=x onerror=alert(1)> [x](\x01javascript:y) [y](JaVaScRiPt:z)",
      "| a | b |\n|---|---|\n| <b> | </td></table><script> |\n> > > > </blockquote>\n- [x] <i>",
      "![a\" onerror=\"x](https://e.org/p.png) [l](https://e.org/\"onmouseover=\"x) [[n\" onclick=\"x]]",
      "\xEE\x80\x80"
      "0\xEE\x80\x81 ![`x`](y.png) [`l`](https://e.org/`p`) ```a\n</pre><script>\n```",
  };
  std::string names;
  for (size_t i = 0; i < std::size(hostile); ++i) {
    // The same text also serves as the title, so both ways into the page are tried.
    temp.make_file("hostile" + std::to_string(i) + ".html", note_page(hostile[i], hostile[i], vault));
    names += " " + temp.path() + "/hostile" + std::to_string(i) + ".html";
  }
  const std::string check = "/usr/bin/python3 " VOVA_SOURCE_DIR "/core/tests/vault_page_check.py";
  EXPECT_EQ(vova_testing::command_output(check + " " + temp.path() + "/page.html 2>&1"), "page.html ok\n");
  std::string expected;
  for (size_t i = 0; i < std::size(hostile); ++i) expected += "hostile" + std::to_string(i) + ".html ok\n";
  // One run checks all the pages and reports them in the order given. Error output is part of the
  // comparison, so a complaint or a failed script shows up as a difference.
  EXPECT_EQ(vova_testing::command_output(check + " --hostile" + names + " 2>&1"), expected);
}

// On Markdown that both read alike, cmark-gfm gives the same elements and text.
TEST(VaultNoteHtml, BlocksAgreeWithCmarkGfm) {
  if (access("/usr/bin/cmark-gfm", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0) {
    GTEST_SKIP() << "needs cmark-gfm and python3";
  }
  // A new case belongs here only if both programs read it alike. "line" over "---", for example,
  // is a heading in CommonMark but a paragraph in blocks_html.
  const std::string corpus[] = {
      "# Title\n\nA paragraph with **bold**, *italic* and ~~struck~~ words\nand a second line.",
      "- one\n- two\n  - nested\n- three\n\n1. first\n2. second",
      "> quoted **text**\n\nafter",
      "| a | b |\n|:--|--:|\n| 1 | 2 |\n| 3 | 4 |",
      "```js\nif (a < b) {}\n```\n\n## Sub\n\n---\n\nend",
      "- [ ] open\n- [x] done",
      "[a link](https://example.org/x) and `code` & more",
  };
  store::TempFolder temp;
  TestVault vault;
  std::string args, expected;
  for (size_t i = 0; i < std::size(corpus); ++i) {
    std::string name = "case" + std::to_string(i);
    temp.make_file(name + ".md", corpus[i]);
    temp.make_file(name + ".html", blocks_html(corpus[i], vault));
    // The arguments go in pairs, the HTML made here first and then its Markdown source; the script
    // reports each pair under the name of the source.
    args += " " + temp.path() + "/" + name + ".html " + temp.path() + "/" + name + ".md";
    expected += name + ".md same\n";
  }
  EXPECT_EQ(vova_testing::command_output(
                "/usr/bin/python3 " VOVA_SOURCE_DIR "/core/tests/vault_cmark_compare.py" + args + " 2>&1"),
            expected);
}

}  // namespace vault_note_html_test
}  // namespace core::markdown
