/*
 * Reads and edits a tree of ordered nodes, each with a metadata map, held either in memory of its
 * own or in a document. A detached handler works on the TreeInner of a DetachedTree under mu_,
 * where siblings are ordered by their place in a list. An attached one reads the document's
 * TreeState through read_tree and changes it by recording TreeOps in a transaction. Siblings there
 * are ordered by fractional keys, so create_with_txn first has choose_position pick a key, which
 * may mean fresh keys for siblings too. DetachedTree::attach and copy_into rebuild a tree under
 * new ids, creating a parent before its children.
 */
#include "engine/handler/tree_handler.h"

#include <algorithm>
#include <deque>
#include <variant>

#include "engine/op/op.h"

namespace yerl {

namespace {

YerlError tree_error(YerlTreeError e) { return YerlError(std::move(e)); }

// The position a create gets: one key, or keys for the new node and the siblings of a run of
// equal keys that must move apart.
struct NewKey {
  FractionalIndex key;
};
struct Respread {
  struct Entry {
    TreeID node;
    FractionalIndex key;
    uint32_t at;  // the node's index among its siblings once the new node is in
  };
  std::vector<Entry> keys;  // the new node first
};
// The answer when positions are off and the caller chose Fail; create_with_txn turns it into a
// FractionalIndexNotEnabled error before any op is recorded.
struct NotEnabled {};
using PositionChoice = std::variant<NewKey, Respread, NotEnabled>;

// The new node at `index` and the siblings from `first` to the end take `keys`, in sibling order.
Respread respread(const NodeChildren& siblings, TreeID target, size_t index, size_t first,
                  const std::vector<FractionalIndex>& keys) {
  // `keys` holds one key per slot from `first` on, the new node's slot included, so it needs
  // siblings.size() - first + 1 entries and `first` must not exceed `index`. With 4 siblings,
  // index 2 and first 0, the new node takes keys[2], siblings 0 and 1 take keys[0] and keys[1],
  // and siblings 2 and 3 move to slots 3 and 4 with keys[3] and keys[4].
  Respread out;
  out.keys.push_back({target, keys[index - first], static_cast<uint32_t>(index)});
  for (size_t i = first; i < siblings.size(); ++i) {
    const size_t at = i < index ? i : i + 1;
    out.keys.push_back({siblings.at(i).second, keys[at - first], static_cast<uint32_t>(at)});
  }
  return out;
}

// Picks the key for a node entering `parent` at `index` and records nothing itself. It tries the
// cheapest answer first: one key between the neighbours, then fresh keys for the new node and a
// short run after it, then fresh keys for a whole stretch of siblings. The results hold copies of
// the keys, so they stay valid once the tree changes.
PositionChoice choose_position(TreeState& tree, TreeID target, const TreeParentId& parent, size_t index,
                               WhenPositionsDisabled when_disabled) {
  uint8_t jitter = tree.jitter();
  if (!tree.fractional_index_enabled()) {
    if (when_disabled == WhenPositionsDisabled::Fail) return NotEnabled{};
    if (when_disabled == WhenPositionsDisabled::UseDefault) return NewKey{FractionalIndex()};
    // Only GenerateAnyway gets here with positions off: keys are still made, but without random
    // bytes.
    jitter = 0;
  }
  const FractionalIndex::RandomSource rng = [&tree] { return tree.rng().next_u32(); };
  const NodeChildren& siblings = tree.children_mut(parent);
  const size_t n = siblings.size();
  if (n == 0) {
    // An only child has no neighbour to sort against, so without jitter the default key will do.
    if (jitter == 0) return NewKey{FractionalIndex()};
    return NewKey{*FractionalIndex::new_jittered(nullptr, nullptr, rng, jitter)};
  }
  // The neighbours are those of the gap before slot `index`. Inserting at the end leaves `right`
  // null and inserting at the front leaves `left` null, and a null bound means the key is free on
  // that side. Both pointers reach into the sibling list, which must not change while they are in
  // use.
  const FractionalIndex* left = index > 0 && index <= n ? &siblings.at(index - 1).first->position : nullptr;
  const FractionalIndex* right = index < n ? &siblings.at(index).first->position : nullptr;
  // Nothing sorts strictly between two equal keys, so that case goes straight to giving out
  // several keys. In the other cases a key may still not be found, and then the code falls through
  // as well.
  if (!left || !right || !(*left == *right)) {
    std::optional<FractionalIndex> key = jitter == 0
                                             ? FractionalIndex::make(left, right)
                                             : FractionalIndex::new_jittered(left, right, rng, jitter);
    if (key) return NewKey{std::move(*key)};
  }
  // Equal neighbours, or neighbours with no key between them (jittered keys of other peers can
  // differ only in their last byte): the new node and the run after it take fresh keys.
  if (right) {
    Respread out;
    // Collects the siblings that need a new key to stay behind the new node. With keys a, b, b, b,
    // c and index 2, `left` is the b in slot 1 and the run is slots 2 and 3. `upper` is then c,
    // and three keys are made between b and c: the first for the new node in slot 2, the others
    // for the two siblings, now in slots 3 and 4. Without a left neighbour the run is just the
    // sibling at `index`.
    std::vector<TreeID> run{siblings.at(index).second};
    size_t next = index + 1;
    for (; next < n && left && siblings.at(next).first->position == *left; ++next) {
      run.push_back(siblings.at(next).second);
    }
    const FractionalIndex* upper = next < n ? &siblings.at(next).first->position : nullptr;
    auto keys = jitter == 0
                    ? FractionalIndex::generate_n_evenly(left, upper, run.size() + 1)
                    : FractionalIndex::generate_n_evenly_jittered(left, upper, run.size() + 1, rng, jitter);
    if (keys) {
      out.keys.push_back({target, (*keys)[0], static_cast<uint32_t>(index)});
      for (size_t i = 0; i < run.size(); ++i) {
        out.keys.push_back({run[i], (*keys)[i + 1], static_cast<uint32_t>(index + 1 + i)});
      }
      return out;
    }
  }
  // Still no room: spread over everything after the left neighbour. A peer's key can leave no
  // key after it at all (one of only 0xFF bytes), and then every sibling takes a fresh key; keys
  // made without bounds always fit.
  for (const size_t first : {index, size_t{0}}) {
    // In the first round `lower` is the left neighbour and only siblings from `index` on are
    // rekeyed. In the second it is null and the whole list is. With index 0 the first round
    // already has no bound.
    const FractionalIndex* lower = first > 0 ? &siblings.at(first - 1).first->position : nullptr;
    if (auto keys = FractionalIndex::generate_n_evenly(lower, nullptr, n - first + 1)) {
      return respread(siblings, target, index, first, *keys);
    }
  }
  internal_error("assertion failed: keys fit when nothing bounds them");
}

TreePosition shared_position(const FractionalIndex& key) { return to_tree_position(key); }

// Turns a parent as the detached tree stores it into a TreeParentId: no value stands for the root,
// and kDeletedTreeRoot for the deleted root. children() applies the reverse mapping to find a
// list.
TreeParentId detached_parent(const std::optional<TreeID>& parent) {
  if (!parent) return TreeParentId::root();
  if (*parent == kDeletedTreeRoot) return TreeParentId::deleted();
  return TreeParentId::of_node(*parent);
}

}  // namespace

// Builds nested lists of maps by recursing from the root, with mu_ held for the whole walk.
// Detached nodes have no keys of their own, so each reports the default fractional index and its
// order shows in "index" alone.
YerlValue DetachedTree::get_value() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::function<YerlValue(const std::optional<TreeID>&)> level = [&](const std::optional<TreeID>& parent) {
    YerlList out;
    auto it = inner_.child_lists.find(parent);
    // A node that never had a child has no entry in child_lists and reads as an empty list.
    if (it == inner_.child_lists.end()) return YerlValue::list(std::move(out));
    for (size_t i = 0; i < it->second.size(); ++i) {
      const TreeID id = it->second[i];
      YerlMap m;
      m.emplace("id", YerlValue::string(to_string(id)));
      m.emplace("parent", parent ? YerlValue::string(to_string(*parent)) : YerlValue::null());
      auto meta = inner_.node_meta.find(id);
      m.emplace("meta", meta == inner_.node_meta.end() ? YerlValue::map({}) : *meta->second.get_value());
      m.emplace("index", YerlValue::i64(static_cast<int64_t>(i)));
      m.emplace("fractional_index", YerlValue::string(FractionalIndex().to_string()));
      m.emplace("children", level(id));
      out.push_back(YerlValue::map(std::move(m)));
    }
    return YerlValue::list(std::move(out));
  };
  return level(std::nullopt);
}

