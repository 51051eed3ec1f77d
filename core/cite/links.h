// Identifiers read out of links (the DOI named by a DOI resolver link, the arXiv id named by an
// arXiv link) and the kinds of link that citations treat apart. Pure functions of their text.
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

// `parse(text)`, kept in `room` and answered from there; while a `ReadOnce` lives on this thread
// the answer is the one remembered for `text` instead, valid as long as the `ReadOnce`.
const std::optional<Parsed>& parsed(std::string_view text, std::optional<Parsed>& room);

// While one lives, each link text read on this thread is parsed once: exporting a sheet asks
// about the same few links many times, and reading an address costs far more than the asking.
// Only the first of nested ones remembers.
class ReadOnce {
 public:
  ReadOnce();
  ~ReadOnce();
  ReadOnce(const ReadOnce&) = delete;
  ReadOnce& operator=(const ReadOnce&) = delete;

 private:
  bool owner_;
};

// The DOI of a link on doi.org, dx.doi.org or www.doi.org: the decoded path without its first
// "/", when it begins with "10.", in the case it was written.
std::optional<std::string> doi(std::string_view link);

// The id of a link on arxiv.org or a subdomain: the path after "/abs/", "/pdf/" or "/html/" as
// written, without a final ".pdf" and then one final "/"; version and case kept.
std::optional<std::string> arxiv_id(std::string_view link);

// Whether the link's host is Readwise's or one of its subdomains; false for text that is no link.
bool is_readwise(std::string_view link);

// Whether the link's query, read as form-encoded pairs, has `name` with a non-empty value.
bool has_query_value(const web::Url& link, std::string_view name);

// Whether the trimmed text is a link to an Obsidian note: "obsidian://open" with non-empty "vault"
// and "file" query values, or "obsidian://vault/" + vault name + "/" + note path.
bool is_obsidian_note(std::string_view text);

}  // namespace core::cite::links
