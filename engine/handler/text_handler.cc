#include "engine/handler/text_handler.h"

#include <algorithm>
#include <limits>
#include <map>

#include "engine/codec/varint.h"
#include "engine/ds/string_slice.h"

namespace yerl {

namespace {

constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a + b < a ? kMaxSize : a + b; }

YerlError out_of_bound(std::uint64_t pos, std::uint64_t len,
                       std::source_location where = std::source_location::current()) {
  return YerlError::OutOfBound{pos, len, out_of_bound_info(where)};
}

YerlError misuse_detached() { return YerlError::MisuseDetachedContainer{"inner_state"}; }

bool holds_container(const YerlValue& v) {
  if (v.as_container()) return true;
  if (const YerlListValue* l = v.as_list()) {
    return std::any_of(l->items().begin(), l->items().end(), holds_container);
  }
  if (const YerlMapValue* m = v.as_map()) {
    for (const auto& [key, item] : m->entries()) {
      if (holds_container(item)) return true;
    }
  }
  return false;
}

YerlError not_utf8() { return YerlError::ArgErr{"Text is not valid UTF-8"}; }

}  // namespace

std::string out_of_bound_info(std::source_location where) {
  return "Position: " + std::string(where.file_name()) + ":" + std::to_string(where.line());
}

TextHandler TextHandler::new_detached() { return TextHandler(std::make_shared<Detached>()); }

TextHandler TextHandler::new_attached(ContainerID id, ContainerIdx idx, std::shared_ptr<TextDocLink> doc) {
  return TextHandler(Attached{std::move(id), idx, std::move(doc)});
}

ContainerID TextHandler::id() const {
  if (const Attached* a = attached()) return a->id;
  return ContainerID::new_normal(ID(kPeerIdMax, 0), ContainerType::Text);
}

template <class F>
auto TextHandler::read(F&& f) const {
  using R = decltype(f(std::declval<RichtextState&>()));
  if (const Attached* a = attached()) {
    std::optional<R> out;
    a->doc->with_state(a->idx, [&](RichtextState& s) { out.emplace(f(s)); });
    return std::move(*out);
  }
  Detached& d = *std::get<std::shared_ptr<Detached>>(v_);
  std::lock_guard<std::mutex> lock(d.mu);
  return f(d.state);
}

vova::Result<const TextHandler::Attached*, YerlError> TextHandler::inner_state() const {
  const Attached* a = attached();
  if (!a) return vova::err(misuse_detached());
  return a;
}

std::uint64_t TextHandler::len(PosType unit) const {
  return read([&](RichtextState& s) { return s.len(unit); });
}

std::optional<std::uint64_t> TextHandler::convert_pos(std::uint64_t index, PosType from, PosType to) const {
  if (from == to) return index;
  if (from == PosType::Entity || to == PosType::Entity) return std::nullopt;
  return read([&](RichtextState& s) -> std::optional<std::uint64_t> {
    if (index > s.len(from)) return std::nullopt;
    std::uint64_t u =
        from == PosType::Unicode || from == PosType::Event ? index : s.index_to_event_index(index, from);
    if (to == PosType::Unicode || to == PosType::Event) return u;
    if (u > s.len(PosType::Unicode)) return std::nullopt;
    if (s.empty()) return 0;
    return s.event_index_to_index(u, to);
  });
}

vova::Result<void, YerlError> TextHandler::check_code_point_boundary(std::uint64_t pos, PosType unit) const {
  if (unit != PosType::Bytes && unit != PosType::Utf16) return {};
  std::uint64_t n = len(unit);
  if (pos > n || n == len_unicode()) return {};
  std::optional<std::uint64_t> u = convert_pos(pos, unit, PosType::Unicode);
  std::optional<std::uint64_t> back = u ? convert_pos(*u, PosType::Unicode, unit) : std::nullopt;
  if (back && *back == pos) return {};
  if (unit == PosType::Bytes) return vova::err(YerlError::UTF8InUnicodeCodePoint{pos});
  return vova::err(YerlError::UTF16InUnicodeCodePoint{pos});
}

