// Search rows and the panel's box: the two lines of each kind, snippets, marks that ignore case
// and accents, the place line, the list's height and count, and drawings that match goldens.
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include "app/look/Paper.h"
#include "app/look/RowHighlight.h"
#include "app/search/SearchModel.h"
#include "app/search/SearchRow.h"
#include "app/search/SearchView.h"
#include "app/symbols/Symbols.h"
#include "app/tests/image_difference.h"
#include "app/tests/shell_fixture.h"

namespace search {
namespace search_rows_test {

const core::Uuid kSheet = *core::Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
// Noon on 12 December 2025, UTC.
constexpr double kDate = 1765540800;

// The common base of the entries: a kind, a place on a sheet, a thing and a date. The text fields
// stay unset, so a row shows only what the test fills in.
Entry entry(Kind kind) {
  Entry e;
  e.kind = kind;
  e.place = SheetPlace{std::nullopt, kSheet};
  e.thing = *core::Uuid::parse("01234567-89AB-CDEF-0123-456789ABCDEF");
  e.date = kDate;
  return e;
}

TEST(SearchRows, LinesOfEachKind) {
  struct Case {
    const char* name;
    Entry e;
    const char* typed;
    const char* first;
    const char* second;
  };
  auto with = [](Kind kind, auto fill) {
    Entry e = entry(kind);
    fill(e);
    return e;
  };
  // In the first case the blank lines are skipped, the next gives the first line with its leading
  // space kept, and the rest are joined with spaces: " Figs to buy", then "ripe ones soon". In the
  // picture case the typed word decides: the line with "fig" in it comes first and the other three
  // follow in their order.
  std::vector<Case> cases{
      {"note after two empty lines",
       with(Kind::note, [](Entry& e) { e.text = "\n \n Figs to buy\nripe ones\nsoon"; }), "", " Figs to buy",
       "ripe ones soon"},
      {"note of one line", with(Kind::note, [](Entry& e) { e.text = "Figs"; }), "", "Figs", ""},
      {"quote without a byline",
       with(Kind::quote,
            [](Entry& e) {
              e.text = "Less is more";
              e.title = "Essays";
              e.site = "Press";
            }),
       "", "“Less is more”", "Essays · Press"},
      {"quote without text",
       with(Kind::quote,
            [](Entry& e) {
              e.title = "Essays";
              e.byline = "Ada";
            }),
       "", "“Essays”", "— Ada · Essays"},
      {"paper with a detail",
       with(Kind::paper,
            [](Entry& e) {
              // The detail takes the place of the site: "Lee · 2019", with no "Journal". The case
              // after it has no detail, and there the site is shown.
              e.title = "Leaves";
              e.byline = "Lee";
              e.detail = "2019";
              e.site = "Journal";
            }),
       "", "Leaves", "Lee · 2019"},
      {"paper without a detail",
       with(Kind::paper,
            [](Entry& e) {
              e.title = "Leaves";
              e.site = "Journal";
            }),
       "", "Leaves", "Journal"},
      {"pdf page",
       with(Kind::pdf,
            [](Entry& e) {
              e.title = "Report";
              e.site = "Office";
              e.page = 4;
              e.text = "the figures";
            }),
       "", "Report", "Office · p. 4 · the figures"},
      {"file without a detail", with(Kind::file, [](Entry& e) { e.title = "notes"; }), "", "notes", "File"},
      {"picture by its words",
       with(Kind::picture, [](Entry& e) { e.text = "first\nsecond\nthe fig tree\nlast"; }), "fig",
       "the fig tree", "first second last"},
      {"bare picture", with(Kind::picture, [](Entry&) {}), "", "Picture", "Picture"},
      {"link without a title", with(Kind::link, [](Entry& e) { e.link = "https://www.example.org/a%20b"; }),
       "", "https://www.example.org/a%20b", "www.example.org"},
      {"video",
       with(Kind::video,
            [](Entry& e) {
              e.title = "Pruning";
              e.site = "Tube";
              e.byline = "Gardener";
              e.detail = "4:01";
            }),
       "", "Pruning", "Tube · Gardener · 4:01"},
  };
  for (const auto& c : cases) {
    auto lines = rowLines(c.e, Query::of(c.typed));
    EXPECT_EQ(lines.first.toStdString(), c.first) << c.name;
    EXPECT_EQ(lines.second.toStdString(), c.second) << c.name;
  }
  // These pick cases by position: 0 is the first note and 2 the first quote. A case put in before
  // them would shift the indexes.
  EXPECT_EQ(rowLines(cases[0].e, Query::of("")).face, LineFace::handwritingBold);
  EXPECT_EQ(rowLines(cases[2].e, Query::of("")).face, LineFace::serifItalic);
}

TEST(SearchRows, SnippetsBeginNearTheFirstWord) {
  // Both sides of the limit: with 40 characters before the word the text is kept whole; with 41 it
  // is cut to the last 24 before the word, with "…" in front.
  QString before40 = QString(40, u'a'), before41 = QString(41, u'a');
  auto early = snippet(before40 + "zebra", Query::of("zebra"));
  EXPECT_EQ(*early, before40 + "zebra");
  auto late = snippet(before41 + "zebra", Query::of("zebra"));
  EXPECT_EQ(*late, "…" + QString(24, u'a') + "zebra");
  // Characters as a reader counts them: an emoji (two UTF-16 units) or a letter with a combining
  // accent is one, and the cut never splits one.
  auto repeated = [](const QString& one, int n) { return one.repeated(n); };
  const QString leaf = QStringLiteral("🍃"), accented = QStringLiteral("e\u0301");
  // 20 leaves and 20 letters are 40 characters but 60 UTF-16 units, so a count of units would cut
  // this text.
  EXPECT_EQ(*snippet(repeated(leaf, 20) + repeated("a", 20) + "zebra", Query::of("zebra")),
            repeated(leaf, 20) + repeated("a", 20) + "zebra");
  // 30 + 11 = 41 characters, one over the limit. The 24 kept before the word are the 11 letters
  // and the last 13 leaves.
  EXPECT_EQ(*snippet(repeated(leaf, 30) + repeated("a", 11) + "zebra", Query::of("zebra")),
            "…" + repeated(leaf, 13) + repeated("a", 11) + "zebra");
  EXPECT_EQ(*snippet(repeated(accented, 41) + "zebra", Query::of("zebra")),
            "…" + repeated(accented, 24) + "zebra");
  EXPECT_EQ(*snippet(QStringLiteral("  a\n\n b\t c  "), Query::of("")), "a b c");
  // Unicode's spaces and line ends too: a line separator left in would break the row's one line.
  EXPECT_EQ(*snippet(QStringLiteral("a\u00a0\u00a0b\u2028c\u0085d\u3000e"), Query::of("")), "a b c d e");
  EXPECT_FALSE(snippet(QStringLiteral(" \n "), Query::of("")));
  EXPECT_FALSE(snippet(std::nullopt, Query::of("")));
}

TEST(SearchRows, MarksIgnoreCaseAndAccents) {
  // Marks are start and length in the text as written: "café" starts at 3 and at 14, four
  // characters long both times, and the final s stays unmarked.
  EXPECT_EQ(marks(QStringLiteral("Un café, deux cafés"), Query::of("CAFE")),
            (std::vector<std::pair<int, int>>{{3, 4}, {14, 4}}));
  EXPECT_EQ(findAll(QStringLiteral("Crème brûlée"), QStringLiteral("BRULEE")),
            (std::vector<std::pair<int, int>>{{6, 6}}));
  // The search goes on after the end of a match, so "aa" is found at 0 and 2, but not at 1.
  EXPECT_EQ(findAll(QStringLiteral("aaaa"), QStringLiteral("aa")),
            (std::vector<std::pair<int, int>>{{0, 2}, {2, 2}}));
  // Needles of different kinds may overlap; each adds its own mark.
  EXPECT_EQ(marks(QStringLiteral("Ada Lee"), Query::of("ada author:ada")).size(), 2u);
  // Only the first character is compared. It is the "a" of the third part, so neither the lone
  // dash nor the absent part leaves anything in front, and the space before the letter is trimmed.
  EXPECT_EQ(
      *joinedParts({QStringLiteral(" — "), std::nullopt, QStringLiteral(" a\t"), QStringLiteral("")}).data(),
      u'a');
}

TEST(SearchRows, PlaceLinesAndCounts) {
  icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_GB"), status);
  Entry e = entry(Kind::note);
  e.workspaceName = "Home";
  EXPECT_EQ(placeText(e, false).toStdString(), "Sheet · 12 Dec");
  EXPECT_EQ(placeText(e, true).toStdString(), "Home · Sheet · 12 Dec");
  icu::Locale::setDefault(before, status);
  // The type of the place decides the text: an archive place reads "Archive shelf" though the
  // workspace name is "Archive", and neither it nor the vault place shows the entry's date.
  e.place = ArchivePlace{"x.txt"};
  e.workspaceName = "Archive";
  EXPECT_EQ(placeText(e, false).toStdString(), "Archive shelf");
  e.place = VaultPlace{kSheet, "a.md"};
  e.workspaceName = "Vault";
  EXPECT_EQ(placeText(e, false).toStdString(), "Vault");
  EXPECT_EQ(kindLabel(Kind::note).toStdString(), "Sticky note");
  EXPECT_EQ(kindLabel(Kind::repo).toStdString(), "Repository");
  // Every kind but the note shows its symbol on its tile, drawn by the app on any desktop.
  for (Kind kind :
       {Kind::words, Kind::quote, Kind::paper, Kind::link, Kind::video, Kind::post, Kind::repo, Kind::pdf,
        Kind::file, Kind::picture, Kind::archived, Kind::obsidian, Kind::handwriting, Kind::page})
    EXPECT_TRUE(look::hasSymbol(symbolName(kind))) << symbolName(kind);
  EXPECT_STREQ(symbolName(Kind::archived), "archivebox");
  EXPECT_STREQ(symbolName(Kind::repo), "chevron.left.forwardslash.chevron.right");

  // A row takes 60 and the list 12 more: 3 × 60 + 12 = 192. Ten rows would come to 612, but the
  // height stops at 432, which is seven rows: 7 × 60 + 12.
  EXPECT_EQ(SearchView::listHeight(3), 192);
  EXPECT_EQ(SearchView::listHeight(10), 432);
  // The count is exact up to 79; at 80 it turns into "80+", which no longer promises an exact
  // number.
  EXPECT_EQ(SearchView::countText(12).toStdString(), "12 found");
  EXPECT_EQ(SearchView::countText(79).toStdString(), "79 found");
  EXPECT_EQ(SearchView::countText(80).toStdString(), "80+ found");
}

// Rows show dates, and dates follow the locale, so the goldens need the same locale whatever the
// machine's own is.
class SearchDrawing : public shelltest::ShellFixture {
 protected:
  SearchDrawing() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_GB"), status);
  }
  ~SearchDrawing() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before_, status);
  }
  // Initialised before the constructor's body runs, so it holds the locale from before en_GB was
  // set. Read any later, it would hand en_GB on to the following tests.
  icu::Locale before_ = icu::Locale::getDefault();
};

