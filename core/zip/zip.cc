#include "core/zip/zip.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/store/paths.h"

namespace core::zip {

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr size_t kZip64LocatorSize = 20;
constexpr uint32_t kZip64ExtraId = 0x0001;
constexpr size_t kEndSize = 22;
constexpr size_t kLongestComment = 65535;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;

// Little-endian fields; one that lies even partly past the end reads as 0.
uint32_t u16(std::span<const uint8_t> bytes, uint64_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) return 0;
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8;
}

uint32_t u32(std::span<const uint8_t> bytes, uint64_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) return 0;
  return u16(bytes, at) | u16(bytes, at + 2) << 16;
}

struct Record {
  std::string name;
  uint32_t flags = 0;
  uint32_t method = 0;
  uint32_t crc = 0;
  uint32_t packed = 0;                        // compressed size
  uint32_t unpacked = 0;                      // uncompressed size
  uint64_t header = 0;                        // offset of the local header
  uint64_t start = 0;                         // first byte of the data
  uint64_t end = 0;                           // one past the last byte of the data
  Failure::Why refused = Failure::Why::none;  // a name that leaves its folder, or no regular file
};

// Folders, macOS resource forks and hidden files carry nothing a sticker pack needs. A backslash
// separates folders as a slash does.
bool skipped(std::string_view name) {
  if (name.ends_with('/') || name.ends_with('\\') || name.starts_with("__MACOSX/")) return true;
  const size_t slash = name.find_last_of("/\\");
  return name.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with('.');
}

// Whether a central record's extra field holds ZIP64 sizes or offsets, which this reader does not
// read.
bool zip64_extra(std::span<const uint8_t> bytes, uint64_t at, uint64_t length) {
  for (uint64_t p = at; p + 4 <= at + length;) {
    if (u16(bytes, p) == kZip64ExtraId) return true;
    p += 4 + u16(bytes, p + 2);
  }
  return false;
}

// A symbolic link, device or pipe made on Unix: its data is no file's bytes.
bool special_file(uint32_t made_by, uint32_t attributes) {
  constexpr uint32_t kUnix = 3, kTypeBits = 0170000, kRegular = 0100000, kFolder = 0040000;
  const uint32_t type = (attributes >> 16) & kTypeBits;
  return made_by >> 8 == kUnix && type != 0 && type != kRegular && type != kFolder;
}

// A name that would put a file outside the folder the archive is unpacked into, or that no file
// system can hold.
bool leaves_folder(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return true;
  if (name.find('\0') != std::string_view::npos) return true;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.size() >= 2 && letter(name[0]) && name[1] == ':') return true;
  size_t from = 0;
  while (from <= name.size()) {
    const size_t cut = name.find_first_of("/\\", from);
    const size_t stop = cut == std::string_view::npos ? name.size() : cut;
    if (name.substr(from, stop - from) == "..") return true;
    from = stop + 1;
  }
  return false;
}

// The name of the central record at `pos` (which the caller knows to be within the bytes), as much
// of its `length` as there is, invalid UTF-8 replaced.
std::string name_at(std::span<const uint8_t> bytes, uint64_t pos, uint64_t length) {
  const uint64_t end = std::min<uint64_t>(bytes.size(), pos + kCentralSize + length);
  return store::lossy_text(std::string_view(reinterpret_cast<const char*>(bytes.data() + pos + kCentralSize),
                                            end - pos - kCentralSize));
}

bool overlaps(uint64_t a_start, uint64_t a_end, uint64_t b_start, uint64_t b_end) {
  return a_start < b_end && b_start < a_end;
}

// Exactly `size` bytes of raw DEFLATE from `packed`, or nothing when the stream is broken, ends
// early or would give more.
bool inflate_exactly(std::span<const uint8_t> packed, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&z, Z_FINISH);
  if (status != Z_STREAM_END && status != Z_DATA_ERROR && status != Z_MEM_ERROR && z.avail_out == 0) {
    // The buffer is full but the stream has not ended: it may end without another byte.
    uint8_t spare = 0;
    z.next_out = &spare;
    z.avail_out = 1;
    status = inflate(&z, Z_FINISH);
    if (z.avail_out == 0) status = Z_DATA_ERROR;
  }
  const bool whole = status == Z_STREAM_END && z.total_out == out.size();
  inflateEnd(&z);
  return whole;
}

uint32_t crc_of(const std::vector<uint8_t>& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

}  // namespace

