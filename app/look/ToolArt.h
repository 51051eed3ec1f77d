// The drawn tools of the pencil case and the shapes they share: fixed-size tool pictures, the
// four-pointed star, the frame-filling desk art and the case trinkets. Each drawing paints into a
// QPainter whose origin is its own top-left corner (y down) and keeps no state.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <functional>

#include "app/lookvalues/Look.h"

class QPainter;

namespace look {

QColor qcolour(const Colour& c, double alpha = 1);
QColor rgb(double r, double g, double b, double a = 1);
// `c` mixed linearly in sRGB the fraction `f` of the way to black (or white).
QColor towardBlack(const QColor& c, double f);
QColor towardWhite(const QColor& c, double f);

namespace art {

inline constexpr Colour toolBlue{0.55, 0.76, 0.94};
inline constexpr Colour toolBlueShade{0.42, 0.65, 0.86};
inline constexpr Colour toolSilver{0.87, 0.90, 0.94};

// A four-pointed star with bowed sides, as large as the shorter side allows, centred.
QPainterPath star4(const QRectF& r);

// Fixed-size tools, each in its own frame.
inline constexpr QSizeF kMechPencil{12, 50}, kGelPen{9, 46}, kHighlighter{16, 44}, kSchoolEraser{16, 34},
    kTweezers{14, 44}, kMagnifyingGlass{36, 58};
void mechPencil(QPainter& p);
void gelPen(QPainter& p, const QColor& ink);
void highlighter(QPainter& p, const QColor& ink);
void schoolEraser(QPainter& p);
void tweezers(QPainter& p, const QColor& line, const QColor& metal);
void magnifyingGlass(QPainter& p, const QColor& line);

// Runs `draw` with the origin moved so a drawing of `size` sits centred in `box`.
void centred(QPainter& p, QSizeF size, const QRectF& box, const std::function<void(QPainter&)>& draw);

// Desk art that fills a w × h frame.
void paperClip(QPainter& p, double w, double h, const QColor& line, const QColor& metal);
void pushpin(QPainter& p, double w, double h, const QColor& line, const QColor& head);
void stickyPad(QPainter& p, double w, double h, const QColor& colour, const QColor& line);

// Case trinkets filling a w × h frame.
void zipTeeth(QPainter& p, double w, double h, const QColor& line);
void plaidLining(QPainter& p, double w, double h, Fabric fabric);
// A round badge in `box` with `content` drawn centred on it.
void badgePin(QPainter& p, const QRectF& box, const QColor& fill, const QColor& line,
              const std::function<void(QPainter&, const QRectF&)>& content);

}  // namespace art
}  // namespace look
