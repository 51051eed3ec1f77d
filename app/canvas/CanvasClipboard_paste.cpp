// Pasting a clipping: its things land as one structural step, under the pointer or beside the
// things they were copied from.
#include <QLineF>
#include <QPainter>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
#include "app/canvas/CanvasRender_added.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/SheetPictures.h"
#include "app/threads/Handoff.h"
#include "core/edit/copy.h"
#include "core/edit/workers.h"

namespace canvas {

namespace {
// Bytes of clip text from which the two readings of it share out over two threads.
constexpr size_t kReadApart = 64 * 1024;
// Pasted lines from which they are drawn while the document takes the paste.
constexpr size_t kDrawAhead = 64;

// The document's reading of a clip, made on the shared pool meanwhile the canvas reads it for
// its own use, or here when no pool thread has begun it. It is waited for before the clip goes.
class DocumentReading {
 public:
  explicit DocumentReading(std::string_view clip) : clip_(clip) {}

  void take() {
    if (taken_.exchange(true)) return;
    std::optional<core::convert::CoreClip> read;
    try {
      if (auto r = core::edit::read_clip(clip_)) read = std::move(*r);
    } catch (...) {
      // the document reads it again and answers the fault
    }
    std::lock_guard lock(mutex_);
    read_ = std::move(read);
    done_ = true;
    finished_.notify_all();
  }

  std::optional<core::convert::CoreClip> get() {
    take();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return done_; });
    return std::move(read_);
  }

  // Leaves the clip alone from now on: a reading begun is waited for, none begins after.
  void settle() {
    const bool begun = taken_.exchange(true);
    std::unique_lock lock(mutex_);
    if (!begun) done_ = true;
    finished_.wait(lock, [this] { return done_; });
  }

 private:
  std::string_view clip_;
  std::atomic<bool> taken_{false};
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::optional<core::convert::CoreClip> read_;
};

// The thread pasted lines are drawn ahead on.
core::edit::Lane& drawingAhead() {
  static core::edit::Lane lane;
  return lane;
}

bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// A line of the clip shifted as the document shifts it: made relative to its first point (when
// every point comes back exactly from that) and put back under the moved origin, so the points
// round alike.
sheets::Stroke shiftedAsTheDocument(sheets::Stroke line, QPointF by) {
  if (line.points.empty()) return line;
  const sheets::Point first = line.points.front();
  const bool exact = std::all_of(line.points.begin(), line.points.end(), [&](const sheets::Point& p) {
    return sameBits(p.x - first.x + first.x, p.x) && sameBits(p.y - first.y + first.y, p.y);
  });
  const sheets::Point origin = exact ? first : sheets::Point{-0.0, -0.0};
  const bool asIs = sameBits(origin.x, -0.0) && sameBits(origin.y, -0.0);
  const sheets::Point moved{origin.x + by.x(), origin.y + by.y()};
  line.points.transform([&](sheets::Point p) {
    const sheets::Point relative = asIs ? p : sheets::Point{p.x - origin.x, p.y - origin.y};
    return sheets::Point{relative.x + moved.x, relative.y + moved.y};
  });
  return line;
}

// Whether the line drawn ahead is drawn as the answered one: all but its key, depth and group.
bool drawnAlike(const sheets::Stroke& a, const sheets::Stroke& b) {
  return a.tool == b.tool && a.color == b.color && a.points == b.points && a.size == b.size &&
         a.sticker == b.sticker && a.angle == b.angle && a.text == b.text && a.fontSize == b.fontSize &&
         a.wrap == b.wrap && a.fill == b.fill && a.tie == b.tie && a.note == b.note &&
         a.pressures == b.pressures && a.area == b.area;
}
}  // namespace

