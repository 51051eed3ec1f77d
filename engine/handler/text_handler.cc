/*
 * Reads, edits and copies rich text through a handle that is either detached, with a mutex-guarded
 * RichtextState of its own, or attached to a container in a document. An attached edit first looks
 * at the text to turn the caller's position into an entity position for the op and an event
 * position for the hint, and then records ops. insert_place and delete_span do the looking,
 * record_insert and record_delete the recording. Edits at scalar positions in the document's own
 * transaction go through type_held and delete_held, which keep the document held for both steps.
 * Deltas are applied in two passes, text first and marks afterwards.
 */
#include "engine/handler/text_handler.h"

#include <algorithm>
#include <limits>
#include <map>

#include "engine/codec/varint.h"
#include "engine/ds/string_slice.h"
#include "engine/state/doc_state.h"

namespace yerl {

namespace {

constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint64_t>::max();

// Unsigned addition wraps, so a sum below one operand reveals an overflow: 5 plus the maximum
// gives 4, which is below 5, and the maximum is returned. Callers compare the result with a text
// length, so an oversized range is refused instead of wrapping round to a small end.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a + b < a ? kMaxSize : a + b; }

YerlError out_of_bound(std::uint64_t pos, std::uint64_t len, SourcePos where = SourcePos::current()) {
  return YerlError::OutOfBound{pos, len, out_of_bound_info(where)};
}

YerlError not_utf8() { return YerlError::ArgErr{"Text is not valid UTF-8"}; }

// Keystrokes are mostly one byte: valid alone only as ASCII, which is one scalar.
bool typed_is_utf8(std::string_view text) {
  return text.size() == 1 ? static_cast<unsigned char>(text[0]) < 0x80 : is_valid_utf8(text);
}
// Counts correctly only for text that typed_is_utf8 has accepted, since a single byte is taken as
// one scalar unseen.
std::uint64_t typed_scalars(std::string_view text) { return text.size() == 1 ? 1 : count_unicode(text); }

// Event positions count scalars here, so converting between the two units changes nothing.
bool is_unicode_unit(PosType unit) { return unit == PosType::Unicode || unit == PosType::Event; }

// Positions of the state's ops are 32-bit; a text never grows that long.
std::uint32_t pos32(std::uint64_t pos) {
  if (pos > std::numeric_limits<std::uint32_t>::max()) internal_error("a text position beyond 2^32");
  return static_cast<std::uint32_t>(pos);
}

// Conversion goes through the scalar position as the common middle step. In "aé😀", byte 3 is
// scalar 2 and UTF-16 position 2, and the end at byte 7 is scalar 3 and UTF-16 position 4. An
// index past the end gives none, while the end itself converts.
std::optional<std::uint64_t> convert_in(const RichtextState& s, std::uint64_t index, PosType from,
                                        PosType to) {
  // The same unit returns the index as it is, without comparing it with the length.
  if (from == to) return index;
  if (from == PosType::Entity || to == PosType::Entity) return std::nullopt;
  if (index > s.len(from)) return std::nullopt;
  std::uint64_t u = is_unicode_unit(from) ? index : s.index_to_event_index(index, from);
  if (is_unicode_unit(to)) return u;
  if (u > s.len(PosType::Unicode)) return std::nullopt;
  if (s.empty()) return 0;
  return s.event_index_to_index(u, to);
}

// A byte or UTF-16 position inside a character does not survive the round trip through scalars.
vova::Result<void, YerlError> boundary_in(const RichtextState& s, std::uint64_t pos, PosType unit) {
  if (unit != PosType::Bytes && unit != PosType::Utf16) return {};
  std::uint64_t n = s.len(unit);
  // Positions past the end pass, because the bounds check belongs to the caller. When the text has
  // as many units as scalars, each character takes one unit and no position can fall inside one,
  // so the conversion is skipped.
  if (pos > n || n == s.len(PosType::Unicode)) return {};
  std::optional<std::uint64_t> u = convert_in(s, pos, unit, PosType::Unicode);
  // In "é", byte 1 becomes a whole scalar position, 0 or 1, and those map back to byte 0 or 2. The
  // result differs from 1, which exposes the split character.
  std::optional<std::uint64_t> back = u ? convert_in(s, *u, PosType::Unicode, unit) : std::nullopt;
  if (back && *back == pos) return {};
  if (unit == PosType::Bytes) return vova::err(YerlError::UTF8InUnicodeCodePoint{pos});
  return vova::err(YerlError::UTF16InUnicodeCodePoint{pos});
}

// The winning values as event attributes; a style removed by a null winner is simply absent.
TextMeta event_styles(const StyleMeta& meta) {
  TextMeta out;
  for (const auto& [key, item] : meta.items) {
    if (!item.value.is_null()) out.styles.emplace(key, item.value);
  }
  return out;
}

// What TextHandler::read gives for an attached text, to a caller holding the document state: a
// read neither creates a state for a text nobody wrote nor marks the stored one changed.
template <class F>
auto read_text(DocState& doc_state, ContainerIdx idx, F&& f)
    -> vova::Result<decltype(f(std::declval<RichtextState&>())), YerlError> {
  VOVA_TRY(state, doc_state.store().get_decoded_state(idx));
  if (!state) {
    // A missing state is read as this temporary empty one, so f needs no case for it. The
    // temporary ends with the call, so f must not return anything that refers into the state it
    // was given.
    RichtextState empty;
    return f(empty);
  }
  const RichtextContainerState* text = state->as_text();
  if (!text) internal_error("internal error: entered unreachable code");
  return f(text->state());
}

// The text state of an attached text held through `held`; null for a text nobody wrote (read as
// empty). Reading creates nothing and marks nothing changed.
vova::Result<RichtextState*, YerlError> held_text(LocalEdit& held, ContainerIdx idx) {
  VOVA_TRY(state, held.state().store().get_decoded_state(idx));
  if (!state) return static_cast<RichtextState*>(nullptr);
  const RichtextContainerState* text = state->as_text();
  if (!text) internal_error("internal error: entered unreachable code");
  return &text->state();
}

// Reads the text with `look` and hands what it saw to `record`, which records ops through the
// function it is given. With the handler's own transaction the document is held once for both;
// with another's, the read goes through the handler's document and the transaction refuses the
// ops, as it would any.
template <class Look, class Record>
vova::Result<void, YerlError> look_then_record(Transaction& txn, const BasicHandler& basic, Look&& look,
                                               Record&& record) {
  if (txn.is_own(basic.doc)) {
    auto body = [&](LocalEdit& held) -> vova::Result<void, YerlError> {
      VOVA_TRY(seen, read_text(held.state(), basic.idx, look));
      return record(std::move(seen), [&](RawOpContent&& content, EventHint&& hint) {
        return held.apply(basic.idx, std::move(content), std::move(hint));
      });
    };
    return txn.edit(basic.doc, body);
  }
  // The state access is over before the record step runs, so what the look returns must hold
  // everything that step needs by value.
  VOVA_TRY(seen, basic.doc.with_state([&](DocState& state) { return read_text(state, basic.idx, look); }));
  return record(std::move(seen), [&](RawOpContent content, EventHint hint) {
    return txn.apply_local_op(basic.idx, std::move(content), std::move(hint), basic.doc);
  });
}

// The deletion of one run of characters that ends at event position `event_end`, and its hint.
std::pair<DeleteSpanWithId, hint::DeleteText> run_deletion(const TextEntityRange& r,
                                                           std::uint64_t event_end) {
  // The op addresses the run by entity positions and the hint by event positions. The event start
  // is counted back from the end: a run of 3 ending at 10 gives a hint that starts at 7.
  const auto entity_len = static_cast<std::int64_t>(r.entity_end - r.entity_start);
  return {DeleteSpanWithId{ID(r.peer, r.counter),
                           DeleteSpan{static_cast<std::int64_t>(r.entity_start), entity_len}},
          hint::DeleteText{DeleteSpan{static_cast<std::int64_t>(event_end - r.event_len),
                                      static_cast<std::int64_t>(r.event_len)},
                           static_cast<std::uint64_t>(entity_len)}};
}

// The bounds and character-boundary checks of a delete, for the paths that refuse it afterwards.
vova::Result<void, YerlError> check_deleted_range(const TextHandler& text, std::uint64_t pos, std::uint64_t n,
                                                  PosType unit) {
  VOVA_TRY(total, text.len(unit));
  const std::uint64_t end = saturating_add(pos, n);
  if (end > total) return vova::err(out_of_bound(end, total));
  // Both ends are checked, since either one can fall inside a character. The start being sound
  // says nothing about the end.
  VOVA_TRY_VOID(text.check_code_point_boundary(pos, unit));
  return text.check_code_point_boundary(end, unit);
}

// Where an insert at `pos` of `unit` goes, as the text shows it; `styled` when the insert asks
// for styles of its own.
struct InsertPlace {
  // A refused position travels as data, because read_text wraps whatever the look returns in a
  // Result of its own. record_insert turns it back into a failure before it uses the other fields.
  std::optional<YerlError> error;
  std::uint64_t entity = 0;
  std::uint64_t event = 0;
  StyleMeta inherited;
};

InsertPlace insert_place(RichtextState& s, std::uint64_t pos, PosType unit, bool styled) {
  InsertPlace out;
  // An insert that asks for styles takes the longer way even in a text without any, and so does
  // any unit other than scalars.
  if (unit == PosType::Unicode && !styled && !s.has_styles()) {
    // Plain typing into a text without styles: entity and Unicode positions coincide.
    std::uint64_t n = s.len(PosType::Unicode);
    if (pos > n) out.error = out_of_bound(pos, n);
    out.entity = out.event = pos;
    return out;
  }
  if (unit != PosType::Entity) {
    std::uint64_t n = s.len(unit);
    if (pos > n) {
      out.error = out_of_bound(pos, n);
      return out;
    }
  }
  if (auto checked = boundary_in(s, pos, unit); !checked.ok()) {
    out.error = std::move(checked).error();
    return out;
  }
  auto [entity, cursor] = s.text_insert_position(pos, unit);
  out.entity = entity;
  // An event position is kept as given; for other units it is derived from the cursor found with
  // the entity position. Without a cursor the event position is 0.
  out.event = unit == PosType::Event ? pos : cursor ? s.index_at_cursor(*cursor, PosType::Event) : 0;
  // These are the styles that text at this place takes on by itself. record_insert reports them in
  // the hint and compares them with the requested ones.
  out.inherited = s.get_styles_for_insert(entity);
  return out;
}

// Records the insert of `text` (`unicode_len` scalars) at `place` through `apply`; with `attr`,
// `overrides` receives the marks that make the text carry exactly those styles.
template <class Apply>
vova::Result<void, YerlError> record_insert(InsertPlace place, std::string_view text,
                                            std::uint32_t unicode_len,
                                            const std::optional<StyleAttributes>& attr,
                                            StyleOverrides* overrides, Apply&& apply) {
  if (place.error) return vova::err(std::move(*place.error));
  if (attr) {
    if (!overrides) internal_error("assertion failed: styled text answers its marks");
    // Only the differences from the inherited styles become overrides. With bold=true and
    // color=red inherited and color=blue and link=x requested, the result is bold=null, color=blue
    // and link=x. Had bold=true been requested too, it would need no override.
    for (const auto& [key, item] : place.inherited.items) {
      auto it = attr->find(std::string(key.as_str()));
      if (it == attr->end()) {
        overrides->emplace_back(key, YerlValue::null());
      } else if (!(it->second == item.value)) {
        overrides->emplace_back(key, it->second);
      }
    }
    // The first loop walked the inherited keys only, so requested keys that are not inherited are
    // added here.
    for (const auto& [key, value] : *attr) {
      if (!place.inherited.items.count(InternalString(key)))
        overrides->emplace_back(InternalString(key), value);
    }
  }
  // The hint carries just the inherited styles. The overrides are not recorded here; the caller
  // has to apply them as marks once the text is in place.
  hint::InsertText h{pos32(place.event), unicode_len, unicode_len, event_styles(place.inherited)};
  return apply(RawTextInsert{text, unicode_len, pos32(place.entity)}, std::move(h));
}

// Typing: text at a scalar position, asking for no styles, with the document held. In a text
// without styles the position needs only its bound checked, and what is recorded needs no look
// at the text beyond that.
vova::Result<void, YerlError> type_held(LocalEdit& held, ContainerIdx idx, std::uint64_t pos,
                                        std::string_view text, std::uint32_t unicode_len) {
  if (const RichtextState* plain = held.plain_text(idx)) {
    const std::uint64_t n = plain->len(PosType::Unicode);
    if (pos > n) return vova::err(out_of_bound(pos, n));
    return held.type_text(idx, text, unicode_len, pos32(pos));
  }
  VOVA_TRY(s, held_text(held, idx));
  auto apply = [&](RawOpContent&& content, EventHint&& hint) {
    return held.apply(idx, std::move(content), std::move(hint));
  };
  // Reached when plain_text gave nothing, which leaves a text with styles, where the position must
  // be looked up, or one whose scalar and entity positions still coincide.
  if (s && s->has_styles()) {
    return record_insert(insert_place(*s, pos, PosType::Unicode, false), text, unicode_len, std::nullopt,
                         nullptr, apply);
  }
  // A text nobody wrote has length 0, so position 0 is the only one accepted.
  const std::uint64_t n = s ? s->len(PosType::Unicode) : 0;
  if (pos > n) return vova::err(out_of_bound(pos, n));
  return apply(RawTextInsert{text, unicode_len, pos32(pos)},
               hint::InsertText{pos32(pos), unicode_len, unicode_len, TextMeta()});
}

// The runs of characters a delete of [pos, pos + n) of `unit` removes, as the text shows them.
struct DeletedSpan {
  // Kept as a field for the same reason as in InsertPlace; record_delete checks it first.
  std::optional<YerlError> error;
  std::uint64_t event_pos = 0, event_len = 0;
  std::vector<TextEntityRange> ranges;
  std::optional<TextEntityRange> one;  // instead of `ranges`, when the cache answered
};

DeletedSpan delete_span(RichtextState& s, std::uint64_t pos, std::uint64_t n, PosType unit) {
  DeletedSpan out;
  std::uint64_t total = s.len(unit);
  std::uint64_t end = saturating_add(pos, n);
  // The sum saturates, so a huge n lands here and is reported as the maximum against the real
  // length.
  if (end > total) {
    out.error = out_of_bound(end, total);
    return out;
  }
  // Only byte and UTF-16 positions can fall inside a character.
  for (std::uint64_t at : {pos, end}) {
    if (unit != PosType::Bytes && unit != PosType::Utf16) break;
    if (auto checked = boundary_in(s, at, unit); !checked.ok()) {
      out.error = std::move(checked).error();
      return out;
    }
  }
  if (unit == PosType::Unicode && !s.has_styles()) {
    out.event_pos = pos;
    out.event_len = n;
  } else {
    // Both ends are converted and subtracted, because a length in bytes or UTF-16 units is not a
    // length in events. In "aé😀", deleting bytes 1 to 3 gives event position 1 and length 1.
    out.event_pos = s.index_to_event_index(pos, unit);
    out.event_len = s.index_to_event_index(end, unit) - out.event_pos;
  }
  out.one = s.cached_text_entity_range(out.event_pos, out.event_len, PosType::Event);
  // The full list of runs is built only when the cache has no single run for the range.
  if (!out.one) out.ranges = s.text_entity_ranges(out.event_pos, out.event_len, PosType::Event);
  return out;
}

template <class Apply>
vova::Result<void, YerlError> record_delete(DeletedSpan span, Apply&& apply) {
  if (span.error) return vova::err(std::move(*span.error));
  // Tracks the event position where the run being recorded ends; run_deletion derives each start
  // from it.
  std::uint64_t event_end = span.event_pos + span.event_len;
  if (span.ranges.empty() && span.one) {
    // One run: recorded without a list of runs.
    auto [op, h] = run_deletion(*span.one, event_end);
    return apply(InnerListOp(ListDelete{op}), std::move(h));
  }
  // The last op's success is handed back as it is: a fresh `{}` zero-fills its error slot.
  std::optional<vova::Result<void, YerlError>> applied;
  // Last first, so that the earlier ranges keep their positions.
  for (auto it = span.ranges.rbegin(); it != span.ranges.rend(); ++it) {
    auto [op, h] = run_deletion(*it, event_end);
    // With runs of 2 and 3 characters in events 4 to 9, the last is recorded as 6 to 9. The end
    // then drops to 6 and the first is recorded as 4 to 6.
    event_end -= it->event_len;
    applied.emplace(apply(InnerListOp(ListDelete{op}), std::move(h)));
    // A failure stops the loop, leaving the remaining, earlier runs unrecorded.
    if (!applied->ok()) return std::move(*applied);
  }
  if (applied) return std::move(*applied);
  return {};
}

// Backspacing: a delete at scalar positions, with the document held. In a text without styles
// scalar positions are event positions and the run deleted is mostly the one just typed, so
// neither the look nor the record needs lists.
vova::Result<void, YerlError> delete_held(LocalEdit& held, ContainerIdx idx, std::uint64_t pos,
                                          std::uint64_t n) {
  const RichtextState* plain = held.plain_text(idx);
  // Without a plain text the range goes through delete_span, which handles styled texts and ones
  // nobody wrote.
  if (!plain) {
    VOVA_TRY(seen, read_text(held.state(), idx,
                             [&](RichtextState& s) { return delete_span(s, pos, n, PosType::Unicode); }));
    return record_delete(std::move(seen), [&](RawOpContent&& content, EventHint&& hint) {
      return held.apply(idx, std::move(content), std::move(hint));
    });
  }
  const std::uint64_t total = plain->len(PosType::Unicode);
  const std::uint64_t end = saturating_add(pos, n);
  if (end > total) return vova::err(out_of_bound(end, total));
  // A true answer means the delete has been dealt with in full. Otherwise the runs are looked up,
  // first in the cache and then in the text.
  if (held.delete_in_run(idx, pos, n)) return {};
  if (std::optional<TextEntityRange> one = plain->cached_text_entity_range(pos, n, PosType::Event)) {
    auto [op, h] = run_deletion(*one, end);
    return held.delete_run(idx, op, h);
  }
  std::vector<TextEntityRange> ranges = plain->text_entity_ranges(pos, n, PosType::Event);
  std::uint64_t event_end = end;
  // The last op's success is handed back as it is: a fresh `{}` zero-fills its error slot.
  std::optional<vova::Result<void, YerlError>> applied;
  // Last first, so that the earlier ranges keep their positions.
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    auto [op, h] = run_deletion(*it, event_end);
    // The same walk as in record_delete, with the runs handed to delete_run instead of being
    // wrapped as general ops.
    event_end -= it->event_len;
    applied.emplace(held.delete_run(idx, op, h));
    if (!applied->ok()) return std::move(*applied);
  }
  if (applied) return std::move(*applied);
  return {};
}

}  // namespace

