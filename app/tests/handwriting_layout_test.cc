#include "app/sheetdrawing/HandwritingLayout.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>

#include "app/paint/Primitives.h"
#include "app/sheetdrawing/NoteDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheetstore/SheetItems.h"
#include "app/tests/qt_support.h"
#include "core/formatting/note_lines.h"

namespace canvas {
namespace handwriting_layout_test {

using sheets::DrawingTool;
using sheets::Stroke;

class Handwriting : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    Ink::setEditingNote(std::nullopt);
  }
  static Stroke words(std::optional<std::string> text, std::optional<double> wrap = std::nullopt,
                      DrawingTool tool = DrawingTool::gelPen) {
    Stroke s;
    s.tool = tool;
    s.color = {0.1, 0.1, 0.1, 1};
    s.points = {{100, 200}};
    s.text = std::move(text);
    s.wrap = wrap;
    return s;
  }
  static Stroke note(std::string text, double width = 200, bool titled = false) {
    Stroke s = words(std::move(text));
    s.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {width, 190}, titled ? std::optional(true) : std::nullopt};
    return s;
  }
  static double advance(const QString& text, const QFont& font) {
    return Ink::makeLine(text, font, {}, {}, 0, false).width;
  }
};

TEST_F(Handwriting, ParagraphsWrapsAndOffsets) {
  auto absent = Ink::layout(words(std::nullopt));
  ASSERT_EQ(absent->lines.size(), 1u);
  EXPECT_EQ(absent->lines[0].width, 0);

  std::string longText(400, 'w');
  EXPECT_EQ(Ink::layout(words(longText))->lines.size(), 1u);

  auto paragraphs = Ink::layout(words("ab\ncd"));
  ASSERT_EQ(paragraphs->lines.size(), 2u);
  EXPECT_EQ(paragraphs->lines[0].start, 0);
  EXPECT_TRUE(paragraphs->lines[0].hardBreak);
  EXPECT_EQ(paragraphs->lines[1].start, 3);
  EXPECT_FALSE(paragraphs->lines[1].hardBreak);
  const auto& m = paragraphs->metrics;
  EXPECT_NEAR(paragraphs->lines[0].baseline.y() - paragraphs->lines[1].baseline.y(),
              (m.ascender - m.descender + m.leading) * 1.15, 1e-9);
  EXPECT_NEAR(paragraphs->lines[0].baseline.y(), 200 - 0.5 * m.xHeight, 1e-9);

  // The first word, its space and one more letter fit: "ab " then "cd".
  QFont font = Ink::wordsFont(DrawingTool::gelPen, 28);
  double fits = advance("ab c", font) + 0.5;
  auto wrapped = Ink::wrap("ab cd", font, fits);
  EXPECT_EQ(wrapped, (std::vector<QString>{"ab ", "cd"}));
  // A word wider than the width is cut between letters, never below one letter.
  EXPECT_EQ(Ink::wrap("abcd", font, advance("ab", font) + 0.5), (std::vector<QString>{"ab", "cd"}));
  EXPECT_EQ(Ink::wrap("abc", font, 1), (std::vector<QString>{"a", "b", "c"}));
  EXPECT_EQ(Ink::layout(note("abc", 28))->lines.size(), 3u);
}

TEST_F(Handwriting, NotesTitlesAndCentring) {
  auto titled = Ink::layout(note("Title that is long enough to wrap over lines\nbody", 120, true));
  ASSERT_GE(titled->lines.size(), 3u);
  EXPECT_EQ(titled->lines[0].shaped()->font().weight(), QFont::Bold);
  EXPECT_EQ(titled->lines[1].shaped()->font().weight(), QFont::Bold);
  EXPECT_NE(titled->lines.back().shaped()->font().weight(), QFont::Bold);
  EXPECT_EQ(titled->lines[0].baseline.x(), 114);
  EXPECT_NEAR(titled->lines[0].baseline.y(), 200 - 14 - titled->metrics.ascender, 1e-9);

  // Wrapped words of one line stand centred on their point; a trailing space doesn't count.
  for (const char* text : {"hello", "hello "}) {
    auto one = Ink::layout(words(text, 1000));
    ASSERT_EQ(one->lines.size(), 1u);
    double w = advance("hello", Ink::wordsFont(DrawingTool::gelPen, 28));
    EXPECT_NEAR(one->lines[0].baseline.x(), 100 - w / 2, 1e-6) << text;
    auto r = frame(words(text, 1000));
    const auto& m = one->metrics;
    EXPECT_NEAR(one->lines[0].baseline.y() + (m.ascender + m.descender) / 2, 200, 1e-9) << text;
    EXPECT_TRUE(r);
  }
}

