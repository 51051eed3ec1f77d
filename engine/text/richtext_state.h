// RichtextState: the visible content of one text container: the span tree of text runs and style
// anchors, the style range map (made when the first style arrives) and a one-leaf position cache
// for typing. Positions given to the editing operations are entity positions (one per scalar and
// one per anchor); user positions in bytes, scalars or UTF-16 units are converted first, and the
// choice among anchors at one user position follows the styles' expand flags.
//
// Nothing here records ops, raises events or locks: the owner does. Positions past the text are a
// broken invariant; callers check them against len() first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/ids.h"
#include "engine/ds/bytes_slice.h"
#include "engine/ds/span_tree.h"
#include "engine/text/style.h"
#include "engine/text/style_range_map.h"

namespace yerl {

// A run of characters inserted by consecutive ops of one peer, with its entity range.
struct TextEntityRange {
  PeerID peer = 0;
  Counter counter = 0;  // of the first character
  std::uint64_t entity_start = 0;
  std::uint64_t entity_end = 0;
  std::uint64_t event_len = 0;  // characters
  friend bool operator==(const TextEntityRange&, const TextEntityRange&) = default;
};

struct DrainResult {
  // The text whose effective styles changed because an end anchor went, in event positions.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> styles_changed;
  std::uint64_t event_start = 0;
  std::uint64_t event_end = 0;  // event_start plus the characters removed
};

// A completed style of a loaded state: its op and the entities [start, end) its anchors enclose.
struct LoadedStyleRange {
  StyleOpRef style;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

class RichtextState {
 public:
  RichtextState() = default;
  RichtextState(RichtextState&& other) noexcept;
  RichtextState& operator=(RichtextState&& other) noexcept;
  RichtextState(const RichtextState& other);
  RichtextState& operator=(const RichtextState& other);

  // A state holding `chunks` in order, with the style ranges the loader collected from them.
  static RichtextState from_chunks(std::vector<RichtextStateChunk> chunks,
                                   const std::vector<LoadedStyleRange>& styles);

  // Length in a unit, from the tree's cached totals.
  std::uint64_t len(PosType kind) const {
    std::int32_t n = tree_.root_cache().get(kind);
    if (cursor_cache_) n += cursor_cache_->unsettled.get(kind);
    return static_cast<std::uint64_t>(n);
  }
  bool empty() const { return tree_.empty(); }
  // Whether any style was ever marked here.
  bool has_styles() const { return style_ranges_ && style_ranges_->has_style(); }
  const SpanTree& tree() const {
    settle();
    return tree_;
  }
  const StyleRangeMap* style_ranges() const { return style_ranges_.get(); }

  // --- positions ---
  std::uint64_t index_at_cursor(Cursor cursor, PosType kind) const;
  // A position of `kind` as an event (scalar) position; a byte or UTF-16 position inside a
  // character counts as that character's start. 0 on an empty text.
  std::uint64_t index_to_event_index(std::uint64_t index, PosType kind) const;
  std::uint64_t event_index_to_index(std::uint64_t event, PosType kind) const;
  // The cursor of a position of `kind`; none on an empty text.
  std::optional<QueryResult> query(std::uint64_t pos, PosType kind) const;
  // The runs of characters in [pos, pos + len) of `kind`, anchors left out; empty when the range
  // runs past the text.
  std::vector<TextEntityRange> text_entity_ranges(std::uint64_t pos, std::uint64_t len, PosType kind) const;
  // text_entity_ranges' answer when it is one run inside the text chunk last edited, from the
  // cache; none otherwise (ask text_entity_ranges then). Unicode or event positions.
  std::optional<TextEntityRange> cached_text_entity_range(std::uint64_t pos, std::uint64_t len,
                                                          PosType kind) const;
  // The entity position where text typed at `pos` goes, among the anchors there, and the cursor of
  // that place (none on an empty text).
  std::pair<std::uint64_t, std::optional<Cursor>> text_insert_position(std::uint64_t pos, PosType kind);
  // The id of the character at a Unicode or event position; none past the end.
  std::optional<ID> id_at_position(std::uint64_t pos, PosType kind) const;