void CanvasClipboard::pasteClipping(const QByteArray& data, std::optional<QPointF> at, bool duplicating) {
  // A lost earlier edit brings the stored sheet back now, not while the paste is drawn ahead.
  edits().settleWrites();
  std::string clip = data.toStdString();
  auto forDocument = std::make_shared<DocumentReading>(clip);
  const std::unique_ptr<DocumentReading, void (*)(DocumentReading*)> waited(
      forDocument.get(), [](DocumentReading* r) { r->settle(); });
  if (clip.size() >= kReadApart)
    threads::start(*QThreadPool::globalInstance(), [forDocument] { forDocument->take(); });
  auto clipping = sheets::Clipping::fromJson(clip);
  if (!clipping) return;
  QPointF shift(24, -24);
  if (!duplicating) {
    QPointF point = at.value_or(viewCentre());
    QRectF box;
    for (const auto& s : clipping->strokes) box = joinBoxes(box, canvas::bounds(s).value_or(QRectF()));
    for (const auto& image : clipping->images) box = joinBoxes(box, qrect(image.frame));
    int n = lastPaste_ && QLineF(lastPaste_->spot, point).length() < 2 / zoom_ ? lastPaste_->count : 0;
    lastPaste_ = LastPaste{point, n + 1};
    if (!box.isNull())
      shift = QPointF(point.x() - box.center().x() + 24 * n, point.y() - box.center().y() - 24 * n);
  }

  // Plain pictures get files of their own, found by id in our own folders only; one that can't be
  // copied stays behind. Cards keep naming their own pictures.
  std::map<std::string, std::string> ids;
  size_t before = clipping->images.size();
  std::erase_if(clipping->images, [&](const sheets::SheetImage& image) {
    if (image.card) return false;
    auto copy = sheets::Pictures::duplicatePicture(image.id);
    if (!copy) return true;
    ids[image.id.to_string()] = copy->to_string();
    return false;
  });
  const bool rewritten = clipping->images.size() != before;
  if (rewritten) {
    forDocument->settle();
    auto again = clipping->jsonData();
    if (!again) return;
    clip = std::move(*again);
  }

  bool lasso = pen_.tool == sheets::DrawingTool::lasso;
  // Many plain ink lines are drawn onto the current cache, placed as the edit will place them,
  // while the document takes the paste: the answer then only has to show the same lines.
  const size_t had = strokes_.size() + images_.size();
  std::vector<sheets::Stroke> ahead;
  core::edit::Later<bool> drawing;
  if (!lasso && model().cacheIsCurrent() && !hasSelection() && !typing_ && clipping->images.empty() &&
      clipping->strokes.size() >= kDrawAhead &&
      std::all_of(clipping->strokes.begin(), clipping->strokes.end(),
                  [](const sheets::Stroke& s) { return isDrawnAsInk(s) && !s.fill && !s.tie; })) {
    render_.underway.reset();
    // On a thread kept for it. Only the cache, `ahead` and the clipping's lines are touched there, and
    // nothing here touches them until the drawing is done; the lines are moved, as the paste goes
    // on from the clip's text.
    drawing = drawingAhead().start([this, &ahead, &clipped = clipping->strokes, shift, had] {
      ahead.reserve(clipped.size());
      for (sheets::Stroke& line : clipped) {
        ahead.push_back(shiftedAsTheDocument(std::move(line), shift));
        ahead.back().z = static_cast<double>(had + ahead.size() - 1);
      }
      std::vector<const sheets::Stroke*> lines;
      lines.reserve(ahead.size());
      for (const sheets::Stroke& line : ahead) lines.push_back(&line);
      return paintAddedInkOnCache(model(), std::move(lines));
    });
  }
  // Waited for only once the sheet is handed over, which goes on meanwhile; so the edit has a
  // text of its own, `clip` being read until then.
  std::optional<core::convert::CoreClip> read;
  auto readClip = [&]() -> const core::convert::CoreClip* {
    if (!rewritten) read = forDocument->get();
    return read ? &*read : nullptr;
  };
  auto answer = edits().apply(core::edit::cases::Paste{clip, shift.x(), shift.y(), std::move(ids)}, false,
                              false, readClip);
  const bool drawnAhead = drawing.valid() && drawing.get();
  if (!answer) {
    if (drawnAhead) redrawAll();
    return;
  }
  const std::unordered_set<sheets::Uuid> added(answer->added.begin(), answer->added.end());
  setSelection({}, {});
  model().takeEdited(
      std::move(answer->sheet),
      lasso ? std::set<sheets::Uuid>(answer->added.begin(), answer->added.end()) : std::set<sheets::Uuid>());
  model().updateTies();
  forgetStrokeBoxes();

  std::vector<size_t> newStrokes, newImages;
  for (size_t i = 0; i < strokes_.size(); ++i)
    if (strokes_[i].key && added.contains(*strokes_[i].key)) newStrokes.push_back(i);
  for (size_t i = 0; i < images_.size(); ++i)
    if (added.contains(images_[i].id)) newImages.push_back(i);
  if (!duplicating && zoom_ < 0.99) {
    QRectF landing;
    for (size_t i : newStrokes) landing = joinBoxes(landing, thingBox(Item::stroke(i)));
    for (size_t i : newImages) landing = joinBoxes(landing, thingBox(Item::image(i)));
    markLanding(landing);
  }
  model().sound("thunk");

  if (lasso || !render_.cache) return;
  if (!model().cacheIsCurrent()) return redrawAll();
  render_.underway.reset();
  if (drawnAhead) {
    // The answer holds just the lines drawn, on top of all else in the same order, or the cache
    // shows what the sheet does not.
    bool alike = newImages.empty() && newStrokes.size() == ahead.size();
    for (size_t k = 0; alike && k < newStrokes.size(); ++k) {
      const sheets::Stroke& line = strokes_[newStrokes[k]];
      alike = line.z == ahead[k].z && drawnAlike(line, ahead[k]);
    }
    if (!alike) redrawAll();
    return;
  }
  std::vector<Item> drawn;
  for (size_t i : newImages) drawn.push_back(Item::image(i));
  for (size_t i : newStrokes) drawn.push_back(Item::stroke(i));
  paintAddedOnCache(model(), std::move(drawn));
}

}  // namespace canvas
