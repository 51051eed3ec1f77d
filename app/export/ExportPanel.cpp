/*
 * Draws the export panel by hand on one fixed-size widget and turns clicks, keys and the wheel
 * into model changes and commands. layOut works out the controls' rectangles afresh from the
 * model's present state, and painting, clicks and tooltips all go through it, so what is drawn and
 * what answers the pointer agree. The model reports changed fields to modelChanged, which moves
 * the child widgets and asks for a repaint. Key presses arrive through an application-wide event
 * filter that stands between watchKeys and stopKeys. Painting and the placing of the child widgets
 * read the same jolt(), so the card and what sits on it dip together.
 */
#include "app/export/ExportPanel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/export/StampView.h"
#include "app/keys/OpenKey.h"
#include "app/look/Pads.h"
#include "app/look/Paper.h"
#include "app/look/SchoolCase.h"
#include "app/look/Springs.h"
#include "app/platform/Desktop.h"
#include "app/platform/PanelFlags.h"
#include "app/platform/ReduceMotion.h"
#include "app/symbols/Symbols.h"

namespace exporting {

namespace paper = look::paper;
using Copy = ExportModel::Copy;
using Format = ExportModel::Format;
using Tab = ExportModel::Tab;

// The order of the tests is the rule here: closing comes before the editing test, so Esc and
// Ctrl+W work from inside a text field, while Return, Ctrl+C and Tab after it are left to the
// field. Ctrl+C in the tags field thus copies the selected tags, not the sheet.
KeyEffect keyEffect(int key, Qt::KeyboardModifiers modifiers, bool editing, bool exportTab, bool canExport) {
  // Only the four real modifiers count. Enter on the number pad also carries Qt::KeypadModifier,
  // and without this mask it would fail the comparison with NoModifier.
  Qt::KeyboardModifiers mods =
      modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  bool command = mods == Qt::ControlModifier;
  if (key == Qt::Key_Escape && mods == Qt::NoModifier) return KeyEffect::close;
  if ((key == Qt::Key_W || key == Qt::Key_E) && command) return KeyEffect::close;
  if (editing) return KeyEffect::pass;
  // Return and Ctrl+C do the work of the bottom bar, so they hold only where that bar shows and
  // its buttons are enabled.
  bool ready = exportTab && canExport;
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier && ready)
    return KeyEffect::save;
  if (key == Qt::Key_C && command && ready) return KeyEffect::copy;
  // Qt reports Shift+Tab as Key_Backtab, hence both keys and the dropped Shift. Both lead to the
  // same effect, so Shift+Tab goes forward too.
  if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (mods & ~Qt::ShiftModifier) == Qt::NoModifier)
    return KeyEffect::nextTab;
  return KeyEffect::pass;
}

namespace jolt_track {

// Still for 0.12 s, down 2 points in 0.04 s, then a spring back up over 0.3 s.
constexpr double kStill = 0.12, kDown = 0.04, kBack = 0.3, kWhole = kStill + kDown + kBack;

}  // namespace jolt_track

// How far the card is pushed down, in points, a given time after a stamp. At 0.14 s it is halfway
// down: 2 * (0.14 - 0.12) / 0.04 = 1. At 0.16 s it is 2, and the spring takes it from there.
double joltAt(double seconds, bool reduceMotion) {
  using namespace jolt_track;
  // From 0.46 s on the answer is exactly 0, whatever the spring would still give, so the card
  // comes to rest where its layout says.
  if (reduceMotion || seconds < kStill || seconds >= kWhole) return 0;
  if (seconds < kStill + kDown) return 2 * (seconds - kStill) / kDown;
  // From rest at the bottom, so the card never dips further than 2 points.
  return look::Spring::duration(0.5, 0.3).after({2, 0}, 0, seconds - kStill - kDown).position;
}

// The first entry is the format's main copy: keyPressed runs front() for Ctrl+C without testing
// for an empty list, so a new format needs a case here. The order is also that of the buttons from
// the left.
std::vector<Copy> copies(Format format) {
  switch (format) {
    case Format::png:
      return {Copy::picture};
    case Format::pdf:
      return {Copy::pdf};
    case Format::markdown:
      return {Copy::markdown};
    case Format::bibtex:
      return {Copy::bibtex, Copy::citations};
    case Format::ris:
      return {Copy::ris, Copy::citations};
    case Format::csl:
      return {Copy::csl, Copy::citations};
  }
  return {};
}

std::string_view rawValue(Copy copy) {
  switch (copy) {
    case Copy::picture:
      return "picture";
    case Copy::pdf:
      return "pdf";
    case Copy::markdown:
      return "markdown";
    case Copy::citations:
      return "citations";
    case Copy::bibtex:
      return "bibtex";
    case Copy::ris:
      return "ris";
    case Copy::csl:
      return "csl";
  }
  return "";
}

// The BibTeX title follows the dialect, so the button's width, measured from this text in layOut,
// changes with it and the next button moves along.
QString copyTitle(Copy copy, const BibOptions& bib) {
  switch (copy) {
    case Copy::picture:
      return QStringLiteral("Copy Picture");
    case Copy::pdf:
      return QStringLiteral("Copy PDF");
    case Copy::markdown:
      return QStringLiteral("Copy Markdown");
    case Copy::citations:
      return QStringLiteral("Copy as Citations");
    case Copy::bibtex:
      return bib.dialect == BibOptions::Dialect::biblatex ? QStringLiteral("Copy BibLaTeX")
                                                          : QStringLiteral("Copy BibTeX");
    case Copy::ris:
      return QStringLiteral("Copy RIS");
    case Copy::csl:
      return QStringLiteral("Copy CSL JSON");
  }
  return {};
}

QString copyTip(Copy copy, const BibOptions& bib) {
  switch (copy) {
    case Copy::picture:
      return QStringLiteral("The picture, as set above, to paste into slides or chat");
    case Copy::pdf:
      return QStringLiteral("The page, sharp at any size, to paste into a document or a PDF viewer");
    case Copy::markdown:
      return QStringLiteral("What's on it as words, to paste into notes");
    case Copy::citations:
      return QStringLiteral("Its sources written out, one to a paragraph, to paste into a document");
    case Copy::bibtex:
      return QStringLiteral("Its sources as ") +
             (bib.dialect == BibOptions::Dialect::biblatex ? QStringLiteral("BibLaTeX")
                                                           : QStringLiteral("BibTeX")) +
             QStringLiteral(", to paste into Overleaf or a .bib file");
    case Copy::ris:
      return QStringLiteral("Its sources as RIS, to paste into Zotero, EndNote or Mendeley");
    case Copy::csl:
      return QStringLiteral("Its sources as CSL JSON, for Pandoc or Zotero");
  }
  return {};
}

