/*
 * Decodes a body piece by piece, carrying the zlib state from one `feed` to the next, or copies it
 * unchanged when no decoder was started.
 */
#include "app/web/Inflater.h"

#include <algorithm>

namespace web {

Inflater::Inflater(const QByteArray& encoding) {
  QByteArray name = encoding.trimmed().toLower();
  if (name == "gzip" || name == "x-gzip" || name == "deflate")
    on_ = inflateInit2(&z_, 15 + 32) == Z_OK;  // the header tells gzip from zlib
}

Inflater::~Inflater() {
  if (on_) inflateEnd(&z_);
}

bool Inflater::feed(const QByteArray& chunk, QByteArray& out, qint64 most) {
  if (!on_) {
    out.append(chunk.constData(), std::min<qint64>(chunk.size(), std::max<qint64>(0, most - out.size())));
    return true;
  }
  // Input left over once `out` holds `most` bytes is not kept for the next call, so a caller must
  // treat a full `out` as the end.
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.constData()));
  z_.avail_in = static_cast<uInt>(chunk.size());
  char buffer[65536];
  while (out.size() < most && (z_.avail_in > 0)) {
    z_.next_out = reinterpret_cast<Bytef*>(buffer);
    // With `most` at 100 and 90 bytes held, zlib gets room for 10.
    z_.avail_out = static_cast<uInt>(std::min<qint64>(sizeof buffer, most - out.size()));
    int status = inflate(&z_, Z_NO_FLUSH);
    out.append(buffer, static_cast<qsizetype>(reinterpret_cast<char*>(z_.next_out) - buffer));
    if (status == Z_STREAM_END || status == Z_BUF_ERROR) return true;  // done, or nothing more to do
    if (status != Z_OK) return false;
  }
  return true;
}

}  // namespace web
