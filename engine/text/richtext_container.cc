/*
 * Keeps a rich text either as a loader of plain chunks or as a built RichtextState tree, and
 * switches to the tree when an operation needs it. Local ops edit the tree by their own positions,
 * while deltas are walked left to right by entity index, which counts style anchors as well as
 * text. One delta path only changes the state; the other also builds the event delta, whose
 * positions leave the anchors out. In both, an end anchor must find its start before the style
 * range can be annotated.
 */
#include "engine/text/richtext_container.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/event/text_delta.h"

namespace yerl {

// Pairs the two anchors of a style by op id while the chunks stream in. The stored range includes
// both anchors: a start at 2, three characters and an end at 6 give 2 to 7, the end being
// exclusive.
void RichtextStateLoader::push(RichtextStateChunk chunk) {
  if (const StyleAnchor* a = chunk.anchor()) {
    ID id = a->style->id();
    if (a->anchor_type == AnchorType::Start) {
      starts_[id] = entity_index_;
    } else {
      auto it = starts_.find(id);
      // A start has to be pushed before its end; an end without one is an internal error.
      if (it == starts_.end()) internal_error("Style start not found");
      style_ranges_.push_back(LoadedStyleRange{a->style, it->second, entity_index_ + 1});
      starts_.erase(it);
    }
  }
  // The index moves on only after the anchor was handled, so the positions stored above are those
  // of the chunk itself.
  entity_index_ += chunk.rle_len();
  elements_.push_back(std::move(chunk));
}

// Consumes the loader: its chunks are moved into the tree, so it must not be used afterwards.
RichtextState RichtextStateLoader::into_state() && {
  return RichtextState::from_chunks(std::move(elements_), style_ranges_);
}

// Const callers may trigger this: it replaces the loader in cell_ by the tree once, and later
// calls just return the tree. References to the old loader end here.
RichtextState& RichtextContainerState::load() const {
  if (auto* loader = std::get_if<RichtextStateLoader>(&cell_)) {
    // The loader is moved out first because the assignment below destroys the one held in cell_.
    RichtextStateLoader taken = std::move(*loader);
    cell_ = std::move(taken).into_state();
  }
  return std::get<RichtextState>(cell_);
}

// Reads an unloaded text straight from the loader's chunks, so asking for the value does not build
// the tree. The first pass sums the lengths to reserve the string once; anchors add nothing.
YerlValue RichtextContainerState::get_value() const {
  if (const RichtextState* s = std::get_if<RichtextState>(&cell_)) return YerlValue::string(s->to_string());
  const RichtextStateLoader& loader = std::get<RichtextStateLoader>(cell_);
  std::size_t n = 0;
  for (const RichtextStateChunk& c : loader.elements()) {
    if (const TextChunk* t = c.text()) n += t->text.len();
  }
  std::string out;
  out.reserve(n);
  for (const RichtextStateChunk& c : loader.elements()) {
    if (const TextChunk* t = c.text()) out += t->text.bytes();
  }
  return YerlValue::string(std::move(out));
}

bool RichtextContainerState::is_state_empty() const {
  if (const RichtextState* s = std::get_if<RichtextState>(&cell_)) return s->empty();
  return std::get<RichtextStateLoader>(cell_).elements().empty();
}

Diff RichtextContainerState::to_diff() const {
  EventTextDelta delta;
  state().for_each_text_chunk([&](const BytesSlice& text, const StyleMeta& meta) {
    TextMeta attrs;
    for (const auto& [key, item] : meta.items) {
      // A null value marks a style as taken off, and text told as a fresh insert has nothing to
      // take off.
      if (!item.value.is_null()) attrs.styles.emplace(key, item.value);
    }
    delta.push_insert(StringSlice(text), std::move(attrs));
  });
  return Diff(std::move(delta));
}

vova::Result<void, YerlError> RichtextContainerState::apply_local_op(const Op& op, PeerID peer,
                                                                     Lamport lamport) {
  if (!op.content.is_list()) internal_error("internal error: entered unreachable code");
  const InnerListOp& list = op.content.list();
  if (list.is<TextInsert>()) {
    const TextInsert& ins = list.get<TextInsert>();
    insert_local_text(ins.pos, ins.slice, IdFull(peer, op.counter, lamport), ins.unicode_len);
    return {};
  }
  if (list.is<ListDelete>()) {
    delete_local(list.get<ListDelete>().span.span);
    return {};
  }
  ++changes_;
  if (list.is<StyleStart>()) {
    const StyleStart& s = list.get<StyleStart>();
    auto style = std::make_shared<const StyleOp>(StyleOp{lamport, peer, op.counter, s.key, s.value, s.info});
    // The start op carries the whole range, so both anchors and the annotation are placed now, and
    // the matching end op changes no text.
    state().mark_with_entity_index(s.start, s.end, style);
  } else if (list.is<StyleEnd>() || list.is<ListSet>()) {
    // The start op placed both anchors.
  } else {
    internal_error("internal error: entered unreachable code");
  }
  return {};
}

namespace {

// Style ops of one delta told apart by content, as an end anchor finds its start by it.
using StyleKey = std::tuple<PeerID, Lamport, Counter, std::string, std::uint8_t>;
StyleKey style_key(const StyleOp& op) {
  return {op.peer, op.lamport, op.cnt, std::string(op.key.as_str()), op.info};
}
// Compares contents rather than addresses, since the two anchors of a style may hold separate
// StyleOp objects. The value is checked on its own as it is not part of the key.
bool same_style(const StyleOp& a, const StyleOp& b) {
  return style_key(a) == style_key(b) && a.value == b.value;
}

// The entity index of the start anchor of `op`, scanning the text from its beginning.
std::uint64_t find_start_anchor(const RichtextState& s, const StyleOp& op) {
  std::uint64_t pos = 0;
  for (const RichtextStateChunk& c : s.tree()) {
    const StyleAnchor* a = c.anchor();
    // Linear in the chunks before the anchor; the first match wins.
    if (a && a->anchor_type == AnchorType::Start && same_style(*a->style, op)) return pos;
    pos += c.rle_len();
  }
  internal_error("called `Option::unwrap()` on a `None` value");
}

TextMeta meta_of(const Styles& styles) {
  TextMeta m;
  for (const auto& [key, item] : styles.to_meta().items) {
    if (!item.value.is_null()) m.styles.emplace(key, item.value);
  }
  return m;
}

// The start anchors a delta placed, by op id, so that each end finds its start without a scan.
class StyleStarts {
 public:
  // A recorded index stays valid for the rest of the walk, because later edits of the delta happen
  // at or after the current position. The op is kept by pointer, so the delta must outlive this
  // object.
  void record(const StyleOp& op, std::uint64_t at) { starts_[key_of(op)].emplace_back(&op, at); }
  std::uint64_t find(const RichtextState& s, const StyleOp& op) const {
    if (auto it = starts_.find(key_of(op)); it != starts_.end()) {
      // The map key holds only peer, lamport and counter, so the full contents are compared within
      // the bucket.
      for (const auto& [o, at] : it->second) {
        if (same_style(*o, op)) return at;
      }
    }
    // The start was not placed by this delta, so it must already be in the text.
    return find_start_anchor(s, op);
  }

