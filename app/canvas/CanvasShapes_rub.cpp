// The drawing rub: the sound of the tool on paper, following the pointer's speed.
#include <algorithm>
#include <optional>

#include "app/canvas/CanvasModel.h"
#include "app/sounds/Sounds.h"
#include "sound/types.h"

namespace canvas {

namespace {

// Tools without a sound of their own answer none, which `playRub` takes as silence.
std::optional<sound::SoundRub> rubOf(sheets::DrawingTool tool) {
  switch (tool) {
    case sheets::DrawingTool::pencil:
      return sound::SoundRub::pencil;
    case sheets::DrawingTool::gelPen:
      return sound::SoundRub::gelPen;
    case sheets::DrawingTool::highlighter:
      return sound::SoundRub::highlighter;
    case sheets::DrawingTool::eraser:
      return sound::SoundRub::eraser;
    case sheets::DrawingTool::stencil:
      return sound::SoundRub::stencil;
    default:
      return std::nullopt;
  }
}

}  // namespace

void CanvasShapes::playRub(double distance, double t) {
  if (!pen_.tool) return;
  double dt = t - lastDragTime_;
  // Kept up even while the sound is off, so the first rub after it is turned on measures from the
  // last move and not from long before.
  lastDragTime_ = t;
  auto* player = shell::Sounds::shared();
  if (!player || player->level() == shell::SoundLevel::off) return;
  auto rub = rubOf(*pen_.tool);
  if (!rub) return;
  // The step counts as at least 1/240, so two events with the same time do not divide by zero: a
  // distance of 10 then gives 2400.
  auto speed = static_cast<float>(distance / std::max(1.0 / 240, dt));
  player->rub(static_cast<uint32_t>(*rub), speed);
}

void CanvasShapes::stopRub() {
  if (auto* player = shell::Sounds::shared()) player->stopRub();
}

}  // namespace canvas
