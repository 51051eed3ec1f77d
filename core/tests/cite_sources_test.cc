// Arxiv versions dropped from ids, and the links citations treat apart (Readwise, Obsidian notes).
#include <gtest/gtest.h>

#include <string>

#include "core/cite/links.h"
#include "core/cite/sources.h"

namespace cite_sources_test {

namespace links = core::cite::links;

TEST(CiteSources, WithoutVersion) {
  // What goes is a final lower-case "v" with at least one digit after it. A lone "v" or a capital
  // "V2" stays, and "v12", being nothing but a version, leaves an empty id.
  const std::pair<const char*, const char*> cases[] = {
      {"2101.01234v12", "2101.01234"},
      {"2101.01234", "2101.01234"},
      {"2101.01234V2", "2101.01234V2"},
      {"v12", ""},
      {"2101.01234v", "2101.01234v"},
      {"hep-th/9901001v1", "hep-th/9901001"},
      {"", ""},
  };
  for (const auto& [id, bare] : cases) EXPECT_EQ(core::cite::sources::without_version(id), bare) << id;
}

TEST(CiteSources, ReadwiseLinks) {
  // The host is compared without regard to case, and subdomains count. The match must begin at a
  // dot or at the start of the host, which rules out "notreadwise.io", and a name in the query or
  // without a scheme doesn't count.
  const std::pair<const char*, bool> cases[] = {
      {"https://readwise.io/bookreview/1", true},  {" https://Read.READWISE.io/x ", true},
      {"https://notreadwise.io/", false},          {"readwise.io", false},
      {"https://example.com/?readwise.io", false},
  };
  for (const auto& [link, yes] : cases) EXPECT_EQ(links::is_readwise(link), yes) << link;
}

TEST(CiteSources, ObsidianNoteLinks) {
  // The open form needs a non-empty vault and file, in either order, and one filled vault is
  // enough when the key is repeated. The vault form needs a vault and a note path, both non-empty,
  // and %2F parts them as well as a slash does.
  const std::pair<const char*, bool> cases[] = {
      {"obsidian://open?vault=Notes&file=Ideas%2FToday", true},
      {" OBSIDIAN://open?file=a&vault=b ", true},
      {"obsidian://open?vault=Notes", false},
      {"obsidian://open?vault=&file=a", false},
      {"obsidian://open?vault=a&vault=&file=b", true},
      {"obsidian://vault/Notes/Today", true},
      {"obsidian://vault/Notes%2FToday", true},
      {"obsidian://vault/Notes", false},
      {"obsidian://vault/Notes/", false},
      {"obsidian://vault//Today", false},
      {"obsidian://search?query=x", false},
      {"https://open?vault=a&file=b", false},
      {"not a link", false},
  };
  for (const auto& [text, yes] : cases) EXPECT_EQ(links::is_obsidian_note(text), yes) << text;
}

}  // namespace cite_sources_test
