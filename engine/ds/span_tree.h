// The rich-text span tree: a B-tree of text runs and style anchors whose child slots cache four
// sums, so a position in UTF-8 bytes, Unicode scalars, UTF-16 units or entities (one per scalar and
// one per style anchor) is found by one descent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "engine/base/ids.h"
#include "engine/ds/btree.h"
#include "engine/ds/bytes_slice.h"

namespace yerl {

struct StyleOp;  // a style mark of the rich-text container, shared by reference count

// The kinds of a rich-text position. Entity positions are the state's own; in the others style
// anchors take no room. Event positions count scalars like Unicode ones.
enum class PosType : std::uint8_t { Bytes = 0, Unicode = 1, Utf16 = 2, Event = 3, Entity = 4 };

enum class AnchorType : std::uint8_t { Start = 0, End = 1 };

// A run of text inserted by consecutive operations of one peer: a byte range of the shared
// append-only buffer and the stamp of its first character (character k has counter + k and
// lamport + k).
struct TextChunk {
  BytesSlice text;
  std::int32_t unicode_len = 0;
  std::int32_t utf16_len = 0;
  IdFull id;

  // Counts the lengths of `text`, which must be valid UTF-8.
  static TextChunk make(BytesSlice text, IdFull id);
  std::int32_t bytes_len() const { return static_cast<std::int32_t>(text.len()); }
  // The scalar that holds a UTF-16 or byte offset (an offset inside a scalar moves to its start).
  std::uint64_t utf16_to_unicode(std::uint64_t utf16_offset) const;
  std::uint64_t utf8_to_unicode(std::uint64_t byte_offset) const;
  // UTF-16 units and bytes of the first k scalars.
  std::uint64_t unicode_to_utf16(std::uint64_t k) const;
  std::uint64_t unicode_to_utf8(std::uint64_t k) const;
  // Keeps the first k scalars, or drops them, in place; 0 < k < unicode_len.
  void keep_first(std::uint64_t k);
  void drop_first(std::uint64_t k);
};

struct StyleAnchor {
  std::shared_ptr<const StyleOp> style;
  AnchorType anchor_type = AnchorType::Start;
};

// The rich-text state's element: a text run or a style anchor.
class RichtextStateChunk {
 public:
  struct Utf8Error {};

  RichtextStateChunk() = default;
  explicit RichtextStateChunk(TextChunk text) : v_(std::move(text)) {}
  explicit RichtextStateChunk(StyleAnchor anchor) : v_(std::move(anchor)) {}

  // A text chunk over `bytes`, or the UTF-8 error when they are not valid UTF-8.
  static vova::Result<RichtextStateChunk, Utf8Error> try_new(BytesSlice bytes, IdFull id);

  bool is_text() const { return std::holds_alternative<TextChunk>(v_); }
  const TextChunk* text() const { return std::get_if<TextChunk>(&v_); }
  TextChunk* text() { return std::get_if<TextChunk>(&v_); }
  const StyleAnchor* anchor() const { return std::get_if<StyleAnchor>(&v_); }

  // Cursor units: scalars of a text run, 1 for an anchor.
  std::uint64_t rle_len() const { return is_text() ? static_cast<std::uint64_t>(text()->unicode_len) : 1; }
  std::string debug_string() const;

 private:
  std::variant<TextChunk, StyleAnchor> v_;
};

// The per-slot cache of the span tree, and its difference.
struct PosCache {
  std::int32_t unicode_len = 0;
  std::int32_t bytes = 0;
  std::int32_t utf16_len = 0;
  std::int32_t entity_len = 0;

  std::int32_t get(PosType kind) const {
    switch (kind) {
      case PosType::Bytes:
        return bytes;
      case PosType::Unicode:
      case PosType::Event:
        return unicode_len;
      case PosType::Utf16:
        return utf16_len;
      case PosType::Entity:
        return entity_len;
    }
    unknown_kind();
  }
  friend bool operator==(const PosCache&, const PosCache&) = default;

 private:
  [[noreturn]] static void unknown_kind();
};

struct RichtextTreeTrait {
  using Elem = RichtextStateChunk;
  using Cache = PosCache;
  using CacheDiff = PosCache;

  static std::uint64_t rle_len(const Elem& e) { return e.rle_len(); }
  // Inline: every keystroke and every level of a settle adds caches, and a call costs more than
  // the four sums.
  static PosCache elem_cache(const Elem& e) {
    if (const TextChunk* t = e.text())
      return PosCache{t->unicode_len, t->bytes_len(), t->utf16_len, t->unicode_len};
    return PosCache{0, 0, 0, 1};
  }
  static void add_cache(PosCache& into, const PosCache& c) {
    into.unicode_len += c.unicode_len;
    into.bytes += c.bytes;
    into.utf16_len += c.utf16_len;
    into.entity_len += c.entity_len;
  }
  static PosCache cache_diff(const PosCache& old, const PosCache& now) {
    return PosCache{now.unicode_len - old.unicode_len, now.bytes - old.bytes, now.utf16_len - old.utf16_len,
                    now.entity_len - old.entity_len};
  }
  static void apply_diff(PosCache& c, const PosCache& d) { add_cache(c, d); }
  // Two text runs join when they continue each other in one buffer, one peer and both clocks.
  static bool can_merge(const Elem& left, const Elem& right);
  static void merge_right(Elem& left, Elem&& right);
  static void merge_left(Elem& right, Elem&& left);
  static bool try_insert(Elem&, std::uint64_t, Elem&) { return false; }
  static Elem split(Elem& e, std::uint64_t at);
  static std::string describe(const Elem& e) { return e.debug_string(); }
};

using SpanTree = BTree<RichtextTreeTrait>;

// The cursor of a position of each kind; none for an empty tree. Unicode, UTF-16 and UTF-8
// positions pass over style anchors, so a boundary lands after every anchor there; entity
// positions land on the next element, which may be an anchor.
std::optional<QueryResult> query_by_unicode(const SpanTree& tree, std::uint64_t pos);
std::optional<QueryResult> query_by_utf16(const SpanTree& tree, std::uint64_t pos);
std::optional<QueryResult> query_by_utf8(const SpanTree& tree, std::uint64_t pos);
std::optional<QueryResult> query_by_entity(const SpanTree& tree, std::uint64_t pos);
// Also gives the Unicode index of the entity position.
std::optional<std::pair<QueryResult, std::uint64_t>> query_by_entity_with_unicode(const SpanTree& tree,
                                                                                  std::uint64_t pos);

// An entity offset inside one chunk in the units of `kind`.
std::uint64_t entity_offset_to_kind(PosType kind, const RichtextStateChunk& chunk,
                                    std::uint64_t entity_offset);
// An offset in the units of `kind` inside one chunk as an entity offset; none when it does not
// fall on the chunk.
std::optional<std::uint64_t> kind_offset_to_entity(PosType kind, const RichtextStateChunk& chunk,
                                                   std::uint64_t offset);

// A whole-text position converted between kinds; none past the end of the text.
std::optional<std::uint64_t> convert_pos(const SpanTree& tree, std::uint64_t pos, PosType from, PosType to);

}  // namespace yerl
