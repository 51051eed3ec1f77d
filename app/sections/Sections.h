// The settings window's sections: their stored names, sidebar titles, which are listed while their
// service is switched off, and which content the window shows for the one asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class Defaults;
}

namespace settings {

enum class Section : int {
  zazez,
  stickers,
  drawing,
  folder,
  account,
  sync,
  web,
  extensions,
  zotero,
  obsidian,
  readwise,
  ai,
  about,
};

// Every section in sidebar order.
const std::vector<Section>& allSections();
std::string_view rawValue(Section section);
std::optional<Section> sectionFromRaw(std::string_view raw);
// The symbol drawn before the sidebar title ("bag", "globe" …).
std::string_view sidebarSymbol(Section section);
// "Zazez", "Workspaces", "Publish", "MCP AI", or the raw value capitalised.
std::string sidebarTitle(Section section);

// The window's copies of the service switches, read once per fresh view.
struct Switches {
  bool zoteroOn = true, obsidianOn = true, readwiseOn = false, aiAppsOn = true, analyticsOn = false;
  // Absent, or not a Boolean: Zotero, Obsidian and the AI apps on; Readwise and sharing off.
  static Switches read(const shell::Defaults& defaults);
};

// The rows of the sidebar: every section, a service's only while it is switched on.
std::vector<Section> sidebar(const Switches& on);
// What the window shows for `asked`: a switched-off service's section shows Extensions.
Section shownFor(Section asked, const Switches& on);

}  // namespace settings
