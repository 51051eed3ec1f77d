#include "core/cite/links.h"

#include "core/cite/hosts.h"
#include "core/web/chars.h"

namespace core::cite::links {

namespace {

constexpr std::string_view kDoiHost = hosts::kDoi;
constexpr std::string_view kArxivHost = hosts::kArxiv;

bool is_or_under(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

}  // namespace

std::optional<Parsed> parse(std::string_view text) {
  auto url = web::Url::parse(web::trim_white(text));
  if (!url || !url->has_host()) return std::nullopt;
  std::string host = web::unicode_lower(url->host());
  return Parsed{std::move(*url), std::move(host)};
}

std::optional<std::string> doi(std::string_view link) {
  auto parsed = parse(link);
  if (!parsed) return std::nullopt;
  const std::string& host = parsed->host;
  if (host != kDoiHost && host != "dx." + std::string(kDoiHost) && host != "www." + std::string(kDoiHost)) {
    return std::nullopt;
  }
  std::string path = web::percent_decode(parsed->url.path());
  if (path.starts_with("/")) path.erase(0, 1);
  if (path.size() < 3 || !path.starts_with("10.")) return std::nullopt;
  return path;
}

std::optional<std::string> arxiv_id(std::string_view link) {
  auto parsed = parse(link);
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
  if (rest.ends_with(".pdf")) rest.remove_suffix(4);
  if (rest.empty()) return std::nullopt;
  if (rest.ends_with("/")) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

bool is_readwise(std::string_view link) {
  auto parsed = parse(link);
  return parsed && is_or_under(parsed->host, hosts::kReadwise);
}

bool is_obsidian_note(std::string_view text) {
  auto url = web::Url::parse(web::trim_white(text));
  if (!url || url->scheme() != "obsidian" || !url->has_host()) return false;
  if (url->host() == "open") {
    bool vault = false;
    bool file = false;
    for (const auto& [key, value] : web::form_pairs(url->query().value_or(""))) {
      if (value.empty()) continue;
      vault = vault || key == "vault";
      file = file || key == "file";
    }
    return vault && file;
  }
  if (url->host() == "vault") {
    std::string path = web::percent_decode(url->path());
    if (path.starts_with("/")) path.erase(0, 1);
    const size_t slash = path.find('/');
    return slash != std::string::npos && slash > 0 && slash + 1 < path.size();
  }
  return false;
}

}  // namespace core::cite::links
