// What kind of desktop session the application runs in. The application always talks X (under
// Wayland through XWayland), so Qt's platform name cannot tell.
#pragma once

namespace platform {

// Whether our X connection hears every key, whichever window has the focus: on an X11 session,
// not under Wayland, where XWayland passes keys only to the focused window. Read from
// XDG_SESSION_TYPE; without one, WAYLAND_DISPLAY tells.
bool hearsEveryKey();

}  // namespace platform
