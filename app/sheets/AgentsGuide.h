// AGENTS.md: the guide for agents and other programs at the top of a workspace folder. It is
// written whenever a folder becomes the current workspace's, and kept current until the user takes
// it over by deleting its first line, the marker.
#pragma once

#include <string>
#include <string_view>

namespace sheets {

// The guide's first line.
inline constexpr std::string_view kGuideMarker =
    "<!-- Written by Vovadavare. Delete this line to keep your own changes. -->";

// The guide as written, naming `executable` in its set-up command.
std::string agentsGuide(std::string_view executable);
// The path of this process's executable; the installed one when the system won't say.
std::string thisExecutable();
// `path` as one word of a shell command: between double quotes, or between single quotes when it
// holds a character the shell reads inside double quotes.
std::string shellWord(std::string_view path);
// Writes `folder`/AGENTS.md unless a file there does not begin with the marker, is not UTF-8, or
// already equals the guide. Failures are dropped.
void writeAgentsGuide(const std::string& folder, std::string_view executable = thisExecutable());

}  // namespace sheets
