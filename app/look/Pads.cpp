/*
 * Paints the pad behind the sheet, its clipboard clip and the pads panel, and answers which
 * control of that panel a point lies on. Panel drawing and hit testing share the same rectangles,
 * swatchRect, sliderTrack and dotGridSwitch, so a piece moved there moves in both. The drawing
 * takes its values from a PadsPanelState and the hit test only reports, so neither changes the
 * pad. Nearly everything is in y-down panel points; drawPadClip alone works y up, where a
 * rectangle's top() is its lower edge on screen.
 */
#include "app/look/Pads.h"

#include <QBrush>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/look/Fonts.h"
#include "app/look/SchoolCase.h"
#include "app/look/ToolArt.h"
#include "app/paint/Primitives.h"
#include "app/storedsettings/StoredSettings.h"

namespace look {

// Until something sets it, this holds no colour at opacity 0, so its fill comes out as washi.
PadStyle PadStyle::current;

// With no colour the target is washi too, so the opacity then changes nothing. Alpha is blended
// along with the rest. A red of 0.2 at opacity 0.5 gives 0.5 · 0.96 + 0.5 · 0.2 = 0.58.
Colour PadStyle::padFillColour() const {
  Colour target = colour.value_or(washi);
  auto mix = [f = opacity](double a, double b) { return (1 - f) * a + f * b; };
  return {mix(washi.r, target.r), mix(washi.g, target.g), mix(washi.b, target.b), mix(washi.a, target.a)};
}

// Green weighs most in the luminance, as it does to the eye. Washi comes to about 0.93 and gets
// the grey dots; a paper at exactly 0.5 counts as dark.
Colour gridDotColour(const Colour& paper) {
  double luminance = 0.3 * paper.r + 0.59 * paper.g + 0.11 * paper.b;
  double white = luminance > 0.5 ? 0.2 : 1.0;
  return {white, white, white, 0.32};
}

// The table is static because the span only points at it and must outlive the call.
std::span<const PadLevel> padOpacityLevels() {
  static constexpr PadLevel levels[] = {{"Clear", 0}, {"10%", 0.1}, {"50%", 0.5}, {"Solid", 1}};
  return levels;
}

// The margin is far below the gaps between levels, so at most one is checked: 0.104 checks "10%",
// 0.106 checks none.
bool levelChecked(double padOpacity, double level) { return std::abs(padOpacity - level) < 0.005; }

std::string percentText(double opacity) { return std::to_string(std::lround(opacity * 100)) + "%"; }

Colour padAccent(ZazezTheme theme) {
  return theme == ZazezTheme::pixel ? colours::gold : Colour{1.0, 0.86, 0.4};
}

// The colour goes down in whatever composition mode the caller has set, while the grain is always
// laid over it; the save and restore hand the caller's mode back.
void fillPad(QPainter& p, const QColor& colour, const QRectF& rect) {
  // One brush for every frame: a new one converted the texture again, and the painter, meeting
  // another picture each time, prepared it again too.
  static const QBrush paper = canvas::patternBrush(canvas::paperTexture());
  p.fillRect(rect, colour);
  p.save();
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.fillRect(rect, paper);
  p.restore();
}

// All sizes follow from the width: at 100 the body is 24 high and the loop rises 0.7 of that,
// 16.8, above it. The loop is drawn first so that the body covers its lower part.
void drawPadClip(QPainter& p, double x, double y, double width) {
  double w = width, h = 0.24 * w;
  QRectF body(x - w / 2, y - h, w, h);  // y up: minY is the bottom
  QColor dark = QColor::fromRgbF(0.15f, 0.2f, 0.31f), light = QColor::fromRgbF(0.86f, 0.88f, 0.92f);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath loop;
  loop.addRoundedRect(QRectF(body.left() + 0.16 * w, body.bottom() - 0.4 * h, 0.68 * w, 1.1 * h), 0.35 * h,
                      0.35 * h);
  // The narrower light stroke over the dark one leaves a dark rim of 1.15 on each side of the
  // wire.
  p.strokePath(loop, QPen(dark, 4.5));
  p.strokePath(loop, QPen(light, 2.2));
  QPainterPath shape;
  shape.addRoundedRect(body, 0.22 * h, 0.22 * h);
  // The hard-edged shadow falls 3 below (y up) and is blurred by a few points.
  for (int i = 5; i >= 1; --i) {
    // Each ring adds 0.05 of black and the smaller ones lie within the larger, so the shadow
    // deepens from 0.05 at its rim to about 0.23 inside.
    QPainterPath ring;
    ring.addRoundedRect(body.translated(0, -3).adjusted(-i, -i, i, i), 0.22 * h + i, 0.22 * h + i);
    p.fillPath(ring, QColor::fromRgbF(0, 0, 0, float(0.25 / 5)));
  }
  p.fillPath(shape, light);
  p.save();
  // The clip keeps the square fills within the rounded corners. It is dropped before the outline,
  // which would otherwise lose its outer half.
  p.setClipPath(shape);
  // With y up, bottom() is the edge seen at the top, so the face is palest there; the darker band
  // below starts from top(), the foot of the clip.
  QLinearGradient face(body.left(), body.bottom(), body.left(), body.top());
  face.setColorAt(0, QColor::fromRgbF(0.97f, 0.97f, 0.97f));
  face.setColorAt(1, light);
  p.fillRect(body, face);
  p.fillRect(QRectF(body.left(), body.top(), w, 0.28 * h), QColor::fromRgbF(0.66f, 0.69f, 0.76f));
  p.fillRect(QRectF(body.left() + 6, body.bottom() - 3.5, w - 12, 1.6), QColor::fromRgbF(1, 1, 1, 0.8f));
  p.restore();
  p.strokePath(shape, QPen(dark, 2));
  p.setPen(Qt::NoPen);
  p.setBrush(dark);
  p.drawEllipse(QRectF(body.left() + 0.45 * h - 2.5, body.center().y() - 1, 5, 5));
  p.drawEllipse(QRectF(body.right() - 0.45 * h - 2.5, body.center().y() - 1, 5, 5));
  p.restore();
}

// Here y runs down, so the dark band starts at 0.7 of the height. In the swatches' 14 × 5 box it
// is 0.5 high; a box under about 3.4 high would leave it no height.
void drawPadClipArt(QPainter& p, const QRectF& box, const QColor& line) {
  double w = box.width(), h = box.height();
  p.save();
  p.translate(box.topLeft());
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath body;
  body.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 0.25 * h, 0.25 * h);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, QColor::fromRgbF(0.97f, 0.97f, 0.97f));
  g.setColorAt(1, QColor::fromRgbF(0.84f, 0.86f, 0.90f));
  p.fillPath(body, g);
  p.fillRect(QRectF(1, 0.7 * h, w - 2, 0.3 * h - 1), QColor::fromRgbF(0.66f, 0.69f, 0.76f));
  p.strokePath(body, QPen(line, 1.2));
  p.setPen(Qt::NoPen);
  p.setBrush(line);
  p.drawEllipse(QPointF(0.55 * h, 0.4 * h), 1.2, 1.2);
  p.drawEllipse(QPointF(w - 0.55 * h, 0.4 * h), 1.2, 1.2);
  p.restore();
}

