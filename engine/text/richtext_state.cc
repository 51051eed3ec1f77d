/*
 * Keeps rich text as a span tree of text runs and style anchors, plus a style range map made on
 * first need. An anchor takes one entity position but no event position, so user positions are
 * translated to entity positions before an edit. A cursor cache names the leaf last worked on and
 * lets typing and backspacing change it in place; the amounts its ancestors do not know yet wait
 * in `unsettled`. settle() must pass them up before the tree is queried or restructured. Edits try
 * the cached leaf first, then one chunk, then the general tree operation.
 */
#include "engine/text/richtext_state.h"

#include <algorithm>
#include <limits>

#include "engine/base/error.h"
#include "engine/ds/string_slice.h"

namespace yerl {

namespace {

// Event positions are scalar positions here, so the two share a slot.
std::size_t kind_slot(PosType kind) {
  return static_cast<std::size_t>(kind == PosType::Event ? PosType::Unicode : kind);
}

// A missing neighbour, at either end of the text, does not count as an anchor.
bool is_anchor(const SpanTree& tree, std::optional<LeafIndex> leaf) {
  return leaf && !tree.get_elem(*leaf)->is_text();
}

// Adds in 64 bits and stops at the largest counter instead of wrapping round.
Counter counter_plus(Counter c, std::uint64_t n) {
  std::int64_t v = static_cast<std::int64_t>(c) + static_cast<std::int64_t>(n);
  return static_cast<Counter>(std::min<std::int64_t>(v, std::numeric_limits<Counter>::max()));
}

// Whether typed text must stay before this anchor rather than pass it.
bool stops_typing(const StyleAnchor& a) {
  const StyleOp& op = *a.style;
  // Staying before an end anchor puts the text inside the style, staying before a start anchor
  // leaves it outside. So an end stops typing when the style expands after, and a start stops it
  // unless the style expands before.
  if (a.anchor_type == AnchorType::End) return op.expand_after();
  return op.is_removal() || !op.expand_before();
}

}  // namespace

// The comma expression settles the source before its tree is copied, so the copy starts with
// correct ancestor caches. The copy gets no cursor cache, and its style ranges are its own.
RichtextState::RichtextState(const RichtextState& other)
    : tree_((other.settle(), other.tree_)),
      style_ranges_(other.style_ranges_ ? std::make_unique<StyleRangeMap>(*other.style_ranges_) : nullptr) {}

// The cache names leaves of the tree it moves with; the moved-from state keeps none.
RichtextState::RichtextState(RichtextState&& other) noexcept
    : tree_(std::move(other.tree_)),
      style_ranges_(std::move(other.style_ranges_)),
      cursor_cache_(std::exchange(other.cursor_cache_, std::nullopt)) {}

// Neither side is settled: the source's pending amounts move along with the tree they belong to,
// and the target's vanish with its old tree.
RichtextState& RichtextState::operator=(RichtextState&& other) noexcept {
  if (this != &other) {
    tree_ = std::move(other.tree_);
    style_ranges_ = std::move(other.style_ranges_);
    cursor_cache_ = std::exchange(other.cursor_cache_, std::nullopt);
  }
  return *this;
}

// Adds the pending amounts to the ancestors of the cached leaf. They are cleared afterwards so
// that a second call does not count them twice; the cache itself stays usable.
void RichtextState::settle() const {
  if (!cursor_cache_ || cursor_cache_->unsettled == PosCache{}) return;
  tree_.update_cache_to_root(ArenaIndex::leaf(cursor_cache_->leaf), cursor_cache_->unsettled);
  cursor_cache_->unsettled = PosCache{};
}

void RichtextState::drop_cache() const {
  // Resetting first would lose the pending amounts and leave the ancestors' lengths wrong for
  // good.
  settle();
  cursor_cache_.reset();
}

RichtextState& RichtextState::operator=(const RichtextState& other) {
  if (this != &other) {
    // The full copy is made before anything here changes, so a copy that throws leaves this state
    // as it was.
    RichtextState copy(other);
    *this = std::move(copy);
  }
  return *this;
}

RichtextState RichtextState::from_chunks(std::vector<RichtextStateChunk> chunks,
                                         const std::vector<LoadedStyleRange>& styles) {
  RichtextState state;
  state.tree_ = SpanTree::from_elems(std::move(chunks));
  // The ranges are entity positions, anchors counted. With no styles the map is not created, which
  // keeps the in-place edits available.
  for (const LoadedStyleRange& r : styles) state.style_ranges_mut().annotate(r.start, r.end, r.style);
  return state;
}

std::uint64_t RichtextState::index_at_cursor(Cursor cursor, PosType kind) const {
  settle();
  PosCache before = tree_.index_of_leaf(cursor.leaf);
  // The cursor's offset counts entities within its leaf and is converted to `kind` before being
  // added to the leaf's start.
  return static_cast<std::uint64_t>(before.get(kind)) +
         entity_offset_to_kind(kind, *tree_.get_elem(cursor.leaf), cursor.offset);
}

std::optional<QueryResult> RichtextState::query(std::uint64_t pos, PosType kind) const {
  settle();
  switch (kind) {
    case PosType::Bytes:
      return query_by_utf8(tree_, pos);
    case PosType::Utf16:
      return query_by_utf16(tree_, pos);
    case PosType::Unicode:
    case PosType::Event:
      return query_by_unicode(tree_, pos);
    case PosType::Entity:
      return query_by_entity(tree_, pos);
  }
  internal_error("internal error: entered unreachable code");
}

// An empty tree answers 0 for any index. Otherwise the index must be one that query() can find,
// since its result is used unchecked.
std::uint64_t RichtextState::index_to_event_index(std::uint64_t index, PosType kind) const {
  if (tree_.empty()) return 0;
  if (kind == PosType::Event) return index;
  return index_at_cursor(query(index, kind)->cursor, PosType::Event);
}

std::uint64_t RichtextState::event_index_to_index(std::uint64_t event, PosType kind) const {
  settle();
  if (tree_.empty()) return 0;
  return index_at_cursor(query_by_unicode(tree_, event)->cursor, kind);
}

// Answers which entities, and whose ids, a user range covers, leaving out the anchors between
// them. Take "ab" with ids from 3, an anchor, then "cd" with ids from 5, same peer: position 1,
// length 2 gives id 4 at entities 1..2 and id 5 at 3..4. The ids are consecutive, but the anchor
// at entity 2 keeps the ranges apart.
std::vector<TextEntityRange> RichtextState::text_entity_ranges(std::uint64_t pos, std::uint64_t len,
                                                               PosType kind) const {
  std::vector<TextEntityRange> out;
  if (tree_.empty() || len == 0) return out;
  std::uint64_t end = pos + len;
  // The first test catches a sum that wrapped. A range that runs past the end gives nothing, not
  // the part that fits.
  if (end < pos || end > this->len(kind)) return out;
  if (std::optional<TextEntityRange> one = cached_text_entity_range(pos, len, kind)) {
    out.push_back(*one);
    return out;
  }
  settle();
  Cursor from = query(pos, kind)->cursor;
  Cursor to = query(end, kind)->cursor;
  std::uint64_t e = index_at_cursor(from, PosType::Entity);
  for (std::optional<LeafIndex> leaf = from.leaf; leaf; leaf = tree_.next_leaf(*leaf)) {
    const RichtextStateChunk& chunk = *tree_.get_elem(*leaf);
    bool last = *leaf == to.leaf;
    std::uint64_t s = *leaf == from.leaf ? from.offset : 0;
    std::uint64_t t = last ? to.offset : chunk.rle_len();
    if (const TextChunk* text = chunk.text()) {
      // The end cursor may sit at the start of a leaf, in which case nothing of that leaf belongs
      // to the range.
      if (t == 0) break;
      std::uint64_t n = t > s ? t - s : 0;
      Counter counter = counter_plus(text->id.counter, s);
      // Neighbouring runs join only if they touch in entity positions, share the peer and continue
      // its counters.
      if (!out.empty() && out.back().entity_end == e && out.back().peer == text->id.peer &&
          counter_plus(out.back().counter, out.back().event_len) == counter) {
        out.back().entity_end += n;
        out.back().event_len += n;
      } else {
        out.push_back(TextEntityRange{text->id.peer, counter, e, e + n, n});
      }
      e += n;
    } else {
      if (last && t == 0) break;
      e += 1;
    }
    if (last) break;
  }
  return out;
}

std::optional<TextEntityRange> RichtextState::cached_text_entity_range(std::uint64_t pos, std::uint64_t len,
                                                                       PosType kind) const {
  // Only for these kinds is one unit one entity within a text chunk, so that len can serve for
  // both.
  if (len == 0 || (kind != PosType::Unicode && kind != PosType::Event)) return std::nullopt;
  // A backspace inside the chunk just typed into needs no query.
  std::optional<Cursor> at = cached_inner_cursor(pos, len, kind);
  if (!at) return std::nullopt;
  const TextChunk* text = tree_.get_elem(at->leaf)->text();
  const std::uint64_t e = cursor_cache_->entity_start + at->offset;
  return TextEntityRange{text->id.peer, counter_plus(text->id.counter, at->offset), e, e + len, len};
}

// Where the cached leaf starts, in `kind`, computed once and then kept. Edits made through the
// cache change the leaf's length but not its start, so neither the kept value nor the pending
// amounts disturb the answer.
std::uint64_t RichtextState::cached_start(PosType kind) const {
  CursorCache& c = *cursor_cache_;
  std::optional<std::uint64_t>& start = c.starts[kind_slot(kind)];
  if (start) return *start;
  const std::optional<std::uint64_t>& entity = c.starts[kind_slot(PosType::Entity)];
  // The root may lack pending amounts, but these add equally to both lengths, so comparing the two
  // still tells whether anchors exist.
  const PosCache& all = tree_.root_cache();
  if (entity && (kind == PosType::Unicode || kind == PosType::Event) && all.entity_len == all.unicode_len) {
    // No anchor anywhere: every leaf starts at the same scalar as entity, and no walk up the tree
    // is needed.
    start = *entity;
  } else {
    start = static_cast<std::uint64_t>(tree_.index_of_leaf(c.leaf).get(kind));
  }
  return *start;
}

// Finds a position within the cached leaf, both ends included: a run of 4 scalars starting at 10
// answers for 10 to 14. Null means that the cache cannot tell, not that the position is invalid.
std::optional<Cursor> RichtextState::cursor_from_cache(std::uint64_t pos, PosType kind) const {
  if (!cursor_cache_) return std::nullopt;
  CursorCache& c = *cursor_cache_;
  const RichtextStateChunk* chunk = tree_.get_elem(c.leaf);
  if (!chunk) {
    // The leaf went with everything typed into it.
    cursor_cache_.reset();
    return std::nullopt;
  }
  const std::uint64_t start = cached_start(kind);
  if (pos < start) return std::nullopt;
  std::uint64_t len = static_cast<std::uint64_t>(RichtextTreeTrait::elem_cache(*chunk).get(kind));
  if (pos > start + len) return std::nullopt;
  std::uint64_t off = pos - start;
  const TextChunk* t = chunk->text();
  if (!t) return Cursor{c.leaf, off};
  std::uint64_t scalar = off;
  if (kind == PosType::Bytes || kind == PosType::Utf16) {
    scalar = kind == PosType::Bytes ? t->utf8_to_unicode(off) : t->utf16_to_unicode(off);
    // Converting back exposes an offset that falls within a character: byte 1 of a two-byte
    // character can come back only as 0 or 2, so it is no hit.
    std::uint64_t back = kind == PosType::Bytes ? t->unicode_to_utf8(scalar) : t->unicode_to_utf16(scalar);
    if (back != off) return std::nullopt;  // inside a character
  }
  return Cursor{c.leaf, scalar};
}

std::optional<Cursor> RichtextState::cached_inner_cursor(std::uint64_t pos, std::uint64_t len,
                                                         PosType kind) const {
  std::optional<Cursor> hit = cursor_from_cache(pos, kind);
  // At the run's start too: a query lands on the first text run at or after a boundary, which is
  // the cached one.
  if (!hit) return std::nullopt;
  const RichtextStateChunk& chunk = *tree_.get_elem(hit->leaf);
  // The whole range must lie within the cached text run. Since callers pass a len above zero, a
  // position at the run's very end is turned down here.
  if (!chunk.is_text() || hit->offset + len > chunk.rle_len()) return std::nullopt;
  return hit;
}

void RichtextState::remember(LeafIndex leaf, std::uint64_t entity_start) {
  // Keeping the same entry also keeps the starts already worked out and the pending amounts.
  if (cursor_cache_ && cursor_cache_->leaf == leaf && cursor_cache_->entity_start == entity_start) return;
  // The pending amounts belong to the old leaf and must reach its ancestors before the entry is
  // replaced.
  settle();
  cursor_cache_ = CursorCache{leaf, entity_start, {}, PosCache{}};
  cursor_cache_->starts[kind_slot(PosType::Entity)] = entity_start;
}

// Starting at an anchor, passes each one that lets typed text through and returns the entity index
// and cursor where the text belongs. After "ab", an end anchor that does not stop typing moves the
// place from entity 2 to 3; one that does leaves it at 2. Past the last leaf, the cursor is the
// far side of the final anchor.
std::pair<std::uint64_t, Cursor> RichtextState::anchor_walk(LeafIndex first, std::uint64_t entity) const {
  LeafIndex leaf = first;
  while (true) {
    const StyleAnchor* a = tree_.get_elem(leaf)->anchor();
    if (!a) internal_error("internal error: entered unreachable code");
    if (stops_typing(*a)) return {entity, Cursor{leaf, 0}};
    ++entity;
    std::optional<LeafIndex> next = tree_.next_leaf(leaf);
    if (!next) return {entity, Cursor{leaf, 1}};
    if (tree_.get_elem(*next)->is_text()) return {entity, Cursor{*next, 0}};
    leaf = *next;
  }
}

// Turns a user position into the entity position where typed text goes. Several entity positions
// can share one user position when anchors lie there, and anchor_walk picks among them. The place
// found is remembered, so the next keystroke can start from the cache.
std::pair<std::uint64_t, std::optional<Cursor>> RichtextState::text_insert_position(std::uint64_t pos,
                                                                                    PosType kind) {
  if (tree_.empty()) return {0, std::nullopt};
  if (std::optional<Cursor> hit = cursor_from_cache(pos, kind)) {
    // Typing goes on in the cached chunk, but where anchors border it the walk decides.
    const RichtextStateChunk& chunk = *tree_.get_elem(hit->leaf);
    bool at_start = hit->offset == 0, at_end = hit->offset == chunk.rle_len();
    if (chunk.is_text() && !(at_start && is_anchor(tree_, tree_.prev_leaf(hit->leaf))) &&
        !(at_end && is_anchor(tree_, tree_.next_leaf(hit->leaf)))) {
      return {cursor_cache_->entity_start + hit->offset, *hit};
    }
  }
  settle();
  std::pair<std::uint64_t, Cursor> out;
  if (pos == 0) {
    LeafIndex first = *tree_.first_leaf();
    out = tree_.get_elem(first)->is_text() ? std::make_pair(std::uint64_t{0}, Cursor{first, 0})
                                           : anchor_walk(first, 0);
  } else {
    // Looking up the preceding unit lands before all anchors at the insertion point, whereas
    // looking up pos itself could land behind them.
    Cursor before = query(pos - 1, kind)->cursor;  // the unit just before the insertion point
    const RichtextStateChunk& chunk = *tree_.get_elem(before.leaf);
    std::uint64_t k = before.offset;
    // The entity index just after that unit: the leaf's start, the offset in it, plus one.
    std::uint64_t a = static_cast<std::uint64_t>(tree_.index_of_leaf(before.leaf).entity_len) + k + 1;
    if (k + 1 < chunk.rle_len()) {
      out = {a, Cursor{before.leaf, k + 1}};
    } else {
      std::optional<LeafIndex> next = tree_.next_leaf(before.leaf);
      if (!next) {
        out = {a, Cursor{before.leaf, chunk.rle_len()}};
      } else if (tree_.get_elem(*next)->is_text()) {
        out = {a, Cursor{*next, 0}};
      } else {
        out = anchor_walk(*next, a);
      }
    }
  }
  // Subtracting the offset gives the leaf's own start: entity 7 at offset 3 means a leaf starting
  // at 4.
  remember(out.second.leaf, out.first - out.second.offset);
  return {out.first, out.second};
}

std::optional<ID> RichtextState::id_at_position(std::uint64_t pos, PosType kind) const {
  // A UTF-16 position within the text is a caller's error, while one past the end simply has no
  // id.
  if (kind == PosType::Utf16) {
    if (pos < len(PosType::Utf16)) {
      internal_error(
          "internal error: entered unreachable code: stable text positions use event or Unicode indices");
    }
    return std::nullopt;
  }
  if (tree_.empty() || pos >= len(PosType::Unicode)) return std::nullopt;
  settle();
  Cursor c = query_by_unicode(tree_, pos)->cursor;
  if (index_at_cursor(c, kind) != pos) return std::nullopt;
  auto ranges = text_entity_ranges(pos, 1, kind);
  if (ranges.empty()) return std::nullopt;
  return ID(ranges[0].peer, ranges[0].counter);
}

// Grows the cached run in place; null means nothing changed. A run of 5 scalars at entity 10, with
// counter 20 and lamport 30, accepts text at entity 15 with counter 25 and lamport 35. `pos` is an
// entity position, and the returned offset is where the new text begins.
std::optional<Cursor> RichtextState::extend_cached(std::uint64_t pos, const BytesSpot& text, IdFull id,
                                                   std::uint64_t unicode_len) {
  if (!cursor_cache_ || unicode_len == 0) return std::nullopt;
  CursorCache& c = *cursor_cache_;
  RichtextStateChunk* chunk = tree_.get_elem_mut(c.leaf);
  TextChunk* t = chunk ? chunk->text() : nullptr;
  if (!t || t->unicode_len <= 0) return std::nullopt;
  // Unsigned, so that the clock sums below wrap instead of overflowing.
  const auto n = static_cast<std::uint32_t>(t->unicode_len);
  // Only text that continues the run in every respect (place, buffer, peer and both clocks) joins
  // it, exactly as the tree would merge it.
  if (pos != c.entity_start + n || !t->text.can_merge(text) || t->id.peer != id.peer ||
      t->id.lamport + n != id.lamport ||
      static_cast<std::uint32_t>(t->id.counter) + n != static_cast<std::uint32_t>(id.counter)) {
    return std::nullopt;
  }
  // Lengths are 32-bit signed; text that would exceed them goes into a chunk of its own.
  if (unicode_len > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max() - t->unicode_len)) {
    return std::nullopt;
  }
  const auto bytes = static_cast<std::int32_t>(text.len());
  const auto scalars = static_cast<std::int32_t>(unicode_len);
  // Text of one byte per scalar has one UTF-16 unit per scalar too.
  const auto utf16 = bytes == scalars ? scalars : static_cast<std::int32_t>(count_utf16(text.bytes()));
  t->text.merge(text);
  t->unicode_len += scalars;
  t->utf16_len += utf16;
  // The leaf is up to date, but its ancestors are not until settle() runs.
  RichtextTreeTrait::add_cache(c.unsettled, PosCache{scalars, bytes, utf16, scalars});
  return Cursor{c.leaf, n};
}

