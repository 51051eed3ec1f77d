/*
 * Reads web addresses much as browsers do into parts that are already escaped, and writes them
 * back as text. Parsing tidies the input, cuts off scheme, fragment and query in that order, then
 * splits the authority and cleans host and path by rules that depend on whether the scheme is
 * special. Resolving a relative reference mostly builds a longer address as text and parses it
 * again, so both share one set of checks. This works because no escape set contains "%", so
 * escaped parts come through a second pass unchanged.
 */
#include "core/web/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <idn2.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "core/web/chars.h"

namespace core::web {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

// Browsers drop leading and trailing C0 controls and spaces, and every tab and line break.
std::string tidy_input(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  // A line break in the middle of a scheme or host vanishes here, joining the two halves, before
  // any part is looked for.
  std::string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') out += text[i];
  }
  return out;
}

// The length of a leading "scheme:", or 0 when there is none.
size_t scheme_length(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return 0;
  size_t i = 1;
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  // The colon is not counted: "http:" gives 4, so the rest of the address starts at the result
  // plus one.
  return i < s.size() && s[i] == ':' ? i : 0;
}

// Which bytes are escaped depends on the part of the address. Path holds what Query does and more,
// and Userinfo holds what Path does and more; SpecialQuery is Query with the apostrophe. Fragment
// stands apart: it has the backtick, which Query lacks, but not "#".
enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// The order of the tests matters: each return settles one set, and the tests after it speak for
// the sets that remain. Controls and bytes above 0x7E are in every set, so what encode returns is
// printable ASCII.
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == Set::C0) return false;
  if (set == Set::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
  if (set == Set::Query) return false;
  if (set == Set::SpecialQuery) return c == '\'';
  if (c == '?' || c == '`' || c == '{' || c == '}') return true;
  if (set == Set::Path) return false;
  return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' ||
         c == '^' || c == '|';
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string encode(std::string_view text, Set set) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      append_escape(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

// "%" is not on this list, so opaque hosts keep their escapes.
bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Applied after one round of decoding, so a "%" still present refuses the host: "%2541" decodes to
// "%41" and fails here.
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// One number of an IPv4 address in decimal, octal ("0...") or hexadecimal ("0x...").
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  // A lone "0" stays decimal. "010" is 8, "0x10" is 16, "08" fails on its second digit, and a bare
  // "0x" gives 0.
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16, part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8, part.remove_prefix(1);
  }
  uint64_t n = 0;
  for (char c : part) {
    int d = -1;
    if (is_digit(c))
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0 || d >= radix) return std::nullopt;
    // Anything past 2^32 fails later; the cap keeps long inputs from overflowing.
    n = std::min<uint64_t>(n * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d), uint64_t{1} << 40);
  }
  return n;
}