vova::Result<Handler, YerlError> DetachedTree::attach(Transaction& txn, const BasicHandler& parent,
                                                      const ContainerID& id) {
  std::lock_guard<std::mutex> lock(mu_);
  TreeHandler target(BasicHandler::new_attached(id, parent.doc));
  struct Item {
    TreeID source;
    size_t index;
    TreeParentId parent;
  };
  // Level by level: every root first, then the first root's children, then the second's. Only
  // an attached source, read as nested records, is copied depth first.
  std::deque<Item> queue;
  // Queues the children in sibling order, paired with the parent's id in the new tree. A child
  // with index i is thus created when its i earlier siblings are already there, so each create
  // appends at the end of its list.
  auto enqueue_children = [&](const std::optional<TreeID>& source, const TreeParentId& under) {
    auto it = inner_.child_lists.find(source);
    if (it == inner_.child_lists.end()) return;
    for (size_t i = 0; i < it->second.size(); ++i) queue.push_back(Item{it->second[i], i, under});
  };
  enqueue_children(std::nullopt, TreeParentId::root());
  while (!queue.empty()) {
    // Copied out rather than referenced, because pop_front destroys the element.
    Item item = queue.front();
    queue.pop_front();
    VOVA_TRY(node,
             target.create_with_txn(txn, item.parent, item.index, WhenPositionsDisabled::GenerateAnyway));
    auto meta = inner_.node_meta.find(item.source);
    if (meta == inner_.node_meta.end()) internal_error("assertion failed: a detached node has its metadata");
    // The metadata container's id is derived from the new node's id, so the node must be created
    // before its map can be attached.
    VOVA_TRY_VOID(meta->second.to_handler().attach(txn, *target.basic(), tree_meta_container(node)));
    // Children are queued only now because they need the new id of this node as their parent.
    enqueue_children(item.source, TreeParentId::of_node(node));
  }
  // Set after the whole tree has been copied, so an early error return leaves it as it was.
  attached_ = *target.basic();
  return target.to_handler();
}

