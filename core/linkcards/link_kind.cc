/*
 * Sorts the text of a link into one LinkKind and does the small text work around links. Nothing is
 * kept between calls: operations that need an address parse the text anew through parse_link and
 * compare lower-cased hosts, decoded path segments or query values. link_kind runs its site tests
 * in a fixed order and falls back to Page. video_id and wikipedia_summary_url are both tests of
 * link_kind and operations of their own, so a change to what they accept also changes how links
 * are sorted.
 */
#include "core/linkcards/link_kind.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdio>
#include <limits>

#include "core/cite/hosts.h"
#include "core/cite/links.h"
#include "core/notes/open_links.h"
#include "core/web/chars.h"

namespace core::linkcards {

namespace {

constexpr std::string_view kYoutubeShort = "youtu.be";
constexpr std::string_view kYoutube = "youtube.com";
constexpr std::string_view kYoutubeEmbed = "youtube-nocookie.com";
constexpr std::string_view kWikipedia = "wikipedia.org";
constexpr std::string_view kGithub = "github.com";
constexpr std::string_view kBluesky = "bsky.app";
constexpr std::string_view kPinterestShort = "pin.it";
constexpr std::string_view kPinterestName = "pinterest";
constexpr std::string_view kUnsplash = "unsplash.com";

// The dot before the domain keeps longer names out: m.youtube.com is under youtube.com, while
// notyoutube.com has a t where the dot must be. The size test comes first so that the index cannot
// drop below zero.
bool is_or_under(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

bool video_id_char(char32_t c) {
  if (c == '-' || c == '_') return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return u_isUAlphabetic(static_cast<UChar32>(c)) || type == U_DECIMAL_DIGIT_NUMBER ||
         type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::optional<kinds::Github> github(const std::string& host, const std::vector<std::string>& segments) {
  if (host != kGithub && host != "www." + std::string(kGithub)) return std::nullopt;
  if (segments.size() < 2) return std::nullopt;
  static constexpr std::array<std::string_view, 8> kNotOwners = {
      "orgs", "about", "topics", "explore", "settings", "sponsors", "features", "marketplace"};
  for (auto word : kNotOwners) {
    if (segments[0] == word) return std::nullopt;
  }
  std::string repo;
  std::string_view rest = segments[1];
  for (size_t at; (at = rest.find(".git")) != std::string_view::npos;) {
    repo.append(rest.substr(0, at));
    rest.remove_prefix(at + 4);
  }
  repo.append(rest);
  return kinds::Github{segments[0], repo};
}

bool x_host(std::string_view host) {
  for (std::string_view domain : {"x.com", "twitter.com"}) {
    for (std::string_view prefix : {"", "www.", "mobile."}) {
      // Equal length together with a matching start and end means the host is exactly prefix plus
      // domain, with no string built: mobile.x.com has 7 + 5 = 12 characters.
      if (host.size() == prefix.size() + domain.size() && host.starts_with(prefix) &&
          host.ends_with(domain)) {
        return true;
      }
    }
  }
  return false;
}

// A signed decimal number with an optional sign, digits only.
std::optional<int64_t> read_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) negative = s[0] == '-', s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    // A negative number is built by subtracting each digit, since the lowest int64_t has no
    // positive counterpart. A value out of range gives nothing instead of wrapping.
    if (negative ? __builtin_mul_overflow(n, 10, &n) || __builtin_sub_overflow(n, d, &n)
                 : __builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, d, &n)) {
      return std::nullopt;
    }
  }
  return n;
}

}  // namespace

std::optional<web::Url> parse_link(std::string_view text) { return web::Url::parse(web::trim_white(text)); }

std::vector<std::string> path_segments(const web::Url& address) {
  std::vector<std::string> out;
  // Decoding comes after the split, so an encoded slash stays inside its segment: a%2Fb is one
  // segment that reads a/b.
  for (auto raw : address.raw_segments()) out.push_back(web::percent_decode(raw));
  return out;
}

std::string extension_of(const web::Url& address) {
  const auto segments = address.raw_segments();
  if (segments.empty()) return "";
  const std::string last = web::percent_decode(segments.back());
  const size_t dot = last.rfind('.');
  // A dot in first place starts a name, not an extension, so .png gives nothing, while
  // archive.tar.gz gives gz.
  if (dot == std::string::npos || dot == 0) return "";
  return web::unicode_lower(std::string_view(last).substr(dot + 1));
}

std::optional<std::string> query_value(const web::Url& address, const std::vector<std::string_view>& names) {
  if (!address.query()) return std::nullopt;
  // The order in the query decides, not the order of names: with t and start wanted, start=5&t=9
  // gives 5.
  for (auto& [key, value] : web::form_pairs(*address.query())) {
    for (auto name : names) {
      if (key == name) return value;
    }
  }
  return std::nullopt;
}

