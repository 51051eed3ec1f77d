/*
 * Builds a request only after `may_send_token` accepts the fully encoded address; a refused
 * address yields no request, so the bearer header is never put on one.
 */
#include "app/account/ServiceRequest.h"

#include "core/account/transport.h"

namespace account {

std::optional<QNetworkRequest> serviceRequest(const QUrl& url, const std::optional<std::string>& token) {
  if (!core::account::may_send_token(url.toString(QUrl::FullyEncoded).toStdString())) return std::nullopt;
  QNetworkRequest out(url);
  out.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  if (token) out.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + *token));
  return out;
}

}  // namespace account