std::vector<std::shared_ptr<DetachedContent>> DetachedTree::detached_children() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::shared_ptr<DetachedContent>> out;
  for (const auto& [node, meta] : inner_.node_meta) {
    // A metadata map whose handler gives no detached content is left out of the answer.
    if (auto d = meta.to_handler().detached()) out.push_back(std::move(d));
  }
  return out;
}

TreeHandler TreeHandler::new_detached() { return TreeHandler(std::make_shared<DetachedTree>()); }

// An attached handler is rebuilt from its BasicHandler; a detached one shares the same
// DetachedTree, so edits through either handler show in both.
std::optional<TreeHandler> TreeHandler::from_handler(const Handler& handler) {
  if (!(handler.kind() == ContainerType::Tree)) return std::nullopt;
  if (const BasicHandler* basic = handler.basic()) return TreeHandler(*basic);
  auto detached = std::dynamic_pointer_cast<DetachedTree>(handler.detached());
  if (!detached) internal_error("assertion failed: a detached tree holds a DetachedTree");
  return TreeHandler(std::move(detached));
}

Handler TreeHandler::to_handler() const { return basic_ ? Handler(*basic_) : Handler(detached_); }

vova::Result<YerlValue, YerlError> TreeHandler::get_value() const {
  if (detached_) return detached_->get_value();
  return basic_->get_value();
}

// Reads decode the stored tree without marking it changed, and a tree nobody wrote reads as an
// empty one that is not created: a read must leave the next export as it was.
template <class F>
auto read_tree(const BasicHandler& basic, F&& f) {
  using R = std::invoke_result_t<F, const TreeState&>;
  return basic.doc.with_state([&](DocState& state) -> vova::Result<R, YerlError> {
    VOVA_TRY(s, state.store().get_decoded_state(basic.idx));
    if (!s) return f(TreeState(basic.idx, 0));
    const TreeState* tree = s->as_tree();
    if (!tree) internal_error("assertion failed: a tree handler's container holds a tree state");
    return f(*tree);
  });
}

// The writable counterpart of read_tree: it loads the state as mutable and creates it when there
// is none. Choosing a position needs this, since it draws on the tree's random source and asks for
// the sibling list through children_mut. It needs an attached handler, as basic_ is used
// unchecked.
template <class F>
auto TreeHandler::with_tree(F&& f) const {
  using R = std::invoke_result_t<F, TreeState&>;
  return basic_->doc.with_state([&](DocState& state) -> vova::Result<R, YerlError> {
    VOVA_TRY(s, state.store().get_or_create_mut(basic_->idx));
    TreeState* tree = s->as_tree();
    if (!tree) internal_error("assertion failed: a tree handler's container holds a tree state");
    return f(*tree);
  });
}

