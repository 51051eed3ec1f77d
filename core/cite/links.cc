#include "core/cite/links.h"

#include "core/web/chars.h"

namespace core::cite::links {

namespace {

constexpr std::string_view kDoiHost = "doi.org";
constexpr std::string_view kArxivHost = "arxiv.org";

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
  if (host != kArxivHost && !host.ends_with("." + std::string(kArxivHost))) return std::nullopt;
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

}  // namespace core::cite::links
