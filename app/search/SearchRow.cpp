/*
 * Turns one search entry and the query into what its row shows: two lines of text, a kind label, a
 * place, a badge and the ranges to mark. `drawRow` ties this together: it paints the badge,
 * measures the side note, gives the lines from `rowLines` the width left over, and has
 * `drawMarked` cut and mark each. Matching goes through `findAll` and one shared ICU collator, so
 * the chosen line, the snippet's cut and the marks agree on what a match is. Positions are UTF-16
 * offsets into the QString at hand. `badgePicture` stands apart and crops a picture's plain
 * margin.
 */
#include "app/search/SearchRow.h"

#include <unicode/coll.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/dates/Dates.h"
#include "app/look/Fonts.h"
#include "app/look/PanelText.h"
#include "app/look/Paper.h"
#include "app/look/RowHighlight.h"
#include "app/symbols/Symbols.h"

namespace search {
namespace {

QString q(const std::optional<std::string>& text) { return text ? QString::fromStdString(*text) : QString(); }
std::optional<QString> oq(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

// A line end is not a space here, so `trimmed` leaves one standing at the edge of a text that
// holds several lines.
bool isSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmed(const QString& text) {
  qsizetype from = 0, to = text.size();
  while (from < to && isSpace(text[from])) ++from;
  while (to > from && isSpace(text[to - 1])) --to;
  return text.mid(from, to - from);
}

bool isLineEnd(QChar c) {
  return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028) ||
         c == QChar(0x2029);
}

// Gives at least one line, empty for an empty text. A line end at the close adds an empty last
// line: "a\r\nb\n" gives "a", "b" and "", the "\r\n" counting as one end.
QStringList linesOf(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!isLineEnd(text[i])) continue;
    lines.append(text.mid(start, i - start));
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  lines.append(text.mid(start));
  return lines;
}

// Root collation at primary strength: case and accents are ignored, offsets stay the text's own.
icu::RuleBasedCollator* collator() {
  // Made on first use and kept for the run. A failure is kept too, as null, and `findAll` then
  // finds nothing.
  static std::unique_ptr<icu::RuleBasedCollator> made = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    auto* rules = U_SUCCESS(status) ? dynamic_cast<icu::RuleBasedCollator*>(c.get()) : nullptr;
    if (!rules) return std::unique_ptr<icu::RuleBasedCollator>();
    // `c` and `rules` point at the same object, so `c` must let go before the returned pointer
    // takes over, or it would be freed twice.
    c.release();
    rules->setStrength(icu::Collator::PRIMARY);
    return std::unique_ptr<icu::RuleBasedCollator>(rules);
  }();
  return made.get();
}