vova::Result<void, YerlError> TextHandler::insert(std::uint64_t pos, std::string_view text, PosType unit) {
  if (!is_valid_utf8(text)) return vova::err(not_utf8());
  if (const Attached* a = attached(); a && !text.empty()) {
    return a->doc->with_txn([&](TextTxn& txn) { return insert_with_txn(txn, pos, text, unit); });
  }
  std::uint64_t n = len(unit);
  if (pos > n) return vova::err(out_of_bound(pos, n));
  VOVA_TRY_VOID((check_code_point_boundary(pos, unit)));
  if (is_attached() || text.empty()) return {};
  Detached& d = *std::get<std::shared_ptr<Detached>>(v_);
  std::lock_guard<std::mutex> lock(d.mu);
  std::uint64_t entity = d.state.text_insert_position(pos, unit).first;
  // Detached text has no ops, so every character carries the placeholder id.
  d.state.insert_text_at_entity_index(entity, BytesSlice::from_bytes(text), IdFull(kPeerIdMax, 0, 0));
  return {};
}

vova::Result<void, YerlError> TextHandler::delete_text(std::uint64_t pos, std::uint64_t n, PosType unit) {
  if (n == 0) return {};
  std::uint64_t total = len(unit);
  std::uint64_t end = saturating_add(pos, n);
  if (end > total) return vova::err(out_of_bound(end, total));
  VOVA_TRY_VOID((check_code_point_boundary(pos, unit)));
  VOVA_TRY_VOID((check_code_point_boundary(end, unit)));
  if (const Attached* a = attached()) {
    return a->doc->with_txn([&](TextTxn& txn) { return delete_with_txn(txn, pos, n, unit); });
  }
  Detached& d = *std::get<std::shared_ptr<Detached>>(v_);
  std::lock_guard<std::mutex> lock(d.mu);
  std::vector<TextEntityRange> ranges = d.state.text_entity_ranges(pos, n, unit);
  // Last first, so that the earlier ranges keep their positions.
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    d.state.drain_by_entity_index(it->entity_start, it->entity_end - it->entity_start);
  }
  return {};
}

vova::Result<void, YerlError> TextHandler::insert_with_txn(TextTxn& txn, std::uint64_t pos,
                                                           std::string_view text, PosType unit) {
  VOVA_TRY_VOID((insert_with_txn_and_attr(txn, pos, text, std::nullopt, unit)));
  return {};
}

vova::Result<StyleOverrides, YerlError> TextHandler::insert_with_txn_and_attr(
    TextTxn& txn, std::uint64_t pos, std::string_view text, const std::optional<StyleAttributes>& attr,
    PosType unit) {
  if (text.empty()) return StyleOverrides();
  if (!is_valid_utf8(text)) return vova::err(not_utf8());
  auto unicode_len = static_cast<std::uint32_t>(count_unicode(text));
  if (unit == PosType::Unicode && !attr) {
    // Plain typing into a text without styles: entity and Unicode positions coincide.
    VOVA_TRY(a, (inner_state()));
    struct Plain {
      bool styled;
      std::uint64_t len;
    };
    Plain p = read([](RichtextState& s) { return Plain{s.has_styles(), s.len(PosType::Unicode)}; });
    if (!p.styled) {
      if (pos > p.len) return vova::err(out_of_bound(pos, p.len));
      InsertTextHint hint{pos, unicode_len, unicode_len, {}};
      VOVA_TRY_VOID((txn.apply_local_op(
          a->idx, LocalTextInsert{text, unicode_len, static_cast<std::uint32_t>(pos)}, std::move(hint))));
      return StyleOverrides();
    }
  }
  switch (unit) {
    case PosType::Bytes:
    case PosType::Utf16:
    case PosType::Unicode:
    case PosType::Event: {
      std::uint64_t n = len(unit == PosType::Event ? PosType::Unicode : unit);
      if (pos > n) return vova::err(out_of_bound(pos, n));
      break;
    }
    case PosType::Entity:
      break;
  }
  VOVA_TRY_VOID((check_code_point_boundary(pos, unit)));
  VOVA_TRY(a, (inner_state()));
  struct Place {
    std::uint64_t entity;
    std::uint64_t event;
    StyleMeta inherited;
  };
  Place place = read([&](RichtextState& s) {
    auto [entity, cursor] = s.text_insert_position(pos, unit);
    std::uint64_t event = unit == PosType::Event ? pos
                          : cursor               ? s.index_at_cursor(*cursor, PosType::Event)
                                                 : 0;
    return Place{entity, event, s.get_styles_for_insert(entity)};
  });
  StyleOverrides overrides;
  if (attr) {
    for (const auto& [key, item] : place.inherited.items) {
      auto it = attr->find(std::string(key.as_str()));
      if (it == attr->end()) {
        overrides.emplace_back(key, YerlValue::null());
      } else if (!(it->second == item.value)) {
        overrides.emplace_back(key, it->second);
      }
    }
    for (const auto& [key, value] : *attr) {
      if (!place.inherited.items.count(InternalString(key)))
        overrides.emplace_back(InternalString(key), value);
    }
  }
  InsertTextHint hint{place.event, unicode_len, unicode_len, std::move(place.inherited)};
  VOVA_TRY_VOID((
      txn.apply_local_op(a->idx, LocalTextInsert{text, unicode_len, static_cast<std::uint32_t>(place.entity)},
                         std::move(hint))));
  return overrides;
}

