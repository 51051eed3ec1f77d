// The page a video card plays in: the video site's player made by its own script, loaded from
// hosts the "linkHosts" setting can point elsewhere, and the moment it has reached.
#pragma once

#include <QString>
#include <QUrl>
#include <cstdint>
#include <map>
#include <string>

class QVariant;

namespace cards {

struct PlayerHosts {
  QUrl embed{QStringLiteral("https://www.youtube-nocookie.com")};  // the player, without cookies
  QUrl api{QStringLiteral("https://www.youtube.com")};             // serves /iframe_api
  QUrl site{QStringLiteral("https://vovadavare.app/")};            // the page's base and origin
  // The three as `hosts` (host → base address) sends them.
  static PlayerHosts through(const std::map<std::string, std::string>& hosts);
};

// The player page for a plain video id (1–64 of A–Z, a–z, 0–9, "_" and "-": put in unchanged).
QString playerPage(const std::string& videoID, int64_t startSecond, const PlayerHosts& hosts);
// What the page's "zazezNow()" answered, as the moment to stick: whole seconds toward zero, and 0
// for anything not above 0 or not a finite number.
int64_t momentOf(const QVariant& answer);

}  // namespace cards
