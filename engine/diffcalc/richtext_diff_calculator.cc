/*
 * Keeps a tracker of one text's characters and style anchors, and reads the difference between two
 * versions off it as a delta. Tracker entries hold only indexes: into the op log's arena for
 * inserted text, into root_text_ for text seeded from a trimmed history's root, and into styles_
 * for anchors. start_tracking seeds and replays what the tracker lacks, apply_change feeds the
 * pass's ops, and calculate_diff turns the indexes back into chunks. The three index spaces are
 * separate, so the content kind has to be checked before an index is used.
 */
#include "engine/diffcalc/richtext_diff_calculator.h"

#include <algorithm>
#include <memory>

#include "engine/dag/version_ops.h"
#include "engine/diffcalc/list_diff_calculator.h"
#include "engine/diffcalc/replay.h"
#include "engine/op/op.h"
#include "engine/oplog/oplog.h"

namespace yerl {

namespace {

StyleOpRef style_of(const StyleStart& s, PeerID peer, Counter counter, Lamport lamport) {
  auto op = std::make_shared<StyleOp>();
  op->lamport = lamport;
  op->peer = peer;
  op->cnt = counter;
  op->key = s.key;
  op->value = s.value;
  op->info = s.info;
  return op;
}

}  // namespace

std::optional<uint32_t> RichtextDiffCalculator::listed_style(ID id) const {
  auto it = style_index_.find(id);
  if (it == style_index_.end()) return std::nullopt;
  return it->second;
}

// Tracker entries refer to styles by this index, so styles_ may only grow at its end. The id is
// read before the move, which takes the op pointer out of `style`.
uint32_t RichtextDiffCalculator::push_style(Style style) {
  const auto index = static_cast<uint32_t>(styles_.size());
  style_index_[ID(style.op->peer, style.op->cnt)] = index;
  styles_.push_back(std::move(style));
  return index;
}

// Finds the style whose start op has this id: first among the listed ones, then in the op log,
// listing it on the way so that the next lookup is direct. Gives none if the op is not found or is
// not a style start of this text.
std::optional<uint32_t> RichtextDiffCalculator::style_started_at(const OpLog& oplog, ID id) {
  if (auto listed = listed_style(id)) return listed;
  auto found = oplog.get_op_that_includes(id);
  if (!found) return std::nullopt;
  const auto& [block, index, op_index] = *found;
  const Change& change = block->changes()[index];
  const Op& op = change.ops[op_index];
  // A start in another text is no start of this one's end.
  if (op.container != idx_ || !op.content.is_list() || !op.content.list().is<StyleStart>())
    return std::nullopt;
  // The lamport advances with the counter inside a change: for a change at counter 20 and lamport
  // 50, an op at counter 23 has lamport 53.
  const Lamport lamport = change.lamport + static_cast<Lamport>(op.counter - change.id.counter);
  const StyleStart& s = op.content.list().get<StyleStart>();
  return push_style(Style{style_of(s, id.peer, op.counter, lamport), s.end});
}

void RichtextDiffCalculator::apply_op(const OpLog& oplog, const Op& op, PeerID peer, Lamport lamport) {
  if (!op.content.is_list()) YERL_INTERNAL_ERROR("a text calculator was fed an op of another kind");
  const InnerListOp& list = op.content.list();
  const IdFull id(peer, op.counter, lamport);
  if (list.is<TextInsert>()) {
    const TextInsert& ins = list.get<TextInsert>();
    tracker_.insert(id, ins.pos, TrackerContent{TrackerContent::Kind::Text, ins.unicode_start},
                    ins.unicode_len);
  } else if (list.is<ListDelete>()) {
    apply_delete_to_tracker(tracker_, op, peer);
  } else if (list.is<StyleStart>()) {
    const StyleStart& s = list.get<StyleStart>();
    std::optional<uint32_t> index;
    // An op the tracker has applied before may already have its style listed; reusing that entry
    // keeps a start and its end on the same index.
    if (op.counter >= 0 && tracker_.applied_version().get(peer) > op.counter) {
      index = style_started_at(oplog, id.id());
    }
    if (!index) {
      index = push_style(Style{style_of(s, peer, op.counter, lamport), s.end});
    }
    tracker_.insert(id, s.start, TrackerContent{TrackerContent::Kind::StyleStart, *index}, 1);
  } else if (list.is<StyleEnd>()) {
    // A style end always follows its start directly; one without (only from a broken peer) is
    // left out rather than stopping the process.
    auto index = style_started_at(oplog, ID(peer, op.counter - 1));
    if (!index) return;
    // The start anchor takes up a position itself, so the end moves one further: for a style from
    // 2 to 5 the start goes in at 2 and the end at 6. The cap keeps the position within the
    // tracker's current length.
    const uint32_t pos = std::min(styles_[*index].end + 1, tracker_.active_len());
    tracker_.insert(id, pos, TrackerContent{TrackerContent::Kind::StyleEnd, *index}, 1);
  } else {
    YERL_INTERNAL_ERROR("a text calculator was fed an op that text does not have");
  }
}

void RichtextDiffCalculator::seed_from(const RichtextContainerState& text) {
  // Counts root characters only; anchors take no number. Chunks "abc", an anchor and "de" give
  // root_starts_ 0 and 3, and "e" is root index 4.
  uint32_t next = 0;
  for (const RichtextStateChunk& chunk : text.state().chunks()) {
    if (const TextChunk* run = chunk.text()) {
      // An empty run would share its start with the run after it, and push_root_text relies on
      // strictly rising starts.
      if (run->unicode_len <= 0) continue;
      const uint32_t len = static_cast<uint32_t>(run->unicode_len);
      tracker_.seed(run->id, TrackerContent{TrackerContent::Kind::Root, next}, len);
      root_text_.push_back(*run);
      root_starts_.push_back(next);
      next += len;
      continue;
    }
    const StyleAnchor* anchor = chunk.anchor();
    if (!anchor || !anchor->style) continue;
    const StyleOp& style = *anchor->style;
    // Both anchors of a style share one entry, made by whichever is met first.
    std::optional<uint32_t> index = listed_style(ID(style.peer, style.cnt));
    if (!index) {
      index = push_style(Style{anchor->style, 0});
    }
    if (anchor->anchor_type == AnchorType::Start) {
      tracker_.seed(IdFull(style.peer, style.cnt, style.lamport),
                    TrackerContent{TrackerContent::Kind::StyleStart, *index}, 1);
    } else {
      // The end op directly follows its start, so its counter and lamport are each one higher than
      // those the style carries.
      tracker_.seed(IdFull(style.peer, style.cnt + 1, style.lamport + 1),
                    TrackerContent{TrackerContent::Kind::StyleEnd, *index}, 1);
    }
  }
}

// Emits `len` root characters from root index `at`, one chunk per seeded run touched. With runs
// starting at 0 and 3, at 2 and len 3 give one character of the first run, then two of the second.
void RichtextDiffCalculator::push_root_text(TextDeltaRope& out, uint32_t at, uint32_t len, IdFull id) const {
  uint32_t done = 0;
  while (done < len) {
    // The first run starting beyond the wanted index; the run before it is the one that holds the
    // index.
    auto next = std::upper_bound(root_starts_.begin(), root_starts_.end(), at + done);
    if (next == root_starts_.begin()) YERL_INTERNAL_ERROR("a text tracker holds root text it was not given");
    const size_t c = static_cast<size_t>(next - root_starts_.begin()) - 1;
    const TextChunk& run = root_text_[c];
    const uint32_t from = at + done - root_starts_[c];
    if (from >= static_cast<uint32_t>(run.unicode_len))
      YERL_INTERNAL_ERROR("a text tracker holds root text it was not given");
    const uint32_t n = std::min(len - done, static_cast<uint32_t>(run.unicode_len) - from);
    // Offsets in a run count unicode characters while the slice takes bytes, so both ends are
    // converted.
    const BytesSlice bytes = run.text.slice(static_cast<uint32_t>(run.unicode_to_utf8(from)),
                                            static_cast<uint32_t>(run.unicode_to_utf8(from + n)));
    // Each piece keeps the ids of its own characters, `done` atoms after the item's first.
    const IdFull first(id.peer, id.counter + static_cast<Counter>(done), id.lamport + done);
    out.push_insert(RichtextStateChunk(TextChunk::make(bytes, first)), NoTextAttr{});
    done += n;
  }
}

// Seeding has to come first, as replayed ops count positions in the root's content, and it happens
// once per calculator. The tracker is left at `base`, where a first op fed without a version of
// its own applies.
void RichtextDiffCalculator::start_tracking(const OpLog& oplog, const VersionVector& base,
                                            const ShallowRoot* root) {
  if (root && !rooted_) {
    rooted_ = true;
    const ContainerState* state = root->state(idx_);
    if (const RichtextContainerState* text = state ? state->as_text() : nullptr) seed_from(*text);
    // Also called when the root holds no state for this text: the tracker then starts empty, but
    // still at the root's version.
    tracker_.end_seed(root->vv());
    complete_.merge(root->vv());
  }
  if (!vv_le(base, complete_)) {
    replay_ops_since(idx_, oplog, complete_, base,
                     [&](const Op& op, PeerID peer, Lamport lamport, const VersionVector& v) {
                       // An op's positions refer to the text as its author saw it, so the tracker
                       // is set to that version before each op.
                       tracker_.checkout(v, false);
                       apply_op(oplog, op, peer, lamport);
                     });
    complete_.merge(base);
  }
  tracker_.checkout(base, false);
}

void RichtextDiffCalculator::apply_change(const OpLog& oplog, const RichOp& op, const VersionVector* before) {
  if (before) tracker_.checkout(*before, false);
  apply_op(oplog, op.sliced_op(), op.peer, op.id_full().lamport);
}

TextDeltaRope RichtextDiffCalculator::calculate_diff(const OpLog& oplog, const DiffCalcVersionInfo& info) {
  // Counts on the pass having fed every op up to both versions: from here on they are taken as
  // held, and start_tracking will not replay them.
  complete_.merge(info.from_vv);
  complete_.merge(info.to_vv);
  TextDeltaRope out;
  for (const TrackerDiffItem& item : tracker_.diff(info.from_vv, info.to_vv)) {
    switch (item.kind) {
      case TrackerDiffItem::Kind::Retain:
        out.push_retain(item.len, NoTextAttr{});
        break;
      case TrackerDiffItem::Kind::Delete:
        out.push_delete(item.len);
        break;
      case TrackerDiffItem::Kind::Insert:
        switch (item.content.kind) {
          case TrackerContent::Kind::Text: {
            // For text the content index is a unicode offset in the arena, as apply_op stored it.
            const BytesSlice bytes =
                oplog.arena().slice_text(item.content.index, item.content.index + item.len);
            out.push_insert(RichtextStateChunk(TextChunk::make(bytes, item.id)), NoTextAttr{});
            break;
          }
          case TrackerContent::Kind::Root:
            push_root_text(out, item.content.index, item.len, item.id);
            break;
          case TrackerContent::Kind::StyleStart:
          case TrackerContent::Kind::StyleEnd:
            // Each anchor becomes a chunk of its own, since a chunk holds a single anchor.
            for (uint32_t k = 0; k < item.len; ++k) {
              const auto anchor =
                  item.content.kind == TrackerContent::Kind::StyleStart ? AnchorType::Start : AnchorType::End;
              out.push_insert(RichtextStateChunk(StyleAnchor{styles_[item.content.index].op, anchor}),
                              NoTextAttr{});
            }
            break;
          default:
            YERL_INTERNAL_ERROR("a text tracker holds content text does not have");
        }
        break;
    }
  }
  return out;
}

}  // namespace yerl
