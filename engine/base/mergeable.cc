/*
 * Derives ids for child containers from the parent map, the key and the child's type alone, so
 * equal inputs give equal ids. new_mergeable writes parent and escaped key into a root name;
 * is_mergeable checks that grammar strictly, and parse_mergeable relies on the check to split the
 * last key off again. In stored values a child appears as a marker: mergeable_marker packs its
 * type with a checksum bound to its place, and translate_mergeable_marker_value turns a matching
 * marker back into the derived id.
 */
#include "engine/base/mergeable.h"

#include <array>

#include "engine/base/error.h"
#include "engine/codec/varint.h"

namespace yerl {

namespace {

constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

// Digits come out lowest first, so they are buffered and appended in reverse: 36 yields '0', then
// '1', and is written "10". The largest uint64_t takes 13 digits, within the buffer.
void append_base36(std::string& out, uint64_t v) {
  char buf[16];
  size_t n = 0;
  do {
    buf[n++] = kDigits[v % 36];
    v /= 36;
  } while (v != 0);
  while (n > 0) out.push_back(buf[--n]);
}

// The readers below refuse a raw NUL or '/' and split on a bare '>', so none may remain: "a/b>c"
// becomes "a\sb\>c".
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '/':
        out += "\\s";
        break;
      case '>':
        out += "\\>";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out.push_back(c);
    }
  }
}

// Unescapes a key: \0 \s \> \\ only; a raw NUL or '/', another escape or a trailing backslash fail.
std::optional<std::string> unescape_key(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0' || c == '/') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '0':
        out.push_back('\0');
        break;
      case 's':
        out.push_back('/');
        break;
      case '>':
        out.push_back('>');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// The position of the first (or last) '>' that no backslash makes literal, or npos.
size_t find_separator(std::string_view payload, bool last) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < payload.size(); ++i) {
    // Escapes are skipped in pairs: in "a\>b" the '>' is text, but in "a\\>b" the backslashes pair
    // up and it separates.
    if (payload[i] == '\\') {
      ++i;
      continue;
    }
    if (payload[i] == '>') {
      found = i;
      if (!last) return found;
    }
  }
  return found;
}

std::optional<uint64_t> parse_base36(std::string_view digits, uint64_t max) {
  if (digits.empty()) return std::nullopt;
  // Keeps one spelling per number; otherwise "01" and "1" would give one parent two different
  // names.
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  uint64_t v = 0;
  for (char c : digits) {
    const size_t d = kDigits.find(c);
    if (d == std::string_view::npos) return std::nullopt;
    // Tests before multiplying, so v * 36 + d neither wraps nor exceeds max. With max 2147483647
    // and v 59652323, digit 'j' (19) just fits, while 'k' (20) lowers the limit to 59652322 and is
    // refused.
    if (v > (max - d) / 36) return std::nullopt;
    v = v * 36 + d;
  }
  return v;
}

// "@peer:counter" without the '@'.
std::optional<ID> parse_normal_parent(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto peer = parse_base36(text.substr(0, colon), UINT64_MAX);
  if (!peer) return std::nullopt;
  std::string_view counter = text.substr(colon + 1);
  const bool negative = !counter.empty() && counter[0] == '-';
  if (negative) counter.remove_prefix(1);
  // The negative side reaches one further, so the lowest 32-bit counter parses too. An empty
  // counter fails in parse_base36, and "-0" is refused next because zero already has a spelling.
  auto magnitude = parse_base36(counter, negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX));
  if (!magnitude || (negative && *magnitude == 0)) return std::nullopt;
  const int64_t value = negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
  return ID(*peer, static_cast<Counter>(value));
}

// Checks the name in its escaped form. Since a backslash must be followed by '>' or another
// backslash, parse_mergeable can later drop it and keep the next character without a bounds test.
bool valid_root_part(std::string_view name) {
  if (name.starts_with(kMergeablePrefix)) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '\0' || c == '/') return false;
    if (c == '\\') {
      if (i + 1 == name.size() || (name[i + 1] != '>' && name[i + 1] != '\\')) return false;
      ++i;
    }
  }
  return true;
}

// Covers all keys after the parent at once: a bare '>' passes as the separator between nested
// keys, and an empty key is valid.
bool valid_key_path(std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '\0' || c == '/') return false;
    if (c == '\\') {
      if (i + 1 == path.size()) return false;
      const char e = path[i + 1];
      if (e != '0' && e != 's' && e != '>' && e != '\\') return false;
      ++i;
    }
  }
  return true;
}

bool valid_payload(std::string_view payload) {
  // The first separator ends the outermost parent: "$m>a>b" splits into "$m" and the key path
  // "a>b".
  const size_t sep = find_separator(payload, /*last=*/false);
  if (sep == std::string_view::npos || sep == 0) return false;
  const std::string_view parent = payload.substr(0, sep);
  if (parent[0] == '@') {
    if (!parse_normal_parent(parent.substr(1))) return false;
  } else if (parent[0] == '$' && parent.size() > 1) {
    if (!valid_root_part(parent.substr(1))) return false;
  } else {
    return false;
  }
  return valid_key_path(payload.substr(sep + 1));
}

constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // One step per bit, lowest first: for i = 128, seven plain shifts bring the value to 1 and the
    // eighth makes it 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint8_t, 4> kMarkerPrefix = {0x00, 0x59, 0x4D, 0x01};

