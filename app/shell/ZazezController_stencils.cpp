// The sticker library, the stencil's and the sticker's picks, and stepping through the stickers of
// the group in hand with the scroll wheel on the canvas.
#include <QCoreApplication>
#include <QDir>
#include <algorithm>

#include "app/canvas/CanvasView.h"
#include "app/look/ToolStrips.h"
#include "app/sheetdrawing/Stencils.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"

namespace shell {

namespace {

// Shipped packs: share/vovadavare/stickers of the prefix, else those the program was given.
std::string shippedPacks(const std::string& given) {
  // Found relative to the program itself, so an installation moved to another prefix still finds
  // its packs. The canonical path removes the \"..\" and any links.
  QDir installed(QCoreApplication::applicationDirPath() + "/../share/vovadavare/stickers");
  if (installed.exists()) return installed.canonicalPath().toStdString();
  return given;
}

// A library of its own for each controller started: it borrows the controller's defaults and Trash.
void installLibrary(Defaults& defaults, platform::Trash& trash, const std::string& fallbackRoot,
                    const std::string& packs) {
  canvas::StickerPlaces places;
  // Asks for the workspace folder at each call, so a folder installed later is picked up. The
  // fallback is captured by value because this function outlives the string passed in.
  auto root = [fallbackRoot] {
    auto* zazez = sheets::ZazezFolder::shared();
    return zazez ? zazez->sharedBase() : fallbackRoot;
  };
  places.sharedRoot = root;
  places.stickers = [root] {
    if (auto* zazez = sheets::ZazezFolder::shared()) return zazez->sharedSubfolder("Stickers");
    // Only the fallback makes the directory here; mkpath also succeeds when it already exists.
    QDir().mkpath(QString::fromStdString(root() + "/Stickers"));
    return root() + "/Stickers";
  };
  places.loose = [] {
    auto* zazez = sheets::ZazezFolder::shared();
    // Empty when no workspace folder is installed, as the fallback root offers no scratch place.
    return zazez ? zazez->scratch() + "/Loose" : std::string();
  };
  places.sheetFile = [](const std::string& relative) { return sheets::Pictures::storeLookup(relative); };
  places.resources = shippedPacks(packs);
  canvas::StickerLibrary::install(
      std::make_unique<canvas::StickerLibrary>(defaults, trash, std::move(places)));
}

}  // namespace

std::optional<std::string> steppedSticker(const std::vector<std::string>& stickers,
                                          const std::optional<std::string>& current, int step) {
  if (stickers.empty()) return std::nullopt;
  auto count = static_cast<long>(stickers.size());
  long at = 0;  // a sticker not in the group starts it over, whichever way the step goes
  // The remainder of a negative number is negative in C++, so count is added and the remainder
  // taken again. With 3 stickers, stepping -1 from the first gives -1, then 2, which is the last;
  // stepping +1 from the last gives 3 % 3 = 0.
  if (current)
    if (auto found = std::find(stickers.begin(), stickers.end(), *current); found != stickers.end())
      at = (((found - stickers.begin()) + step) % count + count) % count;
  return stickers[static_cast<size_t>(at)];
}

void ZazezController::stepSticker(int step) {
  // With no group, or an empty one, the wheel changes nothing and makes no sound.
  auto group = stickerGroup();
  if (!group) return;
  auto next = steppedSticker(group->stickers, settings_.stickerID, step);
  if (!next) return;
  // Stored before the canvas is told, so both hold the same sticker when the panels are arranged.
  storeSticker(*next);
  canvasCommands().placeStickerID(next);
  Sounds::play("tick", step, 0.5);
  arrangePanels();
}

void ZazezController::startStencils() {
  // The canvas reports only the step; which sticker it leads to is decided here from the group in
  // hand.
  canvasCommands().hooks().onStepSticker = [this](int step) { stepSticker(step); };
}

void ZazezController::startStickerLibrary() {
  installLibrary(desktop_.defaults, desktop_.trash, desktop_.zazezFolder, desktop_.stickerPacks);
  auto* library = canvas::StickerLibrary::shared();
  // It borrows our defaults and Trash, so it goes with us.
  connect(this, &QObject::destroyed, [library] {
    // Cleared only if it is still the library installed here. A controller started later may have
    // put its own in place, and that one must stay.
    if (canvas::StickerLibrary::shared() == library) canvas::StickerLibrary::install(nullptr);
  });
}

void ZazezController::pickShape(StencilShape shape) {
  setStencilShape(shape);
  Telemetry::send("stencil_shape_picked", {{"shape", std::string(rawValue(shape))}});
  Sounds::play("tick", 0, 1);
  // Only the area shape brings up the tool hint.
  if (shape == StencilShape::area) toolHint();
  arrangePanels();
}

void ZazezController::pickShapeNumber(int position) {
  // A position past the last shape, or a negative one, is ignored. The sign is tested first
  // because a negative number cast to size_t becomes huge.
  auto shapes = canvas::allStencilShapes();
  if (position >= 0 && static_cast<size_t>(position) < shapes.size())
    pickShape(shapes[static_cast<size_t>(position)]);
}

std::optional<canvas::StickerGroup> ZazezController::stickerGroup() const {
  auto* library = canvas::StickerLibrary::shared();
  if (!library || library->groups().empty()) return std::nullopt;
  const auto& groups = library->groups();
  // A stored group that no longer exists, such as one whose folder was removed, falls through to
  // the first group. The empty case has already returned, so front() has something to give.
  if (settings_.stickerGroupID)
    for (const auto& g : groups)
      if (g.id() == *settings_.stickerGroupID) return g;
  return groups.front();
}

void ZazezController::pickStickerNumber(int position) {
  auto group = stickerGroup();
  // The group may hold fewer stickers than there are positions to press, so one beyond its end
  // does nothing.
  if (!group || position < 0 || static_cast<size_t>(position) >= group->stickers.size()) return;
  pickSticker(group->stickers[static_cast<size_t>(position)]);
}

look::StickerStrip ZazezController::stickerStrip() const { return strips_->stickerStrip(); }

}  // namespace shell