std::vector<std::string_view> dot_parts(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One trailing dot is allowed: "1.2.3.4." gives four parts. The list keeps at least one piece
  // even for an empty host, and ends_in_number relies on that when it takes the last one.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

// A host whose last label is a number is an IPv4 address or nothing.
bool ends_in_number(std::string_view host) {
  const auto parts = dot_parts(host);
  const std::string_view last = parts.back();
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_digit(c);
  // Digits alone are enough, even where they make no valid number: "1.09" counts as ending in a
  // number, and ipv4 then refuses it instead of letting it pass as a name.
  if (digits) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') && ipv4_number(last);
}

std::optional<std::string> ipv4(std::string_view host) {
  const auto parts = dot_parts(host);
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills the bytes that the earlier ones leave. "127.1" has two numbers, so the
  // limit is 2^24, and the address is 127 shifted left by 24 bits plus 1, which is 127.0.0.1.
  const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// "[...]": the address in its shortest form, the longest run of two or more zero pieces as "::".
std::optional<std::string> ipv6(std::string_view bracketed) {
  if (bracketed.size() < 2 || bracketed.back() != ']') return std::nullopt;
  // Copied because inet_pton needs a terminated string, which a view does not promise.
  const std::string inner(bracketed.substr(1, bracketed.size() - 2));
  std::array<unsigned char, 16> bytes{};
  if (inner.find('%') != std::string::npos || inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) {
    return std::nullopt;
  }
  std::array<unsigned, 8> pieces{};
  for (size_t i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] * 256u + bytes[2 * i + 1];
  // Starting the best length at 1 keeps a single zero piece from being shortened, and the strict
  // comparison below lets the first of two equal runs win. A best of 8 means there is no run.
  size_t best = 8, best_length = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) best = i, best_length = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 8; ++i) {
    // The piece before has already written one colon, so one more makes "::"; at the start both
    // are needed. 2001:db8:0:0:1:0:0:1 has its best run at index 2 and comes out as
    // [2001:db8::1:0:0:1].
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::string piece;
    unsigned v = pieces[i];
    // The test comes after the first digit, so a zero piece outside the run still writes "0".
    do piece.insert(piece.begin(), kHex[v & 15]), v >>= 4;
    while (v != 0);
    out += piece;
    if (i < 7) out += ':';
  }
  return out + "]";
}

// The host of a special address: decoded, IDNA'd, lowered, checked.
std::optional<std::string> domain(std::string_view raw) {
  if (!raw.empty() && raw[0] == '[') return ipv6(raw);
  std::string decoded = percent_decode(raw);
  bool ascii = true;
  for (char c : decoded) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // ASCII names skip IDNA. Others are turned into their "xn--" form, so the steps below work on
  // plain ASCII.
  if (!ascii) {
    char* out = nullptr;
    if (idn2_lookup_u8(reinterpret_cast<const uint8_t*>(decoded.c_str()), reinterpret_cast<uint8_t**>(&out),
                       IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) != IDN2_OK) {
      return std::nullopt;
    }
    decoded = out;
    idn2_free(out);
  }
  decoded = ascii_lower(decoded);
  if (decoded.empty()) return std::nullopt;
  // The check has to follow decoding and IDNA, since both can bring out characters that the raw
  // text did not show: "a%2Fb" holds a "/" by now.
  for (char c : decoded) {
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (ends_in_number(decoded)) return ipv4(decoded);
  return decoded;
}

// The host of an address of another scheme, taken as written.
std::optional<std::string> opaque_host(std::string_view raw) {
  if (!raw.empty() && raw[0] == '[') return ipv6(raw);
  for (char c : raw) {
    if (forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // Neither lowered nor read as a number: "Foo.1" stays "Foo.1".
  return encode(raw, Set::C0);
}

// curl's own reading of the authority must agree: it refuses hosts and ports it cannot use.
bool curl_agrees(const std::string& scheme, const std::string& authority, const std::string& host) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  // Without a handle nothing can be compared, which counts as disagreement, so the address is
  // refused.
  if (!handle) return false;
  const std::string text = scheme + "://" + authority + "/";
  // The flags let curl read schemes it has no support for and leave the path alone, as the host is
  // what gets compared.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) !=
      CURLUE_OK) {
    return false;
  }
  char* seen = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &seen, 0) != CURLUE_OK) return false;
  const bool same = ascii_lower(seen) == host;
  curl_free(seen);
  return same;
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