// The tag and the order of the fields feed the checksum, so changing either makes existing markers
// read as plain binary values.
uint32_t marker_check(const ContainerID& parent, std::string_view key, uint8_t code) {
  Bytes data;
  const std::string_view tag = "yerl.mergeable.marker.v1";
  data.insert(data.end(), tag.begin(), tag.end());
  const Bytes parent_bytes = parent.to_bytes();
  put_byte_string(data, ByteSpan(parent_bytes));
  put_byte_string(data, key);
  data.push_back(code);
  return crc32(as_text(data));
}

}  // namespace

uint32_t crc32(std::string_view bytes) {
  static constexpr std::array<uint32_t, 256> kTable = make_crc_table();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = kTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

ContainerID ContainerID::new_mergeable(const ContainerID& parent, std::string_view key, ContainerType type) {
  if (parent.container_type() != ContainerType::Map)
    YERL_INTERNAL_ERROR("mergeable child parent must be a map");
  std::string name(kMergeablePrefix);
  // A mergeable parent's payload is already escaped and is copied as it stands; escaping it again
  // would turn its separators into text. Root "m" with key "a", then key "b/c", gives "$m>a>b\sc"
  // after the prefix.
  if (parent.is_mergeable()) {
    name += parent.name().as_str().substr(kMergeablePrefix.size());
  } else if (parent.is_normal()) {
    name += '@';
    append_base36(name, parent.peer());
    name += ':';
    // Widened before the sign is dropped, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    const int64_t counter = parent.counter();
    if (counter < 0) name += '-';
    append_base36(name, static_cast<uint64_t>(counter < 0 ? -counter : counter));
  } else {
    name += '$';
    append_escaped(name, parent.name().as_str());
  }
  name += '>';
  append_escaped(name, key);
  return new_root(InternalString(name), type);
}

bool ContainerID::is_mergeable() const {
  if (!is_root_) return false;
  const std::string_view name = name_.as_str();
  return name.size() > 4 && name.starts_with(kMergeablePrefix) &&
         valid_payload(name.substr(kMergeablePrefix.size()));
}

std::optional<std::pair<ContainerID, std::string>> ContainerID::parse_mergeable() const {
  if (!is_mergeable()) return std::nullopt;
  const std::string_view payload = name_.as_str().substr(kMergeablePrefix.size());
  // The last separator precedes this child's own key; is_mergeable has already proved that one
  // exists.
  const size_t sep = find_separator(payload, /*last=*/true);
  auto key = unescape_key(payload.substr(sep + 1));
  if (!key) return std::nullopt;
  const std::string_view parent_part = payload.substr(0, sep);
  // A separator left in the parent means it is mergeable itself, so it gets the prefix back with
  // its escapes untouched: "$m>a>b" yields parent "$m>a" and key "b". Parents are rebuilt as maps,
  // the one type new_mergeable accepts for them.
  if (find_separator(parent_part, /*last=*/false) != std::string_view::npos) {
    std::string parent_name(kMergeablePrefix);
    parent_name += parent_part;
    return std::make_pair(new_root(InternalString(parent_name), ContainerType::Map), std::move(*key));
  }
  if (parent_part[0] == '@') {
    auto id = parse_normal_parent(parent_part.substr(1));
    if (!id) return std::nullopt;
    return std::make_pair(new_normal(*id, ContainerType::Map), std::move(*key));
  }
  // "$" and an escaped root name: only \> and \\ occur in it.
  std::string root;
  const std::string_view escaped = parent_part.substr(1);
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\') ++i;
    root.push_back(escaped[i]);
  }
  if (std::string_view(root).starts_with(kMergeablePrefix) || root.find('\0') != std::string::npos ||
      root.find('/') != std::string::npos) {
    return std::nullopt;
  }
  return std::make_pair(new_root(InternalString(root), ContainerType::Map), std::move(*key));
}

YerlValue mergeable_marker(const ContainerID& parent, std::string_view key, ContainerType type) {
  const uint8_t code = container_type_to_wire(type);
  const uint32_t check = marker_check(parent, key, code);
  Bytes bytes(kMarkerPrefix.begin(), kMarkerPrefix.end());
  bytes.push_back(code);
  // The low 24 bits are kept, high byte first: a check of 0x12345678 is stored as 34 56 78.
  bytes.push_back(static_cast<uint8_t>(check >> 16));
  bytes.push_back(static_cast<uint8_t>(check >> 8));
  bytes.push_back(static_cast<uint8_t>(check));
  return YerlValue::binary(std::move(bytes));
}

std::optional<ContainerType> parse_mergeable_marker(const YerlValue& value, const ContainerID& parent,
                                                    std::string_view key) {
  const YerlBinaryValue* binary = value.as_binary();
  // The exact size also keeps the prefix comparison and the reads up to b[7] in bounds.
  if (binary == nullptr || binary->size() != 8) return std::nullopt;
  const Bytes& b = binary->bytes();
  if (!std::equal(kMarkerPrefix.begin(), kMarkerPrefix.end(), b.begin())) return std::nullopt;
  const uint8_t code = b[4];
  if (code > 5) return std::nullopt;
  const uint32_t check = marker_check(parent, key, code);
  if (b[5] != static_cast<uint8_t>(check >> 16) || b[6] != static_cast<uint8_t>(check >> 8) ||
      b[7] != static_cast<uint8_t>(check)) {
    return std::nullopt;
  }
  return container_type_from_wire(code);
}

// The marker itself supplies just the child's type; the id comes from the arguments, so pass the
// parent and key the value was read under.
YerlValue translate_mergeable_marker_value(const YerlValue& value, const ContainerID& parent,
                                           std::string_view key) {
  auto type = parse_mergeable_marker(value, parent, key);
  if (!type) return value;
  return YerlValue::container(ContainerID::new_mergeable(parent, key, *type));
}

}  // namespace yerl
