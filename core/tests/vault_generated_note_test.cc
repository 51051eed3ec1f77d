/*
 * Covers the Markdown notes written into a vault for a sheet: the generated note, the deleted and
 * renamed notes that take its place, and the standalone note. A builder makes sheets with
 * predictable ids and places, so whole texts can be compared with files kept beside the tests.
 * Smaller tests then take the parts in turn: tags, front matter, the marked block, links and
 * renames. The last one merges a fresh note with one the user has edited, where text outside the
 * markers has to survive.
 */
#include "core/vault/generated_note.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/testing/command_output.h"
#include "core/notes/open_links.h"
#include "core/tests/store_support.h"
#include "core/tests/vault_support.h"
#include "core/vault/renames.h"

namespace core::vault {
namespace vault_generated_note_test {

// Pads n to 12 digits, so id(1) ends in 000000000001. The text is 36 characters plus the closing
// zero and fits the buffer.
Uuid id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return *Uuid::parse(text);
}

const Uuid kWorkspace = *Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const Uuid kOtherSheet = *Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
// 2025-05-01 14:32:07 UTC.
constexpr double kCreated = 1746109927;

// Binary mode keeps line ends as they are, so notes are compared byte for byte. A file that cannot
// be opened gives an empty string, which then fails the comparison.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(VOVA_SOURCE_DIR) + "/core/tests/vault/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Places things one under the other so that they read in the order they were added.
class SheetBuilder {
 public:
  SheetBuilder() {
    sheet.id = id(1);
    sheet.created = kCreated;
  }

  // Overwrites the size given by the caller, so each picture is 100 by 50 and fits the spacing in
  // add.
  Uuid picture(doc::Picture picture) {
    picture.w = 100;
    picture.h = 50;
    return add(std::move(picture));
  }
  Uuid card(std::string kind, std::string title, std::optional<std::string> link, std::string site = "") {
    Card card;
    card.kind = std::move(kind);
    card.title = std::move(title);
    card.site = std::move(site);
    doc::Picture shown;
    shown.card = std::move(card);
    shown.link = std::move(link);
    return picture(std::move(shown));
  }
  // Call it right after card(), since it needs the newest node to be a picture with a card. The
  // reference points into sheet.nodes and may dangle once another node is added.
  Card& last_card() { return *sheet.nodes.back().picture()->card; }
  Uuid stroke(decltype(doc::Stroke::kind) kind) {
    doc::Stroke stroke;
    stroke.tool = "pen";
    stroke.points = {Spot{0, 0}, Spot{10, 0}};
    stroke.kind = std::move(kind);
    return add(std::move(stroke));
  }
  // A thread joins two pins, not two things, so each call makes a pin on either thing first and
  // uses up three ids.
  void thread(const Uuid& from, const Uuid& to, bool arrow, std::optional<std::string> label) {
    Uuid a = id(next_++), b = id(next_++);
    sheet.pins.push_back(PinV1{a, from, Spot{0, 0}, std::nullopt});
    sheet.pins.push_back(PinV1{b, to, Spot{0, 0}, std::nullopt});
    sheet.threads.push_back(ThreadV1{id(next_++), a, b, Rgba{}, std::move(label), arrow});
  }
  // The far end names id 9999, which no pin has. The builder counts up from 100 and stays well
  // below that.
  void lost_thread(const Uuid& from) {
    Uuid a = id(next_++);
    sheet.pins.push_back(PinV1{a, from, Spot{0, 0}, std::nullopt});
    sheet.threads.push_back(ThreadV1{id(next_++), a, id(9999), Rgba{}, std::nullopt, true});
  }

  doc::CoreSheet sheet;