std::string out_of_bound_info(SourcePos where) {
  return "Position: " + std::string(where.file_name()) + ":" + std::to_string(where.line());
}

// ---- the detached content ----

YerlValue DetachedText::get_value() const {
  std::lock_guard<std::mutex> lock(mu_);
  return YerlValue::string(state_.to_string());
}

vova::Result<Handler, YerlError> DetachedText::attach(Transaction& txn, const BasicHandler& parent,
                                                      const ContainerID& id) {
  // Held until the ops are recorded. The target below is an attached handler that works on the
  // document's state, so its calls do not take this mutex again.
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<TextDelta> runs;
  state_.for_each_text_chunk([&](const BytesSlice& text, const StyleMeta& meta) {
    std::optional<StyleAttributes> attrs;
    // A run without styles carries no attributes at all, not an empty map.
    if (StyleAttributes a = meta.to_attributes(); !a.empty()) attrs = std::move(a);
    runs.push_back(TextDelta::insert_text(std::string(text.bytes()), std::move(attrs)));
  });
  TextHandler target(BasicHandler::new_attached(id, parent.doc));
  VOVA_TRY_VOID(target.apply_delta_with_txn(txn, runs));
  // Set only after the whole content has been recorded, so a failed attach leaves attached_ as it
  // was.
  attached_ = *target.basic();
  return target.to_handler();
}

