/*
 * Measures event hints and joins neighbouring ones, so that a run of inserts or deletes can be
 * described by a single hint. Callers ask hint_can_merge first and then call hint_merge, which
 * grows `last` in place. Only text and list inserts and deletes join, each with its own kind.
 */
#include "engine/doc/event_hint.h"

#include "engine/base/error.h"

namespace yerl {

uint64_t hint_atom_len(const EventHint& h) {
  if (auto* t = std::get_if<hint::InsertText>(&h)) return t->unicode_len;
  if (auto* t = std::get_if<hint::DeleteText>(&h)) return t->unicode_len;
  if (auto* l = std::get_if<hint::InsertList>(&h)) return l->len;
  if (auto* d = std::get_if<hint::DeleteList>(&h)) return d->span.atom_len();
  return 1;
}

bool hint_can_merge(const EventHint& last, const EventHint& next) {
  if (auto* a = std::get_if<hint::InsertText>(&last)) {
    auto* b = std::get_if<hint::InsertText>(&next);
    // Positions are event positions, so adjacency uses event_len, not unicode_len: after pos 5
    // with event_len 3, only an insert at 8 with equal styles joins.
    return b && b->pos == a->pos + a->event_len && b->styles == a->styles;
  }
  if (auto* a = std::get_if<hint::InsertList>(&last)) {
    auto* b = std::get_if<hint::InsertList>(&next);
    return b && b->pos == a->pos + a->len;
  }
  if (auto* a = std::get_if<hint::DeleteText>(&last)) {
    auto* b = std::get_if<hint::DeleteText>(&next);
    return b && a->span.can_merge(b->span);
  }
  if (auto* a = std::get_if<hint::DeleteList>(&last)) {
    auto* b = std::get_if<hint::DeleteList>(&next);
    return b && a->span.can_merge(b->span);
  }
  return false;
}

void hint_merge(EventHint& last, const EventHint& next) {
  if (auto* a = std::get_if<hint::InsertText>(&last)) {
    // A `next` of another kind makes std::get throw. `last` keeps its position and styles; only
    // the lengths grow.
    const auto& b = std::get<hint::InsertText>(next);
    a->event_len += b.event_len;
    a->unicode_len += b.unicode_len;
  } else if (auto* a = std::get_if<hint::InsertList>(&last)) {
    a->len += std::get<hint::InsertList>(next).len;
  } else if (auto* a = std::get_if<hint::DeleteText>(&last)) {
    const auto& b = std::get<hint::DeleteText>(next);
    a->span.merge(b.span);
    a->unicode_len += b.unicode_len;
  } else if (auto* a = std::get_if<hint::DeleteList>(&last)) {
    a->span.merge(std::get<hint::DeleteList>(next).span);
  } else {
    YERL_INTERNAL_ERROR("assertion failed: hints that cannot merge were merged");
  }
}

}  // namespace yerl