std::string fragment_words(const std::vector<std::string_view>& words) {
  std::string joined;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += ' ';
    joined.append(words[i]);
  }
  return web::percent_encode_strict(joined);
}

LinkKind link_kind(std::string_view text) {
  const auto address = parse_link(text);
  if (!address) return kinds::Page{};
  if (auto id = video_id(text)) return kinds::Youtube{*id};
  if (auto summary = wikipedia_summary_url(text)) return kinds::Wikipedia{*summary};
  if (auto id = cite::links::arxiv_id(text)) return kinds::Arxiv{*id};
  if (auto doi = cite::links::doi(text)) return kinds::Doi{*doi};
  const std::string host = web::unicode_lower(address->host());
  const auto segments = path_segments(*address);
  if (auto repo = github(host, segments)) return *repo;
  if (x_host(host) && segments.size() >= 3 && segments[1] == "status") return kinds::Tweet{};
  if (host == kBluesky && segments.size() == 4 && segments[0] == "profile" && segments[2] == "post") {
    return kinds::Bluesky{segments[1], segments[3]};
  }
  // Only links that no site test claimed get here, so a repository path that ends in .png is still
  // Github and not Picture.
  const std::string extension = extension_of(*address);
  for (std::string_view picture : {"jpeg", "webp", "heic", "avif", "jpg", "png", "gif"}) {
    if (extension == picture) return kinds::Picture{};
  }
  if (extension == "pdf") return kinds::Pdf{};
  if (host == kPinterestShort || host.find(std::string(kPinterestName) + ".") != std::string::npos ||
      host == kUnsplash || host == "www." + std::string(kUnsplash)) {
    return kinds::PicturePage{};
  }
  return kinds::Page{};
}

bool is_web_link(std::string_view text) {
  const auto address = parse_link(text);
  if (!address || (address->scheme() != "http" && address->scheme() != "https") || address->host().empty()) {
    return false;
  }
  // Our own open links, which the application handles itself.
  for (std::string_view prefix : {notes::web_open_address(), cite::hosts::kAppOpenLink}) {
    if (text.starts_with(prefix)) {
      // Only the bare address or one followed by a query is ours. Other text after the prefix
      // makes it a different address, which stays a web link.
      const std::string_view rest = text.substr(prefix.size());
      if (rest.empty() || rest[0] == '?') return false;
    }
  }
  return true;
}

