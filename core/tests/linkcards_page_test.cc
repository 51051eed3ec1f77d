// Reading pages into previews, on small page fixtures, and the HTML text steps.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/linkcards/page.h"

namespace linkcards_page_test {

namespace lc = core::linkcards;
using lc::LinkPreview;

std::string page(const std::string& name) {
  std::ifstream in(std::string(VOVA_SOURCE_DIR) + "/core/tests/links/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

LinkPreview preview(std::string kind, std::string title, std::string site, std::optional<std::string> summary,
                    std::optional<std::string> picture, std::optional<std::string> icon) {
  LinkPreview p(std::move(kind), std::move(title), std::move(site));
  p.summary = std::move(summary);
  p.picture = std::move(picture);
  p.icon = std::move(icon);
  return p;
}

TEST(LinkcardsPage, ReadsPageFixtures) {
  const struct {
    const char* file;
    const char* link;
    std::optional<LinkPreview> expected;
  } cases[] = {
      // Meta keys in any case; an empty og:title skipped; the first matching meta wins by document
      // order; a relative picture resolved; the best icon by rel, relative to the page.
      {"article.html", " https://www.example.com/posts/1 ",
       preview("page", "Tom & Jerry \u2013 the <story>", "example.com", "Plain description",
               "https://www.example.com/images/cover.jpg?w=1200&h=630",
               "https://www.example.com/posts/icons/touch.png")},
      // twitter tags; og:type video.*; "shortcut icon" but not its words swapped.
      {"video.html", "https://talks.example.org/v/1",
       preview("video", "A talk", "talks.example.org", std::nullopt, "https://cdn.example.org/thumb.png",
               "https://static.example.org/fav.ico")},
      // Neither title nor picture: no preview, whatever else there is.
      {"no_title.html", "https://example.com/", std::nullopt},
      // The title element, trimmed then decoded; an address that does not parse gives no icon
      // and the whole text as the site.
      {"title_only.html", "not a link",
       preview("page", "Rock & Roll", "not a link", std::nullopt, std::nullopt, std::nullopt)},
      // A picture and no title: the site is the title; no icon link: /favicon.ico.
      {"picture_only.html", "https://www.example.com/a/b/page",
       preview("page", "example.com", "example.com", std::nullopt, "https://www.example.com/a/img/a.png",
               "https://www.example.com/favicon.ico")},
      // Pictures and icons the app would fetch next must be http or https.
      {"hostile_icons.html", "https://example.com/x",
       preview("page", "Icons elsewhere", "example.com", std::nullopt, std::nullopt,
               "https://example.com/favicon.ico")},
  };
  for (const auto& c : cases) EXPECT_EQ(lc::page_preview(page(c.file), c.link), c.expected) << c.file;
}

TEST(LinkcardsPage, PictureOnlyPageReadWithABadAddress) {
  const auto p = lc::page_preview(page("picture_only.html"), "example.com/a/b/page");
  // No title, and no picture without an address to resolve it against.
  EXPECT_EQ(p, std::nullopt);
  const auto titled = lc::page_preview(page("article.html"), "example.com/posts/1");
  ASSERT_TRUE(titled);
  EXPECT_EQ(titled->site, "example.com/posts/1");
  EXPECT_EQ(titled->picture, std::nullopt);
  EXPECT_EQ(titled->icon, std::nullopt);
}

TEST(LinkcardsPage, HostilePagesStillRead) {
  // Tags that never close and quotes that never end: the reader finds what closes and stops.
  std::string html = "<title>Kept</title>";
  for (int i = 0; i < 2000; ++i) html += "<meta property=\"og:image\" content=\"x";
  EXPECT_EQ(lc::page_preview(html, "https://example.com/")->title, "Kept");
  EXPECT_EQ(lc::page_preview(std::string(5000, '<') + "<title x>T</title>", "https://e.com/")->title, "T");
  EXPECT_EQ(lc::page_preview("<title <title>T</title>", "https://e.com/")->title, "T");
  EXPECT_EQ(lc::page_preview("<title a><title>T</title>", "https://e.com/")->title, "T");
  EXPECT_EQ(lc::page_preview("<titles>No</titles>", "https://e.com/"), std::nullopt);
}

TEST(LinkcardsPage, MetaContentWalksInDocumentOrder) {
  const std::string html =
      R"(<meta name="twitter:title" content="first"><meta property="og:title" content="second">)"
      R"(<meta content="no key"><meta property="og:title"><meta name="x" content="&quot;q&quot;">)";
  EXPECT_EQ(lc::meta_content(html, {"og:title", "twitter:title"}), "first");
  EXPECT_EQ(lc::meta_content(html, {"og:title"}), "second");
  EXPECT_EQ(lc::meta_content(html, {"x"}), "\"q\"");
  EXPECT_EQ(lc::meta_content(html, {"og:image"}), std::nullopt);
  EXPECT_EQ(lc::meta_content("<metadata name=\"x\" content=\"y\">", {"x"}), std::nullopt);
}

TEST(LinkcardsPage, Attributes) {
  const struct {
    const char* tag;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {R"(<a HREF="/x?a=1&amp;b=2&lt;">)", "href", "/x?a=1&b=2&lt;"},
      {R"(<a href = 'single'>)", "href", "single"},
      {R"(<a href=bare>)", "href", std::nullopt},
      {R"(<a data-href="no" href="yes">)", "href", "yes"},
      {R"(<a href="">)", "href", ""},
      {R"(<a href="unclosed>)", "href", std::nullopt},
      {R"(<a x.y="dotted">)", "x.y", "dotted"},
      {R"(<a xzy="not">)", "x.y", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lc::html_attribute(c.tag, c.name), c.value) << c.tag;
}

TEST(LinkcardsPage, IconLinks) {
  const std::vector<std::string_view> wanted = {"apple-touch-icon", "icon", "shortcut icon"};
  EXPECT_EQ(lc::icon_link(wanted, R"(<link REL="Shortcut Icon" href='/favicon.ico?v=1&amp;x=2'>)"),
            (std::pair<size_t, std::string>(2, "/favicon.ico?v=1&x=2")));
  EXPECT_EQ(lc::icon_link(wanted, R"(<link rel="stylesheet" href="/a.css">)"), std::nullopt);
  EXPECT_EQ(lc::icon_link(wanted, R"(<link rel="icon">)"), std::nullopt);
  EXPECT_EQ(lc::tags_named(R"(<link a><LINK b><linked c><link)", "link"),
            (std::vector<std::string_view>{"<link a>", "<LINK b>"}));
}

TEST(LinkcardsPage, Entities) {
  const std::pair<const char*, const char*> cases[] = {
      {"no references", "no references"},
      {"&#x41;&#X41;&#65;", "AAA"},
      {"&AMP; &Lt; &quot;&apos;&nbsp;&ndash;&mdash;&hellip;", "& < \"' \u2013\u2014\u2026"},
      {"caf&eacute;", "caf&eacute;"},
      {"&#xD800; &#55296;", "&#xD800; &#55296;"},
      {"&#x110000; &#99999999999;", "&#x110000; &#99999999999;"},
      {"&#x1F600;", "\U0001F600"},
      {"& amp; &amp &;", "& amp; &amp &;"},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(lc::unescape_entities(text), decoded) << text;
}

TEST(LinkcardsPage, SquashingAndText) {
  const std::pair<const char*, const char*> squash[] = {
      {"  one \n\t two  ", "one two"},   {" \t\r\n ", ""},
      {"\u00a0 a&nbsp;b \u3000", "a b"}, {"\va\f", "\va\f"},
      {"a\u2028b", "a\u2028b"},
  };
  for (const auto& [text, squashed] : squash) EXPECT_EQ(lc::squash_spaces(text), squashed) << text;

  EXPECT_EQ(lc::html_to_text("a<br>b<br/>c<br />d<BR>e<!-- x --><p class=\"k\">f</p>&amp;"),
            "a\nb\nc\nd e  f &amp;");
  EXPECT_EQ(lc::html_to_text("a < b and c<d"), "a < b and c<d");
}

TEST(LinkcardsPage, TextBetweenMarkers) {
  EXPECT_EQ(lc::text_between("<title", "</title>", R"(<title lang="en">T</title>)"), "T");
  EXPECT_EQ(lc::text_between("<p>", "</p>", "<p>a</p><p>b</p>"), "a");
  EXPECT_EQ(lc::text_between("<p", "</p>", "<p"), std::nullopt);
  EXPECT_EQ(lc::text_between("<x", "y", "<x no close y"), " no close ");
  EXPECT_EQ(lc::text_between("<title>", "</title>", "<title>open only"), std::nullopt);
  EXPECT_EQ(lc::texts_between("<name>", "</name>", "<name> A  B </name><name>C</name><name>D"),
            (std::vector<std::string>{"A B", "C"}));
  EXPECT_EQ(lc::texts_between("", "", "abc"), std::vector<std::string>{""});
}

}  // namespace linkcards_page_test
