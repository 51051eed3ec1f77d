// Identifiers read from links, and the author line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/cite/author_line.h"
#include "core/cite/identities.h"
#include "core/cite/links.h"

namespace cite_links_test {

namespace links = core::cite::links;

TEST(CiteLinks, Dois) {
  // Only doi.org itself and its "www" and "dx" hosts count, in any case. The path is
  // percent-decoded and keeps its case, while query and fragment are left out; a byte that is not
  // UTF-8 becomes U+FFFD. The path must start with "10.", and nothing after that is demanded, so
  // "10." alone passes and "10" does not.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://doi.org/10.1000/XYZ", "10.1000/XYZ"},
      {" https://DX.DOI.ORG/10.1000%2Fxyz?x=1#f ", "10.1000/xyz"},
      {"https://www.doi.org/10.1000/a%20b", "10.1000/a b"},
      {"https://doi.org/10.1000/%FF", "10.1000/\uFFFD"},
      {"https://doi.org/10.", "10."},
      {"https://doi.org/10", std::nullopt},
      {"https://doi.org/abc/10.1000", std::nullopt},
      {"https://api.doi.org/10.1000/x", std::nullopt},
      {"https://notdoi.org/10.1000/x", std::nullopt},
      {"doi.org/10.1000/x", std::nullopt},
  };
  for (const auto& [link, doi] : cases) EXPECT_EQ(links::doi(link), doi) << link;
}

TEST(CiteLinks, ArxivIds) {
  // The ID is what follows abs, pdf or html, without a closing ".pdf" or slash. The version stays
  // on, as it is sources::identity that cuts it. Unlike a DOI, the ID is not decoded, so "%41"
  // remains. If nothing is left after the trimming there is no ID.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://arxiv.org/abs/2101.01234v2", "2101.01234v2"},
      {"https://arxiv.org/pdf/2101.01234v2.pdf", "2101.01234v2"},
      {"https://export.arxiv.org/abs/hep-th/9901001/", "hep-th/9901001"},
      {"https://arxiv.org/html/2101.01234", "2101.01234"},
      {"https://arxiv.org/abs/", std::nullopt},
      {"https://arxiv.org/pdf/.pdf", std::nullopt},
      {"https://arxiv.org/abs//", std::nullopt},
      {"https://arxiv.org/html/", std::nullopt},
      {"https://arxiv.org/list/cs", std::nullopt},
      {"https://notarxiv.org/abs/2101.01234", std::nullopt},
      {"https://ARXIV.org/abs/2101.01234%41", "2101.01234%41"},
  };
  for (const auto& [link, id] : cases) EXPECT_EQ(links::arxiv_id(link), id) << link;
}

TEST(CiteLinks, ParseNeedsAHost) {
  // Outer white space is ignored and the host comes back in lower case. A mailto address is a
  // valid URL but has no host, so it is refused.
  EXPECT_TRUE(links::parse(" https://Example.com/x "));
  EXPECT_EQ(links::parse("https://Example.com/x")->host, "example.com");
  EXPECT_FALSE(links::parse("mailto:a@b.c"));
  EXPECT_FALSE(links::parse("not a link"));
}

// Reads remembered while exporting answer as fresh reads do, also for texts that differ only in
// case or white space, and nothing is kept once the outer scope ends.
TEST(CiteLinks, ReadOnceAnswersAsFreshReads) {
  // The first three texts differ only by a leading space or by case. A memory that looked texts up
  // too loosely would return "10.1000/XYZ" for the third, whose answer is "10.1000/xyz".
  const char* texts[] = {"https://doi.org/10.1000/XYZ",
                         " https://doi.org/10.1000/XYZ",
                         "https://DOI.org/10.1000/xyz",
                         "https://arxiv.org/abs/2101.01234v2",
                         "https://sub.readwise.io/x",
                         "obsidian://open?vault=v&file=n",
                         "obsidian://vault/v/n.md",
                         "https://www.a.org/p/?utm_x=1&y=2",
                         "not a link",
                         ""};
  using Answers = std::tuple<std::optional<std::string>, std::optional<std::string>, bool, bool,
                             std::optional<std::string>, std::optional<std::string>>;
  const auto answers = [](const char* text) {
    const auto parsed = links::parse(text);
    return Answers{links::doi(text),         links::arxiv_id(text),
                   links::is_readwise(text), links::is_obsidian_note(text),
                   links::tidy(text),        parsed ? std::optional(parsed->url.serialize()) : std::nullopt};
  };
  // These answers must be collected before any ReadOnce exists, since they are the measure for all
  // later reads.
  std::vector<Answers> fresh;
  for (const char* text : texts) fresh.push_back(answers(text));
  {
    const links::ReadOnce outer;
    // The first round fills the memory and the second reads from it. The inner scope ends after
    // each round while the outer one is still open, so nested use is covered as well.
    for (int round = 0; round < 2; ++round) {
      const links::ReadOnce inner;
      for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(answers(texts[i]), fresh[i]) << texts[i];
    }
  }
  for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(answers(texts[i]), fresh[i]) << texts[i];
}

TEST(CiteLinks, AuthorLines) {
  using Names = std::vector<std::string>;
  // Empty names are removed before counting, so "A", "" and "B" make two names. Up to three names
  // are written out in full; from four on, the first three are followed by "et al.". A list with
  // no names left gives nullopt, not an empty line.
  const std::pair<Names, std::optional<std::string>> cases[] = {
      {{}, std::nullopt},          {{"", ""}, std::nullopt},        {{"A"}, "A"},
      {{"A", "", "B"}, "A and B"}, {{"A", "B", "C"}, "A, B and C"}, {{"A", "B", "C", "D"}, "A, B, C et al."},
  };
  for (const auto& [names, line] : cases) EXPECT_EQ(core::cite::author_line(names), line) << names.size();
}

}  // namespace cite_links_test
