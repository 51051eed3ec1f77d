// An absolute web address read as browsers read it (the WHATWG URL rules), in the one form the
// whole core compares and serialises. libcurl's URL API checks and splits the authority of the
// special schemes; around it this reader does what curl leaves to the caller: the trimming and
// the dropped tabs and line breaks, "\" read as "/", no guessed scheme, percent-encoding of each
// part, dot segments, relative references, and hosts lowered, put into ASCII by IDNA (UTS #46,
// non-transitional) and IPv4 numbers written in their dotted form.
//
// Known differences from the WHATWG rules: hosts curl refuses (with "!", "$", "&", "'", "(", ")",
// "*", "+", ",", ";", "=", "{", "}" or "`") do not parse; "xn--" labels of ASCII hosts are taken
// as written; international hosts follow libidn2's IDNA2008 checks, which refuse symbols such as
// emoji that browsers take; file addresses keep no Windows drive letters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::web {

class Url {
 public:
  // `text` as an absolute address; none when it is not one. Only C0 controls and spaces are
  // trimmed here; callers that trim Unicode white space do so first.
  static std::optional<Url> parse(std::string_view text);

  // `reference` resolved against this address, as a browser resolves a link on the page at this
  // address; an absolute reference stands alone. None when it does not resolve.
  std::optional<Url> join(std::string_view reference) const;

  // The lower-case scheme, without ":".
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The host as serialised (ASCII, lower case; IPv6 in brackets); empty when there is none.
  const std::string& host() const { return host_; }
  bool has_host() const { return has_host_; }
  // The port when it is not the scheme's default.
  std::optional<uint16_t> port() const { return port_; }
  // The path, percent-encoded: "/..." for hierarchical addresses, else the opaque rest.
  const std::string& path() const { return path_; }
  // A path that is not a list of segments (mailto:..., data:...).
  bool opaque_path() const { return opaque_; }
  // Query and fragment without their "?" and "#"; none when absent (an empty one is present).
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // Whether the scheme is one of http, https, ws, wss, ftp and file.
  bool special() const;

  // Replaces the fragment; `fragment` is percent-encoded where it must be.
  void set_fragment(std::optional<std::string_view> fragment);

  // The address as text.
  std::string serialize() const;
  // The path's segments, split at "/", still encoded; none for an opaque path.
  std::vector<std::string_view> raw_segments() const;

  bool operator==(const Url& other) const = default;

 private:
  Url() = default;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;
  bool has_host_ = false;
  std::optional<uint16_t> port_;
  std::string path_;
  bool opaque_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// `text` with every byte outside the ASCII letters, the digits, ".", "_" and "~" written as "%XX"
// in upper-case hexadecimal.
std::string percent_encode_strict(std::string_view text);

// The pairs of a form-encoded query ("+" is a space, escapes decoded, bad UTF-8 as U+FFFD).
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

}  // namespace core::web