Cursor RichtextState::insert_counted_text(std::uint64_t pos, const BytesSlice& text, IdFull id,
                                          std::uint64_t unicode_len) {
  // With style ranges present an insertion must also shift them, which insert_new_chunk does and
  // growing in place does not.
  if (!style_ranges_) {
    // Typing on at the end of the run just typed into: the run grows in place.
    if (std::optional<Cursor> c = extend_cached(pos, text.spot(), id, unicode_len)) return *c;
  }
  return insert_new_chunk(pos, text, id);
}

Cursor RichtextState::insert_new_chunk(std::uint64_t pos, const BytesSlice& text, IdFull id) {
  settle();
  auto chunk = RichtextStateChunk::try_new(text, id);
  if (!chunk.ok()) internal_error("called `Result::unwrap()` on an `Err` value");
  std::uint64_t n = chunk.value().rle_len();
  // The ranges are kept in entity positions, so they move by the same n as the tree.
  if (style_ranges_) style_ranges_->insert(pos, n);
  if (tree_.empty()) {
    Cursor c = tree_.push(std::move(chunk).value());
    remember(c.leaf, pos);
    return c;
  }
  std::optional<Cursor> at = cursor_from_cache(pos, PosType::Entity);
  if (!at) at = query_by_entity(tree_, pos)->cursor;
  // The end of the previous leaf is the same place as the start of this one, but it lets the tree
  // merge the text into the earlier run.
  if (at->offset == 0) {
    // Keystrokes continue the chunk before them.
    if (auto prev = tree_.prev_leaf(at->leaf)) at = Cursor{*prev, tree_.get_elem(*prev)->rle_len()};
  }
  Cursor c = tree_.insert_by_path(*at, std::move(chunk).value()).cursor;
  // If the text was merged into a run, c.offset is the length that run had before, so the
  // difference is where the run starts.
  remember(c.leaf, pos - c.offset);
  return c;
}