icu::UnicodeString unicode(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

// The order of the query decides, terms before phrases, not the place in the text: for the terms
// "beta" and "alpha" in "alpha beta" the answer is 6, not 0. Authors and sites are not looked for.
std::optional<int> firstOf(const QString& text, const Query& query) {
  for (const auto* list : {&query.terms, &query.phrases})
    for (const auto& needle : *list) {
      auto found = findAll(text, QString::fromStdString(needle));
      if (!found.empty()) return found.front().first;
    }
  return std::nullopt;
}

bool holdsAny(const QString& text, const Query& query) { return firstOf(text, query).has_value(); }

// The line comes back untrimmed so that `afterLine` can find it again in the same text. A text
// with nothing but space comes back whole.
QString firstLine(const QString& text) {
  for (const QString& line : linesOf(text))
    if (!trimmed(line).isEmpty()) return line;
  return text;
}

// The snippet of what follows the first occurrence of `line` in `text`.
QString afterLine(const QString& text, const QString& line, const Query& query) {
  qsizetype at = text.indexOf(line);
  if (at < 0) return {};
  QString rest = text.mid(at + line.size());
  return snippet(rest, query).value_or(QString());
}

// None for a link that strict parsing rejects or that has no host, such as a mailto one, so the
// row leaves that part out. An international name comes back in its ASCII form.
std::optional<QString> hostOf(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  QUrl url(QString::fromStdString(*link), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  return url.host(QUrl::FullyEncoded);
}

QFont lineFont(LineFace face, const QPaintDevice* device) {
  switch (face) {
    case LineFace::handwritingBold:
      return look::fontFor(look::Face::chalkboardBold, 14, QFont::Bold, device);
    case LineFace::handwriting:
      return look::fontFor(look::Face::chalkboard, 14, QFont::Normal, device);
    case LineFace::serifItalic: {
      QFont f = look::fontFor(look::Face::georgia, 14, QFont::Normal, device);
      f.setItalic(true);
      return f;
    }
    case LineFace::serifBold:
      return look::fontFor(look::Face::georgia, 14, QFont::Bold, device);
    case LineFace::rounded:
      break;
  }
  return look::fontFor(look::Face::rounded, 13, QFont::Black, device);
}

// One line of text from `at`, its query words marked, ending in "…" where it would pass `width`.
void drawMarked(QPainter& p, const QString& text, const QFont& font, const QColor& colour, QPointF at,
                double width, const Query& query) {
  // Lays out `shown` as one unwrapped line. It runs a second time on the same layout when the text
  // is too wide; the earlier line is then no longer valid, so the returned one must replace it.
  auto laidOut = [&](QTextLayout& layout, const QString& shown,
                     const std::vector<std::pair<int, int>>& marked) {
    layout.setText(shown);
    layout.setFont(font);
    layout.setFormats(look::markedFormats(marked));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setPosition({0, 0});
    layout.endLayout();
    return line;
  };
  auto marked = marks(text, query);
  QTextLayout layout(QString(), font, p.device());
  QTextLine line = laidOut(layout, text, marked);
  if (line.isValid() && line.naturalTextWidth() > width) {
    // Cut where the ellipsis still fits; a word cut is fine, a character is never split.
    const QString ellipsis = QStringLiteral("…");
    const double room = width - QFontMetricsF(font, p.device()).horizontalAdvance(ellipsis);
    // `xToCursor` picks the nearest gap between characters, which can lie past `room`, so the loop
    // steps back until the text fits. With no room beside the ellipsis, no text is kept.
    int cut = room > 0 ? line.xToCursor(room, QTextLine::CursorBetweenCharacters) : 0;
    while (cut > 0 && line.cursorToX(cut) > room) cut = layout.previousCursorPosition(cut);
    QString kept = text.left(cut);
    while (!kept.isEmpty() && kept.back().isSpace()) kept.chop(1);
    // The cut takes text from the end, so the starts still hold. With 12 units kept, a mark at 10
    // of length 5 becomes length 2 and one at 12 is dropped, which leaves the ellipsis unmarked.
    std::vector<std::pair<int, int>> keptMarks;
    for (auto [start, length] : marked)
      if (start < kept.size()) keptMarks.emplace_back(start, std::min<int>(length, int(kept.size()) - start));
    line = laidOut(layout, kept + ellipsis, keptMarks);
  }
  p.save();
  // Stops the ellipsis, or a glyph that overhangs, from painting past `width` into the side note.
  p.setClipRect(QRectF(at.x(), at.y(), width, line.isValid() ? line.height() : 0), Qt::IntersectClip);
  p.setPen(colour);
  layout.draw(&p, at);
  p.restore();
}

double lineHeight(const QFont& font, const QPaintDevice* device) {
  return QFontMetricsF(font, device).height();
}

}  // namespace

// The matches of one needle as start and length, in text order. The length is the match's, not the
// needle's, as a letter and its accented form can differ in units. An empty text or needle finds
// nothing.
std::vector<std::pair<int, int>> findAll(const QString& text, const QString& needle) {
  std::vector<std::pair<int, int>> found;
  if (text.isEmpty() || needle.isEmpty() || !collator()) return found;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString haystack = unicode(text), pattern = unicode(needle);
  icu::StringSearch finder(pattern, haystack, collator(), nullptr, status);
  if (U_FAILURE(status)) return found;
  for (int32_t at = finder.first(status); U_SUCCESS(status) && at != USEARCH_DONE; at = finder.next(status))
    found.emplace_back(int(at), int(finder.getMatchedLength()));
  return found;
}

std::optional<QString> snippet(const std::optional<QString>& text, const Query& query) {
  if (!text) return std::nullopt;
  // Unicode's white space, not ASCII's alone: a line separator left in would break the row's line.
  static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  // Squeezing comes before the search, so that the match's offset belongs to the text that is cut
  // below.
  QString squeezed = trimmed(QString(*text).replace(spaces, QStringLiteral(" ")));
  if (squeezed.isEmpty()) return std::nullopt;
  auto at = firstOf(squeezed, query);
  if (!at) return squeezed;
  // Counted in characters as a reader sees them, so an emoji or an accent made of two code points
  // counts once and the cut never falls inside one.
  std::vector<qsizetype> starts;
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, squeezed);
  for (qsizetype from = 0; from >= 0 && from < *at; from = characters.toNextBoundary())
    starts.push_back(from);
  // `starts` holds one position for each character before the match. Up to 40 of them stay as they
  // are; beyond that, 24 are kept. With 50, the text begins at `starts[26]`, behind an ellipsis.
  if (starts.size() < 41) return squeezed;
  return QStringLiteral("…") + squeezed.mid(starts[starts.size() - 24]);
}

