#include "app/shell/LayersPanel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/lookvalues/Look.h"
#include "app/symbols/Symbols.h"
#include "app/typefaces/FontFaces.h"

namespace shell {
namespace {

const QColor kInk = QColor::fromRgbF(0.12f, 0.106f, 0.094f);
const QColor kPaper = QColor::fromRgbF(0.984f, 0.973f, 0.941f);
QColor highlight() { return QColor::fromRgbF(0.914f, 0.663f, 0.11f, 0.55f); }

// Content inside the 16-point margin; rows start under the header.
constexpr double kMargin = 16, kHeader = 30, kRowHeight = 26, kRowGap = 2;
// The part of the card the rows show in.
constexpr double kListTop = kMargin + kHeader + 8, kListBottom = kLayersHeight - kMargin;

QFont rounded(double size, QFont::Weight weight) {
  QFont font = look::faceFont(look::Face::rounded, size);
  font.setWeight(weight);
  return font;
}

QRectF rowRect(size_t i, double scroll) {
  double top = kListTop + double(i) * (kRowHeight + kRowGap) - scroll;
  return {kMargin + 4, top + 1, kLayersWidth - 2 * kMargin - 8, kRowHeight - 2};
}

QPainterPath lumpy(const QRectF& r) {
  look::LumpyRect shape{{16, 16, 16, 16}, 1, 21};
  auto points = shape.points({r.x(), r.y(), r.width(), r.height()});
  QPainterPath path;
  if (points.empty()) {
    path.addRoundedRect(r, 16, 16);
    return path;
  }
  // A smooth path through the midpoints, each point its control.
  auto mid = [&](size_t i) {
    const auto& a = points[i % points.size()];
    const auto& b = points[(i + 1) % points.size()];
    return QPointF((a.x + b.x) / 2, (a.y + b.y) / 2);
  };
  path.moveTo(mid(0));
  for (size_t i = 1; i <= points.size(); ++i) {
    const auto& c = points[i % points.size()];
    path.quadTo(QPointF(c.x, c.y), mid(i));
  }
  path.closeSubpath();
  return path;
}

// Lines of about one and a half points at the sizes the rows use.
void drawIcon(QPainter& p, const std::string& symbol, const QRectF& box) {
  look::drawSymbol(p, {symbol, box, kInk, 36 / box.height()});
}

}  // namespace

double layerScrollLimit(size_t rows) {
  return std::max(0.0, double(rows) * (kRowHeight + kRowGap) - (kListBottom - kListTop));
}

void drawLayersPanel(const std::vector<sheets::LayerRow>& rows, QPainter& p, double scroll) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QRectF card(6, 6, kLayersWidth - 12, kLayersHeight - 12);
  QPainterPath shape = lumpy(card);
  p.fillPath(shape.translated(3, 3), QColor::fromRgbF(0.12f, 0.106f, 0.094f, 0.22f));
  p.fillPath(shape, kPaper);
  QPen outline(kInk, 2);
  outline.setMiterLimit(10);
  p.strokePath(shape, outline);

  p.setPen(kInk);
  p.setFont(rounded(17, QFont::Black));
  QRectF header(kMargin, kMargin, kLayersWidth - 2 * kMargin, kHeader);
  p.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, "Layers");
  p.setOpacity(0.7);
  p.setFont(rounded(11, QFont::Bold));
  p.drawText(header, Qt::AlignRight | Qt::AlignVCenter, "L");
  p.setOpacity(1);

  if (rows.empty()) {
    p.setOpacity(0.7);
    p.setFont(rounded(13, QFont::Medium));
    QRectF rest(kMargin, kMargin + kHeader, kLayersWidth - 2 * kMargin,
                kLayersHeight - 2 * kMargin - kHeader);
    p.drawText(rest, Qt::AlignCenter, "Nothing on this sheet yet.");
    p.restore();
    return;
  }
  // Rows scrolled part way out show cut at the list's edges.
  p.setClipRect(QRectF(0, kListTop, kLayersWidth, kListBottom - kListTop));
  for (size_t i = 0; i < rows.size(); ++i) {
    QRectF r = rowRect(i, scroll);
    if (r.bottom() <= kListTop) continue;
    if (r.top() >= kListBottom) break;
    const auto& row = rows[i];
    if (row.picked) {
      QPainterPath back;
      back.addRoundedRect(r, 4, 4);
      p.fillPath(back, highlight());
    }
    double x = r.left() + 6 + row.depth * 14;
    double mid = r.center().y();
    if (std::holds_alternative<core::Uuid>(row.id.what))
      drawIcon(p, row.isOpen ? "chevron.down" : "chevron.right", QRectF(x, mid - 6, 12, 12));
    x += 12 + 6;
    drawIcon(p, row.symbol, QRectF(x, mid - 8, 16, 16));
    x += 16 + 6;
    p.setPen(kInk);
    QFont font = rounded(13, row.picked ? QFont::Black : QFont::Medium);
    p.setFont(font);
    QRectF text(x, r.top(), r.right() - 6 - x, r.height());
    QString title =
        QFontMetricsF(font).elidedText(QString::fromStdString(row.title), Qt::ElideRight, text.width());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
  }
  p.restore();
}

std::optional<LayerHit> layerHitAt(const std::vector<sheets::LayerRow>& rows, Point at, double scroll) {
  // What is scrolled out of the list is not there to tap.
  if (at.y < kListTop || at.y >= kListBottom) return std::nullopt;
  for (size_t i = 0; i < rows.size(); ++i) {
    QRectF r = rowRect(i, scroll);
    if (!r.contains(at.x, at.y)) continue;
    double chevron = r.left() + 6 + rows[i].depth * 14;
    bool group = std::holds_alternative<core::Uuid>(rows[i].id.what);
    return LayerHit{i, group && at.x >= chevron && at.x < chevron + 12};
  }
  return std::nullopt;
}

size_t layerDropOffset(const std::vector<sheets::LayerRow>& rows, Point at, double scroll) {
  double first = rowRect(0, scroll).top();
  double place = (at.y - first) / (kRowHeight + kRowGap);
  return size_t(std::clamp(place + 0.5, 0.0, double(rows.size())));
}

}  // namespace shell
