#include "app/sheetdrawing/HandwritingMeasure.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextBoundaryFinder>
#include <functional>
#include <random>

#include "app/canvas/CanvasView.h"
#include "app/paint/Primitives.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/NoteDrawing.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/tests/qt_support.h"
#include "app/typefaces/FontFaces.h"
#include "core/formatting/note_lines.h"

namespace canvas {
namespace handwriting_measure_test {

using core::formatting::NoteLine;
using core::formatting::NoteLineKind;
using core::formatting::NoteRun;
using sheets::DrawingTool;
using sheets::Stroke;
using Ranges = QList<QTextLayout::FormatRange>;

class Measure : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    Ink::setEditingNote(std::nullopt);
    Ink::setMathsPicture(nullptr);
  }
};

Stroke note(std::string text, double width = 200, bool titled = false) {
  Stroke s;
  s.points = {{100, 200}};
  s.text = std::move(text);
  s.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {width, 190}, titled ? std::optional(true) : std::nullopt};
  return s;
}

Stroke words(std::string text, std::optional<double> wrap, DrawingTool tool) {
  Stroke s;
  s.tool = tool;
  s.color = {0.1, 0.1, 0.1, 1};
  s.points = {{100, 200}};
  s.text = std::move(text);
  s.wrap = wrap;
  return s;
}

// Paragraphs of words of Latin with accents both ways, Greek, CJK, emoji with their modifiers,
// tabs, runs of spaces and a word longer than a line.
std::string mixedText(std::mt19937& random, int words) {
  static const char* const kWords[] = {"the",
                                       "quick",
                                       "brown",
                                       "fox",
                                       "AVATAR",
                                       "office",
                                       "Wally",
                                       "Ty",
                                       "naïve",
                                       "cafe\xcc\x81",
                                       "Weiß",
                                       "résumé",
                                       "Ελλάδα",
                                       "日本語",
                                       "テキスト",
                                       "한국어",
                                       "😀",
                                       "👍🏽",
                                       "a\tb",
                                       "x  y",
                                       "—",
                                       "“q”",
                                       "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"};
  std::string text;
  for (int i = 0; i < words; ++i) {
    text += kWords[random() % std::size(kWords)];
    text += random() % 9 == 0 ? "\n" : " ";
  }
  return text;
}

// The greedy wrap as each prefix shaped alone measures it: the pieces a layout has to give.
std::vector<QString> shapedWrap(const QString& paragraph, const QFont& font, double width) {
  QFontMetricsF metrics(font, look::measuringDevice());
  std::vector<QString> pieces;
  QString rest = paragraph;
  while (metrics.horizontalAdvance(rest) > width) {
    std::vector<int> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
      ends.push_back(static_cast<int>(at));
    size_t fit = 1;
    for (size_t n = 2; n <= ends.size(); ++n) {
      if (metrics.horizontalAdvance(rest.left(ends[n - 1])) > width) break;
      fit = n;
    }
    int length = ends.empty() ? static_cast<int>(rest.size()) : ends[fit - 1];
    qsizetype space = rest.left(length).lastIndexOf(QLatin1Char(' '));
    if (space > 0) length = static_cast<int>(space) + 1;
    pieces.push_back(rest.left(length));
    rest = rest.mid(length);
    if (rest.isEmpty()) return pieces;
  }
  pieces.push_back(rest);
  return pieces;
}

Ranges clipped(const Ranges& formats, int from, int length) {
  Ranges part;
  for (const auto& r : formats) {
    const int s = std::max(r.start, from), e = std::min(r.start + r.length, from + length);
    if (e > s) part.append({s - from, e - s, r.format});
  }
  return part;
}

