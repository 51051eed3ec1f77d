// The paper-and-ink look of the views outside the panel: the palette and type, the button styles,
// the chequers behind see-through swatches, the capsule choices, the section header and the
// rubber stamp that confirms an export. Each is a drawing function of its state (y down).
#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "app/lookvalues/Look.h"
#include "app/typefaces/FontFaces.h"

class QPainter;
class QPaintDevice;

namespace look::paper {

inline constexpr Colour ink = colours::paperInk;
inline constexpr Colour page{0.984, 0.973, 0.941};
inline constexpr Colour kraft{0.95, 0.915, 0.84};
inline constexpr Colour accent{0.914, 0.663, 0.11};
inline constexpr Colour red{0.84, 0.33, 0.17};
inline constexpr Colour accentMid{0.914, 0.663, 0.11, 0.55};
inline constexpr Colour accentPale{0.914, 0.663, 0.11, 0.25};
// The platform's standard grey.
inline constexpr Colour grey{0.557, 0.557, 0.576};

QColor tint(const Colour& colour, double opacity = 1);

struct Type {
  Face face;
  double size;
  QFont::Weight weight;
  bool italic = false;
};
inline constexpr Type titleFont{Face::rounded, 22, QFont::Black, false};
inline constexpr Type titleSemiboldFont{Face::rounded, 22, QFont::DemiBold, false};
inline constexpr Type headingFont{Face::rounded, 17, QFont::Black, false};
inline constexpr Type bodyHeavyFont{Face::rounded, 13, QFont::Black, false};
inline constexpr Type bodyFont{Face::rounded, 13, QFont::Medium, false};
inline constexpr Type smallBoldFont{Face::rounded, 12, QFont::Bold, false};
inline constexpr Type captionBoldFont{Face::rounded, 11, QFont::Bold, false};
inline constexpr Type captionFont{Face::rounded, 11, QFont::Medium, false};
inline constexpr Type monoFont{Face::monospaced, 11, QFont::Medium, false};
inline constexpr Type serifBoldFont{Face::georgia, 14, QFont::Bold, false};
inline constexpr Type serifFont{Face::georgia, 13, QFont::Normal, false};
inline constexpr Type serifItalicFont{Face::georgia, 14, QFont::Normal, true};
inline constexpr Type handFont{Face::chalkboard, 14, QFont::Normal, false};
inline constexpr Type handBoldFont{Face::chalkboard, 14, QFont::Bold, false};
// The face for `device`.
QFont font(const Type& type, const QPaintDevice* device);

// Button styles. Pressed and enabled come from the button, hovering from the pointer.
enum class ButtonStyle { outline, outlineCompact, pill, quiet, quietBright };
struct ButtonState {
  bool pressed = false;
  bool enabled = true;
  bool hovering = false;
};
// The fill opacity of an outline button: 0.14 pressed, 0.07 hovered while enabled, else none.
double outlineFill(const ButtonState& state);
// The opacity of a whole button.
double buttonOpacity(ButtonStyle style, const ButtonState& state);
// The size a label makes its button: a fixed height and the padded label's width (quiet: the
// label's own).
QSizeF buttonSize(ButtonStyle style, const QString& label, const QPaintDevice* device);
// Where the button takes clicks: its capsule, or the whole rectangle of a quiet label.
QPainterPath buttonHitShape(ButtonStyle style, const QRectF& rect);
// The face a button of `style` writes its label in.
QFont buttonFont(ButtonStyle style, const QPaintDevice* device);
// The label drawn in `text` over its style's capsule.
void drawButton(QPainter& p, ButtonStyle style, const ButtonState& state, const QRectF& rect,
                const QString& label, const QColor& text = tint(ink));
// A button labelled with a symbol 14 points square, 6 before its title, the two centred together;
// a symbol without a drawing leaves the title alone.
QSizeF symbolButtonSize(ButtonStyle style, const QString& label, const QString& symbol,
                        const QPaintDevice* device);
void drawSymbolButton(QPainter& p, ButtonStyle style, const ButtonState& state, const QRectF& rect,
                      const QString& label, const QString& symbol);

// 8-point cells from the top-left, the last partial row and column whole; (row, column) of the grey ones.
std::vector<std::pair<int, int>> greyChequers(double width, double height);
// White with grey cells at 0.22, over `frame` (callers clip).
void drawChequers(QPainter& p, const QRectF& frame);

// A row of choices in one outlined capsule; `chosen` is none when the selection is none of them.
struct CapsuleChoicesLook {
  std::vector<QString> names;
  std::optional<size_t> chosen;
};
// The capsule of each choice, from the control's top-left, and the control's size.
std::vector<QRectF> capsuleChoiceRects(const std::vector<QString>& names, const QPaintDevice* device);
QSizeF capsuleChoicesSize(const std::vector<QString>& names, const QPaintDevice* device);
std::optional<size_t> capsuleChoiceAt(const std::vector<QString>& names, QPointF at,
                                      const QPaintDevice* device);
void drawCapsuleChoices(QPainter& p, const CapsuleChoicesLook& look, QPointF topLeft);

// Capsule choices over any options: a click writes the clicked option, the chosen one again too.
template <typename Option>
struct CapsuleChoices {
  std::vector<Option> options;
  std::function<Option()> selection;
  std::function<void(const Option&)> select;
  std::function<QString(const Option&)> name;

  CapsuleChoicesLook look() const {
    CapsuleChoicesLook out;
    Option now = selection();
    for (size_t i = 0; i < options.size(); ++i) {
      out.names.push_back(name(options[i]));
      if (!out.chosen && options[i] == now) out.chosen = i;
    }
    return out;
  }
  bool click(QPointF at, const QPaintDevice* device) {
    auto hit = capsuleChoiceAt(look().names, at, device);
    if (!hit) return false;
    select(options[*hit]);
    return true;
  }
};

// A title and its count, the count in the locale's digits; the caller's control follows it.
void drawSectionHeader(QPainter& p, const QRectF& rect, const QString& title, long long count);

// The rubber stamp.
inline constexpr Colour stampRed{0.84, 0.33, 0.17};
// "DETAIL · 12 DEC 2025" in the user's locale.
QString stampDetail(const std::string& detail, std::chrono::system_clock::time_point date);
// The size of the stamp's face before it is tilted.
QSizeF stampSize(const QString& words, const QString& detail, const QPaintDevice* device);
// The stamp's scale and opacity `seconds` after it landed, its fade starting from `opacity` (a
// landing cut short leaves the stamp partly shown); before any landing it is scale 1 and invisible.
struct Thump {
  double scale = 1;
  double opacity = 0;
};
Thump thumpAt(double seconds, bool reduceMotion, double opacity = 0);
// The face centred in `rect`, scaled and faded by `thump`, tilted, multiplied into what lies below.
void drawStamp(QPainter& p, const QRectF& rect, const QString& words, const QString& detail,
               const Thump& thump);

}  // namespace look::paper
