/*
 * Implements lists in two forms: DetachedList keeps its items in a vector behind mu_, and
 * ListHandler passes calls to it when detached or turns changes into transaction ops when
 * attached. Attached changes open a transaction through with_txn and go on to the *_with_txn
 * methods, which check the range against the current length before recording. Placing a child
 * records the list insert first and then attaches the child's content under the id taken from that
 * insert. Attaching a detached list and copying an attached one meet in copy_list_items, which
 * inserts item by item and reaches nested children the same way.
 */
#include "engine/handler/list_handler.h"

#include <limits>
#include <utility>

#include "engine/handler/movable_list_handler.h"
#include "engine/list/list_state.h"

namespace yerl {

YerlError out_of_bound_error(uint64_t pos, uint64_t len, SourcePos where) {
  return YerlError::OutOfBound{pos, len, out_of_bound_info(where)};
}

size_t saturating_end(size_t pos, size_t len) {
  // Unsigned overflow wraps, so a sum below `pos` means it ran over: pos 5 with the largest len
  // wraps to 4 and gives the maximum instead. The callers' checks against the list length then
  // refuse it.
  return pos + len < pos ? std::numeric_limits<size_t>::max() : pos + len;
}

// The target must start empty: `i` is both the source index and the insert position, and it is in
// range because the i items before it are already in. Each insert reads the length again, and a
// failure stops the copy with the earlier ops left in `txn`.
vova::Result<void, YerlError> copy_list_items(Transaction& txn, const BasicHandler& target,
                                              const std::vector<HandlerValue>& items) {
  const bool movable = target.id.container_type() == ContainerType::MovableList;
  for (size_t i = 0; i < items.size(); ++i) {
    const Handler* child = items[i].handler();
    if (movable) {
      MovableListHandler list(target);
      if (child) {
        VOVA_TRY_VOID(list.insert_container_with_txn(txn, i, *child));
      } else {
        VOVA_TRY_VOID(list.insert_with_txn(txn, i, *items[i].value()));
      }
    } else {
      ListHandler list(target);
      if (child) {
        VOVA_TRY_VOID(list.insert_container_with_txn(txn, i, *child));
      } else {
        VOVA_TRY_VOID(list.insert_with_txn(txn, i, *items[i].value()));
      }
    }
  }
  return {};
}

vova::Result<Handler, YerlError> copy_attached_list(Transaction& txn, const BasicHandler& source,
                                                    const BasicHandler& parent, const ContainerID& id) {
  VOVA_TRY(value, source.get_value());
  const YerlListValue* list = value.as_list();
  if (!list) internal_error("assertion failed: a list's value is a list");
  std::vector<HandlerValue> items;
  items.reserve(list->size());
  // All items are gathered before the first op is recorded, so the copy works from one reading of
  // the source. Children are looked up in source.doc, where their ids belong, while the target is
  // registered in parent.doc.
  for (const YerlValue& v : list->items()) items.push_back(value_to_handler_value(source.doc, v));
  BasicHandler target = BasicHandler::new_attached(id, parent.doc);
  VOVA_TRY_VOID(copy_list_items(txn, target, items));
  return Handler(std::move(target));
}

std::optional<TextCursor> sequence_cursor(std::optional<ID> id, size_t len, const ContainerID& container,
                                          size_t pos, TextCursor::Side side) {
  if (len == 0) {
    // With no item to be in the middle of, Middle turns into Left; the other sides are kept.
    const TextCursor::Side edge = side == TextCursor::Side::Middle ? TextCursor::Side::Left : side;
    return TextCursor{std::nullopt, container, edge, 0};
  }
  // A position at or past the end is clamped: pos 7 in a list of 3 gives the right side at 3, with
  // no item id.
  if (pos >= len) return TextCursor{std::nullopt, container, TextCursor::Side::Right, len};
  // Inside the list a cursor needs an item id to hold on to.
  if (!id) return std::nullopt;
  return TextCursor{id, container, side, pos};
}

DetachedList::DetachedList(ContainerType kind) : kind_(kind) {
  if (!(kind == ContainerType::List) && !(kind == ContainerType::MovableList))
    internal_error("assertion failed: a detached list is a list or a movable list");
}

YerlValue DetachedList::get_value() const {
  // mu_ stays held while the children are read, and a detached child list takes its own lock. A
  // list that held itself would wait here on a lock it already has, which is why insert and set
  // check for that first.
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<YerlValue> out;
  out.reserve(items_.size());
  for (const HandlerValue& item : items_) {
    if (const Handler* child = item.handler()) {
      auto value = child->get_value();
      // A child whose read fails is shown as its kind's default value, as this method has no way
      // to return an error.
      out.push_back(value ? std::move(*value) : container_default_value(child->kind()));
    } else {
      out.push_back(*item.value());
    }
  }
  return YerlValue::list(std::move(out));
}

vova::Result<Handler, YerlError> DetachedList::attach(Transaction& txn, const BasicHandler& parent,
                                                      const ContainerID& id) {
  std::lock_guard<std::mutex> lock(mu_);
  BasicHandler target = BasicHandler::new_attached(id, parent.doc);
  // items_ is used directly because size() and at() would lock mu_ again, which std::mutex does
  // not allow. attached_ is written after the copy succeeds, so a failure keeps the previous
  // handler.
  VOVA_TRY_VOID(copy_list_items(txn, target, items_));
  attached_ = target;
  return Handler(std::move(target));
}

size_t DetachedList::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return items_.size();
}