// --- the pads panel --------------------------------------------------------------------------
// The card is 256 × 196 in the 268 × 208 panel; its column starts 14 in: title, swatches,
// opacity and dot grid, 10 apart.
namespace {
// Each top is the one before plus its row and the gap of 10: title 20 + 19 + 10 = 49, two swatch
// rows end at 123, opacity 133, then 133 + 18 + 10 = 161.
constexpr double kLeft = 20, kTitleTop = 20, kSwatchTop = 49, kOpacityTop = 133, kGridTop = 161;
constexpr double kRowHeight = 18;
}  // namespace

// Six to a row: index 7 lands at (58, 91). Index 12 would start a third row at 133, on top of the
// opacity row, so the layout holds twelve colours.
QRectF swatchRect(size_t index) {
  double col = double(index % 6), row = double(index / 6);
  return {kLeft + col * 38, kSwatchTop + row * 42, 30, 32};
}
QRectF sliderTrack() { return {96, kOpacityTop, 110, kRowHeight}; }
QRectF dotGridSwitch() { return {214, kGridTop, 34, 18}; }

// Halfway, x = 151, gives (151 − 96) / 110 = 0.5. Points beyond the track give its end values.
double sliderValue(double x) {
  QRectF t = sliderTrack();
  return std::clamp((x - t.left()) / t.width(), 0.0, 1.0);
}

PadsHit padsHit(const QPointF& at) {
  auto colours = shell::padColours();
  for (size_t i = 0; i < colours.size(); ++i)
    if (swatchRect(i).contains(at)) return {PadsHit::Kind::swatch, i, 0};
  // The margin of 6 takes in the knob, whose radius is 6, when it stands at either end; the clamp
  // in sliderValue then gives exactly 0 or 1 there.
  if (sliderTrack().adjusted(-6, -4, 6, 4).contains(at))
    return {PadsHit::Kind::slider, 0, sliderValue(at.x())};
  if (dotGridSwitch().contains(at)) return {PadsHit::Kind::dotGrid, 0, 0};
  return {};
}

