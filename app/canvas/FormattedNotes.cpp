// Notes with light markup: the formatted test and the layout of the core's note lines.
#include <QFontDatabase>
#include <QFontMetricsF>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/HandwritingMeasure.h"
#include "app/sheetdrawing/PerThread.h"
#include "app/typefaces/FontFaces.h"
#include "service/text_functions.h"

namespace canvas::Ink {

using core::formatting::NoteLine;
using core::formatting::NoteLineKind;
using core::formatting::NoteRun;

namespace {

MathsPicture& mathsRenderer() {
  static MathsPicture renderer;
  return renderer;
}

MathsWait& mathsWaiter() {
  static MathsWait waiter;
  return waiter;
}

// The alpha replaces the colour's own and does not multiply it: a quote's ink at 0.75 passed in
// with 0.35 comes out at 0.35.
QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

// An attributed text being built: the letters, their formats and the inline maths pictures, each
// standing on the letter that holds its place.
struct Attributed {
  struct Held {
    int at;
    // The height of the picture's bottom edge over the baseline, y growing upward; negative when
    // the picture reaches below it.
    double rise;
    QImage picture;
  };
  QString text;
  QList<QTextLayout::FormatRange> formats;
  std::vector<Held> pictures;
  void append(const QString& piece, const QTextCharFormat& format) {
    if (piece.isEmpty()) return;
    formats.append({static_cast<int>(text.size()), static_cast<int>(piece.size()), format});
    text += piece;
  }
  // A no-break space spaced out to the picture's width holds its place, so the line wraps and
  // measures as with the picture; the picture's middle sits on the x-height's. (Word spacing, as
  // Qt drops an absolute letter spacing in layouts measured on a device.)
  void appendPicture(const QImage& picture, QTextCharFormat format) {
    const QSizeF size = picture.deviceIndependentSize();
    QFontMetricsF metrics(format.font(), look::measuringDevice());
    // Word spacing adds to the space's own advance, so only the difference is asked for: a picture
    // 40 wide over a space 5 wide takes 35.
    format.setFontWordSpacing(size.width() - metrics.horizontalAdvance(QChar(QChar::Nbsp)));
    // Recorded before the append, while the text's size is still the place holder's index. With an
    // x-height of 10 and a picture 30 high the rise is -10: it spans -10 to 20, its middle at 5.
    pictures.push_back({static_cast<int>(text.size()), (metrics.xHeight() - size.height()) * 0.5, picture});
    append(QString(QChar(QChar::Nbsp)), format);
  }
};

// All the lines' letters in one text, each format kept once however many runs share it.
struct AllLetters {
  QString text;
  QList<QTextLayout::FormatRange> formats;
  std::vector<QTextCharFormat> distinct;
  // Appends `part`, answering where it starts.
  int append(const Attributed& part) {
    const int at = static_cast<int>(text.size());
    text += part.text;
    for (const auto& range : part.formats) {
      auto same = std::find(distinct.begin(), distinct.end(), range.format);
      // Runs that share a format then share its data too. Past 64 distinct formats the search
      // grows no longer and further ones are stored as they come.
      if (same == distinct.end() && distinct.size() < 64)
        same = distinct.insert(distinct.end(), range.format);
      // Ranges count from the part's start and are shifted to the whole text: one starting at 3 in
      // a part put after 10 letters starts at 13.
      formats.append({at + range.start, range.length, same == distinct.end() ? range.format : *same});
    }
    return at;
  }
};

QTextCharFormat formatOf(const QFont& font, const QColor& colour) {
  QTextCharFormat format;
  format.setFont(font);
  format.setForeground(colour);
  return format;
}

QTextCharFormat runFormat(const NoteRun& run, QTextCharFormat format, const QColor& colour) {
  double size = format.font().pointSizeF();
  if (run.maths) {
    QFont slanted = format.font();
    slanted.setItalic(true);  // Qt has no obliqueness: the font's slant stands for it
    format.setFont(slanted);
    return format;
  }
  if (run.bold) format.setFont(noteFont(true, size));
  if (run.italic) {
    QFont italic = format.font();
    italic.setItalic(true);
    format.setFont(italic);
  }
  if (run.struck) format.setFontStrikeOut(true);
  if (run.highlighted) format.setBackground(QColor::fromRgbF(1.0f, 0.9f, 0.3f, 0.55f));
  // Comes after bold, italic and highlight because it replaces the face and the background they
  // set. At 20 points the code letters are 16.4.
  if (run.code) {
    format.setFont(look::faceFont(look::Face::monospaced, 0.82 * size));
    format.setBackground(withAlpha(colour, 0.08));
  }
  if (run.link) {
    format.setForeground(QColor::fromRgbF(0.16f, 0.33f, 0.7f, 1));
    format.setFontUnderline(true);
  }
  return format;
}

QString runText(const NoteRun& run) {
  QString text = QString::fromStdString(run.text);
  return run.maths ? QStringLiteral("$") + text + QStringLiteral("$") : text;
}

// U+00A0 is of this category, so the letter that holds a picture's place counts as a space here.
bool isSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

}  // namespace

void setMathsPicture(MathsPicture renderer) { mathsRenderer() = std::move(renderer); }

void setMathsWait(MathsWait waiter) { mathsWaiter() = std::move(waiter); }

void waitForMaths(const std::vector<sheets::Stroke>& strokes, std::function<void(bool)> done) {
  // With no waiter set, `done` runs before this returns; otherwise the waiter is given it.
  if (!mathsWaiter()) return done(true);
  mathsWaiter()(strokes, std::move(done));
}

namespace {

// Whether no line of the text can hold markup: no byte that any starts with, no web address, no
// line that starts as a list item does. Markup is then not looked for line by line (half a second
// for half a million lines); a text with any of them is read whole.
bool plainThroughout(std::string_view text) {
  // Holds until a byte other than a blank or a line break is met, so an indented "  - item" is
  // caught while the hyphen in "a - b" is not.
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '`':
      case '$':
      case '[':
      case '*':
      case '_':
      case '~':
      case '=':
      case '#':
      case '>':
        return false;
      case 'h':
      case 'H':
        // The length test comes first and keeps the three reads ahead inside the text; `| 0x20`
        // folds ASCII capitals, so "HTTP" is found too.
        if (i + 4 <= text.size() && (text[i + 1] | 0x20) == 't' && (text[i + 2] | 0x20) == 't' &&
            (text[i + 3] | 0x20) == 'p')
          return false;
        break;
      case ' ':
      case '\t':
        continue;
      // The line breaks, and the last bytes of U+0085, U+2028 and U+2029 (and of other letters).
      case '\n':
      case '\v':
      case '\f':
      case '\r':
      case '\x85':
      case '\xA8':
      case '\xA9':
        // A false line start only costs a full read: in "è 5" the byte A8 ends the è, and the 5
        // then answers false though it starts no line.
        lineStart = true;
        continue;
      default:
        break;
    }
    // A digit is enough, without looking at what follows it: "3 apples" is left to
    // `has_formatting` to decide.
    if (lineStart && (c == '-' || c == '+' || (c >= '0' && c <= '9'))) return false;
    lineStart = false;
  }
  return true;
}

