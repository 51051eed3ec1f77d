// Hooks any part of the application calls after sending the user elsewhere: something opened in
// another application, or a folder or file shown in the file manager. The delegate points them at
// the controller for the run.
#pragma once

#include <functional>

namespace shell {

inline std::function<void()> openedOutsideHook;
inline std::function<void()> finderShownHook;

}  // namespace shell
