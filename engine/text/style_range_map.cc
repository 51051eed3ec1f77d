/*
 * Stores the style runs in a tree whose cached lengths turn an entity position into a leaf and an
 * offset. Edits either go through the tree's own operations or change a run's length in place, and
 * the latter must be followed by a cache update up to the root, or later position lookups go
 * wrong. Until the first annotate sets has_style_, insert, remove and most range questions return
 * early and the single initial run stays as it is.
 */
#include "engine/text/style_range_map.h"

#include <algorithm>

#include "engine/base/error.h"
#include "engine/ds/span_tree.h"

namespace yerl {

StyleRangeMap::StyleRangeMap() { tree_.push(StyleRange{Styles(), kInitialLen}); }

QueryResult StyleRangeMap::query(std::uint64_t pos) const {
  auto q = tree_.query_by_len(pos);
  // A position the tree cannot resolve is an internal error here, not an empty result, so callers
  // must pass positions inside the map.
  if (!q) internal_error("called `Option::unwrap()` on a `None` value");
  return *q;
}

void StyleRangeMap::annotate(std::uint64_t start, std::uint64_t end, const StyleOpRef& op) {
  has_style_ = true;
  if (start >= end) return;
  Cursor from = query(start).cursor;
  Cursor to = query(end).cursor;
  // Both cursors are looked up before the tree changes, since cutting runs could invalidate a
  // cursor taken earlier.
  tree_.update_range(from, to, [&](StyleRange& r) { r.styles.insert(op); });
}

Styles StyleRangeMap::insert(std::uint64_t pos, std::uint64_t len) {
  if (!has_style_ || len == 0) return Styles();
  if (pos == 0) {
    LeafIndex first = *tree_.first_leaf();
    StyleRange* r = tree_.get_elem_mut(first);
    // A first run with styles must not grow at its front, because text at position 0 gets no
    // styles; a separate style-free run goes before it instead.
    if (r->styles.empty() || r->len == 0) {
      r->len += len;
      tree_.update_cache_to_root(ArenaIndex::leaf(first));
    } else {
      tree_.insert_by_path(Cursor{first, 0}, StyleRange{Styles(), len});
    }
    return Styles();
  }
  if (pos == total_len()) {
    tree_.push(StyleRange{Styles(), len});
    return Styles();
  }
  QueryResult left = query(pos - 1);
  QueryResult right = query(pos);
  // The entities on both sides of pos share a leaf, so pos is inside a run and the new entities
  // simply lengthen it.
  if (left.cursor.leaf == right.cursor.leaf) {
    StyleRange* r = tree_.get_elem_mut(right.cursor.leaf);
    r->len += len;
    tree_.update_cache_to_root(ArenaIndex::leaf(right.cursor.leaf));
    return r->styles;
  }
  Styles shared =
      tree_.get_elem(left.cursor.leaf)->styles.intersect(tree_.get_elem(right.cursor.leaf)->styles);
  // The run before takes them first, so that typing before a style's start grows one run.
  StyleRange* l = tree_.get_elem_mut(left.cursor.leaf);
  // Equality with the intersection means this side has no op the other lacks. With {} before and
  // {bold} after, the shared set is {} and the left run grows; with {bold} before and {} after,
  // the right run grows below; with {bold} and {italic}, neither matches and a new {} run goes
  // between them.
  if (l->styles == shared) {
    l->len += len;
    tree_.update_cache_to_root(ArenaIndex::leaf(left.cursor.leaf));
    return l->styles;
  }
  StyleRange* r = tree_.get_elem_mut(right.cursor.leaf);
  if (r->styles == shared || r->len == 0) {
    r->len += len;
    tree_.update_cache_to_root(ArenaIndex::leaf(right.cursor.leaf));
    return r->styles;
  }
  tree_.insert_by_path(Cursor{right.cursor.leaf, 0}, StyleRange{shared, len});
  return shared;
}

void StyleRangeMap::remove(std::uint64_t start, std::uint64_t end) {
  if (!has_style_ || start >= end) return;
  QueryResult from = query(start);
  QueryResult to = query(end);
  if (from.cursor.leaf == to.cursor.leaf) {
    StyleRange* r = tree_.get_elem_mut(from.cursor.leaf);
    r->len -= end - start;
    // A run left without entities is taken out, which keeps zero-length runs from staying in the
    // tree.
    if (r->len == 0) {
      tree_.remove_leaf(from.cursor.leaf);
    } else {
      tree_.update_cache_to_root(ArenaIndex::leaf(from.cursor.leaf));
    }
    return;
  }
  tree_.drain(from.cursor, to.cursor);
}

// Walks leftwards from the run holding pos and stops at the first run without the op. With runs of
// length 5, 3 and 4, the op in the last two and pos 9, run_start goes from 8 to 5 and the result
// is [5, 10). Only styles change, not lengths, so the cached lengths need no update.
std::optional<AffectedRange> StyleRangeMap::remove_style_before(std::uint64_t pos, const StyleOp& op) {
  QueryResult q = query(pos);
  std::optional<LeafIndex> leaf = q.cursor.leaf;
  std::uint64_t run_start = pos - q.cursor.offset;
  std::optional<AffectedRange> out;
  while (leaf) {
    StyleRange* r = tree_.get_elem_mut(*leaf);
    if (!r->styles.remove(op)) break;
    out = AffectedRange{run_start, pos + 1};
    leaf = tree_.prev_leaf(*leaf);
    if (leaf) run_start -= tree_.get_elem(*leaf)->len;
  }
  return out;
}

std::optional<AffectedRange> StyleRangeMap::observe_removed(std::uint64_t start,
                                                            const std::vector<RichtextStateChunk>& removed) {
  std::optional<AffectedRange> out;
  // pos moves past each removed chunk, by its characters for text and by one for an anchor, so it
  // fits a map that still holds the removed entities; this has to run before remove takes them
  // out.
  std::uint64_t pos = start;
  for (const RichtextStateChunk& chunk : removed) {
    if (const TextChunk* t = chunk.text()) {
      pos += static_cast<std::uint64_t>(t->unicode_len);
      continue;
    }
    const StyleAnchor* a = chunk.anchor();
    if (a->anchor_type == AnchorType::End && has_style_) {
      if (auto hit = remove_style_before(pos, *a->style)) {
        if (!out) {
          out = hit;
        } else {
          // Several hits are joined into one covering range, which can include text between them
          // whose styles did not change.
          out->start = std::min(out->start, hit->start);
          out->end = std::max(out->end, hit->end);
        }
      }
    }
    ++pos;
  }
  return out;
}

const Styles& StyleRangeMap::styles_at(std::uint64_t pos) const {
  return tree_.get_elem(query(pos).cursor.leaf)->styles;
}

// Read-only counterpart of insert: the run's styles inside a run, the intersection at a boundary,
// and nothing at position 0.
StyleMeta StyleRangeMap::get_styles_for_insert(std::uint64_t pos) const {
  if (!has_style_ || pos == 0) return StyleMeta();
  QueryResult left = query(pos - 1);
  QueryResult right = query(pos);
  const Styles& l = tree_.get_elem(left.cursor.leaf)->styles;
  if (left.cursor.leaf == right.cursor.leaf) return l.to_meta();
  return l.intersect(tree_.get_elem(right.cursor.leaf)->styles).to_meta();
}

bool StyleRangeMap::range_has_style_key(std::uint64_t start, std::uint64_t end, std::string_view key) const {
  if (!has_style_ || start >= end) return false;
  auto walk = tree_.walk_len_range(start, end);
  while (auto step = walk.next()) {
    if (step->elem->styles.get(key)) return true;
  }
  return false;
}

bool StyleRangeMap::range_has_style_key_value(std::uint64_t start, std::uint64_t end, std::string_view key,
                                              const YerlValue& value) const {
  if (!has_style_ || start >= end) return false;
  auto walk = tree_.walk_len_range(start, end);
  while (auto step = walk.next()) {
    // An empty run covers no entity, so its styles must not decide the answer.
    if (step->elem->len == 0) continue;
    if (!step->elem->styles.has_key_value(key, value)) return false;
  }
  return true;
}

std::optional<Styles> StyleRangeMap::styles_of_single_run(std::uint64_t start, std::uint64_t end) const {
  // Testing end first keeps end - 1 from wrapping around to a huge position.
  if (!has_style_ || end == 0) return std::nullopt;
  QueryResult last = query(end - 1);
  QueryResult first = query(start);
  if (last.cursor.leaf != first.cursor.leaf) return std::nullopt;
  return tree_.get_elem(first.cursor.leaf)->styles;
}

}  // namespace yerl
