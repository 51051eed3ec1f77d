/*
 * Lays out the Zotero and Readwise tabs as lists of pieces: a rectangle with the function that
 * paints it and, where it can be clicked, the one to run. zoteroTab and readwiseTab read the model
 * and add pieces through a Column, which tracks the next free y. Painters hold copies of what they
 * show, so a changed model shows only once the tab is built again. Handlers hold the model by
 * reference and write through its setters, so it must outlive the tab. List pieces are marked as
 * scrolling inside tab.list; the banner and the footer bar are not.
 */
#include "app/export/SendTabs.h"

#include <QFontMetricsF>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <set>

#include "app/look/Paper.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/zotero/Connector.h"
#include "core/cite/item_types.h"

namespace exporting {

namespace send_tabs {

namespace paper = look::paper;

// The height of a list row. Column::box puts 2 between rows, so rows start 46 apart; drawLines
// sets its two lines by hand to fit in 44, and must change with it.
constexpr double kRow = 44;
constexpr double kBar = 52;

QString utf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QFont fontOf(const paper::Type& type, const QPaintDevice* device) { return paper::font(type, device); }

// Used during layout to reserve room for text that line() paints later. The width only fits if
// `device` has the same metrics as the device painted on; otherwise line() cuts the text or leaves
// a gap.
double textWidth(const QString& text, const paper::Type& type, const QPaintDevice* device) {
  return QFontMetricsF(fontOf(type, device), const_cast<QPaintDevice*>(device)).horizontalAdvance(text);
}

// One line of text in `rect`, cut at its end when too long.
void line(QPainter& p, const QRectF& rect, const QString& text, const paper::Type& type, double opacity,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, const look::Colour& colour = paper::ink) {
  p.save();
  QFont font = fontOf(type, p.device());
  p.setFont(font);
  p.setPen(paper::tint(colour, opacity));
  QString shown = QFontMetricsF(font, p.device()).elidedText(text, Qt::ElideRight, rect.width());
  p.drawText(rect, align | Qt::TextSingleLine, shown);
  p.restore();
}

void drawIcon(QPainter& p, const QRectF& rect, const std::string& symbol, double opacity) {
  // A symbol without an icon leaves its column blank, and the row's text stays where it is because
  // its offset is fixed. The opacity multiplies the painter's own, so an icon in an already faded
  // painter fades further.
  QIcon icon = cards::CardArt::symbolIcon(utf8(symbol));
  if (icon.isNull()) return;
  p.save();
  p.setOpacity(p.opacity() * opacity);
  QRectF at(0, 0, 14, 14);
  at.moveCenter(rect.center());
  icon.paint(&p, at.toAlignedRect());
  p.restore();
}

// The up-and-down chevrons of a menu's label, centred on `at`.
void drawChevrons(QPainter& p, QPointF at, double size, double opacity) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(paper::tint(paper::ink, opacity), 1.4);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  // `w` is half a chevron's width and `h` half its height. At size 8 the tips lie 3.6 above and
  // below the centre and the bases 3.6 - 3.52 = 0.08 from it, so the two chevrons almost meet in
  // the middle.
  const double w = size * 0.4, h = size * 0.22;
  for (double sign : {-1.0, 1.0}) {
    QPointF tip = at + QPointF(0, sign * size * 0.45);
    QPointF base = at + QPointF(0, sign * (size * 0.45 - h * 2));
    p.drawPolyline(QPolygonF{QPointF(base.x() - w, base.y()), tip, QPointF(base.x() + w, base.y())});
  }
  p.restore();
}

void drawTickBox(QPainter& p, const QRectF& column, bool on) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The box keeps its 14 by 14 size whatever the column's, and the tick's points below are offsets
  // from its top left corner. Changing the size means moving those points too.
  QRectF box(0, 0, 14, 14);
  box.moveCenter(column.center());
  QPainterPath shape;
  shape.addRoundedRect(box, 3, 3);
  p.fillPath(shape, on ? paper::tint(paper::accent) : QColor(Qt::white));
  p.strokePath(shape, QPen(paper::tint(paper::ink, on ? 1 : 0.7), 1.2));
  if (on) {
    QPen pen(paper::tint(paper::ink), 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.drawPolyline(QPolygonF{box.topLeft() + QPointF(3.2, 7.4), box.topLeft() + QPointF(6, 10.2),
                             box.topLeft() + QPointF(10.8, 3.8)});
  }
  p.restore();
}

// "checkmark.circle.fill" in red, or "minus.circle" dimmed.
void drawStatus(QPainter& p, const QRectF& column, bool in) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QRectF circle(0, 0, 15, 15);
  circle.moveCenter(column.center());
  if (in) {
    p.setPen(Qt::NoPen);
    p.setBrush(paper::tint(paper::red));
    p.drawEllipse(circle);
    QPen pen(Qt::white, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPolyline(QPolygonF{circle.topLeft() + QPointF(4, 7.8), circle.topLeft() + QPointF(6.6, 10.4),
                             circle.topLeft() + QPointF(11.2, 4.8)});
  } else {
    p.setPen(QPen(paper::tint(paper::ink, 0.4), 1.4));
    // Drawn in by 0.7, half the pen's width, so that the outline's outer edge keeps to the same 15
    // wide circle as the filled mark.
    p.drawEllipse(circle.adjusted(0.7, 0.7, -0.7, -0.7));
    p.drawLine(QPointF(circle.left() + 4.5, circle.center().y()),
               QPointF(circle.right() - 4.5, circle.center().y()));
  }
  p.restore();
}

void drawSpinner(QPainter& p, const QRectF& rect) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(paper::tint(paper::ink, 0.6), 2);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // Angles count in sixteenths of a degree, anticlockwise from three o'clock. The arc starts at
  // the top and runs 270 degrees, leaving the upper right quarter open. The inset of 2 keeps the
  // round pen inside `rect`.
  p.drawArc(rect.adjusted(2, 2, -2, -2), 90 * 16, 270 * 16);
  p.restore();
}

