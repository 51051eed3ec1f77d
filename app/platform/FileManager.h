// Showing a folder or file in the desktop's file manager.
#pragma once

#include <string>

namespace platform {

// Selects `path` in a file manager window through org.freedesktop.FileManager1; without one,
// opens the folder itself (or the file's folder) with the desktop's default handler.
void showInFileManager(const std::string& path);

}  // namespace platform