vova::Result<std::vector<Entry>, Failure> entries(std::span<const uint8_t> archive) {
  const uint64_t size = archive.size();
  if (size < kEndSize) return vova::err(Failure::not_a_zip());

  // The end record sits after the central directory and before a comment of any length.
  const uint64_t lowest = size > kEndSize + kLongestComment ? size - kEndSize - kLongestComment : 0;
  uint64_t end_record = size - kEndSize;
  while (u32(archive, end_record) != kEndSignature) {
    if (end_record == lowest) return vova::err(Failure::not_a_zip());
    --end_record;
  }
  // A ZIP64 archive keeps its true count and offsets in records of its own.
  if (end_record >= kZip64LocatorSize &&
      u32(archive, end_record - kZip64LocatorSize) == kZip64LocatorSignature) {
    return vova::err(Failure::unsupported({}, Failure::Why::zip64));
  }
  const uint32_t count = u16(archive, end_record + 10);
  const uint64_t directory = u32(archive, end_record + 16);

  // The structure first, so that a broken archive is told apart from a refused entry.
  std::vector<Record> records;
  uint64_t pos = directory;
  for (uint32_t i = 0; i < count; ++i) {
    if (u32(archive, pos) != kCentralSignature || pos + kCentralSize > size) {
      return vova::err(Failure::not_a_zip());
    }
    Record r;
    const uint32_t made_by = u16(archive, pos + 4);
    r.flags = u16(archive, pos + 8);
    r.method = u16(archive, pos + 10);
    r.crc = u32(archive, pos + 16);
    r.packed = u32(archive, pos + 20);
    r.unpacked = u32(archive, pos + 24);
    const uint64_t n = u16(archive, pos + 28);
    const uint64_t e = u16(archive, pos + 30);
    const uint64_t c = u16(archive, pos + 32);
    const uint32_t attributes = u32(archive, pos + 38);
    r.header = u32(archive, pos + 42);
    r.name = name_at(archive, pos, n);
    if (zip64_extra(archive, std::min(size, pos + kCentralSize + n), e)) {
      return vova::err(Failure::unsupported(std::move(r.name), Failure::Why::zip64));
    }
    pos += kCentralSize + n + e + c;
    r.refused = leaves_folder(r.name)               ? Failure::Why::traversal
                : special_file(made_by, attributes) ? Failure::Why::link
                                                    : Failure::Why::none;
    if (r.refused != Failure::Why::none) {
      records.push_back(std::move(r));
      continue;
    }
    if (skipped(r.name)) continue;
    if (u32(archive, r.header) != kLocalSignature) return vova::err(Failure::not_a_zip());
    r.start = r.header + kLocalSize + u16(archive, r.header + 26) + u16(archive, r.header + 28);
    r.end = r.start + r.packed;
    if (r.end > size) return vova::err(Failure::not_a_zip());
    records.push_back(std::move(r));
  }

  // More records than the end record counts: a count past 65,535 cut to 16 bits. Reading only the
  // first ones would lose the rest without a word.
  if (u32(archive, pos) == kCentralSignature && pos + kCentralSize <= size) {
    return vova::err(
        Failure::unsupported(name_at(archive, pos, u16(archive, pos + 28)), Failure::Why::too_many));
  }

  // No entry may reach into the directory or share bytes with another: a few compressed bytes
  // named by many entries would otherwise unpack many times over.
  const uint64_t directory_end = std::max(pos, end_record + kEndSize);
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const Record& r : records) {
    if (r.refused != Failure::Why::none) continue;
    if (overlaps(r.header, r.end, std::min(directory, end_record), directory_end)) {
      return vova::err(Failure::not_a_zip());
    }
    spans.emplace_back(r.header, r.end);
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) return vova::err(Failure::not_a_zip());
  }

  // Then each entry's own terms, all before a byte is allocated for data.
  uint64_t total = 0;
  for (const Record& r : records) {
    const bool encrypted = r.flags & 1;
    const bool known = r.method == 8 || (r.method == 0 && r.packed == r.unpacked);
    if (r.refused != Failure::Why::none) return vova::err(Failure::unsupported(r.name, r.refused));
    if (encrypted) return vova::err(Failure::unsupported(r.name, Failure::Why::encrypted));
    // Stored, an entry's two sizes are one: two that differ lie about it.
    if (!known)
      return vova::err(
          Failure::unsupported(r.name, r.method == 0 ? Failure::Why::damaged : Failure::Why::method));
    if (r.unpacked > kMaxEntryBytes) return vova::err(Failure::unsupported(r.name, Failure::Why::too_large));
    total += r.unpacked;
    if (total > kMaxTotalBytes) return vova::err(Failure::unsupported(r.name, Failure::Why::too_large));
  }

  std::vector<Entry> out;
  out.reserve(records.size());
  for (Record& r : records) {
    const auto packed = archive.subspan(r.start, r.end - r.start);
    std::vector<uint8_t> data;
    if (r.method == 0) {
      data.assign(packed.begin(), packed.end());
    } else if (r.unpacked > 0) {
      data.resize(r.unpacked);
      if (!inflate_exactly(packed, data))
        return vova::err(Failure::unsupported(r.name, Failure::Why::damaged));
    }
    if (crc_of(data) != r.crc) return vova::err(Failure::unsupported(r.name, Failure::Why::damaged));
    out.push_back(Entry{std::move(r.name), std::move(data)});
  }
  return out;
}

}  // namespace core::zip
