// A gzip or deflate body decoded as it comes, so that limits count decoded bytes and a small
// answer that inflates without end is stopped at the limit rather than decoded whole first.
#pragma once

#include <zlib.h>

#include <QByteArray>

namespace web {

class Inflater {
 public:
  // Decodes only for the encodings "gzip", "x-gzip" and "deflate"; anything else passes through.
  explicit Inflater(const QByteArray& encoding);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Appends what `chunk` decodes to into `out` until `out` holds `most` bytes; false when the
  // stream is broken.
  bool feed(const QByteArray& chunk, QByteArray& out, qint64 most);

 private:
  bool on_ = false;
  z_stream z_{};
};

}  // namespace web