std::optional<TreeParentId> TreeHandler::get_parent_of(TreeID node) const {
  if (detached_) {
    std::lock_guard<std::mutex> lock(detached_->mu_);
    auto it = detached_->inner_.parents.find(node);
    if (it == detached_->inner_.parents.end()) return std::nullopt;
    return detached_parent(it->second);
  }
  auto parent = read_tree(*basic_, [&](const TreeState& tree) -> std::optional<TreeParentId> {
    const TreeStateNode* n = tree.node(node);
    return n ? std::optional<TreeParentId>(n->parent) : std::nullopt;
  });
  // A failed read and an unknown node both come out as none, so callers cannot tell them apart.
  return parent ? *parent : std::nullopt;
}

// Follows the parents upwards until one is not a node: the root gives false, any other end gives
// true. For a node A under B, with B under the deleted root, the first step moves to B and the
// second answers true. A missing node on the way is an error that names that node, not necessarily
// the one asked for.
vova::Result<bool, YerlError> TreeHandler::lies_under_deleted(TreeID node) const {
  // lacks_node takes mu_ itself, so the lock must not be held here: a std::mutex cannot be locked
  // twice by one thread.
  if (detached_) {
    // A detached tree drops deleted nodes, so every node it holds is alive.
    if (lacks_node(node)) return vova::err(tree_error(YerlTreeError::TreeNodeNotExist{node}));
    return false;
  }
  VOVA_TRY(walk, read_tree(*basic_, [&](const TreeState& tree) -> vova::Result<bool, YerlError> {
             TreeID current = node;
             // Parent chains are acyclic, so the walk ends within the node count.
             while (true) {
               const TreeStateNode* n = tree.node(current);
               if (!n) return vova::err(tree_error(YerlTreeError::TreeNodeNotExist{current}));
               if (n->parent.kind == TreeParentId::Kind::Root) return false;
               if (n->parent.kind != TreeParentId::Kind::Node) return true;
               current = n->parent.node;
             }
           }));
  // `walk` is a result in its own right: VOVA_TRY has passed on a failure to read the tree, and
  // what is left is the walk's own answer or error.
  return walk;
}

bool TreeHandler::lacks_node(TreeID node) const {
  if (detached_) {
    std::lock_guard<std::mutex> lock(detached_->mu_);
    return detached_->inner_.node_meta.count(node) == 0;
  }
  auto has = read_tree(*basic_, [&](const TreeState& tree) { return tree.contains(node); });
  // A tree that cannot be read counts as lacking the node.
  return !has || !*has;
}

vova::Result<MapHandler, YerlError> TreeHandler::get_meta(TreeID node) const {
  if (detached_) {
    std::lock_guard<std::mutex> lock(detached_->mu_);
    auto it = detached_->inner_.node_meta.find(node);
    if (it == detached_->inner_.node_meta.end())
      return vova::err(tree_error(YerlTreeError::TreeNodeNotExist{node}));
    return it->second;
  }
  // Checked first because a metadata id can be built for any TreeID, whether or not the tree holds
  // it.
  if (lacks_node(node)) return vova::err(tree_error(YerlTreeError::TreeNodeNotExist{node}));
  return MapHandler(BasicHandler::new_attached(tree_meta_container(node), basic_->doc));
}

// None means that no child list is known for this parent, or that the read failed; an empty vector
// means a list that exists without entries.
std::optional<std::vector<TreeID>> TreeHandler::children(const TreeParentId& parent) const {
  if (detached_) {
    std::lock_guard<std::mutex> lock(detached_->mu_);
    std::optional<TreeID> key;
    if (parent.kind == TreeParentId::Kind::Node) key = parent.node;
    if (parent.kind == TreeParentId::Kind::Deleted) key = kDeletedTreeRoot;
    auto it = detached_->inner_.child_lists.find(key);
    if (it == detached_->inner_.child_lists.end()) return std::nullopt;
    return it->second;
  }
  auto ids = read_tree(*basic_, [&](const TreeState& tree) -> std::optional<std::vector<TreeID>> {
    const NodeChildren* c = tree.children(parent);
    return c ? std::optional<std::vector<TreeID>>(c->ids()) : std::nullopt;
  });
  return ids ? *ids : std::nullopt;
}