// Falls back to the first line that is not blank when no line matches, and gives none when all are
// blank.
std::optional<QString> matchingLine(const std::optional<QString>& text, const Query& query) {
  QStringList lines;
  for (const QString& line : linesOf(text.value_or(QString())))
    if (QString t = trimmed(line); !t.isEmpty()) lines.append(t);
  if (lines.isEmpty()) return std::nullopt;
  for (const QString& line : lines)
    if (holdsAny(line, query)) return line;
  return lines.front();
}

QString joinedParts(const std::vector<std::optional<QString>>& parts) {
  QStringList kept;
  for (const auto& part : parts) {
    if (!part) continue;
    QString t = trimmed(*part);
    // `rowLines` puts "— " before a quote's byline; a missing byline leaves the bare dash after
    // trimming, which is dropped here like an empty part.
    if (t.isEmpty() || t == QStringLiteral("—")) continue;
    kept.append(t);
  }
  return kept.join(QStringLiteral(" · "));
}

// Second lines go mostly through `joinedParts`, so missing fields vanish instead of leaving
// separators. Kinds that set no face keep the one `RowLines` starts with.
RowLines rowLines(const Entry& e, const Query& query) {
  RowLines lines;
  QString title = q(e.title);
  auto textSnippet = [&] { return snippet(oq(e.text), query); };
  switch (e.kind) {
    case Kind::note:
    case Kind::words:
    case Kind::handwriting: {
      QString text = q(e.text);
      lines.first = firstLine(text);
      lines.second = afterLine(text, lines.first, query);
      lines.face = e.kind == Kind::note ? LineFace::handwritingBold : LineFace::handwriting;
      break;
    }
    case Kind::quote:
      lines.first = QStringLiteral("“") + (e.text ? q(e.text) : title) + QStringLiteral("”");
      lines.second = joinedParts({QStringLiteral("— ") + q(e.byline), title, oq(e.site)});
      lines.face = LineFace::serifItalic;
      break;
    case Kind::paper:
      lines.first = title;
      lines.second = joinedParts({oq(e.byline), e.detail ? oq(e.detail) : oq(e.site)});
      lines.face = LineFace::serifBold;
      break;
    case Kind::pdf: {
      std::optional<QString> page;
      if (e.page) page = QStringLiteral("p. ") + QString::number(*e.page);
      lines.first = title;
      lines.second = joinedParts({oq(e.site), page, textSnippet()});
      lines.face = LineFace::serifBold;
      break;
    }
    case Kind::file:
      lines.first = title;
      lines.second = joinedParts({e.detail ? oq(e.detail) : QStringLiteral("File"), textSnippet()});
      break;
    case Kind::picture: {
      auto matching = matchingLine(oq(e.text), query);
      std::optional<QString> rest;
      if (!title.isEmpty()) {
        lines.first = title;
        rest = textSnippet();
      } else if (matching) {
        lines.first = *matching;
        // The line shown first is taken out so that it is not repeated: for the text "Menu\nSoup"
        // and the query "soup", the first line is "Soup" and the second "Menu".
        rest = snippet(q(e.text).replace(*matching, QString()), query);
      } else {
        lines.first = QStringLiteral("Picture");
        rest = textSnippet();
      }
      // `rest` is none when the remaining text is blank. The kind's name stands in where there was
      // no text to begin with, but not where the first line used it all up.
      if (rest)
        lines.second = *rest;
      else if (!e.text || e.text->empty())
        lines.second = QStringLiteral("Picture");
      break;
    }
    case Kind::archived:
      lines.first = title;
      lines.second = joinedParts({oq(e.detail), oq(e.link), textSnippet()});
      break;
    case Kind::obsidian:
      lines.first = title;
      lines.second = joinedParts({oq(e.detail), textSnippet()});
      lines.face = LineFace::handwritingBold;
      break;
    case Kind::page:
      lines.first = title;
      lines.second = joinedParts({oq(e.detail), textSnippet()});
      break;
    case Kind::link:
    case Kind::video:
    case Kind::post:
    case Kind::repo:
      lines.first = !title.isEmpty() ? title : q(e.link);
      lines.second = joinedParts({e.site ? oq(e.site) : hostOf(e.link), oq(e.byline), oq(e.detail)});
      break;
  }
  return lines;
}

