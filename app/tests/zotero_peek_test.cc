/*
 * Checks the peek without a web view, in two halves. The first builds page() from hand-made cards,
 * children and neighbours and looks for exact pieces of HTML in the string, along with the helpers
 * sanitize and displayDate. The second runs Details against a fake source that queues its replies,
 * so a test decides when Zotero answers and what happens in between. There, Details renders once
 * from the saved card, asks for the item, then for its children and surroundings, and reports to
 * an Owner that logs each callback as a line of text.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <deque>

#include "app/outsidehooks/OutsideHooks.h"
#include "app/tests/qt_support.h"
#include "app/zoteropeek/Details.h"
#include "app/zoteropeek/PeekPage.h"
#include "core/cite/record_json.h"
#include "core/notes/open_links.h"
#include "service/zotero.h"

namespace zoteropeek {
namespace zotero_peek_test {

using sheets::Card;

bool has(const std::string& page, const std::string& part) { return page.find(part) != std::string::npos; }

Card paperCard(const std::string& title) {
  Card card;
  card.kind = Card::Kind::paper;
  card.title = title;
  return card;
}

// The address holds an & and the DOI a <, so any test that shows them also shows whether they were
// escaped. The two people cover both forms of a name: first and last apart, or one single name as
// the fourth value.
core::cite::Record article(const std::string& title) {
  core::cite::Record r;
  r.type = "journalArticle";
  r.fields = {{"title", title}, {"url", "https://example.org/a?x=1&y=2"}, {"DOI", "10.1/x<y"}};
  r.people = {{"author", std::string("Ada"), std::string("Lovelace"), std::nullopt},
              {"editor", std::nullopt, std::nullopt, std::string("Board & Co")}};
  return r;
}

// The card carries its record in serialized form, so page() has to read it back before it can show
// any field.
Card withRecord(const std::string& title, const core::cite::Record& record) {
  Card card = paperCard(title);
  card.record = record.serialize();
  return card;
}

// The inputs of page() with quiet defaults: a fresh status, which prints no status line, no
// children, no neighbours and no PDF. A test sets what it is about and calls of(). The sheet
// lookup given here finds nothing, and the DOI resolver is a made-up host, so a DOI link can be
// told from a plain address.
struct Built {
  std::vector<zotero::Child> children;
  zotero::Around around;
  Status status{Status::Kind::fresh, {}};
  bool hasPDF = false;
  std::string of(const Card& card) const {
    return page({card, children, around, status, hasPDF, "https://doi.example/",
                 [](const std::string&) { return std::optional<std::string>(); }});
  }
};

zotero::Child note(const std::string& html) { return {"N1", service::ZoteroNote{"N1", html}}; }
// The last two arguments decide how the page lists the attachment: a web link becomes a link, and
// file without a web link becomes plain text marked as being in Zotero.
zotero::Child attachment(const std::string& title, std::optional<std::string> type,
                         std::optional<std::string> link, bool file) {
  return {"A1", service::ZoteroAttachment{"A1", title, std::move(type), std::move(link), file}};
}

// --- the page -------------------------------------------------------------------------------------

TEST(ZoteroPeekPage, ACardWithoutARecordShowsWhatItSaved) {
  Card card = paperCard("Saved Title");
  card.site = "Nature";
  card.detail = "vol. 3";
  card.byline = "A. Writer";
  // Four lines, of which one is empty and one holds just spaces and a tab. Both are dropped, so
  // two paragraphs are expected.
  card.summary = "First line.\n\n   \t\nSecond line.";
  Built b;
  // A default Status is the one that is still asking, unlike Built's own default of fresh.
  b.status = Status{};
  std::string shown = b.of(card);
  EXPECT_TRUE(has(shown, "<h1 class=\"title\">Saved Title</h1><p class=\"kind\">A. Writer</p>"));
  EXPECT_TRUE(has(shown, "<p class=\"status\">Saved with the card · asking Zotero…</p>"));
  EXPECT_TRUE(has(shown,
                  "<table class=\"properties\"><tr><th>Published in</th><td>Nature</td></tr>"
                  "<tr><th>Details</th><td>vol. 3</td></tr></table>"));
  EXPECT_TRUE(has(shown, "<h2>Abstract</h2><p>First line.</p><p>Second line.</p>"));
  EXPECT_TRUE(shown.starts_with("<!doctype html><html><head><meta charset=\"utf-8\"><style>"));
  EXPECT_TRUE(shown.ends_with("</body></html>"));

  // Nothing to say: an empty kind line and no table.
  Card bare = paperCard("Bare");
  // The kind line stays in the page even when empty, while the table, the status and the abstract
  // leave out their markup altogether.
  std::string plain = Built{}.of(bare);
  EXPECT_TRUE(has(plain, "<p class=\"kind\"></p>"));
  EXPECT_FALSE(has(plain, "<table"));
  EXPECT_FALSE(has(plain, "class=\"status\""));
  EXPECT_FALSE(has(plain, "<h2>Abstract"));
}

TEST(ZoteroPeekPage, TheStatusLineSaysWhereTheDetailsComeFrom) {
  struct Case {
    // A case without a line expects no status element at all, not an empty one. The text of an
    // away status is free text, so its brackets and quotes must come out escaped.
    Status status;
    std::optional<std::string> line;
  } cases[] = {
      {Status{}, "<p class=\"status\">Saved with the card · asking Zotero…</p>"},
      {Status::away("Saved with the card · <Zotero> said \"no\""),
       "<p class=\"status\">Saved with the card · &lt;Zotero&gt; said &quot;no&quot;</p>"},
      {Status{Status::Kind::fresh, {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    Built b;
    b.status = c.status;
    std::string shown = b.of(paperCard("T"));
    if (c.line)
      EXPECT_TRUE(has(shown, *c.line)) << *c.line;
    else
      EXPECT_FALSE(has(shown, "class=\"status\""));
  }
}

TEST(ZoteroPeekPage, ARecordGivesItsRowsInOrder) {
  core::cite::Record r = article("Record Title");
  // The text is escaped and its newline becomes a <br>, in a way that leaves the <br> itself as
  // markup.
  r.fields["extra"] = "First <line>\nSecond line";
  // A value that doesn't parse as a date is shown as it stands instead of being dropped.
  r.fields["accessDate"] = "not a date";
  r.added = "2024-03-05T10:20:30Z";
  r.tags = {"a&b", "it's"};
  std::string shown = Built{}.of(withRecord("Card Title", r));
  EXPECT_TRUE(has(shown, "<p class=\"kind\">Journal Article · Ada Lovelace</p>"));
  // The fixed rows in their order, the fields between the people and the dates.
  const std::string ordered[] = {
      "<tr><th>Item Type</th><td>Journal Article</td></tr>",
      "<tr><th>Title</th><td>Record Title</td></tr>",
      "<tr><th>Author</th><td>Ada Lovelace</td></tr>",
      "<tr><th>Editor</th><td>Board &amp; Co</td></tr>",
      "<td>not a date</td>",
      "<tr><th>Date Added</th><td>",
  };
  // Each part is searched from the start of the page, and its position may not lie before that of
  // the part found previously. Searching onward from the last hit would report a misplaced row as
  // missing, not as out of order.
  size_t at = 0;
  for (const auto& part : ordered) {
    size_t found = shown.find(part);
    ASSERT_NE(found, std::string::npos) << part;
    EXPECT_GE(found, at) << part;
    at = found;
  }
  // The DOI shows both uses of the value: behind the resolver's address in the link and alone as
  // the text, escaped in both places.
  for (const char* field :
       {"<td><a href=\"https://doi.example/10.1/x&lt;y\">10.1/x&lt;y</a></td>",
        "<td><a href=\"https://example.org/a?x=1&amp;y=2\">https://example.org/a?x=1&amp;y=2</a></td>",
        "<td>First &lt;line&gt;<br>Second line</td>"})
    EXPECT_TRUE(has(shown, field)) << field;
  EXPECT_FALSE(has(shown, "2024-03-05T10:20:30Z"));  // shown as a date
  EXPECT_TRUE(
      has(shown, "<h2>Tags</h2><p><span class=\"tag\">a&amp;b</span> <span class=\"tag\">it's</span></p>"));
}

TEST(ZoteroPeekPage, TheTitleRowShowsOnlyWhatTheHeadingDoesNot) {
  core::cite::Record lawCase;
  lawCase.type = "case";
  lawCase.fields = {{"caseName", "Same"}};
  // A title equal to the heading is left out, and a different one keeps its row. The case's name
  // equals its heading too and yet keeps its row, so the omission goes by the title field and not
  // by any matching value.
  struct Case {
    Card card;
    std::optional<std::string> row;
  } cases[] = {
      {withRecord("Record Title", article("Record Title")), std::nullopt},
      {withRecord("Other", article("Record Title")), "<tr><th>Title</th><td>Record Title</td></tr>"},
      {withRecord("Same", lawCase), "<td>Same</td></tr>"},
  };
  for (const auto& c : cases) {
    std::string shown = Built{}.of(c.card);
    if (c.row)
      EXPECT_TRUE(has(shown, *c.row)) << c.card.title;
    else
      EXPECT_FALSE(has(shown, "<td>Record Title</td>")) << c.card.title;
  }
}

TEST(ZoteroPeekPage, TheCardsSummaryComesBeforeTheRecordsAbstract) {
  core::cite::Record r = article("T");
  r.fields["abstractNote"] = "From the record";
  Card card = withRecord("T", r);
  EXPECT_TRUE(has(Built{}.of(card), "<h2>Abstract</h2><p>From the record</p>"));
  // An empty summary still counts as given: it hides the abstract instead of falling back to the
  // record's. Just an absent summary, as in the check before, lets the record's through.
  card.summary = "";
  EXPECT_FALSE(has(Built{}.of(card), "Abstract"));
  // The line holding a tab is dropped, but the spaces around the words of the other lines are
  // kept.
  card.summary = "  indented\n\t\nlast ";
  EXPECT_TRUE(has(Built{}.of(card), "<h2>Abstract</h2><p>  indented</p><p>last </p>"));
}

TEST(ZoteroPeekPage, OutsideNamesNeverMakeMarkup) {
  core::cite::Record r;
  // Type, field name and role are all unknown names here, so they can't be replaced by known
  // labels and their own text has to be escaped.
  r.type = "<b>odd\"type";
  r.fields = {{"<i>field", "v"}};
  r.people = {{"<u>role", std::nullopt, std::nullopt, std::string("P")}};
  r.tags = {"<script>alert(1)</script>"};
  Card card = withRecord("A & B <c> \"d\" 'e'", r);
  Built b;
  b.status = Status{Status::Kind::fresh, {}};
  b.around.collections = {{"K\"1", "Top / <Sub>"}};
  // The second key doesn't have the form of an item key, so its title is listed as plain text
  // without a link. Its empty detail also leaves out the soft part after the title.
  b.around.related = {{"ABCD1234", "Rel <t>", "Line & co"}, {"not a key/..", "Bad key", ""}};
  std::string shown = b.of(card);
  EXPECT_TRUE(has(shown, "<h1 class=\"title\">A &amp; B &lt;c&gt; &quot;d&quot; 'e'</h1>"));
  // The page's own markup uses none of these tags, so finding one would mean that a name got
  // through unescaped.
  for (const char* raw : {"<b>", "<i>", "<u>", "<script>", "<Sub>", "<t>"})
    EXPECT_FALSE(has(shown, raw)) << raw;
  EXPECT_TRUE(has(shown, "<span class=\"tag\">&lt;script&gt;alert(1)&lt;/script&gt;</span>"));
  EXPECT_TRUE(has(shown,
                  "<h2>Collections</h2><ul><li><a href=\"zotero://select/library/collections/K&quot;1\">"
                  "Top / &lt;Sub&gt;</a></li></ul>"));
  EXPECT_TRUE(
      has(shown,
          "<h2>Related</h2><ul><li><a href=\"zotero://select/library/items/ABCD1234\">Rel &lt;t&gt;</a> "
          "<span class=\"soft\">· Line &amp; co</span></li><li>Bad key</li></ul>"));
}

TEST(ZoteroPeekPage, NotesLoseScriptsFramesFormsAndScriptLinks) {
  // The cases fix the limits of the cleaning. A closed script or iframe goes with its contents, an
  // unclosed script loses just its opening tag, and a stray closing button tag stays. Names match
  // in any letter case but as whole words, so scripts is kept. Handlers go whether quoted or bare,
  // and a javascript address takes its attribute with it but leaves the element. A tag that never
  // reaches its > is left alone.
  struct Case {
    std::string html;
    std::string shown;
  } cases[] = {
      {"<p>a</p><script>evil()</script><p>b</p>", "<p>a</p><p>b</p>"},
      {"<P>a</P><SCRIPT type=x>\nevil()\n</Script >z", "<P>a</P>z"},
      {"<iframe src=\"https://x\">inside</iframe>kept", "kept"},
      {"<style>p{}</style><form><input name=a></form>text", "text"},
      {"<p onclick=\"go()\" ONMOUSEOVER='x' onload=bare>t</p>", "<p>t</p>"},
      {"<a href=\"javascript:alert(1)\">l</a><img src=javascript:x>", "<a>l</a><img>"},
      {"<meta http-equiv=\"refresh\" content=\"0;url=https://x\"><p>m</p>", "<p>m</p>"},
      {"<script>never closed <p>rest</p>", "never closed <p>rest</p>"},
      {"<scripts>not one</scripts>", "<scripts>not one</scripts>"},
      {"<base href=\"https://x/\"><link rel=x><button>b</button>", "b</button>"},
      {"<p>no tag closes <script", "<p>no tag closes <script"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize(c.html), c.shown) << c.html;

  // Many openings that never close leave the rest as it was.
  std::string many;
  // None of these 4,000 openings has a > or a closing tag, so none is removed. The paragraph at
  // the end is cut off inside its attribute, and there the handler does go, leaving <p.
  for (int i = 0; i < 2000; ++i) many += "<iframe <script x";
  EXPECT_EQ(sanitize(many + "<p onclick=\"x"), many + "<p");

  Built b;
  // The cleaning also has to take place on the way into the page, not just when sanitize is called
  // directly. The attachment beside the note must not end up under the notes.
  b.children = {note("<h1>Note</h1><script>x()</script>"),
                attachment("file", std::nullopt, std::nullopt, true)};
  EXPECT_TRUE(has(b.of(paperCard("T")), "<h2>Notes</h2><div class=\"note\"><h1>Note</h1></div>"));
}

TEST(ZoteroPeekPage, AttachmentsListWhatCanBeReachedFromHere) {
  auto pdf = attachment("Full Text PDF", "application/pdf", std::nullopt, true);
  auto web = attachment("Snapshot <1>", "text/html", "https://example.org/s?a=1&b=2", false);
  // A file address isn't offered as a link, but file is set, so the entry still appears as being
  // in Zotero.
  auto elsewhere = attachment("Linked", std::nullopt, "file:///home/x.pdf", true);
  // With neither a file nor a web address there is nothing to reach, so the entry is left out of
  // the list.
  auto notFile = attachment("Nothing", std::nullopt, "zotero://x", false);
  // When the PDF can be read here, a single link to it takes the place of the PDF attachment's own
  // entry, and the snapshot follows as a web link. Without that, the same attachment is listed by
  // its title.
  struct Case {
    bool hasPDF;
    std::vector<zotero::Child> children;
    std::string list;
  } cases[] = {
      {true,
       {pdf, web},
       "<h2>Attachments</h2><ul><li><a href=\"vunkozotero://pdf\">Read its PDF here</a></li>"
       "<li><a href=\"https://example.org/s?a=1&amp;b=2\">Snapshot &lt;1&gt;</a></li></ul>"},
      {false, {pdf}, "<ul><li>Full Text PDF <span class=\"soft\">· in Zotero</span></li></ul>"},
      {false, {elsewhere, notFile}, "<ul><li>Linked <span class=\"soft\">· in Zotero</span></li></ul>"},
  };
  for (const auto& c : cases) {
    Built b;
    b.hasPDF = c.hasPDF;
    b.children = c.children;
    EXPECT_TRUE(has(b.of(paperCard("T")), c.list)) << c.list;
  }
  // With its single entry left out, the section loses its heading too.
  Built none;
  none.children = {notFile};
  EXPECT_FALSE(has(none.of(paperCard("T")), "Attachments"));
}

TEST(ZoteroPeekPage, TheSheetAnItemCameFromIsNamedWhenFound) {
  core::cite::Record r = article("T");
  std::string link = core::notes::web_open_link(core::Uuid::random(), core::Uuid::random());
  // The sheet's link is stored inside the record's extra field, behind this label, and page() has
  // to find it there.
  r.fields["extra"] = "Vovadavare: " + link;
  Card card = withRecord("T", r);
  std::vector<zotero::Child> none;
  zotero::Around empty;
  // The lookup gives the title just for the exact link, so a link that was altered on its way out
  // of the extra field would get the fallback words and fail the first check.
  auto shown = [&](std::optional<std::string> title) {
    return page({card, none, empty, Status{Status::Kind::fresh, {}}, false, "https://doi.org/",
                 [&](const std::string& asked) { return asked == link ? title : std::nullopt; }});
  };
  EXPECT_TRUE(has(shown("Monday · Home & Work"), "<tr><th>Originated from sheet</th><td><a href=\"" +
                                                     escape(link) +
                                                     "\">Monday · Home &amp; Work</a></td></tr>"));
  EXPECT_TRUE(has(shown(std::nullopt), ">Open the sheet</a>"));
}

TEST(ZoteroPeekPage, AWholePageWithALargeNoteIsValidHTML) {
  core::cite::Record r = article("Record Title");
  r.tags = {"t"};
  r.added = "2024-03-05T10:20:30Z";
  // Large enough for every part of the page; the web view shows a 5 MB one.
  std::string large = "<p>first words</p><p>";
  while (large.size() < 200'000) large += "filler words of a long note ";
  large += "</p><p>the last words</p>";
  Built b;
  b.status = Status::away("Saved with the card · why");
  b.hasPDF = true;
  b.children = {note(large), attachment("Snapshot", "text/html", "https://example.org/s", false)};
  b.around.collections = {{"C1", "Reading"}};
  b.around.related = {{"EFGH5678", "Neighbour", "Someone 2020"}};
  QTemporaryDir dir;
  QFile file(dir.filePath("page.html"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromStdString(b.of(withRecord("Card Title", r))));
  // Closing writes out what the file still buffers. Python opens it by name and could otherwise
  // read a page that is cut short.
  file.close();
  // The strict parser raises an exception at the first parse error, which ends Python with a
  // non-zero exit code. The printed True then shows that the text on both ends of the large note
  // landed in the document.
  QProcess python;
  python.start("/usr/bin/python3",
               {"-c",
                "import sys, html5lib\n"
                "doc = html5lib.HTMLParser(strict=True).parse(open(sys.argv[1], encoding='utf-8').read())\n"
                "text = ''.join(doc.itertext())\n"
                "print('first words' in text and 'the last words' in text)",
                file.fileName()});
  ASSERT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  EXPECT_EQ(python.readAllStandardOutput().trimmed().toStdString(), "True");
}

TEST(ZoteroPeekPage, OnlyZonedISODatesAreRewritten) {
  // Just a change is expected, not a certain wording, so the test doesn't depend on how the date
  // is written. A time without a zone, or a date alone, comes back unchanged, as does text that is
  // no date.
  EXPECT_NE(displayDate("2024-03-05T10:20:30Z"), "2024-03-05T10:20:30Z");
  EXPECT_NE(displayDate("2024-03-05T10:20:30+02:00"), "2024-03-05T10:20:30+02:00");
  for (const char* kept : {"2024-03-05", "2024-03-05T10:20:30", "yesterday", ""})
    EXPECT_EQ(displayDate(kept), kept);
}

// --- the peek's details and Zotero ----------------------------------------------------------------

// Zotero answering when the test says so.
class FakeZotero final : public Source {
 public:
  // Replies not yet given, oldest first. Each one reads its answer field when it runs and not when
  // the question was asked, so a test can still change the answer in between.
  std::deque<std::function<void()>> waiting;
  // The questions in the order they came, with their arguments, including those not answered yet.
  std::vector<std::string> asked;
  zotero::Result<std::optional<zotero::Item>> itemAnswer = std::optional<zotero::Item>();
  zotero::Result<std::vector<zotero::Child>> childrenAnswer = std::vector<zotero::Child>();
  zotero::Around aroundAnswer;
  std::optional<service::ZoteroCited> cited;

  void item(const std::string& key,
            std::function<void(zotero::Result<std::optional<zotero::Item>>)> done) override {
    asked.push_back("item " + key);
    waiting.push_back([this, done] { done(itemAnswer); });
  }
  void children(const std::string& key,
                std::function<void(zotero::Result<std::vector<zotero::Child>>)> done) override {
    asked.push_back("children " + key);
    waiting.push_back([this, done] { done(childrenAnswer); });
  }
  void around(const std::optional<core::cite::Record>& record,
              std::function<void(zotero::Around)> done) override {
    // Logs the type of the record that came along, so a test can tell whether the item's record
    // was passed on or none.
    asked.push_back(record ? "around " + record->type : "around none");
    waiting.push_back([this, done] { done(aroundAnswer); });
  }
  void citation(const std::string& key, const std::string& style,
                std::function<void(std::optional<service::ZoteroCited>)> done) override {
    asked.push_back("citation " + key + " " + style);
    waiting.push_back([this, done] { done(cited); });
  }
  std::string message(const zotero::Problem& problem) const override {
    return problem.kind == zotero::Problem::Kind::busy ? "Zotero is busy" : "it failed";
  }
  zotero::Style style() const override { return {"apa", "APA"}; }
  // A reply may ask the next question, which lands at the back of the queue and is answered in the
  // same call. One call thus takes a peek through item, children and surroundings. The reply is
  // taken off the queue before it runs, so the queue is already in order when new ones arrive.
  void answerAll() {
    while (!waiting.empty()) {
      auto next = std::move(waiting.front());
      waiting.pop_front();
      next();
    }
  }
};

// Stands in for the widget that Details reports to. It draws nothing and turns each callback into
// one line of heard, so a test can compare both the calls and their order.
class Owner final : public canvas::viewers::ZoteroPeek {
 public:
  Owner() {
    onReadPDF = [this] { heard.push_back("read pdf"); };
    onOpenPage = [this](const std::string& a) { heard.push_back("page " + a); };
    onOpenSheet = [this](const std::string& a) { heard.push_back("sheet " + a); };
    onSay = [this](const std::string& t) { heard.push_back("say " + t); };
    onShowInZotero = [this](const std::string& k) { heard.push_back("zotero " + k); };
    onStickWords = [this](const std::string& w) { heard.push_back("words [" + w + "]"); };
    onUpdated = [this](const zotero::Item& i) { heard.push_back("updated " + i.title); };
  }
  void setFrame(const QRectF&) override {}
  QRectF frame() const override { return {}; }
  void focus() override {}
  std::vector<std::string> heard;
};

class ZoteroPeekDetails : public ::testing::Test {
 protected:
  ZoteroPeekDetails() {
    apptest::ensureApp();
    // The members have their initial values before this body runs, so the fake exists already and
    // the test and the peek share it.
    reach.zotero = zotero;
    reach.doiResolver = "https://doi.example/";
    reach.openOutside = [this](const std::string& a) { owner.heard.push_back("outside " + a); };
    reach.sheetTitle = [](const std::string&) { return std::optional<std::string>(); };
  }
  // Unanswered requests hold their askers, which hold the fake.
  ~ZoteroPeekDetails() override { zotero->waiting.clear(); }
  std::unique_ptr<Details> open(const Card& card, bool hasPDF = false) {
    auto made = std::make_unique<Details>(owner, card, hasPDF, reach);
    // Set before start(), because start() renders the saved card at once. Set later, that first
    // page would be missing from pages.
    made->onRender = [this](const std::string& html, const std::string& title) {
      pages.push_back(html);
      titles.push_back(title);
    };
    made->start(true);
    return made;
  }
  // The summary and the site are the card's own values, there to see which of them a fresh answer
  // replaces.
  static Card keyed(const std::string& title) {
    Card card = withRecord(title, article(title));
    card.zotero = "ABCD1234";
    card.summary = "Old summary";
    card.site = "Kept site";
    return card;
  }
  static zotero::Item freshItem() {
    core::cite::Record r = article("Fresh Title");
    r.fields["abstractNote"] = "Fresh abstract";
    // The item is made from record JSON by the service's own conversion, so its fields are filled
    // the way that code fills them and not by hand.
    auto item = service::zotero_item_from_record("ABCD1234", core::cite::record_json(r));
    EXPECT_TRUE(item.ok());
    return *item;
  }
  static std::string clipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

  std::shared_ptr<FakeZotero> zotero = std::make_shared<FakeZotero>();
  Reach reach;
  Owner owner;
  std::vector<std::string> pages, titles;
};

TEST_F(ZoteroPeekDetails, AFreshAnswerReplacesTheSavedDetails) {
  zotero->itemAnswer = std::optional<zotero::Item>(freshItem());
  zotero->childrenAnswer = std::vector<zotero::Child>{note("<p>A note</p>")};
  zotero->aroundAnswer.collections = {{"C1", "Reading"}};
  auto peek = open(keyed("Saved Title"));
  // One page exists before any reply was given: the one from the saved card, with the asking line.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(peek->status(), Status{});
  EXPECT_TRUE(has(pages.back(), kAsking));
  zotero->answerAll();
  // The record in the last question is the one from the item's answer, which is why the item has
  // to come first.
  EXPECT_EQ((std::vector<std::string>{"item ABCD1234", "children ABCD1234", "around journalArticle"}),
            zotero->asked);
  EXPECT_EQ(owner.heard, std::vector<std::string>{"updated Fresh Title"});
  EXPECT_EQ(peek->status().kind, Status::Kind::fresh);
  EXPECT_EQ(titles.back(), "Fresh Title");
  // The fresh record names no publication, so the card keeps its site, while the summary gives way
  // to the new abstract.
  EXPECT_EQ(peek->card().site, "Kept site");
  EXPECT_NE(peek->card().summary, std::optional<std::string>("Old summary"));
  EXPECT_FALSE(has(pages.back(), "class=\"status\""));
  EXPECT_TRUE(has(pages.back(), "A note"));
  EXPECT_TRUE(has(pages.back(), "Reading"));
}

TEST_F(ZoteroPeekDetails, AFailedAnswerKeepsTheCardAndSaysWhy) {
  // A Zotero that isn't running and an item that is gone have wording of their own. The other
  // problems put the source's message() behind the saved words.
  struct Case {
    zotero::Problem problem;
    std::string line;
  } cases[] = {
      {{zotero::Problem::Kind::notRunning},
       "Saved with the card · open Zotero to see its notes, attachments and any changes"},
      {{zotero::Problem::Kind::gone},
       "Deleted in Zotero · the card keeps everything it had · Export (Ctrl+E) can add it again"},
      {zotero::Problem::busy(30), "Saved with the card · Zotero is busy"},
      {{zotero::Problem::Kind::notAllowed}, "Saved with the card · it failed"},
  };
  for (const auto& c : cases) {
    zotero->itemAnswer = vova::err(c.problem);
    zotero->asked.clear();
    owner.heard.clear();
    auto peek = open(keyed("Saved Title"));
    zotero->answerAll();
    // A failed item ends the questions: neither children nor surroundings are asked for, and no
    // update is reported.
    EXPECT_EQ(zotero->asked, std::vector<std::string>{"item ABCD1234"});
    EXPECT_EQ(peek->status(), Status::away(c.line));
    EXPECT_TRUE(has(pages.back(), "<p class=\"status\">" + escape(c.line) + "</p>"));
    EXPECT_EQ(titles.back(), "Saved Title");
    EXPECT_TRUE(owner.heard.empty());
  }
}

TEST_F(ZoteroPeekDetails, MissingChildrenOrItemStillShowWhatCame) {
  zotero->itemAnswer = std::optional<zotero::Item>(freshItem());
  // Failed children don't undo the item: the status stays fresh and the surroundings are still
  // asked for and shown.
  zotero->childrenAnswer = vova::err(zotero::Problem{});
  zotero->aroundAnswer.collections = {{"C1", "Reading"}};
  zotero->aroundAnswer.related = {{"EFGH5678", "Neighbour", ""}};
  auto peek = open(keyed("Saved Title"));
  zotero->answerAll();
  EXPECT_EQ(peek->status().kind, Status::Kind::fresh);
  EXPECT_TRUE(has(pages.back(), "Reading"));
  EXPECT_TRUE(has(pages.back(), "Neighbour"));
  EXPECT_TRUE(has(pages.back(), "Fresh abstract"));

  // Zotero answered without the item: the card keeps its details.
  zotero->itemAnswer = std::optional<zotero::Item>();
  zotero->asked.clear();
  owner.heard.clear();
  auto other = open(keyed("Saved Title"));
  zotero->answerAll();
  // The card does have a record, but the question carries none, since it takes the record from the
  // answered item and there was none.
  EXPECT_EQ(zotero->asked.back(), "around none");
  EXPECT_TRUE(owner.heard.empty());
  EXPECT_EQ(other->status().kind, Status::Kind::fresh);
  EXPECT_EQ(other->card().summary, std::optional<std::string>("Old summary"));
}

TEST_F(ZoteroPeekDetails, ClosingWhileZoteroIsAskedLeavesNoTrace) {
  zotero->itemAnswer = std::optional<zotero::Item>(freshItem());
  auto peek = open(keyed("Saved Title"));
  // The item's reply is still queued when the peek goes. Running it must neither reach the
  // destroyed peek nor ask for the children, so the log stays at one question and pages at the
  // first page.
  peek.reset();
  zotero->answerAll();
  EXPECT_EQ(zotero->asked, std::vector<std::string>{"item ABCD1234"});
  EXPECT_TRUE(owner.heard.empty());
  EXPECT_EQ(pages.size(), 1u);
}

TEST_F(ZoteroPeekDetails, ACardWithoutAKeyAsksNothingAndCitesInPlainWords) {
  Card card = withRecord("Plain", article("Plain"));
  auto peek = open(card);
  EXPECT_TRUE(zotero->asked.empty());
  // With no key there is nothing to wait for, so the status is fresh from the start and no asking
  // line appears.
  EXPECT_EQ(peek->status().kind, Status::Kind::fresh);
  EXPECT_FALSE(has(pages.back(), "class=\"status\""));
  peek->showInZotero();
  peek->copyCitation();
  // Without a key, copying doesn't ask for a citation either; the plain words are on the clipboard
  // as soon as copyCitation() returns.
  EXPECT_TRUE(zotero->asked.empty());
  EXPECT_EQ(owner.heard, std::vector<std::string>{"say Citation copied"});
  EXPECT_TRUE(has(clipboardText(), "Plain")) << clipboardText();
  EXPECT_TRUE(has(clipboardText(), "https://example.org/a?x=1&y=2")) << clipboardText();
}

TEST_F(ZoteroPeekDetails, CopyCitationTakesZoterosCitationElsePlainWords) {
  auto peek = open(keyed("Keyed"));
  // Drains the opening questions first, so that the citation is the last one logged below.
  zotero->answerAll();
  zotero->cited = service::ZoteroCited{"Lovelace (2024)", "<div>Lovelace (2024)</div>"};
  owner.heard.clear();
  peek->copyCitation();
  zotero->answerAll();
  EXPECT_EQ(zotero->asked.back(), "citation ABCD1234 apa");
  EXPECT_EQ(owner.heard, std::vector<std::string>{"say Citation copied · APA"});
  EXPECT_EQ(clipboardText(), "Lovelace (2024)");
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->html().contains("<div>Lovelace (2024)</div>"));

  // No citation: the card's own line, linked to its DOI when it has no address.
  core::cite::Record r = article("Keyed");
  // With the address gone, the plain words have to end in the DOI behind the resolver's host. This
  // goes out as plain text, so its < is not escaped.
  r.fields.erase("url");
  Card card = withRecord("Keyed", r);
  card.zotero = "ABCD1234";
  auto other = open(card);
  zotero->cited.reset();
  owner.heard.clear();
  other->copyCitation();
  // The pasteboard is written even when the peek went meanwhile; only the message needs it.
  other.reset();
  zotero->answerAll();
  EXPECT_TRUE(owner.heard.empty());
  EXPECT_TRUE(has(clipboardText(), "https://doi.example/10.1/x<y")) << clipboardText();
  // Plain words carry no HTML, and the HTML of the citation copied before must not linger on the
  // clipboard.
  EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasHtml());

  auto third = open(card);
  owner.heard.clear();
  // The opening questions are still queued here and get answered along with the citation. They add
  // nothing to heard, because the item's answer is empty and so reports no update.
  third->copyCitation();
  zotero->answerAll();
  EXPECT_EQ(owner.heard,
            std::vector<std::string>{"say Citation copied, as plain words · open Zotero for it in APA"});
}

TEST_F(ZoteroPeekDetails, PickedWordsAreTrimmedAndAnythingElseIsNoWords) {
  auto peek = open(paperCard("T"));
  peek->stickWords(QVariant(QStringLiteral("\n  picked words\t\n")));
  peek->stickWords(QVariant(QString()));
  peek->stickWords(QVariant());
  // A number could be converted to the text 42, but it has to count as no words: just a real
  // string is taken. An empty result is still reported and not swallowed.
  peek->stickWords(QVariant(42));
  EXPECT_EQ(owner.heard,
            (std::vector<std::string>{"words [picked words]", "words []", "words []", "words []"}));
  peek->showInZotero();
  EXPECT_EQ(owner.heard.size(), 4u);
  auto keyedPeek = open(keyed("K"));
  keyedPeek->showInZotero();
  EXPECT_EQ(owner.heard.back(), "zotero ABCD1234");
}

TEST_F(ZoteroPeekDetails, EveryClickedLinkGoesWhereItBelongs) {
  int slid = 0;
  // The hook is global and captures a local variable, so it has to be taken back at the end of the
  // test.
  shell::openedOutsideHook = [&] { ++slid; };
  // A sheet's web link looks like any web address, so it has to be recognized before the general
  // rule that opens addresses as pages.
  std::string webOpen = core::notes::web_open_link(core::Uuid::random(), std::nullopt);
  // An empty heard means that the link is dropped without a word. The hook should run once for
  // links that leave for another program and not at all for those opened within the app or
  // dropped.
  struct Case {
    std::string link;
    std::string heard;
    bool slides;
  } cases[] = {
      {"vunkozotero://pdf", "read pdf", false},
      {"vunkozotero:anything", "read pdf", false},
      {"vovadavare://open?sheet=x", "sheet vovadavare://open?sheet=x", false},
      {webOpen, "sheet " + webOpen, false},
      {"https://example.org/page", "page https://example.org/page", false},
      {"http://example.org/", "page http://example.org/", false},
      {"mailto:a@example.org", "outside mailto:a@example.org", true},
      {"zotero://select/library/items/ABCD1234", "outside zotero://select/library/items/ABCD1234", true},
      {"obsidian://open?vault=v", "outside obsidian://open?vault=v", true},
      {"file:///etc/passwd", "", false},
      {"javascript:alert(1)", "", false},
      {"ftp://example.org/x", "", false},
  };
  auto peek = open(paperCard("T"));
  for (const auto& c : cases) {
    owner.heard.clear();
    slid = 0;
    peek->linkClicked(c.link);
    EXPECT_EQ(owner.heard, c.heard.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.heard})
        << c.link;
    EXPECT_EQ(slid, c.slides ? 1 : 0) << c.link;
  }
  shell::openedOutsideHook = nullptr;
}

}  // namespace zotero_peek_test
}  // namespace zoteropeek
