// What the application needs to know of folders a cloud service keeps in step: the name shown for
// a folder inside an application's iCloud Drive container, whether a service keeps a folder at
// all, and whether everything below one is present. Linux has no iCloud download states: apart
// from ".icloud" placeholders every item counts as present, and downloads start nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sheets {

// "iCloud Drive › App › sub › folders" for a folder in an app's iCloud container; none otherwise.
std::optional<std::string> cloudFolderName(const std::string& folder);
// Whether the folder's path (links resolved) lies in a known cloud folder.
bool isCloudSynced(const std::string& folder);
// Whether the item counts as present on this machine.
bool isDownloaded(const std::string& item);
// How many items below the folder count as missing; 0 when it can't be listed.
int missingDownloads(const std::string& folder);
// Asks for everything below the folder to be brought down; nothing to ask for here.
void startDownloads(const std::string& folder);
// Counts the missing items once a second until none is missing (true) or `limitSeconds` passed
// (false). `wait` sleeps a second between passes; the caller's loop keeps the thread responsive.
bool waitForDownloads(const std::string& folder, double limitSeconds, const std::function<double()>& now,
                      const std::function<void()>& waitASecond);

}  // namespace sheets
