// A PNG that declares `side` × `side` pixels and holds one row of them: a reader learns the size
// from its header, and only a decode would find the rest missing.
#pragma once

#include <zlib.h>

#include <QByteArray>
#include <cstdint>
#include <string>

namespace apptest {

inline QByteArray declaredPng(uint32_t side) {
  auto be = [](std::string& out, uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out += static_cast<char>(v >> shift & 0xff);
  };
  std::string out = "\x89PNG\r\n\x1a\n";
  auto chunk = [&](const char* kind, const std::string& data) {
    be(out, static_cast<uint32_t>(data.size()));
    const std::string body = kind + data;
    out += body;
    be(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string header;
  be(header, side);
  be(header, side);
  chunk("IHDR", header + std::string("\x08\x06\x00\x00\x00", 5));
  std::string row(1 + 4 * size_t{side}, '\0');
  std::string squeezed(compressBound(row.size()), '\0');
  uLongf length = squeezed.size();
  compress(reinterpret_cast<Bytef*>(squeezed.data()), &length, reinterpret_cast<const Bytef*>(row.data()),
           row.size());
  squeezed.resize(length);
  chunk("IDAT", squeezed);
  chunk("IEND", "");
  return QByteArray::fromStdString(out);
}

}  // namespace apptest
