/*
 * Checks how links in notes and canvases are found, compared, resolved to a note and rewritten
 * after a move, and how a vault's notes and canvases are listed. The offsets from find_links are
 * checked first, since masking takes those links as input and the rewrite checks pair links by
 * their position in its result. Resolving works on plain lists of note paths, so those tests need
 * no disk. The rewrite table feeds its output back through find_links and find_note, which ties
 * the parts together. A temporary folder serves the listing test and the check of a rewritten
 * canvas by an outside JSON parser.
 */
#include "core/vault/links.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "common/testing/command_output.h"
#include "core/tests/store_support.h"

namespace core::links {
namespace vault_links_test {

using Kind = NoteLinkKind;

// A link with its offsets turned into text, so the tables can be written without counting bytes.
struct Found {
  std::string target;
  Kind kind;
  std::string span;  // the wiki span's text, empty for the others
  bool operator==(const Found&) const = default;
};

// GoogleTest finds this through the namespace of Found. The kind is cast because a scoped enum has
// no stream output of its own.
void PrintTo(const Found& found, std::ostream* out) {
  *out << "{" << found.target << ", " << static_cast<int>(found.kind) << ", " << found.span << "}";
}

// Besides converting, this checks the offsets of each link, so every row of the table that uses it
// tests them too.
std::vector<Found> found_in(std::string_view text) {
  std::vector<Found> out;
  for (const NoteLink& link : find_links(text)) {
    // Start and end form a half-open byte range, and the target is the raw text in it: a canvas
    // value keeps its backslash escapes.
    EXPECT_EQ(text.substr(link.start, link.end - link.start), link.target);
    std::string span;
    if (link.span_start) {
      // A wiki span starts with its target but may run on past it. In [[Note#Heading|Label]] the
      // target ends after Note, while the span ends after Label.
      EXPECT_EQ(*link.span_start, link.start);
      span = text.substr(*link.span_start, *link.span_end - *link.span_start);
    }
    out.push_back({link.target, link.kind, span});
  }
  return out;
}

}  // namespace vault_links_test

// Repointed belongs to the outer namespace, so its printer must stand there to be found. That is
// why the test namespace is closed and opened again.
void PrintTo(const Repointed& out, std::ostream* stream) {
  *stream << "{" << out.text << ", " << out.changed << ", " << out.unclear << "}";
}

namespace vault_links_test {

TEST(VaultLinks, FindLinks) {
  struct Case {
    std::string text;
    std::vector<Found> links;
  };
  // A wiki link with nothing before its heading, block or label yields no link, while an empty
  // canvas value yields one with an empty target. Web, mail and file addresses and bare headings
  // are passed over. A Markdown title stays part of the target.
  const Case cases[] = {
      {"[[#Heading]] [[^block]] [[|x]]", {}},
      {"[[Note#Heading|Label]]", {{"Note", Kind::Wiki, "Note#Heading|Label"}}},
      {"![[picture.png]] ![alt](picture.png)",
       {{"picture.png", Kind::Wiki, "picture.png"}, {"picture.png", Kind::Markdown, ""}}},
      {"[w](https://x.org/a.md) [m](mailto:a@b) [h](#Section) [f](file://x)", {}},
      {"[a](<My Note.md>) [a](Note.md#Part) [a]( Note.md )",
       {{"My Note.md", Kind::Markdown, ""},
        {"Note.md", Kind::Markdown, ""},
        {"Note.md", Kind::Markdown, ""}}},
      {"[a](Note.md \"title\")", {{"Note.md \"title\"", Kind::Markdown, ""}}},
      {"[[a[b]] [[x\ny]]", {}},
      {"[[ Note ]]", {{" Note ", Kind::Wiki, " Note "}}},
      {R"({"file": "a\"b.md", "file":""})", {{R"(a\"b.md)", Kind::Canvas, ""}, {"", Kind::Canvas, ""}}},
      // Sorted by start whatever the kind.
      {"[x](b.md) [[a]]", {{"b.md", Kind::Markdown, ""}, {"a", Kind::Wiki, "a"}}},
      {"caf\xC3\xA9 [[\xC3\xA9t\xC3\xA9]]", {{"\xC3\xA9t\xC3\xA9", Kind::Wiki, "\xC3\xA9t\xC3\xA9"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(found_in(c.text), c.links) << c.text;
  // Offsets count bytes, not characters: caf takes 3, the accented letter 2, the space 1 and the
  // brackets 2, so x starts at 8 and ends at 9.
  auto offsets = find_links("caf\xC3\xA9 [[x]]");
  ASSERT_EQ(offsets.size(), 1u);
  EXPECT_EQ(offsets[0].start, 8u);
  EXPECT_EQ(*offsets[0].span_end, 9u);
}

TEST(VaultLinks, Retargeted) {
  EXPECT_EQ(masked_text("plain", {}), "plain");
  // One \x01 stands for the whole wiki span, label included, but for just the target of a Markdown
  // link.
  EXPECT_EQ(masked_text("a [[B|c]] [x](y.md)", find_links("a [[B|c]] [x](y.md)")), "a [[\x01]] [x](\x01)");
  // An empty list means that no target changed. It differs from nullopt, which means that the
  // texts differ outside the masked parts.
  EXPECT_EQ(retargeted("same [[A]]", "same [[A]]"), std::vector<Retargeted>{});

  // Both texts mask to the same string, so the links can be paired by position. Keep is equal on
  // both sides and is left out of the result.
  auto one = retargeted("see [[Old|Label]] and [[Keep]]", "see [[New|Label]] and [[Keep]]");
  ASSERT_TRUE(one.has_value());
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].from.target, "Old");
  EXPECT_EQ((*one)[0].to.target, "New");
  // A wiki label change stays inside the mask; a Markdown label does not.
  EXPECT_EQ(retargeted("[[A|x]]", "[[A|y]]"), std::vector<Retargeted>{});
  EXPECT_EQ(retargeted("[x](a.md)", "[y](a.md)"), std::nullopt);
  // An added link changes the masked text as well, so links are never paired across a different
  // count here.
  EXPECT_EQ(retargeted("[[A]]", "[[A]] [[B]]"), std::nullopt);
  EXPECT_EQ(retargeted("x [[A]]", "y [[A]]"), std::nullopt);
  // A canvas value inside a wiki link is masked with it.
  EXPECT_EQ(masked_text(R"([["file":"a"]] b)", find_links(R"([["file":"a"]] b)")), "[[\x01\x01]] b");
}

TEST(VaultLinks, Extension) {
  struct Case {
    const char* path;
    const char* extension;
  };
  // A dot counts only in the last path part and not at its start, and the letters keep their case.
  // A trailing dot gives an empty extension.
  const Case cases[] = {{".hidden", ""}, {"folder.old/readme", ""}, {"archive.tar.gz", "gz"},
                        {"name.", ""},   {"a/b.MD", "MD"},          {"x", ""}};
  for (const Case& c : cases) EXPECT_EQ(extension(c.path), c.extension) << c.path;
}

TEST(VaultLinks, FindNote) {
  // Note paths carry no .md, so photo.png and Version 1.2 are notes whose names happen to hold a
  // dot.
  const std::vector<std::string> notes = {"Archive/Plan", "Inbox",   "Projects/Plan", "Projects/Sub/Note",
                                          "My Plan",      "Plan",    "Version 1.2",   "photo.png",
                                          "A/x/Deep",     "B/x/Deep"};
  struct Case {
    std::string target;
    Kind kind;
    std::string from;
    std::optional<NoteFound> found;
  };
  // A bare name prefers a note in the linking note's own folder: plan from Projects/Other gives
  // Projects/Plan, from Archive/x Archive/Plan. A partial path must match whole folder names, so
  // rojects/plan finds nothing. Markdown targets are percent-decoded and need .md, and a decoded
  // byte that is not valid UTF-8 finds nothing. Climbing above the vault's top stops at the top.
  const Case cases[] = {
      {"plan", Kind::Wiki, "Projects/Other", NoteFound{"Projects/Plan", false, {"Projects/Plan"}}},
      {"plan", Kind::Wiki, "Archive/x", NoteFound{"Archive/Plan", false, {"Archive/Plan"}}},
      {"Plan.MD", Kind::Wiki, "Inbox", NoteFound{"Plan", false, {"Plan"}}},
      {"Plan.pdf", Kind::Markdown, "Inbox", std::nullopt},
      {"photo.png", Kind::Markdown, "Inbox", std::nullopt},
      {"photo.png", Kind::Wiki, "Inbox", NoteFound{"photo.png", false, {"photo.png"}}},
      {"Version 1.2", Kind::Wiki, "Inbox", NoteFound{"Version 1.2", false, {"Version 1.2"}}},
      {" My%20Plan.md ", Kind::Markdown, "Inbox", NoteFound{"My Plan", false, {"My Plan"}}},
      {"My%FFPlan.md", Kind::Markdown, "Inbox", std::nullopt},
      {"../Plan.md", Kind::Markdown, "Projects/Sub/Note",
       NoteFound{"Projects/Plan", false, {"Projects/Plan"}}},
      {"../../../Plan.md", Kind::Markdown, "Inbox", NoteFound{"Plan", false, {"Plan"}}},
      {"./Note.md", Kind::Markdown, "Projects/Sub/Other",
       NoteFound{"Projects/Sub/Note", false, {"Projects/Sub/Note"}}},
      {"x/deep", Kind::Wiki, "Inbox", NoteFound{"A/x/Deep", true, {"A/x/Deep", "B/x/Deep"}}},
      {"projects/plan", Kind::Wiki, "Inbox", NoteFound{"Projects/Plan", false, {"Projects/Plan"}}},
      {"rojects/plan", Kind::Wiki, "Inbox", std::nullopt},
      {R"(Plan.md)", Kind::Canvas, "Board.canvas", NoteFound{"Plan", false, {"Plan"}}},
      {"Nothing", Kind::Wiki, "Inbox", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_note(c.target, c.kind, c.from, notes), c.found) << c.target;

  // Without a note at the top, the shorter path wins and the answer is ambiguous.
  const std::vector<std::string> two = {"Projects/Plan", "Archive/Plan", "Inbox"};
  // Archive/Plan has 12 bytes and Projects/Plan 13, so the first is chosen, while the candidates
  // keep the order of the list.
  EXPECT_EQ(find_note("plan", Kind::Wiki, "Inbox", two),
            (NoteFound{"Archive/Plan", true, {"Projects/Plan", "Archive/Plan"}}));
  const std::vector<std::string> same = {"Zz/Plan", "Aa/Plan"};
  // Both paths are 7 bytes long, so the first in the list wins, not the first by alphabet.
  EXPECT_EQ(find_note("plan", Kind::Wiki, "Inbox", same),
            (NoteFound{"Zz/Plan", true, {"Zz/Plan", "Aa/Plan"}}));
}

// The vault of the rewrite table: "Plan" has moved to "Ideas/Plan 2" and a stub stays at "Plan".
TEST(VaultLinks, RewriteLinksAfterAMove) {
  const std::vector<std::string> notes = {"Archive/Other", "Ideas/Plan 2",  "Inbox",
                                          "Plan",          "Projects/Plan", "Projects/Sub/Note"};
  // With a second note called Plan 2, the bare name no longer points to one note, and the rewrite
  // must write the whole path.
  std::vector<std::string> shared_notes = notes;
  shared_notes.push_back("Elsewhere/Plan 2");
  struct Case {
    std::string text;
    std::string from;
    bool shared;
    std::string rewritten;
    // Changed counts replaced targets. Unclear counts links left alone because the old name could
    // also have meant another note.
    uint32_t changed;
    uint32_t unclear;
  };
  // In the first row the wiki link gets the short name Plan 2 and keeps its heading and label,
  // while the Markdown link gets the full path with its space as %20; that makes 2 changes. Inside
  // angle brackets the space stays as it is.
  const Case cases[] = {
      {"see [[Plan#Goals|the plan]] and [x](Plan.md)", "Inbox", false,
       "see [[Plan 2#Goals|the plan]] and [x](Ideas/Plan%202.md)", 2, 0},
      {"see [[Plan#Goals|the plan]]", "Inbox", true, "see [[Ideas/Plan 2#Goals|the plan]]", 1, 0},
      {"[[plan.md]] and ![[Plan]]", "Inbox", false, "[[Plan 2.md]] and ![[Plan 2]]", 2, 0},
      {"[[/Plan]] [[Other/Plan]]", "Inbox", false, "[[/Plan]] [[Other/Plan]]", 0, 0},
      // From a subfolder of Projects both "Plan" and "Projects/Plan" fit the bare name; "../Plan.md"
      // is the whole path of the one that did not move.
      {"[[Plan]] [a](../Plan.md) [b](../../Plan.md)", "Projects/Sub/Note", false,
       "[[Plan]] [a](../Plan.md) [b](../../Plan.md)", 0, 2},
      {"[a](./Plan.md) [b](<Plan.md>) [c](Plan.md#Top)", "Inbox", false,
       "[a](Ideas/Plan%202.md) [b](<Ideas/Plan%202.md>) [c](Ideas/Plan%202.md#Top)", 3, 0},
      {"[[Plan]]", "Projects/Other", false, "[[Plan]]", 0, 0},
      // From Archive the bare name is ambiguous: Plan and Projects/Plan both fit.
      {"[[Plan]]", "Archive/Other", false, "[[Plan]]", 0, 1},
      {"[[Ideas/Plan 2]] [[Inbox]]", "Archive/Other", false, "[[Ideas/Plan 2]] [[Inbox]]", 0, 0},
      {R"({"nodes":[{"type":"file","file":"Plan.md"},{"type":"file","file":"Inbox.md"}]})", "Board.canvas",
       false, R"({"nodes":[{"type":"file","file":"Ideas/Plan 2.md"},{"type":"file","file":"Inbox.md"}]})", 1,
       0},
  };
  for (const Case& c : cases) {
    const auto& list = c.shared ? shared_notes : notes;
    Repointed out = rewrite_links(c.text, c.from, "Plan", "Ideas/Plan 2", list);
    EXPECT_EQ(out, (Repointed{c.rewritten, c.changed, c.unclear})) << c.text;
    // Every link the rewrite touched now leads to the new note.
    std::vector<NoteLink> before = find_links(c.text);
    std::vector<NoteLink> after = find_links(out.text);
    // A rewrite replaces targets in place, so the same index is the same link before and after.
    // The loop below relies on equal sizes.
    ASSERT_EQ(before.size(), after.size()) << c.text;
    for (size_t i = 0; i < after.size(); ++i) {
      // Untouched links may rightly lead to other notes or to none.
      if (before[i].target == after[i].target) continue;
      auto found = find_note(after[i].target, after[i].kind, c.from, list);
      ASSERT_TRUE(found.has_value()) << out.text;
      EXPECT_EQ(found->path, "Ideas/Plan 2") << out.text;
    }
  }
}

TEST(VaultLinks, RewrittenCanvasesStayJson) {
  const std::vector<std::string> notes = {"Plan", "Odd \"name\\ \x01"};
  std::string canvas = R"({"nodes":[{"id":"1","type":"file","file":"Plan.md"}],"edges":[]})";
  Repointed out = rewrite_links(canvas, "Board.canvas", "Plan", "Odd \"name\\ \x01", notes);
  EXPECT_EQ(out.text,
            "{\"nodes\":[{\"id\":\"1\",\"type\":\"file\",\"file\":\"Odd \\\"name\\\\ \\u0001.md\"}],"
            "\"edges\":[]}");
  EXPECT_EQ(out.changed, 1u);
  // The skip comes after the text comparison, so that part is checked on machines without Python
  // too.
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/python3";
  store::TempFolder temp;
  temp.make_file("Board.canvas", out.text);
  // The tool exits with an error on malformed JSON, and then ok is not printed.
  auto answer = vova_testing::command_output("/usr/bin/python3 -m json.tool " + temp.path() +
                                             "/Board.canvas >/dev/null 2>&1 && echo ok");
  EXPECT_EQ(answer, "ok\n");
}

TEST(VaultLinks, RewriteLeavesNestedTargetsWhole) {
  // A canvas value inside a wiki link: only one of the two overlapping targets is replaced.
  const std::vector<std::string> notes = {"Plan", "x"};
  // The canvas target Plan.md lies inside the wiki target, so replacing both would apply offsets
  // to text already changed.
  std::string text = R"([["file":"Plan.md"]])";
  Repointed out = rewrite_links(text, "Inbox", "Plan", "New", notes);
  EXPECT_EQ(out.changed, 1u);
  EXPECT_EQ(out.text, R"([["file":"New.md"]])");
}

TEST(VaultLinks, VaultFilesListsATemporaryVault) {
  // The entries cover dot files, dot folders, upper-case extensions, a picture, an empty folder
  // and links. Vovadavare2 shows that the left-out folder is matched by its whole name, not as a
  // prefix.
  store::TempFolder vault;
  vault.make_file(".obsidian/app.json", "{}");
  vault.make_file(".hidden.md");
  vault.make_file("Readme.MD");
  vault.make_file("Board.Canvas");
  vault.make_file("Projects/Plan.md");
  vault.make_file("Projects/.draft.md");
  vault.make_file("Projects/photo.png");
  vault.make_file("Vovadavare/Sheet.md");
  vault.make_file("Vovadavare/Sub/Deep.md");
  vault.make_file("Vovadavare2/Kept.md");
  vault.make_file("Zed/b.canvas");
  vault.make_folder("Empty");
  // Were this link followed, Projects/Plan would be listed a second time as Linked/Plan.
  ASSERT_EQ(symlink((vault.path() + "/Projects").c_str(), (vault.path() + "/Linked").c_str()), 0);
  ASSERT_EQ(symlink((vault.path() + "/Projects/Plan.md").c_str(), (vault.path() + "/Alias.md").c_str()), 0);

  vault::DiskFileSystem disk;
  VaultFiles files = vault_files(disk, vault.path(), std::string("Vovadavare"));
  // The link to a folder is not followed; the link to a note counts as a note.
  EXPECT_EQ(files.notes, (std::vector<std::string>{"Alias", "Projects/Plan", "Readme", "Vovadavare2/Kept"}));
  // Canvases keep their extension as it is spelled, while notes lose theirs. Both lists come out
  // sorted.
  EXPECT_EQ(files.canvases, (std::vector<std::string>{"Board.Canvas", "Zed/b.canvas"}));
  VaultFiles all = vault_files(disk, vault.path(), std::nullopt);
  // Without a folder to leave out, the two notes under Vovadavare join the four above.
  EXPECT_EQ(all.notes.size(), 6u);
  // A folder that does not exist gives an empty listing.
  EXPECT_EQ(vault_files(disk, vault.path() + "/missing", std::nullopt), VaultFiles{});
}

}  // namespace vault_links_test
}  // namespace core::links
