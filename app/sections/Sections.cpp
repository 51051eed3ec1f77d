/*
 * Describes the settings sections: their stored names, titles, symbols and order, and which of
 * them are shown. A section's number serves as the index into both tables, so the enum, kRaw and
 * the symbols must keep one order. Switches read from the stored defaults decide through switchOf
 * whether a section is listed, and both sidebar and shownFor follow that answer.
 */
#include "app/sections/Sections.h"

#include <array>
#include <cctype>

#include "app/storedsettings/Defaults.h"

namespace settings {
namespace {

constexpr std::array<std::string_view, 13> kRaw = {"zazez",    "stickers", "drawing",    "folder", "account",
                                                   "sync",     "web",      "extensions", "zotero", "obsidian",
                                                   "readwise", "ai",       "about"};

// The switch a service's section hangs on; none for the sections always there.
const bool* switchOf(Section section, const Switches& on) {
  switch (section) {
    case Section::zotero:
      return &on.zoteroOn;
    case Section::obsidian:
      return &on.obsidianOn;
    case Section::readwise:
      return &on.readwiseOn;
    case Section::ai:
      return &on.aiAppsOn;
    default:
      // Null means the section has no switch and is always listed. Other results point into the
      // caller's Switches, so they must not outlive it.
      return nullptr;
  }
}

}  // namespace

const std::vector<Section>& allSections() {
  // Built on first use and kept for the whole run, so the returned reference stays valid.
  static const std::vector<Section> all = [] {
    std::vector<Section> list;
    for (size_t i = 0; i < kRaw.size(); ++i) list.push_back(static_cast<Section>(i));
    return list;
  }();
  return all;
}

std::string_view rawValue(Section section) { return kRaw[static_cast<size_t>(section)]; }

std::string_view sidebarSymbol(Section section) {
  static constexpr std::array<std::string_view, 13> symbols = {
      "bag",        "face.smiling",          "pencil.and.scribble",
      "folder",     "person.crop.circle",    "arrow.triangle.2.circlepath",
      "globe",      "puzzlepiece.extension", "books.vertical",
      "diamond",    "highlighter",           "sparkles",
      "info.circle"};
  return symbols[static_cast<size_t>(section)];
}

// The match is exact: "web" gives the section numbered 6, while "Web" or an unknown name gives
// none.
std::optional<Section> sectionFromRaw(std::string_view raw) {
  for (size_t i = 0; i < kRaw.size(); ++i)
    if (kRaw[i] == raw) return static_cast<Section>(i);
  return std::nullopt;
}

std::string sidebarTitle(Section section) {
  switch (section) {
    case Section::folder:
      return "Workspaces";
    case Section::web:
      return "Publish";
    case Section::ai:
      return "MCP AI";
    default: {
      std::string title(rawValue(section));
      // toupper needs a value in unsigned char's range, hence the cast. Names in kRaw must not be
      // empty; "zotero" becomes "Zotero".
      title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
      return title;
    }
  }
}

// Fallbacks apply only where no value is stored, so a stored false stays false. The key for
// aiAppsOn is "agentServer", and analyticsOn hides no section.
Switches Switches::read(const shell::Defaults& defaults) {
  Switches on;
  on.zoteroOn = defaults.boolean("zoteroOn").value_or(true);
  on.obsidianOn = defaults.boolean("obsidianOn").value_or(true);
  on.readwiseOn = defaults.boolean("readwiseOn").value_or(false);
  on.aiAppsOn = defaults.boolean("agentServer").value_or(true);
  on.analyticsOn = defaults.boolean("analyticsOn").value_or(false);
  return on;
}

// Keeps the order of allSections. With nothing stored, only readwise is off, which leaves 12 of
// the 13 rows.
std::vector<Section> sidebar(const Switches& on) {
  std::vector<Section> rows;
  for (auto section : allSections())
    if (const bool* gate = switchOf(section, on); !gate || *gate) rows.push_back(section);
  return rows;
}

Section shownFor(Section asked, const Switches& on) {
  const bool* gate = switchOf(asked, on);
  // Extensions has no switch, so the fallback is itself always in the sidebar.
  return gate && !*gate ? Section::extensions : asked;
}

}  // namespace settings
