// The interface's link functions hand their texts to the core and its answers back unchanged.
#include "service/link_previews.h"

#include <gtest/gtest.h>

#include <variant>

namespace link_previews_test {

namespace kinds = core::linkcards::kinds;

TEST(LinkPreviewsService, LinkOperations) {
  EXPECT_EQ(service::link_kind("https://github.com/o/r"), (service::LinkKind{kinds::Github{"o", "r"}}));
  // The number is the alternative's position in the LinkKind variant, so adding or moving an
  // alternative before it changes this value.
  EXPECT_EQ(service::link_kind("https://bsky.app/profile/h/post/p").index(), 6u);
  // Text that isn't a link falls back to the plain Page kind instead of failing.
  EXPECT_EQ(service::link_kind("nothing"), (service::LinkKind{kinds::Page{}}));
  EXPECT_TRUE(service::is_web_link("https://example.com"));
  EXPECT_FALSE(service::is_web_link("vovadavare://open?x"));
  EXPECT_EQ(service::pasted_link(" https://example.com/a\n"), "https://example.com/a");
  EXPECT_EQ(service::video_id("https://youtu.be/dQw4w9WgXcQ"), "dQw4w9WgXcQ");
  // One minute and five seconds: 60 + 5 = 65.
  EXPECT_EQ(service::start_seconds("https://youtu.be/x?t=1m5s"), 65);
  // 3661 is 3600 + 60 + 1, so one hour, one minute, one second; minutes and seconds are padded to
  // two digits after an hour.
  EXPECT_EQ(service::clock_time(3661), "1:01:01");
  EXPECT_EQ(service::moment_link("abc", 7), "https://youtu.be/abc?t=7");
  EXPECT_EQ(service::text_fragment_link("https://e.com/", "two words"), "https://e.com/#:~:text=two%20words");
  // The language host is kept, so a French article is summarised by the French wiki.
  EXPECT_EQ(service::wikipedia_summary_url("https://fr.wikipedia.org/wiki/Paris"),
            "https://fr.wikipedia.org/api/rest_v1/page/summary/Paris");
  EXPECT_EQ(service::strip_www("www.e.com"), "e.com");
}

TEST(LinkPreviewsService, TextSteps) {
  EXPECT_EQ(service::squash_spaces(" a \n b "), "a b");
  // HTML attribute names ignore case, so asking for "src" finds SRC.
  EXPECT_EQ(service::html_attribute("<img SRC='x.png'>", "src"), "x.png");
  EXPECT_EQ(service::unescape_entities("&lt;b&gt;"), "<b>");
  // A br becomes a newline and the i tags become spaces. The result isn't trimmed, which is why a
  // space is left at the end.
  EXPECT_EQ(service::html_to_text("a<br/>b<i>c</i>"), "a\nb c ");
  EXPECT_EQ(service::meta_content(R"(<meta name="description" content="d">)", {"description"}), "d");
  // The opening text is an unfinished tag, so the rest of that tag, " class=x>", must be skipped
  // before the answer starts.
  EXPECT_EQ(service::text_between("<b", "</b>", "<b class=x>bold</b>"), "bold");
  EXPECT_EQ(service::texts_between("[", "]", "[a] [ b ]"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(service::compact_count(2'500'000), "2.5M");
}

TEST(LinkPreviewsService, Readers) {
  const auto page = service::page_preview("<title>T</title>", "https://www.e.com/p");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->title, "T");
  EXPECT_EQ(page->site, "e.com");
  EXPECT_EQ(page->icon, "https://www.e.com/favicon.ico");
  EXPECT_EQ(service::wikipedia_preview(R"({"title":"Paris"})", "https://fr.wikipedia.org/wiki/Paris")->site,
            "Wikipedia \u00b7 FR");
  // The answer holds no number of its own; the detail is made from the id the caller passes in.
  EXPECT_EQ(service::arxiv_preview("<entry><title>T</title></entry>", "1")->detail, "arXiv:1");
  EXPECT_EQ(service::crossref_preview(R"({"message":{"title":["T"]}})", "10.1/x")->detail, "doi:10.1/x");
  EXPECT_EQ(service::github_preview(R"({"full_name":"o/r"})")->kind, "repo");
  EXPECT_EQ(service::tweet_preview(R"({"html":"<p>hi</p>"})")->summary, "hi");
  // Without a display name the byline falls back to the handle.
  EXPECT_EQ(service::bluesky_preview(R"({"posts":[{"author":{"handle":"h"}}]})")->byline, "@h");
  EXPECT_EQ(service::video_preview(R"({"title":"V"})")->title, "V");
  EXPECT_EQ(service::bluesky_did(R"({"did":"did:plc:x"})"), "did:plc:x");
  // These four readers share one signature, so they can be run in a loop. The byte \xff isn't
  // valid UTF-8, and even that must give nullopt, not an exception.
  for (auto reader :
       {service::github_preview, service::tweet_preview, service::bluesky_preview, service::video_preview}) {
    EXPECT_EQ(reader("\xff not json"), std::nullopt);
  }
}

TEST(LinkPreviewsService, Requests) {
  EXPECT_EQ(service::arxiv_request("1")->url, "https://export.arxiv.org/api/query?id_list=1");
  EXPECT_EQ(service::crossref_request("10.1/x")->url, "https://api.crossref.org/works/10.1/x");
  EXPECT_EQ(service::github_request("o", "r")->headers.size(), 1u);
  EXPECT_TRUE(service::tweet_request("https://x.com/u/status/1"));
  EXPECT_TRUE(service::bluesky_handle_request("h"));
  // The posts request is given a did, which is what bluesky_did reads out of an answer.
  EXPECT_TRUE(service::bluesky_posts_request("did:plc:x", "p"));
  EXPECT_TRUE(service::is_did("did:web:x"));
}

}  // namespace link_previews_test