std::optional<HandlerValue> DetachedList::at(size_t index) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (index >= items_.size()) return std::nullopt;
  return items_[index];
}

std::vector<std::shared_ptr<DetachedContent>> DetachedList::detached_children() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::shared_ptr<DetachedContent>> out;
  for (const HandlerValue& item : items_) {
    // Attached children are left out, since they have no detached content to walk.
    if (const Handler* child = item.handler(); child && child->detached()) out.push_back(child->detached());
  }
  return out;
}

vova::Result<void, YerlError> DetachedList::insert(size_t pos, HandlerValue item, SourcePos where) {
  // The walk locks the contents it looks into, so it runs before mu_ is taken here.
  if (const Handler* child = item.handler()) VOVA_TRY_VOID(ensure_not_held_by_itself(*this, *child));
  std::lock_guard<std::mutex> lock(mu_);
  // `pos` may equal the size, which appends.
  if (pos > items_.size()) return vova::err(out_of_bound_error(pos, items_.size(), where));
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
  return {};
}

vova::Result<void, YerlError> DetachedList::remove(size_t pos, size_t len) {
  std::lock_guard<std::mutex> lock(mu_);
  const size_t end = saturating_end(pos, len);
  // The error names the end of the range, not its start: removing 3 at 2 from a list of 4 reports
  // 5.
  if (end > items_.size()) return vova::err(out_of_bound_error(end, items_.size()));
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos),
               items_.begin() + static_cast<std::ptrdiff_t>(end));
  return {};
}

vova::Result<void, YerlError> DetachedList::move(size_t from, size_t to) {
  std::lock_guard<std::mutex> lock(mu_);
  if (from >= items_.size()) return vova::err(out_of_bound_error(from, items_.size()));
  if (to >= items_.size()) return vova::err(out_of_bound_error(to, items_.size()));
  // `to` is the index the item has afterwards: moving 0 to 2 in [a, b, c, d] erases to [b, c, d]
  // and inserts to [b, c, a, d]. The checks use the size before the erase, so `to` is at most the
  // shortened size, where inserting is still valid.
  HandlerValue item = std::move(items_[from]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(from));
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
  return {};
}

vova::Result<void, YerlError> DetachedList::set(size_t pos, HandlerValue item) {
  if (const Handler* child = item.handler()) VOVA_TRY_VOID(ensure_not_held_by_itself(*this, *child));
  std::lock_guard<std::mutex> lock(mu_);
  // Unlike insert, the end is refused, as there is no item there to replace.
  if (pos >= items_.size()) return vova::err(out_of_bound_error(pos, items_.size()));
  items_[pos] = std::move(item);
  return {};
}

ListHandler ListHandler::new_detached() {
  return ListHandler(std::make_shared<DetachedList>(ContainerType::List));
}