// ---- the handler ----

TextHandler TextHandler::new_detached() { return TextHandler(std::make_shared<DetachedText>()); }

TextHandler TextHandler::root(const YerlDoc& doc, std::string_view name) {
  return TextHandler(
      BasicHandler::new_attached(ContainerID::new_root(InternalString(name), ContainerType::Text), doc));
}

std::optional<TextHandler> TextHandler::from_handler(const Handler& handler) {
  if (!(handler.kind() == ContainerType::Text)) return std::nullopt;
  if (const BasicHandler* basic = handler.basic()) return TextHandler(*basic);
  // Ownership is shared, so edits through either handle reach the same text.
  auto detached = std::dynamic_pointer_cast<DetachedText>(handler.detached());
  if (!detached) internal_error("assertion failed: a detached text holds a DetachedText");
  return TextHandler(std::move(detached));
}

Handler TextHandler::to_handler() const { return basic_ ? Handler(*basic_) : Handler(detached_); }

std::string TextHandler::debug_string() const {
  return basic_ ? "TextHandler(" + yerl::to_string(basic_->id) + ")" : std::string("TextHandler(Unattached)");
}

template <class F>
auto TextHandler::read(F&& f) const -> Result<decltype(f(std::declval<RichtextState&>()))> {
  if (detached_) {
    // The mutex is held while f runs and is not recursive, so f must work on the state it is given
    // and not call handler methods that lock it again.
    std::lock_guard<std::mutex> lock(detached_->mu_);
    return f(detached_->state_);
  }
  return basic_->doc.with_state([&](DocState& doc_state) { return read_text(doc_state, basic_->idx, f); });
}

