#include "app/sheetdrawing/OutlinesAhead.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/paint/Primitives.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/NoteDrawing.h"
#include "app/threads/Handoff.h"

namespace canvas {

namespace outlines_ahead {

// Lines stroked or under way past the one drawn last, at most: each holds its bitmap (some 130 KB
// for a line of 18-point words at 3.2 pixels a point) until the painter gets to it. The helpers
// are slower than the painter, which only lays them, but it stops to draw runs of ink and
// pictures: with eight, they stood waiting for it every few lines.
constexpr size_t kMostAhead = 24;

bool sameTransform(const QTransform& a, const QTransform& b) {
  return a.m11() == b.m11() && a.m12() == b.m12() && a.m13() == b.m13() && a.m21() == b.m21() &&
         a.m22() == b.m22() && a.m23() == b.m23() && a.m31() == b.m31() && a.m32() == b.m32() &&
         a.m33() == b.m33();
}

// The device pixels a painter lets paint land on: its picture within a clip of one rectangle, as
// the raster engine rounds it; none for another clip.
std::optional<QRect> allowedPixels(const QPainter& painter, const QImage& image) {
  QRect allowed(0, 0, image.width(), image.height());
  if (!painter.hasClipping()) return allowed;
  if (painter.clipRegion().rectCount() > 1) return std::nullopt;
  const QRectF clip = painter.deviceTransform().mapRect(painter.clipBoundingRect());
  return allowed & QRect(QPoint(qRound(clip.left()), qRound(clip.top())),
                         QPoint(qRound(clip.right()) - 1, qRound(clip.bottom()) - 1));
}

}  // namespace outlines_ahead

struct OutlinesAhead::State {
  enum class Stage { waiting, taken, done, used };
  struct Job {
    const Ink::TextLine* line = nullptr;
    std::shared_ptr<const QPainterPath> letters;
    QPen pen;
    QTransform toDevice;  // the painter's, where the line strokes its letters
    QRect area;           // device pixels the stroke may paint
    Stage stage = Stage::waiting;
    QImage layer;  // the stroke alone, over `area`
  };

  QPaintDevice* device = nullptr;
  QPainter::RenderHints hints;
  std::vector<std::shared_ptr<const Ink::Layout>> layouts;  // keep the lines alive
  std::vector<Job> jobs;
  std::unordered_map<const Ink::TextLine*, size_t> index;

  std::mutex lock;
  std::condition_variable changed;
  size_t next = 0;   // the first job that may still be waiting
  size_t reach = 0;  // jobs before it may be taken
  int working = 0;   // helpers not yet gone
  bool stop = false;
  size_t laid = 0;