TEST_F(Handwriting, CacheEmptiesPastFiveHundred) {
  Ink::setEditingNote(sheets::Point{1, 1});
  EXPECT_EQ(Ink::cachedLayouts(), 0u);
  for (int i = 0; i < 501; ++i) {
    Stroke s = words("x");
    s.points = {{double(i), 0}};
    Ink::layout(s);
  }
  EXPECT_EQ(Ink::cachedLayouts(), 501u);
  Stroke again = words("x");
  again.points = {{0, 0}};
  auto first = Ink::layout(again);
  EXPECT_EQ(first, Ink::layout(again));
  Stroke more = words("y");
  Ink::layout(more);
  EXPECT_EQ(Ink::cachedLayouts(), 1u);
  EXPECT_NE(first, Ink::layout(again));
  Ink::setEditingNote(std::nullopt);
  EXPECT_EQ(Ink::cachedLayouts(), 0u);
}

// The store's worker measures every note for sheet.md while this thread lays the same notes out
// to draw them; more notes than the cache holds, so it is emptied while the other thread reads it.
TEST_F(Handwriting, NotesLaidOutOnTheSaveWorkerAndHereAtOnce) {
  for (int round = 0; round < 3; ++round) {
    sheets::Sheet sheet;
    sheet.id = sheets::Uuid::random();
    for (int i = 0; i < 600; ++i) {
      Stroke s = note("note " + std::to_string(round) + " " + std::to_string(i) + (i % 3 ? " *firm*" : ""),
                      150 + i % 7);
      s.points = {{double(i % 40) * 10, double(i / 40) * 10}};
      s.key = sheets::Uuid::random();
      sheet.strokes.push_back(std::move(s));
    }
    std::atomic<bool> done{false};
    std::string written;
    std::thread saver([&] {
      written = sheets::sheetMarkdown(sheet, std::string("/nowhere"));
      done = true;
    });
    size_t passes = 0;
    do {
      for (const Stroke& s : sheet.strokes) {
        Ink::layout(s);
        frame(s);
      }
      if (round == 1) Ink::forgetLayouts();
      ++passes;
    } while (!done || passes < 2);
    saver.join();
    EXPECT_NE(written.find("note " + std::to_string(round) + " 599"), std::string::npos);
    EXPECT_EQ(written, sheets::sheetMarkdown(sheet, std::string("/nowhere")))
        << "laid out alike on both threads";
  }
}

// A thread's font engines and FreeType faces go when it ends: a note laid out (and shaped) on a
// thread since gone, kept in the shared layouts, is drawn here and on the pool all the same.
TEST_F(Handwriting, ANoteLaidOutOnAThreadSinceGoneIsDrawnHere) {
  Stroke s = note("laid out on a thread since gone");
  s.key = sheets::Uuid::random();
  std::thread([&] { Ink::layout(s); }).join();
  for (const char* where : {"here", "on the pool"}) {
    QImage drawn(400, 400, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    auto draw = [&] {
      QPainter painter(&drawn);
      drawNote(painter, s);
    };
    if (where == std::string("here")) {
      draw();
    } else {
      QThreadPool::globalInstance()->start(draw);
      QThreadPool::globalInstance()->waitForDone();
    }
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x)
        if (qGray(drawn.pixel(x, y)) < 110) ++inked;
    EXPECT_GT(inked, 20) << "the letters show, " << where;
  }
}

TEST_F(Handwriting, CaretSelectionAndHits) {
  Stroke s = words("ab\ncd");
  auto laid = Ink::layout(s, true);
  const auto& second = laid->lines[1];
  EXPECT_EQ(Ink::characterIndex(s, QPointF(0, second.baseline.y())), 3);
  EXPECT_EQ(Ink::characterIndex(s, QPointF(5000, second.baseline.y())), 5);
  EXPECT_EQ(Ink::characterIndex(s, QPointF(5000, laid->lines[0].baseline.y())), 2);
  QRectF caret = Ink::caretRect(s, 4);
  EXPECT_GT(caret.x(), second.baseline.x() + 1);
  EXPECT_NEAR(caret.y(), second.baseline.y() + laid->metrics.descender, 1e-9);
  EXPECT_NEAR(Ink::caretRect(s, 3).x(), second.baseline.x() + 1, 1e-9);
  // Across the break the first line's rectangle runs 0.3 of the letter size past its end.
  auto rects = Ink::selectionRects(s, 1, 4);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_NEAR(rects[0].right(), laid->lines[0].baseline.x() + laid->lines[0].width + 0.3 * 28, 1e-6);
  EXPECT_TRUE(Ink::selectionRects(s, 2, 2).empty());
}

