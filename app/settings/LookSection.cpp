/*
 * Lays out, paints and answers clicks for the look choices, all from one list of rectangles.
 * layoutLook turns the stored settings and a width into items; drawLook paints them and lookItemAt
 * searches them, so what is seen and what takes a click agree. A click passes through chooseLook
 * to the zazez's callbacks, after which the widget lays itself out again from the settings it
 * reads back. Layout and painting repeat the same fonts, paddings and gaps, so a measure changed
 * in one has to change in the other.
 */
#include "app/settings/LookSection.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/look/Charms.h"
#include "app/look/Paper.h"
#include "app/look/ToolArt.h"
#include "app/settings/PanelPreview.h"

namespace settings {
namespace {

namespace paper = look::paper;
using shell::ZazezTheme;

constexpr double kPad = 14, kGap = 18;

double lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

// The label's size with 12 points at each side and 5 above and below. The font matches drawPill's,
// so the words fit the capsule the layout reserved.
QSizeF pillSize(const QString& label, const QPaintDevice* device) {
  QFontMetricsF m(rounded(12, QFont::Bold, device));
  return {m.horizontalAdvance(label) + 24, m.height() + 10};
}

void drawPill(QPainter& p, const QRectF& rect, const QString& label) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
  p.fillPath(shape, paper::tint(paper::accent));
  p.strokePath(shape, QPen(paper::tint(paper::ink), 1.4));
  drawText(p, rect, rounded(12, QFont::Bold, p.device()), label, 1, Qt::AlignCenter);
  p.restore();
}

}  // namespace

const std::vector<look::CharmKind>& offeredCharms() {
  using C = look::CharmKind;
  // Two full rows of four. layoutLook moves on by exactly two charm rows, so a ninth kind would
  // run into the Fabric subtitle unless that step grows too.
  static const std::vector<C> charms{C::star,   C::cat,       C::cloud, C::riceBall,
                                     C::sakura, C::windChime, C::maple, C::snowflake};
  return charms;
}

const std::vector<look::Fabric>& offeredFabrics() {
  using F = look::Fabric;
  // Three to a row, so the fourth stands alone in a second row. layoutLook reserves two rows,
  // enough for six.
  static const std::vector<F> fabrics{F::navy, F::cream, F::sakura, F::black};
  return fabrics;
}

QString themeName(ZazezTheme theme) {
  return theme == ZazezTheme::pixel ? QStringLiteral("Pixel Quest") : QStringLiteral("After School");
}