  static void make(Job& job, QPainter::RenderHints hints) {
    QImage layer(job.area.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return;
    layer.fill(0);
    QPainter on(&layer);
    on.setRenderHints(hints);
    // Whole pixels apart from the device, so the rasteriser meets the same edges.
    on.setWorldTransform(job.toDevice * QTransform::fromTranslate(-job.area.left(), -job.area.top()));
    strokeOnGrid(on, *job.letters, job.pen);
    on.end();
    job.layer = std::move(layer);
  }

  // A helper strokes the next waiting line within reach while there is one.
  void help() {
    std::unique_lock held(lock);
    while (!stop) {
      while (next < jobs.size() && jobs[next].stage != Stage::waiting) ++next;
      if (next == jobs.size()) break;
      if (next >= reach) {
        changed.wait(held);
        continue;
      }
      Job& job = jobs[next];
      job.stage = Stage::taken;
      held.unlock();
      make(job, hints);
      held.lock();
      job.stage = Stage::done;
      changed.notify_all();
    }
    --working;
    changed.notify_all();
  }

  // The job's bitmap once stroked, here when no helper has taken it (`wanted`), or none; the job
  // is used up either way, so that no helper strokes its letters after.
  QImage take(size_t i, bool wanted) {
    std::unique_lock held(lock);
    Job& job = jobs[i];
    reach = std::max(reach, std::min(jobs.size(), i + 1 + outlines_ahead::kMostAhead));
    changed.notify_all();
    if (job.stage == Stage::waiting) {
      job.stage = wanted ? Stage::taken : Stage::used;
      if (wanted) {
        held.unlock();
        make(job, hints);
        held.lock();
        job.stage = Stage::done;
      }
    }
    changed.wait(held, [&] { return job.stage != Stage::taken; });
    if (job.stage == Stage::used) return {};
    job.stage = Stage::used;
    if (wanted && !job.layer.isNull()) ++laid;
    return std::move(job.layer);
  }
};

namespace {

std::mutex livingLock;
OutlinesAhead::State* living = nullptr;

}  // namespace

OutlinesAhead::OutlinesAhead(QPainter& painter, std::span<const sheets::Stroke* const> strokes,
                             QPointF offset)
    : state_(std::make_shared<State>()) {
  QPaintDevice* device = painter.device();
  if (!painter.isActive() || !device || device->devType() != QInternal::Image || !wordOutline()) return;
  const auto* image = static_cast<const QImage*>(device);
  auto allowed = outlines_ahead::allowedPixels(painter, *image);
  if (!allowed || allowed->isEmpty()) return;
  State& state = *state_;
  state.device = device;
  state.hints = painter.renderHints() | QPainter::Antialiasing;
  // The painter's transforms as drawWords and drawLine will have set them, made by a painter too,
  // so that the numbers come out to the last bit.
  QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
  probe.setDevicePixelRatio(image->devicePixelRatioF());
  QPainter where(&probe);
  where.setWorldTransform(painter.worldTransform());
  where.translate(offset);
  for (const sheets::Stroke* stroke : strokes) {
    if (!stroke->text || stroke->note || stroke->area) continue;
    const std::optional<QColor> ring = outlineColour(*stroke);
    if (!ring) continue;
    auto laid = Ink::layout(*stroke);
    const QPen pen = wordOutlinePen(*ring, laid->metrics.pointSize);
    const double w = pen.widthF();
    for (const Ink::TextLine& line : laid->lines) {
      if (line.picture || !line.source || line.length == 0) continue;
      if (!state.index.emplace(&line, state.jobs.size()).second) continue;
      State::Job job;
      job.line = &line;
      job.letters = Ink::letterOutlines(line);
      where.save();
      where.translate(line.baseline);
      where.scale(1, -1);
      job.pen = pen;
      job.toDevice = where.deviceTransform();
      where.restore();
      job.area = job.toDevice.mapRect(job.letters->controlPointRect().adjusted(-w, -w, w, w))
                     .toAlignedRect()
                     .adjusted(-2, -2, 2, 2) &
                 *allowed;
      if (job.area.isEmpty()) job.stage = State::Stage::used;
      state.jobs.push_back(std::move(job));
    }
    state.layouts.push_back(std::move(laid));
  }
  if (state.jobs.empty()) return;
  {
    std::lock_guard guard(livingLock);
    if (living) return;
    living = &state;
  }
  state.reach = std::min(state.jobs.size(), outlines_ahead::kMostAhead);
  QThreadPool* pool = QThreadPool::globalInstance();
  const int helpers = pool ? std::clamp(pool->maxThreadCount(), 1, 8) - 1 : 0;
  for (int h = 0; h < helpers; ++h) {
    {
      std::lock_guard guard(state.lock);
      ++state.working;
    }
    if (!threads::tryStart(*pool, [kept = state_] { kept->help(); })) {
      std::lock_guard guard(state.lock);
      --state.working;
      break;
    }
  }
}

OutlinesAhead::~OutlinesAhead() {
  State& state = *state_;
  {
    std::lock_guard guard(livingLock);
    if (living == &state) living = nullptr;
  }
  std::unique_lock held(state.lock);
  state.stop = true;
  state.changed.notify_all();
  state.changed.wait(held, [&] { return state.working == 0; });
}

size_t OutlinesAhead::lines() const { return state_->jobs.size(); }

size_t OutlinesAhead::laid() const {
  std::lock_guard guard(state_->lock);
  return state_->laid;
}

bool layOutlineAhead(QPainter& painter, const Ink::TextLine& line, const QPen& pen) {
  OutlinesAhead::State* state = nullptr;
  {
    std::lock_guard guard(livingLock);
    if (!living || living->device != painter.device()) return false;
    state = living;
  }
  auto found = state->index.find(&line);
  if (found == state->index.end()) return false;
  const OutlinesAhead::State::Job& job = state->jobs[found->second];
  auto* image = static_cast<QImage*>(painter.device());
  const auto allowed = outlines_ahead::allowedPixels(painter, *image);
  const bool same = job.pen == pen && painter.renderHints() == state->hints && painter.opacity() == 1 &&
                    painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
                    outlines_ahead::sameTransform(painter.deviceTransform(), job.toDevice) && allowed &&
                    (job.area.isEmpty() || allowed->contains(job.area)) &&
                    image->format() == QImage::Format_ARGB32_Premultiplied && image->isDetached();
  QImage layer = state->take(found->second, same && !job.area.isEmpty());
  if (!same) return false;
  if (job.area.isEmpty()) return true;  // off the picture: the stroke would paint nothing
  if (layer.isNull()) return false;
  // Source-over of the premultiplied stroke, as the raster engine blends a pen's colour.
  for (int y = 0; y < layer.height(); ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(layer.constScanLine(y));
    auto* d = reinterpret_cast<uint32_t*>(image->scanLine(job.area.top() + y)) + job.area.left();
    for (int x = 0; x < layer.width(); ++x)
      if (const uint32_t p = s[x]) d[x] = (p >> 24) == 255 ? p : p + byteMul(d[x], 255 - (p >> 24));
  }
  return true;
}

}  // namespace canvas
