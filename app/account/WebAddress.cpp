/*
 * Picks the service's base address and appends paths to it. A stored setting wins only when it
 * parses strictly and has both a scheme and a host; a bare host name has no scheme, so the
 * built-in address is used.
 */
#include "app/account/WebAddress.h"

#ifndef VOVADAVARE_WEB_HOST
#error "VOVADAVARE_WEB_HOST names the maker's service; app/CMakeLists.txt sets it"
#endif
#ifndef VOVADAVARE_DOMAIN_TARGET
#error "VOVADAVARE_DOMAIN_TARGET names the own domains' target; app/CMakeLists.txt sets it"
#endif

namespace account {

QUrl defaultWebHost() { return QUrl(QStringLiteral("https://" VOVADAVARE_WEB_HOST)); }

std::string defaultDomainTarget() { return VOVADAVARE_DOMAIN_TARGET; }

QUrl webHost(const std::optional<std::string>& setting) {
  if (setting) {
    QUrl url(QString::fromStdString(*setting), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) return url;
  }
  return defaultWebHost();
}

QUrl serviceAddress(const QUrl& base, std::string_view path) {
  QUrl url = base;
  QString joined = base.path(QUrl::FullyEncoded);
  // A base path of "/api" or "/api/" with "account/turnstile" gives "/api/account/turnstile"
  // either way; an empty base path becomes "/" first.
  if (!joined.endsWith(u'/')) joined += u'/';
  QString tail = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  while (tail.startsWith(u'/')) tail.remove(0, 1);
  // Tolerant keeps the core's %40 as it is; decoded mode would encode its "%" again.
  url.setPath(joined + tail, QUrl::TolerantMode);
  return url;
}

}  // namespace account