// A rounded box filled white and outlined, behind a one-line field or a menu's label.
void drawFieldBox(QPainter& p, const QRectF& rect, bool dimmed) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(rect, 10, 10);
  p.fillPath(shape, Qt::white);
  p.strokePath(shape, QPen(paper::tint(paper::ink, dimmed ? 0.4 : 0.7), 1.2));
  p.restore();
}

void drawListBox(QPainter& p, const QRectF& rect) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(rect, 10, 10);
  p.fillPath(shape, paper::tint(paper::ink, 0.05));
  p.restore();
}

// Lays the pieces of a tab out from the top down.
struct Column {
  // Borrowed, like `device`: a Column is a helper for one layout and must not outlive the tab it
  // fills. Painters are handed their own copies and never refer to the Column.
  SendTab& tab;
  const QPaintDevice* device;
  // `y` is the top of the next piece. header, subtitle and box move it down past what they add;
  // add and button leave it alone, so a caller that uses those directly moves it itself.
  double left, width, y;

  // Adds a piece with no action, tip or hover painting; callers set those on the returned
  // reference. Each caller finishes with the reference before adding another piece, so nothing
  // depends on pieces staying put as the list grows.
  Piece& add(QRectF rect, std::function<void(QPainter&, const QRectF&)> paint, bool scrolls = true,
             QString text = {}) {
    tab.pieces.push_back({rect, std::move(paint), nullptr, true, scrolls, {}, std::move(text), nullptr});
    return tab.pieces.back();
  }
  void button(QRectF rect, paper::ButtonStyle style, const QString& title, std::function<void()> run,
              bool enabled, bool scrolls, QString tip = {}) {
    // `enabled` goes into both paintings as well as onto the piece, so setting piece.enabled later
    // would not change the button's look. The two paintings differ only in the last flag, which is
    // true under the pointer.
    Piece& piece = add(
        rect,
        [style, title, enabled](QPainter& p, const QRectF& r) {
          paper::drawButton(p, style, {false, enabled, false}, r, title);
        },
        scrolls);
    piece.run = std::move(run);
    piece.enabled = enabled;
    piece.tip = std::move(tip);
    piece.text = title;
    piece.hovered = [style, title, enabled](QPainter& p, const QRectF& r) {
      paper::drawButton(p, style, {false, enabled, true}, r, title);
    };
  }
  // A section's header with its count and, at its end, a quiet All/None button.
  void header(const QString& title, long long count, std::optional<QString> allOrNone,
              std::function<void()> toggle) {
    QRectF rect(left, y, width, 20);
    add(
        rect,
        [title, count](QPainter& p, const QRectF& r) {
          p.setPen(paper::tint(paper::ink));
          paper::drawSectionHeader(p, r, title, count);
        },
        true, title + QStringLiteral(" ") + QLocale().toString(count));
    // Without a label the button is left out and `toggle` is dropped, so sections with nothing to
    // tick pass nullptr. The button is centred on the header's 20 and may stick out above and
    // below it without moving `y`.
    if (allOrNone) {
      QSizeF size = paper::buttonSize(paper::ButtonStyle::quiet, *allOrNone, device);
      button(QRectF(QPointF(left + width - size.width(), y + (20 - size.height()) / 2), size),
             paper::ButtonStyle::quiet, *allOrNone, std::move(toggle), true, true);
    }
    y += 20 + 6;
  }
  void subtitle(const QString& text) {
    add(
        QRectF(left, y, width, 15),
        [text](QPainter& p, const QRectF& r) { line(p, r, text, paper::captionFont, 0.7); }, true, text);
    y += 15 + 6;
  }
  // The box of a list of `rows`; each row is handed its rectangle.
  void box(size_t rows, const std::function<void(const QRectF&, size_t)>& row) {
    // 4 of padding above and below, and 2 between rows: three rows give 8 + 132 + 4 = 144. The
    // test for zero matters because `rows` is unsigned and rows - 1 would wrap to a huge number;
    // an empty list still gets a box 8 high.
    double height = 8 + rows * kRow + (rows ? (rows - 1) * 2 : 0);
    // Added before the rows, so the background comes ahead of them in the list of pieces and
    // doesn't cover them when they are painted in order.
    add(QRectF(left, y, width, height), drawListBox);
    // `row` is called here and now and not kept, so it may capture the caller's locals by
    // reference. Whatever it puts into a piece runs later and has to be captured by value.
    for (size_t i = 0; i < rows; ++i) row(QRectF(left + 4, y + 4 + i * (kRow + 2), width - 8, kRow), i);
    y += height;
  }
};