vova::Result<const BasicHandler*, YerlError> TextHandler::inner_state() const {
  if (!basic_) return vova::err(YerlError::MisuseDetachedContainer{"inner_state"});
  return &*basic_;
}

vova::Result<std::uint64_t, YerlError> TextHandler::len(PosType unit) const {
  if (basic_) {
    VOVA_TRY(n,
             basic_->doc.with_state([&](DocState& state) { return state.get_text_len(basic_->idx, unit); }));
    // No answer from the document means a length of 0.
    return n.value_or(0);
  }
  return read([&](RichtextState& s) { return s.len(unit); });
}

std::optional<std::uint64_t> TextHandler::convert_pos(std::uint64_t index, PosType from, PosType to) const {
  if (from == to) return index;
  auto out = read([&](RichtextState& s) { return convert_in(s, index, from, to); });
  // A failed read and a position that has no counterpart both come out as none.
  return out.ok() ? *out : std::nullopt;
}

vova::Result<void, YerlError> TextHandler::check_code_point_boundary(std::uint64_t pos, PosType unit) const {
  if (unit != PosType::Bytes && unit != PosType::Utf16) return {};
  // The read returns a result inside a result. The macro passes on a failure to read, and the
  // inner one, the verdict on the position, is returned below.
  VOVA_TRY(checked, read([&](RichtextState& s) { return boundary_in(s, pos, unit); }));
  return checked;
}

