// EventHint: what a recorded local op means in event terms, noted by the handler that recorded it
// while it still knows (positions as users see them, the value set, the styles inserted). The
// commit turns the ops and these hints into the change's event diffs.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "engine/base/internal_string.h"
#include "engine/base/value.h"
#include "engine/event/diff.h"
#include "engine/event/text_delta.h"
#include "engine/op/op.h"

namespace yerl::hint {

// A style over event positions start..end (one style-start op).
struct Mark {
  uint32_t start = 0;
  uint32_t end = 0;
  InternalString key;
  YerlValue value;
};
// Text inserted at an event position; covers unicode_len atoms.
struct InsertText {
  uint32_t pos = 0;
  uint32_t event_len = 0;
  uint32_t unicode_len = 0;
  TextMeta styles;  // the winning value of each style the inserted text takes
};
// Text deleted, in event positions; covers unicode_len atoms.
struct DeleteText {
  DeleteSpan span;
  uint64_t unicode_len = 0;
};
// len values inserted at a user position.
struct InsertList {
  uint32_t len = 0;
  uint64_t pos = 0;
};
struct SetList {
  uint64_t index = 0;
  YerlValue value;
};
struct Move {
  YerlValue value;
  uint32_t from = 0;
  uint32_t to = 0;
};
// Covers |signed_len| atoms.
struct DeleteList {
  DeleteSpan span;
};
// A map key set, or deleted when the value is absent.
struct Map {
  InternalString key;
  std::optional<YerlValue> value;
};
struct Tree {
  std::vector<TreeDiffItem> items;
};
// The end of a style (one style-end op); it shows in no event.
struct MarkEnd {};
struct Counter {
  double delta = 0;
};

}  // namespace yerl::hint

namespace yerl {

using EventHint =
    std::variant<hint::Mark, hint::InsertText, hint::DeleteText, hint::InsertList, hint::SetList, hint::Move,
                 hint::DeleteList, hint::Map, hint::Tree, hint::MarkEnd, hint::Counter>;

// Number of op atoms the hint covers; 1 for the kinds that take exactly one op.
uint64_t hint_atom_len(const EventHint& h);
// Whether `next`, recorded right after `last` on one container, joins it.
bool hint_can_merge(const EventHint& last, const EventHint& next);
// Requires hint_can_merge(last, next).
void hint_merge(EventHint& last, const EventHint& next);

}  // namespace yerl