// The two lines of a row: the title, then the reason or the line under it (a space when empty).
void drawLines(QPainter& p, const QRectF& rect, const QString& title, const QString& under,
               const paper::Type& titleType) {
  line(p, QRectF(rect.left(), rect.top() + 4, rect.width(), 19), title, titleType, 1);
  line(p, QRectF(rect.left(), rect.top() + 24, rect.width(), 15),
       under.isEmpty() ? QStringLiteral(" ") : under, paper::captionFont, 0.7);
}

// The centred words of a tab with nothing to list.
void emptyText(Column& c, double bottom, const QString& text) {
  // Takes the space from the column's `y` down to `bottom` and leaves `y` where it was, so nothing
  // should be stacked below it. The 40 at either side comes off when painting, and long text wraps
  // within what is left.
  c.add(
      QRectF(c.left, c.y, c.width, bottom - c.y),
      [text](QPainter& p, const QRectF& r) {
        p.save();
        p.setFont(paper::font(paper::bodyHeavyFont, p.device()));
        p.setPen(paper::tint(paper::ink, 0.7));
        p.drawText(r.adjusted(40, 0, -40, 0), Qt::AlignCenter | Qt::TextWordWrap, text);
        p.restore();
      },
      false, text);
}

// The footer bar's divider and, from the right, its send button; answers the button's left edge.
double sendButton(Column& c, double barTop, const QString& place, size_t chosen, bool ready, bool busy,
                  std::function<void()> send) {
  // Reaches 16 past the column on both sides, so the divider runs through the margins around the
  // content.
  c.add(
      QRectF(c.left - 16, barTop, c.width + 32, 1),
      [](QPainter& p, const QRectF& r) { p.fillRect(r, paper::tint(paper::ink, 0.25)); }, false);
  // Nothing chosen gives "Add to Zotero"; three chosen give "Add 3 to Zotero". The button's width
  // follows the title and its right edge is fixed, so a longer title moves the left edge further
  // left.
  QString title =
      chosen ? QStringLiteral("Add %1 to %2").arg(chosen).arg(place) : QStringLiteral("Add to ") + place;
  const QString plus = QStringLiteral("plus");
  QSizeF size = paper::symbolButtonSize(paper::ButtonStyle::pill, title, plus, c.device);
  QRectF at(QPointF(c.left + c.width - size.width(), barTop + 12), size);
  Piece& button = c.add(
      at,
      [title, plus, ready](QPainter& p, const QRectF& r) {
        paper::drawSymbolButton(p, paper::ButtonStyle::pill, {false, ready, false}, r, title, plus);
      },
      false, title);
  // The action is set even when the button isn't ready; `enabled` alone says whether it may run,
  // so whoever handles clicks has to check it.
  button.run = std::move(send);
  button.enabled = ready;
  double x = at.left();
  // While busy, the answer is the spinner's left edge instead: a button at 500 puts the spinner at
  // 476, and 476 is returned, so text that ends at the answer clears both. 18 above and below
  // centre the 16 high spinner in the bar.
  if (busy) {
    x -= 8 + 16;
    c.add(QRectF(x, barTop + 18, 16, 16), drawSpinner, false);
  }
  return x;
}

}  // namespace send_tabs