 private:
  struct Key {
    PeerID peer;
    Lamport lamport;
    Counter cnt;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
      // Lamport fills the upper 32 bits and the counter the lower 32 before the peer is mixed in;
      // collisions are settled by the equality above.
      return std::hash<std::uint64_t>{}(k.peer ^ (std::uint64_t(k.lamport) << 32 | std::uint32_t(k.cnt)));
    }
  };
  static Key key_of(const StyleOp& op) { return {op.peer, op.lamport, op.cnt}; }
  // In the order recorded: the first start of a style wins.
  std::unordered_map<Key, std::vector<std::pair<const StyleOp*, std::uint64_t>>, KeyHash> starts_;
};

// Whether a delta is applied more cheaply by one merge of the old chunks with it and a rebuild of
// the tree than by one tree operation per edit: a style-free text, many edits, at least one per
// 32 entities, and the linear pass (four times nodes plus edits) within edits times the tree's
// depth in bits.
bool rebuild_pays(const RichtextState& s, const TextDeltaRope& diff) {
  // The rebuild passes no style ranges to the new tree, so a text with styles, or a delta with
  // anchors, has to take the edit-by-edit path.
  if (s.style_ranges()) return false;
  std::uint64_t edits = 0;
  for (const auto& item : diff) {
    if (item.is_retain()) continue;
    if (item.value.anchor()) return false;
    // An item that both deletes and inserts costs two tree operations and counts twice.
    if (item.del > 0) ++edits;
    if (item.value.rle_len() > 0) ++edits;
  }
  if (edits <= 255) return false;
  const std::uint64_t total = std::max<std::uint64_t>(diff.totals().delta_len, 1);
  // Integer division rounds down: with 256 edits a total of 8447 still gives 32 and passes, 8448
  // gives 33 and does not.
  if (total / edits > 32) return false;
  const std::uint64_t nodes = std::max<std::uint64_t>(s.tree().node_count(), 1);
  // With 1000 nodes the depth is 10 bits. 1000 edits cost 4 * 2000 = 8000 against 10000, so the
  // rebuild wins; 300 edits cost 4 * 1300 = 5200 against 3000, so it does not.
  const auto bits = static_cast<std::uint64_t>(std::bit_width(nodes));
  auto times = [](std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    // Overflow saturates at the maximum instead of wrapping to a small number that would upset the
    // comparison.
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
  };
  std::uint64_t sum;
  if (__builtin_add_overflow(nodes, edits, &sum)) sum = std::numeric_limits<std::uint64_t>::max();
  return times(4, sum) <= times(edits, bits);
}

// The chunks of `s` with `diff` applied, read in one pass: retains copy, inserts add, deletes skip.
std::vector<RichtextStateChunk> merged_chunks(const RichtextState& s, const TextDeltaRope& diff) {
  std::vector<RichtextStateChunk> source = s.chunks();
  std::vector<RichtextStateChunk> out;
  out.reserve(source.size());
  std::size_t next = 0;
  std::optional<RichtextStateChunk> part;  // what is left of the source chunk being read
  // Consumes n entities of the source, copying or skipping them; a chunk cut midway stays in part
  // for the next call. On "hello", retain 2 emits "he" and leaves "llo", then delete 1 drops "l"
  // and leaves "lo".
  auto take = [&](std::uint64_t n, bool keep, const char* short_text) {
    while (n > 0) {
      if (!part) {
        if (next >= source.size()) internal_error(short_text);
        part = std::move(source[next++]);
        // Empty chunks are passed over so that they do not reach the new tree.
        if (part->rle_len() == 0) {
          part.reset();
          continue;
        }
      }
      const std::uint64_t len = part->rle_len();
      if (len <= n) {
        if (keep) out.push_back(std::move(*part));
        part.reset();
        n -= len;
      } else {
        // The split leaves the first n entities in part and returns the remainder.
        RichtextStateChunk rest = RichtextTreeTrait::split(*part, n);
        if (keep) out.push_back(std::move(*part));
        part = std::move(rest);
        n = 0;
      }
    }
  };
  for (const auto& item : diff) {
    if (item.is_retain()) {
      take(item.len, true, "Delta retain exceeds source length");
      continue;
    }
    // Inserting before skipping gives the same text as deleting first, since a delete emits
    // nothing.
    if (item.value.rle_len() > 0) out.push_back(item.value);
    take(item.del, false, "Delta delete exceeds source length");
  }
  // A delta need not end with a retain: whatever it did not reach is kept, beginning with the rest
  // of a cut chunk.
  if (part) out.push_back(std::move(*part));
  for (; next < source.size(); ++next) {
    if (source[next].rle_len() > 0) out.push_back(std::move(source[next]));
  }
  return out;
}

}  // namespace