// The detached branch looks up the parent and then searches its list, so the cost grows with the
// number of siblings.
std::optional<size_t> TreeHandler::get_index_by_tree_id(TreeID node) const {
  if (detached_) {
    std::lock_guard<std::mutex> lock(detached_->mu_);
    auto p = detached_->inner_.parents.find(node);
    if (p == detached_->inner_.parents.end()) return std::nullopt;
    auto list = detached_->inner_.child_lists.find(p->second);
    if (list == detached_->inner_.child_lists.end()) return std::nullopt;
    auto at = std::find(list->second.begin(), list->second.end(), node);
    if (at == list->second.end()) return std::nullopt;
    return static_cast<size_t>(at - list->second.begin());
  }
  auto index = read_tree(*basic_, [&](const TreeState& tree) { return tree.get_index_by_tree_id(node); });
  return index ? *index : std::nullopt;
}

std::optional<FractionalIndex> TreeHandler::get_position_by_tree_id(TreeID node) const {
  if (detached_) {
    std::lock_guard<std::mutex> lock(detached_->mu_);
    if (!detached_->inner_.parents.count(node)) return std::nullopt;
    // Nodes of a detached tree store no key, so any node it holds answers with the default one.
    return FractionalIndex();
  }
  auto position = read_tree(*basic_, [&](const TreeState& tree) -> std::optional<FractionalIndex> {
    const TreeStateNode* n = tree.node(node);
    return n ? n->position : std::nullopt;
  });
  return position ? *position : std::nullopt;
}

std::vector<TreeNodeWithChildren> TreeHandler::get_all_hierarchy_nodes_under(
    const TreeParentId& parent) const {
  if (detached_) internal_error("assertion failed: hierarchy reads need an attached tree");
  auto nodes =
      read_tree(*basic_, [&](const TreeState& tree) { return tree.get_all_hierarchy_nodes_under(parent); });
  // A failed read gives an empty list, the same as a parent with no nodes.
  return nodes ? std::move(*nodes) : std::vector<TreeNodeWithChildren>{};
}

// The slot where a node with this position would go, found by lower_bound among the present
// children. A node that is moving within the same parent is still counted, and move_with_txn
// corrects for that.
std::optional<size_t> TreeHandler::index_for_position(const TreeParentId& parent,
                                                      const NodePosition& position) const {
  if (detached_) return std::nullopt;
  auto index = read_tree(*basic_, [&](const TreeState& tree) -> std::optional<size_t> {
    const NodeChildren* c = tree.children(parent);
    return c ? std::optional<size_t>(c->lower_bound(position)) : std::nullopt;
  });
  return index ? *index : std::nullopt;
}

// Tells the id the next create would get without using it up. In a document ids come from the
// transaction's op counter, so the answer holds only until another op is recorded.
vova::Result<TreeID, YerlError> TreeHandler::next_tree_id() const {
  if (detached_) {
    std::lock_guard<std::mutex> lock(detached_->mu_);
    return TreeID(kPeerIdMax, detached_->inner_.next_local_counter);
  }
  return basic_->doc.with_txn([](Transaction& txn) -> vova::Result<TreeID, YerlError> {
    return TreeID(txn.peer(), txn.next_counter());
  });
}

vova::Result<IdLp, YerlError> TreeHandler::next_idlp() const {
  if (detached_) return vova::err(YerlError::MisuseDetachedContainer{"inner_state"});
  return basic_->doc.with_txn(
      [](Transaction& txn) -> vova::Result<IdLp, YerlError> { return IdLp(txn.peer(), txn.next_lamport()); });
}

// Records one op together with a hint of one item. The op carries the parent and the raw key
// bytes; the item adds what the op leaves out, such as child indexes and the old parent, so
// callers must gather those before the tree changes.
vova::Result<void, YerlError> TreeHandler::record(Transaction& txn, TreeOp op, TreeDiffItem item) const {
  hint::Tree h;
  h.items.push_back(std::move(item));
  return txn.apply_local_op(basic_->idx, std::move(op), std::move(h), basic_->doc);
}

