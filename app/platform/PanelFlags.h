// The window flags of every window of ours that floats at the screen's edge or over it (the panels,
// the export panel, the quest card). Window managers frame what they manage, and several (twm among
// them) read neither the Motif hints nor the freedesktop window types that would ask them not to:
// these windows are left unmanaged (override-redirect), so no manager frames, moves or lists them.
// They raise themselves and take the keyboard themselves where they need it.
#pragma once

#include <Qt>

namespace platform {

inline Qt::WindowFlags panelWindowFlags() {
  return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
}

}  // namespace platform