vova::Result<void, YerlError> TextHandler::insert(std::uint64_t pos, std::string_view text, PosType unit) {
  if (!typed_is_utf8(text)) return vova::err(not_utf8());
  if (basic_ && !text.empty()) {
    // Scalar positions need no transaction object and go straight to type_held. The other units
    // open a transaction and tell insert_styled that the UTF-8 check is already done.
    if (unit == PosType::Unicode) {
      const auto unicode_len = static_cast<std::uint32_t>(typed_scalars(text));
      auto body = [&](LocalEdit& held) { return type_held(held, basic_->idx, pos, text, unicode_len); };
      return basic_->doc.edit_local(body);
    }
    return basic_->doc.with_txn(
        [&](Transaction& txn) { return insert_styled(txn, pos, text, std::nullopt, unit, nullptr, true); });
  }
  // An empty insert still has its position checked, attached or not, and then changes nothing.
  VOVA_TRY(n, len(unit));
  if (pos > n) return vova::err(out_of_bound(pos, n));
  VOVA_TRY_VOID(check_code_point_boundary(pos, unit));
  if (basic_ || text.empty()) return {};
  // Taken only now, because len and check_code_point_boundary lock the same mutex themselves and
  // would deadlock if it were already held.
  std::lock_guard<std::mutex> lock(detached_->mu_);
  RichtextState& s = detached_->state_;
  std::uint64_t entity = s.text_insert_position(pos, unit).first;
  // Detached text has no ops, so every character carries the placeholder id.
  s.insert_text_at_entity_index(entity, BytesSlice::from_bytes(text), IdFull(kPeerIdMax, 0, 0));
  return {};
}