vova::Result<TreeID, YerlError> TreeHandler::create(const TreeParentId& parent, size_t index) const {
  if (basic_) {
    return basic_->doc.with_txn([&](Transaction& txn) {
      return create_with_txn(txn, parent, index, WhenPositionsDisabled::GenerateAnyway);
    });
  }
  std::lock_guard<std::mutex> lock(detached_->mu_);
  TreeInner& inner = detached_->inner_;
  std::optional<TreeID> key;
  if (parent.kind == TreeParentId::Kind::Node) {
    if (!inner.node_meta.count(parent.node))
      return vova::err(tree_error(YerlTreeError::TreeNodeNotExist{parent.node}));
    key = parent.node;
  } else if (parent.kind != TreeParentId::Kind::Root) {
    // A detached tree accepts a node or the root as parent; the deleted root is refused.
    return vova::err(tree_error(YerlTreeError::InvalidParent{}));
  }
  // The lookup makes an empty list for a parent's first child, where 0 is then the only index
  // accepted. In a list of 3, indexes 0 to 3 are valid and 3 appends.
  std::vector<TreeID>& siblings = inner.child_lists[key];
  if (index > siblings.size()) {
    return vova::err(tree_error(YerlTreeError::IndexOutOfBound{siblings.size(), index}));
  }
  // Detached ids use the peer kPeerIdMax and a counter local to this tree. The three inserts below
  // must stay together: get_index_by_tree_id needs both the parent entry and the list entry, and
  // attach fails an assertion for a listed node without metadata.
  const TreeID id(kPeerIdMax, inner.next_local_counter);
  inner.next_local_counter = saturating_add(inner.next_local_counter, 1);
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index), id);
  inner.parents.emplace(id, key);
  inner.node_meta.emplace(id, MapHandler::new_detached());
  return id;
}

vova::Result<TreeID, YerlError> TreeHandler::create_with_txn(Transaction& txn, const TreeParentId& parent,
                                                             size_t index,
                                                             WhenPositionsDisabled when_disabled) const {
  if (!basic_) return vova::err(YerlError::MisuseDetachedContainer{"inner_state"});
  // The new node's id is the id of the op that creates it, so the Create must be the next op
  // recorded in this transaction. That is why the siblings' moves come after it.
  const TreeID target(txn.peer(), txn.next_counter());
  // The choice is completed before any op is recorded, because recording changes the very sibling
  // list that choose_position points into.
  VOVA_TRY(choice, with_tree([&](TreeState& tree) {
             return choose_position(tree, target, parent, index, when_disabled);
           }));
  if (std::holds_alternative<NotEnabled>(choice)) {
    return vova::err(tree_error(YerlTreeError::FractionalIndexNotEnabled{}));
  }
  auto create = [&](const FractionalIndex& key) {
    return record(
        txn, TreeOp{TreeOp::Kind::Create, target, tree_parent_to_op(parent), key.bytes()},
        TreeDiffItem{target, TreeCreate{parent, static_cast<uint32_t>(index), shared_position(key)}});
  };
  if (const NewKey* key = std::get_if<NewKey>(&choice)) {
    VOVA_TRY_VOID(create(key->key));
    return target;
  }
  const Respread& spread = std::get<Respread>(choice);
  VOVA_TRY_VOID(create(spread.keys[0].key));
  // Entry 0 is the new node, already created above. Each remaining sibling gets a Move under the
  // same parent that changes its key but not its place. `at` counts the new node as present, so it
  // serves as both the new and the old index.
  for (size_t k = 1; k < spread.keys.size(); ++k) {
    const auto& [sibling, key, at] = spread.keys[k];
    std::optional<TreeParentId> old_parent = get_parent_of(sibling);
    if (!old_parent) return vova::err(tree_error(YerlTreeError::TreeNodeDeletedOrNotExist{sibling}));
    VOVA_TRY_VOID(record(txn, TreeOp{TreeOp::Kind::Move, sibling, tree_parent_to_op(parent), key.bytes()},
                         TreeDiffItem{sibling, TreeMove{parent, at, shared_position(key), *old_parent, at}}));
  }
  return target;
}

vova::Result<bool, YerlError> TreeHandler::move_for_apply_diff(const TreeParentId& parent,
                                                               const FractionalIndex& position,
                                                               TreeID target) const {
  if (!basic_) return vova::err(YerlError::MisuseDetachedContainer{"inner_state"});
  return basic_->doc.with_txn([&](Transaction& txn) { return move_with_txn(txn, parent, position, target); });
}

