// Link kinds and the small link operations, case tables per rule.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/linkcards/link_kind.h"

namespace linkcards_link_kind_test {

namespace lc = core::linkcards;
namespace kinds = core::linkcards::kinds;

// Runs tables of link text through the linkcards functions and compares each answer with the value
// written beside it. One table drives link_kind, which sorts a link into a kind and fills in that
// kind's parts; the others take the smaller operations one by one: video ids, start times, text
// fragments, summary addresses, pasted text and path parts. A text that does not fit gives a Page,
// an empty optional, false or the unchanged link, depending on the function. The tests share no
// state, so they can run in any order.
struct KindCase {
  const char* text;
  // Compared as a whole, so a row fails on a wrong owner, repo or id as well as on a wrong kind.
  lc::LinkKind kind;
};

TEST(LinkcardsLinkKind, EachRuleAndHost) {
  // Page is the fallback, so near misses matter as much as hits. A GitHub link needs a second path
  // segment: "owner" alone is a Page, while "owner/" gives an empty repo name. Extra segments are
  // ruled per site: "/photo/1" after a post on X is still a Tweet, but "/liked-by" after a Bluesky
  // post makes it a Page. Escapes are decoded in the captured parts, so "10.1000%2Fxyz" becomes
  // "10.1000/xyz".
  const KindCase cases[] = {
      // No address.
      {"not a link", kinds::Page{}},
      {"example.com/a.png", kinds::Page{}},
      {"", kinds::Page{}},
      // Videos.
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=5", kinds::Youtube{"dQw4w9WgXcQ"}},
      {"  https://youtu.be/dQw4w9WgXcQ?t=90  ", kinds::Youtube{"dQw4w9WgXcQ"}},
      {"https://m.youtube.com/shorts/dQw4w9WgXcQ", kinds::Youtube{"dQw4w9WgXcQ"}},
      {"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ", kinds::Youtube{"dQw4w9WgXcQ"}},
      // Encyclopedia.
      {"https://en.wikipedia.org/wiki/Moodboard",
       kinds::Wikipedia{"https://en.wikipedia.org/api/rest_v1/page/summary/Moodboard"}},
      // Preprints and papers.
      {"https://arxiv.org/abs/2101.01234v2", kinds::Arxiv{"2101.01234v2"}},
      {"https://doi.org/10.1000/xyz", kinds::Doi{"10.1000/xyz"}},
      {"https://dx.doi.org/10.1000%2Fxyz", kinds::Doi{"10.1000/xyz"}},
      // Repositories.
      {"https://github.com/owner/repo", kinds::Github{"owner", "repo"}},
      {"https://www.github.com/owner/repo.git/tree/main", kinds::Github{"owner", "repo"}},
      {"https://github.com/owner/name.github.io", kinds::Github{"owner", "namehub.io"}},
      {"https://github.com/owner/", kinds::Github{"owner", ""}},
      {"https://github.com/owner", kinds::Page{}},
      {"https://github.com/orgs/team", kinds::Page{}},
      {"https://github.com/marketplace/actions", kinds::Page{}},
      {"https://github.com/owner/my%20repo", kinds::Github{"owner", "my repo"}},
      // Posts on X, on all six hosts.
      {"https://x.com/user/status/123", kinds::Tweet{}},
      {"https://www.x.com/user/status/123", kinds::Tweet{}},
      {"https://mobile.x.com/user/status/123/photo/1", kinds::Tweet{}},
      {"https://twitter.com/user/status/123", kinds::Tweet{}},
      {"https://www.twitter.com/user/status/123", kinds::Tweet{}},
      {"https://mobile.twitter.com/user/status/123", kinds::Tweet{}},
      {"https://x.com/user/likes/123", kinds::Page{}},
      {"https://x.com/user/status", kinds::Page{}},
      // Bluesky.
      {"https://bsky.app/profile/alice.bsky.social/post/3kabc", kinds::Bluesky{"alice.bsky.social", "3kabc"}},
      {"https://bsky.app/profile/did:plc:abc/post/3kabc", kinds::Bluesky{"did:plc:abc", "3kabc"}},
      {"https://bsky.app/profile/alice.bsky.social/post/3kabc/liked-by", kinds::Page{}},
      // Files by extension.
      {"https://example.com/a/photo.JPG", kinds::Picture{}},
      {"https://example.com/a.webp?size=2", kinds::Picture{}},
      {"https://example.com/paper.pdf", kinds::Pdf{}},
      {"https://example.com/.pdf", kinds::Page{}},
      {"https://example.com/dir.pdf/", kinds::Page{}},
      // Picture pages; a picture extension wins over them.
      {"https://pin.it/abc", kinds::PicturePage{}},
      {"https://www.pinterest.co.uk/pin/123/", kinds::PicturePage{}},
      {"https://unsplash.com/photos/abc", kinds::PicturePage{}},
      {"https://www.unsplash.com/photos/abc", kinds::PicturePage{}},
      {"https://i.pinterest.com/x.png", kinds::Picture{}},
      // Anything else.
      {"https://example.com/article", kinds::Page{}},
      {"ftp://example.com/a.txt", kinds::Page{}},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed text
  // tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(lc::link_kind(c.text), c.kind) << c.text;
}

TEST(LinkcardsLinkKind, VideoIds) {
  // An id is exactly eleven characters: the rows with ten and twelve give nothing. "dQw4w9W%20XcQ"
  // decodes to eleven, but one of them is a space, so it is refused too. Length counts characters
  // and not bytes, as the eleven accented letters take 22 bytes in UTF-8. The host has to match as
  // a whole, which keeps notyoutube.com out although it ends in youtube.com.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://youtube.com/watch?feature=x&v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://music.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://www.youtube.com/live/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://www.youtube.com/v/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://youtu.be/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://www.youtube.com/watch?x=1", std::nullopt},
      {"https://www.youtube.com/watch?v=dQw4w9WgXc", std::nullopt},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQQ", std::nullopt},
      {"https://www.youtube.com/watch?v=dQw4w9W%20XcQ", std::nullopt},
      {"https://www.youtube.com/embed", std::nullopt},
      {"https://www.youtube.com/embed/", std::nullopt},
      {"https://www.youtube.com/channel/dQw4w9WgXcQ", std::nullopt},
      {"https://notyoutube.com/watch?v=dQw4w9WgXcQ", std::nullopt},
      {"https://youtu.be/", std::nullopt},
      // Letters of any script count.
      {"https://youtu.be/\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(lc::video_id(text), id) << text;
}

TEST(LinkcardsLinkKind, StartSecondsAndClockTimes) {
  // A bare number is seconds; with units the parts add up, so 1h2m3s is 3600 + 120 + 3 = 3723.
  // Units must run from large to small and each number needs one, which rules out "0s0m" and
  // "1m30". Zero is a real answer, distinct from no start time. Two rows guard int64_t: the
  // twenty-digit number does not fit at all, while 9999999999999999 fits but overflows once
  // multiplied by 3600 for hours.
  const std::pair<const char*, std::optional<int64_t>> starts[] = {
      {"https://youtu.be/x?t=90", 90},
      {"https://youtu.be/x?t=90s", 90},
      {"https://youtu.be/x?t=1m30s", 90},
      {"https://youtu.be/x?t=1M30S", 90},
      {"https://youtu.be/x?t=1h", 3600},
      {"https://youtu.be/x?t=1h2m3s", 3723},
      {"https://youtu.be/x?t=0", 0},
      {"https://youtu.be/x?t=-5", -5},
      {"https://youtu.be/x?start=7&t=8", 7},
      {"https://youtu.be/x?t=0s0m", std::nullopt},
      {"https://youtu.be/x?t=1m30", std::nullopt},
      {"https://youtu.be/x?t=s", std::nullopt},
      {"https://youtu.be/x?t=1x", std::nullopt},
      {"https://youtu.be/x?t=", std::nullopt},
      {"https://youtu.be/x", std::nullopt},
      {"https://youtu.be/x?t=99999999999999999999", std::nullopt},
      {"https://youtu.be/x?t=9999999999999999h", std::nullopt},
      {"no link?t=5", std::nullopt},
  };
  for (const auto& [text, seconds] : starts) EXPECT_EQ(lc::start_seconds(text), seconds) << text;

  // Minutes are padded to two digits only when hours stand before them: 60 is "1:00", 3600 is
  // "1:00:00". For 43389, twelve hours take 43200 and the remaining 189 seconds are 3:09, hence
  // "12:03:09". Hours do not roll over into days, so 360000 stays "100:00:00".
  const std::pair<int64_t, const char*> clocks[] = {
      {0, "0:00"},       {5, "0:05"},       {59, "0:59"},        {60, "1:00"},          {3599, "59:59"},
      {3600, "1:00:00"}, {3661, "1:01:01"}, {43389, "12:03:09"}, {360000, "100:00:00"},
  };
  for (const auto& [seconds, text] : clocks) EXPECT_EQ(lc::clock_time(seconds), text) << seconds;
  // The moment is written as plain seconds in t, one of the forms start_seconds reads, so a link
  // built here can be parsed back.
  EXPECT_EQ(lc::moment_link("dQw4w9WgXcQ", 42), "https://youtu.be/dQw4w9WgXcQ?t=42");
}

TEST(LinkcardsLinkKind, TextFragments) {
  // An existing fragment is replaced, as "#old" shows. Hyphens and commas within the words must be
  // escaped because both are syntax in a text fragment; a bare comma separates the start of a
  // range from its end. Up to eight words are quoted in full. Nine become a range of the first
  // four and the last four, leaving out "five". With blank words or no address the link comes back
  // untouched, outer spaces included.
  const struct {
    const char* link;
    const char* words;
    const char* result;
  } cases[] = {
      {"https://example.com/a#old", "don't stop-me now",
       "https://example.com/a#:~:text=don%27t%20stop%2Dme%20now"},
      {"https://example.com/", "caf\u00e9 & co", "https://example.com/#:~:text=caf%C3%A9%20%26%20co"},
      {"https://example.com/", " one\ttwo\nthree  four five six seven eight ",
       "https://example.com/#:~:text=one%20two%20three%20four%20five%20six%20seven%20eight"},
      {"https://example.com/", "one two three four five six seven eight nine",
       "https://example.com/#:~:text=one%20two%20three%20four,six%20seven%20eight%20nine"},
      {"https://example.com/", "a, b", "https://example.com/#:~:text=a%2C%20b"},
      {" https://example.com/ ", "   ", " https://example.com/ "},
      {"not a link", "words", "not a link"},
  };
  for (const auto& c : cases) EXPECT_EQ(lc::text_fragment_link(c.link, c.words), c.result) << c.words;
}

TEST(LinkcardsLinkKind, SummaryAddresses) {
  // The language label of the host is kept and the mobile "m" label dropped, so de.m.wikipedia.org
  // is asked at de.wikipedia.org. A slash in a title is escaped to keep the title one path
  // segment, and "%C3%9F" comes out as it went in, not escaped twice. A host that merely contains
  // wikipedia.org, or has no language label, gives nothing.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://en.wikipedia.org/wiki/Moodboard",
       "https://en.wikipedia.org/api/rest_v1/page/summary/Moodboard"},
      {"https://de.m.wikipedia.org/wiki/Stra%C3%9Fe",
       "https://de.wikipedia.org/api/rest_v1/page/summary/Stra%C3%9Fe"},
      {"https://en.wikipedia.org/wiki/AC/DC", "https://en.wikipedia.org/api/rest_v1/page/summary/AC%2FDC"},
      {"https://en.wikipedia.org/wiki/Help:Contents", std::nullopt},
      {"https://en.wikipedia.org/wiki/Help", std::nullopt},
      {"https://en.wikipedia.org/wiki/Category:Art", std::nullopt},
      {"https://en.wikipedia.org/wiki/help:Contents",
       "https://en.wikipedia.org/api/rest_v1/page/summary/help:Contents"},
      {"https://en.wikipedia.org/wiki/", std::nullopt},
      {"https://en.wikipedia.org/w/index.php?title=X", std::nullopt},
      {"https://wikipedia.org/wiki/Moodboard", std::nullopt},
      {"https://en.wikipedia.org.evil.com/wiki/X", std::nullopt},
  };
  for (const auto& [text, summary] : cases) EXPECT_EQ(lc::wikipedia_summary_url(text), summary) << text;
}

TEST(LinkcardsLinkKind, WebAndPastedLinks) {
  // Only http and https count as web links, and a scheme is required. One app address is excepted:
  // its path must be exactly /open, with or without a query, so /opened and /open/more are still
  // web links.
  const std::pair<const char*, bool> web[] = {
      {"https://example.com/", true},
      {"http://example.com", true},
      {"  https://example.com/  ", true},
      {"ftp://example.com/", false},
      {"mailto:a@example.com", false},
      {"file:///tmp/x", false},
      {"example.com", false},
      {"https://vovadavare.app/open", false},
      {"https://vovadavare.app/open?sheet=1", false},
      {"https://vovadavare.app/opened", true},
      {"https://vovadavare.app/open/more", true},
      {"vovadavare://open", false},
      {" https://vovadavare.app/open", true},
  };
  for (const auto& [text, is_web] : web) EXPECT_EQ(lc::is_web_link(text), is_web) << text;

  // The whole pasted text has to be one link. Outer whitespace is trimmed from the result, but
  // whitespace inside refuses it, the no-break space included, and so do words before the link.
  const std::pair<const char*, std::optional<std::string>> pasted[] = {
      {"  https://example.com/a \n", "https://example.com/a"},
      {"https://example.com/a b", std::nullopt},
      {"https://example.com/a\u00a0b", std::nullopt},
      {"   ", std::nullopt},
      {"see https://example.com", std::nullopt},
      {"ftp://example.com", std::nullopt},
  };
  for (const auto& [text, link] : pasted) EXPECT_EQ(lc::pasted_link(text), link) << text;
}

TEST(LinkcardsLinkKind, SiteNamesSegmentsAndExtensions) {
  EXPECT_EQ(lc::strip_www("www.example.com"), "example.com");
  // The prefix is removed even when nothing remains, so callers can get an empty name.
  EXPECT_EQ(lc::strip_www("www."), "");
  EXPECT_EQ(lc::strip_www(""), "");
  // The match is case-sensitive and, as the next check shows, includes the dot.
  EXPECT_EQ(lc::strip_www("WWW.example.com"), "WWW.example.com");
  EXPECT_EQ(lc::strip_www("wwwexample.com"), "wwwexample.com");

  auto address = lc::parse_link("https://example.com/owner/my%20repo/");
  // ASSERT stops the test here, since the next line dereferences the optional.
  ASSERT_TRUE(address);
  // A trailing slash yields a last, empty segment. That is why link_kind finds an empty repo name
  // in "owner/".
  EXPECT_EQ(lc::path_segments(*address), (std::vector<std::string>{"owner", "my repo", ""}));
  auto bad = lc::parse_link("https://example.com/%FF%C3/x");
  ASSERT_TRUE(bad);
  // Neither byte is valid UTF-8 here: FF never is, and C3 opens a sequence that nothing continues.
  // Each is replaced on its own, giving two replacement characters instead of a failure.
  EXPECT_EQ(lc::path_segments(*bad), (std::vector<std::string>{"\uFFFD\uFFFD", "x"}));
  auto opaque = lc::parse_link("mailto:a@b.c");
  ASSERT_TRUE(opaque);
  // A mailto address parses but has no segmented path, so the list is empty rather than holding
  // one empty segment.
  EXPECT_TRUE(lc::path_segments(*opaque).empty());

  // The extension is what follows the last dot of the last segment, in lower case. A dot that
  // opens the name does not start one, so ".hidden" has none while ".a.pdf" has "pdf".
  const std::pair<const char*, const char*> extensions[] = {
      {"https://e.com/a.b.PNG", "png"}, {"https://e.com/.hidden", ""},   {"https://e.com/a", ""},
      {"https://e.com/", ""},           {"https://e.com/.a.pdf", "pdf"}, {"https://e.com/a.", ""},
  };
  for (const auto& [text, extension] : extensions) {
    // The parse result is dereferenced unchecked, so a row added to this table must be an address
    // that parses.
    EXPECT_EQ(lc::extension_of(*lc::parse_link(text)), extension) << text;
  }
}

TEST(LinkcardsLinkKind, FragmentWords) {
  // Takes words already split and joins them with an escaped space; limiting long quotes to a
  // range is seen only in text_fragment_link.
  EXPECT_EQ(lc::fragment_words({"don't", "stop-me", "now"}), "don%27t%20stop%2Dme%20now");
  EXPECT_EQ(lc::fragment_words({"caf\u00e9"}), "caf%C3%A9");
  // No words give an empty string, without a stray separator.
  EXPECT_EQ(lc::fragment_words({}), "");
}

}  // namespace linkcards_link_kind_test