vova::Result<void, YerlError> TextHandler::delete_text(std::uint64_t pos, std::uint64_t n, PosType unit) {
  if (n == 0) return {};
  if (basic_) {
    // delete_with_txn makes every check itself, before anything is recorded. A document that
    // takes no edits refuses the delete only once its range has been checked.
    if (!basic_->doc.can_edit()) {
      VOVA_TRY_VOID(check_deleted_range(*this, pos, n, unit));
    }
    if (unit == PosType::Unicode) {
      auto body = [&](LocalEdit& held) { return delete_held(held, basic_->idx, pos, n); };
      return basic_->doc.edit_local(body);
    }
    return basic_->doc.with_txn([&](Transaction& txn) { return delete_with_txn(txn, pos, n, unit); });
  }
  // Held for the whole detached delete, which is why the checks below use the state directly and
  // not the handler's own len and boundary methods.
  std::lock_guard<std::mutex> lock(detached_->mu_);
  RichtextState& s = detached_->state_;
  std::uint64_t total = s.len(unit);
  std::uint64_t end = saturating_add(pos, n);
  if (end > total) return vova::err(out_of_bound(end, total));
  VOVA_TRY_VOID(boundary_in(s, pos, unit));
  VOVA_TRY_VOID(boundary_in(s, end, unit));
  // A range can cover several separate entity runs, and only those runs are drained; whatever lies
  // between them stays.
  std::vector<TextEntityRange> ranges = s.text_entity_ranges(pos, n, unit);
  // Last first, so that the earlier ranges keep their positions.
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    s.drain_by_entity_index(it->entity_start, it->entity_end - it->entity_start);
  }
  return {};
}

vova::Result<void, YerlError> TextHandler::insert_with_txn(Transaction& txn, std::uint64_t pos,
                                                           std::string_view text, PosType unit) {
  // Passing no attributes lets the text take on the styles around it. An empty map would ask for
  // none and yield a null override for each inherited style.
  return insert_styled(txn, pos, text, std::nullopt, unit, nullptr);
}

vova::Result<StyleOverrides, YerlError> TextHandler::insert_with_txn_and_attr(
    Transaction& txn, std::uint64_t pos, std::string_view text, const std::optional<StyleAttributes>& attr,
    PosType unit) {
  StyleOverrides overrides;
  VOVA_TRY_VOID(insert_styled(txn, pos, text, attr, unit, &overrides));
  // The text is in place at this point but the overrides are not applied. The caller must mark the
  // inserted range with them, as apply_delta_with_txn does.
  return overrides;
}

vova::Result<void, YerlError> TextHandler::insert_styled(Transaction& txn, std::uint64_t pos,
                                                         std::string_view text,
                                                         const std::optional<StyleAttributes>& attr,
                                                         PosType unit, StyleOverrides* overrides,
                                                         bool utf8_checked) {
  // Empty text succeeds before the position, the encoding or the attachment is checked.
  if (text.empty()) return {};
  if (!utf8_checked && !typed_is_utf8(text)) return vova::err(not_utf8());
  if (!basic_) {
    // Plain typing refuses a detached text at once; any other insert checks its position first.
    if (unit != PosType::Unicode || attr) {
      if (unit != PosType::Entity) {
        VOVA_TRY(n, len(unit));
        if (pos > n) return vova::err(out_of_bound(pos, n));
      }
      VOVA_TRY_VOID(check_code_point_boundary(pos, unit));
    }
    return vova::err(YerlError::MisuseDetachedContainer{"inner_state"});
  }
  const BasicHandler* basic = &*basic_;
  const auto unicode_len = static_cast<std::uint32_t>(typed_scalars(text));
  // The short way records no overrides, so it is open only to inserts that ask for no styles. It
  // also needs the document's own transaction, because it edits with the document held.
  if (unit == PosType::Unicode && !attr && txn.is_own(basic->doc)) {
    auto body = [&](LocalEdit& held) { return type_held(held, basic->idx, pos, text, unicode_len); };
    return txn.edit(basic->doc, body);
  }
  auto look = [&](RichtextState& s) { return insert_place(s, pos, unit, attr.has_value()); };
  auto record = [&](InsertPlace place, auto&& apply) {
    return record_insert(std::move(place), text, unicode_len, attr, overrides, apply);
  };
  return look_then_record(txn, *basic, look, record);
}

