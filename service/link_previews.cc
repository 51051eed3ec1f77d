/*
 * Hands the link, page and site functions of core::linkcards on under the service namespace,
 * keeping no state of its own. The record types are aliases of core's, so results pass through
 * without conversion. A site preview takes two steps with the application's fetch between them: a
 * request function builds the request, and the matching preview function reads the bytes that came
 * back. Bluesky may need an extra round, where bluesky_did reads the handle's answer and its
 * result goes into bluesky_posts_request.
 */
#include "service/link_previews.h"

#include "core/linkcards/page.h"

namespace service {

namespace lc = core::linkcards;

// The lc:: prefix matters in these forwards: a bare link_kind(text) would find this function
// itself and call it without end.
LinkKind link_kind(std::string_view text) { return lc::link_kind(text); }

bool is_web_link(std::string_view text) { return lc::is_web_link(text); }

std::optional<std::string> pasted_link(std::string_view text) { return lc::pasted_link(text); }

std::optional<std::string> video_id(std::string_view text) { return lc::video_id(text); }

std::optional<int64_t> start_seconds(std::string_view text) { return lc::start_seconds(text); }

std::string clock_time(int64_t seconds) { return lc::clock_time(seconds); }

std::string moment_link(std::string_view id, int64_t seconds) { return lc::moment_link(id, seconds); }

std::string text_fragment_link(std::string_view link, std::string_view words) {
  return lc::text_fragment_link(link, words);
}

std::optional<std::string> wikipedia_summary_url(std::string_view text) {
  return lc::wikipedia_summary_url(text);
}

std::string strip_www(std::string_view host) { return lc::strip_www(host); }

// The optional carries no reason when it is empty; a caller that needs one has to keep the fetch's
// status itself.
std::optional<LinkPreview> page_preview(std::string_view html, std::string_view link) {
  return lc::page_preview(html, link);
}

std::optional<LinkPreview> wikipedia_preview(std::string_view answer, std::string_view link) {
  return lc::wikipedia_preview(answer, link);
}

std::optional<LinkPreview> arxiv_preview(std::string_view atom, std::string_view id) {
  return lc::arxiv_preview(atom, id);
}

std::optional<LinkPreview> crossref_preview(std::string_view answer, std::string_view doi) {
  return lc::crossref_preview(answer, doi);
}

std::optional<LinkPreview> github_preview(std::string_view answer) { return lc::github_preview(answer); }

std::optional<LinkPreview> tweet_preview(std::string_view answer) { return lc::tweet_preview(answer); }

std::optional<LinkPreview> bluesky_preview(std::string_view answer) { return lc::bluesky_preview(answer); }

std::optional<LinkPreview> video_preview(std::string_view answer) { return lc::video_preview(answer); }

std::optional<std::string> bluesky_did(std::string_view answer) { return lc::bluesky_did(answer); }

std::string compact_count(int64_t n) { return lc::compact_count(n); }

std::string squash_spaces(std::string_view text) { return lc::squash_spaces(text); }

std::optional<std::string> html_attribute(std::string_view tag, std::string_view name) {
  return lc::html_attribute(tag, name);
}

std::string unescape_entities(std::string_view text) { return lc::unescape_entities(text); }

std::string html_to_text(std::string_view html) { return lc::html_to_text(html); }

std::optional<std::string> meta_content(std::string_view html, const std::vector<std::string>& names) {
  return lc::meta_content(html, names);
}

// The text to search comes last, after both marks. All three have the same type, so swapped
// arguments still compile.
std::optional<std::string> text_between(std::string_view open, std::string_view close,
                                        std::string_view text) {
  return lc::text_between(open, close, text);
}

// Gives a list where text_between gives an optional, so a caller tests for empty() instead of a
// missing value.
std::vector<std::string> texts_between(std::string_view open, std::string_view close, std::string_view text) {
  return lc::texts_between(open, close, text);
}

std::optional<SiteRequest> arxiv_request(std::string_view id) { return lc::arxiv_request(id); }

std::optional<SiteRequest> crossref_request(std::string_view doi) { return lc::crossref_request(doi); }

std::optional<SiteRequest> github_request(std::string_view owner, std::string_view repo) {
  return lc::github_request(owner, repo);
}

std::optional<SiteRequest> tweet_request(std::string_view url) { return lc::tweet_request(url); }

std::optional<SiteRequest> bluesky_handle_request(std::string_view handle) {
  return lc::bluesky_handle_request(handle);
}

// did is the identifier, not the handle: a handle first goes through bluesky_handle_request and
// bluesky_did, unless is_did already accepts it.
std::optional<SiteRequest> bluesky_posts_request(std::string_view did, std::string_view post) {
  return lc::bluesky_posts_request(did, post);
}

bool is_did(std::string_view handle) { return lc::is_did(handle); }

}  // namespace service
