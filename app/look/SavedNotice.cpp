/*
 * Announces a saved file by sound, reaction and hint, and defers sounds with a one-shot timer.
 */
#include "app/look/SavedNotice.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>

#include "app/look/LookState.h"
#include "app/look/Reactions.h"
#include "app/platform/FileManager.h"
#include "app/sounds/Sounds.h"

namespace look {

void revealInFolder(const std::string& path) { platform::showInFileManager(path); }

void showSaved(LookState& look, const std::string& path, std::function<void(const std::string&)> reveal) {
  shell::Sounds::play("thunk", 0, 1);
  raiseReaction(look, "WARP!", Reaction::Kind::twinkle);
  std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
  // The action may run after this call has returned, so it holds its own path and callback; an
  // empty callback does nothing.
  look.zazez().showHint("Saved " + name, "Show in Folder", [path, reveal = std::move(reveal)] {
    if (reveal) reveal(path);
  });
}

void playSoundLater(std::string effect, double delay, std::function<void(std::string_view)> play) {
  if (!play) play = [](std::string_view e) { shell::Sounds::play(e, 0, 1); };
  // Seconds become whole milliseconds, 0.25 giving 250, and a negative delay counts as 0. The
  // lambda owns the name that the view passed to `play` points into.
  QTimer::singleShot(static_cast<int>(std::max(0.0, delay) * 1000),
                     [effect = std::move(effect), play = std::move(play)] { play(effect); });
}

}  // namespace look
