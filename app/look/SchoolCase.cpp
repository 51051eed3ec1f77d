/*
 * Computes the school theme's case from its openness and paints it in layers: body, inside, flap
 * edge, badges, zip. SchoolLayout turns openness into positions and fades that the painting steps
 * share, and schoolSlots gives the tool frames used for drawing the inside. The inside is costly
 * and independent of the peel, so one rendered picture of it is shared under a lock and redrawn
 * when its key, area or transform changes. Hover effects are worked out from the seconds since the
 * hover changed, without stored animation state.
 */
#include "app/look/SchoolCase.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "app/look/Charms.h"
#include "app/look/LookState.h"
#include "app/look/Springs.h"
#include "app/look/StripArt.h"
#include "app/look/ToolArt.h"

namespace look {
namespace {

QPen casePen(const QColor& c, double width, Qt::PenCapStyle cap = Qt::FlatCap,
             Qt::PenJoinStyle join = Qt::MiterJoin) {
  QPen result(c, width, Qt::SolidLine, cap, join);
  result.setMiterLimit(10);
  return result;
}

// Traces the same curve as the slanting side of peelPath. The two must stay equal, or the drawn
// flap edge parts from the border of the opening.
QPainterPath flapCurve(const SchoolLayout& l) {
  QPainterPath curve({std::max(0.0, l.pull - l.curl), -8});
  curve.quadTo(l.pull, 0.3 * (l.zipY + 8) - 8, l.pull, l.zipY);
  return curve;
}

const Colour kMetal{0.86, 0.88, 0.93};

void drawSlotArt(QPainter& p, const PanelLook& zazez, const ToolSlot& slot) {
  const QColor line = qcolour(colours::schoolLine);
  double w = slot.frame.width(), h = slot.frame.height();
  // Art with a fixed natural size is centred in the slot's box; the branches that skip this helper
  // draw to the slot's own width and height.
  auto fixed = [&](QSizeF size, const std::function<void(QPainter&)>& draw) {
    art::centred(p, size, QRectF(0, 0, w, h), draw);
  };
  const auto& name = slot.name;
  if (name == "lasso") {
    fixed(art::kTweezers, [&](QPainter& q) { art::tweezers(q, line, qcolour(kMetal)); });
  } else if (name == "pencil") {
    fixed(art::kMechPencil, [](QPainter& q) { art::mechPencil(q); });
  } else if (name.starts_with("pen")) {
    // The digits after "pen" index the palette that schoolSlots numbered them from, so "pen2"
    // takes its third ink. The pencil has to be matched earlier: its name also starts with "pen"
    // and std::stoi would throw on the rest.
    auto ink = qcolour(inks(shell::ZazezTheme::afterSchool)[static_cast<size_t>(std::stoi(name.substr(3)))]);
    fixed(art::kGelPen, [&](QPainter& q) { art::gelPen(q, ink); });
  } else if (name == "highlighter") {
    fixed(art::kHighlighter,
          [&](QPainter& q) { art::highlighter(q, qcolour(zazez.settings.highlighterColor)); });
  } else if (name == "eraser") {
    fixed(art::kSchoolEraser, [](QPainter& q) { art::schoolEraser(q); });
  } else if (name == "note") {
    art::stickyPad(p, w, h, qcolour(zazez.settings.noteColor), line);
  } else if (name == "pin") {
    art::pushpin(p, w, h, line, rgb(0.86, 0.2, 0.22));
  } else if (name == "clip") {
    art::paperClip(p, w, h, line, qcolour(kMetal));
  } else if (name == "stencil") {
    fixed(art::kTemplateRuler, [&](QPainter& q) { art::templateRuler(q, line, qcolour(art::toolBlue)); });
  } else if (name == "sticker") {
    fixed(art::kStickerSheet, [&](QPainter& q) { art::stickerSheet(q, line); });
  }
}

}  // namespace

SchoolLayout SchoolLayout::at(double openness) {
  SchoolLayout l;
  // The first 0.3 of openness leaves the case shut; from there 0.65 gives 0.5 and 1 gives 1.
  l.t = std::max(0.0, (openness - 0.3) / 0.7);
  l.zipY = std::max(0.0, l.H - 14);
  l.pullX = 10 + (l.W - 38) * l.t;
  l.pull = l.pullX + 4;
  // No curl at either end and the full 34 points halfway, so the flap's edge is upright when shut
  // or fully open and leans most in mid-travel.
  l.curl = 34 * std::sin(std::numbers::pi * l.t);
  // Fades the flap edge in over the first tenth of the travel and out over the last: t = 0.05
  // gives 0.5, and from 0.1 to 0.9 it is fully opaque.
  l.edgeFade = l.t > 0 && l.t < 1 ? std::min({1.0, 10 * l.t, 10 * (1 - l.t)}) : 0;
  // The badges are gone by t = 0.2, which is an openness of 0.44.
  l.badgeFade = std::max(0.0, 1 - 5 * l.t);
  return l;
}

// A single wiggle of 0.58 seconds on entering: towards 2.5 degrees, back past upright to -2, then
// to rest. On leaving, each target is 0, so the case stays still.
double wiggleAngle(double s, bool hovering) {
  using K = Keyframe::Kind;
  const Spring spring = Spring::duration(0.5, 0);
  const Keyframe keys[] = {{K::spring, hovering ? 2.5 : 0.0, 0.12, spring},
                           {K::spring, hovering ? -2.0 : 0.0, 0.16, spring},
                           {K::spring, 0, 0.3, spring}};
  return trackValue(0, keys, s);
}

double blushOpacity(double s, bool hovering) {
  double t = std::clamp(s / 0.2, 0.0, 1.0), eased = 1 - (1 - t) * (1 - t);
  return 0.85 * (hovering ? eased : 1 - eased);
}

// Smooths the outline by using its points as control points and the midpoints between them as the
// places the curve passes through, so neighbouring pieces join without a corner.
QPainterPath lumpyPath(const LumpyRect& shape, const QRectF& r) {
  auto pts = shape.points({r.x(), r.y(), r.width(), r.height()});
  QPainterPath path;
  if (pts.empty()) return path;
  // The index wraps round, so the last piece ends at the midpoint of the last and first points,
  // exactly where the path began.
  auto at = [&](size_t i) { return QPointF(pts[i % pts.size()].x, pts[i % pts.size()].y); };
  path.moveTo((at(pts.size() - 1) + at(0)) / 2);
  for (size_t i = 0; i < pts.size(); ++i) path.quadTo(at(i), (at(i) + at(i + 1)) / 2);
  path.closeSubpath();
  return path;
}

// The opened area, from the left side to the flap's curve and down to `depth`. It starts at -8,
// above the body's top at -6, so the clip does not cut the top edge. The max keeps the curl from
// pushing the upper corner left of 0.
QPainterPath peelPath(double pull, double zipY, double curl, double depth) {
  QPainterPath path({0, -8});
  path.lineTo(std::max(0.0, pull - curl), -8);
  path.quadTo(pull, 0.3 * (zipY + 8) - 8, pull, zipY);
  path.lineTo(pull, depth);
  path.lineTo(0, depth);
  path.closeSubpath();
  return path;
}

// Mixes in the OKLab space, where equal steps look about equally large, instead of in sRGB.
// Halfway between black and white has lightness 0.5, whose cube is 0.125 in linear light, or about
// 0.39 as an sRGB channel.
QColor perceptualMix(const QColor& a, const QColor& b, double f) {
  auto toLinear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  auto toSrgb = [](double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; };
  // Decodes sRGB to linear light, then to cone responses, whose cube roots give lightness and two
  // colour axes. The cubes further down undo the roots, so the two sets of matrices belong
  // together.
  auto lab = [&](const QColor& c) {
    double r = toLinear(c.redF()), g = toLinear(c.greenF()), bl = toLinear(c.blueF());
    double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * bl);
    double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * bl);
    double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * bl);
    return std::array<double, 3>{0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                                 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                                 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
  };
  auto x = lab(a), y = lab(b);
  double L = x[0] + (y[0] - x[0]) * f, A = x[1] + (y[1] - x[1]) * f, B = x[2] + (y[2] - x[2]) * f;
  double l = std::pow(L + 0.3963377774 * A + 0.2158037573 * B, 3);
  double m = std::pow(L - 0.1055613458 * A - 0.0638541728 * B, 3);
  double s = std::pow(L - 0.0894841775 * A - 1.2914855480 * B, 3);
  // A mix can fall outside what sRGB holds, so each channel is clamped before it becomes a QColor.
  // Alpha is mixed linearly, apart from the colour.
  auto channel = [&](double v) { return static_cast<float>(std::clamp(toSrgb(v), 0.0, 1.0)); };
  return QColor::fromRgbF(channel(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
                          channel(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
                          channel(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s),
                          static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * f));
}

