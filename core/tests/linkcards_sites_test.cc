// Site answers read into previews: one answer fixture per reader, then the cases each reader
// must refuse or fill differently; counts; the requests of the site fetches.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/linkcards/sites.h"

namespace linkcards_sites_test {

namespace lc = core::linkcards;
using lc::LinkPreview;

// Feeds site answers, from fixture files or written inline, to the reader for each site and
// compares the resulting previews. Expected values are built from Fields by site_preview, so a
// part a test does not name is expected to be absent. An empty optional from a reader means the
// answer cannot make a preview; the edge tests mark where that line runs between required and
// optional parts. The last two tests cover short counts and the requests that ask the sites for
// such answers.
std::string answer(const std::string& name) {
  // Binary mode keeps the bytes as stored, with no line-end translation on any platform.
  std::ifstream in(std::string(VOVA_SOURCE_DIR) + "/core/tests/links/" + name, std::ios::binary);
  // A missing fixture is reported by name but does not stop the test; the reader then gets an
  // empty string, so a second failure follows from the first.
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Made for designated initializers, which must name members in the order declared here, so
// reordering these breaks the calls below. A member left out becomes an empty optional.
struct Fields {
  std::optional<std::string> summary{};
  std::optional<std::string> byline{};
  // An empty list and no list are different values: the paper readers give an empty list when no
  // author is found, while the other previews here have none at all.
  std::optional<std::vector<std::string>> authors{};
  // Here too an empty string differs from nothing: a repository with neither stars nor language
  // has "".
  std::optional<std::string> detail{};
  std::optional<std::string> picture{};
  std::optional<std::string> icon{};
};

// Copies all six optional parts, including the empty ones, so a reader that fills in something
// unexpected fails the comparison.
LinkPreview site_preview(std::string kind, std::string title, std::string site, Fields f) {
  LinkPreview p(std::move(kind), std::move(title), std::move(site));
  p.summary = f.summary, p.byline = f.byline, p.authors = f.authors;
  p.detail = f.detail, p.picture = f.picture, p.icon = f.icon;
  return p;
}

TEST(LinkcardsSites, ReadsAnswerFixtures) {
  // The byline stops after three names and adds "et al.", while authors keeps all four. The id in
  // the detail is the one passed in, followed by the year.
  EXPECT_EQ(lc::arxiv_preview(answer("arxiv.xml"), "2101.01234v2"),
            site_preview("paper", "A Study of Clear Sheets & Threads", "arXiv",
                         {.summary = "We pin things to sheets.",
                          .byline = "Ada Lovelace, Charles Babbage, Mary Somerville et al.",
                          .authors = std::vector<std::string>{"Ada Lovelace", "Charles Babbage",
                                                              "Mary Somerville", "Grace Hopper"},
                          .detail = "arXiv:2101.01234v2 \u00b7 2021"}));
  // Uses the same three-name byline, but the year comes before the identifier. An author may have
  // only one name or be a group.
  EXPECT_EQ(lc::crossref_preview(answer("crossref.json"), "10.1000/xyz"),
            site_preview("paper", "Threads between pins", "Journal of Boards",
                         {.summary = "We pin things.",
                          .byline = "Ada Lovelace, Babbage, The Sheet Consortium et al.",
                          .authors = std::vector<std::string>{"Ada Lovelace", "Babbage",
                                                              "The Sheet Consortium", "Mary"},
                          .detail = "2019 \u00b7 doi:10.1000/xyz"}));
  // The star count goes through the short form that compact_count gives, and the language follows
  // after a middle dot.
  EXPECT_EQ(lc::github_preview(answer("github.json")),
            site_preview("repo", "owner/repo", "github.com",
                         {.summary = "A repository",
                          .detail = "\u2605 1.2k \u00b7 C++",
                          .icon = "https://avatars.example.com/u/1?v=4"}));
  EXPECT_EQ(
      lc::tweet_preview(answer("tweet.json")),
      site_preview("post", "Some One", "x.com", {.summary = "Hello world & friends", .byline = "@someone"}));
  EXPECT_EQ(lc::bluesky_preview(answer("bluesky_posts.json")),
            site_preview("post", "alice.bsky.social", "bsky.app",
                         {.summary = "Pinned a thread.",
                          .byline = "@alice.bsky.social",
                          .picture = "https://cdn.bsky.app/thumb.jpg",
                          .icon = "https://cdn.bsky.app/avatar.jpg"}));
  // The site name takes its language from the host of the link, in upper case. English links and
  // links that do not parse get plain "Wikipedia", as the edge cases show.
  EXPECT_EQ(lc::wikipedia_preview(answer("wikipedia.json"), "https://de.wikipedia.org/wiki/Stra%C3%9Fe"),
            site_preview("article", "Stra\u00dfe", "Wikipedia \u00b7 DE",
                         {.summary = "Verkehrsweg",
                          .byline = "Verkehrsweg",
                          .picture = "https://upload.wikimedia.org/strasse.jpg"}));
  EXPECT_EQ(lc::video_preview(R"({"title":"A talk","author_name":"A channel"})"),
            site_preview("video", "A talk", "YouTube", {.byline = "A channel"}));
  // This id is what bluesky_posts_request needs: a handle is first resolved to it, then the post
  // is asked for.
  EXPECT_EQ(lc::bluesky_did(R"({"did":"did:plc:abc"})"), "did:plc:abc");
}

TEST(LinkcardsSites, PreprintEdges) {
  EXPECT_EQ(lc::arxiv_preview("<feed></feed>", "1"), std::nullopt);
  EXPECT_EQ(lc::arxiv_preview("<entry><summary>s</summary></entry>", "1"), std::nullopt);
  // A title is all an entry needs. Without authors there is no byline, and without a date the
  // detail ends after the id, with no separator.
  EXPECT_EQ(
      lc::arxiv_preview("<entry><title>T</title></entry>", "1"),
      site_preview("paper", "T", "arXiv", {.authors = std::vector<std::string>{}, .detail = "arXiv:1"}));
  // A date shorter than a four-digit year is used as far as it goes.
  EXPECT_EQ(lc::arxiv_preview("<entry><title>T</title><published>20</published></entry>", "1")->detail,
            "arXiv:1 \u00b7 20");
}

TEST(LinkcardsSites, PaperEdges) {
  EXPECT_EQ(lc::crossref_preview(R"({"message":{"title":[]}})", "d"), std::nullopt);
  // The first title must be a string; a number is not converted.
  EXPECT_EQ(lc::crossref_preview(R"({"message":{"title":[3]}})", "d"), std::nullopt);
  EXPECT_EQ(lc::crossref_preview(R"({"title":["T"]})", "d"), std::nullopt);
  // The answer must be an object with a message member, so an array holding that word does not do.
  EXPECT_EQ(lc::crossref_preview(R"(["message"])", "d"), std::nullopt);
  EXPECT_EQ(lc::crossref_preview("not json", "d"), std::nullopt);
  // Optional parts of the wrong type are dropped without losing the preview: the author text gives
  // an empty list, and 2020.5 is no whole year, so the detail has only the identifier. With no
  // journal, the site is "doi.org".
  EXPECT_EQ(
      lc::crossref_preview(R"({"message":{"title":["T"],"author":"x","issued":{"date-parts":[[2020.5]]}}})",
                           "d"),
      site_preview("paper", "T", "doi.org", {.authors = std::vector<std::string>{}, .detail = "doi:d"}));
  // A text that consists only of the word "Abstract" is kept as the summary.
  EXPECT_EQ(lc::crossref_preview(R"({"message":{"title":["T"],"abstract":"Abstract"}})", "d")->summary,
            "Abstract");
}

TEST(LinkcardsSites, RepositoryPostAndArticleEdges) {
  EXPECT_EQ(lc::github_preview(R"({"full_name":"o/r"})"),
            site_preview("repo", "o/r", "github.com", {.detail = ""}));
  EXPECT_EQ(lc::github_preview(R"({"full_name":"o/r","stargazers_count":15000})")->detail, "\u2605 15k");
  // A star count that is not a number disappears together with its separator, leaving the language
  // alone.
  EXPECT_EQ(lc::github_preview(R"({"full_name":"o/r","stargazers_count":"many","language":"Go"})")->detail,
            "Go");
  EXPECT_EQ(lc::github_preview(R"({"name":"r"})"), std::nullopt);
  // An icon address that is not a web address is dropped, but the repository still gets its
  // preview.
  EXPECT_EQ(lc::github_preview(R"({"full_name":"o/r","owner":{"avatar_url":"file:///etc/passwd"}})")->icon,
            std::nullopt);

  EXPECT_EQ(lc::tweet_preview(R"({"html":"<blockquote>no paragraph</blockquote>"})"), std::nullopt);
  // The paragraph exists but holds only spaces and a line break, so no text is left to show.
  EXPECT_EQ(lc::tweet_preview(R"({"html":"<p> <br> </p>"})"), std::nullopt);
  EXPECT_EQ(lc::tweet_preview(R"({"html":"<p>Hi</p>"})"),
            site_preview("post", "Post", "x.com", {.summary = "Hi"}));
  // The handle is taken from the end of the author address, after trimming, and stands in for the
  // missing author name as the title.
  EXPECT_EQ(lc::tweet_preview(R"({"html":"<p>Hi</p>","author_url":" https://x.com/handle "})"),
            site_preview("post", "handle", "x.com", {.summary = "Hi", .byline = "@handle"}));

  EXPECT_EQ(lc::bluesky_preview(R"({"posts":[]})"), std::nullopt);
  // The handle is required; a display name cannot replace it.
  EXPECT_EQ(lc::bluesky_preview(R"({"posts":[{"author":{"displayName":"A"}}]})"), std::nullopt);
  EXPECT_EQ(lc::bluesky_preview(
                R"({"posts":[{"author":{"handle":"h","displayName":"Al"},"embed":{"images":[]}}]})"),
            site_preview("post", "Al", "bsky.app", {.byline = "@h"}));

  // Any object will do, since the title has a fallback; an array is refused.
  EXPECT_EQ(lc::video_preview("{}"), site_preview("video", "YouTube video", "YouTube", {}));
  EXPECT_EQ(lc::video_preview("[]"), std::nullopt);

  EXPECT_EQ(lc::wikipedia_preview(R"({"title":"T"})", "https://en.wikipedia.org/wiki/T"),
            site_preview("article", "T", "Wikipedia", {}));
  // The extract becomes the summary and the description the byline. An empty description is kept
  // as an empty byline, not treated as missing.
  EXPECT_EQ(lc::wikipedia_preview(R"({"title":"T","extract":"E","description":""})", "not a link"),
            site_preview("article", "T", "Wikipedia", {.summary = "E", .byline = ""}));
  EXPECT_EQ(lc::wikipedia_preview(R"({"extract":"E"})", "https://en.wikipedia.org/wiki/T"), std::nullopt);
}

TEST(LinkcardsSites, CompactCounts) {
  // One decimal is shown below ten units and none from there on: 9999 is "10.0k" but 10000 is
  // "10k". The unit is chosen before rounding, so 999999 is "1000k" and not "1.0M". 1250 is an
  // exact tie and goes to the even digit, "1.2k", while 1350 gives "1.4k". Numbers below a
  // thousand, negative ones included, are printed as they are.
  const std::pair<int64_t, const char*> cases[] = {
      {-5, "-5"},        {0, "0"},           {999, "999"},      {1000, "1.0k"},
      {1234, "1.2k"},    {1250, "1.2k"},     {1350, "1.4k"},    {9999, "10.0k"},
      {10000, "10k"},    {15000, "15k"},     {999999, "1000k"}, {1000000, "1.0M"},
      {2500000, "2.5M"}, {9999999, "10.0M"}, {10000000, "10M"}, {123456789, "123M"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(lc::compact_count(n), text) << n;
}

TEST(LinkcardsSites, Requests) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(lc::arxiv_request("2101.01234v2"),
            (lc::SiteRequest{"https://export.arxiv.org/api/query?id_list=2101.01234v2", {}}));
  // The slash of the identifier stays a path separator, but "#" must be escaped or the rest would
  // become a fragment and never reach the server.
  EXPECT_EQ(lc::crossref_request("10.1000/a b#c")->url, "https://api.crossref.org/works/10.1000/a%20b%23c");
  EXPECT_EQ(lc::github_request("owner", "repo"),
            (lc::SiteRequest{"https://api.github.com/repos/owner/repo",
                             Headers{{"Accept", "application/vnd.github+json"}}}));
  // Names from a link stay single path segments.
  EXPECT_EQ(lc::github_request("a/../../users", "x?y")->url,
            "https://api.github.com/repos/a%2F..%2F..%2Fusers/x%3Fy");
  // Escaping leaves dots alone, so ".." would still step up a level in the path; such a name gets
  // no request.
  EXPECT_EQ(lc::github_request("..", "x"), std::nullopt);
  // The whole link is escaped, so its own "?s=20" stays within the url parameter instead of mixing
  // with omit_script.
  EXPECT_EQ(lc::tweet_request("https://x.com/u/status/1?s=20")->url,
            "https://publish.twitter.com/"
            "oembed?url=https%3A%2F%2Fx.com%2Fu%2Fstatus%2F1%3Fs%3D20&omit_script=true");
  EXPECT_EQ(lc::bluesky_handle_request("alice.bsky.social")->url,
            "https://public.api.bsky.app/xrpc/com.atproto.identity.resolveHandle?handle=alice.bsky.social");
  EXPECT_EQ(lc::bluesky_posts_request("did:plc:abc", "3kabc")->url,
            "https://public.api.bsky.app/xrpc/"
            "app.bsky.feed.getPosts?uris=at%3A%2F%2Fdid%3Aplc%3Aabc%2Fapp.bsky.feed.post%2F3kabc");
  // Tells an account id from a handle, and so whether the handle request is needed first.
  EXPECT_TRUE(lc::is_did("did:plc:abc"));
  EXPECT_FALSE(lc::is_did("alice.bsky.social"));
  // The requests built above by hand leave the limit at its default; this pins the value for one
  // of them.
  EXPECT_EQ(lc::arxiv_request("x")->limit, 2'000'000u);
}

}  // namespace linkcards_sites_test
