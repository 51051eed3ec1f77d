// The pictures an HTML fragment from a web browser names, for fetching when a drop or paste
// carries the page instead of the picture files. No network here.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace sheets::PastedPictures {

// The absolute http(s) addresses of the fragment's <img> tags in the order they appear, without
// repeats: each tag's "data-src-large", "data-original", "data-src" or "src" (the first it has),
// resolved against `base`; inline "data:" pictures and addresses that are no web URL are skipped.
QList<QUrl> pictureURLs(const QString& html, const std::optional<QUrl>& base);

}  // namespace sheets::PastedPictures
