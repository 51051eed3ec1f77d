// The interface's link functions: what kind of address a link is and the small link operations,
// the readers that turn a fetched page or site answer into a preview, the HTML text steps they
// share, and the requests of the site fetches, which the application performs. All are pure and
// may be called from any thread; none fails (an unusable input gives nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/linkcards/link_kind.h"
#include "core/linkcards/sites.h"

namespace service {

using LinkKind = core::linkcards::LinkKind;
using LinkPreview = core::linkcards::LinkPreview;
using SiteRequest = core::linkcards::SiteRequest;

LinkKind link_kind(std::string_view text);
bool is_web_link(std::string_view text);
std::optional<std::string> pasted_link(std::string_view text);
std::optional<std::string> video_id(std::string_view text);
std::optional<int64_t> start_seconds(std::string_view text);
std::string clock_time(int64_t seconds);
std::string moment_link(std::string_view id, int64_t seconds);
std::string text_fragment_link(std::string_view link, std::string_view words);
std::optional<std::string> wikipedia_summary_url(std::string_view text);
std::string strip_www(std::string_view host);

// A page's HTML and the address it was fetched from.
std::optional<LinkPreview> page_preview(std::string_view html, std::string_view link);
// Answers are the bytes the site sent.
std::optional<LinkPreview> wikipedia_preview(std::string_view answer, std::string_view link);
std::optional<LinkPreview> arxiv_preview(std::string_view atom, std::string_view id);
std::optional<LinkPreview> crossref_preview(std::string_view answer, std::string_view doi);
std::optional<LinkPreview> github_preview(std::string_view answer);
std::optional<LinkPreview> tweet_preview(std::string_view answer);
std::optional<LinkPreview> bluesky_preview(std::string_view answer);
std::optional<LinkPreview> video_preview(std::string_view answer);
std::optional<std::string> bluesky_did(std::string_view answer);
std::string compact_count(int64_t n);

std::string squash_spaces(std::string_view text);
std::optional<std::string> html_attribute(std::string_view tag, std::string_view name);
std::string unescape_entities(std::string_view text);
std::string html_to_text(std::string_view html);
std::optional<std::string> meta_content(std::string_view html, const std::vector<std::string>& names);
std::optional<std::string> text_between(std::string_view open, std::string_view close, std::string_view text);
std::vector<std::string> texts_between(std::string_view open, std::string_view close, std::string_view text);

// The site fetches' requests; none when the address cannot be built. A Bluesky post whose handle
// is a DID already (`is_did`) skips the handle request.
std::optional<SiteRequest> arxiv_request(std::string_view id);
std::optional<SiteRequest> crossref_request(std::string_view doi);
std::optional<SiteRequest> github_request(std::string_view owner, std::string_view repo);
std::optional<SiteRequest> tweet_request(std::string_view url);
std::optional<SiteRequest> bluesky_handle_request(std::string_view handle);
std::optional<SiteRequest> bluesky_posts_request(std::string_view did, std::string_view post);
bool is_did(std::string_view handle);

}  // namespace service
