#include "app/sheetdrawing/StrokeGeometry.h"

// XXH3_state_t is declared only in the header's static part.
#ifndef XXH_STATIC_LINKING_ONLY
#define XXH_STATIC_LINKING_ONLY
#endif
#include <xxhash.h>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/paint/Primitives.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "core/geometry/geometry.h"

namespace canvas {

QRectF joinBoxes(const QRectF& a, const QRectF& b) {
  if (a.isNull()) return b;
  if (b.isNull()) return a;
  return a.united(b);
}

using sheets::Stroke;

std::vector<QPointF> qpoints(const sheets::StrokePoints& points) {
  std::vector<QPointF> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(qpoint(p));
  return out;
}

namespace {

std::optional<QRectF> grown(const std::optional<QRectF>& r, double by) {
  if (!r) return r;
  return r->adjusted(-by, -by, by, by);
}

}  // namespace

namespace stroke_boxes {

// The smoothed line's box of every point list met, by a digest of the list's bytes: each frame,
// preview and pick asks again for every line, and building the path costs far more than finding
// it here. A digest rather than the bytes, so the table does not hold every line's points a
// second time. A line that changes has other bytes (a line under way leaves one entry a point);
// the table is emptied whole when it passes its bound. Drawing threads ask too, hence the lock.
using Digest = PointsDigest;
struct Table {
  struct Hash {
    size_t operator()(const Digest& d) const { return d.low; }
  };
  std::mutex lock;
  std::unordered_map<Digest, QRectF, Hash> boxes;
  size_t measured = 0;  // lines whose box was worked out, not found kept
};
// The lines of a dozen busy sheets.
constexpr size_t kKeptBoxes = size_t{1} << 18;
static_assert(sizeof(sheets::Point) == 2 * sizeof(double), "a point's bytes are its two coordinates");

// The box of the curves [from, to) of smoothPath(points), in runs of `run` curves: each run starts
// where the one before ended, from the same numbers, so the runs' boxes join to the same box, and
// a line of millions of points never holds a path of them all.
struct Extent {
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  void take(const QRectF& box) {
    left = std::min(left, box.left());
    top = std::min(top, box.top());
    right = std::max(right, box.right());
    bottom = std::max(bottom, box.bottom());
  }
  void take(const Extent& e) {
    left = std::min(left, e.left);
    top = std::min(top, e.top);
    right = std::max(right, e.right);
    bottom = std::max(bottom, e.bottom);
  }
};

constexpr size_t kRun = 4096;

Extent curvesBox(const sheets::StrokePoints& points, size_t from, size_t to) {
  const size_t n = points.size();
  Extent extent;
  QPainterPath run;
  for (size_t a = from; a < to; a += kRun) {
    const size_t b = std::min(to, a + kRun);  // the curves [a, b)
    run.clear();
    run.reserve(static_cast<int>(3 * (b - a) + 2));
    run.moveTo(a == 0 ? qpoint(points[0]) : (qpoint(points[a - 1]) + qpoint(points[a])) / 2);
    for (size_t i = a; i < b; ++i)
      run.quadTo(qpoint(points[i]), (qpoint(points[i]) + qpoint(points[i + 1])) / 2);
    if (b == n - 1) run.lineTo(qpoint(points[n - 1]));
    extent.take(run.boundingRect());
  }
  return extent;
}

// Lines this long are measured a share of runs a thread: a line of millions of points otherwise
// takes seconds of the sheet's opening on one core.
constexpr size_t kSharedLine = size_t{1} << 20;
constexpr size_t kMostSharers = 6;

// smoothPath(points).boundingRect(), to the bit.
QRectF smoothPathBox(const sheets::StrokePoints& points) {
  const size_t n = points.size();
  if (n < 2) return smoothPath(qpoints(points)).boundingRect();
  const size_t curves = n - 1;
  const size_t runs = (curves + kRun - 1) / kRun;
  const size_t sharers =
      curves < kSharedLine ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMostSharers);
  Extent whole;
  if (sharers == 1) {
    whole = curvesBox(points, 0, curves);
  } else {
    // Shares begin on a run's start, so each run is the one a single pass makes.
    std::vector<Extent> shares(sharers);
    std::vector<std::thread> helpers;
    auto share = [&](size_t k) {
      const size_t from = std::min(curves, runs * k / sharers * kRun);
      const size_t to = std::min(curves, runs * (k + 1) / sharers * kRun);
      if (from < to) shares[k] = curvesBox(points, from, to);
    };
    for (size_t k = 1; k < sharers; ++k) {
      // Without a thread to be had, the share is measured here.
      try {
        helpers.emplace_back(share, k);
      } catch (const std::system_error&) {
        share(k);
      }
    }
    share(0);
    for (auto& helper : helpers) helper.join();
    for (const Extent& e : shares) whole.take(e);
  }
  return QRectF(QPointF(whole.left, whole.top), QPointF(whole.right, whole.bottom));
}

Table& boxTable() {
  static Table table;
  return table;
}

QRectF smoothBox(const sheets::StrokePoints& points) {
  Table& table = boxTable();
  const Digest digest = pointsDigest(points);
  {
    std::lock_guard guard(table.lock);
    if (auto found = table.boxes.find(digest); found != table.boxes.end()) return found->second;
  }
  const QRectF box = smoothPathBox(points);
  std::lock_guard guard(table.lock);
  if (table.boxes.size() >= kKeptBoxes) table.boxes.clear();
  table.boxes.emplace(digest, box);
  ++table.measured;
  return box;
}

}  // namespace stroke_boxes

