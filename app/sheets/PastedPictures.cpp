/*
 * Finds the img tags of an HTML fragment with a regular expression, takes one address from each
 * and keeps those that end up absolute.
 */
#include "app/sheets/PastedPictures.h"

#include <QRegularExpression>

#include "service/link_previews.h"

namespace sheets::PastedPictures {

QList<QUrl> pictureURLs(const QString& html, const std::optional<QUrl>& base) {
  static const QRegularExpression imgTag(QStringLiteral("<img\\b[^>]*>"),
                                         QRegularExpression::CaseInsensitiveOption);
  QList<QUrl> found;
  for (auto it = imgTag.globalMatch(html); it.hasNext();) {
    std::string tag = it.next().captured().toStdString();
    std::optional<std::string> value;
    for (const char* name : {"data-src-large", "data-original", "data-src", "src"})
      if ((value = service::html_attribute(tag, name))) break;
    if (!value || value->starts_with("data:")) continue;
    QUrl relative(QString::fromStdString(*value), QUrl::StrictMode);
    if (!relative.isValid()) continue;
    // Without a base, an address such as pics/a.png stays relative and is dropped below. The
    // "http" prefix test lets https through as well.
    QUrl url = base ? base->resolved(relative) : relative;
    if (!url.isValid() || url.isRelative() || !url.scheme().startsWith(QStringLiteral("http"))) continue;
    if (!found.contains(url)) found.append(url);
  }
  return found;
}

}  // namespace sheets::PastedPictures