// Plain notes, titled notes and wrapped words break where shaping every prefix alone breaks them,
// each line as wide as its letters shaped alone.
TEST_F(Measure, PlainLinesBreakAsShapingEachPrefix) {
  std::mt19937 random(7);
  for (int round = 0; round < 6; ++round) {
    const std::string text = mixedText(random, 40);
    const double width = 60 + 45 * round;
    struct Case {
      Stroke stroke;
      QFont font, first;
      double wrap;
    };
    const QFont regular = Ink::noteFont(false, 20);
    Stroke highlighted = words(text, width, DrawingTool::highlighter);
    highlighted.fontSize = 24;
    const Case cases[] = {
        {note(text, width + 28), regular, regular, width},
        {note(text, width + 28, true), regular, Ink::noteFont(true, 20), width},
        {highlighted, Ink::wordsFont(DrawingTool::highlighter, 24),
         Ink::wordsFont(DrawingTool::highlighter, 24), width},
    };
    for (const Case& c : cases) {
      Ink::forgetLayouts();
      const auto laid = Ink::layout(c.stroke, true);
      const QStringList paragraphs = QString::fromStdString(text).split(QLatin1Char('\n'));
      size_t at = 0;
      int offset = 0;
      for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QFont& font = p == 0 ? c.first : c.font;
        const std::vector<QString> pieces = shapedWrap(paragraphs[p], font, c.wrap);
        for (size_t i = 0; i < pieces.size(); ++i, ++at) {
          ASSERT_LT(at, laid->lines.size()) << text;
          const Ink::TextLine& line = laid->lines[at];
          EXPECT_EQ(line.text(), pieces[i]) << text << " at " << width;
          EXPECT_EQ(line.start, offset);
          EXPECT_EQ(line.hardBreak, i + 1 == pieces.size() && p + 1 < paragraphs.size());
          EXPECT_EQ(line.width, Ink::makeLine(pieces[i], font, {}, {}, 0, false).width)
              << pieces[i].toStdString();
          offset += static_cast<int>(pieces[i].size());
        }
        offset += 1;
      }
      EXPECT_EQ(at, laid->lines.size());
    }
  }
}

