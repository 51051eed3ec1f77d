// The welcome's pages and its footer: which pages are visible, where Back and the forward button
// lead, and the page a stored number names. No drawing here.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace welcome {

enum class Page { hello = 0, folder = 1, keys = 2, look = 3 };

// "hello", "folder", "keys", "look".
std::string_view pageName(Page page);
// The stored "welcomePage": 0–3 names a page, anything else (none, negative, large) is hello.
Page startingPage(std::optional<long long> stored);

// The pages in order; keys only while the welcome asks for the permission or it is on screen.
std::vector<Page> visiblePages(Page current, bool asks);

struct Footer {
  std::optional<Page> back;     // where Back leads; none on the first page
  std::optional<Page> forward;  // where the forward button leads; none on the last page
  bool last = false;            // the last page: "Skip Quests" and "Start the Quests"
  size_t dots = 0, current = 0;
};
Footer footer(Page current, bool asks);
// "Show Me Around" on hello, "Next" elsewhere.
std::string_view forwardTitle(Page current);

}  // namespace welcome
