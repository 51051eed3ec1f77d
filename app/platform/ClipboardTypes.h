// The clipboard and drag types the panel reads and writes, as MIME types.
#pragma once

namespace platform::mime {

// Our own: copied things, a sticky note off the pad (its paper's name), an archived card (its
// folder's path).
inline constexpr const char* kClipping = "application/x-vovadavare-clipping";
inline constexpr const char* kStickyNote = "application/x-vovadavare-sticky-note";
inline constexpr const char* kArchivedCard = "application/x-vovadavare-archived-card";

inline constexpr const char* kPng = "image/png";
inline constexpr const char* kTiff = "image/tiff";
inline constexpr const char* kUriList = "text/uri-list";
inline constexpr const char* kGnomeFiles = "x-special/gnome-copied-files";
inline constexpr const char* kMozUrl = "text/x-moz-url";
inline constexpr const char* kText = "text/plain";
inline constexpr const char* kHtml = "text/html";
// The address of the page a selection was copied from.
inline constexpr const char* kChromiumSource = "chromium/x-source-url";
inline constexpr const char* kMozUrlPriv = "text/x-moz-url-priv";
inline constexpr const char* kMozCustom = "application/x-moz-custom-clipdata";

}  // namespace platform::mime
