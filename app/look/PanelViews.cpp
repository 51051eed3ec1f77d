/*
 * Draws what the panel's windows show, the body, the zip pull and the hint line, and opens the
 * menu. paintZazezBody prepares an image and has drawZazezBody fill it, placing and turning the
 * theme's drawing and tinting it for the evening or night. For the hint line, hintContent picks
 * the words and layOutHint measures them; drawing, window width and button area all go through
 * that one layout, so they agree when given the same area. State is read afresh from LookState on
 * each call; only the body's image is kept between frames.
 */
#include "app/look/PanelViews.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "app/look/LookState.h"
#include "app/look/ThemeViews.h"
#include "app/look/ToolArt.h"
#include "app/look/ZazezMenu.h"
#include "app/lookvalues/Look.h"
#include "app/paint/Primitives.h"
#include "app/typefaces/FontFaces.h"

namespace look {
namespace {

// A radius of 0 means no tint and no glow, and drawZazezBody then draws straight onto its painter.
struct HourLight {
  QColor multiply, glow;
  double radius = 0;
};

HourLight hourLight(TimeOfDay tod) {
  switch (tod) {
    case TimeOfDay::evening:
      return {QColor::fromRgbF(1.0f, 0.93f, 0.82f), QColor::fromRgbF(1.0f, 0.7f, 0.36f, 0.65f), 5};
    case TimeOfDay::night:
      return {QColor::fromRgbF(0.76f, 0.81f, 0.98f), QColor::fromRgbF(0.62f, 0.72f, 1.0f, 0.5f), 5};
    default:
      return {};
  }
}

}  // namespace

// The painter's window, not its device size, is the area the body is centred in. A given hour
// replaces the local clock for the light.
void drawZazezBody(const LookState& look, QPainter& p, std::optional<int> hour) {
  const LookNeeds& zazez = look.zazez();
  auto place = zazez.place();
  auto m = shell::metrics(place.theme);
  double s = shell::sizeFactor(place.size);
  double W = m.length, B = shell::panelDepth(place), Y = shell::bodyInset(place);
  bool side = place.edge == shell::ZazezEdge::left || place.edge == shell::ZazezEdge::right;
  // On the left and right edges the body is turned, so its length counts as height.
  QSizeF out = side ? QSizeF(B * s, W * s) : QSizeF(W * s, B * s);
  QRectF area = p.window();
  double swell = look.bodySwell();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Swell and turn about the centre, then lay the unturned body (W·s × B·s) centred on it.
  p.translate(area.left() + (area.width() - out.width()) / 2 + out.width() / 2,
              area.top() + (area.height() - out.height()) / 2 + out.height() / 2);
  p.scale(swell, swell);
  p.rotate(edgeTurn(place.edge));
  // This shift comes before the scale by s, so it is in scaled units; after the scale it would be
  // W / 2 and B / 2.
  p.translate(-W * s / 2, -B * s / 2);
  p.scale(s, s);
  // The clip is set before the shift by the inset, so it bounds the whole panel depth and not the
  // shifted drawing. Either painter must already be scaled to the body's own units.
  auto drawBody = [&](QPainter& q) {
    q.setClipRect(QRectF(0, 0, W, B));
    q.translate(0, Y);
    drawTheme(q, look, look.themeView);
  };
  auto light = hourLight(timeOfDay(hour.value_or(QDateTime::currentDateTime().time().hour())));
  if (light.radius == 0) {
    drawBody(p);
    p.restore();
    return;
  }
  // Tinted and lit as one layer: multiplying in place would also colour the clear parts.
  double k = std::sqrt(std::abs(p.deviceTransform().determinant()));
  // The root of the determinant is the painter's scale whatever its turn, so the layer has one
  // pixel for each device pixel: at a total scale of 3 it is 3W × 3B. At least one pixel each way
  // keeps it a valid image.
  QImage layer(std::max(1, int(std::ceil(W * k))), std::max(1, int(std::ceil(B * k))),
               QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter q(&layer);
    q.setRenderHint(QPainter::Antialiasing);
    q.scale(k, k);
    drawBody(q);
  }
  // Taken before the tint, this copy keeps the body's own alpha, first to cut the tint back and
  // then to shape the glow.
  QImage shape = layer;
  {
    QPainter q(&layer);
    // The fill also colours the clear parts of the layer; DestinationIn then scales the alpha by
    // the shape's and clears them again.
    q.setCompositionMode(QPainter::CompositionMode_Multiply);
    q.fillRect(layer.rect(), light.multiply);
    q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    q.drawImage(0, 0, shape);
  }
  {
    QPainter q(&shape);
    q.setCompositionMode(QPainter::CompositionMode_SourceIn);
    q.fillRect(shape.rect(), light.glow);
  }
  // The glow: the body's shape in the glow colour, spread about it with no offset.
  QRectF target(0, 0, layer.width() / k, layer.height() / k);
  // Eight copies at an eighth of the opacity, each moved by half the radius (2.5 for a radius of
  // 5), blur the edge. The caller's opacity is put back before the body goes over them.
  double opacity = p.opacity();
  p.setOpacity(opacity / 8);
  for (int i = 0; i < 8; ++i) {
    double th = i * std::numbers::pi / 4;
    p.drawImage(target.translated(light.radius / 2 * std::cos(th), light.radius / 2 * std::sin(th)), shape);
  }
  p.setOpacity(opacity);
  p.drawImage(target, layer);
  p.restore();
}

// Draws the body in an image of device pixels first, then lays that down in one go. A painter with
// no device counts as ratio 1.
void paintZazezBody(const LookState& look, QPainter& p, std::optional<int> hour) {
  QRect area = p.window();
  double dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
  if (area.isEmpty()) return;
  // Kept between frames: the panel paints only from the interface thread.
  static QImage picture;
  // Rounded up so that a fractional ratio loses no edge: 201 points at 1.25 need 252 pixels.
  QSize pixels(int(std::ceil(area.width() * dpr)), int(std::ceil(area.height() * dpr)));
  if (picture.size() != pixels) picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  // A new image starts with undefined pixels and a kept one holds the last frame, so it is cleared
  // either way.
  picture.fill(Qt::transparent);
  {
    QPainter q(&picture);
    // The window maps points onto the image's pixels, and drawZazezBody reads its area from it.
    q.setWindow(QRect(QPoint(0, 0), area.size()));
    canvas::drawOnOneThread(q, [&] { drawZazezBody(look, q, hour); });
  }
  p.drawImage(QRectF(area), picture);
}

// The painter keeps this pen and brush afterwards, as nothing is saved here.
void drawZipPull(const LookState& look, QPainter& p) {
  QRectF area = p.viewport();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(qcolour(lineColour(look.zazez().settings().theme)), 2));
  p.setBrush(qcolour(colours::gold));
  p.drawEllipse(area.center(), 7, 7);
}

