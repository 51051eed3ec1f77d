/*
 * Builds the text forms from the inside out: each overload formats its own fields and calls
 * debug_string for nested parts, so a list deletion passes through three overloads. Output depends
 * only on the op's fields; the arena is not consulted, so a list insert shows its index range and
 * not the values.
 */
#include "engine/op/op_debug.h"

#include "engine/base/debug_forms.h"
#include "engine/base/value.h"

namespace yerl {

// Unknown values get no special form: three of them print as 2147483647..2147483650.
std::string debug_string(const SliceRange& r) {
  return debug_wrap("SliceRange", std::to_string(r.start) + ".." + std::to_string(r.end));
}

std::string debug_string(const DeleteSpan& s) {
  return DebugRecord("DeleteSpan")
      .field("pos", std::to_string(s.pos))
      .field("signed_len", std::to_string(s.signed_len))
      .finish();
}

std::string debug_string(const DeleteSpanWithId& s) {
  return DebugRecord("DeleteSpanWithId")
      .field("id_start", debug_string(s.id_start))
      .field("span", debug_string(s.span))
      .finish();
}

// Tests the alternatives one by one. The labels are not always the struct names: ListInsert prints
// as Insert, TextInsert as InsertText.
std::string debug_string(const InnerListOp& op) {
  const auto& v = op.variant();
  if (const auto* o = std::get_if<ListInsert>(&v)) {
    return DebugRecord("Insert")
        .field("slice", debug_string(o->slice))
        .field("pos", std::to_string(o->pos))
        .finish();
  }
  if (const auto* o = std::get_if<TextInsert>(&v)) {
    return DebugRecord("InsertText")
        .field("slice", o->slice.debug_string())
        .field("unicode_start", std::to_string(o->unicode_start))
        .field("unicode_len", std::to_string(o->unicode_len))
        .field("pos", std::to_string(o->pos))
        .finish();
  }
  if (const auto* o = std::get_if<ListDelete>(&v)) return debug_wrap("Delete", debug_string(o->span));
  if (const auto* o = std::get_if<ListMove>(&v)) {
    return DebugRecord("Move")
        .field("from", std::to_string(o->from))
        .field("elem_id", debug_string(o->elem_id))
        .field("to", std::to_string(o->to))
        .finish();
  }
  if (const auto* o = std::get_if<ListSet>(&v)) {
    return DebugRecord("Set")
        .field("elem_id", debug_string(o->elem_id))
        .field("value", debug_string(o->value))
        .finish();
  }
  // `info` is promoted to int by std::to_string, so a flag byte of 0x80 prints as 128 and not as a
  // character.
  if (const auto* o = std::get_if<StyleStart>(&v)) {
    return DebugRecord("StyleStart")
        .field("start", std::to_string(o->start))
        .field("end", std::to_string(o->end))
        .field("key", debug_string(o->key))
        .field("value", debug_string(o->value))
        .field("info", std::to_string(o->info))
        .finish();
  }
  // StyleEnd is the one alternative left and has no fields. A kind added to the variant needs its
  // own branch above, or it would print as StyleEnd.
  return "StyleEnd";
}

}  // namespace yerl