TEST_F(Handwriting, AreaNameBandAndInk) {
  struct Case {
    double height;
    std::optional<double> fontSize;
    double band;
  };
  for (const Case& c :
       std::array<Case, 4>{{{200, 16, 30}, {200, 25, 48}, {20, 16, 20}, {200, std::nullopt, 30}}}) {
    Stroke area = words("Name");
    area.area = sheets::SheetArea{{300, c.height}};
    area.fontSize = c.fontSize;
    sheets::Rect band = Ink::areaNameBand(area);
    EXPECT_EQ(band.h, c.band) << c.height;
    EXPECT_EQ(band.y + band.h, 200);
  }
  struct Ink {
    sheets::RGBA colour;
    bool dark;
  };
  for (const Ink& c :
       std::array<Ink, 3>{{{{1, 1, 1, 1}, true}, {{0, 0, 0, 1}, false}, {{0.6, 0.6, 0.6, 1}, false}}}) {
    Stroke area = words("A\nB");
    area.area = sheets::SheetArea{{300, 200}};
    area.color = c.colour;
    auto line = canvas::Ink::areaNameLine(area);
    EXPECT_EQ(line.text(), "A B");
    QColor ink = line.shaped()->formats()[0].format.foreground().color();
    EXPECT_EQ(ink.redF() < 0.5, c.dark);
  }
}

TEST_F(Handwriting, FormattedNotesFromRecords) {
  using core::formatting::NoteLine;
  using core::formatting::NoteLineKind;
  Stroke s = note("x", 200);
  QFont font = Ink::noteFont(false, 20);
  auto record = [](NoteLineKind kind, uint32_t number, bool ticked, std::string text) {
    NoteLine line;
    line.kind = kind;
    line.number = number;
    line.done = ticked;
    line.runs.emplace_back().text = std::move(text);
    return line;
  };
  NoteLine numbered = record(NoteLineKind::Numbered, 12, false, "item");
  NoteLine bullet = record(NoteLineKind::Bullet, 0, false, std::string(60, 'a') + " " + std::string(60, 'b'));
  NoteLine maths = record(NoteLineKind::Maths, 0, false, "x^2");
  NoteLine done = record(NoteLineKind::Task, 0, true, "done");
  auto lines = Ink::formattedLines(s, {numbered, bullet, maths, done}, font, Ink::noteInk());
  ASSERT_GE(lines.size(), 5u);
  EXPECT_TRUE(lines[0].text().startsWith("12. "));
  EXPECT_EQ(lines[0].baseline.x(), 114);
  // The bullet's continuation hangs under its text, not under the bullet.
  double prefix = Ink::makeLine("•  ", font, {}, {}, 0, true).width;
  EXPECT_TRUE(lines[1].text().startsWith("•  "));
  EXPECT_NEAR(lines[2].baseline.x(), 114 + prefix, 1e-6);
  auto mathsLine =
      std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.text().startsWith("$$"); });
  ASSERT_NE(mathsLine, lines.end());
  EXPECT_EQ(mathsLine->text(), "$$x^2$$");
  const auto& task = lines.back();
  auto formats = task.shaped()->formats();
  ASSERT_EQ(formats.size(), 2);
  EXPECT_FALSE(formats[0].format.fontStrikeOut());
  EXPECT_TRUE(formats[1].format.fontStrikeOut());
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_LT(lines[i].baseline.y(), lines[i - 1].baseline.y());
  for (const auto& line : lines) EXPECT_TRUE(line.hardBreak);

  // A tall maths picture makes its line taller and moves the next one down.
  Ink::setMathsPicture([](const QString&, bool display, const QColor&, double) -> std::optional<QImage> {
    if (!display) return std::nullopt;
    QImage tall(40, 90, QImage::Format_ARGB32_Premultiplied);
    tall.fill(Qt::black);
    return tall;
  });
  auto pictured = Ink::formattedLines(s, {maths, done}, font, Ink::noteInk());
  Ink::setMathsPicture(nullptr);
  ASSERT_EQ(pictured.size(), 2u);
  EXPECT_TRUE(pictured[0].picture);
  EXPECT_EQ(pictured[0].baseline.x(), 114 + (172 - 40) / 2.0);
  // The picture's line is 1.1 × 90 tall, so the next line's top is 99 below the note's margin.
  EXPECT_NEAR(pictured[1].baseline.y(), 200 - 14 - 99 - Ink::metricsOf(font).ascender, 1e-6);

  // Markup shows formatted unless the note is being typed into; words never are.
  Stroke marked = note("# Heading\n- item");
  EXPECT_TRUE(Ink::isFormatted(marked));
  EXPECT_FALSE(Ink::isFormatted(note("plain words")));
  Stroke typed = words("# Heading");
  EXPECT_FALSE(Ink::isFormatted(typed));
  Ink::setEditingNote(marked.points[0]);
  EXPECT_FALSE(Ink::isFormatted(marked));
}

