/*
 * Converts text positions between bytes, UTF-16 units, scalars and entities, and joins or cuts the
 * runs held by the tree. For a query, a finder reads a subtree's length from its cached sums and
 * turns what remains at a leaf into a scalar offset inside that element. convert_pos adds such an
 * offset, in the target kind, to the sums before the leaf. Every merge or cut changes the byte
 * range and both stored lengths together, because the caches are built from them.
 */
#include "engine/ds/span_tree.h"

#include <algorithm>

#include "engine/base/error.h"
#include "engine/codec/varint.h"
#include "engine/ds/string_slice.h"

namespace yerl {

namespace {

// Byte length of the UTF-8 sequence that starts with `lead`.
std::size_t utf8_width(unsigned char lead) {
  // A continuation byte would count as width 2, so the scans must start on a scalar boundary and
  // step by whole widths.
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Walks the scalars of valid UTF-8 until `offset` (in bytes, or UTF-16 units when `utf16`) falls
// inside or at the start of one; returns that scalar's index (the count of all when past them).
std::uint64_t scalar_at(std::string_view text, std::uint64_t offset, bool utf16) {
  std::uint64_t pos = 0, index = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t w = utf8_width(static_cast<unsigned char>(text[i]));
    // A four-byte sequence is a surrogate pair in UTF-16; every shorter one is a single unit.
    std::uint64_t units = utf16 ? (w == 4 ? 2 : 1) : w;
    // For "a", a four-byte scalar and "b", UTF-16 offsets 1 and 2 both give index 1, and offset 3
    // gives index 2.
    if (offset < pos + units) return index;
    pos += units;
    i += w;
    ++index;
  }
  return index;
}

// UTF-8 bytes (or UTF-16 units) of the first k scalars.
std::uint64_t units_of_first(std::string_view text, std::uint64_t k, bool utf16) {
  std::uint64_t units = 0;
  std::size_t i = 0;
  for (std::uint64_t n = 0; n < k; ++n) {
    // Asking for more scalars than the text holds is an error here, while scalar_at stops at the
    // count.
    if (i >= text.size()) internal_error("assertion failed: offset <= unicode_len");
    std::size_t w = utf8_width(static_cast<unsigned char>(text[i]));
    units += utf16 ? (w == 4 ? 2 : 1) : w;
    i += w;
  }
  return units;
}

std::int32_t to_i32(std::uint64_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

TextChunk TextChunk::make(BytesSlice text, IdFull id) {
  std::string_view s = text.bytes();
  // `s` views the buffer's bytes, not the slice object, so it stays valid after `text` is moved
  // into the chunk.
  TextChunk chunk{std::move(text), to_i32(count_unicode(s)), to_i32(count_utf16(s)), id};
  return chunk;
}

std::uint64_t TextChunk::utf16_to_unicode(std::uint64_t utf16_offset) const {
  // Equal counts mean no scalar takes two units, so the offset is already the index and no scan is
  // needed.
  if (utf16_len == unicode_len) return utf16_offset;
  return scalar_at(text.bytes(), utf16_offset, true);
}

std::uint64_t TextChunk::utf8_to_unicode(std::uint64_t byte_offset) const {
  // As many bytes as scalars means pure ASCII, where byte offsets and indexes agree.
  if (bytes_len() == unicode_len) return byte_offset;
  return scalar_at(text.bytes(), byte_offset, false);
}

std::uint64_t TextChunk::unicode_to_utf16(std::uint64_t k) const {
  if (utf16_len == unicode_len) return k;
  return units_of_first(text.bytes(), k, true);
}

std::uint64_t TextChunk::unicode_to_utf8(std::uint64_t k) const {
  if (bytes_len() == unicode_len) return k;
  return units_of_first(text.bytes(), k, false);
}

vova::Result<RichtextStateChunk, RichtextStateChunk::Utf8Error> RichtextStateChunk::try_new(BytesSlice bytes,
                                                                                            IdFull id) {
  // Must come before make(), whose counts, like the later scans by lead byte, rely on valid UTF-8.
  if (!is_valid_utf8(bytes.bytes())) return vova::err(Utf8Error{});
  return RichtextStateChunk(TextChunk::make(std::move(bytes), id));
}

std::string RichtextStateChunk::debug_string() const {
  if (const TextChunk* t = text()) {
    return "Text { text: \"" + std::string(t->text.bytes()) +
           "\", unicode_len: " + std::to_string(t->unicode_len) +
           ", utf16_len: " + std::to_string(t->utf16_len) + " }";
  }
  return std::string("Style { anchor_type: ") +
         (anchor()->anchor_type == AnchorType::Start ? "Start" : "End") + " }";
}

void PosCache::unknown_kind() { internal_error("internal error: entered unreachable code"); }

bool RichtextTreeTrait::can_merge(const Elem& left, const Elem& right) {
  const TextChunk* a = left.text();
  const TextChunk* b = right.text();
  if (!a || !b) return false;
  // Unsigned, so that adding it to the counter wraps instead of overflowing a signed integer. A
  // run of 3 scalars at counter 5 and lamport 9 is continued by one at counter 8 and lamport 12.
  auto n = static_cast<std::uint32_t>(a->unicode_len);
  return a->text.can_merge(b->text) && a->id.peer == b->id.peer && a->id.lamport + n == b->id.lamport &&
         static_cast<std::uint32_t>(a->id.counter) + n == static_cast<std::uint32_t>(b->id.counter);
}

void RichtextTreeTrait::merge_right(Elem& left, Elem&& right) {
  TextChunk* a = left.text();
  const TextChunk* b = right.text();
  if (!a || !b) internal_error("internal error: entered unreachable code");
  // Only adjacency in the buffer is checked here; peer and clocks are can_merge's part, to be
  // asked beforehand.
  if (!a->text.can_merge(b->text)) internal_error("called `Result::unwrap()` on an `Err` value");
  a->text.merge(b->text);
  // The id stays, as the first scalar is still the left run's.
  a->unicode_len += b->unicode_len;
  a->utf16_len += b->utf16_len;
}

void RichtextTreeTrait::merge_left(Elem& right, Elem&& left) {
  TextChunk* a = right.text();
  TextChunk* b = left.text();
  if (!a || !b) internal_error("internal error: entered unreachable code");
  if (!b->text.can_merge(a->text)) internal_error("called `Result::unwrap()` on an `Err` value");
  // The left slice grows over the right one and then replaces it, which gives the right element
  // the earlier start. Its id must follow, since its first scalar is now the left run's.
  b->text.merge(a->text);
  a->text = std::move(b->text);
  a->unicode_len += b->unicode_len;
  a->utf16_len += b->utf16_len;
  a->id = b->id;
}

RichtextStateChunk RichtextTreeTrait::split(Elem& e, std::uint64_t at) {
  TextChunk* t = e.text();
  // Both ends are excluded, so neither half can be empty; an anchor cannot be split.
  if (!t || at == 0 || at >= static_cast<std::uint64_t>(t->unicode_len)) {
    internal_error("internal error: entered unreachable code");
  }
  // Both offsets are measured before `t` is narrowed, while its text and lengths still describe
  // the whole run.
  auto cut = static_cast<std::uint32_t>(t->unicode_to_utf8(at));
  auto left_utf16 = to_i32(t->unicode_to_utf16(at));
  // The right half's id moves on by `at`: "éab" with counter 10, split at 1, is cut at byte 2 and
  // leaves "ab" with counter 11.
  TextChunk right{t->text.slice(cut, t->text.len()), t->unicode_len - to_i32(at), t->utf16_len - left_utf16,
                  IdFull(t->id.peer, t->id.counter + to_i32(at), t->id.lamport + static_cast<Lamport>(at))};
  t->text.narrow(0, cut);
  t->unicode_len = to_i32(at);
  t->utf16_len = left_utf16;
  return RichtextStateChunk(std::move(right));
}

void TextChunk::keep_first(std::uint64_t k) {
  if (k == 0 || k >= static_cast<std::uint64_t>(unicode_len))
    internal_error("internal error: entered unreachable code");
  text.narrow(0, static_cast<std::uint32_t>(unicode_to_utf8(k)));
  // Reading this after the cut works because the first k scalars are still there, and both lengths
  // still hold their old values for the shortcut's comparison.
  utf16_len = to_i32(unicode_to_utf16(k));
  unicode_len = to_i32(k);
}

void TextChunk::drop_first(std::uint64_t k) {
  if (k == 0 || k >= static_cast<std::uint64_t>(unicode_len))
    internal_error("internal error: entered unreachable code");
  // Both conversions count the scalars being dropped, so they must run before narrow() removes
  // them from the slice.
  const auto cut = static_cast<std::uint32_t>(unicode_to_utf8(k));
  utf16_len -= to_i32(unicode_to_utf16(k));
  text.narrow(cut, text.len());
  unicode_len -= to_i32(k);
  id = IdFull(id.peer, id.counter + to_i32(k), id.lamport + static_cast<Lamport>(k));
}

namespace {

using Elem = RichtextStateChunk;

// Finds positions in kinds where anchors have no length. It needs no running total, so skip() does
// nothing.
template <PosType kKind>
struct UserFinder {
  std::uint64_t node_len(const PosCache& c) const { return static_cast<std::uint64_t>(c.get(kKind)); }
  void skip(const PosCache&) {}
  std::pair<std::uint64_t, bool> leaf(const Elem& e, std::uint64_t left) const {
    const TextChunk* t = e.text();
    // Offset 1 is the far side of the anchor, so the position passes over it; false says it was
    // not found here.
    if (!t) return {1, false};
    if constexpr (kKind == PosType::Unicode) {
      return {left, left <= static_cast<std::uint64_t>(t->unicode_len)};
    } else if constexpr (kKind == PosType::Utf16) {
      return {left == 0 ? 0 : t->utf16_to_unicode(left), true};
    } else {
      return {left == 0 ? 0 : t->utf8_to_unicode(left), true};
    }
  }
};

// Scalars and entities: a position at the end of the last text chunk is found; bytes and UTF-16
// units keep the descent's answer.
struct UnicodeFinder : UserFinder<PosType::Unicode> {
  using LeafDecidesFound = void;
};

// Finds entity positions, where an anchor has length one, and sums the scalars passed on the way.
// The sum is never reset, so each query needs a fresh finder.
struct EntityFinder {
  using LeafDecidesFound = void;
  std::uint64_t unicode = 0;  // scalars of the children passed over
  std::uint64_t node_len(const PosCache& c) const { return static_cast<std::uint64_t>(c.entity_len); }
  void skip(const PosCache& c) { unicode += static_cast<std::uint64_t>(c.unicode_len); }
  std::pair<std::uint64_t, bool> leaf(const Elem& e, std::uint64_t left) {
    const TextChunk* t = e.text();
    // Only the front of an anchor counts as found, and an anchor adds nothing to the scalar sum.
    if (!t) return {left, left == 0};
    auto n = static_cast<std::uint64_t>(t->unicode_len);
    // Capped at the run's length, so a position past its end adds no scalars that do not exist.
    unicode += std::min(left, n);
    return {left, left <= n};
  }
};

}  // namespace

std::optional<QueryResult> query_by_unicode(const SpanTree& tree, std::uint64_t pos) {
  UnicodeFinder f;
  return tree.query(pos, f);
}

std::optional<QueryResult> query_by_utf16(const SpanTree& tree, std::uint64_t pos) {
  UserFinder<PosType::Utf16> f;
  return tree.query(pos, f);
}

std::optional<QueryResult> query_by_utf8(const SpanTree& tree, std::uint64_t pos) {
  UserFinder<PosType::Bytes> f;
  return tree.query(pos, f);
}

std::optional<QueryResult> query_by_entity(const SpanTree& tree, std::uint64_t pos) {
  EntityFinder f;
  return tree.query(pos, f);
}

std::optional<std::pair<QueryResult, std::uint64_t>> query_by_entity_with_unicode(const SpanTree& tree,
                                                                                  std::uint64_t pos) {
  EntityFinder f;
  auto q = tree.query(pos, f);
  if (!q) return std::nullopt;
  // The sum is complete only once the query has returned. With "ab", an anchor and "cd", entity
  // position 4 lies after "c" and gives Unicode index 3.
  return std::make_pair(*q, f.unicode);
}

std::uint64_t entity_offset_to_kind(PosType kind, const RichtextStateChunk& chunk,
                                    std::uint64_t entity_offset) {
  const TextChunk* t = chunk.text();
  // An anchor takes no room outside entity positions, so both of its sides map to 0.
  if (!t) return kind == PosType::Entity ? entity_offset : 0;
  if (entity_offset > static_cast<std::uint64_t>(t->unicode_len)) {
    internal_error("assertion failed: offset <= unicode_len");
  }
  switch (kind) {
    case PosType::Bytes:
      return t->unicode_to_utf8(entity_offset);
    case PosType::Utf16:
      return t->unicode_to_utf16(entity_offset);
    case PosType::Unicode:
    case PosType::Event:
    case PosType::Entity:
      return entity_offset;
  }
  internal_error("internal error: entered unreachable code");
}

std::optional<std::uint64_t> kind_offset_to_entity(PosType kind, const RichtextStateChunk& chunk,
                                                   std::uint64_t offset) {
  const TextChunk* t = chunk.text();
  switch (kind) {
    case PosType::Unicode:
      return offset;
    case PosType::Entity:
      // An anchor has two entity positions, 0 before it and 1 after it.
      if (!t) return offset <= 1 ? std::optional<std::uint64_t>(offset) : std::nullopt;
      return offset <= static_cast<std::uint64_t>(t->unicode_len) ? std::optional<std::uint64_t>(offset)
                                                                  : std::nullopt;
    case PosType::Event:
      // The end of a run is not on the run for this kind, unlike for Entity, which accepts it.
      if (t && offset < static_cast<std::uint64_t>(t->unicode_len)) return offset;
      break;
    case PosType::Bytes:
      if (t) return t->utf8_to_unicode(offset);
      break;
    case PosType::Utf16:
      if (t) return t->utf16_to_unicode(offset);
      break;
  }
  // An anchor has no width in bytes, UTF-16 units or events, so only offset 0 falls on it.
  if (!t && offset == 0) return 0;
  return std::nullopt;
}

std::optional<std::uint64_t> convert_pos(const SpanTree& tree, std::uint64_t pos, PosType from, PosType to) {
  // A position equal to the total is the end of the text and is still converted.
  if (pos > static_cast<std::uint64_t>(tree.root_cache().get(from))) return std::nullopt;
  if (tree.empty()) return 0;
  std::optional<QueryResult> q;
  switch (from) {
    case PosType::Bytes:
      q = query_by_utf8(tree, pos);
      break;
    case PosType::Utf16:
      q = query_by_utf16(tree, pos);
      break;
    case PosType::Unicode:
    case PosType::Event:
      q = query_by_unicode(tree, pos);
      break;
    case PosType::Entity:
      q = query_by_entity(tree, pos);
      break;
  }
  // The empty tree, for which a query gives none, has already returned, so `q` is read without a
  // test.
  const Cursor& c = q->cursor;
  // Sums of everything before the leaf. With "ab", an anchor and "éc", byte 4 is scalar offset 1
  // in the last run; 3 entities come before it, so its entity position is 4.
  PosCache before = tree.index_of_leaf(c.leaf);
  return static_cast<std::uint64_t>(before.get(to)) +
         entity_offset_to_kind(to, *tree.get_elem(c.leaf), c.offset);
}

}  // namespace yerl
