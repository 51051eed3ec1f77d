/*
 * Lists the keys that apply to the current state and draws them as a card that fades in and out.
 * cheatSections picks the sections; flowSections lays them out in three columns and serves both
 * for measuring, without a painter, and for drawing, so the two agree. cheatSheetScale repeats the
 * measuring with smaller type until the sections fit, and drawCheatSheet draws at that scale.
 * Everything is placed in a fixed space of 860 × 600 with the card 10 in from its edges.
 * CheatCard::paint keeps the sections taken at opening until the card has faded out.
 */
#include "app/look/CheatSheet.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>

#include "app/keys/OpenKey.h"
#include "app/look/Fonts.h"
#include "app/look/ToolArt.h"

namespace look {
namespace {

using T = shell::DrawingTool;

// Shared by the pencil, gel pen and highlighter, so a change here shows for all three.
const std::vector<CheatRow> kInkRows = {{"P", "Next pen"},
                                        {"+ −", "Ink thickness (text size once you click to write)"},
                                        {"Tab", "Colour, even mid-line"},
                                        {"Click, type", "Words"},
                                        {"⌘+ ⌘−", "Text size while typing"}};

// Gives the end of the "1–9" range and also the key of the area row, which is the last shape.
constexpr int kStencilShapes = 9;

}  // namespace

// The rows come back with mac glyphs; cheatSections converts them. The hand wins over whatever
// tool is set, and with neither there is no section.
std::optional<CheatSection> toolSection(std::optional<shell::DrawingTool> tool, bool handOut) {
  if (handOut)
    return CheatSection{"Hand", {{"Drag", "Move the sheet around"}, {"V", "Back to the tweezers"}}};
  if (!tool) return std::nullopt;
  switch (*tool) {
    case T::pencil:
      return CheatSection{"Pencil", kInkRows};
    case T::gelPen:
      return CheatSection{"Gel pen", kInkRows};
    case T::highlighter:
      return CheatSection{"Highlighter", kInkRows};
    case T::eraser:
      return CheatSection{"Eraser", {{"+ −", "Size"}}};
    case T::lasso:
      return CheatSection{"Tweezers",
                          {{"Click · loop", "Pick up"},
                           {"⇧-click", "Add to what's picked up"},
                           {"⌘-click", "Pick one thing inside a group"},
                           {"⌘-drag", "Take it off the sheet: to the archive, the file manager, anywhere"},
                           {"Double-click", "Go into a group, edit words, open a card"},
                           {"⌘A", "Pick up everything"}}};
    case T::stencil: {
      std::string count = std::to_string(kStencilShapes);
      return CheatSection{"Stencil",
                          {{"1–" + count + " · R D O A L", "Shape"},
                           {"F", "Fill: none, hatched, washed"},
                           {"Click in a shape", "Write in it"},
                           {count, "Area: drag one out, name it, drag its header"},
                           {"Arrow from a thing", "Tied: it follows"},
                           {"[ ]", "Turn"},
                           {"+ −", "Line thickness"},
                           {"Tab", "Colour"}}};
    }
    case T::sticker:
      return CheatSection{
          "Stickers", {{"1–9 · scroll", "Pick a sticker"}, {"+ − · pinch", "Size"}, {"[ ] · twist", "Turn"}}};
    case T::pin:
      return CheatSection{"Pin",
                          {{"Click", "Pin a thing"},
                           {"Drag", "A thread to another thing"},
                           {"Tab", "Thread colour"},
                           {"Double-click · Return", "Label the thread picked"},
                           {"← → ↑ ↓", "Point its arrow (again: none)"},
                           {"Delete", "Remove the pin or thread picked"},
                           {"⌥-click", "Take out a pin or thread"}}};
  }
  return std::nullopt;
}

// The most particular sections come first, since the columns fill from the left. The first three
// tests are independent, so one picked card can bring both "This card" and "Picked up". "Tools"
// and "The sheet" are there in every state, so the result is never empty.
std::vector<CheatSection> cheatSections(const CheatState& s) {
  std::vector<CheatSection> out;
  if (s.viewerOpen)
    out.push_back({"Open on the sheet",
                   {{"Esc", "Put it away"},
                    {"← → space", "Scroll it, or turn its pages"},
                    {"Stick Words", "Words picked out on a page or PDF, as a quote"},
                    {"Stick Moment", "This moment of the video, as a card"},
                    {"⌘Return", "Open it in your browser"}}});
  if (s.oneCardPicked)
    out.push_back({"This card",
                   {{"Return", "Open it here (or double-click)"},
                    {"⌘Return", "Open it in its app or your browser"},
                    {"⇧⌘C", "Copy its link"},
                    {"⌥⌘C", "Copy its citation"}}});
  if (s.pickedUp)
    out.push_back({"Picked up",
                   {{"← ↑ → ↓", "Move it (⇧ further)"},
                    {"+ −", "Size"},
                    {"[ ]", "Turn"},
                    {"Tab", "Colour of notes, words, lines and areas · size of cards"},
                    {"⌘T", "Tidy up: a grid (again: a row, a column)"},
                    {"⇧⌘T", "Fit a note, card or area to what's in it"},
                    {"⌘C ⌘X ⌘D", "Copy, cut, duplicate"},
                    {"Delete", "Delete it"},
                    {"⌘G ⇧⌘G", "Group, ungroup"},
                    {"⌘] ⌘[", "Forward, back (⇧: to the front, to the back)"},
                    {"Esc", "Put it down"}}});
  if (auto tool = toolSection(s.tool, s.handOut)) out.push_back(*tool);
  out.push_back({"Tools",
                 {{"V", "Tweezers"},
                  {"H", "Hand: drag the sheet around"},
                  {"P", "Pen (again: the next pen)"},
                  {"T", "Text"},
                  {"E", "Eraser"},
                  {"N", "Sticky note"},
                  {"S · R D O A L", "Stencil · rectangle, diamond, ellipse, arrow, line"},
                  {"K", "Stickers"},
                  {"I", "Pin and thread"},
                  {"⌘L", "Layers"},
                  {"Space (hold)", "Drag the sheet around"},
                  {"Right Alt (hold)", "Click the app behind · drag things out"}}});
  // Names the sources that are on: both, one of them, or, with neither, another sheet as a card.
  std::string add = s.zotero && s.obsidian ? "Add from Zotero or Obsidian"
                    : s.zotero             ? "Add from Zotero"
                    : s.obsidian           ? "Add from Obsidian"
                                           : "Add another sheet as a card";
  CheatSection sheet{
      "The sheet",
      {{"⌘Z ⇧⌘Z", "Undo, redo"},
       {"⌘← ⌘→", "Flip to the next or last sheet"},
       {"⌘N", "New sheet"},
       {"⌘K", "Search every sheet and the archive"},
       {"⌘⇧← ⌘⇧→", "Last or next workspace"},
       {"⌃1 … ⌃9", "Switch workspace"},
       {"⌘V ⇧⌘V", "Paste, paste as words"},
       {"⌘O", "Attach pictures or files"},
       {"⌘I", add},
       {"⌥⌘C", s.pickedUp ? "Copy the citations picked up" : "Copy every citation on the sheet"},
       {"⌘+ ⌘− ⌘0 ⌘1 ⌘2", "Zoom, home, fit everything, zoom to what's picked up"},
       {"Esc", "Put the tool away (twice: shut the zazez)"}}};
  // Added before the glyph pass below, because the title may hold mac glyphs as well: "Double-tap
  // ⌥" ends up as "Double-tap Alt".
  if (s.openKeyTitle) sheet.rows.push_back({*s.openKeyTitle, "Open or shut the zazez from anywhere"});
  out.push_back(std::move(sheet));
  // The rows are written with the mac glyphs; they read as this keyboard's keys.
  for (auto& section : out)
    for (auto& row : section.rows) {
      row.keys = shell::keyGlyphs(row.keys);
      // The descriptions hold glyphs too: "Move it (⇧ further)" becomes "Move it (Shift further)".
      row.does = shell::keyGlyphs(row.does);
    }
  return out;
}

namespace {

constexpr double kKeysWidth = 92;

// Lays `text` out in `width` and, with a painter, draws it at `topLeft`; answers its height.
double wrapped(QPainter* p, const QPaintDevice* device, const QString& text, const QFont& font,
               QPointF topLeft, double width) {
  QTextLayout layout(text, font, const_cast<QPaintDevice*>(device));
  layout.beginLayout();
  double y = 0;
  while (true) {
    QTextLine line = layout.createLine();
    // An invalid line means that the text is used up.
    if (!line.isValid()) break;
    // The width decides where the line breaks, so it has to be set before the height is read.
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  if (p) layout.draw(p, topLeft);
  return y;
}

// The notebook look needs the wider left inset: its red margin line stands at x 44 and the text
// starts at 60. That leaves 762 across, or 254 a column; the pixel look has 792, or 264 a column.
QRectF cardContent(bool pixel) {
  const QRectF card(10, 10, 840, 580);
  return pixel ? card.adjusted(24, 24, -24, -24) : card.adjusted(50, 28, -28, -28);
}

// This keyboard's key names, never the mac glyphs; a line never breaks inside "Ctrl+−".
QString keysText(const std::string& keys) {
  QString named = QString::fromStdString(shell::keyGlyphs(keys));
  // U+2060 is a zero-width word joiner, which forbids a break where it stands. The search goes on
  // at `at + 2` to step over the joiner just put in, so in "Ctrl++" the second plus is still
  // found. A plus followed by a space, as in "+ −", stays breakable.
  for (qsizetype at = named.indexOf('+'); at >= 0 && at + 1 < named.size(); at = named.indexOf('+', at + 2))
    if (named[at + 1] != ' ') named.insert(at + 1, QChar(0x2060));
  return named;
}

struct CheatFonts {
  QFont heading, keys, does;
};

CheatFonts cheatFonts(bool pixel, double scale, const QPaintDevice* device) {
  const Face design = pixel ? Face::monospaced : Face::rounded;
  return {fontFor(design, 13 * scale, QFont::ExtraBold, device),
          pixel ? fontFor(Face::monospaced, 11.5 * scale, QFont::Bold, device)
                : systemFont(11.5 * scale, QFont::Bold, device),
          fontFor(design, 11.5 * scale, QFont::Medium, device)};
}

// The sections flow down three columns from `top`, a section going on in the next column where
// the card ends; a heading never stays at a column's foot without its first row. With a painter
// they are drawn. Answers the lowest point reached, or nothing when three columns can't hold them.
std::optional<double> flowSections(QPainter* p, const QPaintDevice* device,
                                   const std::vector<CheatSection>& sections, const CheatFonts& fonts,
                                   const QRectF& content, double top, double keysWidth, const QColor& main,
                                   const QColor& keyColour, bool pixel) {
  const double columnWidth = content.width() / 3, bottom = content.bottom();
  QFontMetricsF headingMetrics(fonts.heading, const_cast<QPaintDevice*>(device));
  // A row is as tall as the taller of its two cells. The 16 is a gap of 8 between the cells and 8
  // before the next column: 254 - 92 - 16 leaves 146 for the description in the notebook look. The
  // drawing calls below must use the same widths, or rows would overlap.
  auto rowHeight = [&](const CheatRow& row) {
    return std::max(wrapped(nullptr, device, keysText(row.keys), fonts.keys, {}, keysWidth),
                    wrapped(nullptr, device, QString::fromStdString(shell::keyGlyphs(row.does)), fonts.does,
                            {}, columnWidth - keysWidth - 16));
  };
  int column = 0;
  double y = top, lowest = top;
  for (size_t i = 0; i < sections.size(); ++i) {
    const auto& section = sections[i];
    double headingHeight = headingMetrics.height() + 7;
    double first = section.rows.empty() ? 0 : rowHeight(section.rows.front());
    // The gap between sections. It goes unused when the section moves to a new column, since y is
    // then set back to top.
    if (i > 0) y += 16;
    // The heading is tested together with its first row. `y > top` stops a section already at the
    // head of a column from moving on, where it would gain no room and leave an empty column.
    if (y + headingHeight + first > bottom && y > top) ++column, y = top;
    if (column > 2) return std::nullopt;
    double x = content.left() + column * columnWidth;
    if (p) {
      QString name = QString::fromStdString(section.title);
      p->setFont(fonts.heading);
      p->setPen(main);
      // drawText takes the baseline, hence the ascent. Headings are a single line and don't wrap,
      // so capitals leave the height as measured.
      p->drawText(QPointF(x, y + headingMetrics.ascent()), pixel ? name.toUpper() : name);
    }
    y += headingHeight;
    for (const auto& row : section.rows) {
      double height = rowHeight(row);
      // A section may split between rows, and its heading isn't repeated in the next column.
      if (y + height > bottom) {
        ++column, y = top;
        if (column > 2) return std::nullopt;
        x = content.left() + column * columnWidth;
      }
      if (p) {
        // The text layout brings its own font but draws in the painter's pen, so the colour is set
        // before each cell.
        p->setPen(keyColour);
        wrapped(p, device, keysText(row.keys), fonts.keys, QPointF(x, y), keysWidth);
        p->setPen(main);
        wrapped(p, device, QString::fromStdString(shell::keyGlyphs(row.does)), fonts.does,
                QPointF(x + keysWidth + 8, y), columnWidth - keysWidth - 16);
      }
      y += height;
      // Taken before the 5 of row spacing, so the answer is the foot of the text itself. The
      // maximum is needed because the last column may end higher than an earlier one.
      lowest = std::max(lowest, y);
      y += 5;
    }
  }
  return lowest;
}

// The first baseline's top of the sections, below the title line.
double sectionsTop(bool pixel, const QPaintDevice* device) {
  QFont title = fontFor(pixel ? Face::monospaced : Face::rounded, 22, QFont::ExtraBold, device);
  return cardContent(pixel).top() + QFontMetricsF(title, const_cast<QPaintDevice*>(device)).height() + 14;
}

}  // namespace

double cheatSheetScale(const std::vector<CheatSection>& sections, shell::ZazezTheme theme,
                       const QPaintDevice* device) {
  const bool pixel = theme == shell::ZazezTheme::pixel;
  const QRectF content = cardContent(pixel);
  const double top = sectionsTop(pixel, device);
  // The most the card holds asks for smaller type rather than rows below its edge.
  double scale = 1;
  // Tries 1, 0.95, 0.9 and so on, measuring with a null painter, for which the colours don't
  // matter. When none of them fits, the loop ends at about 0.6 and that is returned without being
  // measured.
  for (; scale > 0.6; scale -= 0.05)
    if (flowSections(nullptr, device, sections, cheatFonts(pixel, scale, device), content, top,
                     kKeysWidth * scale, {}, {}, pixel))
      break;
  return scale;
}

// Measures at the scale that drawCheatSheet picks for the same sections, theme and device. There
// is no answer when even the smallest type overflows the three columns.
std::optional<double> cheatSheetBottom(const std::vector<CheatSection>& sections, shell::ZazezTheme theme,
                                       const QPaintDevice* device) {
  const bool pixel = theme == shell::ZazezTheme::pixel;
  double scale = cheatSheetScale(sections, theme, device);
  return flowSections(nullptr, device, sections, cheatFonts(pixel, scale, device), cardContent(pixel),
                      sectionsTop(pixel, device), kKeysWidth * scale, {}, {}, pixel);
}

void drawCheatSheet(QPainter& p, const std::vector<CheatSection>& sections, shell::ZazezTheme theme) {
  // Without sections nothing is drawn, not even the empty card.
  if (sections.empty()) return;
  const bool pixel = theme == shell::ZazezTheme::pixel;
  const QPaintDevice* device = p.device();
  const Face design = pixel ? Face::monospaced : Face::rounded;
  const QColor main = pixel ? QColor(Qt::white) : qcolour(colours::schoolLine);
  const QColor keyColour = pixel ? qcolour(colours::gold) : QColor::fromRgbF(0.75f, 0.22f, 0.2f);
  const QRectF card(10, 10, 840, 580);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The background and its hard shadow.
  if (!pixel) {
    QPainterPath shape;
    shape.addRoundedRect(card, 6, 6);
    // The shadow goes down first, 3 to the right and below, so the card covers all but its edge.
    p.fillPath(shape.translated(3, 3), qcolour(colours::schoolLine, 0.25));
    p.fillPath(shape, QColor::fromRgbF(0.984f, 0.973f, 0.941f));
    p.save();
    // Keeps the ruled lines inside the rounded corners; intersecting respects a clip the caller
    // has set. The restore below comes before the border, whose outer 0.8 would otherwise be cut
    // off.
    p.setClipPath(shape, Qt::IntersectClip);
    p.setPen(QPen(QColor::fromRgbF(0.55f, 0.7f, 0.88f, 0.45f), 1));
    // Offsets run from the card's top: the first rule is at 58 and the last at 564, which makes 24
    // lines.
    for (double y = 58; y < card.height() - 8; y += 22)
      p.drawLine(QPointF(card.left(), card.top() + y), QPointF(card.right(), card.top() + y));
    p.setPen(QPen(QColor::fromRgbF(0.9f, 0.4f, 0.4f, 0.6f), 1.5));
    p.drawLine(QPointF(card.left() + 34, card.top()), QPointF(card.left() + 34, card.bottom()));
    p.restore();
    p.strokePath(shape, QPen(qcolour(colours::schoolLine), 1.6));
  } else {
    p.fillRect(card.translated(5, 5), qcolour(colours::pixelLine, 0.5));
    p.fillRect(card, QColor::fromRgbF(0.12f, 0.1f, 0.24f));
    // A pen 4 wide is centred on its rectangle, so the white frame covers 4 to 8 inside the card's
    // edge. The dark one drawn next covers 2 on either side of the edge, leaving 2 of background
    // between them.
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawRect(card.adjusted(6, 6, -6, -6));
    p.setPen(QPen(qcolour(colours::pixelLine), 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawRect(card);
  }
  // The content, padded.
  const QRectF content = cardContent(pixel);
  QFont title = fontFor(design, 22, QFont::ExtraBold, device);
  QFont note = fontFor(design, 11, QFont::DemiBold, device);
  QFontMetricsF titleMetrics(title, device), noteMetrics(note, device);
  double baseline = content.top() + titleMetrics.ascent();
  p.setPen(main);
  p.setFont(title);
  p.drawText(QPointF(content.left(), baseline), pixel ? QStringLiteral("CONTROLS") : QStringLiteral("Keys"));
  QString noteText = pixel ? QStringLiteral("PRESS ANY KEY") : QStringLiteral("any key or click to put away");
  p.setFont(note);
  // setOpacity replaces the painter's value instead of multiplying it. To fade the whole card it
  // has to be drawn into a picture first, as CheatCard::paint does.
  p.setOpacity(0.6);
  // Ends at the right edge of the content by taking off its own width, and shares the title's
  // baseline.
  p.drawText(QPointF(content.right() - noteMetrics.horizontalAdvance(noteText), baseline), noteText);
  p.setOpacity(1);

  const double top = sectionsTop(pixel, device);
  // Sections, theme and device are those used for drawing, so the rows land where the measuring
  // put them.
  const double scale = cheatSheetScale(sections, theme, device);
  flowSections(&p, device, sections, cheatFonts(pixel, scale, device), content, top, kKeysWidth * scale, main,
               keyColour, pixel);
  p.restore();
}

// To be called for each frame with `now` in seconds. True means that a change is still running and
// another frame is needed.
bool CheatCard::paint(QPainter& p, bool shown, const std::function<std::vector<CheatSection>()>& sections,
                      shell::ZazezTheme theme, double now) {
  constexpr double kChange = 0.18;
  if (shown != shown_) {
    // Midway through a change, the new one starts from where the card stands.
    double t = std::clamp((now - changedAt_) / kChange, 0.0, 1.0);
    changedAt_ = now - (1 - t) * kChange;
    shown_ = shown;
    // Asked for just once per opening. The copy also serves the fade out, so the text doesn't
    // change under the reader while the card goes away.
    if (shown) sections_ = sections();
  }
  // Quick at first, then slowing. Halfway, 0.09 s in, eased is 1 - 0.5 × 0.5 = 0.75, so an opening
  // card stands at 0.75 and a closing one at 0.25.
  double t = std::clamp((now - changedAt_) / kChange, 0.0, 1.0), eased = 1 - (1 - t) * (1 - t);
  double amount = shown_ ? eased : 1 - eased;
  // A fully open card is drawn straight onto the painter, with no layer to allocate and no
  // scaling.
  if (amount >= 1) {
    drawCheatSheet(p, sections_, theme);
  } else if (amount > 0) {
    // The card fades as one picture, not each of its strokes on its own.
    double ratio = p.device() ? p.device()->devicePixelRatioF() : 1;
    // Sized in device pixels to stay sharp on dense screens: a ratio of 2 gives 1720 × 1200.
    // Setting the ratio on the image lets the drawing keep its 860 × 600 coordinates.
    QImage layer(QSize(860, 600) * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it is emptied before painting.
    layer.fill(Qt::transparent);
    {
      // The inner scope ends this painter before the image is drawn below.
      QPainter q(&layer);
      drawCheatSheet(q, sections_, theme);
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Multiplied in, so a fade the caller has already set still counts.
    p.setOpacity(p.opacity() * amount);
    QPointF centre(430, 300);
    double scale = 0.96 + 0.04 * amount;
    // Moves the centre to the origin, scales and moves back, so the card grows evenly from its
    // middle. At an amount of 0.75 the scale is 0.96 + 0.03 = 0.99.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    p.drawImage(QPointF(0, 0), layer);
    p.restore();
  }
  // Waits for the fade out to end, since the frames before that still draw these sections.
  if (!shown_ && t >= 1) sections_.clear();
  return t < 1;
}

}  // namespace look