// A name given here may have no drawing; barButton then drops it and the button shows its title
// alone.
QString copySymbol(Copy copy) {
  switch (copy) {
    case Copy::picture:
      return QStringLiteral("photo");
    case Copy::pdf:
      return QStringLiteral("doc.richtext");
    case Copy::markdown:
      return QStringLiteral("text.alignleft");
    case Copy::citations:
      return QStringLiteral("quote.bubble");
    case Copy::bibtex:
    case Copy::csl:
      return QStringLiteral("curlybraces");
    case Copy::ris:
      return QStringLiteral("list.bullet.rectangle");
  }
  return {};
}

namespace panel_view {

// The panel's measures, in the widget's own points with the card at rest. The jolt is added only
// when painting or placing child widgets, never in these values.
constexpr double cardX = 6, cardW = 608, cardH = 668;
constexpr double padX = cardX + 16;
constexpr double headerH = 52;
constexpr double footerH = 31;
constexpr double barH = 52;
// The rows are stacked from the bottom up, so the preview well above them takes the height that is
// left. The bar starts at 668 - 31 - 52 = 585 and the options at 585 - 16 - 88 = 481.
constexpr double barTop = cardH - footerH - barH;
constexpr double optionsTop = barTop - 16 - 88;
// From the bottom: a gap of 12, the description 30 high, a gap of 6 and the format row of 28,
// which gives 481 - 76 = 405. paintEvent relies on this when it puts the description at formatTop
// + 34.
constexpr double formatTop = optionsTop - 12 - 30 - 6 - 28;
constexpr double labelW = 84;
// The controls' left edge, past the label column: 22 + 84 + 12 = 118.
constexpr double contentX = padX + labelW + 12;

// The length goes along because a string_view need not end in a null byte.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString tabLabel(Tab tab) {
  switch (tab) {
    case Tab::exportTab:
      return QStringLiteral("Export");
    case Tab::publish:
      return QStringLiteral("Publish");
    case Tab::zotero:
      return QStringLiteral("Zotero");
    case Tab::readwise:
      return QStringLiteral("Readwise");
  }
  return {};
}

QString description(Format format) {
  switch (format) {
    case Format::png:
      return QStringLiteral("A picture of it, for slides, docs and messages.");
    case Format::pdf:
      return QStringLiteral("One page, sharp at any size, with text you can search.");
    case Format::markdown:
      return QStringLiteral("Text for notes apps, with a folder of its pictures.");
    case Format::bibtex:
      return QStringLiteral("Citations for LaTeX and Overleaf.");
    case Format::ris:
      return QStringLiteral("Citations for Zotero, EndNote and Mendeley.");
    case Format::csl:
      return QStringLiteral("Citations for Pandoc and Zotero.");
  }
  return {};
}

// Any scale other than 1 or 2 reads as the printing size.
const char* sizeNote(int scale) {
  return scale == 1 ? "for messages and the web" : scale == 2 ? "sharp on a HiDPI screen" : "for printing";
}

// A choice row: its names, the chosen one and what a click on each does.
struct Choices {
  // The row's top left corner. The rectangles from capsuleChoiceRects start at the origin and are
  // moved by this in hits().
  QPointF at;
  std::vector<QString> names;
  // None when the current value is not in this row: with PNG picked, the row of citation formats
  // has nothing marked.
  std::optional<size_t> chosen;
  // Takes an index into names, so the names must stand in the same order as the values the
  // function picks from.
  std::function<void(size_t)> pick;
};

// A button's label: its title and, on the bottom bar, the symbol before it.
struct ButtonLook {
  // Empty for the close button, which shows only its symbol.
  QString title;
  paper::ButtonStyle style;
  QString symbol;
};

// A checkbox-style toggle: its box and words, whether it is on and what a click does.
struct Toggle {
  // Covers the box and the words, so a click on the words flips the toggle too.
  QRectF rect;
  QString name;
  bool on = false;
  std::function<void()> flip;
};

// Shared by layOut, which measures the toggle's width, and drawToggle, which fills it; both must
// use the same sizes or the words no longer fit their rectangle.
constexpr double kToggleBox = 14, kToggleGap = 6;

// One of the background buttons: a swatch of the ground beside its name.
struct GroundButton {
  QRectF rect;
  Background ground;
  QString name;
  bool chosen = false;
};

constexpr double kSwatch = 16;

QString groundName(Background ground) {
  switch (ground) {
    case Background::paper:
      return QStringLiteral("Its paper");
    case Background::white:
      return QStringLiteral("White");
    case Background::none:
      return QStringLiteral("None");
  }
  return {};
}

// The swatch and the name padded 10 at the sides, 28 high.
double groundButtonWidth(Background ground, const QPaintDevice* device) {
  // The sum mirrors the insets in drawGroundButton, which leaves the name exactly its measured
  // width: a name 40 wide gives 10 + 16 + 6 + 40 + 10 = 82. A change to one needs the same change
  // to the other, or the name is cut or stands off centre.
  return 10 + kSwatch + 6 +
         QFontMetricsF(paper::font(paper::smallBoldFont, device), const_cast<QPaintDevice*>(device))
             .horizontalAdvance(groundName(ground)) +
         10;
}

void drawGroundButton(QPainter& p, const GroundButton& button) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath capsule;
  const QRectF r = button.rect;
  // A radius of half the height turns the two ends into half circles.
  capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
  if (button.chosen) p.fillPath(capsule, paper::tint(paper::accent, 0.55));
  p.strokePath(capsule, QPen(paper::tint(paper::ink, button.chosen ? 1 : 0.7), button.chosen ? 1.4 : 1.2));
  const QRectF swatch(r.left() + 10, r.center().y() - kSwatch / 2, kSwatch, kSwatch);
  QPainterPath box;
  box.addRoundedRect(swatch, 3, 3);
  switch (button.ground) {
    case Background::paper:
      // The paper an export is drawn on: the pad's colour at its opacity over the default paper,
      // so the faint default pad shows as paper, not as its black.
      p.fillPath(box, paper::tint(look::PadStyle::current.padFillColour()));
      break;
    case Background::white:
      p.fillPath(box, Qt::white);
      break;
    case Background::none:
      // The chequers are clipped to the rounded swatch. The inner restore lifts that clip before
      // the outline is stroked, as it would cut away the outer half of the line.
      p.save();
      p.setClipPath(box);
      paper::drawChequers(p, swatch);
      p.restore();
      break;
  }
  p.strokePath(box, QPen(paper::tint(paper::ink, 0.4), 1));
  p.setPen(paper::tint(paper::ink));
  p.setFont(paper::font(paper::smallBoldFont, p.device()));
  p.drawText(QRectF(swatch.right() + 6, r.top(), r.right() - 10 - swatch.right() - 6, r.height()),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, button.name);
  p.restore();
}