// Handles a delta that only adds text at the end, without building the tree. p is the position in
// the edited text and e its current end. With 5 entities, retain 5 and insert 2 move both to 7;
// retain 3 and an insert fail, as 3 is not the end. Chunks are pushed only after the whole delta
// has passed, so false leaves the loader untouched.
bool RichtextContainerState::try_append_unloaded(const TextDeltaRope& diff) {
  auto* loader = std::get_if<RichtextStateLoader>(&cell_);
  if (!loader || loader->has_styles()) return false;
  const std::uint64_t len = loader->entity_len();
  std::uint64_t p = 0, e = len;
  std::vector<RichtextStateChunk> appended;
  for (const auto& item : diff) {
    if (item.is_retain()) {
      p += item.len;
      if (p > len) return false;
      continue;
    }
    // Deletes would change existing chunks, and anchors would bring in styles, so both need the
    // tree.
    if (item.del > 0 || !item.value.is_text()) return false;
    std::uint64_t n = item.value.rle_len();
    if (n == 0) continue;
    if (p != e) return false;
    appended.push_back(item.value);
    p += n;
    e += n;
  }
  // A delta that adds nothing is left to the general path.
  if (appended.empty()) return false;
  for (RichtextStateChunk& c : appended) loader->push(std::move(c));
  return true;
}