// Escaped dots count as dots. The longest form, "%2e%2e", has 6 characters, so longer segments
// leave before they are copied.
bool double_dot(std::string_view s) {
  if (s.size() < 2 || s.size() > 6) return false;
  const std::string lower = ascii_lower(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// An encoded path beginning with "/", with its "." and ".." segments worked out.
std::string remove_dots(std::string_view path) {
  std::vector<std::string_view> kept;
  // The path must begin with "/"; the first segment starts after it.
  size_t start = 1;
  for (;;) {
    const size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view segment = path.substr(start, last ? std::string_view::npos : slash - start);
    if (double_dot(segment)) {
      if (!kept.empty()) kept.pop_back();
      // A dot segment at the end leaves an empty one, so the path keeps its closing "/":
      // "/a/b/../c/." gives "/a/c/" and "/a/.." gives "/". A ".." with nothing left to drop stays
      // at the root.
      if (last) kept.emplace_back();
    } else if (single_dot(segment)) {
      if (last) kept.emplace_back();
    } else {
      kept.push_back(segment);
    }
    if (last) break;
    start = slash + 1;
  }
  std::string out;
  for (auto segment : kept) out.append("/").append(segment);
  return out.empty() ? "/" : out;
}

// The raw pieces of an authority, neither decoded nor checked. The flags tell an empty piece from
// an absent one: "host:" has a port, and it is empty.
struct Authority {
  std::string userinfo_raw;
  bool has_userinfo = false;
  std::string host;
  std::string port;
  bool has_port = false;
};

std::optional<Authority> split_authority(std::string_view auth) {
  Authority a;
  // The last "@" divides, so "a@b@host" has the user part "a@b", whose own "@" is later escaped as
  // "%40".
  const size_t at = auth.rfind('@');
  std::string_view hostport = auth;
  if (at != std::string_view::npos) {
    a.has_userinfo = true;
    a.userinfo_raw = auth.substr(0, at);
    hostport = auth.substr(at + 1);
  }
  size_t colon = std::string_view::npos;
  // An IPv6 address has colons of its own, so the port is looked for after the closing bracket,
  // where nothing but a colon may follow.
  if (!hostport.empty() && hostport[0] == '[') {
    const size_t close = hostport.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (close + 1 < hostport.size()) {
      if (hostport[close + 1] != ':') return std::nullopt;
      colon = close + 1;
    }
  } else {
    colon = hostport.find(':');
  }
  a.host = hostport.substr(0, colon);
  if (colon != std::string_view::npos) {
    a.has_port = true;
    a.port = hostport.substr(colon + 1);
  }
  return a;
}

// What an authority's port reads as: kBadPort when it is not a port, kNoPort when none is given or
// it is the scheme's default.
constexpr int32_t kNoPort = -1;
constexpr int32_t kBadPort = -2;

int32_t read_port(const Authority& a, std::string_view scheme) {
  if (!a.has_port || a.port.empty()) return kNoPort;
  uint32_t n = 0;
  for (char c : a.port) {
    if (!is_digit(c)) return kBadPort;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit, so n is at most 65535 before the next multiplication and a long
    // port cannot overflow it.
    if (n > 65535) return kBadPort;
  }
  if (default_port(scheme) == n) return kNoPort;
  return static_cast<int32_t>(n);
}

}  // namespace

bool Url::special() const { return special_scheme(scheme_); }

std::optional<Url> Url::parse(std::string_view text) {
  const std::string input = tidy_input(text);
  const size_t length = scheme_length(input);
  if (length == 0) return std::nullopt;

  Url u;
  u.scheme_ = ascii_lower(std::string_view(input).substr(0, length));
  std::string_view rest = std::string_view(input).substr(length + 1);
  const bool special = special_scheme(u.scheme_);

  std::optional<std::string_view> fragment, query;
  // The fragment goes first, so a "?" after the "#" belongs to it and does not start a query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1), rest = rest.substr(0, hash);
  }
  if (const size_t mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1), rest = rest.substr(0, mark);
  }
  std::string head(rest);
  // Query and fragment are already cut off, so backslashes in them are left as they are.
  if (special) {
    for (char& c : head) c = c == '\\' ? '/' : c;
  }

  std::string path;
  if (u.scheme_ == "file") {
    u.has_host_ = true;
    if (head.starts_with("//")) {
      const size_t slash = head.find('/', 2);
      const std::string_view raw =
          std::string_view(head).substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
      path = slash == std::string::npos ? "/" : head.substr(slash);
      if (!raw.empty()) {
        auto host = domain(raw);
        if (!host) return std::nullopt;
        u.host_ = *host == "localhost" ? "" : *host;
      }
    } else {
      path = head.starts_with("/") ? head : "/" + head;
    }
  } else if (special || head.starts_with("//")) {
    size_t skip = 0;
    if (special) {
      while (skip < head.size() && head[skip] == '/') ++skip;
    } else {
      skip = 2;
    }
    const size_t slash = head.find('/', skip);
    const std::string_view auth =
        std::string_view(head).substr(skip, slash == std::string::npos ? std::string::npos : slash - skip);
    // Without a slash, a special address gets the path "/", while another scheme keeps an empty
    // path.
    path = slash == std::string::npos ? (special ? "/" : "") : head.substr(slash);
    auto a = split_authority(auth);
    if (!a || (a->has_userinfo && a->host.empty())) return std::nullopt;
    const int32_t port = read_port(*a, u.scheme_);
    if (port == kBadPort) return std::nullopt;
    if (port != kNoPort) u.port_ = static_cast<uint16_t>(port);
    if (a->has_userinfo) {
      // The first colon ends the user name; later ones belong to the password and are escaped as
      // "%3A".
      const size_t colon = a->userinfo_raw.find(':');
      u.username_ = encode(std::string_view(a->userinfo_raw).substr(0, colon), Set::Userinfo);
      if (colon != std::string::npos) u.password_ = encode(a->userinfo_raw.substr(colon + 1), Set::Userinfo);
    }
    u.has_host_ = true;
    if (special) {
      if (a->host.empty()) return std::nullopt;
      auto host = domain(a->host);
      if (!host) return std::nullopt;
      u.host_ = *host;
      // Rebuilt from the cleaned user part and host but with the port as typed, so curl also
      // judges a port that was dropped as the default.
      std::string authority = u.username_;
      if (!u.password_.empty()) authority += ":" + u.password_;
      if (!authority.empty()) authority += "@";
      authority += u.host_;
      if (a->has_port && !a->port.empty()) authority += ":" + a->port;
      if (!curl_agrees(u.scheme_, authority, u.host_)) return std::nullopt;
    } else if (!a->host.empty()) {
      auto host = opaque_host(a->host);
      if (!host) return std::nullopt;
      u.host_ = *host;
    }
  } else if (head.starts_with("/")) {
    path = head;
  } else {
    // With no slash after the scheme, as in "mailto:a@b", the rest is one opaque text: it is not
    // split into segments, and dots in it have no meaning.
    u.opaque_ = true;
    u.path_ = encode(head, Set::C0);
  }
  // Escaping comes before the dot segments are worked out, as remove_dots expects. An empty path
  // must not reach it, because it would come back as "/".
  if (!u.opaque_) u.path_ = path.empty() ? "" : remove_dots(encode(path, Set::Path));
  if (query) u.query_ = encode(*query, special ? Set::SpecialQuery : Set::Query);
  if (fragment) u.fragment_ = encode(*fragment, Set::Fragment);
  return u;
}

