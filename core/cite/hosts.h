// The outside hosts the citation code recognises, and our own open links. Each is named once here;
// the application's link handling uses the same constants.
#pragma once

#include <string_view>

namespace core::cite::hosts {

inline constexpr std::string_view kDoi = "doi.org";  // the DOI resolver
inline constexpr std::string_view kArxiv = "arxiv.org";
inline constexpr std::string_view kReadwise = "readwise.io";
// The maker's site, and the two forms of a link that opens a workspace's sheet.
inline constexpr std::string_view kMaker = "vovadavare.app";
inline constexpr std::string_view kWebOpenLink = "https://vovadavare.app/open";
inline constexpr std::string_view kAppOpenLink = "vovadavare://open";

}  // namespace core::cite::hosts