  // --- edits ---
  // Inserts text (valid UTF-8) whose first character has `id`; merges with the text before it
  // when that continues it. Answers the cursor of the inserted text. `unicode_len`, when given,
  // must be the text's length in scalars.
  Cursor insert_text_at_entity_index(std::uint64_t pos, const BytesSlice& text, IdFull id,
                                     std::optional<std::uint64_t> unicode_len = std::nullopt) {
    return unicode_len ? insert_counted_text(pos, text, id, *unicode_len) : insert_new_chunk(pos, text, id);
  }
  // As above with the length known, for typing: no optional goes through memory on every key.
  Cursor insert_counted_text(std::uint64_t pos, const BytesSlice& text, IdFull id, std::uint64_t unicode_len);
  // Typing on at the end of the run just typed into: the run grows over the stored bytes, as
  // insert_counted_text would grow it. False, nothing changed, for text that goes anywhere else.
  bool extend_typed(std::uint64_t pos, const BytesSpot& text, IdFull id, std::uint64_t unicode_len) {
    return !style_ranges_ && extend_cached(pos, text, id, unicode_len);
  }
  // Inserts a chunk (text or anchor) and answers the event position there and the styles the
  // chunk takes.
  std::pair<std::uint64_t, Styles> insert_chunk_at_entity_index(std::uint64_t pos, RichtextStateChunk chunk);
  // Places the two anchors of `style` around the entities [start, end) and styles what lies
  // between them, anchors included.
  void mark_with_entity_index(std::uint64_t start, std::uint64_t end, const StyleOpRef& style);
  void annotate_style_range(std::uint64_t start, std::uint64_t end, const StyleOpRef& style);
  // Removes the entities [pos, pos + len); the removed chunks go to `removed` when given.
  DrainResult drain_by_entity_index(std::uint64_t pos, std::uint64_t len,
                                    std::vector<RichtextStateChunk>* removed = nullptr);
  // Backspacing: removes [pos, pos + len) when it lies in one text chunk of a text where no style
  // was ever marked and no anchor lies, and answers it as text_entity_ranges would have; none,
  // nothing changed, otherwise. One lookup of the place serves both.
  std::optional<TextEntityRange> cut_plain_run(std::uint64_t pos, std::uint64_t len);

  // --- styles ---
  bool range_has_style_key(std::uint64_t start, std::uint64_t end, std::string_view key) const;
  bool range_has_style_key_value(std::uint64_t start, std::uint64_t end, std::string_view key,
                                 const YerlValue& value) const;
  // The entity range of the text [start, end) of `kind`, and the styles of the whole of it when
  // one style run holds it.
  std::tuple<std::uint64_t, std::uint64_t, std::optional<Styles>> get_entity_range_and_text_styles_at_range(
      std::uint64_t start, std::uint64_t end, PosType kind);
  StyleMeta get_styles_for_insert(std::uint64_t entity) const;
  StyleRangeMap& style_ranges_mut();

  // --- reading ---
  // Calls f(text, styles) for each text chunk in order with the styles in effect over it.
  template <class F>
  void for_each_text_chunk(F&& f) const;
  std::string to_string() const;
  std::vector<RichtextStateChunk> chunks() const {
    settle();
    return std::vector<RichtextStateChunk>(tree_.begin(), tree_.end());
  }

