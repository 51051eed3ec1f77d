/*
 * Sends copies of the picked strokes and pictures through the service as one JSON clip and takes
 * over the answer. The arguments are written only after the last check has passed, so a refusal at
 * any step leaves them as they were.
 */
#include "app/canvas/Turning.h"

#include <map>

#include "app/sheetdrawing/StrokeGeometry.h"
#include "service/sheet_files.h"

namespace canvas::Turning {

bool turn(std::vector<sheets::Stroke>& strokes, std::vector<sheets::SheetImage>& images, double scale,
          double angle, QPointF about) {
  sheets::Clipping picked{strokes, images, std::nullopt, std::nullopt, std::nullopt};
  std::map<std::string, core::Frame> boxes;
  for (const sheets::Stroke& s : strokes) {
    // Words, notes and areas go with a box, filed under their key; one without a key gets none, as
    // nothing could link the box to it.
    if (!s.key || !(s.text || s.note || s.area)) continue;
    if (auto box = frame(s)) boxes[s.key->to_string()] = {box->x(), box->y(), box->width(), box->height()};
  }
  auto json = picked.jsonData();
  if (!json) return false;
  auto answer = service::turn_clip(*json, scale, angle, {about.x(), about.y()}, boxes);
  if (!answer) return false;
  auto turned = sheets::Clipping::fromJson(*answer);
  if (!turned || turned->strokes.size() != strokes.size() || turned->images.size() != images.size())
    return false;
  for (size_t i = 0; i < strokes.size(); ++i) {
    // The core names every thing it holds; a stroke that had no key keeps having none.
    if (!strokes[i].key) turned->strokes[i].key.reset();
    strokes[i] = std::move(turned->strokes[i]);
  }
  images = std::move(turned->images);
  return true;
}

}  // namespace canvas::Turning
