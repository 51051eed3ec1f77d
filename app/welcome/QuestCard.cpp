/*
 * Paints the quest card from a QuestCardState and works out its words, places and motion. The
 * state is taken from the tour, then drawn from the bottom up: shadow, paper, stamps, "Skip",
 * words. Motion follows from the elapsed seconds in the state, as nothing here reads a clock. The
 * rectangles of the stamps and buttons come from functions that the painting shares with the
 * panel's clicks and the accessibility parts, so a moved button stays pressable where it is seen.
 */
#include "app/welcome/QuestCard.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/keys/OpenKey.h"
#include "app/look/Paper.h"
#include "app/look/SchoolCase.h"
#include "app/look/Springs.h"
#include "app/settings/ShopDrawing.h"
#include "app/symbols/Signs.h"
#include "app/welcome/Keycap.h"

namespace welcome {
namespace {

namespace paper = look::paper;
constexpr double kInset = 16, kSlot = 30, kSlotGap = 8;
// 8 less each way than kQuestCardWidth and kQuestCardHeight, which leaves room for the shadow at
// the right and bottom.
constexpr double kCardW = 322, kCardH = 168;

struct QuestRow {
  const char* title;
  const char* key;  // none for open (its keys) and keep
  const char* hint;
  const char* mark;  // the postmark's symbol
  double tilt;
};
// Looked up by the quest's numeric value, so the rows must stand in the order of the Quest values.
constexpr QuestRow kRows[] = {
    {"Open the zazez", nullptr, "from any app, or click the charm.", "bag", -9},
    {"Draw something", "P", "then scribble anywhere.", "scribble", 6},
    {"Peel a sticky note", "N", "then type a thought.", "note.text", -4},
    {"Tie it with string", "I", "then drag from your note to the paper beside it.", "pin", 8},
    {"Put the tools away", "esc", "Clicks go back to your apps. The sheet stays.", "hand.point.up.left", -7},
    {"Keep the sheet", nullptr, "Pull the top sheet off the stack that's tugging by the zazez.",
     "square.stack", 5},
};
const QuestRow& row(Quest q) { return kRows[static_cast<int>(q)]; }

QFont fontOf(const paper::Type& type, const QPaintDevice* device) { return paper::font(type, device); }

void drawPostmark(QPainter& p, const QRectF& slot, Quest quest, const PostmarkLook& look) {
  p.save();
  // The origin moves to the slot's centre first, so that the tilt and the landing's scale turn and
  // grow the mark about its own middle.
  p.translate(slot.center());
  p.rotate(row(quest).tilt);
  p.scale(look.scale, look.scale);
  p.setOpacity(look.opacity);
  // Multiplying lets the paper and the dashed ring show through the red, like ink.
  p.setCompositionMode(QPainter::CompositionMode_Multiply);
  QColor red = paper::tint(paper::red);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(red, 2));
  // Radius 14 with a pen 2 wide ends at 15, exactly the slot's edge.
  p.drawEllipse(QPointF(0, 0), kSlot / 2 - 1, kSlot / 2 - 1);
  p.setPen(QPen(red, 0.8));
  p.drawEllipse(QPointF(0, 0), kSlot / 2 - 3.4, kSlot / 2 - 3.4);
  // The symbol as large as bold type of 11 points, its lines as heavy.
  look::drawSign(p, {row(quest).mark, QRectF(-6.5, -6.5, 13, 13), red, 2.6});
  p.restore();
}

// The title, keys and hint of the current quest, or the closing words with "Done".
void drawWords(QPainter& p, const QuestCardState& state) {
  double width = kCardW - 2 * kInset, y = kInset + kSlot + 10;
  QFont heading = fontOf(paper::headingFont, p.device()), body = fontOf(paper::bodyFont, p.device());
  if (auto text = questText(state)) {
    double h = settings::textHeight(heading, text->title, width);
    settings::drawText(p, QRectF(kInset, y, width, h), heading, text->title);
    y += h + 6;
    double caps = keycapsWidth(text->keys, 6, p.device());
    // The hint starts after the caps, or at the left margin when there are none. One cap 26 wide
    // puts it at 16 + 26 + 6 = 48, leaving 306 - 48 = 258 for its lines.
    double left = kInset + caps + (text->keys.empty() ? 0 : 6);
    double hintHeight = settings::textHeight(body, text->hint, kInset + width - left);
    // Caps and hint share this centre line; the row is as high as the taller of the two, so a hint
    // of several lines grows downwards from y and the caps move to its middle.
    double middle = y + std::max(26.0, hintHeight) / 2;
    drawKeycaps(p, QPointF(kInset, y), middle, text->keys, 6);
    settings::drawText(p, QRectF(left, middle - hintHeight / 2, kInset + width - left, hintHeight), body,
                       text->hint, 0.7);
  } else {
    QString title = "That's the zazez", line = "Your first sheet is saved. Hold ⌘ any time to see the keys.";
    line = QString::fromStdString(shell::keyGlyphs(line.toStdString()));
    double h = settings::textHeight(heading, title, width);
    settings::drawText(p, QRectF(kInset, y, width, h), heading, title);
    y += h + 6;
    settings::drawText(p, QRectF(kInset, y, width, settings::textHeight(body, line, width)), body, line, 0.7);
    paper::drawButton(p, paper::ButtonStyle::pill, {}, doneRect(p.device()), "✓ Done");
  }
}

}  // namespace

