#include "engine/diffcalc/movable_list_diff_calculator.h"

#include "engine/dag/version_ops.h"
#include "engine/diffcalc/list_diff_calculator.h"
#include "engine/diffcalc/replay.h"
#include "engine/op/op.h"
#include "engine/oplog/oplog.h"

namespace yerl {

void MovableListDiffCalculator::apply_op(const Op& op, PeerID peer, Lamport lamport) {
  if (!op.content.is_list()) YERL_INTERNAL_ERROR("a movable-list calculator was fed an op of another kind");
  const InnerListOp& list = op.content.list();
  if (list.is<ListInsert>()) {
    const ListInsert& ins = list.get<ListInsert>();
    for (uint32_t k = 0; k < ins.slice.atom_len(); ++k) touched_.insert(IdLp(peer, lamport + k));
    ListDiffCalculator::apply_op_to_tracker(tracker_, op, peer, lamport);
  } else if (list.is<ListDelete>()) {
    apply_delete_to_tracker(tracker_, op, peer);
  } else if (list.is<ListMove>()) {
    const ListMove& mv = list.get<ListMove>();
    move_targets_[ID(peer, op.counter)] = mv.elem_id;
    touched_.insert(mv.elem_id);
    tracker_.move(IdFull(peer, op.counter, lamport), mv.from, mv.to);
  } else if (list.is<ListSet>()) {
    touched_.insert(list.get<ListSet>().elem_id);
  } else {
    YERL_INTERNAL_ERROR("a movable-list calculator was fed an op that movable lists do not have");
  }
}

void MovableListDiffCalculator::start_tracking(const OpLog& oplog, const VersionVector& base,
                                               const ShallowRoot* root) {
  touched_.clear();
  // A set never filled, or moved out, holds nothing of the buffer: a pass left without a diff
  // gives its memory back here.
  if (touched_.empty() && touched_.bucket_count() == 1) touched_memory_->release();
  if (root && !rooted_) {
    rooted_ = true;
    // Every position at the root, dead ones too: ops count them.
    const ContainerState* state = root->state(idx_);
    if (const MovableListState* list = state ? state->as_movable_list() : nullptr) {
      for (size_t i = 0; i < list->op_len(); ++i) {
        auto leaf = list->leaf_at(i, false);
        const MovableListItem* item = leaf ? list->item(*leaf) : nullptr;
        if (!item) continue;
        tracker_.seed(item->id, TrackerContent{TrackerContent::Kind::Root, uint32_t(root_elements_.size())},
                      1);
        root_elements_.push_back(item->pointed_by);
      }
    }
    complete_.merge(root->vv());
  }
  if (!vv_le(base, complete_)) {
    replay_ops_since(idx_, oplog, complete_, base,
                     [&](const Op& op, PeerID peer, Lamport lamport, const VersionVector& v) {
                       tracker_.checkout(v, false);
                       apply_op(op, peer, lamport);
                     });
    complete_.merge(base);
    touched_.clear();
  }
  tracker_.checkout(base, false);
}

void MovableListDiffCalculator::apply_change(const RichOp& op, const VersionVector* before) {
  if (before) tracker_.checkout(*before, false);
  apply_op(op.sliced_op(), op.peer, op.id_full().lamport);
}

MovableListInnerDelta MovableListDiffCalculator::calculate_diff(const OpLog& oplog,
                                                                const HistoryCache& history,
                                                                const DiffCalcVersionInfo& info,
                                                                const ChildCallback& child) {
  complete_.merge(info.from_vv);
  complete_.merge(info.to_vv);
  MovableListInnerDelta out;
  {
    std::pmr::unordered_set<IdLp> elements = std::move(touched_);
    touched_.clear();
    const std::vector<TrackerDiffItem> items = tracker_.diff(info.from_vv, info.to_vv);
    for (size_t i = 0; i < items.size(); ++i) {
      const TrackerDiffItem& item = items[i];
      using ListItem = MovableListInnerDelta::ListItem;
      if (item.kind != TrackerDiffItem::Kind::Insert) {
        ListItem li;
        li.kind =
            item.kind == TrackerDiffItem::Kind::Retain ? ListItem::Kind::Retain : ListItem::Kind::Delete;
        li.len = item.len;
        out.list.push_back(std::move(li));
        continue;
      }
      // Inserts in a row become one item, its ids written in place and sized once for the whole
      // row: a list per tracker item, copied over and freed, scattered the heap.
      if (out.list.empty() || out.list.back().kind != ListItem::Kind::Insert) {
        ListItem li;
        li.kind = ListItem::Kind::Insert;
        size_t row = 0;
        for (size_t j = i; j < items.size() && items[j].kind == item.kind; ++j) row += items[j].len;
        li.ids.reserve(row);
        out.list.push_back(std::move(li));
      }
      std::vector<IdFull>& ids = out.list.back().ids;
      for (uint32_t k = 0; k < item.len; ++k) {
        const IdFull id(item.id.peer, item.id.counter + static_cast<Counter>(k), item.id.lamport + k);
        ids.push_back(id);
        if (item.content.kind == TrackerContent::Kind::MoveAnchor) {
          if (auto t = move_targets_.find(id.id()); t != move_targets_.end()) elements.insert(t->second);
        } else if (item.content.kind == TrackerContent::Kind::Root) {
          if (const auto& e = root_elements_.at(item.content.index + k)) elements.insert(*e);
        } else {
          elements.insert(id.idlp());
        }
      }
    }
    for (IdLp e : elements) {
      auto at = history.element_at(oplog, idx_, e, info.to_vv);
      if (!at) continue;
      if (const ContainerID* c = at->value.as_container()) child(*c);
      MovableListInnerDelta::ElementDelta d;
      d.pos = at->pos;
      d.value_id = at->value_id;
      d.value = std::move(at->value);
      d.value_updated = true;
      out.elements.emplace(e, std::move(d));
    }
  }
  // Nothing holds the buffer now: the set was moved out and has gone.
  touched_memory_->release();
  return out;
}

}  // namespace yerl
