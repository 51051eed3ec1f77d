/*
 * Sorts the style ops covering a run by key, picks the value that wins for each, and works out the
 * edge flags of a mark from its key's configuration. Styles::insert files an op into its key's
 * StyleValue, kept ascending so that the winner is read off the end; to_meta collects the winners
 * and to_attributes reduces them to plain values. Removal and lookup know an op by lamport and
 * peer alone, while equality compares whole ops.
 */
#include "engine/text/style.h"

#include <algorithm>

namespace yerl {

bool style_op_eq(const StyleOp& a, const StyleOp& b) {
  if (&a == &b) return true;
  return a.lamport == b.lamport && a.peer == b.peer && a.cnt == b.cnt && a.key == b.key &&
         a.value == b.value && a.info == b.info;
}

// Sets no default, so get answers none for a key outside these two lists until set_default
// supplies one.
StyleConfigMap StyleConfigMap::default_rich_text_config() {
  StyleConfigMap config;
  for (const char* key : {"bold", "italic", "underline"}) config.insert(key, ExpandType::After);
  for (const char* key : {"link", "highlight", "comment", "code"}) config.insert(key, ExpandType::None);
  return config;
}

std::optional<ExpandType> StyleConfigMap::get(std::string_view key) const {
  auto it = map_.find(InternalString(key));
  if (it != map_.end()) return it->second;
  return default_;
}

std::optional<std::uint8_t> StyleConfigMap::get_style_flag(std::string_view key, bool unmark) const {
  std::size_t colon = key.find(':');
  std::optional<ExpandType> expand = get(colon == std::string_view::npos ? key : key.substr(0, colon));
  if (!expand) return std::nullopt;
  // Only Both and None swap on removal; Before and After stay as they are. Unmarking "comment:a"
  // looks up "comment", turns None into Both and gives 0x80 | 0x02 | 0x04 = 0x86, while "bold"
  // gives 0x84 either way.
  ExpandType kind = *expand;
  // Removing a style behaves at its edges as the opposite of adding one.
  if (unmark && kind == ExpandType::Both)
    kind = ExpandType::None;
  else if (unmark && kind == ExpandType::None)
    kind = ExpandType::Both;
  std::uint8_t flag = kStyleFlagAlways;
  if (kind == ExpandType::Before || kind == ExpandType::Both) flag |= kStyleExpandBefore;
  if (kind == ExpandType::After || kind == ExpandType::Both) flag |= kStyleExpandAfter;
  return flag;
}

void StyleValue::insert(StyleOpRef op) {
  // An op that ties on lamport and peer goes in after the one already there and does not replace
  // it.
  auto at = std::upper_bound(ops_.begin(), ops_.end(), op,
                             [](const StyleOpRef& a, const StyleOpRef& b) { return style_op_less(*a, *b); });
  ops_.insert(at, std::move(op));
}

bool StyleValue::remove(const StyleOp& op) {
  for (auto it = ops_.begin(); it != ops_.end(); ++it) {
    if ((*it)->lamport == op.lamport && (*it)->peer == op.peer) {
      ops_.erase(it);
      return true;
    }
  }
  return false;
}

bool StyleValue::contains(const StyleOp& op) const {
  return std::any_of(ops_.begin(), ops_.end(),
                     [&](const StyleOpRef& o) { return o->lamport == op.lamport && o->peer == op.peer; });
}

bool operator==(const StyleValue& a, const StyleValue& b) {
  if (a.ops_.size() != b.ops_.size()) return false;
  for (std::size_t i = 0; i < a.ops_.size(); ++i) {
    if (!style_op_eq(*a.ops_[i], *b.ops_[i])) return false;
  }
  return true;
}

StyleAttributes StyleMeta::to_attributes() const {
  StyleAttributes out;
  // A style whose winner is a removal is not on the text.
  for (const auto& [key, item] : items) {
    // Only null is dropped here: a false value stays in the result, although is_removal counts it
    // as a removal.
    if (!item.value.is_null()) out.emplace(std::string(key.as_str()), item.value);
  }
  return out;
}

const StyleValue* Styles::get(std::string_view key) const {
  auto it = map_.find(InternalString(key));
  return it == map_.end() ? nullptr : &it->second;
}

void Styles::insert(const StyleOpRef& op) { map_[op->key].insert(op); }

bool Styles::remove(const StyleOp& op) {
  auto it = map_.find(op.key);
  if (it == map_.end() || !it->second.remove(op)) return false;
  // operator== compares the maps, so an emptied set left behind would make two otherwise equal
  // runs differ.
  if (it->second.empty()) map_.erase(it);
  return true;
}

bool Styles::has_key_value(std::string_view key, const YerlValue& value) const {
  const StyleValue* set = get(key);
  return set && !set->empty() && set->winner().value == value;
}

Styles Styles::intersect(const Styles& other) const {
  Styles out;
  for (const auto& [key, set] : map_) {
    const StyleValue* theirs = other.get(key.as_str());
    if (!theirs) continue;
    StyleValue kept;
    // The winner can change: lamports 3 and 5 here against 3 and 7 there keep only 3, whose value
    // then wins.
    for (const StyleOpRef& op : set.ops()) {
      if (theirs->contains(*op)) kept.insert(op);
    }
    if (!kept.empty()) out.map_.emplace(key, std::move(kept));
  }
  return out;
}

StyleMeta Styles::to_meta() const {
  StyleMeta meta;
  for (const auto& [key, set] : map_) {
    if (set.empty()) continue;
    const StyleOp& w = set.winner();
    meta.items.emplace(key, StyleMetaItem{w.value, w.lamport, w.peer});
  }
  return meta;
}

const Styles& empty_styles() {
  static const Styles empty;
  return empty;
}

YerlValue attributes_to_map_value(const StyleAttributes& attrs) {
  YerlMap map;
  for (const auto& [key, value] : attrs) map.emplace(key, value);
  return YerlValue::map(std::move(map));
}

}  // namespace yerl
