// A reader of zip archives held in memory, for sticker packs: it lists every regular file with its
// stored path and its bytes. Archives come from outside, so nothing in them is trusted: sizes are
// bounded before anything is allocated, entries may not share bytes with each other or with the
// central directory, names may not leave the folder they are unpacked into, and every entry's
// CRC-32 is checked. Stored and DEFLATE entries of regular files only; no symbolic links,
// encryption, multi-disk archives, ZIP64 or more entries than the end record can count (65,535).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace core::zip {

// One regular file of an archive.
struct Entry {
  std::string path;           // the full name as the central directory stores it, as UTF-8
  std::vector<uint8_t> data;  // the uncompressed bytes

  bool operator==(const Entry&) const = default;
};

// Why an archive could not be read.
struct Failure {
  enum class Kind { Unsupported, NotAZip };
  // What about an unsupported archive is refused, for the words people are told.
  enum class Why { none, method, encrypted, damaged, traversal, link, too_large, too_many, zip64 };

  // An entry the reader refuses (another method, encryption, a bad size or checksum, a name that
  // leaves its folder, a link), or an archive past what it reads (ZIP64, too many entries); `name`
  // is the entry's name, the first uncounted one's for too many, empty for ZIP64.
  static Failure unsupported(std::string name, Why why = Why::none) {
    return {Kind::Unsupported, std::move(name), why};
  }
  // The bytes are no zip archive, or one whose records contradict each other.
  static Failure not_a_zip() { return {Kind::NotAZip, {}, Why::none}; }

  Kind kind;
  std::string name;  // empty for NotAZip
  Why why = Why::none;

  // The same failure whatever words it is told in.
  bool operator==(const Failure& other) const { return kind == other.kind && name == other.name; }
};

// The largest entry and the largest sum of entries that an archive may unpack to.
inline constexpr uint64_t kMaxEntryBytes = uint64_t{64} << 20;
inline constexpr uint64_t kMaxTotalBytes = uint64_t{256} << 20;

// The regular files of `archive` in central-directory order, folders, "__MACOSX/" and files whose
// last path component starts with "." left out; or the first failure. Never throws on any input.
vova::Result<std::vector<Entry>, Failure> entries(std::span<const uint8_t> archive);

}  // namespace core::zip
