/*
 * Checks how a cited thing is reduced to one identity string, so that the same source met twice
 * counts as one. A link is first tidied into a key, and tagged tokens such as a DOI are cut out of
 * the detail text; sources::identity chooses between these. Identities::of_things then goes over
 * all things and builds a table from such plain identities to stronger ones, such as a Zotero key.
 * Identities::of needs that finished table, so it has to be built from the whole list before the
 * first thing is looked up.
 */
#include "core/cite/identities.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/cite/quotes.h"
#include "core/cite/record.h"
#include "core/convert.h"
#include "core/records/sheet.h"

namespace core::cite {
namespace cite_identities_test {

using O = std::optional<std::string>;
using V = std::optional<std::string_view>;

TEST(SourceIdentities, LinkKeys) {
  const std::pair<const char*, O> cases[] = {
      {"HTTPS://WWW.Example.COM:8080/a/b/?utm_source=x&id=3&ref=y#frag", "example.com/a/b?id=3"},
      {"https://example.com/p?utm_a=1&gclid=2&fbclid=3&si=4&ref", "example.com/p"},
      {"https://example.com/", "example.com"},
      {"  http://user:pw@www.www.example.com///  ", "www.example.com"},
      {"https://example.com/a%2Fb//", "example.com/a%2Fb"},
      {"https://example.com/?&&a=1&&x", "example.com?a=1&x"},
      {"https://example.com/p?refX=1&Ref=2&UTM_x=3", "example.com/p?refX=1&Ref=2&UTM_x=3"},
      {"https://b\xC3\xBC"
       "cher.de/x",
       "xn--bcher-kva.de/x"},
      {"https://example.com/caf%C3%A9?q=%20", "example.com/caf%C3%A9?q=%20"},
      {"mailto:a@b.c", std::nullopt},
      {"not a link", std::nullopt},
  };
  for (const auto& [link, key] : cases) EXPECT_EQ(links::tidy(link), key) << link;
}

TEST(SourceIdentities, Tagged) {
  // The token runs from the tag to the next white space, a no-break space included, or to a middle
  // dot. The tag is matched with its case. A space right after it leaves an empty token, which
  // counts as none.
  const std::tuple<const char*, V, O> cases[] = {
      {"doi:", "doi:10.1234/x \u00B7 2021", "10.1234/x"},
      {"doi:", "doi:10.1234/x\u00B72021", "10.1234/x"},
      {"doi:", "see doi:10.1/x\u00A0more", "10.1/x"},
      {"doi:", "doi:", std::nullopt},
      {"doi:", "doi: 10.1234/x", std::nullopt},
      {"doi:", "doi: x doi:10.1/y", std::nullopt},  // later occurrences are not tried
      {"arXiv:", "arxiv:2101.01234", std::nullopt},
      {"arXiv:", "arXiv:2101.01234\tv", "2101.01234"},
      {"doi:", std::nullopt, std::nullopt},
  };
  for (const auto& [tag, text, token] : cases)
    EXPECT_EQ(sources::tagged(tag, text), token) << text.value_or("-");
}

TEST(SourceIdentities, Identity) {
  // A DOI in the detail beats an arXiv link, but an empty "doi:" does not block one. DOIs are
  // decoded and put in lower case. An arXiv version is cut only after a small "v": "v3" goes,
  // while "V2" stays and merely becomes "v2". A link that holds neither falls back to its tidied
  // key.
  const std::tuple<V, V, O> cases[] = {
      {std::nullopt, "arXiv:2101.01234v3", "arxiv:2101.01234"},
      {"https://arxiv.org/abs/2101.01234", "doi:10.1000/ABC", "doi:10.1000/abc"},
      {"https://doi.org/10.1000%2Fxyz", std::nullopt, "doi:10.1000/xyz"},
      {"https://doi.org/10.1/%C3%84B%FF", std::nullopt,
       "doi:10.1/\xC3\xA4"
       "b\xEF\xBF\xBD"},
      {"https://doi.org/about", std::nullopt, "link:doi.org/about"},
      {"https://sub.doi.org/10.1/x", std::nullopt, "link:sub.doi.org/10.1/x"},
      {"https://export.arxiv.org/pdf/2101.01234v2.pdf", std::nullopt, "arxiv:2101.01234"},
      {"https://arxiv.org/abs/2101.01234V2", std::nullopt, "arxiv:2101.01234v2"},
      {"https://notarxiv.org/abs/2101.01234", std::nullopt, "link:notarxiv.org/abs/2101.01234"},
      {"https://arxiv.org/abs/", std::nullopt, "link:arxiv.org/abs"},
      {"https://arxiv.org/abs/hep-th/9901001v1", "doi:", "arxiv:hep-th/9901001"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"mailto:a@b.c", std::nullopt, std::nullopt},
      {"mailto:a@b.c", "doi:10.1/X", "doi:10.1/x"},
  };
  for (const auto& [link, detail, id] : cases) {
    EXPECT_EQ(sources::identity(link, detail), id) << link.value_or("-") << " " << detail.value_or("-");
  }
}

TEST(SourceIdentities, SheetThings) {
  // The path is built from the source directory given at build time, so the working directory does
  // not matter. A file that cannot be opened raises no error here; it only leaves the text empty.
  std::ifstream in(std::string(VOVA_SOURCE_DIR) + "/core/tests/cite_identities_sheet.json");
  std::stringstream text;
  text << in.rdbuf();
  auto file = SheetV1::from_json(text.str());
  ASSERT_TRUE(file) << file.error().message();
  auto sheet = convert::sheet_from_file(*file);
  ASSERT_TRUE(sheet);
  const std::vector<CitedThing> things = cited_things(*sheet, std::nullopt);
  ASSERT_EQ(things.size(), 10u);
  const Aliases aliases = Identities::of_things(things);
  // Only identities that have something stronger to point to are in the table. A citation key is
  // joined with the link rather than replacing it.
  EXPECT_EQ(aliases, (Aliases{{"doi:10.1000/abc", "zotero:ZKEY1"},
                              {"link:example.org/paper", "key:smith2020 link:example.org/paper"}}));
  std::vector<std::string> ids;
  for (size_t i = 0; i < things.size(); ++i) {
    const CitedThing& t = things[i];
    // The title is the last resort for an identity. A thing with neither card nor title passes an
    // empty one and ends as "title:".
    const std::string_view title = t.card    ? std::string_view(t.card->title)
                                   : t.title ? std::string_view(*t.title)
                                             : "";
    ids.push_back(
        Identities::of(aliases, t, t.link ? std::optional<std::string_view>(*t.link) : std::nullopt, title));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "zotero:ZKEY1",  // takes the Zotero identity of its DOI
                     "zotero:ZKEY1",
                     "zotero:ZKEY2",  // its own key first
                     "zotero:ZKEY1",  // a quote follows the table
                     "zotero:QKEY", "title:a title", "title:a title",
                     "title:", "key:smith2020 link:example.org/paper",
                     "key:smith2020 link:example.org/paper",  // a quote's own citation key never counts
                 }));

  // The first thing of a base without an identity leaves the place to a later one.
  Card plain_card;
  plain_card.kind = "paper";
  plain_card.title = "T";
  plain_card.detail = "doi:10.9/x";
  // The copy keeps the detail, so all three things share the base "doi:10.9/x" and only the last
  // one brings a Zotero key.
  Card linked = plain_card;
  linked.zotero = "LATE";
  std::vector<CitedThing> three(3);
  three[0].card = three[1].card = &plain_card;
  three[2].card = &linked;
  const Aliases late = Identities::of_things(three);
  for (const auto& t : three) EXPECT_EQ(Identities::of(late, t, std::nullopt, "T"), "zotero:LATE");
}

}  // namespace cite_identities_test
}  // namespace core::cite