PointsDigest pointsDigest(const sheets::StrokePoints& points) {
  XXH3_state_t state;
  XXH3_128bits_reset(&state);
  std::array<double, 2 * 1024> part;
  size_t filled = 0;
  for (const sheets::Point p : points) {
    part[filled++] = p.x;
    part[filled++] = p.y;
    if (filled == part.size()) {
      XXH3_128bits_update(&state, part.data(), sizeof part);
      filled = 0;
    }
  }
  XXH3_128bits_update(&state, part.data(), filled * sizeof(double));
  const XXH128_hash_t hash = XXH3_128bits_digest(&state);
  return {hash.low64, hash.high64};
}

void measureLongLines(const sheets::Sheet& sheet) {
  for (const auto& stroke : sheet.strokes)
    if (stroke.points.size() > kLongLine && !stroke.text && !stroke.note) bounds(stroke);
}

void measureLongLine(const sheets::StrokePoints& points) {
  if (points.size() > kLongLine) stroke_boxes::smoothBox(points);
}

size_t boxesMeasured() {
  auto& table = stroke_boxes::boxTable();
  std::lock_guard guard(table.lock);
  return table.measured;
}

void dropSmoothBoxes() {
  auto& table = stroke_boxes::boxTable();
  std::lock_guard guard(table.lock);
  decltype(table.boxes)().swap(table.boxes);
}

std::optional<QRectF> noteFrame(const Stroke& stroke) {
  if (!stroke.note || stroke.points.empty()) return std::nullopt;
  double x = stroke.points[0].x, y = stroke.points[0].y;
  double w = stroke.note->size.w, h = stroke.note->size.h;
  double descender = 0;
  const std::optional<double> lowest = Ink::lowestBaseline(stroke, &descender);
  double need = !lowest ? 14 : y - (*lowest + descender) + 14;
  double height = std::max(h, need);
  return QRectF(x, y - height, w, height);
}

std::optional<QRectF> frame(const Stroke& stroke) {
  if (stroke.area) {
    if (stroke.points.empty()) return std::nullopt;
    const auto& p = stroke.points[0];
    return QRectF(p.x, p.y - stroke.area->size.h, stroke.area->size.w, stroke.area->size.h);
  }
  if (stroke.note) return noteFrame(stroke);
  auto laid = Ink::layout(stroke);
  if (laid->lines.empty()) return std::nullopt;
  double minX = INFINITY, maxX = -INFINITY;
  for (const auto& line : laid->lines) {
    minX = std::min(minX, line.baseline.x());
    maxX = std::max(maxX, line.baseline.x() + line.width);
  }
  const Ink::Metrics& m = laid->metrics;
  double width = std::max(maxX - minX, 0.3 * m.pointSize);
  double bottom = laid->lines.back().baseline.y() + m.descender;
  double top = laid->lines.front().baseline.y() + m.ascender;
  return QRectF(minX, bottom, width, top - bottom);
}

std::optional<QRectF> bounds(const Stroke& stroke) {
  if (stroke.text || stroke.note) return frame(stroke);
  double width = stroke.size.value_or(1) * widthFactor(stroke.tool);
  if (stroke.pressures && stroke.pressures->size() >= 2 && stroke.pressures->size() == stroke.points.size()) {
    double most = *std::max_element(stroke.pressures->begin(), stroke.pressures->end());
    if (most >= 1) width *= most;
  }
  width = std::max(width, 2.0);
  if (stroke.points.empty()) return std::nullopt;
  QRectF box = stroke_boxes::smoothBox(stroke.points);
  return box.adjusted(-width / 2, -width / 2, width / 2, width / 2);
}

