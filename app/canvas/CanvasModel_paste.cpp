// Pasting a clipping: its things land as one structural step, under the pointer or beside the
// things they were copied from.
#include <QLineF>
#include <QPainter>
#include <functional>
#include <future>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasRender.h"
#include "app/canvas/CanvasRender_added.h"
#include "app/canvas/StrokeDrawing.h"
#include "app/canvas/StrokeGeometry.h"
#include "app/sheets/SheetPictures.h"
#include "core/edit/copy.h"

namespace canvas {

namespace {
// Bytes of clip text from which the two readings of it share out over two threads.
constexpr size_t kReadApart = 64 * 1024;
}  // namespace

void CanvasModel::pasteClipping(const QByteArray& data, std::optional<QPointF> at, bool duplicating) {
  std::string clip = data.toStdString();
  // The document's reading of a big clip is made meanwhile the canvas reads it for its own use.
  auto apart = clip.size() < kReadApart ? std::launch::deferred : std::launch::async;
  auto forDocument = std::async(apart, [&clip]() -> std::optional<core::convert::CoreClip> {
    try {
      if (auto read = core::edit::read_clip(clip)) return std::move(*read);
    } catch (...) {
      // the document reads it again and answers the fault
    }
    return std::nullopt;
  });
  auto clipping = sheets::Clipping::fromJson(clip);
  if (!clipping) return;
  QPointF shift(24, -24);
  if (!duplicating) {
    QPointF point = at.value_or(viewCentre());
    QRectF box;
    for (const auto& s : clipping->strokes) box = joinBoxes(box, canvas::bounds(s).value_or(QRectF()));
    for (const auto& image : clipping->images) box = joinBoxes(box, qrect(image.frame));
    int n = lastPaste && QLineF(lastPaste->spot, point).length() < 2 / zoom ? lastPaste->count : 0;
    lastPaste = LastPaste{point, n + 1};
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
  std::optional<core::convert::CoreClip> read = forDocument.get();
  if (clipping->images.size() != before) {
    auto again = clipping->jsonData();
    if (!again) return;
    clip = std::move(*again);
    read.reset();
  }

  bool lasso = tool == sheets::DrawingTool::lasso;
  // Pasted plain ink is drawn while the document still writes it, when nothing between the answer
  // and the drawing below would touch the cache: no picked thing to repaint, no tie to follow.
  bool drawnEarly = false;
  std::function<void(const sheets::Sheet&)> answered;
  if (!lasso && cacheIsCurrent() && !hasSelection() && !typing) {
    const size_t had = strokes_.size() + images_.size(), hadImages = images_.size();
    answered = [this, had, hadImages, &drawnEarly](const sheets::Sheet& sheet) {
      // A paste puts its things after all others, so their places start at `had`.
      if (sheet.images.size() != hadImages) return;
      std::vector<const sheets::Stroke*> lines;
      for (const sheets::Stroke& stroke : sheet.strokes) {
        if (stroke.z.value_or(0) < static_cast<double>(had)) continue;
        if (stroke.tie) return;
        lines.push_back(&stroke);
      }
      if (had + lines.size() != sheet.strokes.size() + sheet.images.size()) return;
      underway.reset();
      drawnEarly = paintAddedInkOnCache(*this, std::move(lines));
    };
  }
  auto answer = edits().apply(core::edit::cases::Paste{clip, shift.x(), shift.y(), ids}, false, false,
                              read ? &*read : nullptr, answered);
  if (!answer) {
    if (drawnEarly) redrawAll();
    return;
  }
  std::set<sheets::Uuid> added(answer->added.begin(), answer->added.end());
  setSelection({}, {});
  takeEdited(std::move(answer->sheet), lasso ? added : std::set<sheets::Uuid>());
  updateTies();
  if (!ordering) {
    strokeBounds.clear();
    underway.reset();
  }

  std::vector<size_t> newStrokes, newImages;
  QRectF landing;
  for (size_t i = 0; i < strokes_.size(); ++i)
    if (strokes_[i].key && added.count(*strokes_[i].key)) {
      newStrokes.push_back(i);
      landing = joinBoxes(landing, thingBox(Item::stroke(i)));
    }
  for (size_t i = 0; i < images_.size(); ++i)
    if (added.count(images_[i].id)) {
      newImages.push_back(i);
      landing = joinBoxes(landing, thingBox(Item::image(i)));
    }
  if (!duplicating && zoom < 0.99) markLanding(landing);
  sound("thunk");

  if (lasso || !cache) return;
  if (!cacheIsCurrent()) return redrawAll();
  underway.reset();
  if (drawnEarly) return;
  std::vector<Item> drawn;
  for (size_t i : newImages) drawn.push_back(Item::image(i));
  for (size_t i : newStrokes) drawn.push_back(Item::stroke(i));
  paintAddedOnCache(*this, std::move(drawn));
}

}  // namespace canvas
