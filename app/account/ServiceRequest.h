// Requests to the maker's service that carry the session token or a password. Every account,
// publishing and sync request is built here, so neither goes past the address `may_send_token`
// approved.
#pragma once

#include <QNetworkRequest>
#include <optional>
#include <string>

namespace account {

// A request to `url`, with "Authorization: Bearer `token`" when one is given, or none when the
// address is not safe for secrets. A redirect to another scheme, host or port is refused rather
// than followed: Qt would carry the header and body along to whatever host the answer names.
std::optional<QNetworkRequest> serviceRequest(const QUrl& url, const std::optional<std::string>& token);

}  // namespace account