// A long note of plain lines is found plain without reading its lines for markup; markup in any of
// the places a line can hold it, after any of the line breaks, still makes the note formatted,
// and the bytes markup starts with that make none are read as they always were.
TEST_F(Handwriting, MarkupIsFoundWhereverALineHoldsIt) {
  std::string plain;
  for (int i = 0; i < 2000; ++i) plain += "line " + std::to_string(i) + " of plain words\n";
  const std::string cases[] = {
      "",
      "- item",
      "\t+ item",
      "  * item",
      "12) item",
      "3. item",
      "7 items",
      "-5 degrees",
      "# Heading",
      ">quoted",
      "a **bold** word",
      "an *italic* word",
      "a_snake_case_name",
      "an _italic_ word",
      "~~struck~~",
      "==lit==",
      "some `code`",
      "$x^2$ and $$",
      "$5 and $6",
      "[[Page]]",
      "[a](https://example.com)",
      "see https://example.com/a",
      "HTTP://EXAMPLE.COM",
      "http as a word",
      "x = y",
  };
  for (const char* before : {"", "\n", "\r", "\r\n", "\v", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    for (const std::string& last : cases) {
      const std::string text = plain + "words" + before + last;
      SCOPED_TRACE(testing::Message() << testing::PrintToString(before) << " then " << last);
      EXPECT_EQ(Ink::isFormatted(note(text)), core::formatting::has_formatting(text));
    }
  }
  const uint64_t read = Ink::markupBytesRead();
  EXPECT_FALSE(Ink::isFormatted(note(plain + "the end")));
  EXPECT_EQ(Ink::markupBytesRead(), read) << "a plain note's lines were read for markup";
  EXPECT_TRUE(Ink::isFormatted(note(plain + "- the end")));
  EXPECT_GT(Ink::markupBytesRead(), read);
}

// An inline maths picture takes its run's place, asked at the run's size and in its ink, with its
// middle on the x-height's; a tall one makes its line taller. Without a picture the TeX stays text.
TEST_F(Handwriting, InlineMathsPicturesStandInTheirRuns) {
  using core::formatting::NoteLine;
  using core::formatting::NoteLineKind;
  using core::formatting::NoteRun;
  const Stroke s = note("x", 300);
  const QFont font = Ink::noteFont(false, 20);
  const Ink::Metrics m = Ink::metricsOf(font);
  struct Asked {
    QString tex;
    bool display;
    QColor ink;
    double size;
  };
  std::vector<Asked> asked;
  QSize size(30, 12);
  Ink::setMathsPicture([&](const QString& tex, bool display, const QColor& ink, double points) {
    asked.push_back({tex, display, ink, points});
    if (tex == "none") return std::optional<QImage>();
    QImage picture(size * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::red);
    return std::optional<QImage>(picture);
  });
  auto run = [](std::string text, bool maths = false) {
    NoteRun made;
    made.text = std::move(text);
    made.maths = maths;
    return made;
  };
  auto line = [](NoteLineKind kind, std::vector<NoteRun> runs) {
    NoteLine made;
    made.kind = kind;
    made.level = kind == NoteLineKind::Heading ? 1 : 0;
    made.runs = std::move(runs);
    return made;
  };
  const NoteLine plain = line(NoteLineKind::Plain, {run("Area "), run("a^2", true), run(" here")});
  struct Case {
    NoteLine record;
    QString tex;
    double size;
    float alpha;
  };
  const Case cases[] = {
      {plain, "a^2", 20, 1},
      {line(NoteLineKind::Heading, {run("Big "), run("x", true)}), "x", 26, 1},
      {line(NoteLineKind::Quote, {run("q", true)}), "q", 20, 0.75f},
  };
  for (const Case& c : cases) {
    asked.clear();
    auto lines = Ink::formattedLines(s, {c.record}, font, Ink::noteInk());
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].tex, c.tex);
    EXPECT_FALSE(asked[0].display);
    EXPECT_DOUBLE_EQ(asked[0].size, c.size) << c.tex.toStdString();
    EXPECT_EQ(asked[0].ink.rgb(), Ink::noteInk().rgb());
    EXPECT_NEAR(asked[0].ink.alphaF(), c.alpha, 1e-3);
    ASSERT_EQ(lines[0].insets.size(), 1u);
    EXPECT_FALSE(lines[0].text().contains('$'));
  }

  auto lines =
      Ink::formattedLines(s, {plain, line(NoteLineKind::Plain, {run("next")})}, font, Ink::noteInk());
  ASSERT_EQ(lines.size(), 2u);
  const Ink::Inset& inset = lines[0].insets.at(0);
  EXPECT_NEAR(inset.x, advance("Area ", font), 0.01);
  EXPECT_NEAR(lines[0].width, advance("Area ", font) + 30 + advance(" here", font), 0.01);
  EXPECT_NEAR(inset.rise, (m.xHeight - 12) / 2, 1e-9);
  const double small = lines[1].baseline.y();

  // Drawn where it was laid out: red in the middle of its place, nothing red above it.
  QImage drawn(500, 300, QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::white);
  {
    QPainter painter(&drawn);
    painter.translate(0, 300);
    painter.scale(1, -1);
    Ink::drawLine(painter, lines[0]);
  }
  const QPointF middle = lines[0].baseline + QPointF(inset.x + 15, inset.rise + 6);
  EXPECT_EQ(drawn.pixelColor(QPoint(int(middle.x()), int(300 - middle.y()))), QColor(Qt::red));
  EXPECT_NE(drawn.pixelColor(QPoint(int(middle.x()), int(300 - middle.y() - 12))), QColor(Qt::red));

  // A tall picture: its line grows until it holds the picture, and the next line moves down.
  size = QSize(30, 60);
  lines = Ink::formattedLines(s, {plain, line(NoteLineKind::Plain, {run("next")})}, font, Ink::noteInk());
  ASSERT_EQ(lines.size(), 2u);
  const Ink::Inset& tall = lines[0].insets.at(0);
  EXPECT_LE(lines[0].baseline.y() + tall.rise + 60, 200 - 14 + 1e-9) << "within the note's margin";
  EXPECT_GE(lines[0].baseline.y() + tall.rise, lines[1].baseline.y() + m.ascender - 1e-9);
  EXPECT_LT(lines[1].baseline.y(), small - 30);

  // No picture: the TeX between dollar signs, slanted.
  lines = Ink::formattedLines(s, {line(NoteLineKind::Plain, {run("none", true)})}, font, Ink::noteInk());
  Ink::setMathsPicture(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].insets.empty());
  EXPECT_EQ(lines[0].text(), "$none$");
  EXPECT_TRUE(lines[0].shaped()->formats()[0].format.font().italic());
}