using namespace send_tabs;

// Nesting shows as four spaces a level: level 2 gets 8. The clamp holds a deep level to 40 spaces
// and turns a negative one into none, as a negative count has no meaning here.
QString collectionEntry(const ZoteroTarget& target) {
  return QString(4 * std::clamp(target.level, 0, 10), QLatin1Char(' ')) + utf8(target.name);
}

// Empty both when no collection is chosen and when the chosen id isn't among the targets at
// present, so a remembered choice isn't shown by name until its collection is listed again.
std::optional<std::string> chosenCollection(const ExportModel& model) {
  if (!model.target()) return std::nullopt;
  for (const auto& t : model.targets())
    if (t.id == *model.target()) return t.name;
  return std::nullopt;
}

// The menu has no parent, so whoever receives it must see to deleting it. The actions copy the
// collection's id, since the target list may be replaced while the menu is open, but refer to the
// model itself. With no target chosen, no entry is checked.
QMenu* collectionMenu(ExportModel& model) {
  auto* menu = new QMenu;
  for (const auto& target : model.targets()) {
    QAction* action = menu->addAction(collectionEntry(target));
    action->setCheckable(true);
    action->setChecked(model.target() == target.id);
    QObject::connect(action, &QAction::triggered, [&model, id = target.id] { model.setTarget(id); });
  }
  return menu;
}

void pickKind(ExportModel& model, const Source& source, const std::string& type) {
  // The map is meant for choices that differ from the source's first type. Picking that first type
  // removes the entry instead of storing it, and zoteroTab then draws the label dimmed again, as
  // not chosen by hand. A source with no types of its own keeps whatever is picked.
  auto types = model.types();
  if (!source.types.empty() && type == source.types.front())
    types.erase(source.id);
  else
    types[source.id] = type;
  model.setTypes(std::move(types));
}

QMenu* kindMenu(ExportModel& model, const Source& source) {
  auto* menu = new QMenu;
  // The same fallback as the row's label in zoteroTab, so the tick stands at the type the row
  // shows.
  const std::string chosen = model.itemType(source).value_or("webpage");
  // Used for the menu and its submenu alike, so a type in both lists is ticked in both. `add`
  // lives only during this call; the action's handler outlives it and therefore copies the source
  // and the type.
  auto add = [&](QMenu* to, const std::string& type) {
    QString label = utf8(core::cite::item_type_label(type));
    if (type == chosen) label += QStringLiteral("  \u2713");
    QAction* action = to->addAction(cards::CardArt::symbolIcon(utf8(zotero::symbolOf(type))), label);
    QObject::connect(action, &QAction::triggered, [&model, source, type] { pickKind(model, source, type); });
  };
  for (const auto& type : source.types) add(menu, type);
  menu->addSeparator();
  QMenu* every = menu->addMenu(QStringLiteral("Every Type"));
  for (const auto& [type, kind] : zotero::kinds()) add(every, type);
  return menu;
}

