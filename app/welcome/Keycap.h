// One keyboard key drawn as a small kraft cap with a hard shadow: the welcome's keys page and the
// quest card show the keys to press with it.
#pragma once

#include <QRectF>
#include <QString>
#include <vector>

class QPainter;
class QPaintDevice;

namespace welcome {

// At least 26 × 26; a label of more than one character gets 6 more on each side.
QSizeF keycapSize(const QString& label, const QPaintDevice* device);
void drawKeycap(QPainter& p, QPointF topLeft, const QString& label);
// A row of caps spaced `spacing` apart, vertically centred on `middle`; answers the row's width.
double drawKeycaps(QPainter& p, QPointF left, double middle, const std::vector<QString>& labels,
                   double spacing);
double keycapsWidth(const std::vector<QString>& labels, double spacing, const QPaintDevice* device);

}  // namespace welcome
