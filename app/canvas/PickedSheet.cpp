#include "app/canvas/PickedSheet.h"

#include "app/canvas/CanvasCommands.h"

namespace canvas {

std::optional<sheets::Clipping> pickedClipping(CanvasCommands& canvas) {
  if (!canvas.hasSelection()) return std::nullopt;
  auto clip = canvas.pickedClip();
  if (!clip) return std::nullopt;
  auto clipping = sheets::Clipping::fromJson(*clip);
  if (!clipping) return std::nullopt;
  return std::move(*clipping);
}

std::optional<sheets::Sheet> pickedSheet(CanvasCommands& canvas) {
  auto clipping = pickedClipping(canvas);
  if (!clipping) return std::nullopt;
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.strokes = std::move(clipping->strokes);
  sheet.images = std::move(clipping->images);
  sheet.groupParents = clipping->groupParents.value_or(std::vector<std::pair<sheets::Uuid, sheets::Uuid>>{});
  sheet.pins = clipping->pins.value_or(std::vector<sheets::Pin>{});
  sheet.threads = clipping->threads.value_or(std::vector<sheets::PinThread>{});
  return sheet;
}

}  // namespace canvas