// Formatted lines break where shaping every prefix of the record alone, in its formats, breaks
// them (a run's letters never kern with the next run's), and stand as tall as those pieces shaped.
TEST_F(Measure, FormattedLinesBreakAsShapingEachPrefix) {
  std::mt19937 random(11);
  auto run = [&](std::string text) {
    NoteRun made;
    made.text = std::move(text);
    switch (random() % 6) {
      case 0:
        made.bold = true;
        break;
      case 1:
        made.italic = true;
        break;
      case 2:
        made.code = true;
        break;
      case 3:
        made.link = "https://example.org";
        break;
      default:
        break;
    }
    return made;
  };
  const NoteLineKind kinds[] = {NoteLineKind::Plain, NoteLineKind::Bullet, NoteLineKind::Numbered,
                                NoteLineKind::Quote, NoteLineKind::Heading};
  static const char* const kWords[] = {"Wave",   "AV",        "To",
                                       "office", "Ελλάδα",    "日本語",
                                       "x",      "tab\there", "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                                       "—",      "  "};
  const QFont font = Ink::noteFont(false, 20);
  const double ps = 20;
  for (int round = 0; round < 4; ++round) {
    const double width = 200 + 40 * round, textWidth = width - 28;
    std::vector<NoteLine> records;
    std::vector<QString> prefixes;
    std::vector<double> indents;
    for (int r = 0; r < 6; ++r) {
      NoteLine record;
      record.kind = kinds[random() % std::size(kinds)];
      record.level = 1 + random() % 3;
      record.number = 7 + r;
      record.depth = static_cast<uint8_t>(random() % 2);
      for (int k = 0; k < 4; ++k) {
        std::string text;
        for (int w = 0; w < 3; ++w) text += std::string(kWords[random() % std::size(kWords)]) + " ";
        record.runs.push_back(run(text));
      }
      records.push_back(record);
      prefixes.push_back(record.kind == NoteLineKind::Bullet     ? QStringLiteral("•  ")
                         : record.kind == NoteLineKind::Numbered ? QString::number(record.number) + ". "
                         : record.kind == NoteLineKind::Quote    ? QStringLiteral("▍ ")
                                                                 : QString());
      indents.push_back(record.depth * ps + (record.kind == NoteLineKind::Quote ? 0.2 * ps : 0));
    }
    const Stroke s = note("x", width);
    const auto lines = Ink::formattedLines(s, records, font, Ink::noteInk());
    ASSERT_FALSE(lines.empty());
    const Ink::LineText& source = *lines[0].source;
    const Ink::Metrics m = Ink::metricsOf(font);
    const double lineHeight = (m.ascender - m.descender + m.leading) * 1.15;
    auto shaped = [&](int from, int length) {
      return Ink::makeLine(source.text.mid(from, length), font, clipped(source.formats, from, length), {}, 0,
                           true);
    };
    size_t at = 0;
    int recordStart = 0;
    double top = 200 - 14;
    for (size_t r = 0; r < records.size(); ++r) {
      int length = static_cast<int>(prefixes[r].size());
      for (const NoteRun& piece : records[r].runs)
        length += static_cast<int>(QString::fromStdString(piece.text).size());
      const double prefix =
          prefixes[r].isEmpty() ? 0 : shaped(recordStart, static_cast<int>(prefixes[r].size())).width;
      // The rest of the record, cut while wider than the width, as before shaping each prefix.
      int from = recordStart;
      const int end = recordStart + length;
      double within = textWidth - indents[r];
      bool first = true;
      while (true) {
        int fit = end - from;
        if (end - from > 1 && shaped(from, end - from).width > within) {
          fit = 1;
          for (int n = 2; n <= end - from; ++n) {
            if (shaped(from, n).width > within) break;
            fit = n;
          }
          for (int i = fit - 1; i > 0; --i)
            if (source.text[from + i] == QLatin1Char(' ') || source.text[from + i] == QLatin1Char('\t')) {
              fit = i + 1;
              break;
            }
        }
        ASSERT_LT(at, lines.size());
        const Ink::TextLine& line = lines[at++];
        EXPECT_EQ(line.from, from) << source.text.mid(from, fit).toStdString();
        EXPECT_EQ(line.length, fit) << source.text.mid(from, fit).toStdString();
        const Ink::TextLine alone = shaped(from, fit);
        EXPECT_EQ(line.width, alone.width);
        top -= std::max(lineHeight, 1.1 * alone.shaped()->lineAt(0).height());
        EXPECT_EQ(line.baseline,
                  QPointF(114 + indents[r] + (first ? 0 : prefix), top + lineHeight - m.ascender));
        from += fit;
        first = false;
        within = textWidth - indents[r] - prefix;
        if (from >= end) break;
      }
      recordStart = end;
    }
    EXPECT_EQ(at, lines.size());
  }
}

// Letters are graphemes whatever the text: the units that need no segmenting and those that do.
TEST_F(Measure, LettersAreGraphemes) {
  const QFont font = Ink::noteFont(false, 20);
  const QString texts[] = {
      QStringLiteral("plain ascii, tabs\tand ~ marks"),
      QString::fromUtf8("Latin-1 éàü ÿ and extended ĀŊ ǅ ɐ ʰ˥"),
      QString::fromUtf8("かなカナ漢字한국어、。"),
      QString::fromUtf8(
          "e\xcc\x81 combining, 👍🏽 modified, 🇫🇷 flags, 👨‍👩‍👧 joined, \r\n kept"),
      QString::fromUtf8("が ガ ﾊﾟ marks on kana, 각 jamo 깍"),
  };
  for (const QString& text : texts) {
    const Ink::MeasuredText measured(text, font);
    std::vector<int> expected;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
      expected.push_back(static_cast<int>(at));
    std::vector<int> ends;
    for (int i = 0; i < measured.letters(); ++i) ends.push_back(measured.end(i));
    EXPECT_EQ(ends, expected) << text.toStdString();
    EXPECT_EQ(measured.width(0, measured.letters()), Ink::makeLine(text, font, {}, {}, 0, false).width)
        << text.toStdString();
  }
}

// Laying out stays near linear in the text: the letters shaped are a small multiple of it, where
// shaping every prefix of every line shaped its square. Nothing of a long note is shaped until it
// is drawn, and then only the lines the frame shows.
TEST_F(Measure, LayingOutShapesLittleAndDrawingOnlyWhatShows) {
  std::string prose;
  while (prose.size() < 150000)
    prose += "Far out in the uncharted backwaters of the unfashionable end of the spiral arm. ";
  std::string marked;
  while (marked.size() < 60000)
    marked += "- a **bullet** of _words_ that wraps onto `more` lines\n# Heading\n";
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + "\n";
  const std::string word(40000, 'w');
  struct Case {
    const char* name;
    Stroke stroke;
  };
  const Case cases[] = {{"prose", note(prose)},
                        {"marked", note(marked)},
                        {"short lines", note(lines)},
                        {"one word", note(word)},
                        {"wrapped words", words(prose, 300, DrawingTool::pencil)}};
  for (const Case& c : cases) {
    Ink::forgetLayouts();
    const uint64_t before = Ink::shapedLetters();
    const auto laid = Ink::layout(c.stroke);
    const uint64_t shaped = Ink::shapedLetters() - before;
    const size_t size = c.stroke.text->size();
    EXPECT_LT(shaped, size / 4 + 20000) << c.name;
    ASSERT_GT(laid->lines.size(), 1000u) << c.name;
    for (const Ink::TextLine& line : laid->lines) ASSERT_FALSE(line.own) << c.name;

    // A frame of 400 × 300 points over the stroke's top.
    const size_t kept = Ink::shapedLinesKept();
    const uint64_t drawing = Ink::shapedLetters();
    QImage frame(400, 300, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::white);
    {
      QPainter painter(&frame);
      painter.translate(-60, 20 + 200);
      painter.scale(1, -1);
      drawStroke(painter, c.stroke, 1);
    }
    EXPECT_LT(Ink::shapedLetters() - drawing, 2000u) << c.name;
    EXPECT_LE(Ink::shapedLinesKept(), kept + 20) << c.name;
  }
}

// Letters under a sixteenth of a pixel tall leave no mark, so a picture showing a long note that
// small (a sheet's preview of it) neither shapes nor draws them: drawn all the same, they leave
// the picture as it was. Just larger they do mark, and are drawn.
TEST_F(Measure, LettersTooSmallToMarkAreNeitherShapedNorDrawn) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " wwwwMMMM the quick brown fox\n";
  for (const Stroke& s : {note(text), words(text, 300, DrawingTool::gelPen)}) {
    const auto laid = Ink::layout(s);
    const double tall = laid->metrics.ascender - laid->metrics.descender;
    // Letters `pixels` tall, the stroke's point at the picture's top left.
    auto picture = [&](double pixels, const std::function<void(QPainter&)>& draw) {
      QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.scale(pixels / tall, -pixels / tall);
      painter.translate(-100, -200);
      draw(painter);
      return image;
    };
    QImage blank(400, 300, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    const auto letters = [&](QPainter& painter) {
      for (const Ink::TextLine& line : laid->lines) Ink::drawLine(painter, line);
    };
    EXPECT_EQ(picture(1.0 / 16, letters), blank) << bool(s.note);
    EXPECT_NE(picture(1.0 / 2, letters), blank) << bool(s.note);

    const auto stroke = [&](QPainter& painter) { drawStroke(painter, s, 1); };
    uint64_t before = Ink::shapedLetters();
    picture(1.0 / 17, stroke);
    EXPECT_EQ(Ink::shapedLetters(), before) << bool(s.note);
    Ink::forgetLayouts();  // laid out afresh, its lines shaped afresh
    before = Ink::shapedLetters();
    picture(1.0 / 2, stroke);
    EXPECT_GT(Ink::shapedLetters(), before) << bool(s.note);
  }
}

// A window's frame shapes only what it shows too: words and notes being typed into are drawn
// straight onto the canvas's window at each frame.
TEST_F(Measure, TheCanvasWindowDrawsOnlyWhatShows) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  for (const Stroke& s : {words(text, std::nullopt, DrawingTool::gelPen), note(text)}) {
    platform::FakeClock clock;
    CanvasView view(clock);
    view.resize(400, 300);
    view.model.setStrokes({s});
    view.model.setTyping(Typing::inText(0, 12, 12));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    Ink::layout(view.model.strokes()[0]);
    const uint64_t before = Ink::shapedLetters();
    view.repaint();
    EXPECT_LT(Ink::shapedLetters() - before, 2000u) << bool(s.note);
  }
}

