// Showing a file or folder in the user's file manager.
#pragma once

#include <string>

namespace platform {

// Selects `path` in a file manager window through org.freedesktop.FileManager1, else opens the
// folder that holds it. False when neither could be asked.
bool showInFolder(const std::string& path);

}  // namespace platform