// Works in fixed bands: content starts 16 below `top`, the bar takes the last 52 above `bottom`,
// and the list gets what lies between, less a gap of 16. Nothing here checks that the height is
// enough.
SendTab zoteroTab(ExportModel& model, const SendCommands& commands, const QPaintDevice* device, double left,
                  double width, double top, double bottom) {
  SendTab tab;
  const double barTop = bottom - kBar;
  Column c{tab, device, left, width, top + 16};
  // The banner takes its height from its button and pushes the list down: a button 26 high makes a
  // banner of 46 and starts the list 58 lower. It doesn't scroll, so it stays in view over a long
  // list.
  if (const auto& trouble = model.zoteroTrouble()) {
    QString text = utf8(*trouble);
    QSizeF again = paper::buttonSize(paper::ButtonStyle::outlineCompact, QStringLiteral("Try Again"), device);
    QRectF banner(left, c.y, width, again.height() + 20);
    c.add(
        banner,
        [text, again](QPainter& p, const QRectF& r) {
          p.save();
          p.setRenderHint(QPainter::Antialiasing);
          QPainterPath shape;
          shape.addRoundedRect(r, 10, 10);
          p.fillPath(shape, paper::tint(paper::red, 0.12));
          // The warning triangle, in red.
          QRectF sign(r.left() + 10, r.center().y() - 7, 16, 14);
          QPainterPath triangle;
          triangle.moveTo(sign.center().x(), sign.top());
          triangle.lineTo(sign.bottomRight());
          triangle.lineTo(sign.bottomLeft());
          triangle.closeSubpath();
          p.fillPath(triangle, paper::tint(paper::red));
          p.setPen(QPen(Qt::white, 1.6));
          p.drawLine(QPointF(sign.center().x(), sign.top() + 5),
                     QPointF(sign.center().x(), sign.bottom() - 5));
          p.drawPoint(QPointF(sign.center().x(), sign.bottom() - 2.5));
          p.restore();
          line(p, QRectF(r.left() + 36, r.top(), r.width() - 36 - 20 - again.width(), r.height()), text,
               paper::smallBoldFont, 1);
        },
        false, text);
    c.button(
        QRectF(QPointF(banner.right() - 10 - again.width(), banner.top() + 10), again),
        paper::ButtonStyle::outlineCompact, QStringLiteral("Try Again"), [&model] { model.refreshZotero(); },
        true, false);
    c.y = banner.bottom() + 12;
  }
  if (model.sources().empty()) {
    emptyText(c, barTop - 16, QStringLiteral("No sources on this sheet yet."));
  } else {
    // The window the list shows through. Rows are laid out from its top as if unscrolled and may
    // run far below its bottom; tab.height, set at the end, says how far.
    tab.list = QRectF(left, c.y, width, barTop - 16 - c.y);
    const double listTop = c.y;
    c.y += 4;
    const auto toAdd = model.toAdd(), inZotero = model.inZotero(), cantAdd = model.cantAdd();
    // The button offers "None" only when every source to add is ticked: 2 of 5 ticked gives "All",
    // 5 of 5 gives "None". With fewer than two sources the row's own tick box is enough and there
    // is no button.
    const size_t chosen = model.chosen().size();
    std::optional<QString> allOrNone;
    if (toAdd.size() >= 2)
      allOrNone = chosen == toAdd.size() ? QStringLiteral("None") : QStringLiteral("All");
    c.header(QStringLiteral("To add"), static_cast<long long>(toAdd.size()), allOrNone,
             [&model, toAdd, chosen] {
               // Decides by the sources and count captured at layout, so a click does what the
               // label said. It starts from the model's present set and touches only these ids,
               // which keeps ticks of other sources.
               auto checked = model.checked();
               for (const auto& s : toAdd) {
                 if (chosen == toAdd.size())
                   checked.erase(s.id);
                 else
                   checked.insert(s.id);
               }
               model.setChecked(std::move(checked));
             });
    c.subtitle(toAdd.empty() ? QStringLiteral("Everything here that can go to Zotero is there already.")
                             : QStringLiteral("Ticked ones are saved into the collection below."));
    c.box(toAdd.size(), [&](const QRectF& row, size_t i) {
      const Source& s = toAdd[i];
      const bool on = model.checked().count(s.id) > 0;
      // Without a type the row shows the source's own symbol, yet its label reads as a web page,
      // the fallback kindMenu uses too.
      auto type = model.itemType(s);
      const std::string symbol = type ? zotero::symbolOf(*type) : s.symbol;
      // The kind menu at the row's end.
      const std::string shown = type.value_or("webpage");
      const QString kindLabel = utf8(core::cite::item_type_label(shown));
      // The text, a gap of 4, chevrons of 8, and 6 at either end. Text 60 wide makes a label of
      // 84, and the painter below takes 24 off again, leaving exactly the 60. Change one sum and
      // the other must follow, or the label gets cut.
      const double kindW = textWidth(kindLabel, paper::captionBoldFont, device) + 4 + 8 + 12;
      QRectF kind(row.right() - 12 - kindW, row.top() + 8, kindW, 28);
      const bool byHand = model.types().count(s.id) > 0;
      c.add(row, [on, symbol, s, kind, rowTop = row.top()](QPainter& p, const QRectF& r) {
        drawTickBox(p, QRectF(r.left() + 12, r.top(), 20, r.height()), on);
        drawIcon(p, QRectF(r.left() + 42, r.top(), 20, r.height()), symbol, 0.7);
        // Only the x of `kind` is used, and everything else follows `r`, so the row still comes
        // out right when painted scrolled up or down.
        drawLines(p, QRectF(r.left() + 72, r.top(), kind.left() - r.left() - 72 - 10, r.height()),
                  utf8(s.title), utf8(s.under), paper::serifBoldFont);
      });
      // The menu's label: full strength when chosen by hand or under the pointer.
      auto kindLook = [kindLabel](double opacity) {
        return [kindLabel, opacity](QPainter& p, const QRectF& k) {
          line(p, QRectF(k.left() + 6, k.top(), k.width() - 12 - 12, k.height()), kindLabel,
               paper::captionBoldFont, opacity);
          drawChevrons(p, QPointF(k.right() - 6 - 4, k.center().y()), 8, opacity);
        };
      };
      // The tip names the type taken for the source at first, even after another was picked by
      // hand, so the user can see what to go back to.
      const std::string first = s.types.empty() ? shown : s.types.front();
      Piece menu{kind,
                 kindLook(byHand ? 1 : 0.7),
                 [&model, s, commands] { commands.popUp(kindMenu(model, s)); },
                 true,
                 true,
                 QStringLiteral("What it's saved to Zotero as · taken for ") +
                     utf8(core::cite::item_type_label(first)) + QStringLiteral(" from where it's from"),
                 kindLabel,
                 kindLook(1)};
      // The menu is built on the click, not here, so its tick follows the model at that moment.
      // The tap area added next ends at the label's left edge, which keeps a click on the label
      // from also ticking the row.
      tab.pieces.push_back(std::move(menu));
      // A tap anywhere else on the row ticks or unticks it.
      tab.pieces.push_back({QRectF(row.left(), row.top(), kind.left() - row.left(), row.height()),
                            nullptr,
                            [&model, id = s.id] {
                              auto checked = model.checked();
                              // erase answers how many it removed: 0 means the source wasn't
                              // ticked, so it is ticked now. Reading the set at the tap lets quick
                              // taps on several rows add up even before the tab is built again.
                              if (!checked.erase(id)) checked.insert(id);
                              model.setChecked(std::move(checked));
                            },
                            true,
                            true,
                            {},
                            utf8(s.title) + QStringLiteral("\n") + utf8(s.under),
                            nullptr});
    });
    // This section and the next vanish when empty, while "To add" stays and says that nothing is
    // left to add.
    if (!inZotero.empty()) {
      c.y += 16;
      c.header(QStringLiteral("Already in your Zotero"), static_cast<long long>(inZotero.size()),
               std::nullopt, nullptr);
      c.subtitle(QStringLiteral("Matched by DOI or arXiv ID, so they aren't added twice."));
      c.box(inZotero.size(), [&](const QRectF& row, size_t i) {
        const Source& s = inZotero[i];
        // A source with a key is linked and can be shown in Zotero; one without was only matched,
        // and its button offers the linking.
        const bool linked = s.zotero.has_value();
        const QString state = linked ? QStringLiteral("Linked") : QStringLiteral("Found, not linked");
        const QString action = linked ? QStringLiteral("Show in Zotero") : QStringLiteral("Link Its Cards");
        QSizeF size = paper::buttonSize(paper::ButtonStyle::outlineCompact, action, device);
        QRectF button(QPointF(row.right() - 12 - size.width(), row.center().y() - size.height() / 2), size);
        const double stateW = textWidth(state, paper::captionBoldFont, device);
        // Laid out from the right: button, gap of 10, state, gap of 10, then the title gets the
        // rest. A wider button or state shortens the title, which line() cuts.
        QRectF stateAt(button.left() - 10 - stateW, row.top(), stateW, row.height());
        c.add(
            row,
            [s, state, stateAt](QPainter& p, const QRectF& r) {
              // Moves the state by as much as the row has been scrolled: laid out at 300 and
              // painted at 180, it goes up by 120. Without this it would stay behind while the row
              // moves.
              QRectF st = stateAt.translated(0, r.top() - stateAt.top());
              drawStatus(p, QRectF(r.left() + 12, r.top(), 20, r.height()), true);
              drawIcon(p, QRectF(r.left() + 42, r.top(), 20, r.height()), s.symbol, 0.7);
              drawLines(p, QRectF(r.left() + 72, r.top(), st.left() - r.left() - 72 - 10, r.height()),
                        utf8(s.title), utf8(s.under), paper::serifBoldFont);
              line(p, st, state, paper::captionBoldFont, 0.7);
            },
            true, utf8(s.title) + QStringLiteral("\n") + state);
        // The key is read only in this branch, where it is known to be there.
        if (linked)
          c.button(
              button, paper::ButtonStyle::outlineCompact, action,
              [commands, key = *s.zotero] { commands.showInZotero(key); }, true, true);
        else
          c.button(
              button, paper::ButtonStyle::outlineCompact, action, [commands, s] { commands.linkCards(s); },
              true, true, QStringLiteral("Link its cards to the Zotero item"));
      });
    }
    if (!cantAdd.empty()) {
      c.y += 16;
      c.header(QStringLiteral("Can't be added"), static_cast<long long>(cantAdd.size()), std::nullopt,
               nullptr);
      c.box(cantAdd.size(), [&](const QRectF& row, size_t i) {
        const Source& s = cantAdd[i];
        QString reason =
            s.isFile ? QStringLiteral(
                           "A file on the sheet, with no address to save it by · drag the file into Zotero")
                     : QStringLiteral("Nothing to save it by · no title or address");
        // The row gets no action, so a click on it does nothing; the reason stands where other
        // rows have their line of details.
        c.add(
            row,
            [s, reason](QPainter& p, const QRectF& r) {
              drawStatus(p, QRectF(r.left() + 12, r.top(), 20, r.height()), false);
              drawIcon(p, QRectF(r.left() + 42, r.top(), 20, r.height()), s.symbol, 0.7);
              drawLines(p, QRectF(r.left() + 72, r.top(), r.width() - 72 - 12, r.height()), utf8(s.title),
                        reason, paper::serifBoldFont);
            },
            true, utf8(s.title) + QStringLiteral("\n") + reason);
      });
    }
    c.y += 4;
    // The full height of the content, with 4 above and below. Three sources to add and nothing
    // else give 4 + 26 + 21 + 144 + 4 = 199, whatever the height of tab.list.
    tab.height = c.y - listTop;
  }

  // The footer bar: "Into", the collection chooser, the tags field, and the send button at the right.
  const double mid = barTop + kBar / 2;
  c.add(
      QRectF(left, barTop, 40, kBar),
      [](QPainter& p, const QRectF& r) { line(p, r, QStringLiteral("Into"), paper::bodyHeavyFont, 1); },
      false);
  const double intoW = textWidth(QStringLiteral("Into"), paper::bodyHeavyFont, device);
  auto name = chosenCollection(model);
  const QString label = name ? utf8(*name) : QStringLiteral("Open Zotero to choose");
  // 10 at either end, 6 before the chevrons and 9 for them: a name 100 wide makes a box of 135.
  // From 165 on the box stays at 200 and the name is cut, so a long one can't push the tags field
  // further along.
  const double chooserW = std::min(200.0, 10 + textWidth(label, paper::bodyFont, device) + 6 + 9 + 10);
  QRectF chooser(left + intoW + 8, mid - 14, chooserW, 28);
  // With no collections listed, both the chooser and the send button are disabled, even if sources
  // are ticked.
  const bool offered = !model.targets().empty();
  Piece& chooserPiece = c.add(
      chooser,
      [label, named = name.has_value()](QPainter& p, const QRectF& r) {
        drawFieldBox(p, r, false);
        line(p, QRectF(r.left() + 10, r.top(), r.width() - 20 - 15, r.height()), label, paper::bodyFont,
             named ? 1 : 0.4);
        drawChevrons(p, QPointF(r.right() - 10 - 4.5, r.center().y()), 9, 0.7);
      },
      false, label);
  chooserPiece.enabled = offered;
  chooserPiece.run = [&model, commands] { commands.popUp(collectionMenu(model)); };
  QRectF tags(chooser.right() + 8, mid - 14, 150, 28);
  c.add(
      tags, [](QPainter& p, const QRectF& r) { drawFieldBox(p, r, false); }, false);
  // The piece above paints only the frame. This is the room inside it for the tags, 130 by 26,
  // clear of the outline and the rounded ends.
  tab.tags = tags.adjusted(10, 1, -10, -1);
  const size_t chosenCount = model.chosen().size();
  sendButton(c, barTop, QStringLiteral("Zotero"), chosenCount, chosenCount > 0 && !model.busy() && offered,
             model.busy(), commands.sendZotero);
  return tab;
}