// One pass of layOut, a snapshot of the model at that moment. It is built anew for each paint and
// each hit test rather than kept, so there is nothing to invalidate when the model changes.
struct PanelLayout {
  std::vector<Choices> choices;
  std::vector<GroundButton> grounds;
  std::vector<std::pair<QString, QRectF>> labels;  // option row labels
  // Runs in step with buttonLooks: entry i of one belongs to entry i of the other, and paintEvent
  // reads both by the same index. Whoever adds a button must push to both.
  std::vector<ExportPanel::Hit> buttons;
  std::vector<ButtonLook> buttonLooks;
  std::vector<Toggle> toggles;
  QString note;
  // Stays an empty rectangle on the tabs other than Export.
  QRectF well;
};

// A bar button's look: its symbol only where the application has a drawing for it, so no gap
// stands empty.
ButtonLook barButton(const QString& title, paper::ButtonStyle style, const QString& symbol) {
  // Dropping the symbol here, before the button is measured, keeps its width and its drawing in
  // agreement.
  return {title, style, look::symbolIcon(symbol).isNull() ? QString() : symbol};
}

// A button with its symbol, when it has one, before its title, as wide as both.
QSizeF symbolButtonSize(const ButtonLook& button, const QPaintDevice* device) {
  return paper::symbolButtonSize(button.style, button.title, button.symbol, device);
}

void drawSymbolButton(QPainter& p, const ButtonLook& button, const paper::ButtonState& state,
                      const QRectF& rect) {
  paper::drawSymbolButton(p, button.style, state, rect, button.title, button.symbol);
}