// A long text moved keeps its lines, moved with it, rather than being laid out again: they stand
// where laying it out afresh puts them and hold the same letters.
TEST_F(Measure, ALongTextMovedKeepsItsLinesMovedWithIt) {
  std::string lines, marked, prose;
  for (int i = 0; i < 2000; ++i) lines += "line " + std::to_string(i) + "\n";
  while (marked.size() < 20000)
    marked += "- a **bullet** of _words_ that wraps onto `more` lines\n# Heading\n";
  while (prose.size() < 20000) prose += "Far out in the uncharted backwaters of the unfashionable end. ";
  for (const Stroke& s : {note(lines), note(marked), words(prose, 300, DrawingTool::pencil)}) {
    Ink::forgetLayouts();
    const auto laid = Ink::layout(s);
    Stroke moved = s;
    moved.points = {{s.points[0].x + 37.5, s.points[0].y - 120.25}};
    const auto kept = Ink::layout(moved);
    ASSERT_EQ(kept->lines.size(), laid->lines.size());
    EXPECT_EQ(kept->lines.back().source, laid->lines.back().source) << "laid out again";
    Ink::forgetLayouts();
    const auto fresh = Ink::layout(moved);
    ASSERT_EQ(kept->lines.size(), fresh->lines.size());
    for (size_t i = 0; i < fresh->lines.size(); ++i) {
      const Ink::TextLine &a = kept->lines[i], &b = fresh->lines[i];
      ASSERT_NEAR(a.baseline.x(), b.baseline.x(), 1e-9) << i;
      ASSERT_NEAR(a.baseline.y(), b.baseline.y(), 1e-9) << i;
      ASSERT_EQ(std::tie(a.from, a.length, a.start, a.width, a.hardBreak),
                std::tie(b.from, b.length, b.start, b.width, b.hardBreak))
          << i;
      ASSERT_EQ(a.text(), b.text()) << i;
    }
    EXPECT_EQ(kept->reach, fresh->reach);
  }
}