 private:
  struct CursorCache {
    LeafIndex leaf;
    std::uint64_t entity_start = 0;
    std::optional<std::uint64_t> starts[5];  // the leaf's start per PosType, filled on demand
    // What typing added to the leaf that the caches above it do not count yet: a run typed one
    // character at a time climbs the tree once, when something else needs the tree.
    PosCache unsettled;
  };
  // Brings the caches above the cached leaf up to date. Everything but the typing shortcuts
  // settles before it reads a cache of the tree or changes the tree.
  void settle() const;
  // Settles and forgets the cached leaf.
  void drop_cache() const;
  std::optional<Cursor> cursor_from_cache(std::uint64_t pos, PosType kind) const;
  // The cached cursor of `pos` when the cached text chunk holds `pos` and at least `len` more
  // scalars after it: the place a query would answer. Unicode, event or entity.
  std::optional<Cursor> cached_inner_cursor(std::uint64_t pos, std::uint64_t len, PosType kind) const;
  // The cached leaf's start in `kind`, worked out on first need. Requires a cache.
  std::uint64_t cached_start(PosType kind) const;
  void remember(LeafIndex leaf, std::uint64_t entity_start);
  // Removes the entities [pos, pos + len) when they are the head or the tail of the cached text
  // run and no styles were ever marked; none (nothing changed) otherwise.
  std::optional<DrainResult> cut_cached(std::uint64_t pos, std::uint64_t len,
                                        std::vector<RichtextStateChunk>* removed);
  // cut_cached with the cached cursor found: `at` holds [at, at + len) inside its text chunk.
  std::optional<DrainResult> cut_cached_at(Cursor at, std::uint64_t len,
                                           std::vector<RichtextStateChunk>* removed);
  // Removes [pos, pos + len) when it lies inside the text chunk at `at`, the place of `pos`; false,
  // nothing changed, otherwise. Requires settled caches.
  bool cut_in_chunk(Cursor at, std::uint64_t pos, std::uint64_t len,
                    std::vector<RichtextStateChunk>* removed);
  // Appends the text to the cached text run when it continues that run at its end; the cursor of
  // the text, or none (nothing changed) when it does not.
  std::optional<Cursor> extend_cached(std::uint64_t pos, const BytesSpot& text, IdFull id,
                                      std::uint64_t unicode_len);
  std::pair<std::uint64_t, Cursor> anchor_walk(LeafIndex first, std::uint64_t entity) const;
  // Inserts the text as a chunk of its own, merged by the tree where it continues its neighbour.
  Cursor insert_new_chunk(std::uint64_t pos, const BytesSlice& text, IdFull id);

  // Settling from a reader changes caches only, never the content.
  mutable SpanTree tree_;
  std::unique_ptr<StyleRangeMap> style_ranges_;  // absent until the first style
  // Filled in by readers too; every use of a state is under its owner's lock.
  mutable std::optional<CursorCache> cursor_cache_;
};

// Appends to `out` the part of `chunk` whose ops lie inside `span` (which may run backwards), if
// any: a text chunk cut to the overlap, or the anchor itself.
void collect_chunk_in_span(const IdSpan& span, const RichtextStateChunk& chunk,
                           std::vector<RichtextStateChunk>& out);

template <class F>
void RichtextState::for_each_text_chunk(F&& f) const {
  std::uint64_t pos = 0;
  const StyleRangeMap* map = has_styles() ? style_ranges_.get() : nullptr;
  auto run = map ? map->tree().begin() : BTree<StyleRangeTrait>::ConstIter();
  auto run_end = map ? map->tree().end() : BTree<StyleRangeTrait>::ConstIter();
  std::uint64_t run_start = 0;
  std::optional<StyleMeta> meta;
  static const StyleMeta kNone;
  settle();
  for (const RichtextStateChunk& chunk : tree_) {
    const TextChunk* t = chunk.text();
    if (!t) {
      ++pos;
      continue;
    }
    if (map) {
      // A chunk never straddles two runs, so the run holding its first entity holds all of it.
      while (run != run_end && run_start + run->len <= pos) {
        run_start += run->len;
        ++run;
        meta.reset();
      }
      if (run != run_end && !meta) meta = run->styles.to_meta();
    }
    f(t->text, meta ? *meta : kNone);
    pos += static_cast<std::uint64_t>(t->unicode_len);
  }
}

}  // namespace yerl
