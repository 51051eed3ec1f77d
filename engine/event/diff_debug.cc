/*
 * Renders diffs as nested text from the inside out: each function turns its parts into strings and
 * hands them to the shared record, list and wrap helpers. The overload for Diff is the outermost;
 * it chooses by kind and passes the payload to the overload for that type, which works down to
 * values, handlers and tree parents. No state is kept between calls.
 */
#include "engine/event/diff_debug.h"

#include <algorithm>
#include <vector>

#include "engine/base/debug_forms.h"
#include "engine/base/value.h"

namespace yerl {

namespace {

// The two debug_value overloads let debug_items serve list and text deltas alike. They must stay
// above that template: argument-dependent lookup does not search an unnamed namespace, so the
// template finds only the overloads declared before it.
std::string debug_value(const ListDeltaValue& values) {
  return debug_list(values, [](const ValueOrHandler& v) { return debug_string(v); });
}
std::string debug_value(const StringSlice& text) { return quote_debug(text.as_str()); }

template <class V, class Attr>
std::string debug_items(const DeltaRope<V, Attr>& rope) {
  // An item that is not a retain holds inserted value and deleted length together. Deleting 3
  // characters of text without inserting any is thus a Replace with an empty value and a delete of
  // 3.
  return debug_list(rope, [](const DeltaItem<V, Attr>& item) {
    if (item.is_retain()) {
      return DebugRecord("Retain")
          .field("len", std::to_string(item.len))
          .field("attr", debug_string(item.attr))
          .finish();
    }
    return DebugRecord("Replace")
        .field("value", debug_value(item.value))
        .field("attr", debug_string(item.attr))
        .field("delete", std::to_string(item.del))
        .finish();
  });
}

std::string debug_position(const TreePosition& position) {
  // A node without a position prints an empty list here, so the field is present either way.
  return debug_wrap("FractionalIndex", position ? debug_bytes(*position) : "[]");
}

}  // namespace

std::string handler_display(const ContainerID& id) {
  // With no default label, a compiler that checks enum switches can point out a kind added later.
  // Unknown breaks out to the return below, whose text leaves the id out.
  switch (id.container_type().kind()) {
    case ContainerType::Kind::Map:
      return "MapHandler " + to_string(id);
    case ContainerType::Kind::List:
      return "ListHandler " + to_string(id);
    case ContainerType::Kind::MovableList:
      return "MovableListHandler " + to_string(id);
    case ContainerType::Kind::Tree:
      return "TreeHandler " + to_string(id);
    case ContainerType::Kind::Counter:
      return "CounterHandler " + to_string(id);
    case ContainerType::Kind::Text:
      return "TextHandler(" + debug_string(id) + ")";
    case ContainerType::Kind::Unknown:
      break;
  }
  return "UnknownHandler";
}

std::string debug_string(const ValueOrHandler& v) {
  // A null handler_id() marks a plain value, and only then is value() dereferenced.
  if (const ContainerID* id = v.handler_id()) return debug_wrap("Handler", handler_display(*id));
  return debug_wrap("Value", debug_string(*v.value()));
}

std::string debug_string(const ListDeltaMeta& meta) {
  return DebugRecord("ListDeltaMeta").field("from_move", debug_bool(meta.from_move)).finish();
}

std::string debug_string(const TextMeta& meta) {
  std::string out = "{";
  for (const auto& [key, value] : meta.styles) {
    // Before the first entry the string is just the opening brace, size 1, so a larger size means
    // that a separator is due.
    if (out.size() > 1) out += ", ";
    out += debug_string(key) + ": " + debug_string(value);
  }
  return debug_wrap("TextMeta", out + "}");
}

std::string debug_string(const ListDiff& delta) { return debug_items(delta); }
std::string debug_string(const EventTextDelta& delta) { return debug_items(delta); }

std::string debug_string(const ResolvedMapValue& v) {
  return DebugRecord("ResolvedMapValue")
      .field("value", debug_optional(v.value, [](const ValueOrHandler& x) { return debug_string(x); }))
      .field("idlp", debug_string(v.idlp))
      .finish();
}

std::string debug_string(const ResolvedMapDelta& d) {
  // Sorted by key so that the text does not depend on the hash table.
  std::vector<const std::pair<const InternalString, ResolvedMapValue>*> entries;
  // Only pointers are sorted; the entries stay in the map, which is not changed while they are in
  // use.
  for (const auto& entry : d.updated) entries.push_back(&entry);
  // Keys are compared by their text, and a map holds each key once, so no two entries tie and the
  // unstable sort still has a single result.
  std::sort(entries.begin(), entries.end(),
            [](auto* a, auto* b) { return a->first.as_str() < b->first.as_str(); });
  std::string out = "{";
  for (const auto* entry : entries) {
    if (out.size() > 1) out += ", ";
    out += debug_string(entry->first) + ": " + debug_string(entry->second);
  }
  return DebugRecord("ResolvedMapDelta").field("updated", out + "}").finish();
}

std::string debug_string(const TreeParentId& p) {
  // The node id is read for Node alone; the other kinds are printed as a bare word.
  switch (p.kind) {
    case TreeParentId::Kind::Node:
      return debug_wrap("Node", debug_string(p.node));
    case TreeParentId::Kind::Root:
      return "Root";
    case TreeParentId::Kind::Deleted:
      return "Deleted";
    case TreeParentId::Kind::Unexist:
      break;
  }
  return "Unexist";
}

std::string debug_string(const TreeDiffItem& item) {
  std::string action;
  // A create shows only the new place, a delete only the old one, and a move shows both.
  if (const auto* c = std::get_if<TreeCreate>(&item.action)) {
    action = DebugRecord("Create")
                 .field("parent", debug_string(c->parent))
                 .field("index", std::to_string(c->index))
                 .field("position", debug_position(c->position))
                 .finish();
  } else if (const auto* m = std::get_if<TreeMove>(&item.action)) {
    action = DebugRecord("Move")
                 .field("parent", debug_string(m->parent))
                 .field("index", std::to_string(m->index))
                 .field("position", debug_position(m->position))
                 .field("old_parent", debug_string(m->old_parent))
                 .field("old_index", std::to_string(m->old_index))
                 .finish();
  } else {
    // std::get throws std::bad_variant_access for any other alternative, so a new kind of action
    // needs its own branch above this one.
    const auto& d = std::get<TreeDelete>(item.action);
    action = DebugRecord("Delete")
                 .field("old_parent", debug_string(d.old_parent))
                 .field("old_index", std::to_string(d.old_index))
                 .finish();
  }
  return DebugRecord("TreeDiffItem")
      .field("target", debug_string(item.target))
      .field("action", action)
      .finish();
}

std::string debug_string(const TreeDiff& diff) {
  return DebugRecord("TreeDiff")
      .field("diff", debug_list(diff.diff, [](const TreeDiffItem& i) { return debug_string(i); }))
      .finish();
}

std::string debug_string(const Diff& diff) {
  // The accessor results are dereferenced unchecked, which relies on kind() naming the payload
  // that the diff holds.
  switch (diff.kind()) {
    case Diff::Kind::List:
      return debug_wrap("List", debug_string(*diff.as_list()));
    case Diff::Kind::Text:
      return debug_wrap("Text", debug_string(*diff.as_text()));
    case Diff::Kind::Map:
      return debug_wrap("Map", debug_string(*diff.as_map()));
    case Diff::Kind::Tree:
      return debug_wrap("Tree", debug_string(*diff.as_tree()));
    case Diff::Kind::Counter:
      return debug_wrap("Counter", debug_f64(*diff.as_counter()));
    case Diff::Kind::Unknown:
      break;
  }
  return "Unknown";
}

}  // namespace yerl