void drawToggle(QPainter& p, const Toggle& toggle) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The box is centred on the row's height, 14 in a row of 28, so it lines up with the words
  // beside it.
  QRectF box(toggle.rect.left(), toggle.rect.center().y() - kToggleBox / 2, kToggleBox, kToggleBox);
  QPainterPath shape;
  shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  if (toggle.on) p.fillPath(shape, paper::tint(paper::accent, 0.55));
  p.strokePath(shape, QPen(paper::tint(paper::ink, toggle.on ? 1 : 0.7), toggle.on ? 1.4 : 1.2));
  if (toggle.on) {
    QPainterPath tick;
    // The tick's points are fixed offsets inside the box of 14; another box size needs them set
    // again.
    tick.moveTo(box.left() + 3.5, box.center().y());
    tick.lineTo(box.left() + 6, box.bottom() - 4);
    tick.lineTo(box.right() - 3, box.top() + 3.5);
    p.strokePath(tick, QPen(paper::tint(paper::ink), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
  p.setPen(paper::tint(paper::ink));
  p.setFont(paper::font(paper::smallBoldFont, p.device()));
  p.drawText(QRectF(box.right() + kToggleGap, toggle.rect.top(), toggle.rect.right() - box.right(),
                    toggle.rect.height()),
             Qt::AlignVCenter | Qt::AlignLeft, toggle.name);
  p.restore();
}

// Reads the model without changing it; the changes wait in the closures it hands out. Those refer
// to the model itself, so they may run only while it lives. The device is needed to measure text
// in the fonts that will be drawn on it.
PanelLayout layOut(ExportModel& model, const shell::Defaults& defaults, const PanelCommands& commands,
                   const QPaintDevice* device) {
  PanelLayout out;
  // Without a tabs command there is only Export, and the strip, which needs at least two tabs, is
  // left out.
  auto tabs = commands.tabs ? commands.tabs() : std::vector<Tab>{Tab::exportTab};
  // The tab strip, then the close button, at the header's right.
  double closeX = cardX + cardW - 16 - 24;
  // The close button is the first entry in both button lists and is enabled on every tab, whether
  // or not there is something to export.
  out.buttons.push_back(
      {QRectF(closeX, 12, 24, 28), commands.close, true, QStringLiteral("Close (Esc)"), {}});
  out.buttonLooks.push_back({{}, paper::ButtonStyle::quietBright, QStringLiteral("xmark")});
  if (tabs.size() >= 2) {
    Choices strip;
    for (Tab t : tabs) strip.names.push_back(tabLabel(t));
    // If the current tab is not among those offered, chosen stays empty and the strip marks none.
    for (size_t i = 0; i < tabs.size(); ++i)
      if (tabs[i] == model.tab()) strip.chosen = i;
    QSizeF size = paper::capsuleChoicesSize(strip.names, device);
    // The strip is set from its right end, so its width is measured first: it stops 10 short of
    // the close button and grows to the left. Its middle lies at 26, half the header's height.
    strip.at = QPointF(closeX - 10 - size.width(), 26 - size.height() / 2);
    // The tabs are copied into the closure, as the local list is gone by the time a click runs it.
    strip.pick = [&model, tabs](size_t i) { model.setTab(tabs[i]); };
    out.choices.push_back(std::move(strip));
  }
  // On the two sending tabs the row sits right under the header, from 64 to 92. sendTab starts its
  // content at 92 for the same reason, so the two must change together.
  if (model.picked() && (model.tab() == Tab::zotero || model.tab() == Tab::readwise)) {
    out.labels.push_back({QStringLiteral("Take out"), QRectF(padX, headerH + 12, 64, 28)});
    out.choices.push_back({QPointF(padX + 64 + 8, headerH + 12),
                           {QStringLiteral("The whole sheet"), QStringLiteral("What's picked up")},
                           model.onlyPicked() ? 1u : 0u,
                           [&model](size_t i) { model.setOnlyPicked(i == 1); }});
  }
  // The other tabs get their content elsewhere: from sendTab, or from the publish widget.
  if (model.tab() != Tab::exportTab) return out;

  // One answer for the whole bar, so the copy buttons and the save button are enabled or greyed
  // together.
  bool ready = model.canExport();
  double y = formatTop;
  if (model.picked()) {
    // With a picked part the row takes the 40 points above the format row, and the well below
    // gives up the same height.
    out.labels.push_back({QStringLiteral("Take out"), QRectF(padX, y - 40, labelW, 28)});
    out.choices.push_back({QPointF(contentX, y - 40),
                           {QStringLiteral("The whole sheet"), QStringLiteral("What's picked up")},
                           model.onlyPicked() ? 1u : 0u,
                           [&model](size_t i) { model.setOnlyPicked(i == 1); }});
  }
  // From 68 down to 12 above the first row: 405 - 12 - 68 = 325 high, or 285 when the "Take out"
  // row is there.
  out.well = QRectF(padX, headerH + 16, cardW - 32,
                    (model.picked() ? formatTop - 40 : formatTop) - 12 - (headerH + 16));
  out.labels.push_back({QStringLiteral("Format"), QRectF(padX, y, labelW, 28)});
  double x = contentX;
  // The six formats are one choice shown as two rows side by side. Only the row that holds the
  // current format gets a mark, and a click in either row replaces the format.
  for (const auto& group : {std::vector<Format>{Format::png, Format::pdf, Format::markdown},
                            std::vector<Format>{Format::bibtex, Format::ris, Format::csl}}) {
    Choices c;
    c.at = QPointF(x, y);
    for (size_t i = 0; i < group.size(); ++i) {
      c.names.push_back(q(ExportModel::label(group[i], defaults)));
      if (group[i] == model.format()) c.chosen = i;
    }
    // The group is copied because the lists in the loop's head end with the loop, while the
    // closure lives on in the layout.
    c.pick = [&model, group](size_t i) { model.setFormat(group[i]); };
    // The second row starts after the measured width of the first, with 10 between them.
    x += paper::capsuleChoicesSize(c.names, device).width() + 10;
    out.choices.push_back(std::move(c));
  }
  y = optionsTop;
  Format format = model.format();
  // Only PNG and PDF have a background to choose. Moving y on by 40 puts PNG's size row second, at
  // 521; the note in paintEvent allows for this same step.
  if (format == Format::png || format == Format::pdf) {
    out.labels.push_back({QStringLiteral("Background"), QRectF(padX, y, labelW, 28)});
    double gx = contentX;
    for (Background ground : allBackgrounds()) {
      const double w = groundButtonWidth(ground, device);
      out.grounds.push_back({QRectF(gx, y, w, 28), ground, groundName(ground), ground == model.background()});
      gx += w + 8;
    }
    y += 40;
  }
  if (format == Format::png) {
    out.labels.push_back({QStringLiteral("Size"), QRectF(padX, y, labelW, 28)});
    // Scales 1, 2 and 3 stand at indexes 0, 1 and 2. The scale must be at least 1, as 0 would wrap
    // round to a huge unsigned index.
    out.choices.push_back({QPointF(contentX, y),
                           {QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")},
                           static_cast<size_t>(model.scale() - 1),
                           [&model](size_t i) { model.setScale(static_cast<int>(i) + 1); }});
    // When no size can be told, the note keeps only its second half, such as "for printing".
    auto size = model.sizeText(model.scale());
    out.note =
        (size ? q(*size) + QStringLiteral(" px · ") : QString()) + QString::fromUtf8(sizeNote(model.scale()));
  }
  if (format == Format::bibtex) {
    out.labels.push_back({QStringLiteral("For"), QRectF(padX, y, labelW, 28)});
    bool latex = model.bib().dialect == BibOptions::Dialect::biblatex;
    std::vector<QString> dialects{QStringLiteral("BibTeX"), QStringLiteral("BibLaTeX")};
    double dialectsW = paper::capsuleChoicesSize(dialects, device).width();
    // Takes the current options, changes the dialect alone and sets them back whole, so the choice
    // about abstracts survives.
    out.choices.push_back({QPointF(contentX, y), dialects, latex ? 1u : 0u, [&model](size_t i) {
                             auto bib = model.bib();
                             bib.dialect =
                                 i == 1 ? BibOptions::Dialect::biblatex : BibOptions::Dialect::bibtex;
                             model.setBib(bib);
                           }});
    QString abstracts = QStringLiteral("With abstracts");
    // The box, the gap and the words, with 2 to spare so that the last letter is not cut by
    // rounding.
    double abstractsW =
        kToggleBox + kToggleGap +
        QFontMetricsF(paper::font(paper::smallBoldFont, device), const_cast<QPaintDevice*>(device))
            .horizontalAdvance(abstracts) +
        2;
    out.toggles.push_back(
        {QRectF(contentX + dialectsW + 12, y, abstractsW, 28), abstracts, model.bib().abstracts, [&model] {
           // Reads the options when clicked, not when laid out, so the flip starts from the value
           // that holds at that moment.
           auto bib = model.bib();
           bib.abstracts = !bib.abstracts;
           model.setBib(bib);
         }});
    out.note = latex ? QStringLiteral("For the biblatex package. Keeps more entry types and full dates.")
                     : QStringLiteral("Works with every LaTeX style.");
  }
  // The bottom bar: copy buttons from the left, the save button at the right.
  double bx = padX;
  double by = barTop + 12;
  for (Copy kind : copies(format)) {
    QString title = copyTitle(kind, model.bib());
    ButtonLook copyLook = barButton(title, paper::ButtonStyle::outline, copySymbol(kind));
    QSizeF size = symbolButtonSize(copyLook, device);
    // The commands are copied into the closure, so it does not depend on the caller's object. The
    // button stays in the list when not ready: clicks pass it by, but its tip still shows.
    out.buttons.push_back({QRectF(QPointF(bx, by), size), [commands, kind] { commands.copy(kind); }, ready,
                           copyTip(kind, model.bib()), title});
    out.buttonLooks.push_back(copyLook);
    bx += size.width() + 8;
  }
  // The save button ends at 598, the same 16 from the card's edge as the close button, so its
  // width is measured before it is placed.
  QString save = QStringLiteral("Save ") + q(ExportModel::label(format, defaults)) + QStringLiteral("…");
  ButtonLook saveLook = barButton(save, paper::ButtonStyle::pill, QStringLiteral("square.and.arrow.down"));
  QSizeF size = symbolButtonSize(saveLook, device);
  out.buttons.push_back(
      {QRectF(QPointF(cardX + cardW - 16 - size.width(), by), size), commands.save, ready, {}, save});
  out.buttonLooks.push_back(saveLook);
  return out;
}

}  // namespace panel_view

using namespace panel_view;

// The members that modelChanged touches, the stamps, the tags field and self_, have to be ready
// before its call at the end of this constructor.
ExportPanel::ExportPanel(ExportModel& model, platform::Clock& clock, const shell::Defaults& defaults,
                         PanelCommands commands)
    : QWidget(nullptr, platform::panelWindowFlags()),
      model_(model),
      clock_(clock),
      defaults_(defaults),
      commands_(std::move(commands)),
      stamp_(new StampView(clock, this)),
      publishStamp_(new StampView(clock, this)),
      tags_(new QLineEdit(this)),
      reduceMotion_(platform::reduceMotion()),
      self_(std::make_shared<ExportPanel*>(this)) {
  joltFrames_.setInterval(16);
  QObject::connect(&joltFrames_, &QTimer::timeout, this, [this] {
    // The timer may stop here, but the rest of the tick still runs: past 0.46 s jolt() is 0, and
    // this last round sets the child widgets back at their resting places.
    if (!joltStart_ || clock_.now() - *joltStart_ >= jolt_track::kWhole) joltFrames_.stop();
    placeStamp(stamp_);
    placeStamp(publishStamp_);
    placeTags();
    update();
  });
  sends_.sendZotero = commands_.sendZotero;
  sends_.sendReadwise = commands_.sendReadwise;
  sends_.linkCards = commands_.linkCards;
  sends_.showInZotero = commands_.showInZotero;
  // Opens a menu for a sending tab under the piece that was clicked. It relies on mousePressEvent
  // having put that piece's rectangle in clicked_ before running it.
  sends_.popUp = [this](QMenu* menu) {
    if (menu_) menu_->close();
    // Giving a widget a parent resets its window flags, so Qt::Popup is passed along; without it
    // the menu would become a plain child inside the panel. It deletes itself on closing.
    menu->setParent(this, Qt::Popup);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    menu->popup(mapToGlobal(clicked_.bottomLeft().toPoint()));
  };
  tags_->setFrame(false);
  // The field paints no ground of its own, so the paper drawn by paintEvent shows through.
  tags_->setAttribute(Qt::WA_TranslucentBackground);
  tags_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
  tags_->setFont(paper::font(paper::bodyFont, this));
  tags_->setPlaceholderText(QStringLiteral("Tags (optional)"));
  tags_->setToolTip(QStringLiteral("Tags for what's added, a comma between each: “brainstorm, chapter 2”"));
  tags_->setText(QString::fromStdString(model_.tags()));
  // textEdited comes only from the user's typing, not from setText, so the text that modelChanged
  // writes into the field does not go back to the model.
  QObject::connect(tags_, &QLineEdit::textEdited,
                   [this](const QString& text) { model_.setTags(text.toStdString()); });
  tags_->hide();
  // The publish widget is optional; without the command, or when it gives null, that tab shows a
  // line of text instead.
  if (commands_.publishTab) publish_ = commands_.publishTab(this);
  if (publish_) publish_->hide();
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(width, height);
  setWindowTitle(QStringLiteral("Export"));
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends move events only while a button is held, and nothing would light up
  // under the pointer.
  setMouseTracking(true);
  // The model keeps its observers and offers no way to take one off, so the panel may go first.
  // The weak pointer then fails to lock and the call does nothing.
  std::weak_ptr<ExportPanel*> weak = self_;
  model_.observe([weak](ExportModel::Field field) {
    if (auto self = weak.lock()) (*self)->modelChanged(field);
  });
  // The observer hears only later changes, so the first state is fetched by hand. The stamp field
  // is named because it is the one that also fills and places the stamps.
  modelChanged(ExportModel::Field::stamp);
}

ExportPanel::~ExportPanel() { stopKeys(); }

// Runs for each field the model reports. Most fields need only the clamp, the placing and the
// repaint, since layOut reads the rest afresh.
void ExportPanel::modelChanged(ExportModel::Field field) {
  if (field == ExportModel::Field::tab || field == ExportModel::Field::whole) scroll_ = 0;
  // Text typed by the user is already the same in both places and is skipped; setting it again
  // would throw the cursor to the end of the field.
  if (field == ExportModel::Field::tags && tags_->text().toStdString() != model_.tags())
    tags_->setText(QString::fromStdString(model_.tags()));
  // A change can shorten the list: with 120 of room left and scroll_ at 200, it comes back to 120.
  // This follows the reset above and comes before the repaint, so no empty stretch is shown.
  scroll_ = std::clamp(scroll_, 0.0, scrollRoom());
  placeTags();
  if (field == ExportModel::Field::stamp) {
    // Has to be read before setStamp replaces it, or joltFor would compare the new stamp with
    // itself and the card would never dip.
    const std::optional<Stamp> was = stamp_->stamp();
    stamp_->setStamp(model_.currentStamp(), model_.announcement());
    joltFor(was, model_.currentStamp());
    placeStamp(stamp_);
    placeStamp(publishStamp_);
  }
  update();
}

// Centres the stamp across the card, at 6 + 304 = 310, with its middle at 196 plus the dip.
// Raising it keeps it above the tags field and the publish widget, which are children of the same
// panel.
void ExportPanel::placeStamp(StampView* view) {
  QSize size = view->sizeHint();
  view->setGeometry(static_cast<int>(cardX + cardW / 2 - size.width() / 2.0),
                    static_cast<int>(std::lround(196 + jolt())) - size.height() / 2, size.width(),
                    size.height());
  view->raise();
}

// The publish tab's stamp does not come from the export model, so it is handed in here and takes
// the same steps as modelChanged takes for the other one.
void ExportPanel::setPublishStamp(const std::optional<Stamp>& stamp, const std::string& announcement) {
  const std::optional<Stamp> was = publishStamp_->stamp();
  publishStamp_->setStamp(stamp, announcement);
  joltFor(was, stamp);
  placeStamp(publishStamp_);
}

void ExportPanel::joltFor(const std::optional<Stamp>& was, const std::optional<Stamp>& now) {
  // Compares ids, not words: copying twice with the same words dips twice, while hearing of the
  // same stamp again does nothing. Going from or to no stamp counts as a change.
  if ((was ? std::optional(was->id) : std::nullopt) == (now ? std::optional(now->id) : std::nullopt)) return;
  // Kept under reduced motion too, where joltAt answers 0. A stamp that lands during a dip starts
  // the time over.
  joltStart_ = clock_.now();
  if (!reduceMotion_) joltFrames_.start();
}

double ExportPanel::jolt() const {
  return joltStart_ ? joltAt(clock_.now() - *joltStart_, reduceMotion_) : 0;
}

// Also reaches a dip under way: joltAt looks at the flag at each reading and gives 0 from then on.
void ExportPanel::setReduceMotion(bool reduce) {
  reduceMotion_ = reduce;
  stamp_->setReduceMotion(reduce);
  publishStamp_->setReduceMotion(reduce);
}

// The filter sits on the application, so keys are seen whichever child of the panel has the focus.
// The flag keeps installing and removing in pairs, and both calls may be repeated freely.
void ExportPanel::watchKeys() {
  if (watching_) return;
  qApp->installEventFilter(this);
  watching_ = true;
}

void ExportPanel::stopKeys() {
  if (!watching_) return;
  qApp->removeEventFilter(this);
  watching_ = false;
}

// Counts only a text field of this window; one focused in another window does not hold back the
// panel's keys. Fields inside the publish widget count, whichever of the three kinds they are.
bool ExportPanel::editing() const {
  QWidget* focus = QApplication::focusWidget();
  return focus && focus->window() == this &&
         (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
          qobject_cast<QPlainTextEdit*>(focus));
}

// Tells whether the key was used. The copy and save branches need no check of their own, as
// keyEffect gives those effects only on the Export tab with something to export.
bool ExportPanel::keyPressed(int key, Qt::KeyboardModifiers modifiers) {
  KeyEffect effect = keyEffect(key, modifiers, editing(), model_.tab() == Tab::exportTab, model_.canExport());
  switch (effect) {
    case KeyEffect::pass:
      return false;
    case KeyEffect::close:
      commands_.close();
      break;
    case KeyEffect::save:
      commands_.save();
      break;
    case KeyEffect::copy:
      commands_.copy(copies(model_.format()).front());
      break;
    case KeyEffect::nextTab:
      commands_.nextTab();
      break;
  }
  return true;
}

// Sees the events of the whole application, so it lets go of the rest as early as it can. False
// passes an event on untouched; true ends it here.
bool ExportPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  // Qt hands a key to the window object first and then to the focused widget. The cast fails for
  // the former, so a press is acted on once.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // The effect is worked out before either kind of event is claimed, so keys the panel has no use
  // for still reach text fields and shortcuts.
  KeyEffect effect =
      keyEffect(key->key(), key->modifiers(), editing(), model_.tab() == Tab::exportTab, model_.canExport());
  if (effect == KeyEffect::pass) return false;
  // Once the override is accepted, Qt sends the same key as a KeyPress, and that one runs the
  // command. Acting here as well would run it twice.
  if (event->type() == QEvent::ShortcutOverride) {
    // Taken here, so no shortcut of the application claims it first.
    event->accept();
    return true;
  }
  keyPressed(key->key(), key->modifiers());
  return true;
}

// Builds the Zotero or Readwise content for the present state; none on the other tabs. It fills
// the card from 52, or from 92 under the "Take out" row, down to the footer at 637, as these tabs
// have no bottom bar.
std::optional<SendTab> ExportPanel::sendTab() const {
  if (model_.tab() != Tab::zotero && model_.tab() != Tab::readwise) return std::nullopt;
  const double top = model_.picked() ? headerH + 12 + 28 : headerH;
  const double bottom = cardH - footerH;
  return model_.tab() == Tab::zotero ? zoteroTab(model_, sends_, this, padX, cardW - 32, top, bottom)
                                     : readwiseTab(model_, sends_, this, padX, cardW - 32, top, bottom);
}

// Where a piece stands on the card after scrolling, or none if it lies wholly outside the list.
// With scroll_ at 40, a piece laid out at y 100 shows at 60. Pieces that do not scroll stay where
// they are.
std::optional<QRectF> ExportPanel::shownAt(const Piece& piece, const SendTab& tab) const {
  if (!piece.scrolls) return piece.rect;
  QRectF at = piece.rect.translated(0, -scroll_);
  if (!at.intersects(tab.list)) return std::nullopt;
  return at;
}

// The largest value scroll_ may take: content 500 high in a list of 380 gives 120. It is 0 when
// the content fits, and on tabs without a list.
double ExportPanel::scrollRoom() const {
  auto tab = sendTab();
  return tab ? std::max(0.0, tab->height - tab->list.height()) : 0;
}

// Places the tags field and the publish widget and shows each only on a tab that has it. Called on
// model changes and on each tick of the dip.
void ExportPanel::placeTags() {
  // The fields ride on the card as it dips.
  const double dip = static_cast<double>(std::lround(jolt()));
  if (publish_) {
    publish_->setGeometry(
        QRectF(padX, headerH + 1 + dip, cardW - 32, cardH - footerH - headerH - 1).toAlignedRect());
    publish_->setVisible(model_.tab() == Tab::publish);
  }
  auto tab = sendTab();
  if (!tab || !tab->tags) {
    // The panel takes the focus before the field is hidden; otherwise Qt would pass it to some
    // other widget.
    if (tags_->hasFocus()) setFocus();
    tags_->hide();
    return;
  }
  tags_->setGeometry(tab->tags->translated(0, dip).toAlignedRect());
  tags_->show();
}

// Everything that answers the pointer, in resting coordinates, for clicks and tips alike. Disabled
// entries are kept, because a greyed button still explains itself in a tip.
std::vector<ExportPanel::Hit> ExportPanel::hits() const {
  auto layout = layOut(model_, defaults_, commands_, this);
  std::vector<Hit> out = layout.buttons;
  for (const auto& c : layout.choices) {
    auto rects = paper::capsuleChoiceRects(c.names, this);
    for (size_t i = 0; i < rects.size(); ++i)
      out.push_back({rects[i].translated(c.at), [pick = c.pick, i] { pick(i); }, true, {}, c.names[i]});
  }
  for (const auto& t : layout.toggles) out.push_back({t.rect, t.flip, true, {}, t.name});
  for (const auto& g : layout.grounds)
    out.push_back({g.rect, [this, ground = g.ground] { model_.setBackground(ground); }, true,
                   g.ground == Background::none
                       ? QStringLiteral("See-through, for laying over something else")
                       : QString(),
                   g.name});
  if (auto tab = sendTab())
    for (const auto& piece : tab->pieces) {
      auto at = shownAt(piece, *tab);
      // Skips pieces scrolled out of view and those that only show something, with neither an
      // action nor a tip.
      if (!at || (!piece.run && piece.tip.isEmpty())) continue;
      // The lists' pieces take clicks only where the lists show.
      out.push_back({piece.scrolls ? at->intersected(tab->list) : *at, piece.run, piece.enabled, piece.tip,
                     piece.text});
    }
  return out;
}

QRectF ExportPanel::well() const { return layOut(model_, defaults_, commands_, this).well; }

QMenu* ExportPanel::menu() const { return qobject_cast<QMenu*>(menu_.data()); }

// The words now visible on a sending tab; those scrolled out of the list are left out.
std::vector<QString> ExportPanel::texts() const {
  std::vector<QString> out;
  if (auto tab = sendTab())
    for (const auto& piece : tab->pieces)
      if (!piece.text.isEmpty() && shownAt(piece, *tab)) out.push_back(piece.text);
  return out;
}

void ExportPanel::mousePressEvent(QMouseEvent* event) {
  for (const auto& hit : hits())
    if (hit.enabled && hit.rect.contains(event->position()) && hit.run) {
      // Set before the run, since a menu opened by it is placed by this rectangle. The loop works
      // on its own list of hits, so a run that changes the model does not pull the current one
      // away, and returning lets one click do one thing.
      clicked_ = hit.rect;
      hit.run();
      return;
    }
}

void ExportPanel::mouseMoveEvent(QMouseEvent* event) {
  // What lies under the pointer is worked out while painting, so a move has only to note the place
  // and ask for a repaint.
  pointer_ = event->position();
  update();
}

void ExportPanel::leaveEvent(QEvent* event) {
  pointer_.reset();
  update();
  QWidget::leaveEvent(event);
}

void ExportPanel::wheelEvent(QWheelEvent* event) {
  double room = scrollRoom();
  if (room <= 0) return;
  QPoint pixels = event->pixelDelta();
  // Touchpads give exact pixels; a wheel gives 120 for a notch, which makes 40 points. The value
  // is subtracted: a notch toward the user, -120, gives -40 and moves the list on by 40.
  double by = !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * 40;
  scroll_ = std::clamp(scroll_ - by, 0.0, room);
  update();
}

bool ExportPanel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    for (const auto& hit : hits())
      if (!hit.tip.isEmpty() && hit.rect.contains(help->pos())) {
        QToolTip::showText(help->globalPos(), hit.tip, this);
        return true;
      }
    // Takes away the tip of the place the pointer has left.
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  return QWidget::event(event);
}

