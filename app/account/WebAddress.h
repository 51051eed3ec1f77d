// Where the maker's service is: the "webHost" setting when it holds a URL, else the address
// built in. Every client of the service takes its addresses from here.
#pragma once

#include <QUrl>
#include <optional>
#include <string>
#include <string_view>

namespace account {

// The base address for the text stored under "webHost" (none when unset). Kept as it stands,
// its path and trailing "/" included.
QUrl webHost(const std::optional<std::string>& setting);
// The built-in address: https and the host the build was configured with.
QUrl defaultWebHost();
// The host an own domain's CNAME record points to when the service names none.
std::string defaultDomainTarget();
// `path`, percent-encoded as the core writes it, appended to `base`'s path with one "/" between.
QUrl serviceAddress(const QUrl& base, std::string_view path);

}  // namespace account
