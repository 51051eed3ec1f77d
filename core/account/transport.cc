#include "core/account/transport.h"

#include <arpa/inet.h>

#include <string>

#include "core/web/url.h"

namespace core::account {

namespace {

// The parsed host is lower case, IPv4 numbers in dotted form and IPv6 in brackets, compressed.
bool loopback(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace

bool may_send_token(std::string_view address) {
  const auto url = web::Url::parse(address);
  if (!url || !url->has_host() || url->host().empty()) return false;
  const std::string& scheme = url->scheme();
  if (scheme == "https" || scheme == "wss") return true;
  return (scheme == "http" || scheme == "ws") && loopback(url->host());
}

}  // namespace core::account