std::optional<std::string> pasted_link(std::string_view text) {
  const std::string_view trimmed = web::trim_white(text);
  if (trimmed.empty()) return std::nullopt;
  bool white = false;
  web::for_each_code_point(trimmed,
                           [&](char32_t c, size_t, size_t) { white = white || web::is_white_space(c); });
  // White space left after trimming means more than one word, such as a link with a remark, so the
  // text is refused even if it would parse.
  if (white || !is_web_link(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> video_id(std::string_view text) {
  const auto address = parse_link(text);
  if (!address) return std::nullopt;
  const std::string host = web::unicode_lower(address->host());
  const auto segments = path_segments(*address);
  std::optional<std::string> candidate;
  if (host == kYoutubeShort) {
    if (segments.empty()) return std::nullopt;
    candidate = segments[0];
  } else {
    if (!is_or_under(host, kYoutube) && !is_or_under(host, kYoutubeEmbed)) return std::nullopt;
    if (segments.empty()) return std::nullopt;
    const std::string& first = segments[0];
    // A watch page names the video in its query, the other forms in their second segment. Other
    // paths, such as a channel's, leave candidate empty and give nothing.
    if (first == "watch") {
      candidate = query_value(*address, {"v"});
    } else if ((first == "embed" || first == "v" || first == "live" || first == "shorts") &&
               segments.size() >= 2) {
      candidate = segments[1];
    }
  }
  if (!candidate) return std::nullopt;
  size_t count = 0;
  bool fits = true;
  web::for_each_code_point(*candidate, [&](char32_t c, size_t, size_t) {
    ++count;
    fits = fits && video_id_char(c);
  });
  // The length is counted in code points, not bytes, because video_id_char lets letters of other
  // scripts through.
  if (count != 11 || !fits) return std::nullopt;
  return candidate;
}

std::optional<int64_t> start_seconds(std::string_view text) {
  const auto address = parse_link(text);
  if (!address) return std::nullopt;
  const auto raw = query_value(*address, {"t", "start"});
  if (!raw || raw->empty()) return std::nullopt;
  const std::string value = web::unicode_lower(*raw);

  // A bare number of seconds is tried first, with any s around it dropped: 90s becomes 90. For
  // 1h2m3s this leaves 1h2m3, which read_i64 refuses, so the loop below reads the untouched value.
  std::string_view plain = value;
  while (!plain.empty() && plain.front() == 's') plain.remove_prefix(1);
  while (!plain.empty() && plain.back() == 's') plain.remove_suffix(1);
  if (auto n = read_i64(plain)) return n;

  // Digits gather until a unit letter closes them: 1h2m3s adds 3600, 120 and 3 to 3723. Units may
  // come in any order and more than once.
  int64_t total = 0;
  std::string digits;
  for (char c : value) {
    if (c >= '0' && c <= '9') {
      digits += c;
      continue;
    }
    int64_t unit = 0;
    if (c == 'h')
      unit = 3600;
    else if (c == 'm')
      unit = 60;
    else if (c == 's')
      unit = 1;
    else
      return std::nullopt;
    if (digits.empty()) return std::nullopt;
    auto n = read_i64(digits);
    int64_t part = 0;
    if (!n || __builtin_mul_overflow(*n, unit, &part) || __builtin_add_overflow(total, part, &total)) {
      return std::nullopt;
    }
    digits.clear();
  }
  // Digits left over had no unit, so 1h30 is refused while 1h30s gives 3630.
  if (!digits.empty() || total <= 0) return std::nullopt;
  return total;
}

std::string clock_time(int64_t seconds) {
  const int64_t hours = seconds / 3600;
  // The whole minutes less those in full hours: 3725 seconds are 62 minutes, less 60 leaves 2,
  // which prints as 1:02:05. Under an hour the minutes are not padded, so 125 gives 2:05.
  const int64_t minutes = seconds / 60 - hours * 60;
  const int64_t rest = seconds % 60;
  char buffer[64];
  if (seconds < 3600) {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(minutes),
                  static_cast<long long>(rest));
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(rest));
  }
  return buffer;
}

std::string moment_link(std::string_view id, int64_t seconds) {
  return "https://" + std::string(kYoutubeShort) + "/" + std::string(id) + "?t=" + std::to_string(seconds);
}

std::string text_fragment_link(std::string_view link, std::string_view words) {
  const auto pieces = web::split_white(words);
  if (pieces.empty()) return std::string(link);
  auto address = parse_link(link);
  if (!address) return std::string(link);
  std::string text;
  // A long passage is given by its two ends, and the browser marks all between them: of nine words
  // a to i, the first half holds a b c d and the second f g h i. The comma is added after encoding
  // because it is part of the syntax.
  if (pieces.size() > 8) {
    text = fragment_words({pieces.begin(), pieces.begin() + 4}) + "," +
           fragment_words({pieces.end() - 4, pieces.end()});
  } else {
    text = fragment_words(pieces);
  }
  address->set_fragment(":~:text=" + text);
  return address->serialize();
}

std::optional<std::string> wikipedia_summary_url(std::string_view text) {
  const auto address = parse_link(text);
  if (!address) return std::nullopt;
  std::string host = web::unicode_lower(address->host());
  // The leading dot asks for a subdomain: en.wikipedia.org passes, the bare domain does not.
  const std::string domain = std::string(".").append(kWikipedia);
  if (!host.ends_with(domain) || !address->path().starts_with("/wiki/")) return std::nullopt;
  std::string title;
  // The summary address takes the title as a single segment, so a slash in it is encoded: AC/DC
  // becomes AC%2FDC. The rest keeps the encoding it came with.
  for (char c : std::string_view(address->path()).substr(6)) {
    if (c == '/') {
      title += "%2F";
    } else {
      title += c;
    }
  }
  if (title.empty()) return std::nullopt;
  // Decoded only for this test, so that an encoded colon is seen too: File:Cat.jpg gives File and
  // is refused, being no article.
  const std::string decoded = web::percent_decode(title);
  const std::string space = decoded.substr(0, decoded.find(':'));
  for (std::string_view word :
       {"File", "Talk", "User", "Help", "Draft", "Portal", "Special", "Category", "Template", "Wikipedia"}) {
    if (space == word) return std::nullopt;
  }
  const std::string mobile = ".m" + domain;
  // Turns en.m.wikipedia.org into en.wikipedia.org. The search goes on behind the text just put
  // in.
  for (size_t at = 0; (at = host.find(mobile, at)) != std::string::npos; at += domain.size()) {
    host.replace(at, mobile.size(), domain);
  }
  return "https://" + host + "/api/rest_v1/page/summary/" + title;
}

std::string strip_www(std::string_view host) {
  if (host.starts_with("www.")) host.remove_prefix(4);
  return std::string(host);
}

}  // namespace core::linkcards
