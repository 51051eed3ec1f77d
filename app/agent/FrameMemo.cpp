/*
 * Works out the boxes of a sheet's strokes and pictures, keeping the measured ones of keyed
 * strokes that hold words so that a later listing needn't lay them out again. frames goes through
 * the sheet and asks bounds for each keyed stroke, which fills and reads the store as it goes.
 */
#include "app/agent/FrameMemo.h"

#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheetdrawing/StrokeGeometry.h"

namespace agent {

std::optional<QRectF> FrameMemo::bounds(const sheets::Stroke& stroke) {
  // Only words are costly to measure; ink, stickers and areas are measured from their points.
  if (!stroke.key || !(stroke.text || stroke.note)) return canvas::bounds(stroke);
  auto editing = canvas::Ink::editingNote();
  if (auto found = kept_.find(*stroke.key); found != kept_.end())
    if (found->second.editing == editing && sheets::sameButDepth(found->second.stroke, stroke))
      return found->second.box;
  auto box = canvas::bounds(stroke);
  // A full store is emptied whole, even when the key is already in it; that loses nothing but
  // time.
  if (kept_.size() >= kMostKept) kept_.clear();
  kept_.insert_or_assign(*stroke.key, Kept{stroke, editing, box});
  return box;
}

std::map<std::string, core::Frame> FrameMemo::frames(const sheets::Sheet& sheet) {
  std::map<std::string, core::Frame> out;
  for (const auto& stroke : sheet.strokes)
    if (stroke.key)
      if (auto b = bounds(stroke)) out[stroke.key->to_string()] = {b->x(), b->y(), b->width(), b->height()};
  for (const auto& image : sheet.images)
    out[image.id.to_string()] = {image.frame.x, image.frame.y, image.frame.w, image.frame.h};
  return out;
}

FrameMemo& frameMemo() {
  static FrameMemo kept;
  return kept;
}

}  // namespace agent
