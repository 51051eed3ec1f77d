/*
 * Writes and reads two families of links. For our own links, open_query checks the prefix and
 * hands the query to id_value, which finds a pair through query_value and parses it as a Uuid.
 * Obsidian links are split by hand in parse_open_url, which uses the same query_value for its
 * "open" form. Text that does not fit gives an empty optional, and an id that does not parse
 * counts as absent.
 */
#include "core/notes/open_links.h"

#include <cctype>

#include "core/text/unicode.h"
#include "core/web/chars.h"

#ifndef VOVA_WEB_HOST
#error "VOVA_WEB_HOST names the web site's host; core/CMakeLists.txt sets it"
#endif

namespace core::notes {

namespace {

// Joined by the compiler, so VOVA_WEB_HOST has to be a string literal holding the bare host.
// open_query recognises links by this same text, so a change here also changes which links are
// accepted.
constexpr std::string_view kWebOpen = "https://" VOVA_WEB_HOST "/open";
constexpr std::string_view kSchemeOpen = "vovadavare://open";

// Setting bit 0x20 folds "A" to "Z" onto "a" to "z". Bytes from 0x80 up keep their high bit and
// never fall in the range.
bool unreserved(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void percent_encode(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The bytes are taken as unsigned so that c >> 4 is a valid index for non-ASCII text: "é" is
  // written as "%C3%A9".
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

bool ends_with_md(std::string_view path) {
  if (path.size() < 3) return false;
  std::string_view tail = path.substr(path.size() - 3);
  return tail[0] == '.' && (tail[1] | 0x20) == 'm' && (tail[2] | 0x20) == 'd';
}

bool scheme_is_obsidian(std::string_view scheme) {
  static constexpr std::string_view kName = "obsidian";
  if (scheme.size() != kName.size()) return false;
  for (size_t i = 0; i < kName.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(scheme[i]);
    // The 0x80 test keeps a locale's own case rules for high bytes out of the comparison.
    if (c >= 0x80 || std::tolower(c) != kName[i]) return false;
  }
  return true;
}

// The query of one of our open links: what follows the prefix after "?", empty when nothing
// follows the prefix at all.
std::optional<std::string_view> open_query(std::string_view link) {
  std::string_view rest;
  if (link.starts_with(kWebOpen)) {
    rest = link.substr(kWebOpen.size());
  } else if (link.starts_with(kSchemeOpen)) {
    rest = link.substr(kSchemeOpen.size());
  } else {
    return std::nullopt;
  }
  // A bare prefix is a valid link with an empty query, while a longer word after "/open", as in
  // "/opener", is not our link.
  if (rest.empty()) return rest;
  if (rest[0] != '?') return std::nullopt;
  return rest.substr(1);
}

// The first pair named by the key decides: if its value is not a Uuid, a later pair with the same
// name is not tried.
std::optional<Uuid> id_value(std::string_view query, std::string_view key) {
  auto value = query_value(query, key);
  if (!value) return std::nullopt;
  auto id = Uuid::parse(*value);
  if (!id.ok()) return std::nullopt;
  return *id;
}

}  // namespace

std::string_view web_open_address() { return kWebOpen; }

std::string percent_decode(std::string_view text) { return web::percent_decode(text); }

// Splits first and decodes afterwards, so an encoded "&" or "=" stays part of its value: in
// "vault=A&file=x%3Dy" the key "file" gives "x=y". Only the first "=" of a pair divides it.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  size_t at = 0;
  while (true) {
    size_t amp = query.find('&', at);
    std::string_view piece =
        query.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at);
    size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    if (percent_decode(name) == key) {
      return eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) return std::nullopt;
    at = amp + 1;
  }
}

std::string obsidian_open_url(std::string_view vault, std::string_view path) {
  if (ends_with_md(path)) path.remove_suffix(3);
  std::string out = "obsidian://open?vault=";
  percent_encode(out, vault);
  out += "&file=";
  percent_encode(out, path);
  return out;
}

std::optional<ObsidianNote> parse_open_url(std::string_view link) {
  link = text::trim_white(link);
  size_t sep = link.find("://");
  if (sep == std::string_view::npos || !scheme_is_obsidian(link.substr(0, sep))) return std::nullopt;
  std::string_view rest = link.substr(sep + 3);
  size_t question = rest.find('?');
  std::string_view location = rest.substr(0, question);
  std::string_view query =
      question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  location = location.substr(0, location.find('#'));
  size_t slash = location.find('/');
  std::string_view host = location.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : location.substr(slash + 1);

  if (host == "open") {
    auto vault = query_value(query, "vault");
    auto file = query_value(query, "file");
    if (!vault || !file || vault->empty() || file->empty()) return std::nullopt;
    return ObsidianNote{std::move(*vault), std::move(*file)};
  }
  if (host == "vault") {
    // Decoded before the cut, so "%2F" divides like a plain slash: "Work%2Fa%2Fb" gives the vault
    // "Work" and the path "a/b".
    std::string decoded = percent_decode(path);
    size_t cut = decoded.find('/');
    if (cut == std::string::npos) return std::nullopt;
    return ObsidianNote{decoded.substr(0, cut), decoded.substr(cut + 1)};
  }
  return std::nullopt;
}

std::string web_open_link(const Uuid& workspace, const std::optional<Uuid>& sheet) {
  std::string out(kWebOpen);
  out += "?workspace=";
  workspace.append_to(out);
  if (sheet) {
    out += "&sheet=";
    sheet->append_to(out);
  }
  return out;
}

std::optional<Uuid> link_card_id(std::string_view link) {
  auto query = open_query(link);
  if (!query) return std::nullopt;
  return id_value(*query, "card");
}

std::optional<OpenLinkParts> open_link_parts(std::string_view link) {
  auto query = open_query(link);
  if (!query) return std::nullopt;
  OpenLinkParts parts{id_value(*query, "workspace"), id_value(*query, "sheet")};
  // At least one id is set in whatever is returned. A good workspace beside a malformed sheet
  // still gives the workspace alone.
  if (!parts.workspace && !parts.sheet) return std::nullopt;
  return parts;
}

}  // namespace core::notes