PanelLook::PanelLook(const LookState& look)
    : settings(look.zazez().settings()),
      openness(look.zazez().openness()),
      tool(look.zazez().tool()),
      attaching(look.zazez().attaching()) {}

std::vector<ToolSlot> schoolSlots(const PanelLook& zazez, const ThemeViewState& view) {
  using T = shell::DrawingTool;
  // Taken from the shut layout, as the slot height does not depend on openness.
  const double height = SchoolLayout::at(0).zipY;
  std::vector<ToolSlot> slots;
  double x = 6;
  auto add = [&](std::string name, double width, bool selected, QString help) {
    // Compared before the name is moved into the slot below; afterwards it could no longer be
    // relied on.
    bool lifted = view.nearTool == name, hovering = view.hoveredSlot == name;
    slots.push_back(
        {std::move(name), QRectF(x, 0, width, height), selected, lifted, std::move(help), hovering});
    // Slots stand edge to edge, so a changed width shifts the ones after it: the lasso takes 6 to
    // 23, the pencil 23 to 39 and the first pen 39 to 49.
    x += width;
  };
  auto holds = [&](T tool) { return zazez.tool == tool; };
  add("lasso", 17, holds(T::lasso), QStringLiteral("Tweezers · V"));
  add("pencil", 16, holds(T::pencil), toolLabel(T::pencil));
  auto palette = inks(shell::ZazezTheme::afterSchool);
  for (size_t i = 0; i < palette.size(); ++i)
    add("pen" + std::to_string(i), 10, holds(T::gelPen) && zazez.settings.color == palette[i],
        QStringLiteral("Gel pen · P · Tab for the next colour"));
  add("highlighter", 19, holds(T::highlighter), QStringLiteral("Highlighter · P"));
  add("eraser", 20, holds(T::eraser), QStringLiteral("Eraser · E"));
  add("stencil", 17, holds(T::stencil), QStringLiteral("Stencil · S"));
  add("sticker", 18, holds(T::sticker), QStringLiteral("Stickers · K"));
  add("note", 26, false, QStringLiteral("Sticky notes · N · click for one · right-click for the colour"));
  add("pin", 12, holds(T::pin), QStringLiteral("Pin · I"));
  add("clip", 10, zazez.attaching,
      QStringLiteral("Paper clip · ⌘O · attach pictures or files from the file manager"));
  return slots;
}