vova::Result<void, YerlError> TextHandler::delete_with_txn(TextTxn& txn, std::uint64_t pos, std::uint64_t n,
                                                           PosType unit) {
  if (n == 0) return {};
  std::uint64_t total = len(unit);
  std::uint64_t end = saturating_add(pos, n);
  if (end > total) return vova::err(out_of_bound(end, total));
  VOVA_TRY_VOID((check_code_point_boundary(pos, unit)));
  VOVA_TRY_VOID((check_code_point_boundary(end, unit)));
  VOVA_TRY(a, (inner_state()));
  struct Span {
    std::uint64_t event_pos, event_len;
    std::vector<TextEntityRange> ranges;
  };
  Span span = read([&](RichtextState& s) {
    Span out;
    if (unit == PosType::Unicode && !s.has_styles()) {
      out.event_pos = pos;
      out.event_len = n;
    } else {
      out.event_pos = s.index_to_event_index(pos, unit);
      out.event_len = s.index_to_event_index(pos + n, unit) - out.event_pos;
    }
    out.ranges = s.text_entity_ranges(out.event_pos, out.event_len, PosType::Event);
    return out;
  });
  std::uint64_t event_end = span.event_pos + span.event_len;
  for (auto it = span.ranges.rbegin(); it != span.ranges.rend(); ++it) {
    event_end -= it->event_len;
    auto entity_len = static_cast<std::int64_t>(it->entity_end - it->entity_start);
    ListDelete op{DeleteSpanWithId{ID(it->peer, it->counter),
                                   DeleteSpan{static_cast<std::int64_t>(it->entity_start), entity_len}}};
    DeleteTextHint hint{
        DeleteSpan{static_cast<std::int64_t>(event_end), static_cast<std::int64_t>(it->event_len)},
        static_cast<std::uint64_t>(entity_len)};
    VOVA_TRY_VOID((txn.apply_local_op(a->idx, op, std::move(hint))));
  }
  return {};
}

vova::Result<void, YerlError> TextHandler::mark_with_txn(TextTxn& txn, std::uint64_t start, std::uint64_t end,
                                                         std::string_view key, const YerlValue& value) {
  if (start >= end) return vova::err(YerlError::ArgErr{"Start must be less than end"});
  if (holds_container(value)) {
    return vova::err(YerlError::ArgErr{
        "Cannot use a YerlValue::Container as a regular value. To create a child container, use "
        "insert_container/set_container, or ensure_mergeable_* on maps for mergeable children"});
  }
  VOVA_TRY(a, (inner_state()));
  struct Range {
    std::optional<YerlError> error;
    std::uint64_t entity_start = 0, entity_end = 0;
    bool skip = false;
  };
  Range r = read([&](RichtextState& s) {
    Range out;
    std::uint64_t n = s.len(PosType::Unicode);
    if (end > n) {
      out.error = out_of_bound(end, n);
      return out;
    }
    auto [es, ee, styles] = s.get_entity_range_and_text_styles_at_range(start, end, PosType::Event);
    out.entity_start = es;
    out.entity_end = ee;
    bool has = styles ? styles->has_key_value(key, value) : s.range_has_style_key_value(es, ee, key, value);
    out.skip = has || (value.is_null() && !s.range_has_style_key(es, ee, key));
    return out;
  });
  if (r.error) return vova::err(std::move(*r.error));
  if (r.skip) return {};
  std::optional<std::uint8_t> flag = a->doc->style_flag(key, value.is_null());
  if (!flag) return vova::err(YerlError::StyleConfigMissing{InternalString(key)});
  StyleStart op{static_cast<std::uint32_t>(r.entity_start), static_cast<std::uint32_t>(r.entity_end),
                InternalString(key), value, *flag};
  VOVA_TRY_VOID((txn.apply_local_op(a->idx, op, MarkHint{start, end, InternalString(key), value})));
  VOVA_TRY_VOID((txn.apply_local_op(a->idx, StyleEnd{}, MarkEndHint{})));
  return {};
}

