/*
 * Lays out and paints the archive drawer: a header, a scrolling grid three tiles wide and, after a
 * removal, a bar with a button. The drawer namespace holds the geometry as functions of index,
 * count and scroll. drawDrawer() places tiles and button through the same functions that answer
 * where a point falls, so picture and clicks agree as long as both use the same scroll within 0
 * and maxScroll(). What is shown comes in with DrawerLook on each call.
 */
#include "app/archive/ArchiveDrawer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "app/keys/OpenKey.h"
#include "app/look/Fonts.h"
#include "app/look/Paper.h"
#include "app/look/RowHighlight.h"
#include "app/look/SchoolCase.h"

namespace archive {
namespace drawer {
namespace {

// The content: the drawer less 6 on every side, less a 16-point margin.
constexpr double kInset = 22, kHeader = 22, kGap = 12;
constexpr double kGrid = 6, kColumnGap = 12, kRowGap = 14;
// Adds up to 113: margin, picture box, gap, title, margin. drawTile() uses the same 4, 72, 5 and
// 28, so they have to change together.
constexpr double kTileHeight = 4 + 72 + 5 + 28 + 4;

double columnWidth() { return (listFrame().width() - 2 * kGrid - 2 * kColumnGap) / 3; }

}  // namespace

QRectF listFrame() {
  double top = kInset + kHeader + kGap;
  return {kInset, top, kWidth - 2 * kInset, kHeight - kInset - top};
}

// Gaps lie only between rows: 7 items make 3 rows, so 12 + 3 * 113 + 2 * 14 = 379. No items are
// handled apart, as the formula would give -2.
double contentHeight(size_t count) {
  if (count == 0) return 0;
  double rows = std::ceil(double(count) / 3);
  return 2 * kGrid + rows * kTileHeight + (rows - 1) * kRowGap;
}

double maxScroll(size_t count) { return std::max(0.0, contentHeight(count) - listFrame().height()); }

// Index 4 is row 1, column 1, and its top lies 6 + 127 below the list's top at scroll 0. The frame
// may lie outside the list, so callers clip or test for that.
QRectF tileFrame(size_t index, double scroll) {
  QRectF list = listFrame();
  double w = columnWidth();
  size_t row = index / 3, column = index % 3;
  return {list.left() + kGrid + double(column) * (w + kColumnGap),
          list.top() + kGrid + double(row) * (kTileHeight + kRowGap) - scroll, w, kTileHeight};
}

// The inverse of tileFrame(): finds the row from the 127-point pitch, then tests its three tiles.
// 120 below the first tile's top is still row 0 but past its height of 113, so a point in a gap
// gives none. Points outside the list are refused first, or tiles scrolled out of view could be
// hit.
std::optional<size_t> tileAt(QPointF at, size_t count, double scroll) {
  if (!listFrame().contains(at)) return std::nullopt;
  QRectF list = listFrame();
  double y = at.y() - list.top() - kGrid + scroll;
  // The margin above the first row; a negative value must not reach the conversion to size_t.
  if (y < 0) return std::nullopt;
  size_t row = size_t(y / (kTileHeight + kRowGap));
  for (size_t column = 0; column < 3; ++column) {
    size_t index = row * 3 + column;
    if (index < count && tileFrame(index, scroll).contains(at)) return index;
  }
  return std::nullopt;
}

// Tiles near either end can't reach the middle, so the result stops at 0 or maxScroll().
double scrollToCentre(size_t index, size_t count) {
  QRectF tile = tileFrame(index, 0);
  double wanted = tile.center().y() - listFrame().center().y();
  return std::clamp(wanted, 0.0, maxScroll(count));
}

// Measured with the device's fonts, so drawing and hit testing have to pass devices with the same
// metrics. The bar is the taller of button and text plus 16, and the button sits 12 from its right
// end.
QRectF putBackFrame(const QPaintDevice* device) {
  QFont bold = look::fontFor(look::Face::rounded, 12, QFont::Bold, device);
  QSizeF button =
      look::paper::buttonSize(look::paper::ButtonStyle::outlineCompact, QStringLiteral("Put Back"), device);
  QRectF list = listFrame();
  double barHeight = std::max(button.height(), QFontMetricsF(bold).height()) + 16;
  QRectF bar(list.left(), list.bottom() - barHeight, list.width(), barHeight);
  return {bar.right() - 12 - button.width(), bar.center().y() - button.height() / 2, button.width(),
          button.height()};
}

QString tileTitle(const std::string& name) {
  QString whole = QString::fromStdString(name);
  if (whole.endsWith(QStringLiteral(".vunkocard"), Qt::CaseInsensitive)) whole.chop(10);
  return whole;
}

}  // namespace drawer

namespace {

using look::qcolour;
using look::paper::ink;

// At most two lines, the second shortened in its middle when the name runs on.
void drawTitle(QPainter& p, const QRectF& box, const QString& title) {
  QFont font = look::fontFor(look::Face::rounded, 11, QFont::Medium, p.device());
  QFontMetricsF metrics(font);
  p.setFont(font);
  QTextLayout layout(title, font, p.device());
  QTextOption wrapping;
  wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(wrapping);
  layout.beginLayout();
  // The layout breaks off only the first line; the whole remainder becomes the second, which stays
  // empty for a short name.
  QTextLine first = layout.createLine();
  QString lines[2];
  if (first.isValid()) {
    first.setLineWidth(box.width());
    lines[0] = title.mid(first.textStart(), first.textLength());
    QString rest = title.mid(first.textStart() + first.textLength());
    if (!rest.isEmpty()) {
      // The rest shortened in its middle keeps the name's end in sight.
      lines[1] = metrics.elidedText(rest, Qt::ElideMiddle, box.width());
    }
  }
  layout.endLayout();
  double y = box.top();
  for (const QString& line : lines) {
    if (line.isEmpty()) continue;
    p.drawText(QRectF(box.left(), y, box.width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
               line.trimmed());
    y += metrics.height();
  }
}

void drawTile(QPainter& p, const QRectF& frame, const Item& item, const QImage& picture, bool chosen) {
  look::rowHighlight(p, frame, chosen, [&](QPainter& q) {
    QRectF inner = frame.adjusted(4, 4, -4, -4);
    QRectF box(inner.center().x() - 40, inner.top(), 80, 72);
    if (!picture.isNull()) {
      // Fits the 80 by 72 box, enlarging small pictures too: 168 by 84 is shown at 80 by 40.
      QSizeF shown = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatio);
      QRectF at(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2, shown.width(),
                shown.height());
      q.fillRect(at.translated(2, 2), qcolour(ink, 0.2));
      q.save();
      q.setRenderHint(QPainter::SmoothPixmapTransform);
      q.drawImage(at, picture);
      q.restore();
    }
    q.setPen(qcolour(ink));
    drawTitle(q, QRectF(inner.left(), box.bottom() + 5, inner.width(), 28), drawer::tileTitle(item.name));
  });
}

// A tray with an arrow into it.
void drawTray(QPainter& p, QPointF centre) {
  p.save();
  p.setPen(QPen(qcolour(ink), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath tray;
  tray.moveTo(centre + QPointF(-14, 2));
  tray.lineTo(centre + QPointF(-14, 12));
  tray.lineTo(centre + QPointF(14, 12));
  tray.lineTo(centre + QPointF(14, 2));
  tray.moveTo(centre + QPointF(-14, 4));
  tray.lineTo(centre + QPointF(-6, 4));
  tray.lineTo(centre + QPointF(-4, 7));
  tray.lineTo(centre + QPointF(4, 7));
  tray.lineTo(centre + QPointF(6, 4));
  tray.lineTo(centre + QPointF(14, 4));
  tray.moveTo(centre + QPointF(0, -13));
  tray.lineTo(centre + QPointF(0, 2));
  tray.moveTo(centre + QPointF(-5, -3));
  tray.lineTo(centre + QPointF(0, 2));
  tray.lineTo(centre + QPointF(5, -3));
  p.drawPath(tray);
  p.restore();
}

}  // namespace

void drawDrawer(QPainter& p, const DrawerLook& look) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Ends 4 points short of the right and bottom edges, which leaves room for the shadow shifted by
  // 3.
  QPainterPath shape = look::lumpyPath(look::LumpyRect{{18, 18, 18, 18}, 1.2, 23},
                                       QRectF(1, 1, drawer::kWidth - 5, drawer::kHeight - 5));
  p.fillPath(shape.translated(3, 3), qcolour(ink, 0.22));
  p.fillPath(shape, qcolour(look::paper::page));
  QPen border(qcolour(ink), look.dropping ? 3 : 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  border.setMiterLimit(10);
  // Dashes are counted in pen widths, so at width 3 this is 7 on and 5 off.
  if (look.dropping) border.setDashPattern({7.0 / 3, 5.0 / 3});
  p.strokePath(shape, border);

  // The header.
  QRectF list = drawer::listFrame();
  QFont title = look::fontFor(look::Face::rounded, 17, QFont::Black, p.device());
  QFont count = look::fontFor(look::Face::rounded, 11, QFont::Bold, p.device());
  QFont small = look::fontFor(look::Face::rounded, 11, QFont::Medium, p.device());
  double baseline = 22 + QFontMetricsF(title).ascent();
  p.setPen(qcolour(ink));
  p.setFont(title);
  p.drawText(QPointF(list.left(), baseline), QStringLiteral("Archive"));
  double x = list.left() + QFontMetricsF(title).horizontalAdvance(QStringLiteral("Archive")) + 8;
  p.setPen(qcolour(ink, 0.7));
  p.setFont(count);
  p.drawText(QPointF(x, baseline), QString::number(look.items.size()));
  p.setFont(small);
  QString hint = look.unreadable ? QStringLiteral("Can't read the archive folder")
                                 : QStringLiteral("Drag things out anywhere");
  p.drawText(QPointF(list.right() - QFontMetricsF(small).horizontalAdvance(hint), baseline), hint);

  // The list.
  p.save();
  p.setClipRect(list);
  // An unreadable folder takes the other branch and shows the items it was given, if any, instead
  // of the invitation to drop things.
  if (look.items.empty() && !look.unreadable) {
    p.setOpacity(0.7);
    drawTray(p, QPointF(list.center().x(), list.top() + 60 + 14));
    QFont wordsFont = look::fontFor(look::Face::rounded, 13, QFont::Medium, p.device());
    p.setFont(wordsFont);
    p.setPen(qcolour(ink));
    static const QString words = QString::fromStdString(shell::keyGlyphs(
        "Drop pictures, PDFs, documents, links or words here, or on the folder. ⌘-drag a card off "
        "a sheet to keep it, then drag it onto any sheet."));
    p.drawText(QRectF(list.left(), list.top() + 60 + 28 + 8, list.width(), 120),
               Qt::AlignHCenter | Qt::TextWordWrap, words);
  } else {
    // A scroll beyond the end, as after the list has shrunk, is pulled back.
    double scroll = std::clamp(look.scroll, 0.0, drawer::maxScroll(look.items.size()));
    double rowPitch = drawer::tileFrame(3, 0).top() - drawer::tileFrame(0, 0).top();
    // Skips rows wholly above the view: at scroll 300, (300 - 6) / 127 is 2.3, so drawing starts
    // at index 6. The maximum keeps a scroll below 6 from going negative into the conversion.
    size_t firstRow = size_t(std::max(0.0, (scroll - 6) / rowPitch));
    for (size_t i = firstRow * 3; i < look.items.size(); ++i) {
      QRectF frame = drawer::tileFrame(i, scroll);
      if (frame.top() > list.bottom()) break;
      const Item& item = look.items[i];
      drawTile(p, frame, item, look.thumbnail ? look.thumbnail(item) : QImage(), look.highlight == item.name);
    }
    double content = drawer::contentHeight(look.items.size());
    // Only then is maxScroll() above 0, so the division below has a divisor. The knob keeps at
    // least 24 points and travels over what is left.
    if (content > list.height()) {
      double share = list.height() / content;
      double h = std::max(24.0, list.height() * share);
      double y = list.top() + (list.height() - h) * (scroll / drawer::maxScroll(look.items.size()));
      p.setPen(Qt::NoPen);
      p.setBrush(qcolour(ink, 0.3));
      p.drawRoundedRect(QRectF(list.right() - 4, y, 3, h), 1.5, 1.5);
    }
  }
  p.restore();

  // The Removed bar.
  if (look.removedName) {
    QRectF button = drawer::putBackFrame(p.device());
    // Works the bar's height back from the button: its centre is half a bar above the list's
    // bottom, so 20 above means 40.
    double barHeight = (button.center().y() - list.bottom()) * -2;
    QRectF bar(list.left(), list.bottom() - barHeight, list.width(), barHeight);
    QPainterPath round;
    round.addRoundedRect(bar, 10, 10);
    p.fillPath(round.translated(2, 2), qcolour(ink, 0.2));
    p.fillPath(round, qcolour(look::paper::page));
    QPen outline(qcolour(ink), 1.4);
    outline.setMiterLimit(10);
    p.strokePath(round, outline);
    QFont bold = look::fontFor(look::Face::rounded, 12, QFont::Bold, p.device());
    p.setFont(bold);
    p.setPen(qcolour(ink));
    QRectF words(bar.left() + 12, bar.top(), button.left() - 8 - bar.left() - 12, bar.height());
    QString text = QStringLiteral("Removed “%1”").arg(QString::fromStdString(*look.removedName));
    p.drawText(words, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(bold).elidedText(text, Qt::ElideMiddle, words.width()));
    look::paper::drawButton(p, look::paper::ButtonStyle::outlineCompact, {}, button,
                            QStringLiteral("Put Back"));
  }
  p.restore();
}

}  // namespace archive
