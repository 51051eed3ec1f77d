// Reading the gzip-compressed editing traces of the benchmarks.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>

namespace bench {

// The whole decompressed file; false when it cannot be read.
inline bool read_gz(const char* path, std::string& out) {
  gzFile f = gzopen(path, "rb");
  if (!f) return false;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  bool ok = n == 0;
  gzclose(f);
  return ok;
}

}  // namespace bench
