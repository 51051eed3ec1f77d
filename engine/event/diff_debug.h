// Structural text forms of diffs and the values inside them (see engine/base/debug_forms.h).
#pragma once

#include <string>

#include "engine/event/diff.h"

namespace yerl {

// Value(1), or Handler(MapHandler cid:0@1:Map) with the handler's display form.
std::string debug_string(const ValueOrHandler& v);
// "MapHandler {id}", "ListHandler {id}", ... with the id's display form; "TextHandler({id})" with
// its structural form; "UnknownHandler".
std::string handler_display(const ContainerID& id);
std::string debug_string(const ListDeltaMeta& meta);  // ListDeltaMeta { from_move: false }
std::string debug_string(const TextMeta& meta);       // TextMeta({...})
std::string debug_string(const ListDiff& delta);      // its items in order
std::string debug_string(const EventTextDelta& delta);
std::string debug_string(const ResolvedMapValue& v);  // ResolvedMapValue { value, idlp }
std::string debug_string(const ResolvedMapDelta& d);  // ResolvedMapDelta { updated: {...} }
std::string debug_string(const TreeParentId& p);      // Node(id), Root, Deleted, Unexist
std::string debug_string(const TreeDiffItem& item);   // TreeDiffItem { target, action }
std::string debug_string(const TreeDiff& diff);       // TreeDiff { diff: [...] }
std::string debug_string(const Diff& diff);  // List(..), Text(..), Map(..), Tree(..), Counter(..), Unknown

}  // namespace yerl