std::pair<std::uint64_t, Styles> RichtextState::insert_chunk_at_entity_index(std::uint64_t pos,
                                                                             RichtextStateChunk chunk) {
  drop_cache();
  std::uint64_t n = chunk.rle_len();
  if (tree_.empty()) {
    Styles styles = style_ranges_ ? style_ranges_->insert(pos, n) : Styles();
    tree_.push(std::move(chunk));
    return {0, std::move(styles)};
  }
  // The event index is read before the insertion. The query result is used unchecked, so pos must
  // lie within the text or at its end.
  auto [q, event] = *query_by_entity_with_unicode(tree_, pos);
  Styles styles = style_ranges_ ? style_ranges_->insert(pos, n) : Styles();
  tree_.insert_by_path(q.cursor, std::move(chunk));
  return {event, std::move(styles)};
}

void RichtextState::mark_with_entity_index(std::uint64_t start, std::uint64_t end, const StyleOpRef& style) {
  drop_cache();
  if (tree_.empty()) internal_error("Cannot mark an empty tree");
  // The end anchor first, so that `start` still names the same place.
  insert_chunk_at_entity_index(end, RichtextStateChunk(StyleAnchor{style, AnchorType::End}));
  insert_chunk_at_entity_index(start, RichtextStateChunk(StyleAnchor{style, AnchorType::Start}));
  // Two more entities now lie in the range. Marking 1..3 of "abcd" gives a, start, b, c, end, d;
  // the range 1..5 covers both anchors and the text between them.
  annotate_style_range(start, end + 2, style);
}