// Authors and sites are marked too, though `firstOf` does not look for them. Ranges come needle by
// needle, so they are not sorted and may overlap.
std::vector<std::pair<int, int>> marks(const QString& line, const Query& query) {
  std::vector<std::pair<int, int>> all;
  for (const auto* list : {&query.terms, &query.phrases, &query.authors, &query.sites})
    for (const auto& needle : *list) {
      if (needle.empty()) continue;
      auto found = findAll(line, QString::fromStdString(needle));
      all.insert(all.end(), found.begin(), found.end());
    }
  return all;
}

// A sticky note has no symbol, since `drawRow` paints it as a square of paper.
const char* symbolName(Kind kind) {
  switch (kind) {
    case Kind::words:
      return "textformat";
    case Kind::quote:
      return "quote.opening";
    case Kind::paper:
      return "doc.text";
    case Kind::link:
      return "globe";
    case Kind::video:
      return "play.rectangle";
    case Kind::post:
      return "text.bubble";
    case Kind::repo:
      return "chevron.left.forwardslash.chevron.right";
    case Kind::pdf:
      return "doc.richtext";
    case Kind::file:
      return "doc";
    case Kind::picture:
      return "photo";
    case Kind::archived:
      return "archivebox";
    case Kind::obsidian:
      return "diamond";
    case Kind::handwriting:
      return "pencil.and.scribble";
    case Kind::page:
      return "doc.plaintext";
    case Kind::note:
      break;
  }
  return "";
}

QString kindLabel(Kind kind) {
  switch (kind) {
    case Kind::note:
      return QStringLiteral("Sticky note");
    case Kind::words:
      return QStringLiteral("Words");
    case Kind::quote:
      return QStringLiteral("Quote");
    case Kind::paper:
      return QStringLiteral("Paper");
    case Kind::link:
      return QStringLiteral("Link");
    case Kind::video:
      return QStringLiteral("Video");
    case Kind::post:
      return QStringLiteral("Post");
    case Kind::repo:
      return QStringLiteral("Repository");
    case Kind::pdf:
      return QStringLiteral("PDF");
    case Kind::file:
      return QStringLiteral("File");
    case Kind::picture:
      return QStringLiteral("Picture");
    case Kind::archived:
      return QStringLiteral("Archive");
    case Kind::obsidian:
      return QStringLiteral("Obsidian");
    case Kind::handwriting:
      return QStringLiteral("Handwriting");
    case Kind::page:
      return QStringLiteral("Page");
  }
  return {};
}

