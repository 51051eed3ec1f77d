/*
 * Writes a tree state as columns and rebuilds one from them. Encoding lists the nodes and replaces
 * peers and positions by table indexes and parents by row codes. Decoding goes the other way in
 * stages: columns, ids, nodes, sibling order, insertion through `mov`, and last a walk over the
 * parent links. That order matters: `mov` runs unchecked here and treats an equal sibling position
 * as a broken invariant, so duplicates have to become errors before it is called.
 */
#include "engine/tree/tree_snapshot.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/change/block_codec.h"
#include "engine/codec/column_io.h"
#include "engine/codec/state_fields.h"
#include "engine/codec/value_codec.h"

namespace yerl {

namespace {

constexpr std::string_view kTreeContext = "Decode tree state failed";
constexpr TreeID kDeletedRoot{std::numeric_limits<PeerID>::max(), std::numeric_limits<Counter>::max()};

YerlError tree_error(std::string_view what) {
  return YerlError::decode_error(std::string(kTreeContext) + ": " + std::string(what));
}
YerlError metadata_error(const ColumnarError& e) { return tree_error("invalid metadata: " + e.to_string()); }

struct DecodedNode {
  TreeID id;
  TreeParentId parent;
  Bytes position;
  IdFull last_move;
};

// Siblings must ascend by (position, last move lamport, last move peer). Answers whether they
// do; two siblings equal in all three are an error.
vova::Result<bool, YerlError> in_sibling_order(const std::vector<DecodedNode>& nodes) {
  // Holds the latest sibling seen per parent, so one pass serves even when rows of different
  // parents are interleaved. Just neighbours are compared: keys 1, 3, 1 under one parent answer
  // false, and the equal pair shows up once the rows are sorted.
  std::unordered_map<TreeParentId, const DecodedNode*, TreeParentIdHash> last;
  bool ordered = true;
  for (const DecodedNode& n : nodes) {
    auto [it, first] = last.try_emplace(n.parent, &n);
    if (!first) {
      const DecodedNode& prev = *it->second;
      const auto a = std::tie(prev.position, prev.last_move.lamport, prev.last_move.peer);
      const auto b = std::tie(n.position, n.last_move.lamport, n.last_move.peer);
      if (a == b) return vova::err(tree_error("duplicate sibling position"));
      if (b < a) ordered = false;
      it->second = &n;
    }
  }
  return ordered;
}

}  // namespace

void encode_tree_snapshot(const TreeState& state, Bytes& out) {
  std::vector<TreeNode> nodes;
  state.collect_nodes_under(TreeParentId{TreeParentId::Kind::Root, {}}, nodes);
  state.collect_nodes_under(TreeParentId{TreeParentId::Kind::Deleted, {}}, nodes);

  PeerRegister peers;
  std::set<Bytes> positions;
  std::unordered_map<TreeID, uint64_t> row_of;
  std::vector<uint64_t> id_peer;
  std::vector<int32_t> id_counter;
  for (const TreeNode& n : nodes) {
    positions.insert(n.position.bytes());
    id_peer.push_back(peers.register_value(n.id.peer));
    id_counter.push_back(n.id.counter);
    row_of.emplace(n.id, row_of.size());
  }
  std::map<Bytes, uint64_t> position_index;
  for (const Bytes& p : positions) position_index.emplace(p, position_index.size());

  std::vector<uint64_t> parent, move_peer, position;
  std::vector<int32_t> move_counter, move_offset;
  // A second pass, because a position's number is its rank in the complete sorted set. Peers of
  // last moves are registered here, behind those of the node ids, so the peer table can't be
  // written until this loop is done.
  for (const TreeNode& n : nodes) {
    switch (n.parent.kind) {
      case TreeParentId::Kind::Root:
        parent.push_back(0);
        break;
      case TreeParentId::Kind::Deleted:
        parent.push_back(1);
        break;
      case TreeParentId::Kind::Node: {
        auto it = row_of.find(n.parent.node);
        if (it == row_of.end()) internal_error("assertion failed: a tree node's parent is listed");
        // Codes 0 and 1 are taken by the two roots, so a child of the node in row 3 stores 5.
        parent.push_back(it->second + 2);
        break;
      }
      case TreeParentId::Kind::Unexist:
        internal_error("assertion failed: a listed tree node has a parent");
    }
    move_peer.push_back(peers.register_value(n.last_move_op.peer));
    move_counter.push_back(n.last_move_op.counter);
    // The difference is stored as signed, so a lamport of 7 with counter 10 becomes -3.
    move_offset.push_back(
        static_cast<int32_t>(n.last_move_op.lamport - static_cast<uint32_t>(n.last_move_op.counter)));
    position.push_back(position_index.at(n.position.bytes()));
  }

  encode_peer_table(peers.items(), out);
  put_uvarint(out, 4);
  put_uvarint(out, 2);
  DeltaRleColumn::serialize(out, id_peer);
  DeltaRleColumn::serialize(out, id_counter);
  put_uvarint(out, 5);
  DeltaRleColumn::serialize(out, parent);
  DeltaRleColumn::serialize(out, move_peer);
  DeltaRleColumn::serialize(out, move_counter);
  DeltaRleColumn::serialize(out, move_offset);
  PlainColumn::serialize(out, position);
  put_column(out, encode_positions(std::vector<Bytes>(positions.begin(), positions.end())));
  // The last field is written empty, and the decoder reads it without using its content. Leaving
  // it out would give three fields where four are announced.
  put_column(out, ByteSpan());
}

vova::Result<TreeState, YerlError> decode_tree_snapshot(ContainerIdx idx, PeerID peer, ByteSpan state_part) {
  ByteReader in(state_part);
  VOVA_TRY(peers, decode_peer_table(in, kTreeContext));
  TreeState state(idx, peer);

  auto fields = read_struct_header(in, 4);
  if (!fields) return vova::err(metadata_error(fields.error()));
  auto id_cols = read_batch_columns(in, 2);
  if (!id_cols) return vova::err(metadata_error(id_cols.error()));
  auto node_cols = read_batch_columns(in, 5);
  if (!node_cols) return vova::err(metadata_error(node_cols.error()));
  auto arena = read_column(in);
  if (!arena) return vova::err(metadata_error(arena.error()));
  if (auto reserved = read_column(in); !reserved) return vova::err(metadata_error(reserved.error()));

  // The position column stores a byte or more per node, so its length bounds every other
  // column; a longer one is refused before a run of it is expanded.
  auto position = decode_plain<uint64_t>((*node_cols)[4]);
  const size_t max_rows = position ? position->size() : 0;
  auto id_peer = decode_delta_rle<uint64_t>((*id_cols)[0], max_rows);
  auto id_counter = decode_delta_rle<int32_t>((*id_cols)[1], max_rows);
  auto parent = decode_delta_rle<uint64_t>((*node_cols)[0], max_rows);
  auto move_peer = decode_delta_rle<uint64_t>((*node_cols)[1], max_rows);
  auto move_counter = decode_delta_rle<int32_t>((*node_cols)[2], max_rows);
  auto move_offset = decode_delta_rle<int32_t>((*node_cols)[3], max_rows);
  for (const ColumnarError* e :
       {id_peer ? nullptr : &id_peer.error(), id_counter ? nullptr : &id_counter.error(),
        parent ? nullptr : &parent.error(), move_peer ? nullptr : &move_peer.error(),
        move_counter ? nullptr : &move_counter.error(), move_offset ? nullptr : &move_offset.error(),
        position ? nullptr : &position.error()}) {
    if (e) return vova::err(metadata_error(column_deserialize_error(*e)));
  }
  VOVA_TRY(positions, decode_positions(*arena));

  const size_t ids = std::min(id_peer->size(), id_counter->size());
  // Columns of unequal length are cut to the shortest: with 4, 4, 3, 4 and 4 entries rows is 3,
  // and the shorter of the two id columns must then have 3 as well.
  const size_t rows = std::min(
      {parent->size(), move_peer->size(), move_counter->size(), move_offset->size(), position->size()});
  if (ids != rows) return vova::err(tree_error("node id/node length mismatch"));

  std::vector<TreeID> node_ids;
  node_ids.reserve(ids);
  for (size_t i = 0; i < ids; ++i) {
    if ((*id_peer)[i] >= peers.size()) return vova::err(tree_error("peer index out of range"));
    if ((*id_counter)[i] < 0) return vova::err(tree_error("negative counter"));
    node_ids.emplace_back(peers[(*id_peer)[i]], (*id_counter)[i]);
  }

  std::vector<DecodedNode> nodes;
  nodes.reserve(rows);
  std::unordered_set<TreeID> seen;
  for (size_t i = 0; i < rows; ++i) {
    DecodedNode n;
    n.id = node_ids[i];
    // A second row for one id would make `mov` take the node from its first parent and keep the
    // later row alone, so it is an error instead.
    if (!seen.insert(n.id).second) return vova::err(tree_error("duplicate node id"));
    const uint64_t code = (*parent)[i];
    if (code == 0) {
      n.parent = TreeParentId{TreeParentId::Kind::Root, {}};
    } else if (code == 1) {
      n.parent = TreeParentId{TreeParentId::Kind::Deleted, {}};
    } else {
      // `node_ids` is complete by now, so a parent may stand in a later row. Code 2 is row 0;
      // codes 0 and 1 were handled above, so the unsigned subtraction can't wrap.
      if (code - 2 >= node_ids.size()) return vova::err(tree_error("parent index out of range"));
      const TreeID p = node_ids[code - 2];
      // A listed id equal to the deleted root's is read as that root instead of as a node, so its
      // children join those stored with code 1.
      n.parent = p == kDeletedRoot ? TreeParentId{TreeParentId::Kind::Deleted, {}} : TreeParentId::of_node(p);
    }
    if ((*move_peer)[i] >= peers.size()) return vova::err(tree_error("peer index out of range"));
    VOVA_TRY(lamport, lamport_from_counter((*move_counter)[i], (*move_offset)[i], kTreeContext));
    n.last_move = IdFull(peers[(*move_peer)[i]], (*move_counter)[i], static_cast<Lamport>(lamport));
    if ((*position)[i] >= positions.size()) return vova::err(tree_error("fractional index out of range"));
    n.position = positions[(*position)[i]];
    nodes.push_back(std::move(n));
  }

  VOVA_TRY(ordered, in_sibling_order(nodes));
  if (!ordered) {
    // Parents are ignored in the sort: rows of different parents mix, but those of one parent
    // ascend among themselves. Two equal siblings then follow one another in their parent's
    // sequence, so the second check finds a pair that the first one missed.
    std::stable_sort(nodes.begin(), nodes.end(), [](const DecodedNode& a, const DecodedNode& b) {
      return std::tie(a.position, a.last_move.lamport, a.last_move.peer) <
             std::tie(b.position, b.last_move.lamport, b.last_move.peer);
    });
    VOVA_TRY_VOID(in_sibling_order(nodes));
  }
  for (DecodedNode& n : nodes) {
    // Parents may come after their children here; the walk below checks the links.
    VOVA_TRY_VOID(
        state.mov(n.id, n.parent, n.last_move, FractionalIndex::from_vec(std::move(n.position)), false));
  }
  // Every chain of parents must end at a root, or later walks up the tree would never end. Each
  // node is walked through once: a peer's chain n deep costs n steps, not n*n/2.
  enum class Walk : uint8_t { OnPath, EndsAtRoot };
  std::unordered_map<TreeID, Walk> walked;
  walked.reserve(nodes.size());
  std::vector<TreeID> path;
  for (const DecodedNode& n : nodes) {
    path.clear();
    TreeParentId at = TreeParentId::of_node(n.id);
    while (at.kind == TreeParentId::Kind::Node) {
      // A node met again while OnPath closes a loop: with a's parent b and b's parent a, the walk
      // marks a, then b, then finds a already marked. Meeting EndsAtRoot ends the walk early, as
      // the rest of that chain is already proven.
      auto [mark, fresh] = walked.try_emplace(at.node, Walk::OnPath);
      if (!fresh && mark->second == Walk::EndsAtRoot) break;
      const TreeStateNode* up = state.node(at.node);
      if (!fresh || !up) {
        return vova::err(
            tree_error("invalid node: " + YerlError(YerlTreeError::CyclicMoveError{}).to_string()));
      }
      path.push_back(at.node);
      at = up->parent;
    }
    // Marks change only after the chain has reached a root or a proven node; marking earlier would
    // let a loop pass as finished.
    for (TreeID id : path) walked[id] = Walk::EndsAtRoot;
  }
  return state;
}

}  // namespace yerl