// A hint wins over the state tag, and either wins over the resting label. Only their presence is
// tested, so an empty hint still hides the others. The button goes with a hint or a tag, not with
// the resting label.
std::optional<HintContent> hintContent(const LookNeeds& zazez) {
  const std::optional<std::string>& hint = zazez.hint();
  const std::optional<std::string>& text = hint ? hint : zazez.stateTag();
  HintContent c;
  c.theme = zazez.settings().theme;
  if (text) {
    c.text = *text;
    c.button = zazez.hintActionTitle();
  } else if (const auto& resting = zazez.restingLabel()) {
    c.text = *resting;
    c.resting = true;
  } else {
    return std::nullopt;
  }
  return c;
}

namespace {

// Where the hint line's parts stand in its panel, shared by the drawing and the button's clicks.
struct HintLayout {
  // `shown` may be the shortened text and textW is its width, not the full text's. With no button,
  // `button` is empty and `pill` stays null.
  QString shown, button;
  QFont font;
  bool resting = false, pixel = false;
  double padX = 0, textW = 0;
  QRectF box, pill;
};

// In an area 300 wide, a plain hint has 300 − 4 − 32 = 264 for its text; a button title 60 wide
// takes 78 and a gap of 10, leaving 176.
std::optional<HintLayout> layOutHint(const std::optional<HintContent>& content, const QRectF& area) {
  if (!content) return std::nullopt;
  HintLayout l;
  l.resting = content->resting;
  l.pixel = content->theme == ZazezTheme::pixel;
  l.font = QFont(family(l.pixel ? Face::monospaced : Face::rounded));
  l.font.setPixelSize(l.resting ? 11 : 13);
  l.font.setWeight(l.pixel ? QFont::Bold : QFont::DemiBold);
  l.shown = QString::fromStdString(content->text);
  QFontMetricsF metrics(l.font);
  l.padX = l.resting ? 12 : 16;
  double padY = l.resting ? 5 : 8;
  l.textW = metrics.horizontalAdvance(l.shown);
  if (!l.resting && content->button) l.button = QString::fromStdString(*content->button);
  double buttonW = l.button.isEmpty() ? 0 : metrics.horizontalAdvance(l.button) + 18;
  // A text longer than the line has room for ends in "…", leaving room for the shadow.
  double room = area.width() - 4 - 2 * l.padX - (buttonW > 0 ? 10 + buttonW : 0);
  if (l.textW > room) {
    l.shown = metrics.elidedText(l.shown, Qt::ElideRight, std::max(0.0, room));
    // Measured again because the box is fitted to the shortened text.
    l.textW = metrics.horizontalAdvance(l.shown);
  }
  double w = l.textW + (buttonW > 0 ? 10 + buttonW : 0) + 2 * l.padX, h = metrics.height() + 2 * padY;
  l.box = QRectF(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
  if (buttonW > 0)
    l.pill = QRectF(l.box.left() + l.padX + l.textW + 10, l.box.center().y() - metrics.height() / 2 - 2,
                    buttonW, metrics.height() + 4);
  return l;
}

}  // namespace

void drawHintContent(QPainter& p, const HintContent& content, const QRectF& area) {
  auto l = layOutHint(content, area);
  if (!l) return;
  QColor ink = qcolour(lineColour(content.theme));
  const QRectF& box = l->box;
  double radius = l->pixel ? 0 : (l->resting ? 11 : 14);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Multiplied into the painter's opacity, so a fade set by the caller still holds.
  if (l->resting) p.setOpacity(p.opacity() * 0.55);
  if (!l->resting) {
    QColor shadow = ink;
    shadow.setAlphaF(l->pixel ? 0.4f : 0.25f);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawRoundedRect(box.translated(l->pixel ? 3 : 2, l->pixel ? 3 : 2), radius, radius);
  }
  p.setBrush(l->pixel ? qcolour(colours::paper) : QColor(Qt::white));
  QPen outline(ink, l->resting ? (l->pixel ? 2 : 1.2) : (l->pixel ? 3 : 1.6));
  outline.setMiterLimit(10);
  p.setPen(outline);
  p.drawRoundedRect(box, radius, radius);
  p.setFont(l->font);
  // The extra point keeps rounding from clipping the last letter.
  p.drawText(QRectF(box.left() + l->padX, box.top(), l->textW + 1, box.height()),
             Qt::AlignVCenter | Qt::AlignLeft, l->shown);
  if (!l->button.isEmpty()) {
    const QRectF& pill = l->pill;
    p.setBrush(l->pixel ? qcolour(colours::paper) : QColor::fromRgbF(1.0f, 0.86f, 0.4f));
    p.setPen(QPen(ink, 1.2));
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    p.drawText(pill, Qt::AlignCenter, l->button);
  }
  p.restore();
}

void drawHintLine(const LookState& look, QPainter& p) {
  if (auto content = hintContent(look.zazez())) drawHintContent(p, *content, p.viewport());
}

// Measured in an area so wide that nothing is shortened. The 8 must stay above the 4 that
// layOutHint holds back: a text of 100 makes a box of 132 and a width of 140, which leaves it 104.
double hintLineWidth(const LookState& look) {
  auto l = layOutHint(hintContent(look.zazez()), QRectF(0, 0, 1e6, 48));
  // The shadow lies up to 3 to the right, and the line is centred.
  return l ? l->box.width() + 8 : 0;
}

// The area must be the one the line was drawn in, since the box is centred in it. With no button
// the rectangle is null and contains no point.
QRectF hintButton(const LookState& look, const QRectF& area) {
  auto l = layOutHint(hintContent(look.zazez()), area);
  return l && !l->button.isEmpty() ? l->pill : QRectF();
}

// exec returns only once the menu is closed, so the menu can live on the stack. It opens at the
// pointer's place at that moment.
void showZazezMenu(const LookState& look, const shell::Point&) {
  QMenu menu;
  fillZazezMenu(menu, look);
  menu.exec(QCursor::pos());
}

}  // namespace look
