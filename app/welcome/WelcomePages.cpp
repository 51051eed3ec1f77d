/*
 * Works out the welcome's pages from its arguments alone: footer() builds the visible list and
 * reads the current page's neighbours off it, so dots, Back and forward agree.
 */
#include "app/welcome/WelcomePages.h"

#include <algorithm>

namespace welcome {

std::string_view pageName(Page page) {
  switch (page) {
    case Page::hello:
      return "hello";
    case Page::folder:
      return "folder";
    case Page::keys:
      return "keys";
    case Page::look:
      return "look";
  }
  return "hello";
}

Page startingPage(std::optional<long long> stored) {
  if (!stored || *stored < 0 || *stored > 3) return Page::hello;
  return static_cast<Page>(*stored);
}

std::vector<Page> visiblePages(Page current, bool asks) {
  std::vector<Page> pages{Page::hello, Page::folder};
  if (asks || current == Page::keys) pages.push_back(Page::keys);
  pages.push_back(Page::look);
  return pages;
}

Footer footer(Page current, bool asks) {
  auto pages = visiblePages(current, asks);
  auto at = std::find(pages.begin(), pages.end(), current);
  size_t index = at == pages.end() ? 0 : size_t(at - pages.begin());
  // On look with asks false the list is hello, folder, look: 3 dots, current 2, back to folder, no
  // forward, last set. A page not in the list counts as index 0.
  Footer f;
  f.dots = pages.size();
  f.current = index;
  if (index > 0) f.back = pages[index - 1];
  if (index + 1 < pages.size())
    f.forward = pages[index + 1];
  else
    f.last = true;
  return f;
}

std::string_view forwardTitle(Page current) { return current == Page::hello ? "Show Me Around" : "Next"; }

}  // namespace welcome
