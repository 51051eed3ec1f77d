// Readers of the answers of sites' public interfaces (arXiv, Crossref, GitHub, X, Bluesky,
// YouTube's oEmbed and Wikipedia's page summaries) into link previews, and the requests that ask
// for them, as values the application performs. Every reader gives nothing for an answer it
// cannot use: not JSON, not an object, or without its required field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.h"
#include "core/linkcards/link_kind.h"

namespace core::linkcards {

std::optional<LinkPreview> arxiv_preview(std::string_view atom, std::string_view id);
std::optional<LinkPreview> crossref_preview(std::string_view answer, std::string_view doi);
std::optional<LinkPreview> github_preview(std::string_view answer);
std::optional<LinkPreview> tweet_preview(std::string_view answer);
std::optional<std::string> bluesky_did(std::string_view answer);
std::optional<LinkPreview> bluesky_preview(std::string_view answer);
std::optional<LinkPreview> video_preview(std::string_view answer);
// `link` is the article's address as the user gave it.
std::optional<LinkPreview> wikipedia_preview(std::string_view answer, std::string_view link);

// 999, 1.2k, 15k, 2.5M, 15M.
std::string compact_count(int64_t n);
// The member `key` of an object when it is a string.
std::optional<std::string> string_field(const json::Value& value, std::string_view key);

// One request to a site's interface: the https address, the header fields beyond the ones every
// request carries, and the largest answer taken whole (a longer one is refused).
struct SiteRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  size_t limit = 2'000'000;

  bool operator==(const SiteRequest&) const = default;
};

std::optional<SiteRequest> arxiv_request(std::string_view id);
std::optional<SiteRequest> crossref_request(std::string_view doi);
std::optional<SiteRequest> github_request(std::string_view owner, std::string_view repo);
// `url` is the post's link as an absolute address.
std::optional<SiteRequest> tweet_request(std::string_view url);
// The first of a Bluesky post's two requests: the DID of a handle. Not needed when the handle
// already is a DID (`is_did`).
std::optional<SiteRequest> bluesky_handle_request(std::string_view handle);
std::optional<SiteRequest> bluesky_posts_request(std::string_view did, std::string_view post);
bool is_did(std::string_view handle);

}  // namespace core::linkcards
