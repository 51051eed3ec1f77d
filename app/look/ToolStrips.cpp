/*
 * Lays out, draws and hit-tests the stencil and sticker strips. The frame functions stencilButton,
 * stickerTabs and stickerButton are the one source of geometry: the drawing and the hit tests both
 * ask them, so a button moved there moves for both. Sticker buttons are given unscrolled and each
 * user subtracts the scroll, while tab frames come with their scroll already applied. The scroll
 * functions change or compute offsets in the caller's StickerStrip; no state is held here.
 */
#include "app/look/ToolStrips.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/look/Fonts.h"
#include "app/look/ToolArt.h"
#include "app/sheetdrawing/Stencils.h"

namespace look {

namespace {

using shell::ShapeFill;
using shell::StencilShape;

// Where the strip's row starts: the padded row is centred in the strip.
constexpr double kRowX = 27.5, kRowY = 13;
// A shape button is 40 wide, so a step of 46 leaves the same gap of 6 that stands on both sides of
// a divider.
constexpr double kShapeStep = 46, kDivider = 9.5, kToolGap = 6;
// Comes to 27.5 + 414 + 9.5 + 6 = 457. The nine steps already include the gap after the last
// shape.
constexpr double kFillX = kRowX + 9 * kShapeStep + kDivider + kToolGap;  // after the shapes and a divider
// The three fill buttons take 2 × 46 + 40 = 132, which puts the inks at 610.5. Six of them end at
// 610.5 + 5 × 36 + 30 = 820.5, leaving 27.5 on the right of the 848-point strip, as on the left.
constexpr double kInkX = kFillX + 132 + kToolGap + kDivider + kToolGap;
constexpr double kKeyY = kRowY + 42;
constexpr const char* kShapeKeys[] = {"R", "D", "O", "A", "L", "6", "7", "8", "9"};

// The order matters: the shadow is a full copy of the card, so the fill must cover all but its
// 2-point offset, and the line goes last. The shadow reaches 2 points past `size` and half the
// line's width lies outside it, so a painter clipped to `size` cuts both.
void stripCard(QPainter& p, QSizeF size, const QColor& line, const QColor& fill) {
  QPainterPath outline;
  outline.addRoundedRect(QRectF(QPointF(0, 0), size), 10, 10);
  QColor shadow = line;
  shadow.setAlphaF(0.2f);
  p.fillPath(outline.translated(2, 2), shadow);
  p.fillPath(outline, fill);
  p.strokePath(outline, QPen(line, 1.8, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

QColor stripHighlight(ZazezTheme theme) {
  return theme == ZazezTheme::pixel ? qcolour(colours::gold) : qcolour(Colour{1, 0.86, 0.4});
}

// Leaves its font and pen set on the painter; drawStencilStrip restores them at its end. The
// 60-point box only centres the text and is wider than a button, so a word such as "Tab" fits.
void keyCap(QPainter& p, const QString& text, double centreX, const QColor& line) {
  p.setFont(fontFor(Face::rounded, 10, QFont::Black, p.device()));
  p.setPen(qcolour(Colour{line.redF(), line.greenF(), line.blueF()}, 0.75));
  p.drawText(QRectF(centreX - 30, kKeyY, 60, 12), Qt::AlignCenter, text);
}

void chosenBehind(QPainter& p, const QRectF& r, ZazezTheme theme, double radius) {
  QPainterPath back;
  back.addRoundedRect(r, radius, radius);
  QColor c = stripHighlight(theme);
  c.setAlphaF(0.8f);
  p.fillPath(back, c);
}

// The outline is asked for in a 40-point square with y up, inset by 7, while the strip's y runs
// down. Hence the flip: a point at y 33 lands 7 below the button's top. Open shapes get no white
// fill, since filling would join their ends.
void shapeIcon(QPainter& p, const QRectF& r, StencilShape shape, const StencilStrip& strip) {
  const QColor line = qcolour(lineColour(strip.theme));
  if (shape == strip.shape) chosenBehind(p, r, strip.theme, 7);
  auto points = canvas::stencilOutline(shape, QRectF(7, 7, 26, 26));
  if (points.empty()) return;
  QPainterPath path(QPointF(r.left() + points[0].x(), r.top() + 40 - points[0].y()));
  for (size_t i = 1; i < points.size(); ++i)
    path.lineTo(r.left() + points[i].x(), r.top() + 40 - points[i].y());
  if (!canvas::isOpen(shape)) p.fillPath(path, QColor::fromRgbF(1, 1, 1, 0.9f));
  p.strokePath(path, QPen(line, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void fillIcon(QPainter& p, const QRectF& r, int index, const StencilStrip& strip) {
  const QColor line = qcolour(lineColour(strip.theme));
  // Index 0 leaves `fill` empty, which equals an empty strip.fill, so the "none" button is marked
  // as chosen when no fill is set. stencilHelp maps the indexes the same way and must stay in
  // step.
  std::optional<ShapeFill> fill;
  if (index > 0) fill = index == 1 ? ShapeFill::hatch : ShapeFill::wash;
  if (fill == strip.fill) chosenBehind(p, r, strip.theme, 7);
  QRectF inner = r.adjusted(8, 8, -8, -8);
  QPainterPath box;
  box.addRoundedRect(inner, 5, 5);
  p.fillPath(box, QColor::fromRgbF(1, 1, 1, 0.9f));
  const Colour& ink = strip.drawing;
  if (fill == ShapeFill::wash) {
    p.fillPath(box, qcolour(washColour(ink.r, ink.g, ink.b, ink.a)));
  } else if (fill == ShapeFill::hatch) {
    // The clip keeps the hatching inside the rounded box, and the restore lifts it before the
    // outline is stroked, which would otherwise lose its outer half.
    p.save();
    p.setClipPath(box, Qt::IntersectClip);
    QPainterPath lines;
    double h = inner.height();
    // Each line rises at 45 degrees, moving right by the box's height, so the first must start one
    // height left of the box to cover the top left corner. For the 24-point box that makes ten
    // lines, 5 apart.
    for (double x = inner.left() - h; x < inner.right(); x += 5) {
      lines.moveTo(x, inner.bottom());
      lines.lineTo(x + h, inner.top());
    }
    p.strokePath(lines, QPen(qcolour(ink, 0.7 * ink.a), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    p.restore();
  }
  p.strokePath(box, QPen(line, 1.6, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
}

void inkIcon(QPainter& p, const QRectF& r, const Colour& ink, const StencilStrip& strip) {
  const QColor line = qcolour(lineColour(strip.theme));
  // Chosen means equal to the drawing colour, so a colour outside the palette marks no ink. The
  // larger dot and its ring come to 22 + 6 = 28 points, 29.6 with the ring's line, just inside the
  // 30-point button.
  bool chosen = ink == strip.drawing;
  double d = chosen ? 22 : 18;
  QRectF dot(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
  p.setBrush(qcolour(ink));
  p.setPen(QPen(line, 1.4));
  p.drawEllipse(dot);
  if (chosen) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(line, 1.6));
    p.drawEllipse(dot.adjusted(-3, -3, 3, 3));
  }
}

// --- sticker strip ---------------------------------------------------------------------------------

constexpr double kStickerX = 10, kTabY = 11, kRowTop = kTabY + 24, kSticker = 58, kStickerStep = 62;
// The visible width of both sticker rows. It is also the clip when drawing, the bound of the hit
// test and the base of both scroll limits, so these have to agree.
constexpr double kRowWidth = 580;

QFont tabFont(const QPaintDevice* device) { return fontFor(Face::rounded, 11, QFont::Black, device); }

}  // namespace

QRectF stencilButton(StencilPick pick) {
  switch (pick.kind) {
    case StencilPick::Kind::shape:
      return {kRowX + pick.index * kShapeStep, kRowY, 40, 40};
    case StencilPick::Kind::fill:
      return {kFillX + pick.index * kShapeStep, kRowY, 40, 40};
    case StencilPick::Kind::ink:
      return {kInkX + pick.index * 36, kRowY + 5, 30, 30};
  }
  return {};
}

// A shape's index must lie within allStencilShapes(), as it is used unchecked. The first five
// shapes have a letter as well as a number, so index 0 ends in "1 or R"; from index 5 the key is
// the number itself and is given once.
std::optional<std::string> stencilHelp(StencilPick pick) {
  if (pick.kind == StencilPick::Kind::ink) return std::nullopt;
  if (pick.kind == StencilPick::Kind::fill) {
    std::optional<ShapeFill> fill;
    if (pick.index > 0) fill = pick.index == 1 ? ShapeFill::hatch : ShapeFill::wash;
    return canvas::fillLabel(fill) + " · F for the next";
  }
  auto shape = canvas::allStencilShapes()[static_cast<size_t>(pick.index)];
  std::string n = std::to_string(pick.index + 1);
  if (shape == StencilShape::area)
    return "Area · " + n + " · drag to mark out a part of the sheet and name it";
  std::string text = canvas::shapeName(shape) + " · " + n;
  if (pick.index < 5) text += std::string(" or ") + kShapeKeys[pick.index];
  return text;
}

void drawStencilStrip(QPainter& p, const StencilStrip& strip) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QColor line = qcolour(lineColour(strip.theme));
  stripCard(p, kStencilStrip, line, qcolour(Colour{0.72, 0.9, 0.88}, 0.82));
  auto shapes = canvas::allStencilShapes();
  for (int i = 0; i < 9; ++i) {
    QRectF r = stencilButton({StencilPick::Kind::shape, i});
    shapeIcon(p, r, shapes[static_cast<size_t>(i)], strip);
    keyCap(p, QString::fromLatin1(kShapeKeys[i]), r.center().x(), line);
  }
  QColor divider = line;
  divider.setAlphaF(0.35f);
  // The line is 1.5 wide and sits 4 into the divider's 9.5 points, which leaves 4 on its other
  // side.
  p.fillRect(QRectF(kFillX - kToolGap - kDivider + 4, kRowY + 3, 1.5, 34), divider);
  p.fillRect(QRectF(kInkX - kToolGap - kDivider + 4, kRowY + 3, 1.5, 34), divider);
  for (int i = 0; i < 3; ++i) fillIcon(p, stencilButton({StencilPick::Kind::fill, i}), i, strip);
  keyCap(p, QStringLiteral("F"), kFillX + 66, line);
  auto palette = inks(strip.theme);
  for (size_t i = 0; i < palette.size(); ++i)
    inkIcon(p, stencilButton({StencilPick::Kind::ink, static_cast<int>(i)}), palette[i], strip);
  keyCap(p, QStringLiteral("Tab"), kInkX + 105, line);
  p.restore();
}

std::optional<StencilPick> stencilStripHit(QPointF at) {
  // The counts are those of the buttons drawn. The six inks are fixed here while drawStencilStrip
  // follows the length of inks(), so a palette of another size needs this number changed too.
  for (auto [kind, count] : {std::pair{StencilPick::Kind::shape, 9}, std::pair{StencilPick::Kind::fill, 3},
                             std::pair{StencilPick::Kind::ink, 6}})
    for (int i = 0; i < count; ++i) {
      StencilPick pick{kind, i};
      QRectF r = stencilButton(pick);
      if (kind == StencilPick::Kind::ink) {
        // Only the circle takes clicks.
        QPointF d = at - r.center();
        if (d.x() * d.x() + d.y() * d.y() <= 15 * 15) return pick;
      } else if (r.contains(at)) {
        return pick;
      }
    }
  return std::nullopt;
}

std::optional<std::string> stickerHelp(size_t position) {
  if (position >= 9) return std::nullopt;
  return "Press " + std::to_string(position + 1);
}

// Widths depend on the font as measured on `device`, so a hit test finds the tabs where they were
// drawn only if given a device that measures alike. Each tab is its text plus 9 points a side,
// centred on a 20-point band, with 4 points between tabs.
std::vector<QRectF> stickerTabs(const StickerStrip& strip, const QPaintDevice* device) {
  QFontMetricsF metrics(tabFont(device));
  std::vector<QRectF> tabs;
  double x = kStickerX + 2 - strip.tabScroll;
  for (const auto& g : strip.groups) {
    double w = metrics.horizontalAdvance(QString::fromStdString(g.name)) + 18;
    double h = metrics.height() + 4;
    tabs.emplace_back(x, kTabY + (20 - h) / 2, w, h);
    x += w + 4;
  }
  return tabs;
}

QRectF stickerButton(size_t position) {
  return {kStickerX + 2 + static_cast<double>(position) * kStickerStep, kRowTop, kSticker, kSticker};
}

// `current` must index an existing group. Stickers take 62 points each, counting 2 spare points at
// both ends of the row: nine need 558 and fit in 580, so the limit is 0, while ten need 620 and
// scroll by up to 40.
double stickerRowLimit(const StickerStrip& strip) {
  size_t count = strip.current ? strip.groups[*strip.current].stickers.size() : 0;
  double content = count == 0 ? 0 : 4 + count * kStickerStep - 4;
  return std::max(0.0, content - kRowWidth);
}

double stickerScrollFor(const StickerStrip& strip, size_t position) {
  // For position 5 the centre is at 351, so 351 - 10 - 290 = 51 would centre it; with ten stickers
  // the clamp makes that 40. Early places come out negative and become 0.
  double wanted = stickerButton(position).center().x() - kStickerX - kRowWidth / 2;
  return std::clamp(wanted, 0.0, stickerRowLimit(strip));
}

double stickerTabLimit(const StickerStrip& strip, const QPaintDevice* device) {
  // stickerTabs shifts its frames by tabScroll, so the row's full length is measured on a copy at
  // 0. Otherwise the limit would shrink as the row scrolled.
  StickerStrip unscrolled = strip;
  unscrolled.tabScroll = 0;
  auto tabs = stickerTabs(unscrolled, device);
  if (tabs.empty()) return 0;
  return std::max(0.0, tabs.back().right() + 2 - kStickerX - kRowWidth);
}

void scrollStickerStrip(StickerStrip& strip, QPointF at, double points, const QPaintDevice* device) {
  if (at.y() < kRowTop - 2)
    strip.tabScroll = std::clamp(strip.tabScroll + points, 0.0, stickerTabLimit(strip, device));
  else
    strip.scroll = std::clamp(strip.scroll + points, 0.0, stickerRowLimit(strip));
}

// Both axes are added, so a sideways wheel scrolls as well, and the sign turns so that down or
// left is positive. An angle of -120 gives 62 points, one sticker place; -30 gives 7.5.
double wheelPoints(QPoint pixelDelta, QPoint angleDelta) {
  if (!pixelDelta.isNull()) return -(pixelDelta.x() + pixelDelta.y());
  bool notches = angleDelta.x() % 120 == 0 && angleDelta.y() % 120 == 0;
  if (!notches) return -(angleDelta.x() + angleDelta.y()) / 4.0;
  return -(angleDelta.x() + angleDelta.y()) / 120.0 * kStickerStep;
}

std::optional<std::string> stickerStripHelp(const StickerStrip& strip, QPointF at,
                                            const QPaintDevice* device) {
  auto pick = stickerStripHit(strip, at, device);
  if (!pick || pick->kind != StickerPick::Kind::sticker) return std::nullopt;
  return stickerHelp(pick->index);
}

std::optional<std::string> stencilStripHelp(QPointF at) {
  auto pick = stencilStripHit(at);
  return pick ? stencilHelp(*pick) : std::nullopt;
}

void drawStickerStrip(QPainter& p, const StickerStrip& strip) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QColor line = qcolour(lineColour(strip.theme));
  stripCard(p, kStickerStrip, line, qcolour(Colour{0.93, 0.95, 0.97}));
  if (strip.groups.empty()) {
    p.setFont(fontFor(Face::rounded, 13, QFont::Bold, p.device()));
    p.setPen(line);
    p.drawText(QRectF(10, 7, 580, 90), Qt::AlignCenter, QString::fromUtf8(kNoStickers));
    p.restore();
    return;
  }
  // A second save, so that the clip ends with the rows; the two restores at the end pair with this
  // one and the first.
  p.save();
  p.setClipRect(QRectF(kStickerX, 0, kRowWidth, kStickerStrip.height()));
  auto tabs = stickerTabs(strip, p.device());
  p.setFont(tabFont(p.device()));
  for (size_t i = 0; i < tabs.size(); ++i) {
    QPainterPath capsule;
    capsule.addRoundedRect(tabs[i], tabs[i].height() / 2, tabs[i].height() / 2);
    bool chosen = strip.current == i;
    if (chosen) {
      p.fillPath(capsule, Qt::white);
      p.strokePath(capsule, QPen(line, 1.4));
    }
    p.setPen(line);
    p.drawText(tabs[i], Qt::AlignCenter, QString::fromStdString(strip.groups[i].name));
  }
  if (strip.current) {
    const auto& ids = strip.groups[*strip.current].stickers;
    for (size_t i = 0; i < ids.size(); ++i) {
      QRectF r = stickerButton(i).translated(-strip.scroll, 0);
      if (r.right() < kStickerX || r.left() > kStickerX + kRowWidth) continue;
      QImage picture = strip.picture ? strip.picture(ids[i]) : QImage();
      if (picture.isNull()) continue;
      // A springing lift may leave 0…1: the outline shows only above 0 and its opacity is capped
      // at 1, but the turn and the scale follow the raw value, so an overshoot is visible.
      double lift = strip.lift ? strip.lift(ids[i]) : (strip.chosen == ids[i] ? 1.0 : 0.0);
      if (lift > 0) {
        QPen dash(qcolour(lineColour(strip.theme), 0.8 * std::min(lift, 1.0)), 1.6, Qt::CustomDashLine,
                  Qt::FlatCap, Qt::MiterJoin);
        // Qt counts dashes in pen widths, so dividing by 1.6 gives dashes of 4 points and gaps of
        // 3.
        dash.setDashPattern({4 / 1.6, 3 / 1.6});
        QPainterPath outline;
        outline.addRoundedRect(r, 8, 8);
        p.strokePath(outline, dash);
      }
      QSizeF fitted = QSizeF(picture.size()).scaled(r.size(), Qt::KeepAspectRatio);
      p.save();
      // With the origin at the button's centre, the sticker turns and grows about its own middle.
      // The inner save keeps this from reaching the next sticker.
      p.translate(r.center());
      if (lift != 0) {
        p.rotate(-5 * lift);
        p.scale(1 + 0.08 * lift, 1 + 0.08 * lift);
      }
      p.drawImage(QRectF(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height()),
                  picture);
      p.restore();
    }
  }
  p.restore();
  p.restore();
}

std::optional<StickerPick> stickerStripHit(const StickerStrip& strip, QPointF at,
                                           const QPaintDevice* device) {
  // Tabs and stickers scrolled out of the clipped width still have frames, so points beyond it are
  // refused first.
  if (at.x() < kStickerX || at.x() > kStickerX + kRowWidth) return std::nullopt;
  auto tabs = stickerTabs(strip, device);
  for (size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i].contains(at)) return StickerPick{StickerPick::Kind::tab, i};
  if (!strip.current) return std::nullopt;
  const auto& ids = strip.groups[*strip.current].stickers;
  for (size_t i = 0; i < ids.size(); ++i)
    if (stickerButton(i).translated(-strip.scroll, 0).contains(at)) {
      // A place drawn empty for want of a picture takes no click either.
      if (strip.picture && strip.picture(ids[i]).isNull()) return std::nullopt;
      return StickerPick{StickerPick::Kind::sticker, i};
    }
  return std::nullopt;
}

}  // namespace look
