#include "app/canvas/OutsideData.h"

#include <QMimeData>
#include <QUrl>

#include "app/platform/ClipboardTypes.h"

namespace canvas {

void setURL(QMimeData& data, const QUrl& url) {
  data.setUrls({url});
  // Mozilla's type is UTF-16 in the host's order: the address, a line feed, then a title.
  QString moz = url.toString(QUrl::FullyEncoded) + "\n" + url.toString(QUrl::FullyEncoded);
  data.setData(platform::mime::kMozUrl, QByteArray(reinterpret_cast<const char*>(moz.utf16()),
                                                   static_cast<qsizetype>(moz.size()) * 2));
}

}  // namespace canvas