std::optional<ListHandler> ListHandler::from_handler(const Handler& handler) {
  // The kind decides, not the cast below: a detached movable list also holds a DetachedList.
  if (!(handler.kind() == ContainerType::List)) return std::nullopt;
  if (const BasicHandler* basic = handler.basic()) return ListHandler(*basic);
  auto detached = std::dynamic_pointer_cast<DetachedList>(handler.detached());
  if (!detached) internal_error("assertion failed: a detached list holds a DetachedList");
  return ListHandler(std::move(detached));
}

Handler ListHandler::to_handler() const { return basic_ ? Handler(*basic_) : Handler(detached_); }

template <class F>
auto ListHandler::with_list(F&& f) const {
  using R = std::invoke_result_t<F, ListState&>;
  return basic_->doc.with_state([&](DocState& state) -> vova::Result<R, YerlError> {
    // Creates the list state when the container has none yet; get_cursor avoids this by reading
    // the decoded state instead.
    VOVA_TRY(s, state.store().get_or_create_mut(basic_->idx));
    ListState* list = s->as_list();
    if (!list) internal_error("assertion failed: a list handler's container holds a list state");
    return f(*list);
  });
}

vova::Result<size_t, YerlError> ListHandler::len() const {
  if (detached_) return detached_->size();
  return basic_->doc.with_state([&](DocState& state) { return state.store().list_len(basic_->idx); });
}

vova::Result<std::optional<YerlValue>, YerlError> ListHandler::get(size_t index) const {
  if (detached_) {
    std::optional<HandlerValue> item = detached_->at(index);
    // A detached child shows as a container value with the placeholder id; get_ gives its handler
    // instead.
    return item ? std::optional<YerlValue>(item->to_value()) : std::nullopt;
  }
  return basic_->doc.with_state([&](DocState& state) { return state.store().list_get(basic_->idx, index); });
}

vova::Result<std::optional<HandlerValue>, YerlError> ListHandler::get_(size_t index) const {
  if (detached_) return detached_->at(index);
  VOVA_TRY(value, get(index));
  if (!value) return std::optional<HandlerValue>();
  return std::optional<HandlerValue>(value_to_handler_value(basic_->doc, std::move(*value)));
}

vova::Result<YerlValue, YerlError> ListHandler::get_value() const {
  if (detached_) return detached_->get_value();
  return basic_->get_value();
}

vova::Result<void, YerlError> ListHandler::insert(size_t pos, YerlValue value) const {
  if (detached_) {
    // DetachedList::insert takes any HandlerValue, so a container value has to be refused here.
    VOVA_TRY_VOID(ensure_no_regular_container_value(value));
    return detached_->insert(pos, std::move(value));
  }
  return basic_->doc.with_txn([&](Transaction& txn) { return insert_with_txn(txn, pos, std::move(value)); });
}

vova::Result<void, YerlError> ListHandler::insert_with_txn(Transaction& txn, size_t pos,
                                                           YerlValue value) const {
  // len() also works for a detached list, so a position past its end is reported before the
  // missing container is.
  VOVA_TRY(n, len());
  if (pos > n) return vova::err(out_of_bound_error(pos, n));
  if (!basic_) return vova::err(YerlError::MisuseDetachedContainer{"inner_state"});
  VOVA_TRY_VOID(ensure_no_regular_container_value(value));
  hint::InsertList h{1, pos};
  return txn.apply_local_op(basic_->idx, RawListInsert{{std::move(value)}, static_cast<uint32_t>(pos)}, h,
                            basic_->doc);
}

vova::Result<void, YerlError> ListHandler::del(size_t pos, size_t n) const {
  if (detached_) return detached_->remove(pos, n);
  return basic_->doc.with_txn([&](Transaction& txn) { return delete_with_txn(txn, pos, n); });
}