// Here the model keeps the quotes to leave out, not those to send as in zoteroTab, so a quote it
// has never heard of starts out ticked.
SendTab readwiseTab(ExportModel& model, const SendCommands& commands, const QPaintDevice* device, double left,
                    double width, double top, double bottom) {
  SendTab tab;
  const double barTop = bottom - kBar;
  Column c{tab, device, left, width, top + 16};
  const auto quotes = model.readwiseQuotes();
  const int already = model.quotesInReadwise();
  if (quotes.empty()) {
    emptyText(c, barTop - 16,
              already > 0 ? QStringLiteral("Every quote on it is in Readwise already")
                          : QStringLiteral("No quotes on this sheet yet."));
  } else {
    tab.list = QRectF(left, c.y, width, barTop - 16 - c.y);
    const double listTop = c.y;
    c.y += 4;
    std::optional<QString> allOrNone;
    // "None" shows only while nothing is skipped; with 1 of 5 skipped the button reads "All".
    if (quotes.size() >= 2)
      allOrNone = model.skipped().empty() ? QStringLiteral("None") : QStringLiteral("All");
    c.header(QStringLiteral("Quotes to add"), static_cast<long long>(quotes.size()), allOrNone,
             [&model, quotes] {
               // Starts empty and replaces the whole set: if nothing was skipped, all the quotes
               // listed here become skipped; otherwise the set stays empty and all are ticked. The
               // model is asked at the click, not at layout.
               std::set<sheets::Uuid> skipped;
               if (model.skipped().empty())
                 for (const auto& quote : quotes) skipped.insert(quote.id);
               model.setSkipped(std::move(skipped));
             });
    c.subtitle(QStringLiteral("Each links back to this sheet. Ones Readwise has already are skipped."));
    c.box(quotes.size(), [&](const QRectF& row, size_t i) {
      const sheets::SheetImage& quote = quotes[i];
      const bool on = !model.skipped().count(quote.id);
      // Read without a check, so the quotes the model hands out must all have a card.
      const sheets::Card& card = *quote.card;
      // The quote gets a single line, so its line breaks become spaces. The copy is only for show;
      // the card keeps its text.
      QString words = utf8(card.summary.value_or("")).replace(QLatin1Char('\n'), QLatin1Char(' '));
      words.replace(QLatin1Char('\r'), QLatin1Char(' '));
      // Only the parts there are get joined, so a missing byline leaves no stray dot: a title and
      // page 12 give "Title · p. 12". With none at all the line is empty and drawLines puts a
      // space there.
      QStringList pieces;
      if (!card.title.empty()) pieces << utf8(card.title);
      if (card.byline && !card.byline->empty()) pieces << utf8(*card.byline);
      if (card.page) pieces << QStringLiteral("p. ") + QString::number(*card.page);
      QString under = pieces.join(QStringLiteral(" · "));
      c.add(
          row,
          [on, words, under](QPainter& p, const QRectF& r) {
            drawTickBox(p, QRectF(r.left() + 12, r.top(), 20, r.height()), on);
            drawIcon(p, QRectF(r.left() + 42, r.top(), 20, r.height()), "quote.opening", 0.7);
            drawLines(p, QRectF(r.left() + 72, r.top(), r.width() - 72 - 12, r.height()), words, under,
                      paper::serifItalicFont);
          },
          true, words + QStringLiteral("\n") + under);
      // The row's own piece takes the tap, as there is no other control in the row to keep clear
      // of. It is still the last piece here because nothing was added since.
      tab.pieces.back().run = [&model, id = quote.id] {
        auto skipped = model.skipped();
        if (!skipped.erase(id)) skipped.insert(id);
        model.setSkipped(std::move(skipped));
      };
    });
    c.y += 4;
    tab.height = c.y - listTop;
  }
  const size_t chosen = model.chosenQuotes().size();
  double end = sendButton(c, barTop, QStringLiteral("Readwise"), chosen, chosen > 0 && !model.busy(),
                          model.busy(), commands.sendReadwise);
  // Stands apart from the list, so it also shows when no quotes are left to add. It ends 8 before
  // the button, or before the spinner while busy, and is cut if the room is too small.
  if (already > 0) {
    QString count = QLocale().toString(already) + QStringLiteral(" already in Readwise");
    c.add(
        QRectF(left, barTop, end - left - 8, kBar),
        [count](QPainter& p, const QRectF& r) { line(p, r, count, paper::captionBoldFont, 0.7); }, false,
        count);
  }
  return tab;
}

}  // namespace exporting
