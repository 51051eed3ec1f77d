#include "app/look/Paper.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/dates/Dates.h"
#include "app/look/Fonts.h"
#include "app/look/SchoolCase.h"
#include "app/look/Springs.h"
#include "app/symbols/Symbols.h"

namespace look::paper {

namespace {

constexpr double kChequer = 8;

QPen inkPen(double opacity, double width) {
  QPen pen(tint(ink, opacity), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  return pen;
}

QPainterPath capsule(const QRectF& r) {
  QPainterPath path;
  double radius = std::min(r.width(), r.height()) / 2;
  path.addRoundedRect(r, radius, radius);
  return path;
}

Type labelType(ButtonStyle style) {
  return style == ButtonStyle::outline || style == ButtonStyle::pill ? smallBoldFont : captionBoldFont;
}

double padding(ButtonStyle style) {
  switch (style) {
    case ButtonStyle::outline:
    case ButtonStyle::pill:
      return 12;
    case ButtonStyle::outlineCompact:
      return 8;
    default:
      return 0;
  }
}

QFont trackedFont(const Type& type, double tracking, const QPaintDevice* device) {
  QFont f = font(type, device);
  f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  return f;
}

constexpr Type stampWordsType{Face::rounded, 22, QFont::Black, false};
constexpr Type stampDetailType{Face::rounded, 11, QFont::Bold, false};

}  // namespace

QColor tint(const Colour& c, double opacity) {
  return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a * opacity));
}

QFont font(const Type& type, const QPaintDevice* device) {
  QFont f = fontFor(type.face, type.size, type.weight, device);
  f.setItalic(type.italic);
  return f;
}

double outlineFill(const ButtonState& state) {
  if (state.pressed) return 0.14;
  if (state.hovering && state.enabled) return 0.07;
  return 0;
}

double buttonOpacity(ButtonStyle style, const ButtonState& state) {
  if (!state.enabled) return 0.4;
  if (style != ButtonStyle::quiet && style != ButtonStyle::quietBright) return 1;
  if (state.pressed) return 0.7;
  return state.hovering || style == ButtonStyle::quietBright ? 1 : 0.7;
}

QSizeF buttonSize(ButtonStyle style, const QString& label, const QPaintDevice* device) {
  QFontMetricsF metrics(font(labelType(style), device), const_cast<QPaintDevice*>(device));
  double width = metrics.horizontalAdvance(label) + 2 * padding(style);
  switch (style) {
    case ButtonStyle::outline:
    case ButtonStyle::pill:
      return {width, 28};
    case ButtonStyle::outlineCompact:
      return {width, 22};
    default:
      return {width, metrics.height()};
  }
}

QPainterPath buttonHitShape(ButtonStyle style, const QRectF& rect) {
  if (style == ButtonStyle::quiet || style == ButtonStyle::quietBright) {
    QPainterPath whole;
    whole.addRect(rect);
    return whole;
  }
  return capsule(rect);
}

QFont buttonFont(ButtonStyle style, const QPaintDevice* device) { return font(labelType(style), device); }

void drawButton(QPainter& p, ButtonStyle style, const ButtonState& state, const QRectF& rect,
                const QString& label, const QColor& text) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(p.opacity() * buttonOpacity(style, state));
  const QPainterPath shape = capsule(rect);
  if (style == ButtonStyle::outline || style == ButtonStyle::outlineCompact) {
    if (double fill = outlineFill(state); fill > 0) p.fillPath(shape, tint(ink, fill));
    p.strokePath(shape, inkPen(0.7, 1.2));
  } else if (style == ButtonStyle::pill) {
    p.fillPath(shape, tint(accent, state.pressed ? 0.7 : 1));
    p.strokePath(shape, inkPen(1, 1.4));
  }
  p.setFont(font(labelType(style), p.device()));
  p.setPen(text);
  p.drawText(rect, Qt::AlignCenter, label);
  p.restore();
}

namespace symbol_button {

constexpr double kSide = 14, kGap = 6;

}  // namespace symbol_button