// A long note measured at the spots it is moved through (as an agent places one) is measured from
// its lines laid out elsewhere, without a copy of them moved to each spot; its frame is the one
// its lines laid out there give.
TEST_F(Handwriting, ALongNoteIsMeasuredWhereverItGoesWithoutMovingItsLines) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
  Stroke here = note(text, 300, true);
  Ink::forgetLayouts();
  const QRectF first = *noteFrame(here);
  for (const sheets::Point& spot :
       {sheets::Point{-40, 700}, sheets::Point{1e5, -3e4}, sheets::Point{0.25, 0}}) {
    Stroke there = here;
    there.points = {spot};
    const size_t kept = Ink::cachedLayouts();
    const QRectF measured = *noteFrame(there);
    EXPECT_EQ(Ink::cachedLayouts(), kept) << "the lines were moved to measure the note";
    EXPECT_NEAR(measured.height(), first.height(), 1e-6);
    EXPECT_NEAR(measured.top(), spot.y - first.height(), 1e-6);
    auto laid = Ink::layout(there);
    EXPECT_NEAR(measured.top(), laid->lines.back().baseline.y() + laid->metrics.descender - 14, 1e-6);
  }
}

// A line of millions of points is measured a share at a time on several threads; its box is still
// the whole smoothed path's, to the bit, wherever the shares and runs fall.
TEST_F(Handwriting, ALongLinesBoxIsTheWholePathsBox) {
  for (size_t n : {size_t{1} << 20, (size_t{1} << 20) + 3 * 4096 + 17}) {
    std::vector<sheets::Point> points;
    points.reserve(n);
    double x = 10, y = 10;
    for (size_t i = 0; i < n; ++i) {
      // Turns that bulge the curves past their points, the farthest near the shares' joins.
      x += std::cos(i * 0.37) * 3 + (i % 262144 == 0 ? 400 : 0);
      y += std::sin(i * 0.11) * 3 - (i % 262143 == 1 ? 300 : 0);
      points.push_back({x, y});
    }
    Stroke line;
    line.tool = DrawingTool::lasso;  // a width of 2
    line.points = points;
    const QRectF whole = smoothPath(qpoints(line.points)).boundingRect().adjusted(-1, -1, 1, 1);
    dropSmoothBoxes();
    const auto measured = bounds(line);
    ASSERT_TRUE(measured);
    EXPECT_EQ(measured->left(), whole.left()) << n;
    EXPECT_EQ(measured->top(), whole.top()) << n;
    EXPECT_EQ(measured->right(), whole.right()) << n;
    EXPECT_EQ(measured->bottom(), whole.bottom()) << n;
  }
}