void RichtextState::annotate_style_range(std::uint64_t start, std::uint64_t end, const StyleOpRef& style) {
  style_ranges_mut().annotate(start, end, style);
}

// Creates the map on first use. Its mere existence turns off growing and cutting runs through the
// cache, as these do not adjust ranges.
StyleRangeMap& RichtextState::style_ranges_mut() {
  drop_cache();
  if (!style_ranges_) style_ranges_ = std::make_unique<StyleRangeMap>();
  return *style_ranges_;
}

std::optional<DrainResult> RichtextState::cut_cached(std::uint64_t pos, std::uint64_t len,
                                                     std::vector<RichtextStateChunk>* removed) {
  // A cut through the cache would leave style ranges at their old size.
  if (len == 0 || style_ranges_) return std::nullopt;
  std::optional<Cursor> at = cached_inner_cursor(pos, len, PosType::Entity);
  if (!at) return std::nullopt;
  return cut_cached_at(*at, len, removed);
}

// Cuts from the start or the end of the cached run; `at` must come from the cache, since the
// cache's start and pending amounts are used. In "hello", offset 4 length 1 and offset 0 length 2
// work. Offset 1 length 2 would need a second leaf and offset 0 length 5 would leave an empty one,
// so both return null with nothing changed.
std::optional<DrainResult> RichtextState::cut_cached_at(Cursor at, std::uint64_t len,
                                                        std::vector<RichtextStateChunk>* removed) {
  RichtextStateChunk& e = *tree_.get_elem_mut(at.leaf);
  const std::uint64_t off = at.offset;
  const bool tail = off > 0 && off + len == e.rle_len();
  const bool head = off == 0 && len < e.rle_len();
  if (!tail && !head) return std::nullopt;
  DrainResult out;
  out.event_start = cached_start(PosType::Unicode) + off;
  out.event_end = out.event_start + len;
  // Measured before the cut, so that the difference afterwards is exactly what the ancestors still
  // have to learn.
  const PosCache before = RichtextTreeTrait::elem_cache(e);
  if (!removed) {
    // Nobody takes the cut characters: the chunk narrows in place, no copy of it is made.
    if (tail) {
      e.text()->keep_first(off);
    } else {
      e.text()->drop_first(len);
    }
  } else if (tail) {
    RichtextStateChunk gone = RichtextTreeTrait::split(e, off);
    removed->push_back(std::move(gone));
  } else {
    // split leaves the front part in its argument and returns the rest, so the copy becomes the
    // removed head and the leaf takes the remainder.
    RichtextStateChunk gone = e;
    e = RichtextTreeTrait::split(gone, len);
    removed->push_back(std::move(gone));
  }
  // The leaf keeps its start, so the cache stays; the caches above learn of it when settled.
  RichtextTreeTrait::add_cache(cursor_cache_->unsettled,
                               RichtextTreeTrait::cache_diff(before, RichtextTreeTrait::elem_cache(e)));
  return out;
}

