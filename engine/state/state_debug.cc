/*
 * Turns diffs, version records, text chunks, export modes and storage items into structural text.
 * Each overload builds its outer form with DebugRecord, debug_wrap or debug_list and hands nested
 * values to further debug_string overloads, so the text nests as the data does. InternalDiff picks
 * the form by the variant alternative held and wraps it in a tag. Map entries and movable list
 * elements are sorted before they are printed, so that iteration order does not show in the text.
 * The functions read their arguments and share no state.
 */
#include "engine/state/state_debug.h"

#include <algorithm>
#include <vector>

#include "engine/base/debug_forms.h"
#include "engine/base/internal_string.h"
#include "engine/base/value.h"
#include "engine/op/op_debug.h"
#include "engine/state/map_debug.h"
#include "engine/text/style_debug.h"
#include "engine/tree/tree_debug.h"

namespace yerl {

namespace {

// debug_string is an overload set, and a bare overloaded name cannot be deduced as a callable
// argument. This gives the IdLp overload a name of its own for the debug_optional calls below.
std::string debug_idlp(const IdLp& id) { return debug_string(id); }

}  // namespace

std::string debug_string(DiffMode mode) { return diff_mode_name(mode); }

std::string debug_string(const DiffCalcVersionInfo& info) {
  return DebugRecord("DiffCalcVersionInfo")
      .field("from_vv", debug_string(info.from_vv))
      .field("to_vv", debug_string(info.to_vv))
      .field("from_frontiers", debug_string(info.from_frontiers))
      .field("to_frontiers", debug_string(info.to_frontiers))
      .field("replay_base_vv", debug_string(info.replay_base_vv))
      .field("replay_base_is_critical", debug_bool(info.replay_base_is_critical))
      .finish();
}

// The record is printed under the name Status, not under the C++ type's name.
std::string debug_string(const TrackerStatus& status) {
  return DebugRecord("Status")
      .field("future", debug_bool(status.future))
      .field("delete_times", std::to_string(status.delete_times))
      .finish();
}

// Whatever is not Start prints as End, so a further anchor type would need a case of its own here.
std::string debug_string(AnchorType type) { return type == AnchorType::Start ? "Start" : "End"; }

std::string debug_string(const RichtextStateChunk& chunk) {
  if (const TextChunk* text = chunk.text()) {
    // The two lengths are printed as the chunk stores them and are not counted again from the
    // text, so a stored length that disagrees with its text stays visible.
    return debug_wrap("Text", DebugRecord("TextChunk")
                                  .field("text", quote_debug(text->text.bytes()))
                                  .field("unicode_len", std::to_string(text->unicode_len))
                                  .field("utf16_len", std::to_string(text->utf16_len))
                                  .field("id", debug_string(text->id))
                                  .finish());
  }
  // The anchor is tested for null although the text case has already returned. Without an anchor
  // the record still has both fields, with style None and anchor type Start; an anchor whose style
  // is null prints None as well.
  const StyleAnchor* anchor = chunk.anchor();
  return DebugRecord("Style")
      .field("style", anchor && anchor->style ? debug_string(*anchor->style) : "None")
      .field("anchor_type", debug_string(anchor ? anchor->anchor_type : AnchorType::Start))
      .finish();
}

// One Replace item carries both the value put in and the number of units taken out, so a
// replacement is a single record rather than an insert beside a delete. The attribute is written
// as a fixed "()" in both forms and is not read from the item.
std::string debug_string(const TextDeltaRope& delta) {
  return debug_list(delta, [](const auto& item) {
    if (item.is_retain()) {
      return DebugRecord("Retain").field("len", std::to_string(item.len)).field("attr", "()").finish();
    }
    return DebugRecord("Replace")
        .field("value", debug_string(item.value))
        .field("attr", "()")
        .field("delete", std::to_string(item.del))
        .finish();
  });
}

std::string debug_string(const ListRawDiff& delta) {
  return debug_list(delta, [](const ListRawItem& item) {
    switch (item.kind) {
      case ListRawItem::Kind::Retain:
        return DebugRecord("Retain").field("len", std::to_string(item.len)).finish();
      case ListRawItem::Kind::Delete:
        return DebugRecord("Delete").field("len", std::to_string(item.len)).finish();
      // Insert leaves the switch instead of returning inside it, because its record is built
      // below; control gets past the switch by this route for the three kinds named.
      case ListRawItem::Kind::Insert:
        break;
    }
    // The values are either a range or a YerlValue. std::get throws when neither is held, so a
    // further alternative in that variant needs a branch here first.
    const SliceRange* range = std::get_if<SliceRange>(&item.values);
    return DebugRecord("Insert")
        .field("values", range ? debug_string(*range) : debug_string(std::get<YerlValue>(item.values)))
        .field("id", debug_string(item.id))
        .finish();
  });
}

std::string debug_string(const MovableListInnerDelta& delta) {
  const std::string list = debug_list(delta.list, [](const MovableListInnerDelta::ListItem& item) {
    switch (item.kind) {
      case MovableListInnerDelta::ListItem::Kind::Retain:
        return DebugRecord("Retain").field("len", std::to_string(item.len)).finish();
      case MovableListInnerDelta::ListItem::Kind::Delete:
        return DebugRecord("Delete").field("len", std::to_string(item.len)).finish();
      case MovableListInnerDelta::ListItem::Kind::Insert:
        break;
    }
    return DebugRecord("Insert")
        .field("ids", debug_list(item.ids, [](const IdFull& id) { return debug_string(id); }))
        .finish();
  });
  // Elements by peer, then lamport.
  std::vector<const MovableListInnerDelta::Elements::Entry*> elements;
  // Pointers are sorted instead of copies of the entries. They stay valid because the delta is
  // const and is not changed while they are in use.
  for (const auto& entry : delta.elements) elements.push_back(&entry);
  std::sort(elements.begin(), elements.end(), [](const auto* a, const auto* b) {
    // The pairs compare by peer first and by lamport only between equal peers: peer 1 with lamport
    // 9 comes before peer 2 with lamport 3.
    return std::pair(a->first.peer, a->first.lamport) < std::pair(b->first.peer, b->first.lamport);
  });
  std::string map = "{";
  for (size_t i = 0; i < elements.size(); ++i) {
    const auto& [id, e] = *elements[i];
    // The separator goes before each element but the first, so one element has no comma and an
    // empty delta gives "{}".
    if (i > 0) map += ", ";
    map += debug_string(id) + ": " +
           DebugRecord("ElementDelta")
               .field("pos", debug_optional(e.pos, debug_idlp))
               .field("value", debug_string(e.value))
               .field("value_updated", debug_bool(e.value_updated))
               .field("value_id", debug_optional(e.value_id, debug_idlp))
               .finish();
  }
  map += "}";
  return DebugRecord("MovableListInnerDelta").field("list", list).field("elements", map).finish();
}

// The alternatives are tried in turn and the first one held decides the tag. An alternative with
// no test here compiles without complaint and ends at "Unknown", so a new diff kind needs its own
// line.
std::string debug_string(const InternalDiff& diff) {
  if (const ListRawDiff* d = std::get_if<ListRawDiff>(&diff)) return debug_wrap("ListRaw", debug_string(*d));
  if (const TextDeltaRope* d = std::get_if<TextDeltaRope>(&diff))
    return debug_wrap("RichtextRaw", debug_string(*d));
  if (const MapDiff* d = std::get_if<MapDiff>(&diff)) {
    std::vector<std::pair<std::string, std::string>> entries;
    // A none value means that the key does not exist at the target version. A deleted key still
    // has a MapValue, one without a value inside, so the two cases reach the text by different
    // routes.
    for (const auto& [key, value] : *d) {
      entries.emplace_back(quote_debug(key.as_str()),
                           debug_optional(value, [](const MapValue& v) { return debug_string(v); }));
    }
    // MapDiff is an unordered map, and without this sort equal diffs could print differently. The
    // order is that of the quoted text, which can differ from the order of the raw keys.
    std::sort(entries.begin(), entries.end());
    std::string map = "{";
    for (size_t i = 0; i < entries.size(); ++i)
      map += (i > 0 ? ", " : "") + entries[i].first + ": " + entries[i].second;
    // The closing brace is added here, so a diff without entries gives "{}" as its updated field.
    return debug_wrap("Map", DebugRecord("MapDelta").field("updated", map + "}").finish());
  }
  if (const TreeDelta* d = std::get_if<TreeDelta>(&diff)) return debug_wrap("Tree", debug_string(*d));
  if (const MovableListInnerDelta* d = std::get_if<MovableListInnerDelta>(&diff)) {
    return debug_wrap("MovableList", debug_string(*d));
  }
  if (const CounterRawDiff* d = std::get_if<CounterRawDiff>(&diff))
    return debug_wrap("Counter", debug_f64(d->delta));
  return "Unknown";
}

std::string debug_string(const ExportMode& mode) {
  auto frontiers = [](const std::optional<Frontiers>& f) {
    return debug_optional(f, [](const Frontiers& x) { return debug_string(x); });
  };
  // The visitor's return type is spelled out because the Snapshot branch returns a string literal
  // and the others a std::string; std::visit requires one type from every instantiation.
  return std::visit(
      [&](const auto& m) -> std::string {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ExportMode::Snapshot>) {
          return "Snapshot";
        } else if constexpr (std::is_same_v<M, ExportMode::Updates>) {
          return DebugRecord("Updates").field("from", debug_string(m.from)).finish();
        } else if constexpr (std::is_same_v<M, ExportMode::UpdatesInRange>) {
          return DebugRecord("UpdatesInRange")
              .field("spans", debug_list(m.spans, [](const IdSpan& s) { return debug_string(s); }))
              .finish();
        } else if constexpr (std::is_same_v<M, ExportMode::ShallowSnapshot>) {
          return debug_wrap("ShallowSnapshot", debug_string(m.frontiers));
        } else if constexpr (std::is_same_v<M, ExportMode::StateOnly>) {
          return debug_wrap("StateOnly", frontiers(m.frontiers));
        } else {
          // The last branch takes whatever mode was not named above. A new mode without a branch
          // lands here and compiles only if it has a version member that debug_string accepts.
          return DebugRecord("SnapshotAt").field("version", debug_string(m.version)).finish();
        }
      },
      mode.v);
}

std::string debug_string(const Index& index) {
  return DebugRecord("Index")
      .field("slot", std::to_string(index.slot))
      .field("generation", std::to_string(index.generation))
      .finish();
}

// The printed names do not follow the C++ types: this ListItem prints as Elem, while
// MovableListItem below prints as ListItem.
std::string debug_string(const ListItem& item) {
  return DebugRecord("Elem").field("v", debug_string(item.value)).field("id", debug_string(item.id)).finish();
}

std::string debug_string(const MovableListItem& item) {
  // pointed_by is optional and goes through debug_optional, so an item that no element points to
  // can be printed too.
  return DebugRecord("ListItem")
      .field("pointed_by", debug_optional(item.pointed_by, debug_idlp))
      .field("id", debug_string(item.id))
      .finish();
}

}  // namespace yerl
