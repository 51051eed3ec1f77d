/*
 * Undoes a span of one peer's ops by writing their inverse as new edits. undo_internal commits
 * what is pending, has undo_diff move the document through its history to build the inverse,
 * returns to the latest version and only then lets apply_diff write through the handlers. A
 * ContainerRemap runs through all of it: containers and tree nodes that come back under new ids
 * are recorded there, so later diffs and later undo steps that name the old ids still find them.
 */
#include "engine/undo/undo_apply.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/change/change.h"
#include "engine/change/changes_block.h"
#include "engine/handler/counter_handler.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/movable_list_handler.h"
#include "engine/handler/text_handler.h"
#include "engine/handler/tree_handler.h"

namespace yerl {

// Chains arise when a container is re-created more than once: with A to B and B to C, A resolves
// to C. An id that maps to itself leaves followed false, just like an id without an entry.
ContainerID follow_remap(const ContainerRemap& remap, ContainerID id, bool* followed) {
  if (followed) *followed = false;
  // A mergeable child brought back stands for itself: its entry ends the chain.
  for (auto it = remap.find(id); it != remap.end() && !(it->second == id); it = remap.find(id)) {
    id = it->second;
    if (followed) *followed = true;
  }
  return id;
}

std::vector<UndoPiece> pieces_of(const YerlDoc& doc, const IdSpan& span) {
  // split_span asks for the change around an id and gets its counter range and deps. The values
  // are copied out while the op log lock is held, because change refers into what the log handed
  // back.
  return split_span(span, [&](ID id) {
    auto oplog = doc.inner()->oplog.lock();
    auto found = oplog->get_change(id);
    if (!found) YERL_INTERNAL_ERROR("an undo step names ops the op log does not hold");
    const Change& change = found->first->changes()[found->second];
    return UndoNode{change.id.counter, change.ctr_end(), change.deps};
  });
}

std::vector<TextDelta> to_text_delta(const EventTextDelta& delta) {
  std::vector<TextDelta> out;
  auto attributes = [](const TextMeta& meta) -> std::optional<StyleAttributes> {
    // Empty styles become no attributes at all, so a plain retain asks for no style change.
    if (meta.empty()) return std::nullopt;
    StyleAttributes attrs;
    for (const auto& [key, value] : meta.styles) attrs.emplace(std::string(key.as_str()), value);
    return attrs;
  };
  for (const auto& item : delta) {
    if (item.is_retain()) {
      out.push_back(TextDelta::retain(item.len, attributes(item.attr)));
      continue;
    }
    // One item can both insert and delete. The insert goes first, so the delete that follows
    // applies to the old text behind it.
    if (item.value_len() > 0) {
      out.push_back(TextDelta::insert_text(std::string(item.value.as_str()), attributes(item.attr)));
    }
    if (item.del > 0) out.push_back(TextDelta::remove(item.del));
  }
  return out;
}

namespace {

// Joins `then`, applied after `first`, into `first`. Map writes of `then` win whatever their
// stamps: the inverse of an earlier piece must restore the older value over a later piece's.
void compose_in_sequence(DiffBatch& first, const DiffBatch& then) {
  for (const ContainerID& id : then.containers) {
    // Each listed container must have a diff; new ones are added to both the list and the map
    // below to keep that true for the result.
    const Diff& next = then.diffs.at(id);
    auto it = first.diffs.find(id);
    if (it == first.diffs.end()) {
      first.diffs.emplace(id, next);
      first.containers.push_back(id);
    } else if (ResolvedMapDelta* map = it->second.as_map(); map && next.as_map()) {
      // If the later piece's inverse sets a key back to b and the earlier piece's inverse sets it
      // back to a, the result has to be a, the value before both pieces.
      for (const auto& [key, value] : next.as_map()->updated) map->updated.insert_or_assign(key, value);
    } else {
      it->second.compose_ref(next);
    }
  }
}

vova::Result<void, YerlError> invalid_diff(const char* kind) {
  return vova::err(YerlError::decode_error(std::string("Invalid diff type for ") + kind + " container"));
}

// A new, empty container of the kind `old` had, standing in for it from now on.
vova::Result<Handler, YerlError> fresh_like(const ContainerID& old) {
  std::optional<Handler> fresh = Handler::new_detached(old.container_type());
  if (!fresh) return vova::err(YerlError::ArgErr{"a container of an unknown kind cannot be created"});
  return std::move(*fresh);
}

// Empties the container through its handler, in the open transaction.
vova::Result<void, YerlError> empty_container(const YerlDoc& doc, UndoHistory& history,
                                              const ContainerID& id) {
  BasicHandler basic = BasicHandler::new_attached(id, doc);
  switch (id.container_type().kind()) {
    case ContainerType::Kind::Map: {
      MapHandler map(std::move(basic));
      VOVA_TRY(value, map.get_value());
      if (const YerlMapValue* entries = value.as_map()) {
        // The loop runs over the value read beforehand while the deletes go to the map itself.
        for (const auto& entry : entries->entries()) VOVA_TRY_VOID(map.del(entry.first));
      }
      return {};
    }
    case ContainerType::Kind::List: {
      ListHandler list(std::move(basic));
      VOVA_TRY(n, list.len());
      return list.del(0, n);
    }
    case ContainerType::Kind::MovableList: {
      MovableListHandler list(std::move(basic));
      VOVA_TRY(n, list.len());
      return list.del(0, n);
    }
    case ContainerType::Kind::Text: {
      VOVA_TRY(n, TextHandler(std::move(basic)).len_unicode());
      if (n == 0) return {};
      return history.apply_text_delta(id, {TextDelta::remove(n)});
    }
    case ContainerType::Kind::Tree: {
      TreeHandler tree(std::move(basic));
      // Deleting the root-level nodes is enough, since a deleted node takes its subtree along. The
      // ids are a list read before the first delete.
      for (TreeID node : tree.children(TreeParentId::root()).value_or(std::vector<TreeID>{}))
        VOVA_TRY_VOID(tree.del(node));
      return {};
    }
    case ContainerType::Kind::Counter: {
      CounterHandler counter(std::move(basic));
      VOVA_TRY(value, counter.get_value());
      // A counter has no reset, so it is brought to zero by adding the negated value: 2.5 gets an
      // increment of -2.5. At zero no op is written.
      if (const double* v = value.as_double(); v && *v != 0) return counter.increment(-*v);
      return {};
    }
    case ContainerType::Kind::Unknown:
      return {};
  }
  return {};
}

vova::Result<void, YerlError> apply_map(const YerlDoc& doc, UndoHistory& history, const ContainerID& id,
                                        const ResolvedMapDelta& delta, ContainerRemap& remap) {
  MapHandler map(BasicHandler::new_attached(id, doc));
  // A key without a value is a deletion. A child container is only put in place here; its content
  // arrives with its own diff in the batch, which finds the child through the remap.
  for (const auto& [key, update] : delta.updated) {
    const std::string_view k = key.as_str();
    if (!update.value) {
      VOVA_TRY_VOID(map.del(k));
    } else if (const ContainerID* old_child = update.value->handler_id()) {
      VOVA_TRY(child, map.insert_container_for_diff(k, *old_child, remap));
      // A mergeable child comes back holding what it held when it went, and whatever other peers
      // wrote into it since; the diff gives its whole content, so it starts again from empty.
      if (old_child->is_mergeable()) VOVA_TRY_VOID(empty_container(doc, history, child));
    } else {
      VOVA_TRY_VOID(map.insert(k, *update.value->value()));
    }
  }
  return {};
}

vova::Result<void, YerlError> apply_list(const YerlDoc& doc, const ContainerID& id, const ListDiff& delta,
                                         ContainerRemap& remap) {
  ListHandler list(BasicHandler::new_attached(id, doc));
  // Counts positions in the list as already edited. For retain 2, then an item that deletes 1 and
  // inserts two values, the delete and the first insert happen at 2, the second insert at 3, and
  // the next item starts at 4.
  size_t index = 0;
  for (const auto& item : delta) {
    if (item.is_retain()) {
      index += item.len;
      continue;
    }
    if (item.del > 0) VOVA_TRY_VOID(list.del(index, item.del));
    for (const ValueOrHandler& value : item.value) {
      if (const ContainerID* old_child = value.handler_id()) {
        VOVA_TRY(fresh, fresh_like(*old_child));
        VOVA_TRY(child, list.insert_container(index, fresh));
        // Recorded under the id of the attached child, so that the old child's own diff is applied
        // to the new one.
        remap.insert_or_assign(*old_child, child.id());
      } else {
        VOVA_TRY_VOID(list.insert(index, *value.value()));
      }
      ++index;
    }
  }
  return {};
}

// A node's metadata map stands for the node in the remap.
TreeParentId remapped_parent(const TreeParentId& parent, const ContainerRemap& remap) {
  // The root level and the deleted root have no metadata map and stand for themselves.
  if (parent.kind != TreeParentId::Kind::Node) return parent;
  return TreeParentId::of_node(follow_tree_remap(parent.node, remap));
}

// Puts `target` under `parent` at `position`: moved when it is alive, else created anew under a
// fresh id that the remap records.
vova::Result<void, YerlError> place_node(const TreeHandler& tree, TreeID target, const TreeParentId& parent,
                                         const TreePosition& position, uint32_t index,
                                         ContainerRemap& remap) {
  const FractionalIndex key = position ? FractionalIndex::from_bytes(*position) : FractionalIndex();
  // lies_under_deleted is asked only about a node the tree knows. A node that is alive keeps its
  // id and is moved, so nothing enters the remap.
  if (!tree.lacks_node(target)) {
    VOVA_TRY(deleted, tree.lies_under_deleted(target));
    if (!deleted) {
      VOVA_TRY_VOID(tree.move_for_apply_diff(parent, key, target));
      return {};
    }
  }
  size_t at = index;
  if (position) {
    VOVA_TRY(stamp, tree.next_idlp());
    // The key decides the slot among the siblings as they are now, because the recorded index may
    // be out of date. create receives only that slot, not the key.
    at = tree.index_for_position(parent, NodePosition{key, stamp}).value_or(0);
  } else {
    // Without a key the recorded index is used, capped at the end: index 5 among 2 siblings
    // becomes 2.
    at = std::min<size_t>(at, tree.children(parent).value_or(std::vector<TreeID>{}).size());
  }
  VOVA_TRY(node, tree.create(parent, at));
  remap.insert_or_assign(tree_meta_container(target), tree_meta_container(node));
  return {};
}

vova::Result<void, YerlError> apply_tree(const YerlDoc& doc, const ContainerID& id, const TreeDiff& diff,
                                         ContainerRemap& remap) {
  TreeHandler tree(BasicHandler::new_attached(id, doc));
  for (const TreeDiffItem& item : diff.diff) {
    // Resolved anew for each item, since an earlier item may just have re-created this node or its
    // parent under a fresh id. Parents therefore have to come before their children in the diff.
    const TreeID target = follow_tree_remap(item.target, remap);
    if (const auto* create = std::get_if<TreeCreate>(&item.action)) {
      VOVA_TRY_VOID(place_node(tree, target, remapped_parent(create->parent, remap), create->position,
                               create->index, remap));
    } else if (const auto* move = std::get_if<TreeMove>(&item.action)) {
      VOVA_TRY_VOID(
          place_node(tree, target, remapped_parent(move->parent, remap), move->position, move->index, remap));
    } else if (!tree.lacks_node(target)) {
      VOVA_TRY(deleted, tree.lies_under_deleted(target));
      if (!deleted) VOVA_TRY_VOID(tree.del(target));
    }
  }
  return {};
}

vova::Result<void, YerlError> apply_one(YerlDoc& doc, UndoHistory& history, const ContainerID& id,
                                        const Diff& diff, ContainerRemap& remap) {
  // The container's kind picks the handler and the diff must be of the matching type, or the
  // result is a decode error. An unknown kind is skipped as a success.
  switch (id.container_type().kind()) {
    case ContainerType::Kind::Map:
      if (const ResolvedMapDelta* map = diff.as_map()) return apply_map(doc, history, id, *map, remap);
      return invalid_diff("map");
    case ContainerType::Kind::Text:
      if (const EventTextDelta* text = diff.as_text())
        return history.apply_text_delta(id, to_text_delta(*text));
      return invalid_diff("text");
    case ContainerType::Kind::List:
      if (const ListDiff* list = diff.as_list()) return apply_list(doc, id, *list, remap);
      return invalid_diff("list");
    case ContainerType::Kind::MovableList:
      if (const ListDiff* list = diff.as_list())
        return MovableListHandler(BasicHandler::new_attached(id, doc)).apply_delta(*list, remap);
      return invalid_diff("movable list");
    case ContainerType::Kind::Tree:
      if (const TreeDiff* tree = diff.as_tree()) return apply_tree(doc, id, *tree, remap);
      return invalid_diff("tree");
    case ContainerType::Kind::Counter:
      if (const double* by = diff.as_counter())
        return CounterHandler(BasicHandler::new_attached(id, doc)).increment(*by);
      return invalid_diff("counter");
    case ContainerType::Kind::Unknown:
      return {};
  }
  return {};
}

}  // namespace

vova::Result<void, YerlError> apply_diff(YerlDoc& doc, UndoHistory& history, DiffBatch diff,
                                         ContainerRemap& remap, bool skip_unreachable) {
  if (!doc.can_edit()) return vova::err(YerlError::EditWhenDetached{});
  vova::Result<void, YerlError> result;
  std::vector<ContainerID> missing;
  // The batch order matters: a parent's diff has to run before its child's, because it puts the
  // child's new id into the remap that the child's lookup reads.
  for (const ContainerID& original : diff.containers) {
    auto it = diff.diffs.find(original);
    if (it == diff.diffs.end()) YERL_INTERNAL_ERROR("a diff batch lists a container it has no diff for");
    Diff d = std::move(it->second);
    bool remapped = false;
    const ContainerID id = follow_remap(remap, original, &remapped);
    // An id the arena has not seen may still belong to a container in the state, so the state is
    // asked before the id counts as missing. Missing ones are collected and the other containers
    // are still applied.
    if (id.is_normal() && !doc.arena().id_to_idx(id)) {
      const bool known = doc.with_state([&](DocState& state) {
        if (!state.does_container_exist(id)) return false;
        return static_cast<bool>(state.store().ensure_container(id));
      });
      if (!known) {
        missing.push_back(id);
        continue;
      }
    }
    // A container reached through the remap is exempt from this check. For the others, a failed
    // liveness query counts as not alive and the diff is dropped silently.
    if (skip_unreachable && !remapped) {
      const bool alive = doc.with_state([&](DocState& state) {
        auto a = state.is_container_alive(id);
        return a && *a;
      });
      if (!alive) continue;
    }
    if (!doc.has_container(id)) return vova::err(YerlError::containers_not_found({id}));
    auto applied = apply_one(doc, history, id, d, remap);
    // A failing container does not stop the rest. When several fail the last error is returned,
    // and missing containers take precedence over it below.
    if (!applied) result = std::move(applied);
  }
  if (!missing.empty()) return vova::err(YerlError::containers_not_found(std::move(missing)));
  return result;
}

namespace {

// The inverse of `pieces`, transformed over what came after each (over `remote` for the last
// piece when given, else over everything up to `latest`). Leaves the document checked out
// somewhere in its history.
vova::Result<DiffBatch, YerlError> undo_diff(UndoHistory& history, const std::vector<UndoPiece>& pieces,
                                             const Frontiers& latest, const std::optional<DiffBatch>& remote,
                                             const std::function<void(const DiffBatch&)>& on_last_diff) {
  std::optional<DiffBatch> carry;  // the inverse so far, expressed after the pieces seen
  for (size_t i = 0; i < pieces.size(); ++i) {
    // A version is named by its last op: a piece with counters 3 up to but not including 7 ends at
    // counter 6.
    const Frontiers piece_end(ID(pieces[i].span.peer, pieces[i].span.counter.norm_end() - 1));
    // Going from the piece's end back to its deps yields the inverse of that piece alone.
    VOVA_TRY(inverse, history.version_diff(piece_end, pieces[i].deps));
    const bool is_last = i + 1 == pieces.size();
    // later covers what happened between this piece and the next, or up to latest for the last
    // piece. A given remote batch replaces that final diff and saves computing it.
    Frontiers later_version = latest;
    if (!is_last)
      later_version = Frontiers(ID(pieces[i + 1].span.peer, pieces[i + 1].span.counter.norm_end() - 1));
    using Diffs = vova::Result<DiffBatch, YerlError>;
    VOVA_TRY(later, (is_last && remote ? Diffs(*remote) : history.version_diff(piece_end, later_version)));
    if (carry) {
      // Both carry and inverse start at this piece's end here. Transforming carry over inverse
      // lets it run after inverse, so the later piece is undone first and the earlier one second.
      carry->transform(inverse, true);
      compose_in_sequence(inverse, *carry);
    }
    // The callback sees the combined inverse as of the last piece's end, before it is transformed
    // over later changes. The document is still checked out somewhere in its history at this
    // moment.
    if (is_last && on_last_diff) on_last_diff(inverse);
    inverse.transform(later, true);
    carry = std::move(inverse);
  }
  if (!carry) YERL_INTERNAL_ERROR("an undo step without pieces");
  return std::move(*carry);
}

}  // namespace

vova::Result<std::unique_ptr<CommitWhenDrop>, YerlError> undo_internal(
    YerlDoc& doc, UndoHistory& history, const IdSpan& span, ContainerRemap& remap,
    const std::optional<DiffBatch>& remote, const std::function<void(const DiffBatch&)>& on_last_diff) {
  if (!doc.can_edit()) return vova::err(YerlError::EditWhenDetached{});
  auto [carried, slot] = doc.commit_then_stop();
  // Holds the transaction slot while the document moves through its history. Each path below
  // releases it before a transaction is opened again.
  std::optional<TxnGuard> guard(std::move(slot));

  const ID last(span.peer, span.counter.norm_end() - 1);
  const Counter peer_end = doc.oplog_vv().get(span.peer);
  // The span's last op must exist: with peer_end 10, counter 9 passes and 10 is refused. An empty
  // span at counter 0 gives -1 and is refused too.
  if (last.counter < 0 || last.counter >= peer_end) {
    guard.reset();
    doc.renew_txn_if_auto_commit(std::move(carried));
    return vova::err(YerlError::UndoInvalidIdSpan{last});
  }

  // Recording stops while the state moves through the history, and every way out turns it back
  // on when it was: the document's subscribers, the undo manager among them, depend on it.
  bool was_recording = false;
  Frontiers latest;
  doc.with_state([&](DocState& state) {
    was_recording = state.recording();
    (void)state.take_events();
    // Recording has to be empty as well as off, since version_diff returns whatever events are
    // held and older ones would end up in the inverse.
    state.set_recording(false);
    // Read after the commit, so it includes the edits that were pending. It is both the version
    // the inverse is transformed up to and the one returned to afterwards.
    latest = state.frontiers();
  });
  auto resume_recording = [&] {
    if (was_recording) doc.with_state([](DocState& state) { state.set_recording(true); });
  };

  // Passes the span in ascending order, whichever way round its counters were given.
  const std::vector<UndoPiece> pieces =
      history.pieces(IdSpan(span.peer, span.counter.min(), span.counter.norm_end()));
  auto inverse = undo_diff(history, pieces, latest, remote, on_last_diff);
  // Runs even when undo_diff failed, because that can leave the document at an old version. Its
  // own failure is handled first, as nothing may be edited before the state is back at latest.
  auto back = history.checkout(latest);
  if (!back) {
    // Stuck at another version: detached, with no transaction opened.
    resume_recording();
    guard.reset();
    return vova::err(std::move(back).error());
  }
  doc.inner()->detached.store(false);
  resume_recording();
  guard.reset();
  // The document is at latest again and nothing has been written, so a transaction with the
  // carried options is all there is to restore.
  if (!inverse) {
    doc.renew_txn_if_auto_commit(std::move(carried));
    return vova::err(std::move(inverse).error());
  }
  // Opens the transaction that the handlers in apply_diff write into, which is why the slot was
  // released first.
  doc.start_auto_commit();

  auto applied = apply_diff(doc, history, std::move(*inverse), remap, true);
  // A failure here is only reported: edits that did apply stay in the transaction, and the caller
  // still gets a successful result.
  if (!applied) std::fprintf(stderr, "warning: Undo Failed %s\n", applied.error().to_string().c_str());
  if (carried) {
    // The options of the transaction that was pending before the undo move on to the one now open,
    // if there is one.
    auto open = doc.inner()->txn.lock();
    if (*open) (*open)->set_options(*carried);
  }
  CommitOptions options;
  options.set_origin("undo");
  return std::make_unique<CommitWhenDrop>(doc, std::move(options));
}

}  // namespace yerl
