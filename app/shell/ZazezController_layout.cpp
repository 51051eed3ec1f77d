// The controller's layout: where the panels stand, the rest, the away alphas and the keyboard.
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "app/canvas/CanvasView.h"
#include "app/look/LookState.h"
#include "app/look/PanelViews.h"
#include "app/look/ToolArt.h"
#include "app/lookvalues/Look.h"
#include "app/panels/Panels.h"
#include "app/platform/Desktop.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"

namespace shell {

PanelPlace ZazezController::place() const {
  return {settings_.theme,    settings_.zazezSize, settings_.edge,       settings_.along,
          slide_->openness(), slide_->rest(),      state_.visibleFrame()};
}

void ZazezController::applyAway() { slide_->applyAway(); }

void ZazezController::placeEdgePieces() {
  if (!panels_) return;
  Point k = keychainPoint(place());
  // The chain stays put on screen while its window follows the pull, so it swings.
  Rect was = panels_->frame(Panel::keychain);
  if (was.w > 0) look().keychain.shift(k.x - 130 - was.x, k.y - 130 - was.y);
  panels_->setFrame(Panel::keychain, {k.x - 130, k.y - 130, 260, 260});
  auto frames = edgePieceFrames(place());
  const std::pair<EdgePiece, Panel> tabs[] = {{EdgePiece::stack, Panel::stack},
                                              {EdgePiece::archive, Panel::archiveEdge},
                                              {EdgePiece::search, Panel::searchEdge}};
  std::vector<Panel> front{Panel::keychain};
  for (auto [piece, panel] : tabs) {
    auto it = frames.find(piece);
    if (it == frames.end()) continue;
    panels_->setFrame(panel, it->second);
    front.push_back(panel);
  }
  // The hint line stays over them: on the top edge it crosses the stack and the archive's tab.
  if (panels_->isVisible(Panel::hint)) front.push_back(Panel::hint);
  // Fronted together: during a slide their order stays, so no window is raised.
  panels_->orderFront(front);
}

look::Colour ZazezController::toolColour() const {
  if (state_.tool() == DrawingTool::stencil && settings_.stencilColor) return *settings_.stencilColor;
  auto pen = state_.tool() == DrawingTool::stencil ? std::optional(settings_.lastPen) : state_.tool();
  if (!pen) return settings_.color;
  if (*pen == DrawingTool::pencil)
    return settings_.theme == ZazezTheme::afterSchool ? look::colours::pencilGraphite : settings_.color;
  if (*pen == DrawingTool::highlighter) return settings_.highlighterColor;
  return settings_.color;
}

void ZazezController::arrangePanels() {
  refreshRest();
  if (state_.tool() && isPen(*state_.tool()) && settings_.lastPen != *state_.tool()) {
    settings_.lastPen = *state_.tool();
    desktop_.defaults.setText("lastPen", rawValue(*state_.tool()));
  }
  auto& model = canvasCommands();
  model.setTool(state_.tool());
  model.setHandOut(state_.handOut());
  auto ink = toolColour();
  model.setColor(QColor::fromRgbF(float(ink.r), float(ink.g), float(ink.b), float(ink.a)));
  // The colour swatches and colour steps of the sheet offer the inks of the theme in use.
  std::vector<QColor> inks;
  for (const auto& c : look::inks(settings_.theme)) inks.push_back(look::qcolour(c));
  canvas_->model.setPalette(std::move(inks));
  if (model.dotGrid() != settings_.dotGrid) {
    model.setDotGrid(settings_.dotGrid);
    model.redrawAll();
  }
  model.setInkSize(settings_.inkSize == InkSize::fine   ? 0.55
                   : settings_.inkSize == InkSize::bold ? 1.8
                                                        : 1.0);
  // What the stencil and the sticker tool put down.
  model.setStencilShape(settings_.stencilShape);
  model.setStencilFill(settings_.stencilFill);
  model.setStencilPen(lastPenTool());
  // With the stickers in hand there is always one to stick, while the group in hand has any.
  if (state_.tool() == DrawingTool::sticker) {
    auto* library = canvas::StickerLibrary::shared();
    if (!settings_.stickerID || !library || library->image(*settings_.stickerID).isNull()) {
      auto group = stickerGroup();
      settings_.stickerID =
          group && !group->stickers.empty() ? std::optional(group->stickers.front()) : std::nullopt;
    }
  }
  model.placeStickerID(settings_.stickerID);
  if (!panels_) return;
  const Rect& V = state_.visibleFrame();
  if (slide_->isOpen()) {
    if (state_.tool()) state_.setAwayForWindow(false);
    if (state_.tool() && state_.steppedBack()) {
      // Taking a tool after a step back brings back the side panels that were open then.
      state_.setSteppedBack(false);
      if (desktop_.defaults.boolean("layersOpen").value_or(false)) showLayers();
      if (desktop_.defaults.boolean("sheetsOpen").value_or(false)) openSheets();
    }
    setShownAlpha(state_.tool() ? 1 : (state_.attaching() ? 0.08 : 0.55));
    panels_->setFrame(Panel::overlay, state_.screenFrame());
    panels_->setIgnoresMouse(Panel::overlay, !state_.tool());
    escapes_.stopGrace();
    if (state_.tool()) {
      focusKeyPanel();
    } else if (panels_->isVisible(Panel::key)) {
      // A second Escape may follow the one that put the tool away: the keyboard stays until the
      // double Escape has had its chance.
      escapes_.afterGrace([this] {
        if (!state_.tool()) giveKeyboardBack();
      });
    }
    canvasCommands().setShown(true);
    // Stepped back for a window of ours, or faded for a file dialog of ours, the sheet stands behind.
    panels_->setLevel(Panel::overlay, state_.steppedBack() || state_.attaching() ? 0 : 25);
    // Without a compositor and before the desktop's picture is there, the sheet would show black.
    if (backdrop_->sheetShowable())
      panels_->orderFront(Panel::overlay);
    else
      panels_->orderOut(Panel::overlay);
    panels_->setFrame(Panel::hint, hintFrame(V, look::hintLineWidth(look())));
    panels_->orderFront(Panel::hint);
    if (state_.tool() == DrawingTool::stencil) {
      panels_->setFrame(Panel::stencil, {V.midX() - 424, V.maxY() - 140, 848, 80});
      panels_->orderFront(Panel::stencil);
    } else {
      panels_->orderOut(Panel::stencil);
    }
    if (state_.tool() == DrawingTool::sticker) {
      panels_->setFrame(Panel::sticker, {V.midX() - 300, V.maxY() - 164, 600, 104});
      panels_->orderFront(Panel::sticker);
    } else {
      panels_->orderOut(Panel::sticker);
    }
    refreshRestingLabel();
  } else {
    state_.setSteppedBack(false);
    state_.setAwayForWindow(false);
    showCheatSheet(false);
    panels_->orderOut(Panel::overlay);
    canvasCommands().setShown(false);
    giveKeyboardBack();
    for (auto p :
         {Panel::hint, Panel::viewControls, Panel::stencil, Panel::sticker, Panel::layers, Panel::pads})
      panels_->orderOut(p);
    refreshRestingLabel();
  }
  side_->arrangePad();
  welcome_->placeQuestPanel();
  canvas_->update();
  canvasCommands().watchReach();
  Q_EMIT changed();
}

void ZazezController::giveKeyboardBack() {
  if (panels_) panels_->orderOut(Panel::key);
  state_.setHasKeyboard(false);
  canvasCommands().setHasKeyboard(false);
  applyAway();
  if (auto other = standing_->lastOtherApp(); other && !state_.steppedBack() && !state_.attaching())
    desktop_.windows.activate(*other);
}

void ZazezController::screenParametersChanged(const Rect& visible, const Rect& whole) {
  state_.setFrames(visible, whole);
  closeSheets(true);
  if (panels_) {
    panels_->setFrame(Panel::zazez, zazezFrame());
    panels_->setFrame(Panel::overlay, state_.screenFrame());
    canvas_->syncGeometry();
  }
  placeEdgePieces();
  arrangePanels();
}

}  // namespace shell
