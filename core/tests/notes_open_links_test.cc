/*
 * Exercises the building and reading of two families of links: those that open an Obsidian note
 * and the app's own links to a workspace, sheet or card. query_value is tested by itself first,
 * then the Obsidian builder and parser, then the app links, where a built link is read back into
 * the same ids. Expected values sit in tables, with an empty optional for a link that has to be
 * refused.
 */
#include "core/notes/open_links.h"

#include <gtest/gtest.h>

namespace core::notes {
namespace notes_open_links_test {

// Written in lower case on purpose of the tests below: the links they expect carry the same id in
// upper case, whatever case it was parsed from.
constexpr const char* kWorkspace = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr const char* kSheet = "0A1B2C3D-0000-4000-8000-00000000000B";

// The result is dereferenced unchecked, so the text has to be one that Uuid::parse accepts.
Uuid id(const char* text) { return *Uuid::parse(text); }

TEST(NotesOpenLinks, QueryValue) {
  struct Case {
    const char* query;
    const char* key;
    std::optional<std::string> value;
  };
  // The first of two equal keys wins, and the split is at the first "=", so "file=a=b" gives
  // "a=b". A plus sign stays a plus. Keys are percent-decoded before they are compared, but their
  // case counts. A broken escape such as %ZZ stays as written, while bytes that decode to no valid
  // UTF-8 become U+FFFD. A key without "=" has an empty value, which differs from a missing key.
  const Case cases[] = {
      {"vault=A&vault=B", "vault", "A"},
      {"file=a+b", "file", "a+b"},
      {"file=%E2%82%AC", "file", "\xE2\x82\xAC"},
      {"file=%ZZ&x=%4", "file", "%ZZ"},
      {"x=%4", "x", "%4"},
      {"file", "file", ""},
      {"&&file=", "file", ""},
      {"f%69le=x", "file", "x"},
      {"file=a=b", "file", "a=b"},
      {"file=%FF", "file", "\xEF\xBF\xBD"},
      {"", "file", std::nullopt},
      {"File=x", "file", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(query_value(c.query, c.key), c.value) << c.query;
}

TEST(NotesOpenLinks, ObsidianOpenUrlEncodesLikeUrllibQuote) {
  EXPECT_EQ(obsidian_open_url("My Vault", "Projects/Plan.md"),
            "obsidian://open?vault=My%20Vault&file=Projects%2FPlan");
  // The .md ending is dropped in either case; other endings, such as .markdown, are kept.
  EXPECT_EQ(obsidian_open_url("V", "Plan.MD"), "obsidian://open?vault=V&file=Plan");
  EXPECT_EQ(obsidian_open_url("V", "Plan.markdown"), "obsidian://open?vault=V&file=Plan.markdown");
  // Expected texts from Python's urllib.parse.quote(text, safe="").
  EXPECT_EQ(obsidian_open_url("a+b&c=d?#%\xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80~._-", "\xC3\x9Cn/x\t\x01"),
            "obsidian://open?vault=a%2Bb%26c%3Dd%3F%23%25%C3%A9%E2%82%AC%20%F0%9F%98%80~._-"
            "&file=%C3%9Cn%2Fx%09%01");
}

TEST(NotesOpenLinks, ParseOpenUrl) {
  struct Case {
    const char* link;
    std::optional<ObsidianNote> note;
  };
  // Scheme case, outer whitespace and the order of the parameters do not matter. A "#" after the
  // "?" belongs to the value, so the file is "Projects/Plan#x", while a fragment before the "?" is
  // skipped. In the path form the vault ends at the first slash and the rest is the file, which
  // may be empty; without that slash there is no note. The dotless i must not fold to an ASCII i.
  const Case cases[] = {
      {"OBSIDIAN://open?vault=V&file=F", ObsidianNote{"V", "F"}},
      {"  obsidian://open?file=F&vault=V \n", ObsidianNote{"V", "F"}},
      {"obsidian://open/?vault=V&file=F", ObsidianNote{"V", "F"}},
      {"obsidian://open?vault=My%20Vault&file=Projects%2FPlan#x",
       ObsidianNote{"My Vault", "Projects/Plan#x"}},
      {"obsidian://open#frag?vault=V&file=F", ObsidianNote{"V", "F"}},
      {"obsidian://vault/My%20Vault/Folder/Note", ObsidianNote{"My Vault", "Folder/Note"}},
      {"obsidian://vault/V/", ObsidianNote{"V", ""}},
      {"obsidian://vault/Only", std::nullopt},
      {"obsidian://vault", std::nullopt},
      {"obsidian://new?vault=V", std::nullopt},
      {"obsidian://open?vault=V", std::nullopt},
      {"obsidian://open?vault=&file=F", std::nullopt},
      {"obsidian://open?vault&file=F", std::nullopt},
      {"xobsidian://open?vault=V&file=F", std::nullopt},
      {"obsidian:open?vault=V&file=F", std::nullopt},
      {"obsıdian://open?vault=V&file=F", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_open_url(c.link), c.note) << c.link;
}

TEST(NotesOpenLinks, WebOpenLinkAndItsParts) {
  std::string base(web_open_address());
  // The address is checked by its two ends only, and the expectations below are built from it, so
  // they hold if the host changes.
  EXPECT_TRUE(base.starts_with("https://"));
  EXPECT_TRUE(base.ends_with("/open"));
  EXPECT_EQ(web_open_link(id(kWorkspace), std::nullopt),
            base + "?workspace=0A1B2C3D-0000-4000-8000-00000000000A");
  std::string both = web_open_link(id(kWorkspace), id(kSheet));
  EXPECT_EQ(both, base + "?workspace=0A1B2C3D-0000-4000-8000-00000000000A&sheet=" + kSheet);
  EXPECT_EQ(open_link_parts(both), (OpenLinkParts{id(kWorkspace), id(kSheet)}));

  // Each link is read twice, since the card id is found independently of workspace and sheet: a
  // link may have one, both or neither.
  struct Case {
    std::string link;
    std::optional<OpenLinkParts> parts;
    std::optional<Uuid> card;
  };
  const std::string sheet_only = std::string("vovadavare://open?sheet=") + kSheet;
  // Unlike the Obsidian links, the scheme here is case-sensitive and "open/" is refused. An id in
  // braces still parses, and one that does not parse counts as absent. In the last case substr(5)
  // takes "https" off the base, so the same address under plain http gives nothing.
  const Case cases[] = {
      {sheet_only, OpenLinkParts{std::nullopt, id(kSheet)}, std::nullopt},
      {"vovadavare://open?workspace=nonsense", std::nullopt, std::nullopt},
      {"vovadavare://opener", std::nullopt, std::nullopt},
      {"vovadavare://open", std::nullopt, std::nullopt},
      {"VOVADAVARE://open?sheet=" + std::string(kSheet), std::nullopt, std::nullopt},
      {"vovadavare://open/?sheet=" + std::string(kSheet), std::nullopt, std::nullopt},
      {"vovadavare://open?card={" + std::string(kSheet) + "}", std::nullopt, id(kSheet)},
      {base + "?card=" + kWorkspace + "&workspace=" + kWorkspace, OpenLinkParts{id(kWorkspace), std::nullopt},
       id(kWorkspace)},
      {base + "?card=x", std::nullopt, std::nullopt},
      {"http" + base.substr(5) + "?sheet=" + kSheet, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_link_parts(c.link), c.parts) << c.link;
    EXPECT_EQ(link_card_id(c.link), c.card) << c.link;
  }
}

}  // namespace notes_open_links_test
}  // namespace core::notes
