// Quick PNG writing for pictures made whole in memory: the sheet's preview, export pictures and
// the pictures of a published page. Qt's writer tries every row filter at zlib's default level
// on one thread, which costs seconds on a large picture; this one filters every row "up" and
// deflates at the fastest level in strips of rows, several at once on Qt's pool.
#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace pictures {

// `image` (RGB32, ARGB32 or premultiplied ARGB32) as an 8-bit PNG with no chunks but the
// picture's own: red, green and blue when `opaque` (alpha is then ignored), else with straight
// alpha as well. None for a null picture or another format. Only a strip of rows is held
// unpacked at a time on each thread; a picture moved in is let go before the bytes are put
// together.
std::optional<QByteArray> pngBytes(QImage image, bool opaque);

}  // namespace pictures
