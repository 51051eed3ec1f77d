// What the settings window and the welcome draw with: rounded type, the white card with its
// hard shadow, headers, sub-section titles and wrapped text, each a plain function of a painter.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;
class QPaintDevice;

namespace settings {

// The system's rounded face at `size` points.
QFont rounded(double size, QFont::Weight weight, const QPaintDevice* device);
// The height `text` takes in `font`, wrapped to `width`.
double textHeight(const QFont& font, const QString& text, double width);
// `text` wrapped inside `rect`, in ink at `opacity`.
void drawText(QPainter& p, const QRectF& rect, const QFont& font, const QString& text, double opacity = 1,
              int align = Qt::AlignLeft | Qt::AlignTop);

// A white card, rounded 14, with a hard ink shadow 3 right and 3 down and an ink border.
void drawCard(QPainter& p, const QRectF& rect, double border, double shadowOpacity = 0.18);

// A title over its caption: 26 heavy over 13 medium (header) or 18 heavy over 12 medium (sub-section).
struct Titled {
  QString title, caption;
  bool header = true;
};
double titledHeight(const Titled& t, double width, const QPaintDevice* device);
void drawTitled(QPainter& p, const Titled& t, QPointF topLeft, double width);

}  // namespace settings