// Being held wins over hovering, so a selected tool keeps its 24 points with the pointer on it.
double schoolSlotShift(const ToolSlot& slot) {
  return slot.selected ? 24 : (slot.lifted || slot.hovering ? 6 : 0);
}

namespace {

QRectF liningFrame(const SchoolLayout& l) { return QRectF(10, -6, l.W - 20, l.zipY + 6); }

// The lining, its outline and the tools in their slots, as the open case shows them.
void drawInside(QPainter& p, const PanelLook& zazez, const ThemeViewState& view, const SchoolLayout& l) {
  const QColor fabricLine = qcolour(fabricColours(zazez.settings.fabric).line);
  QRectF lining = liningFrame(l);
  auto shape = lumpyPath(LumpyRect{{0, 0, 12, 12}, 0.4, 3}, lining);
  p.save();
  p.setClipPath(shape, Qt::IntersectClip);
  p.translate(lining.topLeft());
  art::plaidLining(p, lining.width(), lining.height(), zazez.settings.fabric);
  // The clip is dropped before the outline is stroked, or the outer half of the line would be cut
  // away.
  p.restore();
  p.strokePath(shape, casePen(fabricLine, 1.6));
  p.translate(kSchoolRowX, 0);
  for (const auto& slot : schoolSlots(zazez, view)) {
    // Negated because the half turn flips the axes: a shift of 24 becomes -24 in the turned frame,
    // which is 24 points down on the case.
    double shift = -view.slotShift(slot, schoolSlotShift(slot), kSchoolSlotFeel);
    p.save();
    // Turned over about its centre: the art lies upside down and the shift moves it down.
    p.translate(slot.frame.center());
    p.rotate(180);
    p.translate(-slot.frame.width() / 2, -slot.frame.height() / 2 + shift);
    drawSlotArt(p, zazez, slot);
    p.restore();
  }
}

// What the inside looks like: the fabric, the colours the art takes and each slot's state.
std::string insideKey(const PanelLook& zazez, const ThemeViewState& view) {
  auto colour = [](const Colour& c) {
    return std::to_string(c.r) + ',' + std::to_string(c.g) + ',' + std::to_string(c.b) + ',' +
           std::to_string(c.a);
  };
  // Whatever drawInside lets affect the picture has to be in this key, or an outdated picture is
  // laid down. The pen inks are absent because they come from a fixed palette. A held first pen at
  // rest adds "|pen0+@24.000000".
  std::string key = std::to_string(int(zazez.settings.fabric)) + '|' +
                    colour(zazez.settings.highlighterColor) + '|' + colour(zazez.settings.noteColor);
  for (const auto& slot : schoolSlots(zazez, view))
    key += '|' + slot.name + (slot.selected ? "+" : "") + (slot.lifted ? "^" : "") +
           (slot.hovering ? "~" : "") + '@' +
           std::to_string(view.slotShift(slot, schoolSlotShift(slot), kSchoolSlotFeel));
  return key;
}

// The inside does not change while the peel moves over it: drawn once at the device's pixels
// and laid down again while its look and the painter's transform stay the same.
void drawInsideKept(QPainter& p, const PanelLook& zazez, const ThemeViewState& view, const SchoolLayout& l) {
  const QPaintDevice* device = p.device();
  const QTransform toDevice = p.deviceTransform();
  // The kept picture holds plain device pixels, so other kinds of device, a pixel ratio other than
  // 1 and sheared or projected painters draw the inside directly.
  if (!device || device->devType() != QInternal::Image || device->devicePixelRatioF() != 1 ||
      toDevice.type() > QTransform::TxRotate)
    return drawInside(p, zazez, view, l);
  struct Kept {
    QImage image;
    QTransform at;
    QRect area;
    std::string key;
  };
  // The panel and its pictures drawn on other threads share it.
  static std::mutex keeping;
  // There is one entry for all callers, so painters with different transforms or looks replace
  // each other's picture.
  static Kept kept;
  // The art reaches past its slot by its shift and its outlines.
  QRectF reach = liningFrame(l).united(QRectF(kSchoolRowX - 30, -30, l.W + 60, l.zipY + 60));
  // Limited to the device, so parts beyond its border take no memory; when nothing is left, there
  // is nothing to draw.
  QRect area =
      toDevice.mapRect(reach).toAlignedRect().intersected(QRect(0, 0, device->width(), device->height()));
  if (area.isEmpty()) return;
  std::string key = insideKey(zazez, view);
  QImage shown;
  std::unique_lock hold(keeping);
  // The peel's position is deliberately no part of the test, so opening the case reuses the
  // picture. The hover wiggle turns the painter, so its frames do redraw it.
  if (kept.image.isNull() || kept.at != toDevice || kept.area != area || kept.key != key) {
    kept.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    kept.image.fill(Qt::transparent);
    QPainter q(&kept.image);
    q.setRenderHints(p.renderHints());
    // Device coordinates are moved so that the area's corner becomes the picture's origin: with
    // the area at (40, 12), device point (50, 20) lands on (10, 8).
    q.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
    drawInside(q, zazez, view, l);
    kept.at = toDevice;
    kept.area = area;
    kept.key = std::move(key);
  }
  // QImage shares its pixels, so this copy is cheap and keeps them alive if another thread
  // replaces the kept picture once the lock is released.
  shown = kept.image;
  hold.unlock();
  p.save();
  // The picture already has the transform in it, so it is laid down with none; applying it again
  // would move and turn the inside twice.
  p.setViewTransformEnabled(false);
  p.setWorldTransform(QTransform());
  p.drawImage(area.topLeft(), shown);
  p.restore();
}

}  // namespace