TEST_F(SearchDrawing, RowsOfEachKindMatchTheirGoldens) {
  std::vector<std::pair<const char*, Entry>> rows;
  Entry note = entry(Kind::note);
  note.text = "Café list\nfigs, honey and CAFE beans";
  note.paper = sheets::RGBA{0.72, 0.92, 0.8, 1};
  rows.push_back({"note", note});
  Entry quote = entry(Kind::quote);
  quote.text = "The café was full of figs";
  quote.byline = "Ada Lee";
  quote.title = "Essays";
  rows.push_back({"quote", quote});
  Entry paper = entry(Kind::paper);
  paper.title = "Leaves of the fig";
  paper.byline = "Lee, Park";
  paper.site = "Botany";
  rows.push_back({"paper", paper});
  Entry link = entry(Kind::link);
  link.link = "https://example.org/cafe";
  rows.push_back({"link", link});
  Entry archived = entry(Kind::archived);
  archived.place = ArchivePlace{"Cafe menu.txt"};
  archived.title = "Cafe menu";
  archived.detail = "TXT";
  archived.workspaceName = "Archive";
  rows.push_back({"archived", archived});
  for (const auto& [name, e] : rows) {
    QImage image(648, 58, QImage::Format_ARGB32_Premultiplied);
    image.fill(look::qcolour(look::paper::page));
    QPainter p(&image);
    RowState state;
    // The three special states fall on three different rows, so one golden shows one of them. The
    // names are made into strings because == on two const char* compares addresses, not text.
    state.highlighted = std::string(name) == "quote";
    state.copied = std::string(name) == "paper";
    state.showsWorkspace = std::string(name) == "archived";
    drawRow(p, QRectF(0, 0, 648, 58), e, Query::of("cafe"), state);
    p.end();
    expectGolden(image, "search", name);
  }
}