// Moves `target` to exactly the given key and never rekeys siblings. It answers true when an op
// was recorded, and false when the node already has this parent and key or when the new parent
// lies under the deleted root.
vova::Result<bool, YerlError> TreeHandler::move_with_txn(Transaction& txn, const TreeParentId& parent,
                                                         const FractionalIndex& position,
                                                         TreeID target) const {
  std::optional<TreeParentId> old_parent = get_parent_of(target);
  std::optional<FractionalIndex> old_position = get_position_by_tree_id(target);
  if (old_parent == parent && old_position && *old_position == position) return false;
  // A node the tree does not hold cannot move; it is re-created instead.
  if (!old_parent) return vova::err(tree_error(YerlTreeError::TreeNodeNotExist{target}));
  // Read before recording, since the move changes it.
  const std::optional<size_t> old_index = get_index_by_tree_id(target);
  // The search uses the key together with the peer and next lamport of this transaction. The slot
  // found still counts the moving node: in A, B, C, D, moving A to a key between C and D finds
  // slot 3, which becomes 2 because A in slot 0 leaves first.
  size_t index =
      index_for_position(parent, NodePosition{position, IdLp(txn.peer(), txn.next_lamport())}).value_or(0);
  // The node leaves its old slot first.
  if (old_parent == parent && old_index && *old_index < index) --index;
  if (parent.kind == TreeParentId::Kind::Node) {
    VOVA_TRY(deleted, lies_under_deleted(parent.node));
    if (deleted) return false;
  } else if (parent.kind != TreeParentId::Kind::Root) {
    return vova::err(tree_error(YerlTreeError::TreeNodeNotExist{kDeletedTreeRoot}));
  }
  VOVA_TRY_VOID(
      record(txn, TreeOp{TreeOp::Kind::Move, target, tree_parent_to_op(parent), position.bytes()},
             TreeDiffItem{target, TreeMove{parent, static_cast<uint32_t>(index), shared_position(position),
                                           *old_parent, static_cast<uint32_t>(old_index.value_or(0))}}));
  return true;
}

vova::Result<bool, YerlError> TreeHandler::recreate_for_apply_diff(const TreeParentId& parent,
                                                                   const FractionalIndex& position,
                                                                   TreeID target) const {
  if (!basic_) return vova::err(YerlError::MisuseDetachedContainer{"inner_state"});
  return basic_->doc.with_txn(
      [&](Transaction& txn) { return recreate_with_txn(txn, parent, position, target); });
}

// Puts `target` under `parent` with its old id. A node that is still alive is moved; one that is
// unknown or lies under the deleted root gets a Create op that names the existing id instead of a
// fresh one. False means that nothing was recorded for it.
vova::Result<bool, YerlError> TreeHandler::recreate_with_txn(Transaction& txn, const TreeParentId& parent,
                                                             const FractionalIndex& position,
                                                             TreeID target) const {
  std::optional<TreeParentId> current = get_parent_of(target);
  // The parent alone decides here: a node already under `parent` is left as it is even when its
  // key differs from `position`.
  if (current == parent) return false;
  // A node directly under the root is alive, so there is no chain to walk.
  if (current && current->kind == TreeParentId::Kind::Root)
    return move_with_txn(txn, parent, position, target);
  if (current && current->kind == TreeParentId::Kind::Node && !lacks_node(target)) {
    VOVA_TRY(deleted, lies_under_deleted(current->node));
    if (!deleted) return move_with_txn(txn, parent, position, target);
  }
  // Creating under a deleted parent would leave the node deleted too, so nothing is recorded.
  if (parent.kind == TreeParentId::Kind::Node) {
    VOVA_TRY(deleted, lies_under_deleted(parent.node));
    if (deleted) return false;
  } else if (parent.kind != TreeParentId::Kind::Root) {
    return vova::err(tree_error(YerlTreeError::TreeNodeNotExist{kDeletedTreeRoot}));
  }
  // Unlike in move_with_txn, the slot needs no correction: a node already under this parent has
  // returned above, so it takes up no slot in the list.
  const size_t index =
      index_for_position(parent, NodePosition{position, IdLp(txn.peer(), txn.next_lamport())}).value_or(0);
  VOVA_TRY_VOID(record(
      txn, TreeOp{TreeOp::Kind::Create, target, tree_parent_to_op(parent), position.bytes()},
      TreeDiffItem{target, TreeCreate{parent, static_cast<uint32_t>(index), shared_position(position)}}));
  for (TreeID child : children(TreeParentId::of_node(target)).value_or(std::vector<TreeID>{})) {
    // A former child without a position comes back with the default key.
    const FractionalIndex child_position = get_position_by_tree_id(child).value_or(FractionalIndex());
    VOVA_TRY_VOID(recreate_with_txn(txn, TreeParentId::of_node(target), child_position, child));
  }
  return true;
}