QSizeF symbolButtonSize(ButtonStyle style, const QString& label, const QString& symbol,
                        const QPaintDevice* device) {
  const QSizeF size = buttonSize(style, label, device);
  if (symbolIcon(symbol).isNull()) return size;
  return size + QSizeF(symbol_button::kSide + symbol_button::kGap, 0);
}

void drawSymbolButton(QPainter& p, ButtonStyle style, const ButtonState& state, const QRectF& rect,
                      const QString& label, const QString& symbol) {
  const QIcon icon = symbolIcon(symbol);
  if (icon.isNull()) return drawButton(p, style, state, rect, label);
  using symbol_button::kGap;
  using symbol_button::kSide;
  drawButton(p, style, state, rect, QString());
  p.save();
  p.setOpacity(p.opacity() * buttonOpacity(style, state));
  const QFont f = font(labelType(style), p.device());
  const double text = QFontMetricsF(f, p.device()).horizontalAdvance(label);
  // A symbol alone stands in the middle.
  const double gap = label.isEmpty() ? 0 : kGap;
  const double left = rect.center().x() - (kSide + gap + text) / 2;
  icon.paint(&p, QRectF(left, rect.center().y() - kSide / 2, kSide, kSide).toAlignedRect());
  p.setFont(f);
  p.setPen(tint(ink));
  p.drawText(QRectF(left + kSide + gap, rect.top(), text + 1, rect.height()),
             Qt::AlignVCenter | Qt::AlignLeft, label);
  p.restore();
}

std::vector<std::pair<int, int>> greyChequers(double width, double height) {
  std::vector<std::pair<int, int>> cells;
  const int rows = int(std::floor(height / kChequer)), columns = int(std::floor(width / kChequer));
  for (int row = 0; row <= rows; ++row)
    for (int column = 0; column <= columns; ++column)
      if ((row + column) % 2 == 0) cells.emplace_back(row, column);
  return cells;
}

void drawChequers(QPainter& p, const QRectF& frame) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(frame, Qt::white);
  const QColor cell = tint(grey, 0.22);
  for (auto [row, column] : greyChequers(frame.width(), frame.height()))
    p.fillRect(QRectF(frame.left() + column * kChequer, frame.top() + row * kChequer, kChequer, kChequer),
               cell);
  p.restore();
}

std::vector<QRectF> capsuleChoiceRects(const std::vector<QString>& names, const QPaintDevice* device) {
  QFontMetricsF metrics(font(smallBoldFont, device), const_cast<QPaintDevice*>(device));
  std::vector<QRectF> rects;
  double x = 2;
  for (const auto& name : names) {
    double width = metrics.horizontalAdvance(name) + 22;
    rects.emplace_back(x, 2, width, 24);
    x += width;
  }
  return rects;
}

QSizeF capsuleChoicesSize(const std::vector<QString>& names, const QPaintDevice* device) {
  auto rects = capsuleChoiceRects(names, device);
  return {(rects.empty() ? 2 : rects.back().right()) + 2, 28};
}

std::optional<size_t> capsuleChoiceAt(const std::vector<QString>& names, QPointF at,
                                      const QPaintDevice* device) {
  auto rects = capsuleChoiceRects(names, device);
  for (size_t i = 0; i < rects.size(); ++i)
    if (capsule(rects[i]).contains(at)) return i;
  return std::nullopt;
}

void drawCapsuleChoices(QPainter& p, const CapsuleChoicesLook& look, QPointF topLeft) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(topLeft);
  auto rects = capsuleChoiceRects(look.names, p.device());
  p.setFont(font(smallBoldFont, p.device()));
  const QPen text = p.pen();
  for (size_t i = 0; i < rects.size(); ++i) {
    if (look.chosen == i) p.fillPath(capsule(rects[i]), tint(accent, 0.55));
    p.setPen(text);
    p.drawText(rects[i], Qt::AlignCenter, look.names[i]);
  }
  p.strokePath(capsule(QRectF(QPointF(0, 0), capsuleChoicesSize(look.names, p.device()))), inkPen(0.7, 1.2));
  p.restore();
}

