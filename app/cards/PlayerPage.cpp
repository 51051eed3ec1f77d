/*
 * Builds the HTML for an embedded video player and turns the time that page reports into whole
 * seconds. The hosts are mapped first, then written into the page, whose zazezNow() answer comes
 * back through momentOf.
 */
#include "app/cards/PlayerPage.h"

#include <QVariant>
#include <cmath>

#include "app/web/Web.h"

namespace cards {

// Starts from the default addresses, so each one is mapped from its default.
PlayerHosts PlayerHosts::through(const std::map<std::string, std::string>& hosts) {
  PlayerHosts out;
  out.embed = web::throughHosts(hosts, out.embed);
  out.api = web::throughHosts(hosts, out.api);
  out.site = web::throughHosts(hosts, out.site);
  return out;
}

QString playerPage(const std::string& videoID, int64_t startSecond, const PlayerHosts& hosts) {
  // Path and trailing slash go, because an origin is scheme and host alone and "/iframe_api" is
  // appended to the API address.
  QString origin = hosts.site.adjusted(QUrl::StripTrailingSlash | QUrl::RemovePath).toString();
  QString embed = hosts.embed.adjusted(QUrl::StripTrailingSlash | QUrl::RemovePath).toString();
  QString api = hosts.api.adjusted(QUrl::StripTrailingSlash | QUrl::RemovePath).toString();
  // The ready callback is defined before the API script loads, since that script calls it by name.
  // A negative start becomes 0.
  return QStringLiteral(
             "<!DOCTYPE html><html><head><meta name=\"viewport\" content=\"width=device-width\">"
             "<style>html,body{margin:0;height:100%;background:#000}"
             "iframe,#player{border:0;width:100%;height:100%}</style></head><body>"
             "<div id=\"player\"></div><script>var player;"
             "function onYouTubeIframeAPIReady() { player = new YT.Player('player', { host: '%1', "
             "videoId: '%2', playerVars: { autoplay: 1, playsinline: 1, rel: 0, modestbranding: 1, "
             "start: %3, origin: '%4' }, events: { onReady: function (e) { e.target.playVideo(); } } }); }"
             "function zazezNow() { return player && player.getCurrentTime ? player.getCurrentTime() : -1; }"
             "</script><script src=\"%5/iframe_api\"></script></body></html>")
      .arg(embed, QString::fromStdString(videoID), QString::number(std::max<int64_t>(startSecond, 0)), origin,
           api);
}

int64_t momentOf(const QVariant& answer) {
  bool number = answer.typeId() == QMetaType::Double || answer.typeId() == QMetaType::Int ||
                answer.typeId() == QMetaType::LongLong || answer.typeId() == QMetaType::UInt ||
                answer.typeId() == QMetaType::ULongLong;
  if (!number) return 0;
  double seconds = answer.toDouble();
  // The page's -1, given before a player exists, ends here as 0, as does 0.9; 75.9 passes and
  // becomes 75.
  if (!std::isfinite(seconds) || seconds < 1) return 0;
  // Beyond any video's length: no card holds a moment that would overflow.
  return static_cast<int64_t>(std::trunc(std::min(seconds, 1e12)));
}

}  // namespace cards