// Cuts a range that lies within one text chunk and updates the tree's caches at once. Returns
// false, with nothing changed, if the range leaves the chunk or starts at an anchor. Pending
// amounts must be settled before the call, because remember() skips that when the entry stays the
// same.
bool RichtextState::cut_in_chunk(Cursor at, std::uint64_t pos, std::uint64_t len,
                                 std::vector<RichtextStateChunk>* removed) {
  const RichtextStateChunk& first = *tree_.get_elem(at.leaf);
  if (first.is_text() && at.offset == 0 && len < first.rle_len()) {
    // The chunk's head goes: the rest stays in its leaf, where the cache may point.
    remember(at.leaf, pos);
    tree_.update_leaf(at.leaf, [&](RichtextStateChunk& e) {
      if (!removed) {
        e.text()->drop_first(len);
        return SpanTree::Extra{};
      }
      RichtextStateChunk head = e;
      e = RichtextTreeTrait::split(head, len);
      removed->push_back(std::move(head));
      return SpanTree::Extra{};
    });
  } else if (first.is_text() && at.offset + len <= first.rle_len()) {
    // Cut after its start, the chunk keeps its place, so the cache may point at it.
    if (at.offset > 0) {
      remember(at.leaf, pos - at.offset);
    } else {
      // Offset 0 here means that the whole chunk goes, and its leaf with it.
      drop_cache();
    }
    // The common case of a backspace: cut the characters out of one chunk in place.
    std::uint64_t off = at.offset;
    tree_.update_leaf(at.leaf, [&](RichtextStateChunk& e) {
      SpanTree::Extra extra;
      // What follows the cut is split off first and becomes a leaf of its own. For "hello" at
      // offset 1, length 2, "lo" moves out, then "h" stays and "el" is cut.
      if (off + len < e.rle_len()) extra.first = RichtextTreeTrait::split(e, off + len);
      if (off > 0 && !removed) {
        e.text()->keep_first(off);
      } else if (off > 0) {
        RichtextStateChunk cut = RichtextTreeTrait::split(e, off);
        removed->push_back(std::move(cut));
      } else {
        // The whole rest goes; an emptied leaf is removed by update_leaf.
        if (removed) removed->push_back(e);
        TextChunk* t = e.text();
        t->text = t->text.slice(t->text.len(), t->text.len());
        t->unicode_len = 0;
        t->utf16_len = 0;
      }
      return extra;
    });
  } else {
    return false;
  }
  return true;
}

