// A link card's look: its layout (natural size, paper and the rectangles of its parts, cached by
// card and picture size) and its drawing on a y-up QPainter. Card space has its origin at the
// card's bottom-left corner, y up, one unit a point at natural size. Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/sheets/Sheet.h"
#include "app/symbols/Symbols.h"

class QPainter;
class QTextLayout;

namespace cards::CardArt {

using look::symbolIcon;

using sheets::Card;

enum class Paper { slip, polaroid, indexCard };

// How a text gives way: wrapped by words (the last kept line elided at its end), or one line
// elided at its end, middle or head.
enum class Break { wordWrap, truncateTail, truncateMiddle, truncateHead };

// One shaped line of a text, its top `y` below the text rectangle's top.
struct Line {
  std::shared_ptr<QTextLayout> shaped;
  double y = 0;
};

struct Text {
  QString string;
  QFont font;
  QColor colour;
  Break lineBreak = Break::wordWrap;
  double spacing = 0;
  QRectF rect;              // card space
  std::vector<Line> lines;  // the lines that show in `rect`
};

struct Layout {
  QSizeF size;
  Paper paper = Paper::slip;
  std::optional<QRectF> picture;
  std::vector<Text> texts;
  std::optional<QRectF> icon;
  std::optional<QRectF> quoteMark;
  std::optional<QRectF> stamp;
};

// sRGB (0.24, 0.20, 0.18): all card text and line work.
QColor ink();
QColor warning();
QColor slipPaper();
QColor cardPaper();

// The card's layout, from the cache.
std::shared_ptr<const Layout> layout(const Card& card);
// Uncached: the layout for a picture of `pictureSize` points.
Layout makeLayout(const Card& card, std::optional<QSizeF> pictureSize);
// Where the card's picture area lies when it is drawn into `rect` (y-up); none without one.
std::optional<QRectF> pictureFrame(const Card& card, const QRectF& rect);

// ceil(ascent + descent + leading) of the font, in points.
double lineHeight(const QFont& font);
// The height a text takes in `width`, at most `maxLines` lines.
double measure(const QString& text, const QFont& font, double spacing, int maxLines, double width);

// A stamp's notched paper over `rect`: the rectangle less discs of radius 1.6 every 4.3 along each
// side, a notch a curve; shrunk by `inset` all round, which a pen `inset` wide on each side of its
// edge grows back. Two notches either side of a corner may meet, cutting it off; a notch must stay
// clear of the sides it does not stand on.
QPainterPath stampPaper(const QRectF& rect, double inset = 0);

// Draws the card into `rect` on a y-up painter: it fills the width and hangs from the top edge.
void draw(QPainter& painter, const Card& card, const QRectF& rect);
// The track and the bar of drawProgress.
std::pair<QRectF, QRectF> progressBar(std::optional<double> progress, const QRectF& rect, double time);
// The download bar across a placed card's frame; `progress` none while no fraction is known,
// `time` in seconds.
void drawProgress(QPainter& painter, std::optional<double> progress, const QRectF& rect, double time);

// How many layouts are cached, for tests.
size_t cachedLayouts();

}  // namespace cards::CardArt