QString placeText(const Entry& entry, bool showsWorkspace) {
  QString place;
  if (std::holds_alternative<SheetPlace>(entry.place)) {
    auto when =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(entry.date)));
    place = QStringLiteral("Sheet · ") + QString::fromStdString(look::skeletonDate(when, "dMMM"));
  } else if (std::holds_alternative<ArchivePlace>(entry.place)) {
    place = QStringLiteral("Archive shelf");
  } else {
    place = QString::fromStdString(entry.workspaceName);
  }
  if (showsWorkspace && !entry.workspaceName.empty())
    place = QString::fromStdString(entry.workspaceName) + QStringLiteral(" · ") + place;
  return place;
}

// Crops a picture to its content when that stands on a plain ground. The top left pixel sets the
// ground's colour; the picture comes back uncropped when another corner differs, when nothing
// stands out, or when the crop would take in everything.
QImage badgePicture(const QImage& picture) {
  if (picture.isNull()) return picture;
  // Looked at small, so any picture takes the same bounded time; a thin stroke still greys it.
  constexpr int kLooked = 256;
  QImage small = picture.width() > kLooked || picture.height() > kLooked
                     ? picture.scaled(kLooked, kLooked, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                     : picture;
  // The scan below reads whole rows as QRgb, which holds for this 32-bit format.
  small = small.convertToFormat(QImage::Format_ARGB32);
  const QRgb paper = small.pixel(0, 0);
  // Each channel may stray by 20, alpha included: for a ground of 250, 230 is still plain and 229
  // is content.
  auto plain = [paper](QRgb c) {
    constexpr int kNear = 20;
    return std::abs(qRed(c) - qRed(paper)) <= kNear && std::abs(qGreen(c) - qGreen(paper)) <= kNear &&
           std::abs(qBlue(c) - qBlue(paper)) <= kNear && std::abs(qAlpha(c) - qAlpha(paper)) <= kNear;
  };
  const int w = small.width(), h = small.height();
  for (QPoint corner : {QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
    if (!plain(small.pixel(corner))) return picture;
  // The box starts inside out, so the first content pixel sets all four sides, and `right` still
  // at -1 means there was none.
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      if (plain(row[x])) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return picture;  // a blank page stays what it is
  // A little of the margin stays, so the writing does not touch the badge's edge.
  const int pad = std::max(1, std::max(right - left, bottom - top) / 25);
  QRect box =
      QRect(QPoint(left - pad, top - pad), QPoint(right + pad, bottom + pad)).intersected(small.rect());
  if (box == small.rect()) return picture;
  // Back to full size: when 1024 by 512 was looked at as 256 by 128, a box at x 10 and 50 wide
  // becomes x 40 and 200 wide. `toAlignedRect` rounds outwards so that no stroke is shaved; this
  // can pass the edge, hence the second clip.
  const double sx = double(picture.width()) / w, sy = double(picture.height()) / h;
  QRect whole = QRectF(box.x() * sx, box.y() * sy, box.width() * sx, box.height() * sy).toAlignedRect();
  return picture.copy(whole.intersected(picture.rect()));
}

// The side note is measured before the two lines are drawn, as they get the width it leaves.
void drawRow(QPainter& p, const QRectF& rect, const Entry& entry, const Query& query, const RowState& state) {
  const QPaintDevice* device = p.device();
  QColor ink = look::qcolour(look::paper::ink), soft = look::qcolour(look::paper::ink, 0.7);
  look::rowHighlight(p, rect, state.highlighted, [&](QPainter& p) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The badge.
    QRectF badge(rect.left() + 12, rect.center().y() - 19, 38, 38);
    QPainterPath tile;
    tile.addRoundedRect(badge, 10, 10);
    if (state.thumbnail && !state.thumbnail->isNull()) {
      // Twice the tile's 38 units, so it stays sharp at a device ratio of two. The shorter side
      // becomes 76 and the middle is used: 200 by 100 turns into 152 by 76, and `source` starts at
      // x 38.
      QImage picture =
          state.thumbnail->scaled(QSize(76, 76), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      QRectF source((picture.width() - 76) / 2.0, (picture.height() - 76) / 2.0, 76, 76);
      p.save();
      p.setClipPath(tile);
      p.drawImage(badge, picture, source);
      p.restore();
      p.setPen(QPen(look::qcolour(look::paper::ink, 0.4), 1));
      p.drawPath(tile);
    } else if (entry.kind != Kind::note) {
      p.fillPath(tile, look::qcolour(look::paper::kraft));
      p.setPen(QPen(look::qcolour(look::paper::ink, 0.4), 1));
      p.drawPath(tile);
      // A 16-point symbol: its drawing fills about 18 points of the tile.
      look::drawSymbol(
          p, {symbolName(entry.kind), QRectF(badge.center() - QPointF(9, 9), QSizeF(18, 18)), ink, 2.6});
    } else {
      QColor paper = entry.paper ? QColor::fromRgbF(float(entry.paper->r), float(entry.paper->g),
                                                    float(entry.paper->b), float(entry.paper->a))
                                 : QColor::fromRgbF(1.0f, 0.8f, 0.0f);
      // The origin moves to the badge's centre so that the tilt turns the square about its middle;
      // the restore undoes this for the text that follows.
      p.save();
      p.translate(badge.center());
      p.rotate(-3);
      QRectF square(-17, -17, 34, 34);
      p.fillRect(square, paper);
      p.fillRect(QRectF(-17, -17, 34, 7), look::qcolour(look::paper::ink, 0.08));
      p.setPen(QPen(look::qcolour(look::paper::ink, 0.4), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(square);
      p.restore();
    }

    // The side note.
    QFont labelFont = look::fontFor(look::Face::rounded, 11, QFont::Bold, device);
    QFont placeFont = look::fontFor(look::Face::rounded, 11, QFont::Medium, device);
    QString label = state.copied ? QStringLiteral("Copied") : kindLabel(entry.kind);
    QString place = placeText(entry, state.showsWorkspace);
    QFontMetricsF labelMetrics(labelFont, device), placeMetrics(placeFont, device);
    // Both texts share the wider one's box and are set flush right, so a change to "Copied" can
    // also change the width left for the lines.
    double sideWidth = std::max(labelMetrics.horizontalAdvance(label), placeMetrics.horizontalAdvance(place));
    double right = rect.right() - 12;
    double sideHeight = labelMetrics.height() + 3 + placeMetrics.height();
    double sideTop = rect.center().y() - sideHeight / 2;
    p.setFont(labelFont);
    p.setPen(state.copied ? look::qcolour(look::paper::red) : soft);
    p.drawText(QRectF(right - sideWidth, sideTop, sideWidth, labelMetrics.height()),
               Qt::AlignRight | Qt::AlignVCenter, label);
    p.setFont(placeFont);
    p.setPen(soft);
    p.drawText(
        QRectF(right - sideWidth, sideTop + labelMetrics.height() + 3, sideWidth, placeMetrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, place);

    // The two lines.
    RowLines lines = rowLines(entry, query);
    QFont first = lineFont(lines.face, device);
    QFont second = look::fontFor(look::Face::rounded, 11, QFont::Medium, device);
    double left = badge.right() + 12;
    // In a row 560 wide from x 0, `left` is 62 and `right` 548; a side note of 90 leaves 548 - 90
    // - 12 - 62 = 384. A note too wide leaves 0 rather than a negative width.
    double width = std::max(0.0, right - sideWidth - 12 - left);
    double h1 = lineHeight(first, device), h2 = lineHeight(second, device);
    // The height of both lines is reserved even when the second is empty, so the first line does
    // not shift.
    double top = rect.center().y() - (h1 + 2 + h2) / 2;
    drawMarked(p, lines.first, first, ink, {left, top}, width, query);
    drawMarked(p, lines.second, second, soft, {left, top + h1 + 2}, width, query);
    p.restore();
  });
}

}  // namespace search