void RichtextContainerState::apply_diff(const TextDeltaRope& diff) {
  ++changes_;
  if (try_append_unloaded(diff)) return;
  RichtextState& s = state();
  if (rebuild_pays(s, diff)) {
    s = RichtextState::from_chunks(merged_chunks(s, diff), {});
    return;
  }
  StyleStarts starts;
  std::uint64_t i = 0;
  for (const auto& item : diff) {
    if (item.is_retain()) {
      i += item.len;
      continue;
    }
    // i counts entities of the text as edited so far. A delete does not move it, so an insert in
    // the same item lands where the deleted part was.
    if (item.del > 0) s.drain_by_entity_index(i, item.del);
    const RichtextStateChunk& v = item.value;
    std::uint64_t n = v.rle_len();
    if (n == 0) continue;
    s.insert_chunk_at_entity_index(i, v);
    if (const StyleAnchor* a = v.anchor()) {
      if (a->anchor_type == AnchorType::Start) {
        starts.record(*a->style, i);
      } else {
        // Both anchors are in the tree by now, and i + 1 takes the end anchor into the range.
        s.annotate_style_range(starts.find(s, *a->style), i + 1, a->style);
      }
    }
    i += n;
  }
}

Diff RichtextContainerState::apply_diff_and_convert(const TextDeltaRope& diff) {
  ++changes_;
  // Takes the tree even for a plain append, because the event needs positions and styles that only
  // the tree can give.
  RichtextState& s = state();
  EventTextDelta out;
  std::vector<EventTextDelta> style_deltas;
  StyleStarts starts;
  std::uint64_t i = 0;
  std::uint64_t written = 0;  // the event position up to which `out` reaches
  // Fills the gap since the last event with an unstyled retain. Entities retained by the delta are
  // thus turned into event lengths only when an edit follows.
  auto retain_to = [&](std::uint64_t event) {
    if (event > written) out.push_retain(event - written, TextMeta());
    written = event;
  };
  // Tells subscribers the styles a stretch of text now has.
  auto restyle = [&](std::uint64_t event_start, std::uint64_t event_end, TextMeta meta) {
    // A style around no text has nothing to tell.
    if (event_start >= event_end) return;
    EventTextDelta d;
    d.push_retain(event_start, TextMeta());
    d.push_retain(event_end - event_start, std::move(meta));
    // Kept apart from out, since a style can begin before the point out has already reached.
    style_deltas.push_back(std::move(d));
  };
  for (const auto& item : diff) {
    if (item.is_retain()) {
      i += item.len;
      continue;
    }
    if (item.del > 0) {
      std::vector<RichtextStateChunk> removed;
      // The removed chunks are kept because the anchors among them name the styles that may have
      // gone.
      DrainResult r = s.drain_by_entity_index(i, item.del, &removed);
      retain_to(r.event_start);
      // The length is in event positions, so anchors inside the deleted stretch do not count.
      out.push_delete(r.event_end - r.event_start);
      if (r.styles_changed) {
        // The text that lost a style may lie in runs of different styles: each run tells its own,
        // and a key whose style went and that no other op holds there is told as null.
        auto [from, to] = *r.styles_changed;
        // The changed range comes in event positions, but the style tree is measured in entities.
        const std::uint64_t start = s.event_index_to_index(from, PosType::Entity);
        const std::uint64_t end = s.event_index_to_index(to, PosType::Entity);
        auto walk = s.style_ranges()->tree().walk_len_range(start, end);
        std::optional<std::uint64_t> run_start;
        while (auto step = walk.next()) {
          // The first run may begin before start, so its own beginning is worked out from the
          // offset. With start 7 and an offset of 3 the run begins at 4; if it is 10 long, the
          // next begins at 14.
          if (!run_start) run_start = start - step->from;
          const std::uint64_t lo = *run_start + step->from, hi = *run_start + step->to;
          *run_start += step->elem->len;
          TextMeta meta = meta_of(step->elem->styles);
          for (const RichtextStateChunk& c : removed) {
            const StyleAnchor* a = c.anchor();
            // Looking at end anchors alone is enough to meet each removed pair, and a key still
            // present in this run keeps its value.
            if (a && a->anchor_type == AnchorType::End && !meta.styles.count(a->style->key)) {
              meta.styles.emplace(a->style->key, YerlValue::null());
            }
          }
          // Back to event positions, where anchors inside the run vanish; a run holding only
          // anchors becomes empty and is ignored.
          restyle(s.index_to_event_index(lo, PosType::Entity), s.index_to_event_index(hi, PosType::Entity),
                  std::move(meta));
        }
      }
    }
    const RichtextStateChunk& v = item.value;
    std::uint64_t n = v.rle_len();
    if (n == 0) continue;
    auto [event, styles] = s.insert_chunk_at_entity_index(i, v);
    if (const TextChunk* t = v.text()) {
      retain_to(event);
      // The text takes on the styles in force where it was inserted, so the event carries them
      // along.
      out.push_insert(StringSlice(t->text), meta_of(styles));
      // The inserted text is part of the new document, so out now reaches past it; for text,
      // entities and event positions advance alike.
      written = event + n;
    } else {
      const StyleAnchor* a = v.anchor();
      if (a->anchor_type == AnchorType::Start) {
        starts.record(*a->style, i);
      } else {
        // The start must be found before annotating, as the range runs from it through the end
        // anchor just inserted at i.
        std::uint64_t start = starts.find(s, *a->style);
        s.annotate_style_range(start, i + 1, a->style);
        TextMeta meta;
        meta.styles.emplace(a->style->key, a->style->value);
        // The text told lies between the start anchor and the event position where the end anchor
        // went in.
        restyle(s.index_to_event_index(start, PosType::Entity), event, std::move(meta));
      }
    }
    i += n;
  }
  // The styles told are joined into one delta first, so that neighbouring stretches given the same
  // attributes reach the change as one.
  EventTextDelta styles;
  for (const EventTextDelta& d : style_deltas) styles.compose(d);
  // Composed last because the style positions refer to the text after the edits in out.
  if (!styles.empty()) out.compose(styles);
  return Diff(std::move(out));
}

}  // namespace yerl
