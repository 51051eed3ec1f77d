// TextDeltaRope: the state-side change of a text container. Its inserts are the state's own chunks
// (text runs keeping their buffer range and op ids, and style anchors); retains and deletes count
// entities. It carries no attributes.
#pragma once

#include <cstdint>

#include "engine/delta/delta_rope.h"
#include "engine/ds/span_tree.h"

namespace yerl {

struct NoTextAttr {
  bool empty() const { return true; }
  void compose(const NoTextAttr&) {}
  friend bool operator==(const NoTextAttr&, const NoTextAttr&) = default;
};

template <>
struct DeltaValue<RichtextStateChunk> {
  using V = RichtextStateChunk;
  static std::uint64_t length(const V& v) { return v.rle_len(); }
  // A text chunk of no characters over a buffer of its own.
  static V empty() { return V(TextChunk::make(BytesSlice(), IdFull(kPeerIdMax, 0, 0))); }
  static bool can_join(const V& a, const V& b) { return RichtextTreeTrait::can_merge(a, b); }
  static void join_right(V& a, V&& b) { RichtextTreeTrait::merge_right(a, std::move(b)); }
  static void join_left(V& a, V&& b) { RichtextTreeTrait::merge_left(a, std::move(b)); }
  static bool try_insert(V&, std::uint64_t, V&) { return false; }
  static V split(V& a, std::uint64_t at) { return RichtextTreeTrait::split(a, at); }
};

using TextDeltaRope = DeltaRope<RichtextStateChunk, NoTextAttr>;

}  // namespace yerl
