// StyleRangeMap: which style ops cover which entities of a rich text. The entity positions are cut
// into consecutive runs, each with the set of ops covering all of it. Anchors sit at run
// boundaries, so a text chunk never straddles two runs. The map does not know the text's length:
// a new map is one style-free run longer than any text.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/ds/btree.h"
#include "engine/text/style.h"

namespace yerl {

class RichtextStateChunk;

struct StyleRange {
  Styles styles;
  std::uint64_t len = 0;  // entities; 0 only for a moment while runs are rearranged
};

struct StyleRangeTrait {
  using Elem = StyleRange;
  using Cache = std::uint64_t;
  using CacheDiff = std::int64_t;

  static std::uint64_t rle_len(const Elem& e) { return e.len; }
  static std::uint64_t elem_cache(const Elem& e) { return e.len; }
  static void add_cache(std::uint64_t& into, std::uint64_t c) { into += c; }
  static std::int64_t cache_diff(std::uint64_t old, std::uint64_t now) {
    return static_cast<std::int64_t>(now - old);
  }
  static void apply_diff(std::uint64_t& c, std::int64_t d) { c += static_cast<std::uint64_t>(d); }
  static std::uint64_t cache_len(std::uint64_t c) { return c; }
  static bool can_merge(const Elem& left, const Elem& right) {
    return right.len == 0 || left.styles == right.styles;
  }
  static void merge_right(Elem& left, Elem&& right) { left.len += right.len; }
  static void merge_left(Elem& right, Elem&& left) { right.len += left.len; }
  static bool try_insert(Elem& e, std::uint64_t, Elem& other) {
    if (!(e.styles == other.styles)) return false;
    e.len += other.len;
    return true;
  }
  static Elem split(Elem& e, std::uint64_t at) {
    Elem right{e.styles, e.len - at};
    e.len = at;
    return right;
  }
};

// The text whose effective styles a removal changed, in entity positions [start, end).
struct AffectedRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

class StyleRangeMap {
 public:
  // 2^62 - 1: more than any text holds.
  static constexpr std::uint64_t kInitialLen = (std::uint64_t{1} << 62) - 1;

  StyleRangeMap();

  bool has_style() const { return has_style_; }
  std::uint64_t total_len() const { return tree_.root_cache(); }

  // Adds `op` to every run in [start, end), cutting runs at both ends.
  void annotate(std::uint64_t start, std::uint64_t end, const StyleOpRef& op);
  // Makes room for `len` new entities at `pos`; answers the styles they get: those of the run
  // around them, or at a run boundary the ops present on both sides. Nothing at position 0.
  Styles insert(std::uint64_t pos, std::uint64_t len);
  // Removes the entities [start, end).
  void remove(std::uint64_t start, std::uint64_t end);

  // Takes out of the map the ops whose end anchors are among `removed`, the chunks drained from
  // the span tree starting at entity `start`; answers the runs whose styles changed.
  std::optional<AffectedRange> observe_removed(std::uint64_t start,
                                               const std::vector<RichtextStateChunk>& removed);

  // The styles of the run holding entity `pos`.
  const Styles& styles_at(std::uint64_t pos) const;
  // The winning values that text inserted at entity `pos` takes from its neighbours.
  StyleMeta get_styles_for_insert(std::uint64_t pos) const;
  // Whether any run overlapping [start, end) has ops of `key`.
  bool range_has_style_key(std::uint64_t start, std::uint64_t end, std::string_view key) const;
  // Whether every run overlapping [start, end) has `key` won by `value`.
  bool range_has_style_key_value(std::uint64_t start, std::uint64_t end, std::string_view key,
                                 const YerlValue& value) const;
  // The styles shared by the whole of [start, end) when it lies in one run.
  std::optional<Styles> styles_of_single_run(std::uint64_t start, std::uint64_t end) const;

  // Each run with its start position, in order; runs without styles included.
  template <class F>
  void for_each_run(F&& f) const {
    std::uint64_t pos = 0;
    for (const StyleRange& r : tree_) {
      f(pos, r);
      pos += r.len;
    }
  }
  const BTree<StyleRangeTrait>& tree() const { return tree_; }

 private:
  QueryResult query(std::uint64_t pos) const;
  // Removes `op` from the run holding `pos` and the runs before it until one lacks it.
  std::optional<AffectedRange> remove_style_before(std::uint64_t pos, const StyleOp& op);

  BTree<StyleRangeTrait> tree_;
  bool has_style_ = false;  // set by the first annotate, never cleared
};

}  // namespace yerl