vova::Result<void, YerlError> TextHandler::delete_with_txn(Transaction& txn, std::uint64_t pos,
                                                           std::uint64_t n, PosType unit) {
  if (n == 0) return {};
  if (!basic_) {
    // The range is checked before the misuse is reported, so a detached text with a bad range
    // gives the range error.
    VOVA_TRY_VOID(check_deleted_range(*this, pos, n, unit));
    return vova::err(YerlError::MisuseDetachedContainer{"inner_state"});
  }
  const BasicHandler* basic = &*basic_;
  if (unit == PosType::Unicode && txn.is_own(basic->doc)) {
    auto body = [&](LocalEdit& held) { return delete_held(held, basic->idx, pos, n); };
    return txn.edit(basic->doc, body);
  }
  auto look = [&](RichtextState& s) { return delete_span(s, pos, n, unit); };
  auto record = [&](DeletedSpan span, auto&& apply) { return record_delete(std::move(span), apply); };
  return look_then_record(txn, *basic, look, record);
}

vova::Result<void, YerlError> TextHandler::mark_with_txn(Transaction& txn, std::uint64_t start,
                                                         std::uint64_t end, std::string_view key,
                                                         const YerlValue& value) {
  // An empty range is refused as well as a reversed one.
  if (start >= end) return vova::err(YerlError::ArgErr{"Start must be less than end"});
  VOVA_TRY_VOID(ensure_no_regular_container_value(value));
  VOVA_TRY(basic, inner_state());
  struct Range {
    std::optional<YerlError> error;
    std::uint64_t entity_start = 0, entity_end = 0;
    bool skip = false;
  };
  VOVA_TRY(r, read([&](RichtextState& s) {
             Range out;
             std::uint64_t n = s.len(PosType::Unicode);
             // Checking the end is enough, as the start is already known to lie below it.
             if (end > n) {
               out.error = out_of_bound(end, n);
               return out;
             }
             auto [es, ee, styles] = s.get_entity_range_and_text_styles_at_range(start, end, PosType::Event);
             out.entity_start = es;
             out.entity_end = ee;
             // When the lookup returns one set of styles for the range, the key is tested there;
             // otherwise the whole entity range is searched.
             bool has =
                 styles ? styles->has_key_value(key, value) : s.range_has_style_key_value(es, ee, key, value);
             // Nothing is recorded when the mark would change nothing: bold=true over text that is
             // already bold, or bold=null where no bold is present.
             out.skip = has || (value.is_null() && !s.range_has_style_key(es, ee, key));
             return out;
           }));
  if (r.error) return vova::err(std::move(*r.error));
  if (r.skip) return {};
  // Looked up after the skip test, so a mark without effect succeeds even when its key has no
  // configured style.
  std::optional<std::uint8_t> flag = basic->doc.config().text_style->get_style_flag(key, value.is_null());
  if (!flag) return vova::err(YerlError::StyleConfigMissing{InternalString(key)});
  // The op spans entity positions, while the hint below keeps the caller's start and end as event
  // positions.
  StyleStart op{pos32(r.entity_start), pos32(r.entity_end), InternalString(key), value, *flag};
  VOVA_TRY_VOID(txn.apply_local_op(basic->idx, InnerListOp(std::move(op)),
                                   hint::Mark{pos32(start), pos32(end), InternalString(key), value},
                                   basic->doc));
  // A mark takes two ops. The end op carries no position of its own and follows directly after its
  // start; if the start is refused, no end is recorded.
  VOVA_TRY_VOID(txn.apply_local_op(basic->idx, InnerListOp(StyleEnd{}), hint::MarkEnd{}, basic->doc));
  return {};
}

vova::Result<void, YerlError> TextHandler::apply_delta(const std::vector<TextDelta>& delta) {
  if (!basic_) {
    std::lock_guard<std::mutex> lock(detached_->mu_);
    return vova::err(YerlError::NotImplemented{"`apply_delta` on a detached text container"});
  }
  return basic_->doc.with_txn([&](Transaction& txn) { return apply_delta_with_txn(txn, delta); });
}

