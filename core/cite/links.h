// Identifiers read out of links: the DOI named by a DOI resolver link and the arXiv id named by an
// arXiv link. Pure functions of their text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/web/url.h"

namespace core::cite::links {

struct Parsed {
  web::Url url;
  std::string host;  // lower case
};

// The link trimmed of Unicode white space and read as an absolute address with a host.
std::optional<Parsed> parse(std::string_view text);

// The DOI of a link on doi.org, dx.doi.org or www.doi.org: the decoded path without its first
// "/", when it begins with "10.", in the case it was written.
std::optional<std::string> doi(std::string_view link);

// The id of a link on arxiv.org or a subdomain: the path after "/abs/", "/pdf/" or "/html/" as
// written, without a final ".pdf" and then one final "/"; version and case kept.
std::optional<std::string> arxiv_id(std::string_view link);

}  // namespace core::cite::links