// A slider hit is not answered by itself but falls through to the row test, which is wider than
// the track and lacks its 4 points of margin above and below.
std::string padsHelp(const QPointF& at) {
  auto hit = padsHit(at);
  if (hit.kind == PadsHit::Kind::swatch) return std::string(shell::padColours()[hit.swatch].name);
  if (hit.kind == PadsHit::Kind::dotGrid) return "Dots on the sheet to line things up by";
  // The whole opacity row, from its symbol to the percentage.
  if (QRectF(kLeft, kOpacityTop, 248 - kLeft, kRowHeight).contains(at))
    return "0% is a clear sheet over your apps; 100% is a solid pad";
  return {};
}

void drawPadsPanel(QPainter& p, const PadsPanelState& s) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QColor ink = qcolour(inkColour);
  QRectF card(6, 6, 256, 196);
  QPainterPath outline = lumpyPath(LumpyRect{{16, 16, 16, 16}, 1, 5}, card);
  p.fillPath(outline, qcolour(creamColour));
  p.strokePath(outline, QPen(ink, 2));

  p.setPen(ink);
  p.setFont(fontFor(Face::rounded, 16, QFont::Black, p.device()));
  p.drawText(QRectF(kLeft, kTitleTop, 200, 19), Qt::AlignLeft | Qt::AlignVCenter, "Pad");

  auto colours = shell::padColours();
  for (size_t i = 0; i < colours.size(); ++i) {
    QRectF r = swatchRect(i);
    QPainterPath sw;
    sw.addRoundedRect(r, 4, 4);
    p.fillPath(sw, qcolour(colours[i].colour));
    // The chosen swatch is found by equal colour, so a pad colour outside the table leaves none
    // with the heavy outline.
    p.strokePath(sw, QPen(ink, colours[i].colour == s.padColor ? 2.4 : 1));
    drawPadClipArt(p, QRectF(r.center().x() - 7, r.top() - 2, 14, 5), qcolour(colours::schoolLine));
  }

  QFont label = fontFor(Face::rounded, 12, QFont::Bold, p.device());
  p.setFont(label);
  p.setPen(ink);
  // The half-filled circle, then the label.
  QRectF icon(kLeft, kOpacityTop + 3, 12, 12);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(icon);
  QPainterPath half;
  half.moveTo(icon.center());
  // Angles start at three o'clock and run anticlockwise, so 180 degrees from the top fills the
  // left half.
  half.arcTo(icon, 90, 180);
  p.fillPath(half, ink);
  p.drawText(QRectF(kLeft + 18, kOpacityTop, 60, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, "Opacity");
  QRectF track = sliderTrack();
  // The knob, the filled track and the percentage all use this clamped value, so they agree during
  // a drag as well as at rest.
  double v = std::clamp(s.shownOpacity(), 0.0, 1.0);
  double cy = track.center().y(), x = track.left() + v * track.width();
  p.setPen(QPen(qcolour(inkColour, 0.2), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(track.left(), cy), QPointF(track.right(), cy));
  p.setPen(QPen(qcolour(padAccent(s.theme)), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(track.left(), cy), QPointF(x, cy));
  p.setPen(QPen(ink, 1));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(x, cy), 6, 6);
  p.setFont(fontFor(Face::rounded, 11, QFont::Bold, p.device()));
  p.setPen(ink);
  p.drawText(QRectF(214, kOpacityTop, 34, kRowHeight), Qt::AlignRight | Qt::AlignVCenter,
             QString::fromStdString(percentText(v)));

  p.setFont(label);
  QRectF dots(kLeft, kGridTop + 3, 12, 12);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) p.drawEllipse(QPointF(dots.left() + 2 + 4 * c, dots.top() + 2 + 4 * r), 1, 1);
  p.setPen(ink);
  p.drawText(QRectF(kLeft + 18, kGridTop, 80, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, "Dot grid");
  QRectF sw = dotGridSwitch();
  QPainterPath capsule;
  capsule.addRoundedRect(sw, 9, 9);
  p.fillPath(capsule, s.dotGrid ? qcolour(padAccent(s.theme)) : qcolour(inkColour, 0.12));
  double knob = sw.height() - 4;
  // The knob is 14 across with 2 around it: its left edge is at 216 when off and 232 when on.
  QRectF k(s.dotGrid ? sw.right() - 2 - knob : sw.left() + 2, sw.top() + 2, knob, knob);
  p.setPen(QPen(ink, 1));
  p.setBrush(Qt::white);
  p.drawEllipse(k);
  p.strokePath(capsule, QPen(ink, 1.2));
  p.restore();
}

}  // namespace look