std::optional<QRectF> pickFrame(const Stroke& stroke) {
  if (stroke.area) return grown(frame(stroke), 4);
  if (stroke.note) return grown(noteFrame(stroke), 16);
  if (stroke.text) return grown(frame(stroke), stroke.fontSize ? 0.3 * *stroke.fontSize + 4 : 12.4);
  if (stroke.tool == sheets::DrawingTool::sticker && !stroke.points.empty()) {
    double half = stroke.size ? *stroke.size * 72 + 6 : 78;
    const auto& p = stroke.points[0];
    return QRectF(p.x - half, p.y - half, 2 * half, 2 * half);
  }
  return grown(bounds(stroke), 4);
}

std::vector<QPointF> lassoPoints(const Stroke& stroke) {
  std::vector<QPointF> points;
  if (stroke.area) {
    auto r = frame(stroke);
    if (!r) return points;
    for (const auto& s :
         core::geometry::area_points({r->x(), r->y(), r->width(), r->height()}, stroke.fontSize))
      points.emplace_back(s.x, s.y);
    return points;
  }
  if (stroke.text || stroke.note) {
    auto r = frame(stroke);
    if (!r) return points;
    // Every 8 points from the frame's least corner, the far ends when they fall on the grid.
    for (double y = r->top(); y <= r->bottom(); y += 8)
      for (double x = r->left(); x <= r->right(); x += 8) points.emplace_back(x, y);
    return points;
  }
  return qpoints(stroke.points);
}

std::map<std::string, sheets::Rect> thingFrames(const sheets::Sheet& sheet) {
  std::map<std::string, sheets::Rect> frames;
  for (const auto& stroke : sheet.strokes)
    if (stroke.key)
      if (auto b = bounds(stroke))
        frames[stroke.key->to_string()] = {b->x(), b->y(), b->width(), b->height()};
  for (const auto& image : sheet.images) frames[image.id.to_string()] = image.frame;
  return frames;
}

std::optional<QRectF> shapeTextBox(std::span<const QPointF> points) {
  if (points.size() < 3) return std::nullopt;
  QPolygonF polygon(QList<QPointF>(points.begin(), points.end()));
  QPainterPath path;
  path.addPolygon(polygon);
  path.closeSubpath();
  path.setFillRule(Qt::WindingFill);
  QRectF box = path.boundingRect();
  if (box.width() <= 0 || box.height() <= 0) return std::nullopt;
  QPointF centre = box.center();
  double a2 = 0, cx = 0, cy = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    QPointF p = points[i], q = points[(i + 1) % points.size()];
    double cross = p.x() * q.y() - q.x() * p.y();
    a2 += cross;
    cx += (p.x() + q.x()) * cross;
    cy += (p.y() + q.y()) * cross;
  }
  if (std::abs(a2) > 1) {
    QPointF centroid(cx / (3 * a2), cy / (3 * a2));
    bool off = std::abs(centroid.x() - centre.x()) > 0.04 * box.width() ||
               std::abs(centroid.y() - centre.y()) > 0.04 * box.height();
    if (off && path.contains(centroid)) centre = centroid;
  }
  auto scaled = [&](double k) {
    QSizeF size(box.width() * k, box.height() * k);
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
  };
  auto fits = [&](double k) {
    QRectF r = scaled(k);
    for (double x : {r.left(), r.center().x(), r.right()})
      for (double y : {r.top(), r.center().y(), r.bottom()})
        if (!path.contains(QPointF(x, y))) return false;
    return true;
  };
  if (!fits(0.05)) return std::nullopt;
  double low = 0.05, high = 0.525;
  if (fits(0.525)) {
    low = 0.525;
    high = 1;
  }
  for (int step = 0; step < 9; ++step) {
    double middle = (low + high) / 2;
    if (fits(middle))
      low = middle;
    else
      high = middle;
  }
  QRectF r = scaled(low);
  double dx = std::min(0.25 * r.width(), 6.0), dy = std::min(0.25 * r.height(), 6.0);
  r.adjust(dx, dy, -dx, -dy);
  if (r.width() < 12) return std::nullopt;
  return r;
}

double shapeTextSize(double largest, const QRectF& box) {
  for (double size : {80.0, 56.0, 40.0, 28.0, 20.0, 16.0})
    if (size <= largest && box.height() >= 2.6 * size) return size;
  return std::min(16.0, largest);
}

}  // namespace canvas