vova::Result<void, YerlError> TextHandler::apply_delta(const std::vector<TextDelta>& delta) {
  const Attached* a = attached();
  if (!a) return vova::err(YerlError::NotImplemented{"`apply_delta` on a detached text container"});
  return a->doc->with_txn([&](TextTxn& txn) { return apply_delta_with_txn(txn, delta); });
}

vova::Result<void, YerlError> TextHandler::apply_delta_with_txn(TextTxn& txn,
                                                                const std::vector<TextDelta>& delta) {
  struct PendingMark {
    std::map<InternalString, YerlValue> styles;
    std::uint64_t start, end;
  };
  std::vector<PendingMark> marks;
  std::uint64_t index = 0;
  for (const TextDelta& item : delta) {
    switch (item.kind) {
      case TextDelta::Kind::Insert: {
        std::uint64_t n = count_unicode(item.insert);
        if (n == 0) continue;
        std::uint64_t end = index + n;
        if (end < index) return vova::err(out_of_bound(kMaxSize, len_unicode()));
        // An empty map rather than none: the text is to carry nothing it did not ask for.
        StyleAttributes attrs = item.attributes.value_or(StyleAttributes());
        VOVA_TRY(overrides, (insert_with_txn_and_attr(txn, index, item.insert, attrs, PosType::Event)));
        PendingMark m{{}, index, end};
        for (auto& [key, value] : overrides) m.styles.insert_or_assign(key, value);
        marks.push_back(std::move(m));
        index = end;
        break;
      }
      case TextDelta::Kind::Retain: {
        std::uint64_t end = index + item.len;
        if (end < index) return vova::err(out_of_bound(kMaxSize, len_unicode()));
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
        VOVA_TRY_VOID((delete_with_txn(txn, index, item.len, PosType::Event)));
        break;
    }
  }
  std::uint64_t n = len_unicode();
  for (const PendingMark& m : marks) {
    if (m.start >= n) {
      // Styling the place just past the end needs a character there to carry it.
      VOVA_TRY_VOID((insert_with_txn(txn, n, std::string(m.start - n + 1, '\n'), PosType::Event)));
      n = m.start + 1;
    }
    for (const auto& [key, value] : m.styles) {
      VOVA_TRY_VOID((mark_with_txn(txn, m.start, m.end, key.as_str(), value)));
    }
  }
  return {};
}

std::string TextHandler::to_string() const {
  return read([](RichtextState& s) { return s.to_string(); });
}

std::vector<TextDelta> TextHandler::get_delta() const {
  return read([](RichtextState& s) {
    std::vector<TextDelta> out;
    s.for_each_text_chunk([&](const BytesSlice& text, const StyleMeta& meta) {
      if (text.empty()) return;
      std::optional<StyleAttributes> attrs;
      if (StyleAttributes a = meta.to_attributes(); !a.empty()) attrs = std::move(a);
      if (!out.empty() && out.back().attributes == attrs) {
        out.back().insert += text.bytes();
      } else {
        out.push_back(TextDelta::insert_text(std::string(text.bytes()), std::move(attrs)));
      }
    });
    return out;
  });
}

std::optional<TextCursor> TextHandler::get_cursor(std::uint64_t pos, TextCursor::Side side,
                                                  bool by_event) const {
  const Attached* a = attached();
  if (!a) return std::nullopt;
  struct At {
    std::optional<ID> id;
    std::uint64_t len;
  };
  At at = read([&](RichtextState& s) {
    return At{s.id_at_position(pos, by_event ? PosType::Event : PosType::Unicode), s.len(PosType::Unicode)};
  });
  if (at.len == 0) {
    return TextCursor{std::nullopt, a->id, side == TextCursor::Side::Middle ? TextCursor::Side::Left : side,
                      0};
  }
  if (pos >= at.len) return TextCursor{std::nullopt, a->id, TextCursor::Side::Right, at.len};
  if (!at.id) return std::nullopt;
  return TextCursor{at.id, a->id, side, pos};
}

}  // namespace yerl
