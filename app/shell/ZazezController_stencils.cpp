// Stepping through the stickers of the group in hand with the scroll wheel on the canvas.
#include "app/canvas/CanvasView.h"
#include "app/canvas/StickerLibrary.h"
#include "app/shell/Defaults.h"
#include "app/shell/StandIns.h"
#include "app/shell/ZazezController.h"

namespace shell {

std::optional<std::string> steppedSticker(const std::vector<std::string>& stickers,
                                          const std::optional<std::string>& current, int step) {
  if (stickers.empty()) return std::nullopt;
  auto count = static_cast<long>(stickers.size());
  long at = 0;  // a sticker not in the group starts it over, whichever way the step goes
  if (current)
    if (auto found = std::find(stickers.begin(), stickers.end(), *current); found != stickers.end())
      at = (((found - stickers.begin()) + step) % count + count) % count;
  return stickers[static_cast<size_t>(at)];
}

void ZazezController::stepSticker(int step) {
  auto group = stickerGroup();
  if (!group) return;
  auto next = steppedSticker(group->stickers, settings.stickerID, step);
  if (!next) return;
  settings.stickerID = next;
  desktop_.defaults.setText("sticker", *next);
  canvas_->model.stickerID = next;
  Sounds::play("tick", step, 0.5);
  arrangePanels();
}

void ZazezController::startStencils() {
  canvas_->model.onStepSticker = [this](int step) { stepSticker(step); };
}

}  // namespace shell