// The layouts kept hold at most a million lines: a long note dragged leaves one at every step.
TEST_F(Measure, TheLayoutsKeptHoldAtMostAMillionLines) {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i) + "\n";
  Stroke s = note(text);
  Ink::forgetLayouts();
  for (int step = 0; step < 40; ++step) {
    s.points = {{100.0 + step, 200.0 - step}};
    Ink::layout(s);
  }
  EXPECT_LE(Ink::cachedLayouts() * 40001, size_t{1} << 20);
}

// A layout holds bytes a line, not a shaped line's kilobytes, and a frame keeps few shaped.
TEST_F(Measure, LongNotesHoldLittleALine) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i) + "\n";
  const Stroke s = note(text);
  Ink::forgetLayouts();
  const size_t before = apptest::liveHeapBytes();
  auto laid = Ink::layout(s);
  const size_t held = apptest::liveHeapBytes() - before;
  ASSERT_EQ(laid->lines.size(), 30001u);
  EXPECT_LT(held / laid->lines.size(), 400u);
}

// The lines a frame draws are all that reach into it: lines drawn only where linesWithin says give
// the pixels of every line drawn, in bands of a long note, one within a tall maths picture high
// above its line's baseline, and of centred words.
TEST_F(Measure, LinesWithinAFrameAreAllThatReachIt) {
  Ink::setMathsPicture([](const QString&, bool display, const QColor&, double) -> std::optional<QImage> {
    QImage tall(display ? 60 : 20, display ? 160 : 50, QImage::Format_ARGB32_Premultiplied);
    tall.fill(QColor(30, 90, 200));
    return tall;
  });
  std::string marked;
  for (int i = 0; i < 12; ++i) {
    marked += "Some **words** that wrap across the note's width, line " + std::to_string(i) + ".\n";
    if (i == 3) marked += "$$x^2$$\nan inline $y$ maths run\n";
  }
  std::string plain;
  while (plain.size() < 3000) plain += "Plain words that wrap and wrap again over a long note. ";
  for (const Stroke& s : {note(marked, 240), note(plain, 240), words(plain, 300, DrawingTool::gelPen)}) {
    Ink::forgetLayouts();
    const auto laid = Ink::layout(s);
    // Sheet points from x 90 and y 210 down, one a pixel, within `band`.
    auto draw = [&](const QRectF& band, bool within) {
      QImage image(300, 1400, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      painter.translate(-90, 210);
      painter.scale(1, -1);
      painter.setClipRect(band);
      const auto [first, last] = within ? Ink::linesWithin(*laid, paintableArea(painter))
                                        : std::pair<size_t, size_t>(0, laid->lines.size());
      EXPECT_LT(last - first, within ? 20u : 1000u);
      for (size_t i = first; i < last; ++i) Ink::drawLine(painter, laid->lines[i]);
      painter.end();
      return image;
    };
    std::vector<QRectF> bands = {QRectF(90, laid->lines[0].baseline.y() - 10, 300, 30),
                                 QRectF(90, -500, 300, 40), QRectF(90, -1181, 300, 3)};
    for (const Ink::TextLine& line : laid->lines)
      if (line.picture) bands.emplace_back(90, line.baseline.y() + 100, 300, 30);
    for (const QRectF& band : bands) EXPECT_EQ(draw(band, true), draw(band, false)) << band.y();
  }
  Ink::setMathsPicture(nullptr);
}

// A selection's rectangles are those the shaped lines give, lines picked whole among them.
TEST_F(Measure, SelectionsOfWholeLines) {
  std::string text;
  while (text.size() < 3000) text += "Select these words over many lines, and then some more. ";
  text += "\nשלום עולם and back\nlast";
  const Stroke s = note(text);
  Ink::forgetLayouts();
  const auto laid = Ink::layout(s, true);
  const auto m = laid->metrics;
  const int from = 5, to = static_cast<int>(QString::fromStdString(text).size()) - 2;
  std::vector<QRectF> expected;
  for (const Ink::TextLine& line : laid->lines) {
    const QTextLine shaped = line.shaped()->lineAt(0);
    const int a = std::max(from - line.start, 0), b = std::min(to - line.start, line.length);
    const double x0 = line.baseline.x() + shaped.cursorToX(a),
                 x1 = line.baseline.x() + shaped.cursorToX(b) + (line.hardBreak ? 0.3 * m.pointSize : 0);
    if (x1 > x0)
      expected.emplace_back(x0, line.baseline.y() + m.descender, x1 - x0, m.ascender - m.descender);
  }
  EXPECT_GT(expected.size(), 20u);
  EXPECT_EQ(Ink::selectionRects(s, from, to), expected);
}

}  // namespace handwriting_measure_test
}  // namespace canvas