// Deletes characters of a single run and returns their ids and place. Null means nothing was
// deleted and the caller has to take the general way: style ranges or anchors exist, or the range
// is empty, runs past the end or crosses chunks.
std::optional<TextEntityRange> RichtextState::cut_plain_run(std::uint64_t pos, std::uint64_t len) {
  if (len == 0 || style_ranges_ || tree_.empty()) return std::nullopt;
  // No anchor anywhere: entity positions are scalar positions.
  const PosCache& all = tree_.root_cache();
  if (all.entity_len != all.unicode_len) return std::nullopt;
  std::optional<Cursor> at = cached_inner_cursor(pos, len, PosType::Entity);
  auto run_at = [&](Cursor c) {
    const TextChunk* t = tree_.get_elem(c.leaf)->text();
    return TextEntityRange{t->id.peer, counter_plus(t->id.counter, c.offset), pos, pos + len, len};
  };
  if (at) {
    // Read before the cut, while the chunk still holds the characters and their ids.
    const TextEntityRange run = run_at(*at);
    if (cut_cached_at(*at, len, nullptr)) return run;
  }
  settle();
  if (!at) {
    if (pos + len > this->len(PosType::Entity) || pos + len < pos) return std::nullopt;
    at = query_by_entity(tree_, pos)->cursor;
    const RichtextStateChunk& chunk = *tree_.get_elem(at->leaf);
    if (!chunk.is_text() || at->offset + len > chunk.rle_len()) return std::nullopt;
  }
  const TextEntityRange run = run_at(*at);
  // Cannot fail, since the range was found to lie within one text chunk.
  if (!cut_in_chunk(*at, pos, len, nullptr)) internal_error("internal error: entered unreachable code");
  return run;
}