std::optional<Url> Url::join(std::string_view reference) const {
  std::string ref = tidy_input(reference);
  if (const size_t length = scheme_length(ref); length != 0) {
    const std::string scheme = ascii_lower(std::string_view(ref).substr(0, length));
    // Any other scheme stands on its own. The same special scheme without two slashes is read as
    // relative: "https:page" against an https base becomes "page".
    if (scheme != scheme_ || !special()) return parse(ref);
    ref.erase(0, length + 1);
    if (ref.starts_with("//") || ref.starts_with("\\\\") || ref.starts_with("/\\") ||
        ref.starts_with("\\/")) {
      return parse(scheme + ":" + ref);
    }
  }
  if (opaque_) {
    // An opaque path has no directory to resolve against, so nothing but a new fragment can be
    // applied; an empty reference fails too.
    if (!ref.starts_with("#")) return std::nullopt;
    Url u = *this;
    u.set_fragment(std::string_view(ref).substr(1));
    return u;
  }
  if (special()) {
    const size_t end = ref.find_first_of("?#");
    // Stops at the query or fragment, where a backslash is ordinary text. It has to run before the
    // tests for leading slashes below.
    for (size_t i = 0; i < ref.size() && i < end; ++i) ref[i] = ref[i] == '\\' ? '/' : ref[i];
  }
  if (ref.starts_with("//")) return parse(scheme_ + ":" + ref);

  // The base up to its path, written as serialize writes it, so that a reference can be appended
  // and parsed.
  std::string origin = scheme_ + ":";
  if (has_host_) {
    origin += "//";
    if (!username_.empty() || !password_.empty()) {
      origin += username_;
      if (!password_.empty()) origin += ":" + password_;
      origin += "@";
    }
    origin += host_;
    if (port_) origin += ":" + std::to_string(*port_);
  }
  // An empty reference names the base itself: the query stays and the fragment goes.
  if (ref.empty()) {
    Url u = *this;
    u.fragment_.reset();
    return u;
  }
  if (ref[0] == '/') return parse(origin + ref);
  if (ref[0] == '?') return parse(origin + path_ + ref);
  if (ref[0] == '#') {
    Url u = *this;
    u.set_fragment(std::string_view(ref).substr(1));
    return u;
  }
  // The last segment gives way to the reference: "/a/b" with "c" gives "/a/c", and "/a/b/" with
  // "c" gives "/a/b/c". Any ".." in the reference is worked out by parse.
  const size_t slash = path_.rfind('/');
  const std::string directory = slash == std::string::npos ? "/" : path_.substr(0, slash + 1);
  return parse(origin + directory + ref);
}