// A PDF's picture is its first page: mostly paper, the writing small at its top. The badge shows the
// writing, and a line too long for its column ends in "…" there.
TEST_F(SearchDrawing, APdfRowShowsItsPagesWritingAndEndsLongLinesInItsColumn) {
  QImage page(600, 776, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    QFont face("DejaVu Sans");
    face.setPixelSize(14);
    p.setFont(face);
    p.setPen(Qt::black);
    // Six lines with baselines from y = 70 to 160 on a page 776 high: all the paper below them
    // stays white.
    for (int i = 0; i < 6; ++i)
      p.drawText(QPointF(56, 70 + 18 * i),
                 QStringLiteral("Painters ground their own pigments from earth and stone."));
  }
  const std::string file = root + "/page.png";
  ASSERT_TRUE(page.save(QString::fromStdString(file)));
  SearchModel model(clock);
  auto picture = model.thumbnail(file);
  ASSERT_TRUE(picture);

  Entry pdf = entry(Kind::pdf);
  pdf.title = "Workshop paints";
  pdf.site = "paints.pdf";
  pdf.page = 2;
  pdf.text =
      "Paint and pigment in early workshops. Painters ground their own pigments from earth and stone; the "
      "paint was mixed with oil or egg, and each workshop kept its own recipes.";
  QImage image(648, 58, QImage::Format_ARGB32_Premultiplied);
  image.fill(look::qcolour(look::paper::page));
  QPainter p(&image);
  RowState state;
  state.thumbnail = picture;
  drawRow(p, QRectF(0, 0, 648, 58), pdf, Query::of("paint"), state);
  p.end();
  // The badge is 38 high from y = 10; its lower part, paper on the page as a whole, shows writing.
  int ink = 0, all = 0;
  // Columns 15 to 46 and rows 24 to 44 make 32 × 21 = 672 pixels; one darker than grey 160 counts
  // as writing. More than 5% means at least 34 of them.
  for (int y = 24; y < 45; ++y)
    for (int x = 15; x < 47; ++x, ++all) ink += qGray(image.pixel(x, y)) < 160;
  EXPECT_GT(double(ink) / all, 0.05) << ink << " of " << all
                                     << " pixels of the badge's lower part show writing";
  expectGolden(image, "search", "pdf");

  // Pictures without a plain margin, and a blank page, come back whole.
  QImage photo(200, 100, QImage::Format_RGB32);
  photo.fill(Qt::white);
  // The dark corner pixel puts ink on the right and bottom edges, so the border is not plain all
  // round, though the rest of it is white. The blank page has no ink to cut down to.
  photo.setPixel(199, 99, qRgb(0, 0, 0));
  photo.setPixel(100, 50, qRgb(0, 0, 0));
  QImage blank(200, 300, QImage::Format_RGB32);
  blank.fill(Qt::white);
  for (const QImage& whole : {photo, blank}) EXPECT_EQ(badgePicture(whole).size(), whole.size());
  EXPECT_LT(picture->height(), 300) << "the page's margin is cut away";
}