vova::Result<void, YerlError> TextHandler::apply_delta_with_txn(Transaction& txn,
                                                                const std::vector<TextDelta>& delta) {
  // Start and end are event positions in the text as the delta leaves it.
  struct PendingMark {
    std::map<InternalString, YerlValue> styles;
    std::uint64_t start, end;
  };
  std::vector<PendingMark> marks;
  // The position in the text being built. Text edits happen at or after it, so ranges noted
  // earlier keep their positions. On "hello", retain 2, insert "X" and delete 1 gives an insert at
  // 2, index 3, then a delete at 3, for "heXlo".
  std::uint64_t index = 0;
  for (const TextDelta& item : delta) {
    switch (item.kind) {
      case TextDelta::Kind::Insert: {
        std::uint64_t n = count_unicode(item.insert);
        if (n == 0) continue;
        std::uint64_t end = index + n;
        // A wrapped sum is smaller than the index it started from, and it is reported as the
        // maximum position.
        if (end < index) return vova::err(out_of_bound(kMaxSize, len_unicode().value_or(0)));
        // An empty map rather than none: the text is to carry nothing it did not ask for.
        StyleAttributes attrs = item.attributes.value_or(StyleAttributes());
        // The insert happens now, but the overrides wait for the second pass.
        VOVA_TRY(overrides, insert_with_txn_and_attr(txn, index, item.insert, attrs, PosType::Event));
        PendingMark m{{}, index, end};
        for (auto& [key, value] : overrides) m.styles.insert_or_assign(key, value);
        marks.push_back(std::move(m));
        index = end;
        break;
      }
      case TextDelta::Kind::Retain: {
        std::uint64_t end = index + item.len;
        if (end < index) return vova::err(out_of_bound(kMaxSize, len_unicode().value_or(0)));
        // Only a retain with attributes leaves a mark; a plain one just moves the index.
        if (item.attributes && !item.attributes->empty()) {
          PendingMark m{{}, index, end};
          for (const auto& [key, value] : *item.attributes)
            m.styles.insert_or_assign(InternalString(key), value);
          marks.push_back(std::move(m));
        }
        index = end;
        break;
      }
      case TextDelta::Kind::Delete:
        // The index stays where it is, because the text after the deleted part slides to it.
        VOVA_TRY_VOID(delete_with_txn(txn, index, item.len, PosType::Event));
        break;
    }
  }
  // Read after all inserts and deletes, so that the marks are measured against the final length.
  VOVA_TRY(n, len_unicode());
  for (const PendingMark& m : marks) {
    // With length 5 and a mark starting at 7, 7-5+1=3 newlines are appended at 5, making the
    // length 8, which is the start plus one. Only the first marked position is filled this way, so
    // a mark that reaches further is refused by mark_with_txn.
    if (m.start >= n) {
      // Styling the place just past the end needs a character there to carry it.
      VOVA_TRY_VOID(insert_with_txn(txn, n, std::string(m.start - n + 1, '\n'), PosType::Event));
      n = m.start + 1;
    }
    for (const auto& [key, value] : m.styles) {
      VOVA_TRY_VOID(mark_with_txn(txn, m.start, m.end, key.as_str(), value));
    }
  }
  return {};
}

vova::Result<std::string, YerlError> TextHandler::to_string() const {
  return read([](RichtextState& s) { return s.to_string(); });
}

vova::Result<std::vector<TextDelta>, YerlError> TextHandler::get_delta() const {
  return read([](RichtextState& s) {
    std::vector<TextDelta> out;
    s.for_each_text_chunk([&](const BytesSlice& text, const StyleMeta& meta) {
      if (text.empty()) return;
      std::optional<StyleAttributes> attrs;
      if (StyleAttributes a = meta.to_attributes(); !a.empty()) attrs = std::move(a);
      // Neighbouring chunks with equal attributes are joined, so "ab" and "c", both bold, come out
      // as one run "abc". How the text is split up inside does not show in the delta.
      if (!out.empty() && out.back().attributes == attrs) {
        out.back().insert += text.bytes();
      } else {
        out.push_back(TextDelta::insert_text(std::string(text.bytes()), std::move(attrs)));
      }
    });
    return out;
  });
}

vova::Result<std::optional<TextCursor>, YerlError> TextHandler::get_cursor(std::uint64_t pos,
                                                                           TextCursor::Side side,
                                                                           bool by_event) const {
  if (!basic_) return std::optional<TextCursor>();
  struct At {
    std::optional<ID> id;
    std::uint64_t len;
  };
  VOVA_TRY(at, read([&](RichtextState& s) {
             // by_event changes only how the id is looked up; the length is counted in scalars
             // either way.
             return At{s.id_at_position(pos, by_event ? PosType::Event : PosType::Unicode),
                       s.len(PosType::Unicode)};
           }));
  // An empty text has no character to hold on to, so the cursor names only the container and a
  // side, with Middle turned into Left.
  if (at.len == 0) {
    return std::optional<TextCursor>(TextCursor{
        std::nullopt, basic_->id, side == TextCursor::Side::Middle ? TextCursor::Side::Left : side, 0});
  }
  // Any position at or past the end becomes the end itself, on the right side: 9 in a text of 5
  // gives 5.
  if (pos >= at.len)
    return std::optional<TextCursor>(TextCursor{std::nullopt, basic_->id, TextCursor::Side::Right, at.len});
  // The position lies inside the text but its character gave no id, so there is no cursor rather
  // than one without an anchor.
  if (!at.id) return std::optional<TextCursor>();
  return std::optional<TextCursor>(TextCursor{at.id, basic_->id, side, pos});
}

vova::Result<Handler, YerlError> TextHandler::copy_into(Transaction& txn, const BasicHandler& parent,
                                                        const ContainerID& id) const {
  // The source is read completely into runs before the first op is recorded. Replaying them as a
  // delta gives the copy ops of its own under the new id.
  VOVA_TRY(runs, get_delta());
  TextHandler target(BasicHandler::new_attached(id, parent.doc));
  VOVA_TRY_VOID(target.apply_delta_with_txn(txn, runs));
  return target.to_handler();
}

}  // namespace yerl