// Paints from back to front: shadow, paper, the tab's content, the controls, the footer and at
// last the card's outline.
void ExportPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor ink = paper::tint(paper::ink);
  // The card and all on it dip when a stamp lands.
  p.translate(0, jolt());
  QRectF card(cardX, 0, cardW, cardH);
  // One path serves the shadow, the paper and the outline, so their uneven edges match.
  const QPainterPath shape =
      look::lumpyPath(look::LumpyRect{{18, 18, 18, 18}, 1.2, 41}, card.adjusted(1, 1, -1, -1));
  p.fillPath(shape.translated(3, 3), paper::tint(paper::ink, 0.22));
  p.fillPath(shape, paper::tint(paper::page));

  auto layout = layOut(model_, defaults_, commands_, this);
  look::symbolIcon(QStringLiteral("square.and.arrow.up")).paint(&p, QRect(int(padX), 16, 20, 20));
  p.setPen(ink);
  p.setFont(paper::font(paper::headingFont, this));
  p.drawText(QRectF(padX + 30, 12, 300, 28), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QFontMetricsF(p.font()).elidedText(QString::fromStdString(model_.title()), Qt::ElideRight, 300));
  p.fillRect(QRectF(cardX, headerH, cardW, 1), paper::tint(paper::ink, 0.25));

  if (model_.tab() == Tab::exportTab) {
    QRectF well = layout.well;
    QPainterPath wellPath;
    wellPath.addRoundedRect(well, 10, 10);
    p.fillPath(wellPath, paper::tint(paper::ink, 0.05));
    p.save();
    // Holds the preview inside the rounded well; the restore after it frees the labels below from
    // the clip.
    p.setClipPath(wellPath);
    Format format = model_.format();
    p.setPen(paper::tint(paper::ink, 0.7));
    p.setFont(paper::font(paper::bodyHeavyFont, this));
    if (ExportModel::isCitation(format)) {
      // Citations are read from the sheet at each paint, not from the preview. A failed reading is
      // shown like a sheet without sources.
      auto found = citations(model_.sheet().images);
      auto texts = found.ok() ? *found : std::vector<std::string>{};
      if (texts.empty()) {
        p.drawText(well.adjusted(40, 0, -40, 0), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("No sources on this sheet yet."));
      } else {
        double ty = well.top() + 16;
        p.setFont(paper::font(paper::captionBoldFont, this));
        p.drawText(QPointF(well.left() + 16, ty + 11), texts.size() == 1
                                                           ? QStringLiteral("1 source")
                                                           : QStringLiteral("%1 sources").arg(texts.size()));
        ty += 24;
        p.setPen(ink);
        p.setFont(paper::font(paper::serifFont, this));
        // At most four sources, 46 apart, which also fit the lower well of 285: the heading's 40
        // and four rows end at 224. With seven sources, four are written out and the line below
        // says "and 3 more".
        for (size_t i = 0; i < texts.size() && i < 4; ++i) {
          QRectF r(well.left() + 16, ty, well.width() - 32, 36);
          p.drawText(r, Qt::TextWordWrap, QString::fromStdString(texts[i]));
          ty += 46;
        }
        if (texts.size() > 4) {
          p.setPen(paper::tint(paper::ink, 0.7));
          p.setFont(paper::font(paper::captionBoldFont, this));
          p.drawText(QPointF(well.left() + 16, ty + 11), QStringLiteral("and %1 more").arg(texts.size() - 4));
        }
      }
    } else if (!model_.preview()) {
      p.drawText(well.adjusted(40, 0, -40, 0), Qt::AlignCenter | Qt::TextWordWrap,
                 QStringLiteral("Nothing on it yet"));
    } else if (format == Format::markdown) {
      // The words fade out toward the well's foot: opaque to three quarters of its height.
      const double ratio = p.device()->devicePixelRatioF();
      // The words are drawn on a layer of their own, as the fade erases what is under it and would
      // take the card along if done directly. The layer has the screen's true pixels: a well 576
      // wide at ratio 2 takes 1152.
      QImage layer((well.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
      layer.setDevicePixelRatio(ratio);
      layer.fill(Qt::transparent);
      {
        // This painter must end before the layer is drawn, hence the inner block.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::TextAntialiasing);
        lp.setPen(ink);
        lp.setFont(paper::font(paper::monoFont, &layer));
        lp.drawText(QRectF(QPointF(), well.size()).adjusted(14, 14, -14, -14), Qt::TextWordWrap,
                    QString::fromStdString(model_.words()));
        QLinearGradient fade(0, 0, 0, well.height());
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(0.75, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        // Keeps the words in proportion to the gradient's opacity; its colour plays no part, and
        // black serves only as "opaque".
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.fillRect(QRectF(QPointF(), well.size()), fade);
      }
      p.drawImage(well.topLeft(), layer);
    } else {
      const QImage& picture = *model_.preview();
      QSizeF size = picture.deviceIndependentSize();
      QRectF room = well.adjusted(14, 14, -14, -14);
      // The smaller ratio makes the whole picture fit. In a room of 548 by 297, a picture of 1096
      // by 891 gets min(0.5, 0.333) and shows at about 365 by 297. A small picture is enlarged the
      // same way, and the floor of 1 avoids dividing by zero.
      double s =
          std::min(room.width() / std::max(size.width(), 1.0), room.height() / std::max(size.height(), 1.0));
      QRectF at(0, 0, size.width() * s, size.height() * s);
      at.moveCenter(room.center());
      // Drawn first, so it shows through where the picture is transparent.
      if (model_.background() == Background::none) paper::drawChequers(p, at);
      p.drawImage(at, picture);
      p.setPen(QPen(paper::tint(paper::ink, 0.25), 1));
      p.drawRect(at);
    }
    p.restore();
    p.setPen(ink);
    p.setFont(paper::font(paper::bodyHeavyFont, this));
    for (const auto& [label, rect] : layout.labels) p.drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, label);
    p.setPen(paper::tint(paper::ink, 0.7));
    p.setFont(paper::font(paper::captionFont, this));
    // 34 down is the row's 28 and the gap of 6 that formatTop allows for.
    p.drawText(QRectF(contentX, formatTop + 34, cardW - contentX - 16, 30), Qt::TextWordWrap,
               description(format));
    // The note goes under the last option row. For PNG that is the second row, so it starts at 481
    // + 40 + 34 = 555; for BibTeX it starts at 515.
    if (!layout.note.isEmpty())
      p.drawText(
          QRectF(contentX, optionsTop + (format == Format::png ? 40 : 0) + 34, cardW - contentX - 16, 30),
          Qt::TextWordWrap, layout.note);
    p.fillRect(QRectF(cardX, barTop, cardW, 1), paper::tint(paper::ink, 0.25));
  } else if (auto tab = sendTab()) {
    p.setPen(ink);
    p.setFont(paper::font(paper::bodyHeavyFont, this));
    for (const auto& [label, rect] : layout.labels) p.drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, label);
    for (const auto& piece : tab->pieces) {
      if (!piece.paint) continue;
      auto at = shownAt(piece, *tab);
      if (!at) continue;
      p.save();
      // A row half scrolled out is cut at the list's edge instead of running over what stands
      // above or below it.
      if (piece.scrolls) p.setClipRect(tab->list);
      // A piece lights up only if it is enabled, has a look for it and the pointer is on its
      // visible part; the test against the list leaves out the part that is cut off.
      const bool over = piece.hovered && piece.enabled && pointer_ &&
                        at->contains(*pointer_ - QPointF(0, jolt())) &&
                        (!piece.scrolls || tab->list.contains(*pointer_ - QPointF(0, jolt())));
      (over ? piece.hovered : piece.paint)(p, *at);
      p.restore();
    }
  } else if (!publish_) {
    // Reached on the Publish tab when no publish widget was made.
    p.setPen(paper::tint(paper::ink, 0.7));
    p.setFont(paper::font(paper::bodyHeavyFont, this));
    p.drawText(QRectF(cardX + 40, headerH, cardW - 80, barTop - headerH), Qt::AlignCenter | Qt::TextWordWrap,
               tabLabel(model_.tab()) + QStringLiteral(" comes in a later version"));
  }
  // The same loops serve every tab, since layOut has put in only the controls that belong to the
  // current one.
  for (const auto& c : layout.choices) paper::drawCapsuleChoices(p, {c.names, c.chosen}, c.at);
  for (const auto& t : layout.toggles) drawToggle(p, t);
  for (const auto& g : layout.grounds) drawGroundButton(p, g);
  for (size_t i = 0; i < layout.buttons.size(); ++i) {
    const bool over = pointer_ && layout.buttons[i].rect.contains(*pointer_ - QPointF(0, jolt()));
    drawSymbolButton(p, layout.buttonLooks[i], {false, layout.buttons[i].enabled, over},
                     layout.buttons[i].rect);
  }

  // The footer: the flash at the left, the keys' hints at the right.
  QRectF footer(padX, cardH - footerH + 8, cardW - 32, 15);
  p.setFont(paper::font(paper::captionBoldFont, this));
  if (model_.flash()) {
    // The checkmark, then the words, in stamp red.
    look::drawSymbol(
        p, {"checkmark", QRectF(footer.left(), footer.center().y() - 6, 12, 12), paper::tint(paper::red), 2});
    p.setPen(paper::tint(paper::red));
    p.drawText(footer.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, q(*model_.flash()));
  }
  QStringList hints;
  if (model_.tab() == Tab::exportTab)
    hints << q(shell::keyGlyphs("↩ save")) << q(shell::keyGlyphs("⌘C copy"));
  auto tabs = commands_.tabs ? commands_.tabs() : std::vector<Tab>{};
  if (tabs.size() >= 2) {
    // Holds the place after the current tab, and the remainder wraps it: on the last of three tabs
    // it is 3, and 3 % 3 names the first. A current tab that is not offered leaves 0, the first as
    // well.
    size_t at = 0;
    for (size_t i = 0; i < tabs.size(); ++i)
      if (tabs[i] == model_.tab()) at = i + 1;
    hints << QStringLiteral("⇥ ") + tabLabel(tabs[at % tabs.size()]);
  }
  hints << QStringLiteral("esc close");
  p.setPen(paper::tint(paper::ink, 0.7));
  p.drawText(footer, Qt::AlignVCenter | Qt::AlignRight, hints.join(QStringLiteral("   ")));

  // The outline comes last, so it covers the ends of the header and bar lines, which run the full
  // width of the card.
  p.setPen(QPen(ink, 2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
}

}  // namespace exporting