void drawSectionHeader(QPainter& p, const QRectF& rect, const QString& title, long long count) {
  p.save();
  QFont heading = font(bodyHeavyFont, p.device()), small = font(captionBoldFont, p.device());
  p.setFont(heading);
  double width = QFontMetricsF(heading, p.device()).horizontalAdvance(title);
  p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, title);
  p.setFont(small);
  p.setOpacity(p.opacity() * 0.7);
  p.drawText(rect.adjusted(width + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QLocale().toString(count));
  p.restore();
}

QString stampDetail(const std::string& detail, std::chrono::system_clock::time_point date) {
  return QString::fromStdString(detail + " \u00b7 " + skeletonDate(date, "yMMMd")).toUpper();
}

QSizeF stampSize(const QString& words, const QString& detail, const QPaintDevice* device) {
  QFontMetricsF big(trackedFont(stampWordsType, 2, device), const_cast<QPaintDevice*>(device));
  QFontMetricsF small(trackedFont(stampDetailType, 1, device), const_cast<QPaintDevice*>(device));
  double width = std::max(big.horizontalAdvance(words.isEmpty() ? QStringLiteral(" ") : words),
                          small.horizontalAdvance(detail));
  return {width + 36, big.height() + 3 + small.height() + 20};
}

Thump thumpAt(double t, bool reduceMotion, double opacity) {
  if (t < 0) return {};
  const double in = reduceMotion ? 0.15 : 0.08;
  const Keyframe fade[] = {{Keyframe::Kind::linear, 0.9, in},
                           {Keyframe::Kind::linear, 0.9, 1.4},
                           {Keyframe::Kind::linear, 0, 0.4}};
  Thump thump;
  thump.opacity = trackValue(opacity, fade, t);
  if (reduceMotion || t >= 0.35) {
    thump.scale = 1;
  } else if (t < 0.13) {
    // From 1.6 down to 0.94, smooth at both ends.
    double u = t / 0.13;
    thump.scale = 1.6 + (0.94 - 1.6) * u * u * (3 - 2 * u);
  } else {
    thump.scale = Spring::duration(0.5, 0.15).after({0.94, 0}, 1, t - 0.13).position;
  }
  if (t >= in + 1.4 + 0.4) thump = {};
  return thump;
}

void drawStamp(QPainter& p, const QRectF& rect, const QString& words, const QString& detail,
               const Thump& thump) {
  if (thump.opacity <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QFont big = trackedFont(stampWordsType, 2, p.device()), small = trackedFont(stampDetailType, 1, p.device());
  QFontMetricsF bigMetrics(big, p.device()), smallMetrics(small, p.device());
  const QString shown = words.isEmpty() ? QStringLiteral(" ") : words;
  const QSizeF size = stampSize(words, detail, p.device());
  p.translate(rect.center());
  p.rotate(-7);
  p.scale(thump.scale, thump.scale);
  p.setOpacity(p.opacity() * thump.opacity);
  p.setCompositionMode(QPainter::CompositionMode_Multiply);
  const QRectF face(-size.width() / 2, -size.height() / 2, size.width(), size.height());
  const QColor colour = tint(stampRed);
  QPen outer(colour, 2.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin), inner = outer;
  outer.setMiterLimit(10);
  inner.setWidthF(1);
  p.strokePath(lumpyPath(LumpyRect{{8, 8, 8, 8}, 1.4, 7}, face), outer);
  p.strokePath(lumpyPath(LumpyRect{{5, 5, 5, 5}, 1.1, 13}, face.adjusted(4, 4, -4, -4)), inner);
  p.setPen(colour);
  p.setFont(big);
  const double top = face.top() + 10;
  p.drawText(QRectF(face.left(), top, face.width(), bigMetrics.height()), Qt::AlignCenter, shown);
  p.setFont(small);
  p.drawText(QRectF(face.left(), top + bigMetrics.height() + 3, face.width(), smallMetrics.height()),
             Qt::AlignCenter, detail);
  p.restore();
}

}  // namespace look::paper