// Works down the column with y as the top of the next block. The device supplies the font metrics,
// so it should be the one painted on. A width of 558 gives theme cards 270 wide with 242 inside
// the padding.
LookLayout layoutLook(const shell::StoredSettings& now, double width, const QPaintDevice* device) {
  LookLayout out;
  double y = 0;
  auto add = [&](LookItem item) { out.items.push_back(std::move(item)); };
  Titled header{"Zazez", "Every zazez is free and has every tool.", true};
  double h = titledHeight(header, width, device);
  add({LookItem::Kind::header, QRectF(0, y, width, h), {}, {}, {}, false, header});
  y += h + kGap;

  // The theme cards share the row and stand as tall as the taller one.
  double cardWidth = (width - kGap) / 2, inner = cardWidth - 2 * kPad;
  double name = lineHeight(rounded(16, QFont::ExtraBold, device));
  double cardHeight = 0;
  // The pill's height is counted for both themes, the one in use too, so switching does not resize
  // the cards. Pixel Quest's preview is 120 high against 116, so it sets the height.
  for (auto theme : {ZazezTheme::afterSchool, ZazezTheme::pixel})
    cardHeight = std::max(
        cardHeight, 2 * kPad + previewHeight(theme) + 10 + name + 10 + pillSize("Use", device).height());
  for (int i = 0; i < 2; ++i) {
    auto theme = i ? ZazezTheme::pixel : ZazezTheme::afterSchool;
    bool inUse = now.theme == theme;
    QRectF card(i * (cardWidth + kGap), y, cardWidth, cardHeight);
    add({LookItem::Kind::themeCard, card, theme, {}, {}, inUse, {}});
    // The row under the theme's name. drawLook places the name by the same sum, less the name's
    // height and the last 10.
    double below = card.top() + kPad + previewHeight(theme) + 10 + name + 10;
    if (inUse) {
      QFont f = rounded(12, QFont::ExtraBold, device);
      add({LookItem::Kind::inUse,
           QRectF(card.left() + kPad, below, inner, lineHeight(f)),
           theme,
           {},
           {},
           true,
           {}});
    } else {
      add({LookItem::Kind::use,
           QRectF(QPointF(card.left() + kPad, below), pillSize("Use", device)),
           theme,
           {},
           {},
           false,
           {}});
    }
  }
  y += cardHeight + kGap;

  // Moves the shared y past the title it adds. The 12 comes on top of the previous block's gap,
  // making 30 points above a subtitle.
  auto subtitle = [&](Titled t) {
    y += 12;
    double th = titledHeight(t, width, device);
    add({LookItem::Kind::subtitle, QRectF(0, y, width, th), {}, {}, {}, false, t});
    y += th + kGap;
  };
  if (now.theme == ZazezTheme::pixel) {
    subtitle({"Charm and fabric", "For the After School zazez only.", false});
    // Takes back the gap the subtitle left for a block below it. With no charm or fabric items in
    // the list, a click there finds nothing.
    out.height = y - kGap;
    return out;
  }
  subtitle({"Charm", "Hangs from the zip.", false});
  double charmWidth = (width - 3 * 14) / 4;
  // Each card keeps room for the "Wearing" line, worn or not, so changing the charm moves nothing.
  double charmHeight = 2 * kPad + 46 + 10 + lineHeight(rounded(12, QFont::Bold, device)) + 10 +
                       lineHeight(rounded(11, QFont::DemiBold, device));
  const auto& charms = offeredCharms();
  for (size_t i = 0; i < charms.size(); ++i) {
    // The integer division picks the row before the conversion to double: the sixth charm, i = 5,
    // lands in column 1 of row 1.
    QRectF cell(double(i % 4) * (charmWidth + 14), y + double(i / 4) * (charmHeight + 14), charmWidth,
                charmHeight);
    add({LookItem::Kind::charm, cell, {}, charms[i], {}, charms[i] == now.charm, {}});
  }
  y += 2 * charmHeight + 14 + kGap;

  subtitle({"Fabric", "For the After School zazez.", false});
  double rowWidth = (width - 2 * 10) / 3, rowHeight = 26 + 12;
  const auto& fabrics = offeredFabrics();
  for (size_t i = 0; i < fabrics.size(); ++i) {
    QRectF cell(double(i % 3) * (rowWidth + 10), y + double(i / 3) * (rowHeight + 10), rowWidth, rowHeight);
    add({LookItem::Kind::fabric, cell, {}, {}, fabrics[i], fabrics[i] == now.fabric, {}});
  }
  y += 2 * rowHeight + 10;
  out.height = y;
  return out;
}