// Deletes a range of entities, anchors included, and reports the event range that vanished, plus
// any earlier text whose styles changed. It tries the cached run, then a single chunk, then
// draining across leaves. A range outside the text is an internal error.
DrainResult RichtextState::drain_by_entity_index(std::uint64_t pos, std::uint64_t len,
                                                 std::vector<RichtextStateChunk>* removed) {
  if (std::optional<DrainResult> cut = cut_cached(pos, len, removed)) return *cut;
  settle();
  std::uint64_t total = this->len(PosType::Entity);
  if (pos + len > total || pos + len < pos) {
    internal_error("pos: " + std::to_string(pos) + ", len: " + std::to_string(len) +
                   ", self.len(): " + std::to_string(total));
  }
  DrainResult out;
  if (len == 0 || tree_.empty()) {
    drop_cache();
    // Nothing is removed, but the caller still gets the event position, as an empty range.
    out.event_start = out.event_end = tree_.empty() ? 0 : query_by_entity_with_unicode(tree_, pos)->second;
    return out;
  }
  QueryResult q;
  if (std::optional<Cursor> at = cached_inner_cursor(pos, len, PosType::Entity)) {
    q.cursor = *at;
    out.event_start = cached_start(PosType::Unicode) + at->offset;
  } else {
    auto [found, event_start] = *query_by_entity_with_unicode(tree_, pos);
    q = found;
    out.event_start = event_start;
  }
  std::uint64_t deleted_chars = 0;
  std::optional<AffectedRange> affected;
  if (cut_in_chunk(q.cursor, pos, len, removed)) {
    deleted_chars = len;
  } else {
    drop_cache();
    Cursor end = query_by_entity(tree_, pos + len)->cursor;
    std::vector<RichtextStateChunk> gone = tree_.drain(q.cursor, end);
    for (const RichtextStateChunk& c : gone) {
      // Anchors have no event length: draining "b", an anchor and "c" removes three entities but
      // two event positions.
      if (c.is_text()) deleted_chars += c.rle_len();
    }
    // The map must see the removed chunks while its ranges still have their old positions;
    // remove() below then shrinks them.
    if (style_ranges_) affected = style_ranges_->observe_removed(pos, gone);
    if (removed) {
      for (RichtextStateChunk& c : gone) removed->push_back(std::move(c));
    }
  }
  if (style_ranges_) style_ranges_->remove(pos, pos + len);
  if (affected) {
    // Only the part before the deletion is reported. With pos 6, an affected range 2..9 becomes
    // 2..6, and 7..9 becomes empty and is dropped. Positions before pos did not move, so
    // converting them after the removal is right.
    std::uint64_t s = std::min(affected->start, pos), e = std::min(affected->end, pos);
    if (s < e) {
      out.styles_changed =
          std::make_pair(index_to_event_index(s, PosType::Entity), index_to_event_index(e, PosType::Entity));
    }
  }
  out.event_end = out.event_start + deleted_chars;
  return out;
}

