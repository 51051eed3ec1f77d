/*
 * Operations on a movable list branch on whether the handle is attached. A detached handle
 * forwards to its shared DetachedList, while an attached one reads the container's state through
 * the document and records edits as ops on a transaction. The plain edit methods open a
 * transaction and call their _with_txn counterpart, which checks the index against the length,
 * looks up op indexes and elements through with_list, and then calls apply_local_op. Ops carry op
 * indexes and event hints carry user indexes, so both have to be taken from the state before the
 * op that changes it.
 */
#include "engine/handler/movable_list_handler.h"

#include <utility>
#include <vector>

#include "engine/list/movable_list_state.h"

namespace yerl {

MovableListHandler MovableListHandler::new_detached() {
  return MovableListHandler(std::make_shared<DetachedList>(ContainerType::MovableList));
}

std::optional<MovableListHandler> MovableListHandler::from_handler(const Handler& handler) {
  if (!(handler.kind() == ContainerType::MovableList)) return std::nullopt;
  if (const BasicHandler* basic = handler.basic()) return MovableListHandler(*basic);
  // The cast shares ownership, so the new handle and the given one edit the same DetachedList.
  auto detached = std::dynamic_pointer_cast<DetachedList>(handler.detached());
  if (!detached) internal_error("assertion failed: a detached movable list holds a DetachedList");
  return MovableListHandler(std::move(detached));
}

// The constructors set exactly one of basic_ and detached_, which is why testing basic_ alone
// decides the form.
Handler MovableListHandler::to_handler() const { return basic_ ? Handler(*basic_) : Handler(detached_); }

vova::Result<const BasicHandler*, YerlError> MovableListHandler::inner_state() const {
  // The _with_txn methods call this after len(), which also answers for a detached list. A
  // detached handle with a bad index therefore reports the index first and the misuse second.
  if (!basic_) return vova::err(YerlError::MisuseDetachedContainer{"with_state"});
  return &*basic_;
}

template <class F>
auto MovableListHandler::with_list(F&& f) const {
  using R = std::invoke_result_t<F, MovableListState&>;
  // Dereferences basic_ unchecked, so callers go through inner_state first. It also creates the
  // container's state when there is none, which suits edits; get_cursor avoids it for that reason.
  return basic_->doc.with_state([&](DocState& state) -> vova::Result<R, YerlError> {
    VOVA_TRY(s, state.store().get_or_create_mut(basic_->idx));
    MovableListState* list = s->as_movable_list();
    if (!list) internal_error("assertion failed: a movable list handler's container holds its state");
    return f(*list);
  });
}

namespace {

// The slot holding the element at a user index below the length.
const MovableListItem& slot_at(const MovableListState& list, size_t user_index) {
  // The index must already be checked against the length, since a position without a slot or
  // without an element ends in internal_error. The returned reference points into the list's
  // state, so callers copy the id or element out of it before applying ops.
  std::optional<LeafIndex> leaf = list.leaf_at(user_index, true);
  const MovableListItem* item = leaf ? list.item(*leaf) : nullptr;
  if (!item || !item->pointed_by) internal_error("assertion failed: a visible position has a slot");
  return *item;
}

}  // namespace

vova::Result<size_t, YerlError> MovableListHandler::len() const {
  if (detached_) return detached_->size();
  return basic_->doc.with_state([&](DocState& state) { return state.store().list_len(basic_->idx); });
}

vova::Result<std::optional<YerlValue>, YerlError> MovableListHandler::get(size_t index) const {
  if (detached_) {
    std::optional<HandlerValue> item = detached_->at(index);
    return item ? std::optional<YerlValue>(item->to_value()) : std::nullopt;
  }
  return basic_->doc.with_state([&](DocState& state) { return state.store().list_get(basic_->idx, index); });
}

vova::Result<std::optional<HandlerValue>, YerlError> MovableListHandler::get_(size_t index) const {
  if (detached_) return detached_->at(index);
  VOVA_TRY(value, get(index));
  if (!value) return std::optional<HandlerValue>();
  return std::optional<HandlerValue>(value_to_handler_value(basic_->doc, std::move(*value)));
}

vova::Result<YerlValue, YerlError> MovableListHandler::get_value() const {
  if (detached_) return detached_->get_value();
  return basic_->get_value();
}

vova::Result<void, YerlError> MovableListHandler::insert(size_t pos, YerlValue value) const {
  if (detached_) {
    // Containers are refused as plain values here and enter through insert_container, which builds
    // the container value itself.
    VOVA_TRY_VOID(ensure_no_regular_container_value(value));
    return detached_->insert(pos, std::move(value));
  }
  return basic_->doc.with_txn([&](Transaction& txn) { return insert_with_txn(txn, pos, std::move(value)); });
}

vova::Result<void, YerlError> MovableListHandler::insert_with_txn(Transaction& txn, size_t pos,
                                                                  YerlValue value) const {
  VOVA_TRY(n, len());
  // A position equal to the length appends: with 3 elements, 3 is accepted and 4 is refused.
  if (pos > n) return vova::err(out_of_bound_error(pos, n));
  VOVA_TRY_VOID(ensure_no_regular_container_value(value));
  VOVA_TRY(basic, inner_state());
  // Slots left behind by moves count in op indexes. With one such slot ahead of user index 2, the
  // op index is 3 while the hint keeps 2.
  VOVA_TRY(op_index, with_list([&](MovableListState& list) { return list.user_to_op_index(pos); }));
  return txn.apply_local_op(basic->idx, RawListInsert{{std::move(value)}, static_cast<uint32_t>(op_index)},
                            hint::InsertList{1, pos}, basic->doc);
}

vova::Result<void, YerlError> MovableListHandler::del(size_t pos, size_t n) const {
  if (detached_) return detached_->remove(pos, n);
  return basic_->doc.with_txn([&](Transaction& txn) { return delete_with_txn(txn, pos, n); });
}

vova::Result<void, YerlError> MovableListHandler::delete_with_txn(Transaction& txn, size_t pos,
                                                                  size_t n) const {
  // Deleting nothing succeeds before the position or the attachment is looked at.
  if (n == 0) return {};
  const size_t end = saturating_end(pos, n);
  VOVA_TRY(len_now, len());
  // The error reports the end of the range, not its start: deleting 5 at position 2 of a list of 4
  // reports 7 against 4.
  if (end > len_now) return vova::err(out_of_bound_error(end, len_now));
  VOVA_TRY(basic, inner_state());
  // Slots and op positions against the list before any delete: each earlier delete of the batch
  // removes one slot in front of the next.
  VOVA_TRY(targets, with_list([&](MovableListState& list) {
             std::vector<std::pair<ID, size_t>> out;
             out.reserve(end - pos);
             for (size_t u = pos; u < end; ++u) {
               // Suppose user indexes 1, 2 and 3 sit at op indexes 1, 3 and 4. The recorded
               // positions are 1, 3-1=2 and 4-2=2, because each delete has pulled the later slots
               // one place forward by the time the next one applies.
               out.emplace_back(slot_at(list, u).id.id(), list.user_to_op_index(u) - (u - pos));
             }
             return out;
           }));
  for (const auto& [id, op_pos] : targets) {
    const DeleteSpan span{static_cast<int64_t>(op_pos), 1};
    // The hint stays at pos for the whole batch, since the next visible element slides there after
    // each delete. An error stops the loop with the earlier deletes already handed to the
    // transaction.
    VOVA_TRY_VOID(txn.apply_local_op(basic->idx, InnerListOp(ListDelete{DeleteSpanWithId{id, span}}),
                                     hint::DeleteList{DeleteSpan{static_cast<int64_t>(pos), 1}}, basic->doc));
  }
  return {};
}

vova::Result<void, YerlError> MovableListHandler::move_element(size_t from, size_t to) const {
  if (detached_) return detached_->move(from, to);
  return basic_->doc.with_txn([&](Transaction& txn) { return move_with_txn(txn, from, to); });
}

vova::Result<void, YerlError> MovableListHandler::move_with_txn(Transaction& txn, size_t from,
                                                                size_t to) const {
  // Equal indexes record nothing, and this is decided before either is compared with the length.
  if (from == to) return {};
  VOVA_TRY(n, len());
  if (from >= n) return vova::err(out_of_bound_error(from, n));
  // Unlike an insert position, the target may not equal the length: it is the element's final
  // index, and the move adds no element.
  if (to >= n) return vova::err(out_of_bound_error(to, n));
  VOVA_TRY(basic, inner_state());
  struct Found {
    IdLp elem;
    YerlValue value;
    size_t from_op = 0;
    size_t to_op = 0;
  };
  VOVA_TRY(found, with_list([&](MovableListState& list) {
             const IdLp elem = *slot_at(list, from).pointed_by;
             const MovableListElement* e = list.element(elem);
             if (!e) internal_error("assertion failed: a slot's element is in the element map");
             // The value is copied out for the event hint, and both op indexes describe the list
             // as it is before the move.
             return Found{elem, e->value, list.user_to_op_index(from), list.user_to_op_index(to)};
           }));
  ListMove op{static_cast<uint32_t>(found.from_op), found.elem, static_cast<uint32_t>(found.to_op)};
  hint::Move h{std::move(found.value), static_cast<uint32_t>(from), static_cast<uint32_t>(to)};
  return txn.apply_local_op(basic->idx, InnerListOp(op), std::move(h), basic->doc);
}

vova::Result<void, YerlError> MovableListHandler::set(size_t pos, YerlValue value) const {
  if (detached_) {
    VOVA_TRY_VOID(ensure_no_regular_container_value(value));
    return detached_->set(pos, std::move(value));
  }
  return basic_->doc.with_txn([&](Transaction& txn) { return set_with_txn(txn, pos, std::move(value)); });
}

vova::Result<void, YerlError> MovableListHandler::set_with_txn(Transaction& txn, size_t pos,
                                                               YerlValue value) const {
  VOVA_TRY(n, len());
  if (pos >= n) return vova::err(out_of_bound_error(pos, n));
  VOVA_TRY_VOID(ensure_no_regular_container_value(value));
  VOVA_TRY(basic, inner_state());
  VOVA_TRY(found, with_list([&](MovableListState& list) {
             const IdLp elem = *slot_at(list, pos).pointed_by;
             const MovableListElement* e = list.element(elem);
             if (!e) internal_error("assertion failed: a slot's element is in the element map");
             // The comparison runs while the state is at hand; the new value is only borrowed here
             // and moved later.
             return std::make_pair(elem, e->value.eq(value));
           }));
  if (found.second) return {};
  // The hint takes its copy before the next statement moves the value into the op.
  hint::SetList h{pos, value};
  return txn.apply_local_op(basic->idx, InnerListOp(ListSet{found.first, std::move(value)}), std::move(h),
                            basic->doc);
}

vova::Result<Handler, YerlError> MovableListHandler::insert_container(size_t pos,
                                                                      const Handler& child) const {
  if (detached_) {
    VOVA_TRY_VOID(detached_->insert(pos, child));
    // A detached parent hands back the given child itself, whereas the attached path returns the
    // handler that attach produces.
    return child;
  }
  return basic_->doc.with_txn([&](Transaction& txn) { return insert_container_with_txn(txn, pos, child); });
}

vova::Result<Handler, YerlError> MovableListHandler::insert_container_with_txn(Transaction& txn, size_t pos,
                                                                               const Handler& child) const {
  VOVA_TRY(n, len());
  if (pos > n) return vova::err(out_of_bound_error(pos, n));
  VOVA_TRY(basic, inner_state());
  VOVA_TRY(op_index, with_list([&](MovableListState& list) { return list.user_to_op_index(pos); }));
  // The child is named after the op that places it.
  const ContainerID child_id = ContainerID::new_normal(ID(txn.peer(), txn.next_counter()), child.kind());
  VOVA_TRY_VOID(txn.apply_local_op(
      basic->idx, RawListInsert{{YerlValue::container(child_id)}, static_cast<uint32_t>(op_index)},
      hint::InsertList{1, pos}, basic->doc));
  // The op that places the child is recorded first, and only then is the child's content attached
  // under the new id.
  return child.attach(txn, *basic, child_id);
}

vova::Result<std::optional<TextCursor>, YerlError> MovableListHandler::get_cursor(
    size_t pos, TextCursor::Side side) const {
  if (detached_) return std::optional<TextCursor>();
  VOVA_TRY(found,
           basic_->doc.with_state(
               [&](DocState& state) -> vova::Result<std::pair<std::optional<ID>, size_t>, YerlError> {
                 VOVA_TRY(s, state.store().get_decoded_state(basic_->idx));
                 // A list nobody wrote is empty; reading it creates no state.
                 if (!s) return std::make_pair(std::optional<ID>(), size_t{0});
                 const MovableListState* list = s->as_movable_list();
                 if (!list)
                   internal_error("assertion failed: a movable list handler's container holds its state");
                 std::optional<ID> id;
                 // A position at or past the end has no slot and so no id; the length is returned
                 // with it so that sequence_cursor can still place the cursor.
                 if (pos < list->len()) id = slot_at(*list, pos).id.id();
                 return std::make_pair(id, list->len());
               }));
  return sequence_cursor(found.first, found.second, basic_->id, pos, side);
}

vova::Result<Handler, YerlError> MovableListHandler::copy_into(Transaction& txn, const BasicHandler& parent,
                                                               const ContainerID& id) const {
  // Requires an attached handle, because basic_ is dereferenced without a check.
  return copy_attached_list(txn, *basic_, parent, id);
}

std::string MovableListHandler::debug_string() const {
  return basic_ ? "MovableListHandler " + to_string(basic_->id) : std::string("MovableListHandler Detached");
}

}  // namespace yerl