vova::Result<void, YerlError> ListHandler::delete_with_txn(Transaction& txn, size_t pos, size_t n) const {
  // Comes before the range check, so deleting nothing succeeds at any position.
  if (n == 0) return {};
  const size_t end = saturating_end(pos, n);
  VOVA_TRY(len_now, len());
  if (end > len_now) return vova::err(out_of_bound_error(end, len_now));
  if (!basic_) return vova::err(YerlError::MisuseDetachedContainer{"inner_state"});
  // The ids are collected before the first delete, while the positions still match. The range
  // check above is what allows list.get(i) to be used without a null check.
  VOVA_TRY(ids, with_list([&](ListState& list) {
             std::vector<ID> out;
             out.reserve(end - pos);
             for (size_t i = pos; i < end; ++i) out.push_back(list.get(i)->id.id());
             return out;
           }));
  // Each delete shifts the rest down, so every one is at pos.
  const DeleteSpan span{static_cast<int64_t>(pos), 1};
  // Deleting 2 at 1 from [a, b, c, d] collects the ids of b and c; removing b leaves [a, c, d],
  // with c now at 1.
  for (const ID& id : ids) {
    VOVA_TRY_VOID(txn.apply_local_op(basic_->idx, InnerListOp(ListDelete{DeleteSpanWithId{id, span}}),
                                     hint::DeleteList{span}, basic_->doc));
  }
  return {};
}

vova::Result<Handler, YerlError> ListHandler::insert_container(size_t pos, const Handler& child) const {
  if (detached_) {
    // The list stores a copy of the handler; if the child is detached, the one returned shares its
    // content, so later changes through it show in the list.
    VOVA_TRY_VOID(detached_->insert(pos, child));
    return child;
  }
  return basic_->doc.with_txn([&](Transaction& txn) { return insert_container_with_txn(txn, pos, child); });
}

vova::Result<Handler, YerlError> ListHandler::insert_container_with_txn(Transaction& txn, size_t pos,
                                                                        const Handler& child) const {
  VOVA_TRY(n, len());
  if (pos > n) return vova::err(out_of_bound_error(pos, n));
  if (!basic_) return vova::err(YerlError::MisuseDetachedContainer{"inner_state"});
  // The child is named after the op that places it.
  const ContainerID child_id = ContainerID::new_normal(ID(txn.peer(), txn.next_counter()), child.kind());
  // The counter in child_id was read before this op, and nothing may be recorded in between: if
  // the next counter is 12, this insert takes 12 and the child's id carries it.
  VOVA_TRY_VOID(txn.apply_local_op(
      basic_->idx, RawListInsert{{YerlValue::container(child_id)}, static_cast<uint32_t>(pos)},
      hint::InsertList{1, pos}, basic_->doc));
  // Runs after the insert, so the child's own ops follow the op that creates it. A failure here
  // leaves the insert in the transaction.
  return child.attach(txn, *basic_, child_id);
}

vova::Result<std::optional<TextCursor>, YerlError> ListHandler::get_cursor(size_t pos,
                                                                           TextCursor::Side side) const {
  if (detached_) return std::optional<TextCursor>();
  // The item id and the length come from one visit to the state, so they belong together.
  VOVA_TRY(found, basic_->doc.with_state(
                      [&](DocState& state) -> vova::Result<std::pair<std::optional<ID>, size_t>, YerlError> {
                        VOVA_TRY(s, state.store().get_decoded_state(basic_->idx));
                        // A list nobody wrote is empty; reading it creates no state.
                        if (!s) return std::make_pair(std::optional<ID>(), size_t{0});
                        const ListState* list = s->as_list();
                        if (!list)
                          internal_error("assertion failed: a list handler's container holds a list state");
                        const ListItem* item = list->get(pos);
                        return std::make_pair(item ? std::optional<ID>(item->id.id()) : std::nullopt,
                                              list->len());
                      }));
  return sequence_cursor(found.first, found.second, basic_->id, pos, side);
}

vova::Result<Handler, YerlError> ListHandler::copy_into(Transaction& txn, const BasicHandler& parent,
                                                        const ContainerID& id) const {
  // Needs an attached handler, as basic_ is read without a check.
  return copy_attached_list(txn, *basic_, parent, id);
}

std::string ListHandler::debug_string() const {
  return basic_ ? "ListHandler " + to_string(basic_->id) : std::string("ListHandler Detached");
}

}  // namespace yerl