QuestCardState QuestCardState::of(const QuestTour& tour, std::vector<QString> openKeys, double now) {
  QuestCardState s;
  s.step = tour.step();
  s.landed = tour.landed();
  s.writing = tour.writing();
  s.openKeys = std::move(openKeys);
  // With nothing landed the time is far past any landing, so a postmark would be drawn at rest.
  s.sinceLanding = tour.landed() ? now - tour.landedAt() : 1e9;
  return s;
}

QString questTitle(Quest quest) { return QString::fromUtf8(row(quest).title); }

const char* postmarkSymbol(Quest quest) { return row(quest).mark; }

QString stampLabel(Quest quest, bool stamped) {
  return questTitle(quest) + (stamped ? QStringLiteral(", done") : QStringLiteral(", to do"));
}

// An open note takes precedence over the step's own row, but only while the tour has a step. A
// quest with no key of its own, other than open, gets an empty list, and its hint then takes the
// full width.
std::optional<QuestText> questText(const QuestCardState& state) {
  if (!state.step) return std::nullopt;
  if (state.writing)
    return QuestText{"Finish the note", "or click the strip at the note's top.", {QStringLiteral("esc")}};
  const auto& r = row(*state.step);
  QuestText text{questTitle(*state.step), QString::fromUtf8(r.hint), {}};
  if (*state.step == Quest::open)
    text.keys = state.openKeys;
  else if (r.key)
    text.keys = {QString::fromUtf8(r.key)};
  return text;
}

PostmarkLook postmarkAt(double t, bool thumps) {
  if (!thumps) return {1, 0.9};
  if (t < 0) return {1.8, 0};
  auto spring = look::Spring::response(0.22, 0.55);
  double scale = spring.after({1.8, 0}, 1, t).position;
  // Opacity follows the scale: at 1.4 the mark is halfway, (1.8 - 1.4) / 0.8 = 0.5, so 0.45.
  // Should the spring carry the scale below 1, say to 0.96, the 1.05 is cut to 1 and the opacity
  // stays at 0.9.
  double landed = std::clamp((1.8 - scale) / 0.8, 0.0, 1.0);
  return {scale, 0.9 * landed};
}

// Both ends are answered before the curve is asked, so the result is exactly 1 from kStepChange
// on; drawQuestCard relies on that to stop drawing the old words.
double stepChangeAt(double t) {
  if (t >= kStepChange) return 1;
  if (t <= 0) return 0;
  // The common ease-out curve, cubic Bézier (0, 0) (0.58, 1).
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return c;
  }();
  return curve.valueForProgress(t / kStepChange);
}

// The place at index 5 starts at 16 + 5 × 38 = 206 and ends at 236; "Skip" is set from the right
// in the same row.
QRectF stampRect(int index) { return {kInset + index * (kSlot + kSlotGap), kInset, kSlot, kSlot}; }

QRectF skipRect(const QPaintDevice* device) {
  QSizeF size = paper::buttonSize(paper::ButtonStyle::quiet, "Skip", device);
  // Centred on the stamp row: a button 20 high starts at 16 + (30 - 20) / 2 = 21.
  return {kCardW - kInset - size.width(), kInset + (kSlot - size.height()) / 2, size.width(), size.height()};
}

QRectF doneRect(const QPaintDevice* device) {
  // Style and label must match those drawWords paints, or the place that takes clicks differs from
  // the button seen.
  QSizeF size = paper::buttonSize(paper::ButtonStyle::pill, "✓ Done", device);
  return {kCardW - kInset - size.width(), kCardH - kInset - size.height(), size.width(), size.height()};
}

void drawQuestCard(QPainter& p, const QuestCardState& state) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QRectF card(0, 0, kCardW, kCardH);
  auto shape = look::lumpyPath(look::LumpyRect{{18, 18, 18, 18}, 1.2, 53}, card);
  p.fillPath(shape.translated(3, 3), paper::tint(paper::ink, 0.22));
  p.fillPath(shape, paper::tint(paper::page));
  p.strokePath(shape, QPen(paper::tint(paper::ink), 2));

  // The stamp places.
  for (auto quest : kQuests) {
    QRectF slot = stampRect(static_cast<int>(quest));
    QPen dashed(paper::tint(paper::ink, 0.25), 1.2);
    // Qt counts dashes in pen widths, so 3 / 1.2 = 2.5 widths makes dashes and gaps of 3 points.
    dashed.setDashPattern({3 / 1.2, 3 / 1.2});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(slot.adjusted(0.6, 0.6, -0.6, -0.6));
    // Quests before the current one are stamped, and all are once no step is left. The last test
    // adds the quest that has just landed even if the step has not moved past it.
    bool stamped =
        !state.step || static_cast<int>(quest) < static_cast<int>(*state.step) || state.landed == quest;
    if (stamped) {
      bool thumps = state.landed == quest && !state.still && !state.reduceMotion;
      drawPostmark(p, slot, quest, postmarkAt(state.sinceLanding, thumps));
    }
  }

  // "Skip" comes and goes at once with the step, while "Done" belongs to the words and fades in
  // with them.
  if (state.step) paper::drawButton(p, paper::ButtonStyle::quiet, {}, skipRect(p.device()), "Skip");
  double shown = state.before ? stepChangeAt(state.sinceStep) : 1;
  if (shown < 1) {
    // The old words are drawn from a copy of the state with only step and writing put back. At
    // shown = 0.3 they have 0.7 of the painter's opacity and the new ones 0.3.
    QuestCardState was = state;
    was.step = state.before->step;
    was.writing = state.before->writing;
    p.save();
    p.setOpacity(p.opacity() * (1 - shown));
    drawWords(p, was);
    p.restore();
  }
  p.save();
  p.setOpacity(p.opacity() * shown);
  drawWords(p, state);
  p.restore();
  p.restore();
}

}  // namespace welcome
