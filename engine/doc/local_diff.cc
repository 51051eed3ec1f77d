// The event diffs of a local change. Ops and hints were merged by different rules while they were
// recorded, so per container they are walked side by side by atom length, an op being split where
// a hint ends inside it.
#include <algorithm>

#include "engine/change/change.h"
#include "engine/doc/transaction.h"
#include "engine/ds/string_slice.h"
#include "engine/state/doc_state.h"
#include "engine/state/mergeable.h"

namespace yerl {

namespace {

// The pointer from `as_container` looks into `value`, so the id has to be registered before the
// value is moved away in the return.
ValueOrHandler to_event_value(YerlValue value, const SharedArena& arena) {
  if (const ContainerID* id = value.as_container()) arena.register_container(*id);
  return ValueOrHandler::from_value(std::move(value));
}

// Appends the values at the delta's current end, cut into as many inserts as the chunk capacity
// demands: a chunk is flushed only when another value is waiting, and the last one after the loop.
// An empty vector adds no insert. `from_move` marks every chunk alike.
void push_list_values(ListDiff& delta, std::vector<YerlValue> values, const SharedArena& arena,
                      bool from_move) {
  ListDeltaValue chunk;
  for (YerlValue& v : values) {
    if (chunk.full()) {
      delta.push_insert(std::move(chunk), ListDeltaMeta{from_move});
      chunk = ListDeltaValue();
    }
    chunk.push_back(to_event_value(std::move(v), arena));
  }
  if (!chunk.empty()) delta.push_insert(std::move(chunk), ListDeltaMeta{from_move});
}

// The ops, or pieces of ops, that one hint covers, in change order; `len` is the sum of their atom
// lengths.
struct Group {
  std::vector<Op> ops;
  uint64_t len = 0;
};

// Builds the one diff that stands for a whole hint. InsertList and MarkEnd must not get here:
// `change_to_diff` deals with both itself, and they would run into the internal error at the end.
Diff group_diff(const EventHint& h, const Group& group, const ContainerIdx idx, const SharedArena& arena,
                PeerID peer, Lamport lamport) {
  if (auto* m = std::get_if<hint::Map>(&h)) {
    ResolvedMapDelta delta;
    std::optional<ValueOrHandler> value;
    // A hint without a value still puts its key into `updated`, with an empty value.
    if (m->value) {
      YerlValue v = *m->value;
      // Translating a marker takes the map's own id as well as the key; when the arena has no id
      // for `idx`, the value passes through as it stands.
      if (std::optional<ContainerID> own = arena.get_container_id(idx)) {
        v = mergeable::translate_marker(std::move(v), *own, m->key);
      }
      value = to_event_value(std::move(v), arena);
    }
    delta.updated.emplace(m->key, ResolvedMapValue{std::move(value), IdLp(peer, lamport)});
    return Diff(std::move(delta));
  }
  if (auto* c = std::get_if<hint::Counter>(&h)) return Diff::counter(c->delta);
  if (auto* t = std::get_if<hint::Tree>(&h)) {
    TreeDiff d;
    d.diff = t->items;
    return Diff(std::move(d));
  }
  if (auto* mark = std::get_if<hint::Mark>(&h)) {
    EventTextDelta delta;
    // Both steps are retains, so the text itself is untouched: the first skips to the start, the
    // second lays the style over `end - start`.
    delta.push_retain(mark->start, TextMeta{});
    TextMeta styles;
    styles.styles.emplace(mark->key, mark->value);
    delta.push_retain(mark->end - mark->start, std::move(styles));
    return Diff(std::move(delta));
  }
  if (auto* ins = std::get_if<hint::InsertText>(&h)) {
    EventTextDelta delta;
    delta.push_retain(ins->pos, TextMeta{});
    for (const Op& op : group.ops) {
      if (!op.content.is_list() || !op.content.list().is<TextInsert>()) {
        YERL_INTERNAL_ERROR("assertion failed: a text insert hint covers text inserts only");
      }
      delta.push_insert(StringSlice(op.content.list().get<TextInsert>().slice), ins->styles);
    }
    return Diff(std::move(delta));
  }
  if (auto* del = std::get_if<hint::DeleteText>(&h)) {
    EventTextDelta delta;
    // A negative `signed_len` runs backwards from `pos`, and the delta needs the leftmost
    // position: pos 5 with length -3 covers 5, 4 and 3, so 5 - 3 + 1 = 3 is retained.
    delta.push_retain(
        static_cast<uint64_t>(del->span.signed_len > 0 ? del->span.pos
                                                       : del->span.pos + del->span.signed_len + 1),
        TextMeta{});
    delta.push_delete(del->span.atom_len());
    return Diff(std::move(delta));
  }
  if (auto* del = std::get_if<hint::DeleteList>(&h)) {
    ListDiff delta;
    delta.push_retain(
        static_cast<uint64_t>(del->span.signed_len > 0 ? del->span.pos
                                                       : del->span.pos + del->span.signed_len + 1),
        ListDeltaMeta{});
    delta.push_delete(del->span.atom_len());
    return Diff(std::move(delta));
  }
  if (auto* set = std::get_if<hint::SetList>(&h)) {
    ListDiff delta;
    // An overwrite is told as a delete and an insert at the same index.
    delta.push_retain(set->index, ListDeltaMeta{});
    delta.push_delete(1);
    push_list_values(delta, {set->value}, arena, false);
    return Diff(std::move(delta));
  }
  if (auto* mv = std::get_if<hint::Move>(&h)) {
    ListDiff removal;
    removal.push_retain(mv->from, ListDeltaMeta{});
    removal.push_delete(1);
    ListDiff insertion;
    // `to` counts in the list as it is after the removal, which is why the two deltas are composed
    // in this order. Moving index 0 of [a, b, c] to 2 first gives [b, c], then [b, c, a].
    insertion.push_retain(mv->to, ListDeltaMeta{});
    push_list_values(insertion, {mv->value}, arena, true);
    removal.compose(insertion);
    return Diff(std::move(removal));
  }
  YERL_INTERNAL_ERROR("internal error: entered unreachable code");
}

}  // namespace

// Pairs each container's ops with its hints, both in recorded order. Containers come out in the
// hash map's order, and one container may have several entries, which keep the order of its hints.
std::vector<InternalContainerDiff> change_to_diff(
    const Change& change, const SharedArena& arena,
    std::unordered_map<ContainerIdx, std::vector<EventHint>> hints) {
  std::unordered_map<ContainerIdx, std::vector<Op>> ops_by_container;
  // The ops are copied, since the walk below splits them and moves them out while `change` stays
  // const.
  for (const Op& op : change.ops) ops_by_container[op.container].push_back(op);

  std::vector<InternalContainerDiff> out;
  Lamport lamport = change.lamport;
  auto wrap = [](ContainerIdx idx, Diff diff) {
    InternalContainerDiff d;
    d.idx = idx;
    d.diff_mode = DiffMode::Linear;
    d.diff = std::move(diff);
    return d;
  };
  for (auto& [idx, container_hints] : hints) {
    auto found = ops_by_container.find(idx);
    // Hints of a container the change has no op for give no event.
    if (found == ops_by_container.end()) continue;
    std::vector<Op>& ops = found->second;
    size_t op_index = 0;
    size_t hint_index = 0;
    while (op_index < ops.size()) {
      if (hint_index >= container_hints.size())
        YERL_INTERNAL_ERROR("internal error: entered unreachable code: Missing hint for op");
      const EventHint& h = container_hints[hint_index++];
      // Only these kinds may span several ops or end inside one; a hint of any other kind takes
      // exactly one whole op.
      const bool has_len =
          std::holds_alternative<hint::InsertText>(h) || std::holds_alternative<hint::DeleteText>(h) ||
          std::holds_alternative<hint::InsertList>(h) || std::holds_alternative<hint::DeleteList>(h);
      const uint64_t want = hint_atom_len(h);
      Group group;
      // An op can start a group longer than its hint when it merged with an op whose hint stayed
      // apart (two adjacent inserts with different styles); it is split like any later op.
      auto take = [&](uint64_t missing) {
        // Moves at most `missing` atoms from the current op into the group, so the group never
        // outgrows its hint.
        Op& op = ops[op_index];
        if (op.atom_len() > missing) {
          const uint32_t cut = static_cast<uint32_t>(missing);
          group.ops.push_back(op.slice(0, cut));
          // The rest stays in the same slot and `op_index` does not advance, so the next hint
          // starts with it. An op of 5 atoms under a hint of 3 gives the group 0..3 and leaves
          // 3..5.
          op = op.slice(cut, op.atom_len());
          group.len += cut;
        } else {
          // The length has to be read before the op is moved out.
          group.len += op.atom_len();
          group.ops.push_back(std::move(op));
          ++op_index;
        }
      };
      take(has_len ? want : ops[op_index].atom_len());
      while (has_len && group.len < want && op_index < ops.size()) take(want - group.len);
      // This fails when the container's ops run out before the hint is filled.
      if (has_len && group.len != want) YERL_INTERNAL_ERROR("assertion failed: Op/hint length mismatch");

      if (auto* ins = std::get_if<hint::InsertList>(&h)) {
        uint64_t inserted = 0;
        for (const Op& op : group.ops) {
          if (!op.content.is_list() || !op.content.list().is<ListInsert>()) {
            YERL_INTERNAL_ERROR("assertion failed: a list insert hint covers list inserts only");
          }
          const SliceRange slice = op.content.list().get<ListInsert>().slice;
          ListDiff delta;
          // Each op becomes a diff of its own, positioned in the list as the previous ones left
          // it: at pos 2, ops of 3 and 2 values retain 2 and then 5.
          delta.push_retain(ins->pos + inserted, ListDeltaMeta{});
          push_list_values(delta, arena.get_values(slice.start, slice.end), arena, false);
          inserted += slice.atom_len();
          out.push_back(wrap(idx, Diff(std::move(delta))));
        }
      } else if (!std::holds_alternative<hint::MarkEnd>(h)) {
        // A MarkEnd hint has used up its op above but adds no diff.
        out.push_back(wrap(idx, group_diff(h, group, idx, arena, change.id.peer, lamport)));
      }
      lamport += static_cast<Lamport>(group.len);
    }
  }
  return out;
}

}  // namespace yerl