bool RichtextState::range_has_style_key(std::uint64_t start, std::uint64_t end, std::string_view key) const {
  return style_ranges_ && style_ranges_->range_has_style_key(start, end, key);
}

bool RichtextState::range_has_style_key_value(std::uint64_t start, std::uint64_t end, std::string_view key,
                                              const YerlValue& value) const {
  return style_ranges_ && style_ranges_->range_has_style_key_value(start, end, key, value);
}

std::tuple<std::uint64_t, std::uint64_t, std::optional<Styles>>
RichtextState::get_entity_range_and_text_styles_at_range(std::uint64_t start, std::uint64_t end,
                                                         PosType kind) {
  if (tree_.empty()) return {0, 0, std::nullopt};
  // Both ends are placed as typed text would be, so anchors at the borders fall in or out by their
  // expand rules. Each call may move the cursor cache, which is why this method is not const.
  std::uint64_t entity_start = text_insert_position(start, kind).first;
  std::uint64_t entity_end = text_insert_position(end, kind).first;
  std::optional<Styles> styles;
  if (has_styles()) styles = style_ranges_->styles_of_single_run(entity_start, entity_end);
  return {entity_start, entity_end, std::move(styles)};
}

StyleMeta RichtextState::get_styles_for_insert(std::uint64_t entity) const {
  if (!style_ranges_) return StyleMeta();
  return style_ranges_->get_styles_for_insert(entity);
}

std::string RichtextState::to_string() const {
  settle();
  std::string out;
  out.reserve(len(PosType::Bytes));
  for (const RichtextStateChunk& c : tree_) {
    if (const TextChunk* t = c.text()) out += t->text.bytes();
  }
  return out;
}

// Appends the part of the chunk whose ids fall in the span, or nothing if they do not meet. For a
// run with counters 10 to 14 and a span covering 12 and 13, from is 2 and to is 4, so the third
// and fourth characters are taken.
void collect_chunk_in_span(const IdSpan& span, const RichtextStateChunk& chunk,
                           std::vector<RichtextStateChunk>& out) {
  PeerID peer;
  std::int64_t start;
  std::int64_t end;
  if (const TextChunk* t = chunk.text()) {
    peer = t->id.peer;
    start = t->id.counter;
    end = start + t->unicode_len;
  } else {
    // Both anchors of a style stand for its op and take the op's own counter.
    peer = chunk.anchor()->style->peer;
    start = chunk.anchor()->style->cnt;
    end = start + 1;
  }
  if (peer != span.peer) return;
  std::int64_t lo = std::max<std::int64_t>(start, span.counter.min());
  std::int64_t hi = std::min<std::int64_t>(end, span.counter.norm_end());
  if (lo >= hi) return;
  if (!chunk.is_text()) {
    out.push_back(chunk);
    return;
  }
  RichtextStateChunk part = chunk;
  std::uint64_t from = static_cast<std::uint64_t>(lo - start), to = static_cast<std::uint64_t>(hi - start);
  // The tail goes first because both offsets count from the chunk's start; removing the head first
  // would shift `to`.
  if (to < part.rle_len()) RichtextTreeTrait::split(part, to);
  if (from > 0) part = RichtextTreeTrait::split(part, from);
  out.push_back(std::move(part));
}

}  // namespace yerl
