/*
 * Every change starts with the old hot key released, so a new recording state takes hold only once
 * apply runs again.
 */
#include "app/shell/OpenKeyGrab.h"

#include "app/platform/Desktop.h"

namespace shell {

void OpenKeyGrab::apply(OpenKey key, const std::optional<Shortcut>& shortcut, std::function<void()> press) {
  hotKeys_.release();
  tap_ = DoubleTap(key);
  // Stays false when the key needs no grab and while recording.
  taken_ = false;
  if (recording_) return;  // nothing is grabbed: the recorder takes every key
  if (key == OpenKey::optionSpace)
    taken_ = !hotKeys_.grab(49, 2048, std::move(press));
  else if (key == OpenKey::custom && shortcut)
    taken_ = !hotKeys_.grab(shortcut->keyCode, shortcut->modifiers, std::move(press));
}

bool OpenKeyGrab::setRecording(bool recording) {
  if (recording == recording_) return false;
  recording_ = recording;
  return true;
}

}  // namespace shell