void drawSchoolCase(QPainter& p, const PanelLook& zazez, const ThemeViewState& view) {
  const auto l = SchoolLayout::at(zazez.openness);
  const auto fc = fabricColours(zazez.settings.fabric);
  const QColor cloth = qcolour(fc.colour), shade = qcolour(fc.shade), fabricLine = qcolour(fc.line);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Turns about the middle of the top edge, so the whole case swings as if hung there.
  p.translate(l.W / 2, 0);
  p.rotate(wiggleAngle(view.sinceHoverChange, view.hovering));
  p.translate(-l.W / 2, 0);

  // 1. The case body, from 6 above the top to the case height.
  {
    QRectF body(0, -6, l.W, l.H + 6);
    auto S = lumpyPath(LumpyRect{{0, 0, 18, 18}, 0.5, 6}, body);
    QLinearGradient gradient(body.topLeft(), body.bottomLeft());
    gradient.setColorAt(0, cloth);
    gradient.setColorAt(0.7, cloth);
    // A stop just behind the one at 0.7 makes a hard step from cloth to shade instead of a blend.
    gradient.setColorAt(0.7001, shade);
    gradient.setColorAt(1, shade);
    p.fillPath(S, gradient);
    QPainterPath gleam({8, 6});
    gleam.quadTo(10, 1, 30, 2);
    p.strokePath(gleam, casePen(QColor::fromRgbF(1, 1, 1, 0.5f), 2.6, Qt::RoundCap));
    QPen stitch = casePen(QColor::fromRgbF(1, 1, 1, 0.4f), 1.3);
    // Qt counts dashes in pen widths, so dividing by the width of 1.3 gives dashes and gaps of 4
    // points.
    stitch.setDashPattern({4 / 1.3, 4 / 1.3});
    p.strokePath(lumpyPath(LumpyRect{{0, 0, 14, 14}, 0.3, 1}, body.adjusted(4, 4, -4, -4)), stitch);
    p.strokePath(S, casePen(fabricLine, 2.4, Qt::FlatCap, Qt::RoundJoin));
  }

  const auto peel = peelPath(l.pull, l.zipY, l.curl, l.D);
  // 2. The inside, seen through the peel.
  if (l.t > 0) {
    p.save();
    p.setClipPath(peel, Qt::IntersectClip);
    drawInsideKept(p, zazez, view, l);
    p.restore();
  }

  // 3. The flap edge.
  if (l.edgeFade > 0) {
    p.save();
    p.setOpacity(l.edgeFade);
    auto curve = flapCurve(l);
    p.save();
    // The clip keeps the shadow on the inside, and the 5-point move to the left lets it show
    // beside the flap edge, which is painted over it.
    p.setClipPath(peel, Qt::IntersectClip);
    p.translate(-5, 0);
    p.strokePath(curve, casePen(QColor::fromRgbF(0, 0, 0, 0.16f), 9, Qt::RoundCap));
    p.restore();
    p.strokePath(curve, casePen(fabricLine, 6.5, Qt::RoundCap));
    // The lighter line of 3.6 over the one of 6.5 leaves a dark rim of 1.45 points on each side.
    p.strokePath(curve, casePen(perceptualMix(cloth, Qt::white, 0.3), 3.6, Qt::RoundCap));
    p.restore();
  }

  // 4. Badges and blush.
  if (l.badgeFade > 0) {
    p.save();
    p.setOpacity(l.badgeFade);
    art::badgePin(p, QRectF(l.W / 2 - 11, 3, 22, 22), Qt::white, fabricLine,
                  [](QPainter& q, const QRectF& box) {
                    q.save();
                    // Scales the charm to 0.72 about the centre of its box; without the two
                    // translations it would shrink towards the origin.
                    q.translate(box.center());
                    q.scale(0.72, 0.72);
                    q.translate(-box.center());
                    drawCharm(q, CharmKind::cat, box);
                    q.restore();
                  });
    art::badgePin(p, QRectF(0.76 * l.W - 9, 5, 18, 18), rgb(1.0, 0.58, 0.35), fabricLine,
                  [](QPainter& q, const QRectF& box) {
                    q.fillPath(art::star4(QRectF(box.center().x() - 5, box.center().y() - 5, 10, 10)),
                               Qt::white);
                  });
    if (double blush = blushOpacity(view.sinceHoverChange, view.hovering); blush > 0) {
      // Multiplied with the badges' fade, so the blush disappears along with them when the case
      // opens.
      p.setOpacity(p.opacity() * blush);
      p.setPen(Qt::NoPen);
      p.setBrush(rgb(0.96, 0.61, 0.73));
      p.drawEllipse(QRectF(l.W / 2 - 18, 21, 10, 5));
      p.drawEllipse(QRectF(l.W / 2 + 8, 21, 10, 5));
    }
    p.restore();
  }

  // 5. The zip teeth and 6. the pull.
  p.save();
  // The teeth and the pull come last and outside the fades, so they stay visible over the flap at
  // any openness.
  p.translate(18, l.H - 10);
  art::zipTeeth(p, l.W - 32, 8, fabricLine);
  p.restore();
  QPainterPath pull;
  pull.addRoundedRect(QRectF(l.pullX, l.H - 11, 13, 10), 3, 3);
  p.fillPath(pull, rgb(0.91, 0.92, 0.95));
  p.strokePath(pull, casePen(qcolour(colours::schoolLine), 1.4));
  p.restore();
}

QString schoolCaseHelp(const LookState& look) {
  const LookNeeds& zazez = look.zazez();
  // Uses the same threshold as the drawing, so the text turns to "Close" just when the inside
  // begins to show.
  if (SchoolLayout::at(zazez.openness()).t > 0) return QStringLiteral("Close · drag to move");
  QString help = QStringLiteral("Open");
  if (auto phrase = zazez.openKeyHint()) help += QStringLiteral(" · ") + QString::fromStdString(*phrase);
  return help + QStringLiteral(" · drag to move along the edge · or drag the charm along the zip");
}

}  // namespace look