vova::Result<void, YerlError> TreeHandler::del(TreeID target) const {
  if (detached_) {
    std::lock_guard<std::mutex> lock(detached_->mu_);
    TreeInner& inner = detached_->inner_;
    inner.node_meta.erase(target);
    auto p = inner.parents.find(target);
    if (p == inner.parents.end()) return vova::err(tree_error(YerlTreeError::TreeNodeNotExist{target}));
    // Copied before the erase, which ends the iterator `p`; the list that holds the node is found
    // by this parent.
    const std::optional<TreeID> parent = p->second;
    inner.parents.erase(p);
    if (auto list = inner.child_lists.find(parent); list != inner.child_lists.end()) {
      std::erase(list->second, target);
    }
    inner.child_lists.erase(std::optional<TreeID>(target));
    return {};
  }
  return basic_->doc.with_txn([&](Transaction& txn) -> vova::Result<void, YerlError> {
    // The index and parent are taken while the node is still in place, because the Delete op
    // carries neither and the hint needs both.
    const std::optional<size_t> old_index = get_index_by_tree_id(target);
    const std::optional<TreeParentId> old_parent = get_parent_of(target);
    if (!old_index || !old_parent)
      return vova::err(tree_error(YerlTreeError::TreeNodeDeletedOrNotExist{target}));
    return record(txn, TreeOp{TreeOp::Kind::Delete, target, std::nullopt, {}},
                  TreeDiffItem{target, TreeDelete{*old_parent, static_cast<uint32_t>(*old_index)}});
  });
}

// Has no effect on a detached tree, which keeps no keys. For an attached one, a failure to load
// the state is dropped.
void TreeHandler::set_fractional_index(bool enabled, uint8_t jitter) const {
  if (!basic_) return;
  (void)with_tree([&](TreeState& tree) {
    tree.set_fractional_index(enabled, jitter);
    return true;
  });
}

// Copies from a snapshot of the source taken up front, giving each node a new id and attaching a
// copy of its metadata under that id. For roots A and B, with C under A, the order is A, C, B,
// where DetachedTree::attach would go A, B, C.
vova::Result<Handler, YerlError> TreeHandler::copy_into(Transaction& txn, const BasicHandler& parent,
                                                        const ContainerID& id) const {
  TreeHandler target(BasicHandler::new_attached(id, parent.doc));
  // Depth first with an explicit stack, in the order of a recursive copy: a peer's tree can be
  // deeper than the call stack.
  struct Level {
    // Points into `roots` or a child vector nested in it; `roots` is const and outlives the stack,
    // so these pointers stay valid.
    const std::vector<TreeNodeWithChildren>* nodes;
    size_t next = 0;
    TreeParentId under;
  };
  const std::vector<TreeNodeWithChildren> roots = get_all_hierarchy_nodes_under(TreeParentId::root());
  std::vector<Level> levels{Level{&roots, 0, TreeParentId::root()}};
  while (!levels.empty()) {
    // This reference ends when `levels` grows, so `top` must not be used after the push_back
    // below. `n` is unaffected, as it refers to the snapshot.
    Level& top = levels.back();
    if (top.next == top.nodes->size()) {
      levels.pop_back();
      continue;
    }
    const TreeNodeWithChildren& n = (*top.nodes)[top.next++];
    // Siblings are visited in order and `top.under` already names the copied parent, so `n.index`
    // is the slot after the siblings copied so far.
    VOVA_TRY(node, target.create_with_txn(txn, top.under, n.index, WhenPositionsDisabled::GenerateAnyway));
    VOVA_TRY(meta, get_meta(n.id));
    VOVA_TRY_VOID(meta.to_handler().attach(txn, *target.basic(), tree_meta_container(node)));
    if (!n.children.empty()) levels.push_back(Level{&n.children, 0, TreeParentId::of_node(node)});
  }
  return target.to_handler();
}

// Finds the node that `node` has become by following the table on metadata container ids. With
// entries from A's container to B's and from B's to C's, A gives C. A node without an entry is
// returned unchanged.
TreeID follow_tree_remap(TreeID node, const ContainerRemap& remap) {
  if (remap.empty()) return node;
  ContainerID id = tree_meta_container(node);
  auto it = remap.find(id);
  if (it == remap.end()) return node;
  // Chains are finite, but a looping table must not hang: at most one step per entry.
  for (size_t steps = 0; it != remap.end() && steps <= remap.size(); ++steps) {
    id = it->second;
    it = remap.find(id);
  }
  // The last container id in the chain carries the node's peer and counter, which are all that a
  // TreeID needs.
  return TreeID(id.peer(), id.counter());
}

std::string TreeHandler::debug_string() const {
  return basic_ ? "TreeHandler " + to_string(basic_->id) : std::string("TreeHandler Detached");
}

}  // namespace yerl
