// Which of our windows X gives the keys to. Qt delivers keys to the window it last took the focus
// for, which under some window managers stays another of ours after a new window of ours took X's
// focus (openbox, with the welcome tour opened from the settings).
#pragma once

#include <functional>

class QWidget;

namespace platform {

// Our shown top-level widget whose window holds X's input focus; none off X, or when X gives the
// keys to no window of ours. Replaced by tests.
std::function<QWidget*()>& keysWindow();

}  // namespace platform
