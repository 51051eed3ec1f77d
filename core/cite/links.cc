/*
 * Turns link text into an address plus its host, and answers from that which DOI or arXiv id it
 * names and whether it is a Readwise or Obsidian link. The questions that take text go through
 * `parsed`, which reads the text into the caller's `room` or, while a `ReadOnce` is alive, into a
 * map kept per thread. Text that cannot be read is remembered too, as an empty optional, so it is
 * not tried again.
 */
#include "core/cite/links.h"

#include <functional>
#include <unordered_map>

#include "core/cite/hosts.h"
#include "core/web/chars.h"

namespace core::cite::links {

namespace {

constexpr std::string_view kDoiHost = hosts::kDoi;
constexpr std::string_view kArxivHost = hosts::kArxiv;

// The byte before the suffix has to be a dot: under "arxiv.org", "export.arxiv.org" passes and
// "notarxiv.org" does not.
bool is_or_under(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

// `is_transparent`, together with `std::equal_to<>`, lets `find` take a string_view, so a hit
// builds no std::string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

using Reads = std::unordered_map<std::string, std::optional<Parsed>, TextHash, std::equal_to<>>;

// The reads of the outermost live ReadOnce of this thread; none outside one.
thread_local Reads* remembered = nullptr;

std::optional<Parsed> read(std::string_view text) {
  auto url = web::Url::parse(web::trim_white(text));
  if (!url || !url->has_host()) return std::nullopt;
  std::string host = web::unicode_lower(url->host());
  return Parsed{std::move(*url), std::move(host)};
}

}  // namespace

// A nested one finds the map already there and leaves `owner_` false, so its destructor does not
// free what the outer one still uses.
ReadOnce::ReadOnce() : owner_(remembered == nullptr) {
  if (owner_) remembered = new Reads;
}

ReadOnce::~ReadOnce() {
  if (!owner_) return;
  delete remembered;
  remembered = nullptr;
}

const std::optional<Parsed>& parsed(std::string_view text, std::optional<Parsed>& room) {
  if (!remembered) return room = read(text);
  if (auto known = remembered->find(text); known != remembered->end()) return known->second;
  // References to elements of an unordered_map survive rehashing, so earlier answers stay good as
  // more links are added.
  return remembered->emplace(std::string(text), read(text)).first->second;
}

std::optional<Parsed> parse(std::string_view text) {
  std::optional<Parsed> room;
  return parsed(text, room);
}

std::optional<std::string> doi(std::string_view link) {
  std::optional<Parsed> room;
  const auto& parsed = links::parsed(link, room);
  if (!parsed) return std::nullopt;
  const std::string& host = parsed->host;
  // The host was lowered when read, so exact comparison is enough; subdomains other than these two
  // are refused.
  if (host != kDoiHost && host != "dx." + std::string(kDoiHost) && host != "www." + std::string(kDoiHost)) {
    return std::nullopt;
  }
  std::string path = web::percent_decode(parsed->url.path());
  if (path.starts_with("/")) path.erase(0, 1);
  if (path.size() < 3 || !path.starts_with("10.")) return std::nullopt;
  return path;
}

std::optional<std::string> arxiv_id(std::string_view link) {
  std::optional<Parsed> room;
  const auto& parsed = links::parsed(link, room);
  if (!parsed) return std::nullopt;
  const std::string& host = parsed->host;
  if (!is_or_under(host, kArxivHost)) return std::nullopt;
  std::string_view rest = parsed->url.path();
  if (rest.size() >= 5 && (rest.starts_with("/abs/") || rest.starts_with("/pdf/"))) {
    rest.remove_prefix(5);
  } else if (rest.size() > 5 && rest.starts_with("/html/")) {
    rest.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  // The suffix goes before the slash: "/pdf/2101.00001v2.pdf" gives "2101.00001v2", while "x.pdf/"
  // gives "x.pdf".
  if (rest.ends_with(".pdf")) rest.remove_suffix(4);
  if (rest.empty()) return std::nullopt;
  if (rest.ends_with("/")) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

bool is_readwise(std::string_view link) {
  std::optional<Parsed> room;
  const auto& parsed = links::parsed(link, room);
  return parsed && is_or_under(parsed->host, hosts::kReadwise);
}

bool has_query_value(const web::Url& link, std::string_view name) {
  if (!link.query()) return false;
  for (const auto& [key, value] : web::form_pairs(*link.query())) {
    if (key == name && !value.empty()) return true;
  }
  return false;
}

bool is_obsidian_note(std::string_view text) {
  std::optional<Parsed> room;
  const auto& parsed = links::parsed(text, room);
  if (!parsed || parsed->url.scheme() != "obsidian") return false;
  const web::Url* url = &parsed->url;
  if (url->host() == "open") return has_query_value(*url, "vault") && has_query_value(*url, "file");
  if (url->host() == "vault") {
    std::string path = web::percent_decode(url->path());
    if (path.starts_with("/")) path.erase(0, 1);
    const size_t slash = path.find('/');
    // Both vault name and note path must be non-empty: "V/n" passes, "V/" and "/n" do not.
    return slash != std::string::npos && slash > 0 && slash + 1 < path.size();
  }
  return false;
}

}  // namespace core::cite::links