TEST_F(SearchDrawing, ThePanelMatchesItsGolden) {
  SearchModel model(clock);
  SearchView view(model, nullptr);
  auto sheet = sheets::Sheet::make();
  // A fixed date, because the place line in the rows would otherwise change with the day of the
  // run and miss the golden.
  sheet.modified = sheets::Date(std::chrono::seconds(int64_t(kDate)));
  for (int i = 0; i < 3; ++i) {
    sheets::Stroke s;
    s.tool = sheets::DrawingTool::pencil;
    s.points = {{10.0 + 220 * i, 10}};
    s.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
    s.text = "fig number " + std::to_string(i);
    s.key = core::Uuid::random();
    sheet.strokes.push_back(s);
  }
  model.host.canvasSheet = [&] { return sheet; };
  // A folder that this test never creates, so the archive adds nothing and the three notes are the
  // only results.
  model.host.archiveFolder = [&] { return root + "/no archive"; };
  // The host's functions are set before open(), so the model can ask for the sheet from then on.
  // Advancing by zero runs what is due at once, before anything is typed.
  model.open();
  clock.advance(0);
  model.setTyped("fig");
  EXPECT_EQ(view.field()->text(), "fig");
  ASSERT_EQ(model.results().size(), 3u);
  // 192 is the list's height for three rows; with the fixed 56, 1 and 32 the box comes to 281. The
  // image is 540 high, so there is room to spare below it.
  EXPECT_DOUBLE_EQ(view.boxHeight(), 56 + 1 + 192 + 32);
  QImage image(660, 540, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // The box goes first, as the ground; DrawChildren then draws only the child widgets over it. The
  // other order would paint the box over them.
  view.paintBox(p);
  view.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  p.end();
  expectGolden(image, "search", "panel");
}

}  // namespace search_rows_test
}  // namespace search
