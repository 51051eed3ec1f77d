/*
 * Cuts, tests and joins op contents, so that neighbouring atoms can travel as one op and be split
 * again at any atom. Calls go down from Op to InnerContent, then to InnerListOp and the delete
 * spans, and each layer checks what it holds itself: Op the container and counters, the lower ones
 * positions, ranges and target ids. Slices take offsets counted in atoms, end excluded, and return
 * a copy; merges extend the left operand in place and rely on the matching can-merge test having
 * passed. The rest finds the child containers a content creates, estimates sizes and derives the
 * ids of a partly used op.
 */
#include "engine/op/op.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/base/error.h"
#include "engine/op/shared_arena.h"

namespace yerl {

// ---- DeleteSpan ----

bool DeleteSpan::can_merge(const DeleteSpan& other) const {
  // A single delete takes its direction from its neighbour, not from its own sign. Deleting at 5
  // and again at 5 runs forward, because later items close up; deleting at 5 and then at 4 runs
  // backward.
  if (is_single() && other.is_single()) return pos == other.pos || pos == other.pos + 1;
  if (is_single()) return other.is_forward() ? pos == other.pos : pos == other.pos + 1;
  if (other.is_single()) return next_pos() == other.pos;
  if (is_forward() != other.is_forward()) return false;
  return is_forward() ? pos == other.pos : pos + signed_len == other.pos;
}

// Only signed_len changes; pos stays where the first delete happened. The sign carries the
// direction, so singles at 5 and 4 become pos 5 with length -2, and singles at 5 and 5 become pos
// 5 with length 2.
void DeleteSpan::merge(const DeleteSpan& other) {
  if (!is_single() && !other.is_single()) {
    if (!(next_pos() == other.pos && is_forward() == other.is_forward()))
      YERL_INTERNAL_ERROR(
          "assertion failed: self.next_pos() == other.pos && self.direction() == other.direction()");
    signed_len += other.signed_len;
  } else if (!is_single()) {
    if (next_pos() != other.pos) YERL_INTERNAL_ERROR("assertion failed: self.next_pos() == other.pos");
    signed_len += is_forward() ? 1 : -1;
  } else if (!other.is_single()) {
    if (!other.is_forward() && pos == other.pos + 1) {
      // The single joins the front of a backward run: pos 5 before a run at 4 of length -2 gives
      // pos 5, length -3.
      signed_len = other.signed_len - 1;
    } else if (other.is_forward() && pos == other.pos) {
      signed_len = other.signed_len + 1;
    } else {
      YERL_INTERNAL_ERROR("assertion failed: self.pos == other.prev_pos()");
    }
  } else if (pos == other.pos) {
    signed_len = 2;
  } else if (pos == other.pos + 1) {
    signed_len = -2;
  } else {
    YERL_INTERNAL_ERROR("delete spans do not continue each other");
  }
}

// ---- DeleteSpanWithId ----

bool DeleteSpanWithId::can_merge(const DeleteSpanWithId& other) const {
  // Positions alone are not enough here: the target ids must be consecutive as well. They rise
  // along a forward run and fall along a backward one, while id_start is the lowest id in both
  // cases.
  if (id_start.peer != other.id_start.peer) return false;
  const int64_t self_ctr = id_start.counter;
  const int64_t other_ctr = other.id_start.counter;
  const DeleteSpan& a = span;
  const DeleteSpan& b = other.span;
  if (a.is_single() && b.is_single()) {
    return (a.pos == b.pos && self_ctr + 1 == other_ctr) || (a.pos == b.pos + 1 && other_ctr + 1 == self_ctr);
  }
  if (a.is_single()) {
    if (b.is_forward()) return a.pos == b.pos && self_ctr + 1 == other_ctr;
    // A backward run starts its ids at its far end, so its length is added to reach this one. A
    // single at 5 with counter 12 joins a run at 4 of length -2 whose id_start is 10, since 10 + 2
    // = 12.
    return a.pos == b.pos + 1 && other_ctr + int64_t(b.atom_len()) == self_ctr;
  }
  if (b.is_single()) {
    if (a.is_forward()) return a.pos == b.pos && self_ctr + a.signed_len == other_ctr;
    return a.pos + a.signed_len == b.pos && other_ctr + 1 == self_ctr;
  }
  if (a.is_forward() != b.is_forward()) return false;
  if (a.is_forward()) return a.pos == b.pos && self_ctr + a.signed_len == other_ctr;
  return a.pos + a.signed_len == b.pos && other_ctr + int64_t(b.atom_len()) == self_ctr;
}

// Ids are not checked here, only positions in the span merge, so can_merge must have passed first.
void DeleteSpanWithId::merge(const DeleteSpanWithId& other) {
  // In a backward run the later span holds the lower ids, so the start may have to move down to
  // the other's.
  id_start.counter = std::min(id_start.counter, other.id_start.counter);
  span.merge(other.span);
}

DeleteSpanWithId DeleteSpanWithId::slice(uint64_t from, uint64_t to) const {
  DeleteSpanWithId out = *this;
  if (span.signed_len > 0) {
    out.span.signed_len = int64_t(to - from);
    out.id_start.counter = saturating_add(id_start.counter, int64_t(from));
  } else {
    // Backward, the first atoms deleted have the highest ids, so cutting from the front moves pos
    // down and cutting from the back raises the counter. With pos 5, length -3 and counter 10, the
    // atoms are 5, 4, 3 with ids 12, 11, 10; slice(1, 3) gives pos 4, length -2, counter 10.
    const int64_t n = -span.signed_len;
    out.span.pos = span.pos - int64_t(from);
    out.span.signed_len = int64_t(from) - int64_t(to);
    out.id_start.counter = saturating_add(id_start.counter, n - int64_t(to));
  }
  return out;
}

// ---- InnerListOp ----

namespace {

// Byte offset of character `index` within UTF-8 `bytes` holding `chars` characters.
size_t utf8_offset_of(ByteSpan bytes, uint32_t index, uint32_t chars) {
  // As many bytes as characters means all of them are one byte wide, so the index is already the
  // offset and no scan is needed.
  if (bytes.size() == chars) return index;
  if (index == chars) return bytes.size();
  size_t offset = 0;
  for (uint32_t i = 0; i < index; ++i) {
    if (offset >= bytes.size()) YERL_INTERNAL_ERROR("unicode index should be valid");
    const uint8_t lead = bytes[offset];
    // The lead byte tells the width of the character. For "aéb", 4 bytes and 3 characters, index 2
    // gives 1 + 2 = 3.
    offset += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  // A character cut short at the end of the bytes would carry the offset past them.
  if (offset > bytes.size()) YERL_INTERNAL_ERROR("unicode index should be valid");
  return offset;
}

// Contents one atom long have just one valid slice, the whole.
void require_whole(uint32_t from, uint32_t to) {
  if (!(from == 0 && to == 1)) YERL_INTERNAL_ERROR("assertion failed: from == 0 && to == 1");
}

}  // namespace

// The unit every slice offset and op counter is measured in: values for a list insert, characters
// rather than bytes for text, deleted items for a delete, and one for the others.
uint32_t InnerListOp::atom_len() const {
  struct Visitor {
    uint32_t operator()(const ListInsert& op) const { return op.slice.atom_len(); }
    uint32_t operator()(const TextInsert& op) const { return op.unicode_len; }
    uint32_t operator()(const ListDelete& op) const { return static_cast<uint32_t>(op.span.span.atom_len()); }
    uint32_t operator()(const ListMove&) const { return 1; }
    uint32_t operator()(const ListSet&) const { return 1; }
    uint32_t operator()(const StyleStart&) const { return 1; }
    uint32_t operator()(const StyleEnd&) const { return 1; }
  };
  return std::visit(Visitor{}, v_);
}

InnerListOp InnerListOp::slice(uint32_t from, uint32_t to) const {
  if (const auto* insert = std::get_if<ListInsert>(&v_)) {
    ListInsert out = *insert;
    out.pos = insert->pos + from;
    if (insert->slice.is_unknown()) {
      // An unknown range has no place in the arena, only a length, so its start stays at the
      // marker and the end alone encodes the new size.
      out.slice.end = SliceRange::kUnknownStart + (to - from);
    } else {
      out.slice.start = insert->slice.start + from;
      out.slice.end = insert->slice.start + to;
    }
    return out;
  }
  if (const auto* text = std::get_if<TextInsert>(&v_)) {
    // Offsets arrive in characters but the slice is cut in bytes, so both ends are converted. The
    // position and unicode_start keep counting characters.
    const ByteSpan bytes = as_bytes(text->slice.bytes());
    const size_t byte_from = utf8_offset_of(bytes, from, text->unicode_len);
    const size_t byte_to = utf8_offset_of(bytes, to, text->unicode_len);
    if (byte_from > byte_to) YERL_INTERNAL_ERROR("assertion failed: start <= end");
    if (byte_to > bytes.size()) YERL_INTERNAL_ERROR("assertion failed: end <= max_len");
    TextInsert out = *text;
    out.slice = text->slice.slice(static_cast<uint32_t>(byte_from), static_cast<uint32_t>(byte_to));
    out.unicode_start = text->unicode_start + from;
    out.unicode_len = to - from;
    out.pos = text->pos + from;
    return out;
  }
  if (const auto* del = std::get_if<ListDelete>(&v_)) return ListDelete{del->span.slice(from, to)};
  require_whole(from, to);
  return *this;
}

bool InnerListOp::can_merge(const InnerListOp& other) const {
  if (const auto* a = std::get_if<ListInsert>(&v_)) {
    const auto* b = std::get_if<ListInsert>(&other.v_);
    // The sum is taken in 64 bits so that it cannot wrap and match a wrong position.
    if (b == nullptr || int64_t{a->pos} + a->slice.atom_len() != int64_t{b->pos}) return false;
    // Unknown ranges all start at the same marker and never join end to start, so for two of them
    // adjacent positions suffice.
    return a->slice.end == b->slice.start || (a->slice.is_unknown() && b->slice.is_unknown());
  }
  if (const auto* a = std::get_if<TextInsert>(&v_)) {
    const auto* b = std::get_if<TextInsert>(&other.v_);
    return b != nullptr && int64_t{a->pos} + a->unicode_len == int64_t{b->pos} &&
           a->slice.can_merge(b->slice) &&
           int64_t{a->unicode_start} + a->unicode_len == int64_t{b->unicode_start};
  }
  if (const auto* a = std::get_if<ListDelete>(&v_)) {
    const auto* b = std::get_if<ListDelete>(&other.v_);
    return b != nullptr && a->span.can_merge(b->span);
  }
  return false;
}

// Does not test adjacency for inserts; InnerContent::merge does so before calling. A known range
// 3..5 joined with 5..8 becomes 3..8, while an unknown one grows by the other's length.
void InnerListOp::merge(const InnerListOp& other) {
  if (auto* a = std::get_if<ListInsert>(&v_); a && other.is<ListInsert>()) {
    const auto& b = other.get<ListInsert>();
    if (a->slice.is_unknown()) {
      a->slice.end += b.slice.atom_len();
    } else {
      a->slice.end = b.slice.end;
    }
    return;
  }
  if (auto* a = std::get_if<TextInsert>(&v_); a && other.is<TextInsert>()) {
    const auto& b = other.get<TextInsert>();
    a->slice.merge(b.slice);
    a->unicode_len += b.unicode_len;
    return;
  }
  if (auto* a = std::get_if<ListDelete>(&v_); a && other.is<ListDelete>()) {
    a->span.merge(other.get<ListDelete>().span);
    return;
  }
  YERL_INTERNAL_ERROR("merging list ops that do not continue each other");
}

// ---- InnerContent ----

uint32_t InnerContent::atom_len() const { return is_list() ? list().atom_len() : 1; }

InnerContent InnerContent::slice(uint32_t from, uint32_t to) const {
  if (is_list()) return list().slice(from, to);
  require_whole(from, to);
  return *this;
}

// Only list contents ever merge; map, tree and other contents stay one op each.
bool InnerContent::can_merge(const InnerContent& other) const {
  return is_list() && other.is_list() && list().can_merge(other.list());
}

void InnerContent::merge(const InnerContent& other) {
  if (!can_merge(other)) YERL_INTERNAL_ERROR("merging op contents that do not continue each other");
  list().merge(other.list());
}

// Looks only at the values themselves and does not descend into nested ones. Deletes, moves and
// styles create nothing, nor does a map op without a value.
void InnerContent::visit_created_children(const SharedArena& arena,
                                          const std::function<void(const ContainerID&)>& visit) const {
  auto visit_value = [&](const YerlValue& value) {
    if (const ContainerID* child = value.as_container()) visit(*child);
  };
  if (is_list()) {
    const InnerListOp& op = list();
    if (op.is<ListInsert>()) {
      const SliceRange& range = op.get<ListInsert>().slice;
      // There are no arena values behind an unknown range, so it must not be looked up.
      if (range.is_unknown()) return;
      for (const YerlValue& value : arena.get_values(range.start, range.end)) visit_value(value);
    } else if (op.is<ListSet>()) {
      visit_value(op.get<ListSet>().value);
    }
  } else if (is_map()) {
    if (map().value) visit_value(*map().value);
  } else if (is_tree() && tree().kind == TreeOp::Kind::Create) {
    // A new node brings its metadata map, named after the node.
    visit(ContainerID::new_normal(tree().target.id(), ContainerType::Map));
  }
}

bool operator==(const InnerContent& a, const InnerContent& b) {
  if (a.is_tree() && b.is_tree()) return a.tree() == b.tree();
  return a.v_ == b.v_;
}

// ---- Op ----

Counter Op::ctr_end() const { return saturating_add(counter, atom_len()); }

// A rough weight, not an encoded length. Inserts grow with their atoms, so three values weigh 12
// in a list and 3 in a text, while a delete weighs 8 however long its span is.
uint64_t Op::estimate_storage_size() const {
  if (content.is_map()) return 3;
  if (content.is_tree()) return 8;
  if (content.is_counter()) return 4;
  if (content.is_unknown()) return 6;
  // The kinds tested above must be ruled out first, as list() is meant for list contents only.
  const InnerListOp& list = content.list();
  if (list.is<ListInsert>()) {
    const uint64_t n = list.get<ListInsert>().slice.atom_len();
    switch (container.get_type().kind()) {
      case ContainerType::Kind::List:
      case ContainerType::Kind::MovableList:
        return 4 * n;
      case ContainerType::Kind::Text:
        return n;
      default:
        YERL_INTERNAL_ERROR("internal error: entered unreachable code");
    }
  }
  if (list.is<TextInsert>()) return list.get<TextInsert>().unicode_len;
  if (list.is<ListDelete>() || list.is<ListMove>()) return 8;
  if (list.is<ListSet>()) return 7;
  if (list.is<StyleStart>()) return 10;
  return 1;  // StyleEnd
}

Op Op::slice(uint32_t from, uint32_t to) const {
  // Rejects empty and reversed ranges before the unsigned to - from further down could wrap.
  if (to <= from) YERL_INTERNAL_ERROR(std::to_string(to) + " should be greater than " + std::to_string(from));
  if (to > atom_len()) YERL_INTERNAL_ERROR("assertion failed: to <= self.atom_len()");
  // The op's own counter always moves up by `from`, even for a backward delete, whose target ids
  // are adjusted separately in the content. Counter 10 sliced from 2 starts at 12.
  return Op(content.slice(from, to), saturating_add(counter, from), container);
}

// No peer is compared, so the caller must know that both ops come from the same one.
bool Op::is_mergable(const Op& other) const {
  return container == other.container && int64_t{counter} + atom_len() == int64_t{other.counter} &&
         content.can_merge(other.content);
}

// Container and counter are not checked again; is_mergable must have held. The counter stays, and
// ctr_end moves along because it is derived from the content's length.
void Op::merge(const Op& other) { content.merge(other.content); }

// ---- RichOp ----

Op RichOp::sliced_op() const {
  // start and end are offsets into op; when they cover all of it, a plain copy avoids the slicing
  // work.
  if (start == 0 && end == op.atom_len()) return op;
  return op.slice(start, end);
}

// Counter and lamport advance together, one per atom: counter 10 and lamport 40 with start 2 give
// 12 and 42.
IdFull RichOp::id_full() const { return IdFull(peer, saturating_add(op.counter, start), lamport + start); }

}  // namespace yerl