 private:
  // Takes a Stroke or a Picture and answers the id of the new node, which threads and file names
  // need later.
  template <class Body>
  Uuid add(Body body) {
    Uuid node_id = id(next_++);
    // Each node starts 200 below the one before, far more than its height of 50, so reading order
    // is the order of the calls.
    double top = -200.0 * static_cast<double>(sheet.nodes.size());
    // Has to be if constexpr: the template is also built for Picture, where the calls in this
    // branch need not compile.
    if constexpr (std::is_same_v<Body, doc::Stroke>) {
      // Notes and areas carry their own size, which callers pass as 0, 0. It is set before the
      // body is moved into the node.
      if (auto* note = body.template as<doc::Note>()) {
        note->w = 100;
        note->h = 50;
      } else if (auto* area = body.template as<doc::Area>()) {
        area->w = 100;
        area->h = 50;
      }
      sheet.nodes.push_back(doc::CoreNode{node_id, 0, top, std::nullopt, std::move(body)});
    } else {
      // A picture goes in lower by its own height of 50.
      sheet.nodes.push_back(doc::CoreNode{node_id, 0, top - 50, std::nullopt, std::move(body)});
    }
    return node_id;
  }
  int next_ = 100;
};

struct Fixture {
  doc::CoreSheet sheet;
  Context context;
  FakeFileSystem files;
};

// A sheet with every kind of thing the note body tells apart.
Fixture every_kind() {
  Fixture f;
  SheetBuilder b;
  // Quotes and a bar cannot all be used in a file name, which is why the context below carries a
  // plainer spelling.
  b.sheet.name = "Field \"notes\" | spring";
  Uuid area = b.stroke(doc::Area{"Reading\nlist", 0, 0, std::nullopt});
  // A name of nothing but white space, next to an area whose name runs over two lines.
  b.stroke(doc::Area{" \n ", 0, 0, std::nullopt});
  // The context's note_links know this sheet. The next card names one they do not know, and the
  // third has no link at all.
  b.card("sheet", "Other sheet", notes::web_open_link(kWorkspace, kOtherSheet));
  b.card("sheet", "Unknown [sheet]", "vovadavare://open?sheet=cccccccc-0000-4000-8000-000000000003");
  b.card("sheet", "No link | here", std::nullopt);
  Uuid note_card = b.card("obsidian", "Plan", notes::obsidian_open_url("My Vault", "Projects/Plan.md"));
  // The vault is spelled in another case but is the same one, and the label differs from the
  // note's name. The card after it points into a different vault.
  b.card("obsidian", "Renamed label", notes::obsidian_open_url("my vault", "Top.md"));
  b.card("obsidian", "Theirs", notes::obsidian_open_url("Other Vault", "Idea.md"));
  b.card("paper", "Paper note", notes::obsidian_open_url("My Vault", "Papers/Paper.md"));
  b.card("paper", "Attention Is All You Need", "https://arxiv.org/abs/1706.03762", "arXiv");
  b.last_card().byline = "Vaswani et al.";
  b.last_card().detail = "2017";
  b.card("pdf", "Report", std::nullopt);
  b.card("page", "A [page]", "https://example.org/a", "example.org");
  // The site is itself a full address here instead of a host name.
  b.card("page", "Same site", "https://example.org/b", "https://example.org/b");
  b.card("video", "In the app", std::nullopt);
  doc::Picture plain_link;
  plain_link.link = "https://example.org/c";
  plain_link.title = "Plain link";
  b.picture(plain_link);
  doc::Picture bare_link;
  bare_link.link = "https://example.org/d";
  b.picture(bare_link);
  b.card("quote", "Book", "https://example.org/book");
  b.last_card().summary = "First line\nsecond line";
  b.card("quote", "Untold", std::nullopt);
  b.card("quote", "Noted", notes::obsidian_open_url("My Vault", "Quotes.md"));
  b.last_card().summary = "Said";
  // Has spaces at both ends and an empty line inside; the next note holds nothing but white space.
  Uuid sticky = b.stroke(doc::Note{"  Call Bob\n\nabout it  ", Rgba{}, 0, 0, std::nullopt, std::nullopt});
  b.stroke(doc::Note{" \n", Rgba{}, 0, 0, std::nullopt, std::nullopt});
  b.stroke(doc::Note{"Second note", Rgba{}, 0, 0, std::nullopt, std::nullopt});
  b.stroke(doc::Words{"Typed words", std::nullopt, std::nullopt});
  b.stroke(doc::Sticker{"star"});
  b.stroke(doc::Ink{});
  doc::Picture file;
  file.file = "docs/Budget.xlsx";
  Uuid file_id = b.picture(file);
  // Two pictures with no card, link or file name. Only the second gets a file on disk below, so
  // one is found and the other is not.
  Uuid photo = b.picture(doc::Picture{});
  Uuid jpeg = b.picture(doc::Picture{});
  b.thread(area, sticky, true, "why");
  b.thread(note_card, file_id, false, std::nullopt);
  // Its far pin does not exist, so there is no second thing to name.
  b.lost_thread(photo);

  // Moves the sheet out of the builder, so ids needed afterwards had to be kept in variables.
  f.sheet = std::move(b.sheet);
  // The folder must match the one the tests pass as the sheet's place, and the file is named after
  // the picture's id.
  f.files.paths.insert("/sheets/one/pictures/" + jpeg.to_string() + ".jpg");
  f.context.vault = "My Vault";
  f.context.embed_folder = "Sheets/attachments/Field notes - spring";
  f.context.note_name = "Field notes spring";
  f.context.workspace_name = "Reading \xE2\x80\x94 Spring 2025!";
  f.context.note_links = {{kOtherSheet, "Sheets/Other sheet"}};
  f.context.workspace = kWorkspace;
  return f;
}

// A double quote and a backslash both need escaping in YAML; the plain name is there for contrast.
const std::vector<std::string> kAliases = {"Old \"quoted\" name", "Back\\slash", "Plain"};

TEST(VaultGeneratedNote, GoldenTexts) {
  Fixture f = every_kind();
  std::string note = generated_note(f.sheet, {}, std::string("/sheets/one"), f.context, kCreated + 3600.5,
                                    true, kAliases, 7200, f.files);
  EXPECT_EQ(note, golden("generated.md"));

  std::string stamp_words = "1 June 2025";
  // Built from the note made just above, so if the generated text is wrong this comparison is
  // likely to fail with it.
  EXPECT_EQ(
      deleted_note("Field notes", f.sheet.id, f.context.workspace_name, kCreated + 86400, note, stamp_words),
      golden("deleted.md"));
  // Made again from a note that already is a deleted note: one warning, the new date.
  std::string deleted = golden("deleted.md");
  std::string again = deleted_note("Field notes", f.sheet.id, f.context.workspace_name, kCreated + 2 * 86400,
                                   deleted, "2 June 2025");
  // The first and the last match are the same place, so the warning is not stacked when the note
  // is made a second time.
  EXPECT_EQ(again.find("> [!warning]"), again.rfind("> [!warning]"));
  EXPECT_NE(again.find("deleted on 2 June 2025."), std::string::npos);
  // From the heading on the two texts must be equal; only the front matter and the warning may
  // differ.
  EXPECT_EQ(again.substr(again.find("# Field")), deleted.substr(deleted.find("# Field")));

  // No earlier note is passed as nullopt, which is a different case from an earlier note without
  // markers.
  EXPECT_EQ(deleted_note("Never written", f.sheet.id, "W", 0, std::nullopt, "today"),
            golden("deleted_unwritten.md"));
  // Without markers the whole body survives, less the writer's own lines and PNG embeds.
  std::string markerless =
      "---\ntitle: x\n---\n> first quote\n\nMine\n![[x/Sheet.PNG]]\n![[keep.jpg]]\n"
      "> [!tip] Yours from here down\n%% vovadavare:start old wording\nmid %% vovadavare:start\n";
  // The PNG embed goes although its ending is in capitals, while the JPG embed stays. The old tip
  // and the line that begins with the start marker go too. The line with the marker in its middle
  // is the user's and stays, and a new tip follows after it.
  std::string kept = deleted_note("T", f.sheet.id, "W", 0, markerless, "today");
  EXPECT_NE(kept.find("\n\nMine\n![[keep.jpg]]\nmid %% vovadavare:start\n\n> [!tip]"), std::string::npos)
      << kept;

  // The bar and the brackets in the title would end a wiki link early if they were written as they
  // are.
  EXPECT_EQ(renamed_note(f.sheet.id, "Sheets/Field notes", "Field | notes [1]", false), golden("renamed.md"));
  EXPECT_TRUE(renamed_note(f.sheet.id, "Sheets/Gone", "Gone", true)
                  .ends_with("|Gone]], and has since been deleted.\n"));

  // The same sheet without a vault context, so the standalone form can be set against the
  // generated one.
  EXPECT_EQ(notes::sheet_note(f.sheet, {}, std::string("/sheets/one"), "Field notes", std::string("pictures"),
                              f.files),
            golden("sheet_note.md"));
}

// Debian's YAML reader takes every front matter back to the values written.
TEST(VaultGeneratedNote, FrontMatterReadsAsYaml) {
  // The import prints nothing when it works, and 2>&1 brings in the error text when it does not,
  // so any output means the module cannot be used and the test is skipped.
  if (access("/usr/bin/python3", X_OK) != 0 ||
      vova_testing::command_output("/usr/bin/python3 -c 'import yaml' 2>&1") != "") {
    GTEST_SKIP() << "needs python3-yaml";
  }
  Fixture f = every_kind();
  store::TempFolder temp;
  temp.make_file("generated.md",
                 generated_note(f.sheet, {}, std::nullopt, f.context, kCreated, false, kAliases, 0, f.files));
  temp.make_file("deleted.md",
                 deleted_note("T", f.sheet.id, f.context.workspace_name, kCreated, std::nullopt, "d"));
  temp.make_file("renamed.md", renamed_note(f.sheet.id, "a/b", "c", false));
  // The text opens with the fence, so splitting on it leaves an empty piece 0 and the front matter
  // as piece 1. Sorted keys make the output independent of the order written, and YAML hands over
  // unquoted times as date objects, which JSON can print only through the default function.
  const std::string script =
      "import sys, yaml, json\n"
      "for name in sys.argv[1:]:\n"
      "    text = open(name, encoding='utf-8').read()\n"
      "    print(json.dumps(yaml.safe_load(text.split('---\\n')[1]), sort_keys=True, ensure_ascii=True, "
      "default=lambda t: t.isoformat()))\n";
  temp.make_file("read.py", script);
  // Errors from Python are joined to the output, so a reader failure shows up in the comparison
  // below.
  auto out = vova_testing::command_output(
      "cd " + temp.path() + " && /usr/bin/python3 read.py generated.md deleted.md renamed.md 2>&1");
  ASSERT_TRUE(out.has_value());
  const std::string open = notes::web_open_link(kWorkspace, f.sheet.id);
  // One JSON line for each file, in the order of the arguments. The renamed note has just the base
  // tag, because renamed_note is not given a workspace name.
  EXPECT_EQ(
      *out,
      "{\"aliases\": [\"Old \\\"quoted\\\" name\", \"Back\\\\slash\", \"Plain\"], \"open\": \"" + open +
          "\", \"sheet\": \"00000000-0000-4000-8000-000000000001\", \"tags\": [\"vovadavare\", "
          "\"vovadavare/reading-spring-2025\"], \"updated\": \"2025-05-01T14:32:07+00:00\", \"vovadavare\": "
          "\"generated\", \"workspace\": \"Reading \\u2014 Spring 2025!\"}\n"
          "{\"deleted\": \"2025-05-01T14:32:07+00:00\", \"sheet\": \"00000000-0000-4000-8000-000000000001\", "
          "\"tags\": [\"vovadavare\", \"vovadavare/reading-spring-2025\"], \"vovadavare\": \"deleted\", "
          "\"workspace\": \"Reading \\u2014 Spring 2025!\"}\n"
          "{\"sheet\": \"00000000-0000-4000-8000-000000000001\", \"tags\": [\"vovadavare\"], \"vovadavare\": "
          "\"renamed\"}\n");
}

TEST(VaultGeneratedNote, Pieces) {
  // Letters become small, a run of other characters becomes one hyphen, and hyphens at the ends
  // are dropped.
  EXPECT_EQ(note_tags("Reading \xE2\x80\x94 Spring 2025!"),
            (std::vector<std::string>{"vovadavare", "vovadavare/reading-spring-2025"}));
  // Nothing is left of this name, so there is no second tag rather than one with an empty end.
  EXPECT_EQ(note_tags("!?-- --"), std::vector<std::string>{"vovadavare"});
  // Lowering goes by Unicode rules: the capital sigma at the end of the word becomes the final
  // form. The underscore is kept.
  EXPECT_EQ(note_tags("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 my_x"),
            (std::vector<std::string>{"vovadavare", "vovadavare/\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82-my_x"}));
  // The backslash and the quote are each escaped, so the backslash already there does not end up
  // protecting the quote.
  EXPECT_EQ(quoted("a\\\"b"), "\"a\\\\\\\"b\"");

  struct Case {
    std::string note;
    std::vector<std::string> front_matter;
    size_t body_lines;
  };
  // The closing fence may have spaces around it, but three dots or a carriage return do not make
  // one. If the fence is not closed, the whole text is body, opening line included. A final line
  // break leaves one more empty line, so the third case counts 4, and an empty note counts 1.
  const Case cases[] = {
      {"---\na: 1\n --- \nbody", {"a: 1"}, 1},
      {"---\na: 1\n...\nbody", {}, 4},
      {"---\r\na: 1\r\n---\r\n", {}, 4},
      {"---\nno close", {}, 2},
      {"", {}, 1},
  };
  for (const Case& c : cases) {
    NoteSplit split = split_front_matter(c.note);
    EXPECT_EQ(split.front_matter, c.front_matter) << c.note;
    EXPECT_EQ(split.body.size(), c.body_lines) << c.note;
  }

  const std::string start(kStartMarker), end(kEndMarker);
  struct Block {
    std::string note;
    std::optional<std::string> block;
  };
  // A marker inside the front matter does not count. The start line is known by how it begins, so
  // older wording after it still matches, while the end line must match whole apart from spaces
  // around it. With several markers the block runs from the first start to the last end.
  const Block blocks[] = {
      {"---\nx: " + start + "\n---\nabove\n  " + start + "\nin\n" + end + " \nbelow",
       "  " + start + "\nin\n" + end + " "},
      {"%% vovadavare:start older words\n" + end, "%% vovadavare:start older words\n" + end},
      {start + "\n" + end + " x", std::nullopt},
      {start + "\r\n" + end + "\r\n", std::nullopt},
      {"%% vovadavare:star\n" + end, std::nullopt},
      {start + "\na\n" + start + "\nb\n" + end + "\n" + end, start + "\na\n" + start + "\nb\n" + end},
  };
  for (const Block& c : blocks) EXPECT_EQ(generated_block(c.note), c.block) << c.note;
}

TEST(VaultGeneratedNote, EmptySheetsAndUntitledOnes) {
  FakeFileSystem files;
  doc::CoreSheet empty;
  empty.id = id(1);
  empty.created = kCreated;
  Context context;
  context.vault = "V";
  context.workspace_name = "W";
  context.workspace = kWorkspace;
  std::string note = generated_note(empty, {}, std::nullopt, context, 0, false, {}, 0, files);
  // An unnamed sheet gets its heading from the time it was created.
  EXPECT_NE(note.find("\n# Sheet 2025-05-01 14.32\n\n[Open this sheet in Vovadavare]("), std::string::npos);
  EXPECT_NE(note.find(")\n\n> [!tip] Yours from here down\n"), std::string::npos);
  // The key is left out altogether when there are no aliases.
  EXPECT_EQ(note.find("aliases:"), std::string::npos);
  EXPECT_TRUE(note.ends_with("\n\n%% vovadavare:end %%\n"));
  EXPECT_EQ(notes::sheet_note(empty, {}, std::nullopt, "T", std::nullopt, files), "# T\n\n\n");
}

TEST(VaultGeneratedNote, NoteLinks) {
  const std::string plan = notes::obsidian_open_url("My Vault", "Projects/Plan.md");
  struct Case {
    std::optional<std::string> address;
    std::string label;
    std::string text;
  };
  // A wiki link needs a label only when it differs from the last part of the path. The .md ending
  // is dropped in small letters only, so Top.MD keeps it and then needs the label Top. Another
  // vault cannot be reached by a wiki link and gets an ordinary one, where a bar in the label
  // becomes a hyphen. A web address or none leaves just the label.
  const Case cases[] = {
      {plan, "Plan", "[[Projects/Plan]]"},
      {plan, "The [plan]", "[[Projects/Plan|The \\[plan\\]]]"},
      {notes::obsidian_open_url("MY VAULT", "Top"), "Top", "[[Top]]"},
      {"obsidian://open?vault=My%20Vault&file=Top.md", "Top", "[[Top]]"},
      {"obsidian://open?vault=My%20Vault&file=Top.MD", "Top", "[[Top.MD|Top]]"},
      {notes::obsidian_open_url("Else", "Top"), "a|b", "[a-b](obsidian://open?vault=Else&file=Top)"},
      {"https://example.org", "a|b", "a-b"},
      {std::nullopt, "a]b", "a\\]b"},
  };
  for (const Case& c : cases) EXPECT_EQ(note_link(c.address, c.label, "My Vault"), c.text) << c.label;
}

// A standalone note links a PDF card to the copy of its file beside it, by the name the copy took.
TEST(VaultGeneratedNote, ACardLinksTheCopyOfItsFile) {
  SheetBuilder b;
  Uuid paper = b.card("pdf", "Moss", std::nullopt);
  b.card("pdf", "Lichen", std::nullopt);
  FakeFileSystem files;
  struct Case {
    std::string copy, line;
  };
  // The target stands in angle brackets so that it may hold spaces, which means angle brackets and
  // backslashes inside it are escaped. In the visible text it is the square brackets and
  // backslashes that are. A line break becomes %0A in both, as it would break the list item.
  const Case cases[] = {
      {"pictures/Moss 2.pdf", "- Moss. [Moss 2.pdf](<pictures/Moss 2.pdf>)"},
      {"pictures/[a] <b>\\c.pdf", "- Moss. [\\[a\\] <b>\\\\c.pdf](<pictures/[a] \\<b\\>\\\\c.pdf>)"},
      {"pictures/two\nlines.pdf", "- Moss. [two%0Alines.pdf](<pictures/two%0Alines.pdf>)"},
  };
  for (const Case& c : cases) {
    // Copies are looked up by the id of the card's node, so the second card, which has no entry,
    // gets no link.
    std::string note =
        notes::sheet_note(b.sheet, {}, std::nullopt, "T", std::nullopt, files, {{paper, c.copy}});
    EXPECT_NE(note.find("\n" + c.line + "\n"), std::string::npos) << note;
    EXPECT_NE(note.find("\n- Lichen.\n"), std::string::npos) << "no copy, no link: " << note;
  }
}

TEST(VaultGeneratedNote, RenamesInASheet) {
  SheetBuilder b;
  const std::string vault_link = "obsidian://open?vault=my%20vault&file=Folder%2FNote.MD";
  Uuid both = b.card("obsidian", "Note", vault_link);
  // The picture has a title besides the card's, and a rename has to change both.
  b.sheet.nodes.back().picture()->title = "Note";
  Uuid other_case = b.card("obsidian", "Note", "obsidian://open?vault=My%20Vault&file=folder%2Fnote");
  Uuid other_vault = b.card("obsidian", "Note", "obsidian://open?vault=Else&file=folder%2Fnote");
  Uuid chained = b.card("obsidian", "A", "obsidian://open?vault=My%20Vault&file=A");
  b.card("page", "Web", "https://example.org");
  // Works on a copy, which the lookup below reads after the renames are done.
  doc::CoreSheet sheet = b.sheet;
  // The last two moves form a chain on purpose: a link to A must end at B and not run on to C.
  const std::vector<NoteMove> moves = {{"folder/note", "Moved/Renamed"}, {"A", "B"}, {"B", "C"}};
  EXPECT_TRUE(apply_renames(moves, "My Vault", sheet));
  auto picture = [&](const Uuid& which) -> const doc::Picture& {
    for (const doc::CoreNode& node : sheet.nodes) {
      if (node.id == which) return *node.picture();
    }
    throw std::logic_error("no such picture");
  };
  // The path was matched without regard to case or the .MD ending, and the vault keeps the
  // spelling it had in the link.
  EXPECT_EQ(picture(both).link, "obsidian://open?vault=my%20vault&file=Moved%2FRenamed");
  EXPECT_EQ(picture(both).card->title, "Renamed");
  EXPECT_EQ(picture(both).title, "Renamed");
  EXPECT_EQ(picture(other_case).link, "obsidian://open?vault=My%20Vault&file=Moved%2FRenamed");
  // The title follows only when it equals the name in the old link exactly. This link said note
  // and the title says Note, so it counts as the user's own wording.
  EXPECT_EQ(picture(other_case).card->title, "Note");
  EXPECT_EQ(picture(other_vault).link, "obsidian://open?vault=Else&file=folder%2Fnote");
  EXPECT_EQ(picture(chained).link, "obsidian://open?vault=My%20Vault&file=B");
  EXPECT_EQ(picture(chained).card->title, "B");

  doc::CoreSheet unlinked = SheetBuilder().sheet;
  EXPECT_FALSE(apply_renames(moves, "My Vault", unlinked));
  // Builders start from the same id and time, so two untouched sheets are equal, and this shows
  // that nothing was changed.
  EXPECT_EQ(unlinked, SheetBuilder().sheet);
}

TEST(VaultGeneratedNote, MergeKeepsTheUsersText) {
  const std::string start(kStartMarker), end(kEndMarker);
  const std::string fresh =
      "---\nvovadavare: generated\nupdated: 2\ntags: [vovadavare, vovadavare/new]\n---\n\n" + start +
      "\n# New\n" + end + "\n";
  // Over nothing but an earlier generated note: the new note itself.
  std::string earlier =
      "---\nvovadavare: generated\nupdated: 1\ntags: [vovadavare, vovadavare/new]\n---\n\n" + start +
      "\n# Old\n" + end + "\n";
  // Nothing in the earlier note is the user's, so the result is the new text byte for byte, with
  // the later updated value.
  EXPECT_EQ(merge_note(fresh, earlier), fresh);

  std::string edited =
      "---\nvovadavare: generated\nrating: 5\nupdated: 9\ntags: [Reading, vovadavare/old, "
      "VOVADAVARE]\naliases:\n  - \"A \\\"b\\\"\"\n---\nMine above  \n\n" +
      start + "\n# Old\n" + end + "\n\nMine below\n";
  // Generated keys come first with their new values, so updated is 2 and not 9. Of the old tags
  // Reading is added, vovadavare/old goes as one of the writer's own, and VOVADAVARE counts as
  // already there. The user's rating and aliases follow as they were written, and the text on both
  // sides of the block stays, trailing spaces included.
  EXPECT_EQ(merge_note(fresh, edited),
            "---\nvovadavare: generated\nupdated: 2\ntags: [vovadavare, vovadavare/new, Reading]\nrating: 5\n"
            "aliases:\n  - \"A \\\"b\\\"\"\n---\nMine above  \n\n" +
                start + "\n# New\n" + end + "\n\nMine below\n");
  // Aliases of both are merged and written quoted.
  std::string with_aliases = "---\naliases: [\"New\"]\n---\n" + start + "\n" + end;
  // The aliases new and New are the same apart from case, so the generated spelling stays and only
  // Old is added. Lines of mere white space above the block shrink to one empty line.
  EXPECT_EQ(merge_note(with_aliases, "---\naliases: [\"new\", Old]\n---\n \n\t\n" + start + "\n" + end),
            "---\naliases: [\"New\", \"Old\"]\n---\n\n" + start + "\n" + end + "\n");
  // Without an end marker there is no telling where the user's text begins again, so there is no
  // merged note to write.
  EXPECT_EQ(merge_note(fresh, "---\nx: 1\n---\n" + start + "\nno end"), std::nullopt);
  // The same answer when it is the fresh text that has no block to put in.
  EXPECT_EQ(merge_note("---\n---", earlier), std::nullopt);
  // A file without front matter gets the generated keys back.
  EXPECT_EQ(merge_note(fresh, start + "\n" + end),
            "---\nvovadavare: generated\nupdated: 2\ntags: [vovadavare, vovadavare/new]\n---\n\n" + start +
                "\n# New\n" + end + "\n");
}

}  // namespace vault_generated_note_test
}  // namespace core::vault
