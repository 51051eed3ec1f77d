/*
 * Turns the answers of public site interfaces into link previews and builds the https requests
 * that ask for them; no network work happens here. Each preview reader first insists on a usable
 * answer, then on its required field if it has one, and fills the rest only where present. The
 * JSON readers share `object_answer` and `string_field`, while the arXiv reader cuts its Atom text
 * with plain searches. A Bluesky post given by handle takes two rounds: `bluesky_did` reads the
 * first answer, and its result goes into `bluesky_posts_request`.
 */
#include "core/linkcards/sites.h"

#include <cstdio>

#include "core/cite/author_line.h"
#include "core/json/reader.h"
#include "core/linkcards/page.h"
#include "core/web/chars.h"
#include "core/web/url.h"

namespace core::linkcards {

namespace {

constexpr std::string_view kDoiSite = "doi.org";
constexpr std::string_view kGithubSite = "github.com";
constexpr std::string_view kXSite = "x.com";
constexpr std::string_view kBlueskySite = "bsky.app";

std::optional<json::Value> object_answer(std::string_view answer) {
  auto value = json::parse(answer);
  if (!value.ok() || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

// A picture or icon address the app may fetch next: http or https only.
std::optional<std::string> fetchable_text(std::optional<std::string> text) {
  // The text is returned as written, not in its parsed form. A refused address only leaves the
  // picture or icon out; the preview itself still stands.
  if (!text) return std::nullopt;
  auto address = parse_link(*text);
  if (!address || !fetchable(*address)) return std::nullopt;
  return text;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out += parts[i];
  }
  return out;
}

std::vector<std::string> non_empty(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

// Keeps the letters, digits and the characters in `keep`; percent-escapes the rest.
std::string escaped(std::string_view value, std::string_view keep) {
  // Works on bytes, so a character outside ASCII becomes several escapes: "é" gives "%C3%A9". "%"
  // is in neither keep list used here, so text that is already escaped is escaped again: "%2F"
  // gives "%252F".
  std::string out;
  for (char ch : value) {
    // The table lookups below need an unsigned value; a negative `char` would index before the
    // table.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        keep.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      // The high four bits, then the low four: "/" is 0x2F and gives "2" and "F".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Keeps the unreserved characters; a value can never end its query item or start another.
std::string query_item(std::string_view value) { return escaped(value, "-._~"); }

// The path characters a URL path may hold as they are; the rest escaped.
std::string path_text(std::string_view value) { return escaped(value, "-._~!$&'()*+,;=:@/"); }

std::optional<SiteRequest> request(std::string text,
                                   std::vector<std::pair<std::string, std::string>> headers = {}) {
  auto address = web::Url::parse(text);
  // Callers pass on the empty result, so text that does not parse as an https address yields no
  // request at all.
  if (!address || address->scheme() != "https") return std::nullopt;
  return SiteRequest{address->serialize(), std::move(headers)};
}

std::string decimal(double value, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
  return buffer;
}

}  // namespace

// A member that is there but holds another type, such as null or a number, counts as absent. The
// text is copied, so the result does not depend on the parsed value staying alive.
std::optional<std::string> string_field(const json::Value& value, std::string_view key) {
  if (auto text = value.get(key).as_string()) return std::string(*text);
  return std::nullopt;
}

// The size picks the unit and the number of decimals: one decimal below ten of a unit, none above.
// 1,234 is divided to 1.234 and gives "1.2k"; 15,300 gives "15k". Negative numbers fall under the
// first test and are printed in full.
std::string compact_count(int64_t n) {
  if (n < 1000) return std::to_string(n);
  const double v = static_cast<double>(n);
  if (n < 10'000) return decimal(v / 1000, 1) + "k";
  if (n < 1'000'000) return decimal(v / 1000, 0) + "k";
  if (n < 10'000'000) return decimal(v / 1'000'000, 1) + "M";
  return decimal(v / 1'000'000, 0) + "M";
}

std::optional<LinkPreview> arxiv_preview(std::string_view atom, std::string_view id) {
  // The feed has a title of its own, so every later search runs inside the first entry rather than
  // over the whole answer.
  const auto entry = text_between("<entry>", "</entry>", atom);
  if (!entry) return std::nullopt;
  const auto title = text_between("<title>", "</title>", *entry);
  if (!title) return std::nullopt;
  const auto names = texts_between("<name>", "</name>", *entry);
  std::optional<std::string> year;
  if (auto published = text_between("<published>", "</published>", *entry)) {
    // The first four characters, not bytes.
    size_t count = 0, cut = 0;
    // `cut` moves to the end of each of the first four characters and then stays: "2017-06-12"
    // gives 4 and so "2017". A shorter date is kept whole.
    web::for_each_code_point(*published, [&](char32_t, size_t at, size_t length) {
      if (count++ < 4) cut = at + length;
    });
    year = published->substr(0, cut);
  }
  LinkPreview preview("paper", squash_spaces(*title), "arXiv");
  if (auto summary = text_between("<summary>", "</summary>", *entry))
    preview.summary = squash_spaces(*summary);
  preview.byline = cite::author_line(names);
  preview.authors = non_empty(names);
  // The id comes from the caller, not from the answer: "arXiv:1706.03762 · 2017", or without the
  // last part when no date was found.
  preview.detail = "arXiv:" + std::string(id) + (year ? " · " + *year : "");
  return preview;
}

std::optional<LinkPreview> crossref_preview(std::string_view answer, std::string_view doi) {
  const auto root = object_answer(answer);
  if (!root || !root->if_object()->contains("message")) return std::nullopt;
  const json::Value& message = root->get("message");
  // Crossref sends titles as a list; the first is used, and without it there is no preview.
  const auto title = message.get("title").at(0).as_string();
  if (!title) return std::nullopt;

  std::vector<std::string> names;
  for (const auto& author : message.get("author").items()) {
    // A "name" is taken whole and wins over the split form. Otherwise "given" and "family" are
    // joined by a space, or the one that exists stands alone. An author with neither adds an empty
    // string, which `non_empty` later drops from `authors`.
    if (auto name = string_field(author, "name")) {
      names.push_back(*name);
      continue;
    }
    std::vector<std::string> parts;
    for (std::string_view key : {"given", "family"}) {
      if (auto part = string_field(author, key)) parts.push_back(*part);
    }
    names.push_back(join(parts, " "));
  }
  std::optional<std::string> year;
  // The year is the first number of the first date: [[2019, 5, 1]] gives "2019". A null there is
  // not an integer and leaves the year out.
  const json::Value& first = message.get("issued").get("date-parts").at(0).at(0);
  if (first.is_integer()) {
    // The kind decides which unchecked accessor may be called, as an integer can be held signed or
    // unsigned.
    year = first.kind() == json::Value::Kind::Int ? std::to_string(first.int_unchecked())
                                                  : std::to_string(first.uint_unchecked());
  }
  std::optional<std::string> summary;
  if (auto abstract = string_field(message, "abstract")) {
    // Tags become spaces before the squashing, so "<jats:title>Abstract</jats:title><jats:p>We
    // show" reads "Abstract We show". The next line then removes the 9 bytes of the heading and
    // its space, leaving "We show".
    summary = squash_spaces(html_to_text(*abstract));
    if (summary->size() >= 9 && summary->starts_with("Abstract ")) summary->erase(0, 9);
  }
  // The journal or book name replaces this when the answer has one.
  std::string site(kDoiSite);
  if (auto container = message.get("container-title").at(0).as_string()) site = squash_spaces(*container);

  LinkPreview preview("paper", squash_spaces(*title), site);
  preview.summary = std::move(summary);
  preview.byline = cite::author_line(names);
  preview.authors = non_empty(names);
  preview.detail = (year ? *year + " · " : std::string()) + "doi:" + std::string(doi);
  return preview;
}

std::optional<LinkPreview> github_preview(std::string_view answer) {
  const auto root = object_answer(answer);
  if (!root) return std::nullopt;
  const auto title = string_field(*root, "full_name");
  if (!title) return std::nullopt;
  std::vector<std::string> detail;
  if (const json::Value& stars = root->get("stargazers_count"); stars.is_integer()) {
    if (auto n = stars.as_i64()) {
      detail.push_back("★ " + compact_count(*n));
    } else {
      // An integer that `as_i64` does not yield is shown as the largest signed count instead of
      // being dropped.
      detail.push_back("★ " + compact_count(INT64_MAX));
    }
  }
  if (auto language = string_field(*root, "language")) detail.push_back(*language);
  LinkPreview preview("repo", *title, std::string(kGithubSite));
  preview.summary = string_field(*root, "description");
  preview.detail = join(detail, " · ");
  // The owner's avatar serves as the icon, and only if its address passes `fetchable_text`.
  preview.icon = fetchable_text(string_field(root->get("owner"), "avatar_url"));
  return preview;
}

std::optional<LinkPreview> tweet_preview(std::string_view answer) {
  const auto root = object_answer(answer);
  if (!root) return std::nullopt;
  const auto html = string_field(*root, "html");
  if (!html) return std::nullopt;
  // "<p" is left open on purpose of the search: `text_between` then skips the rest of the tag, so
  // a paragraph with attributes is found too. `<p lang="en">Hello<br>there</p>` ends up as "Hello
  // there".
  const auto paragraph = text_between("<p", "</p>", *html);
  if (!paragraph) return std::nullopt;
  const std::string text = squash_spaces(html_to_text(*paragraph));
  if (text.empty()) return std::nullopt;
  std::optional<std::string> handle;
  if (auto author = string_field(*root, "author_url")) {
    if (auto address = parse_link(*author)) {
      auto segments = path_segments(*address);
      if (!segments.empty()) handle = segments.back();
    }
  }
  // The fallback order is author name, then handle, then this word.
  std::string title = "Post";
  if (auto name = string_field(*root, "author_name")) {
    title = *name;
  } else if (handle) {
    title = *handle;
  }
  LinkPreview preview("post", title, std::string(kXSite));
  preview.summary = text;
  if (handle) preview.byline = "@" + *handle;
  return preview;
}

std::optional<std::string> bluesky_did(std::string_view answer) {
  const auto root = object_answer(answer);
  if (!root) return std::nullopt;
  return string_field(*root, "did");
}

std::optional<LinkPreview> bluesky_preview(std::string_view answer) {
  const auto root = object_answer(answer);
  if (!root) return std::nullopt;
  const auto& posts = root->get("posts");
  // An empty list gives no preview, and it is checked before the first post is read.
  if (!posts.is_array() || posts.items().empty()) return std::nullopt;
  const json::Value& post = posts.at(0);
  const json::Value& author = post.get("author");
  const auto handle = string_field(author, "handle");
  if (!handle) return std::nullopt;
  auto name = string_field(author, "displayName");
  // An empty display name is treated like a missing one, and the handle becomes the title.
  LinkPreview preview("post", name && !name->empty() ? *name : *handle, std::string(kBlueskySite));
  preview.summary = string_field(post.get("record"), "text");
  preview.byline = "@" + *handle;
  const auto& images = post.get("embed").get("images");
  // Only the first image is used, in its thumbnail size.
  if (!images.items().empty()) preview.picture = fetchable_text(string_field(images.at(0), "thumb"));
  preview.icon = fetchable_text(string_field(author, "avatar"));
  return preview;
}

std::optional<LinkPreview> video_preview(std::string_view answer) {
  const auto root = object_answer(answer);
  if (!root) return std::nullopt;
  // Nothing is required beyond a JSON object: "{}" still gives a preview with the fallback title.
  LinkPreview preview("video", string_field(*root, "title").value_or("YouTube video"), "YouTube");
  preview.byline = string_field(*root, "author_name");
  return preview;
}

std::optional<LinkPreview> wikipedia_preview(std::string_view answer, std::string_view link) {
  const auto root = object_answer(answer);
  if (!root) return std::nullopt;
  const auto title = string_field(*root, "title");
  if (!title) return std::nullopt;
  std::string site = "Wikipedia";
  if (auto address = parse_link(link)) {
    const std::string host = web::unicode_lower(address->host());
    // The language is the host's first label: "de.wikipedia.org" gives "de", then "DE" and the
    // site "Wikipedia · DE". English gets no suffix.
    std::string language = host.substr(0, host.find('.'));
    // Changes only ASCII letters, so the hyphen in "zh-yue" stays and the result is "ZH-YUE".
    for (char& c : language) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (!language.empty() && language != "EN") site += " · " + language;
  }
  const auto description = string_field(*root, "description");
  const auto extract = string_field(*root, "extract");
  LinkPreview preview("article", *title, site);
  preview.byline = description;
  // The extract is preferred. When it is missing or empty, the description serves as both byline
  // and summary.
  if (extract && !extract->empty()) {
    preview.summary = extract;
  } else if (description && !description->empty()) {
    preview.summary = description;
  }
  preview.picture = fetchable_text(string_field(root->get("thumbnail"), "source"));
  return preview;
}

std::optional<SiteRequest> arxiv_request(std::string_view id) {
  // Older ids contain a slash, which is escaped here because the id is a query value:
  // "hep-th/9901001" is sent as "hep-th%2F9901001".
  return request("https://export.arxiv.org/api/query?id_list=" + query_item(id));
}

std::optional<SiteRequest> crossref_request(std::string_view doi) {
  // The slash inside a DOI stays a path separator, while "?" and "#" become "%3F" and "%23" and so
  // cannot end the path.
  return request("https://api.crossref.org/works/" + path_text(doi));
}

std::optional<SiteRequest> github_request(std::string_view owner, std::string_view repo) {
  // Names from a link go in as single path segments: no "/", "?", "#" or dot segment of theirs
  // may point the request at another part of the interface.
  for (auto name : {owner, repo}) {
    // Dots are unreserved and pass through `query_item` unchanged, so escaping alone would not
    // stop URL parsing from resolving these two names as path steps.
    if (name == "." || name == "..") return std::nullopt;
  }
  return request("https://api.github.com/repos/" + query_item(owner) + "/" + query_item(repo),
                 {{"Accept", "application/vnd.github+json"}});
}

std::optional<SiteRequest> tweet_request(std::string_view url) {
  // The whole link becomes one value: an "&" in it turns into "%26", so `omit_script` remains a
  // separate item.
  return request("https://publish.twitter.com/oembed?url=" + query_item(url) + "&omit_script=true");
}

std::optional<SiteRequest> bluesky_handle_request(std::string_view handle) {
  return request("https://public.api.bsky.app/xrpc/com.atproto.identity.resolveHandle?handle=" +
                 query_item(handle));
}

std::optional<SiteRequest> bluesky_posts_request(std::string_view did, std::string_view post) {
  // The record's address is assembled first and escaped as a whole, so its colons and slashes
  // travel as "%3A" and "%2F".
  return request("https://public.api.bsky.app/xrpc/app.bsky.feed.getPosts?uris=" +
                 query_item("at://" + std::string(did) + "/app.bsky.feed.post/" + std::string(post)));
}

// Tests the prefix only, in lower case; what follows it is not examined.
bool is_did(std::string_view handle) { return handle.starts_with("did:"); }

}  // namespace core::linkcards