// The chosen marks come from the layout but the previews from `now`, so both should stem from the
// same settings.
void drawLook(QPainter& p, const LookLayout& layout, const shell::StoredSettings& now) {
  p.setRenderHint(QPainter::Antialiasing);
  for (const auto& item : layout.items) {
    const QRectF& r = item.rect;
    switch (item.kind) {
      case LookItem::Kind::header:
      case LookItem::Kind::subtitle:
        drawTitled(p, item.titled, r.topLeft(), r.width());
        break;
      case LookItem::Kind::themeCard: {
        drawCard(p, r, 1.6);
        double inner = r.width() - 2 * kPad;
        drawPanelPreview(p, previewLook(now, item.theme, now.fabric), r.topLeft() + QPointF(kPad, kPad),
                         inner);
        QFont f = rounded(16, QFont::ExtraBold, p.device());
        drawText(
            p, QRectF(r.left() + kPad, r.top() + kPad + previewHeight(item.theme) + 10, inner, lineHeight(f)),
            f, themeName(item.theme));
        break;
      }
      case LookItem::Kind::inUse:
        drawText(p, r, rounded(12, QFont::ExtraBold, p.device()), "In use", 0.6);
        break;
      case LookItem::Kind::use:
        drawPill(p, r, "Use");
        break;
      case LookItem::Kind::charm: {
        drawCard(p, r, item.chosen && now.theme == ZazezTheme::afterSchool ? 2.6 : 1.6);
        look::drawCharm(p, item.charm, QRectF(r.center().x() - 23, r.top() + kPad, 46, 46));
        QFont nameFont = rounded(12, QFont::Bold, p.device());
        double y = r.top() + kPad + 56;
        drawText(p, QRectF(r.left() + kPad, y, r.width() - 2 * kPad, lineHeight(nameFont)), nameFont,
                 QString::fromStdString(look::shownName(item.charm)));
        y += lineHeight(nameFont) + 10;
        QFont wearing = rounded(11, QFont::DemiBold, p.device());
        drawText(p, QRectF(r.left() + kPad, y, r.width() - 2 * kPad, lineHeight(wearing)), wearing, "Wearing",
                 item.chosen ? 0.6 : 0);
        break;
      }
      case LookItem::Kind::fabric: {
        QPainterPath capsule;
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        if (item.chosen) p.fillPath(capsule, paper::tint(paper::accent, 0.5));
        auto colours = look::fabricColours(item.fabric);
        QRectF swatch(r.left() + 12, r.center().y() - 13, 26, 26);
        p.setBrush(look::qcolour(colours.colour));
        p.setPen(QPen(look::qcolour(colours.line), 2));
        p.drawEllipse(swatch);
        QFont f = rounded(14, QFont::Bold, p.device());
        // The name starts 48 points in (12 + 26 + 10) and is 80 narrower than the row, so it stops
        // 32 short of the right edge, just where the tick begins.
        drawText(p, QRectF(swatch.right() + 10, r.top(), r.width() - 80, r.height()), f,
                 QString::fromStdString(look::shownName(item.fabric)), 1, Qt::AlignLeft | Qt::AlignVCenter);
        if (item.chosen)
          drawText(p, QRectF(r.right() - 32, r.top(), 20, r.height()),
                   rounded(12, QFont::ExtraBold, p.device()), QStringLiteral("✓"), 1, Qt::AlignCenter);
        break;
      }
    }
  }
}

// A theme card takes clicks on its "Use" pill alone. The item is returned as a copy, which stays
// valid when the choice makes relayout replace the list.
std::optional<LookItem> lookItemAt(const LookLayout& layout, QPointF at) {
  for (const auto& item : layout.items) {
    bool takes = item.kind == LookItem::Kind::use || item.kind == LookItem::Kind::charm ||
                 item.kind == LookItem::Kind::fabric;
    if (takes && item.rect.contains(at)) return item;
  }
  return std::nullopt;
}

// Fields that an item's kind does not use hold mere filler, so each case reads just its own.
void chooseLook(const SettingsNeeds& zazez, const LookItem& item) {
  switch (item.kind) {
    case LookItem::Kind::use:
      zazez.changeTheme(item.theme);
      break;
    case LookItem::Kind::charm:
      // Both on every click, the charm already worn too.
      zazez.changeTheme(ZazezTheme::afterSchool);
      zazez.changeCharm(item.charm);
      break;
    case LookItem::Kind::fabric:
      zazez.changeFabric(item.fabric);
      break;
    default:
      break;
  }
}

LookSection::LookSection(SettingsNeeds zazez, double width, QWidget* parent)
    : QWidget(parent), zazez_(std::move(zazez)), width_(width) {
  relayout();
  // Passing the section as context ends the reports when it is destroyed, as happens when the
  // window changes page.
  zazez_.onChanged(this, [this] { relayout(); });
}

void LookSection::relayout() {
  layout_ = layoutLook(zazez_.settings(), width_, this);
  setFixedSize(int(std::ceil(width_)) + 4, int(std::ceil(layout_.height)) + 4);
  // A new charm or fabric can leave the size as it was, and then the resize alone would bring no
  // repaint.
  update();
}

void LookSection::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawLook(p, layout_, zazez_.settings());
}

void LookSection::mouseReleaseEvent(QMouseEvent* event) {
  if (auto item = lookItemAt(layout_, event->position())) {
    chooseLook(zazez_, *item);
    // Shows the choice at once, without counting on onChanged to report it.
    relayout();
  }
}

}  // namespace settings