TEST_F(Handwriting, StrokeFramesAndBounds) {
  Stroke empty = note("");
  EXPECT_EQ(*frame(empty), QRectF(100, 10, 200, 190));
  Stroke tall = note(std::string(600, 'a'));
  EXPECT_EQ(frame(tall)->width(), 200);
  EXPECT_GT(frame(tall)->height(), 190);
  Stroke pointless = note("x");
  pointless.points.clear();
  EXPECT_FALSE(frame(pointless));
  EXPECT_FALSE(bounds(pointless));
  EXPECT_FALSE(pickFrame(pointless));
  EXPECT_GE(frame(words(" "))->width(), 0.3 * 28);

  struct Ink {
    DrawingTool tool;
    std::optional<double> size;
    std::optional<std::vector<double>> pressures;
    double width;
  };
  for (const Ink& c : std::array<Ink, 5>{{{DrawingTool::highlighter, 1, std::nullopt, 16},
                                          {DrawingTool::pencil, 2, std::vector<double>{0.5, 0.8}, 6.8},
                                          {DrawingTool::pencil, 2, std::vector<double>{1.5, 0.8}, 10.2},
                                          {DrawingTool::eraser, 5, std::nullopt, 2},
                                          {DrawingTool::lasso, std::nullopt, std::nullopt, 2}}}) {
    Stroke line;
    line.tool = c.tool;
    line.size = c.size;
    line.points = {{0, 0}, {100, 0}};
    line.pressures = c.pressures;
    auto b = bounds(line);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->height(), c.width, 1e-9) << static_cast<int>(c.tool);
    EXPECT_NEAR(b->width(), 100 + c.width, 1e-9);
  }
  Stroke sticker;
  sticker.tool = DrawingTool::sticker;
  sticker.points = {{10, 10}};
  EXPECT_EQ(*pickFrame(sticker), QRectF(-68, -68, 156, 156));
}

TEST_F(Handwriting, TextInShapes) {
  std::array<QPointF, 3> thin{QPointF(0, 0), QPointF(5, 0), QPointF(5, 300)};
  EXPECT_FALSE(shapeTextBox(thin));
  std::array<QPointF, 2> two{QPointF(0, 0), QPointF(300, 0)};
  EXPECT_FALSE(shapeTextBox(two));
  // A right triangle: its centroid (100, 100) lies well off the box's middle (150, 150).
  std::array<QPointF, 3> triangle{QPointF(0, 0), QPointF(300, 0), QPointF(0, 300)};
  auto box = shapeTextBox(triangle);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->center().x(), 100, 1e-6);
  EXPECT_NEAR(box->center().y(), 100, 1e-6);
  std::array<QPointF, 4> square{QPointF(0, 0), QPointF(200, 0), QPointF(200, 200), QPointF(0, 200)};
  auto whole = shapeTextBox(square);
  ASSERT_TRUE(whole);
  EXPECT_NEAR(whole->width(), 200 * (1 - 0.5 / 1024) - 12, 0.5);
  struct Size {
    double largest, height, size;
  };
  for (const Size& c : std::array<Size, 4>{{{80, 150, 56}, {80, 300, 80}, {30, 300, 28}, {12, 10, 12}}})
    EXPECT_EQ(shapeTextSize(c.largest, QRectF(0, 0, 100, c.height)), c.size) << c.height;
}

}  // namespace handwriting_layout_test
}  // namespace canvas
