/*
 * Computes a list's difference between two versions by replaying its inserts and deletes into a
 * tracker. start_tracking seeds the root's items once, replays what the tracker lacks up to the
 * base and checks the base out; apply_change then adds the ops of the pass, and calculate_diff
 * turns the tracker's difference into raw items. complete_ holds the version the tracker has
 * covered, so a kept calculator replays only what is new.
 */
#include "engine/diffcalc/list_diff_calculator.h"

#include "engine/dag/version_ops.h"
#include "engine/diffcalc/replay.h"
#include "engine/op/op.h"
#include "engine/oplog/oplog.h"

namespace yerl {

void apply_delete_to_tracker(Tracker& tracker, const Op& op, PeerID peer) {
  const DeleteSpan& span = op.content.list().get<ListDelete>().span.span;
  // A negative length deletes backwards from pos, so the leftmost index is worked out: pos 7 with
  // length -3 covers 5 to 7 and starts at 5. The last argument to remove passes the direction on.
  const int64_t start = span.signed_len > 0 ? span.pos : span.pos + span.signed_len + 1;
  if (start < 0) return;  // a malformed span names nothing
  tracker.remove(ID(peer, op.counter), static_cast<uint32_t>(start), static_cast<uint32_t>(span.atom_len()),
                 span.signed_len < 0);
}

void ListDiffCalculator::apply_op_to_tracker(Tracker& tracker, const Op& op, PeerID peer, Lamport lamport) {
  if (!op.content.is_list()) YERL_INTERNAL_ERROR("a list calculator was fed an op of another kind");
  const InnerListOp& list = op.content.list();
  if (list.is<ListInsert>()) {
    const ListInsert& ins = list.get<ListInsert>();
    // The tracker stores only where the values start in the arena, not the values.
    tracker.insert(IdFull(peer, op.counter, lamport), ins.pos,
                   TrackerContent{TrackerContent::Kind::Value, ins.slice.start}, ins.slice.atom_len());
  } else if (list.is<ListDelete>()) {
    apply_delete_to_tracker(tracker, op, peer);
  } else {
    YERL_INTERNAL_ERROR("a list calculator was fed an op that is not an insert or a delete");
  }
}

void ListDiffCalculator::start_tracking(const OpLog& oplog, const VersionVector& base,
                                        const ShallowRoot* root) {
  if (root && !rooted_) {
    rooted_ = true;
    const ContainerState* state = root->state(idx_);
    if (const ListState* list = state ? state->as_list() : nullptr) {
      list->for_each([&](const ListItem& item) {
        // Each item is seeded alone, and its index is the slot the push_back below fills; the two
        // must stay in this order.
        tracker_.seed(item.id, TrackerContent{TrackerContent::Kind::Root, uint32_t(root_values_.size())}, 1);
        root_values_.push_back(item.value);
      });
    }
    // Done even when the root has no state for this list, so that the replay below starts after
    // the root.
    tracker_.end_seed(root->vv());
    complete_.merge(root->vv());
  }
  if (!vv_le(base, complete_)) {
    replay_ops_since(idx_, oplog, complete_, base,
                     [&](const Op& op, PeerID peer, Lamport lamport, const VersionVector& v) {
                       // An op's positions refer to the list as it was when the op was made, so
                       // the tracker is moved to that version first.
                       tracker_.checkout(v, false);
                       apply_op_to_tracker(tracker_, op, peer, lamport);
                     });
    complete_.merge(base);
  }
  tracker_.checkout(base, false);
}

void ListDiffCalculator::apply_change(const RichOp& op, const VersionVector* before) {
  // Without a version the tracker stays where the previous op or start_tracking left it.
  if (before) tracker_.checkout(*before, false);
  const IdFull id = op.id_full();
  apply_op_to_tracker(tracker_, op.sliced_op(), op.peer, id.lamport);
}

ListRawDiff ListDiffCalculator::calculate_diff(const OpLog& oplog, const DiffCalcVersionInfo& info,
                                               const ChildCallback& child) {
  // The pass fed every op between its base (which the tracker covered) and both versions.
  complete_.merge(info.from_vv);
  complete_.merge(info.to_vv);
  ListRawDiff out;
  for (const TrackerDiffItem& item : tracker_.diff(info.from_vv, info.to_vv)) {
    switch (item.kind) {
      case TrackerDiffItem::Kind::Retain:
        out.push_back(ListRawItem::retain(item.len));
        break;
      case TrackerDiffItem::Kind::Delete:
        out.push_back(ListRawItem::remove(item.len));
        break;
      case TrackerDiffItem::Kind::Insert: {
        if (item.content.kind == TrackerContent::Kind::Root) {
          // Root values are not addressed through the arena, so each goes out as its own insert;
          // counter and lamport both grow by one per value.
          for (uint32_t k = 0; k < item.len; ++k) {
            const YerlValue& v = root_values_.at(item.content.index + k);
            if (const ContainerID* c = v.as_container()) child(*c);
            out.push_back(ListRawItem::insert(
                v, IdFull(item.id.peer, item.id.counter + static_cast<Counter>(k), item.id.lamport + k)));
          }
          break;
        }
        const SliceRange range{item.content.index, item.content.index + item.len};
        // The values are read only to report child containers; the item itself carries the arena
        // range.
        for (const YerlValue& v : oplog.arena().get_values(range.start, range.end)) {
          if (const ContainerID* c = v.as_container()) child(*c);
        }
        out.push_back(ListRawItem::insert(range, item.id));
        break;
      }
    }
  }
  return out;
}

}  // namespace yerl
