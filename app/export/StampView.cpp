/*
 * Shows one stamp and plays its landing against the clock. A stamp with a new id marks the landing
 * time and starts the frame timer, whose ticks only ask for a repaint; the painting works out
 * scale and opacity from the time passed, so a late tick skips ahead instead of slowing the play.
 * When still, neither clock nor timer matters.
 */
#include "app/export/StampView.h"

#include <QAccessible>
#include <QPainter>

#include "app/look/Paper.h"
#include "app/platform/Desktop.h"
#include "app/platform/ReduceMotion.h"

namespace exporting {

namespace {

// Seconds after landing at which the repaints stop; a play that lasted longer would freeze part
// way.
constexpr double kLongestPlay = 1.95;

QString wordsOf(const std::optional<Stamp>& stamp) {
  return stamp ? QString::fromStdString(stamp->words) : QString();
}

QString detailOf(const std::optional<Stamp>& stamp) {
  return stamp ? look::paper::stampDetail(stamp->detail, stamp->date)
               : look::paper::stampDetail("", std::chrono::system_clock::now());
}

}  // namespace

StampView::StampView(platform::Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock), reduceMotion_(platform::reduceMotion()) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  frames_.setInterval(16);
  QObject::connect(&frames_, &QTimer::timeout, this, [this] {
    if (landed_ && clock_.now() - *landed_ > kLongestPlay) frames_.stop();
    update();
  });
}

void StampView::setStamp(const std::optional<Stamp>& stamp, const std::string& announcement) {
  bool fresh = stamp && (!stamp_ || stamp_->id != stamp->id);
  stamp_ = stamp;
  if (fresh) {
    // Read before landed_ moves on: a stamp that replaces one still fading starts from the opacity
    // the old one had reached.
    fromOpacity_ = still_ ? 0 : thump().opacity;
    landed_ = clock_.now();
    if (!still_) frames_.start();
    setAccessibleDescription(QString::fromStdString(announcement));
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }
  updateGeometry();
  update();
}

void StampView::setStill(bool still) {
  still_ = still;
  // The animated stamp lets clicks through to the panel.
  setAttribute(Qt::WA_TransparentForMouseEvents, !still);
  update();
}

QSize StampView::sizeHint() const {
  return look::paper::stampSize(wordsOf(stamp_), detailOf(stamp_), this).toSize() + QSize(24, 24);
}

look::paper::Thump StampView::thump() const {
  if (still_) return {1, stamp_ ? 0.9 : 0};
  if (!landed_) return {};
  return look::paper::thumpAt(clock_.now() - *landed_, reduceMotion_, fromOpacity_);
}

void StampView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  look::paper::drawStamp(p, rect(), wordsOf(stamp_), detailOf(stamp_), thump());
}

}  // namespace exporting
