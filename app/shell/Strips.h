// Strips: the stencil strip and the sticker strip beside the zazez: their panels, what a click or
// wheel on them does, and the sticker strip's scroll and the spring of the sticker chosen. The
// controller owns it and calls in.
//
// What it needs from the controller: the panels, the stored settings (the sticker and group in
// hand are stored through its setters), the panel's state (the tool in hand) and its colour, the stencil's
// setters and picks, the sticker group in hand, the canvas's pick keys, and the clock.
#pragma once

#include <QObject>
#include <optional>
#include <string>

#include "app/storedsettings/StoredSettings.h"

namespace look {
struct StickerStrip;
}

namespace shell {

class ZazezController;

class Strips : public QObject {
 public:
  explicit Strips(ZazezController& zazez);

  // The strips' panels and the canvas's pick keys; run by start once the panels exist.
  void start();
  void pickSticker(const std::string& id);
  // A tab of the sticker strip: that group is in hand from now on.
  void pickStickerGroup(const std::string& name);
  look::StickerStrip stickerStrip() const;
  // How far `id` stands out as chosen now, 0…1 (over it while springing).
  double stickerLift(const std::string& id) const;

 private:
  // The chosen sticker springs out, `leaving` back.
  void springSticker(const std::optional<std::string>& leaving);

  ZazezController& zazez_;
  double scroll_ = 0, tabScroll_ = 0;
  QObject* scrolling_ = nullptr;  // the running scroll to the chosen sticker
  // The chosen sticker springs out, the one before back, from `sprungAt_` on the clock.
  std::optional<std::string> leaving_;
  double sprungAt_ = -1e9;
  QObject* springing_ = nullptr;     // redisplays while the spring moves
  std::optional<DrawingTool> tool_;  // the tool when the strips last looked
};

}  // namespace shell