std::atomic<uint64_t> markupRead{0};

}  // namespace

uint64_t markupBytesRead() { return markupRead.load(); }

bool isFormatted(const sheets::Stroke& stroke) {
  if (!stroke.note || !stroke.text || stroke.text->empty()) return false;
  std::optional<sheets::Point> first =
      stroke.points.empty() ? std::nullopt : std::optional<sheets::Point>(stroke.points[0]);
  // The note being edited shows its raw text. A note without points equals the empty answer when
  // none is edited, and is then plain too.
  if (first == editingNote()) return false;
  if (plainThroughout(*stroke.text)) return false;
  auto& answers = perThread<std::unordered_map<std::string, bool>>();
  if (auto found = answers.find(*stroke.text); found != answers.end()) return found->second;
  markupRead += stroke.text->size();
  bool answer = service::has_formatting(*stroke.text);
  if (answers.size() > 500) answers.clear();
  answers.emplace(*stroke.text, answer);
  return answer;
}

std::vector<TextLine> formattedLines(const sheets::Stroke& stroke, const QFont& font, const QColor& colour) {
  if (!stroke.note || stroke.points.empty()) return {};
  return formattedLines(stroke, service::note_lines(stroke.text.value_or("")), font, colour);
}

std::vector<TextLine> formattedLines(const sheets::Stroke& stroke, const std::vector<NoteLine>& records,
                                     const QFont& font, const QColor& colour) {
  std::vector<TextLine> lines;
  if (!stroke.note || stroke.points.empty() || records.empty()) return lines;
  Metrics m = metricsOf(font);
  double ps = m.pointSize;
  // The descender is negative, so subtracting it adds the depth below the baseline: 22, -6 and a
  // leading of 2 give 30, and times 1.15 that is 34.5.
  double lineHeight = (m.ascender - m.descender + m.leading) * 1.15;
  // y grows upward: `top` starts 14 below the note's upper edge and sinks with each line placed.
  double left = stroke.points[0].x + 14, textWidth = stroke.note->size.w - 28, top = stroke.points[0].y - 14;
  AllLetters all;
  // Places letters [first, last) of a line below the last, as tall as they need, and taller by
  // what its maths pictures reach above or below them.
  auto place = [&](const Attributed& text, const MeasuredText& measured, int at, int first, int last,
                   double x) {
    TextLine line;
    const int from = measured.start(first), to = measured.start(last);
    line.from = at + from;
    line.length = to - from;
    line.width = measured.width(first, last);
    const auto [ascent, descent] = measured.extent(first, last);
    double above = 0, below = 0;
    for (const Attributed::Held& held : text.pictures) {
      if (held.at < from || held.at >= to) continue;
      // The letter the picture's place holder is.
      int letter = first;
      // Halves down to the first letter starting at or after the place holder; a letter may take
      // several UTF-16 units, so `held.at` is no letter index.
      for (int high = last; letter < high;) {
        const int middle = (letter + high) / 2;
        if (measured.start(middle) < held.at)
          letter = middle + 1;
        else
          high = middle;
      }
      const double height = held.picture.deviceIndependentSize().height();
      // With a rise of -10, a height of 30, an ascent of 18 and a descent of 6, the picture
      // reaches 2 above the letters and 4 below them.
      above = std::max(above, held.rise + height - ascent);
      below = std::max(below, -held.rise - descent);
      line.insets.push_back({measured.caretX(first, letter), held.rise, held.picture});
    }
    // The letters' height as Qt gives a line's, rounded up.
    double h = std::max(lineHeight, 1.1 * std::ceil(ascent + descent)) + above + below;
    top -= h;
    // `top` is now the line's lower edge. The room below lifts the baseline clear of the picture,
    // and any other extra height falls above the letters.
    line.baseline = QPointF(x, top + lineHeight - m.ascender + below);
    line.hardBreak = true;
    lines.push_back(std::move(line));
  };
  for (size_t index = 0; index < records.size(); ++index) {
    const NoteLine& record = records[index];
    QFont lineFont = (index == 0 && stroke.note->titled.value_or(false)) ? noteFont(true, ps) : font;
    QColor ink = colour;
    double indent = record.depth * ps;
    QString prefix;
    switch (record.kind) {
      case NoteLineKind::Heading:
        lineFont = noteFont(true, ps * (record.level == 1 ? 1.3 : record.level == 2 ? 1.15 : 1.0));
        break;
      case NoteLineKind::Bullet:
        prefix = QStringLiteral("•  ");
        break;
      case NoteLineKind::Numbered:
        prefix = QString::number(record.number) + QStringLiteral(". ");
        break;
      case NoteLineKind::Task:
        prefix = record.done ? QStringLiteral("☑︎ ") : QStringLiteral("☐ ");
        if (record.done) ink = withAlpha(colour, 0.5);
        break;
      case NoteLineKind::Quote:
        prefix = QStringLiteral("▍ ");
        ink = withAlpha(colour, 0.75);
        indent += 0.2 * ps;
        break;
      default:
        break;
    }
    QTextCharFormat lineFormat = formatOf(lineFont, ink);
    if (record.kind == NoteLineKind::Task && record.done) lineFormat.setFontStrikeOut(true);
    if (record.kind == NoteLineKind::Maths) {
      QString tex = record.runs.empty() ? QString() : QString::fromStdString(record.runs[0].text);
      std::optional<QImage> picture;
      // Pictures are asked for on the interface thread only; elsewhere the TeX stands as text
      // between dollar signs.
      if (onInterfaceThread() && mathsRenderer()) picture = mathsRenderer()(tex, true, ink, ps);
      if (picture) {
        Attributed holder;
        // The space gives the line a letter of its own in the shared text, so `from` and `length`
        // name a real stretch.
        holder.append(QStringLiteral(" "), lineFormat);
        TextLine line;
        line.from = all.append(holder);
        line.length = static_cast<int>(holder.text.size());
        QSizeF size = picture->deviceIndependentSize();
        double h = std::max(lineHeight, 1.1 * size.height());
        top -= h;
        line.picture = picture;
        line.width = size.width();
        // Centred in the text width; `max` keeps a wider picture from starting left of the text.
        line.baseline =
            QPointF(left + std::max(0.0, (textWidth - size.width()) * 0.5), top + lineHeight - m.ascender);
        line.hardBreak = true;
        lines.push_back(std::move(line));
      } else {
        Attributed shown;
        shown.append(QStringLiteral("$$") + tex + QStringLiteral("$$"), lineFormat);
        const MeasuredText measured(shown.text, font, shown.formats);
        const int at = all.append(shown);
        for (const auto& [first, last] : wrapLetters(measured, shown.text, textWidth, textWidth, isSpace))
          place(shown, measured, at, first, last, left);
      }
      continue;
    }
    QTextCharFormat prefixFormat = lineFormat;
    // A done task strikes its words, not its box.
    prefixFormat.setFontStrikeOut(false);
    if (record.kind == NoteLineKind::Bullet || record.kind == NoteLineKind::Numbered)
      prefixFormat.setForeground(withAlpha(ink, 0.7));
    if (record.kind == NoteLineKind::Quote) prefixFormat.setForeground(withAlpha(ink, 0.35));
    Attributed text;
    text.append(prefix, prefixFormat);
    double prefixWidth = 0;
    if (!prefix.isEmpty()) {
      // Measured alone, as later pieces of a wrapped line hang under the first word, not under the
      // mark.
      const MeasuredText alone(text.text, font, text.formats);
      prefixWidth = alone.width(0, alone.letters());
    }
    for (const NoteRun& run : record.runs) {
      std::optional<QImage> picture;
      if (run.maths && onInterfaceThread() && mathsRenderer())
        picture = mathsRenderer()(QString::fromStdString(run.text), false, ink, lineFont.pointSizeF());
      if (picture)
        text.appendPicture(*picture, lineFormat);
      else
        text.append(runText(run), runFormat(run, lineFormat, colour));
    }
    const MeasuredText measured(text.text, font, text.formats);
    const int at = all.append(text);
    // The first piece includes the prefix and later ones are indented by it, so all share one
    // right edge: a width of 300 with an indent of 20 and a prefix of 15 gives 280 from 20, then
    // 265 from 35.
    const std::vector<std::pair<int, int>> pieces =
        wrapLetters(measured, text.text, textWidth - indent, textWidth - indent - prefixWidth, isSpace);
    for (size_t i = 0; i < pieces.size(); ++i)
      place(text, measured, at, pieces[i].first, pieces[i].second,
            left + indent + (i == 0 ? 0 : prefixWidth));
  }
  // Made once all letters are in: the lines hold only offsets until then, and share this one text.
  const std::shared_ptr<const LineText> source = lineText(std::move(all.text), font, std::move(all.formats));
  for (TextLine& line : lines) line.source = source;
  return lines;
}

}  // namespace canvas::Ink
