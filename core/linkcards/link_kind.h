// What kind of web address a text is, so that the application picks the fetch that suits it, and
// the small link operations around it: web links, pasted links, video ids and moments, start
// times, clock times, links to picked words, encyclopedia summary addresses, site names. Every
// operation is a pure function of its text; an unsuitable text gives nothing, false or `Page`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/web/url.h"

namespace core::linkcards {

namespace kinds {
struct Youtube {
  std::string id;
  bool operator==(const Youtube&) const = default;
};
struct Wikipedia {
  std::string summary;  // the article's summary interface address
  bool operator==(const Wikipedia&) const = default;
};
struct Arxiv {
  std::string id;  // as written in the link, version kept
  bool operator==(const Arxiv&) const = default;
};
struct Doi {
  std::string doi;
  bool operator==(const Doi&) const = default;
};
struct Github {
  std::string owner;
  std::string repo;
  bool operator==(const Github&) const = default;
};
struct Tweet {
  bool operator==(const Tweet&) const = default;
};
struct Bluesky {
  std::string handle;  // or a DID
  std::string post;
  bool operator==(const Bluesky&) const = default;
};
struct Picture {
  bool operator==(const Picture&) const = default;
};
struct PicturePage {
  bool operator==(const PicturePage&) const = default;
};
struct Pdf {
  bool operator==(const Pdf&) const = default;
};
struct Page {
  bool operator==(const Page&) const = default;
};
}  // namespace kinds

// The cases in their interface order.
using LinkKind =
    std::variant<kinds::Youtube, kinds::Wikipedia, kinds::Arxiv, kinds::Doi, kinds::Github, kinds::Tweet,
                 kinds::Bluesky, kinds::Picture, kinds::PicturePage, kinds::Pdf, kinds::Page>;

// What a page or site reader makes of a fetched answer.
struct LinkPreview {
  std::string kind;  // "page", "video", "article", "paper", "repo" or "post"
  std::string title;
  std::string site;
  std::optional<std::string> summary;
  std::optional<std::string> byline;
  std::optional<std::vector<std::string>> authors;
  std::optional<std::string> detail;
  std::optional<std::string> picture;
  std::optional<std::string> icon;

  LinkPreview(std::string kind, std::string title, std::string site)
      : kind(std::move(kind)), title(std::move(title)), site(std::move(site)) {}
  bool operator==(const LinkPreview&) const = default;
};

// The most bytes a link card's address may have, encoded: browsers and servers refuse longer
// ones, and a card holds its address twice (its link and its site).
inline constexpr size_t kMostLinkBytes = 8192;

LinkKind link_kind(std::string_view text);
// An http or https address with a host that is not one of our own open links.
bool is_web_link(std::string_view text);
// The trimmed text when it is one web link and nothing else.
std::optional<std::string> pasted_link(std::string_view text);
// The 11-character id of a YouTube video link.
std::optional<std::string> video_id(std::string_view text);
// The start time of a link's "t" or "start" query value ("90", "90s", "1h2m3s").
std::optional<int64_t> start_seconds(std::string_view text);
// "m:ss" under an hour, else "h:mm:ss".
std::string clock_time(int64_t seconds);
// The short share address of a moment in a video; `id` goes in unencoded.
std::string moment_link(std::string_view id, int64_t seconds);
// The link with a fragment that points at `words` on its page; the link unchanged when there are
// no words or it does not parse.
std::string text_fragment_link(std::string_view link, std::string_view words);
// The summary interface address of a Wikipedia article link.
std::optional<std::string> wikipedia_summary_url(std::string_view text);
// `host` without a leading "www.".
std::string strip_www(std::string_view host);

// Shared steps.
// `text` trimmed of Unicode white space and parsed.
std::optional<web::Url> parse_link(std::string_view text);
// The path's segments, each percent-decoded; none when the path does not begin with "/".
std::vector<std::string> path_segments(const web::Url& address);
// The lower-case extension of the last segment; empty when there is none.
std::string extension_of(const web::Url& address);
// The value of the first query pair whose key is one of `names`.
std::optional<std::string> query_value(const web::Url& address, const std::vector<std::string_view>& names);
// The words joined by spaces and encoded as a text fragment carries them.
std::string fragment_words(const std::vector<std::string_view>& words);

}  // namespace core::linkcards
