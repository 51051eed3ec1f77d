// The notice after a file was saved, and sounds played a moment later.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace look {

class LookState;

// Shows the file's folder with the file selected through the desktop's file manager, else
// opens the folder.
void revealInFolder(const std::string& path);

// The thunk, the reaction and a hint naming the saved file with a way to show it in its folder.
void showSaved(LookState& look, const std::string& path,
               std::function<void(const std::string&)> reveal = revealInFolder);

// Plays `effect` `delay` seconds from now, never before the next turn of the event loop.
void playSoundLater(std::string effect, double delay, std::function<void(std::string_view)> play = nullptr);

}  // namespace look
