// The stencil's shape and fill and the sticker in hand: picked from their strips, by the number
// keys and the scroll wheel on the canvas, and kept across launches.
#include <filesystem>

#include "app/canvas/CanvasView.h"
#include "app/shell/Defaults.h"
#include "app/shell/ZazezController.h"

namespace shell {

namespace {

constexpr StencilShape kShapes[] = {StencilShape::square, StencilShape::diamond, StencilShape::circle,
                                    StencilShape::arrow,  StencilShape::line,    StencilShape::triangle,
                                    StencilShape::star,   StencilShape::bubble,  StencilShape::area};

}  // namespace

void ZazezController::pickShape(StencilShape shape) {
  setStencilShape(shape);
  std::string name(rawValue(shape));
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Telemetry::send("stencil_shape_picked", {{"shape", name}});
  Sounds::play("tick", 0, 1);
  if (shape == StencilShape::area) toolHint();
  arrangePanels();
}

void ZazezController::pickShapeAt(int position) {
  if (position < 0 || position >= static_cast<int>(std::size(kShapes))) return;
  pickShape(kShapes[position]);
}

void ZazezController::stepFill() {
  if (!settings.stencilFill)
    setStencilFill(ShapeFill::hatch);
  else if (*settings.stencilFill == ShapeFill::hatch)
    setStencilFill(ShapeFill::wash);
  else
    setStencilFill(std::nullopt);
  Sounds::play("tick", 0, 1);
  arrangePanels();
}

std::optional<StickerGroup> ZazezController::stickerGroup() const {
  const auto& groups = StickerLibrary::shared().groups;
  if (groups.empty()) return std::nullopt;
  if (settings.stickerGroupID)
    for (const auto& group : groups)
      if (std::filesystem::path(group.folder).filename().string() == *settings.stickerGroupID) return group;
  return groups.front();
}

void ZazezController::pickSticker(const std::string& id) {
  Telemetry::send("sticker_picked");
  settings.stickerID = id;
  desktop_.defaults.setText("sticker", id);
  Sounds::play("tick", 0, 1);
  arrangePanels();
}

void ZazezController::pickStickerAt(int position) {
  auto group = stickerGroup();
  if (!group || position < 0 || position >= static_cast<int>(group->stickers.size())) return;
  pickSticker(group->stickers[static_cast<size_t>(position)]);
}

void ZazezController::stepSticker(int step) {
  auto group = stickerGroup();
  if (!group || group->stickers.empty()) return;
  auto count = static_cast<long>(group->stickers.size());
  long at = 0;
  auto found = std::find(group->stickers.begin(), group->stickers.end(), settings.stickerID.value_or(""));
  if (settings.stickerID && found != group->stickers.end())
    at = (((found - group->stickers.begin()) + step) % count + count) % count;
  settings.stickerID = group->stickers[static_cast<size_t>(at)];
  desktop_.defaults.setText("sticker", *settings.stickerID);
  Sounds::play("tick", step, 0.5);
  arrangePanels();
}

void ZazezController::startStencils() {
  auto& model = canvas_->model;
  model.onPickShape = [this](int position) { pickShapeAt(position); };
  model.onStepFill = [this] { stepFill(); };
  model.onPickSticker = [this](int position) { pickStickerAt(position); };
  model.onStepSticker = [this](int step) { stepSticker(step); };
}

}  // namespace shell