// None removes the fragment, while an empty text keeps a bare "#" at the end of the address.
void Url::set_fragment(std::optional<std::string_view> fragment) {
  if (fragment) {
    fragment_ = encode(*fragment, Set::Fragment);
  } else {
    fragment_.reset();
  }
}

std::string Url::serialize() const {
  std::string out = scheme_ + ":";
  if (has_host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += host_;
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_ && path_.starts_with("//")) {
    // Without a host, a path that starts with "//" would be read back as an authority. The added
    // "/." prevents that, and parsing drops it again: "foo:/.//x" has the path "//x".
    out += "/.";
  }
  out += path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

// Returns views into the path, still escaped, which last as long as this address is alive and
// unchanged. "/a/b/" gives "a", "b" and an empty piece; an opaque or empty path gives none.
std::vector<std::string_view> Url::raw_segments() const {
  std::vector<std::string_view> out;
  if (opaque_ || !path_.starts_with("/")) return out;
  std::string_view rest = std::string_view(path_).substr(1);
  for (;;) {
    const size_t slash = rest.find('/');
    out.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

// Works byte by byte, so one character may give several escapes: "é" in UTF-8 becomes "%C3%A9".
// "%" is escaped as well, so calling it on its own output changes the text again: "%20" becomes
// "%2520".
std::string percent_encode_strict(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_alpha(ch) || is_digit(ch) || ch == '.' || ch == '_' || ch == '~') {
      out += ch;
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decode = [](std::string_view s) {
    std::string plus(s);
    // Plus signs turn into spaces before the escapes are decoded; the other way round, a "%2B"
    // meant as a real plus would be lost.
    for (char& c : plus) c = c == '+' ? ' ' : c;
    return percent_decode(plus);
  };
  for (;;) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    // Cutting at "&" and the first "=" precedes decoding, so escaped ones stay inside their name
    // or value. "a=1&&b" gives a with "1" and b with an empty value; repeated names are kept in
    // order.
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      pairs.emplace_back(decode(piece.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

}  // namespace core::web
