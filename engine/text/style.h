// Styles of rich text: the style op that a mark records, the configuration that says how each
// key grows at its edges, the set of ops covering a run of text and the values that win in it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/value.h"

namespace yerl {

// Style flag byte: bit 1 expand before, bit 2 expand after; the configuration always sets bit 7.
inline constexpr std::uint8_t kStyleExpandBefore = 0x02;
inline constexpr std::uint8_t kStyleExpandAfter = 0x04;
inline constexpr std::uint8_t kStyleFlagAlways = 0x80;

// One style mark; its two anchors share it.
struct StyleOp {
  Lamport lamport = 0;
  PeerID peer = 0;
  Counter cnt = 0;  // the start anchor's counter; the end anchor is cnt + 1
  InternalString key;
  YerlValue value;  // null removes the style
  std::uint8_t info = 0;

  bool expand_before() const { return (info & kStyleExpandBefore) != 0; }
  bool expand_after() const { return (info & kStyleExpandAfter) != 0; }
  // A null or false value: text typed at the style's start never joins it.
  bool is_removal() const { return value.is_null() || (value.as_bool() && !*value.as_bool()); }
  ID id() const { return ID(peer, cnt); }
};

using StyleOpRef = std::shared_ptr<const StyleOp>;

// Order of style ops: lamport, then peer. The greatest op of a key wins.
inline bool style_op_less(const StyleOp& a, const StyleOp& b) {
  return a.lamport != b.lamport ? a.lamport < b.lamport : a.peer < b.peer;
}
// The same record, or one with all six fields equal.
bool style_op_eq(const StyleOp& a, const StyleOp& b);

enum class ExpandType : std::uint8_t { Before = 0, After = 1, Both = 2, None = 3 };

// How each style key behaves at its edges, with an optional default for keys it does not list.
class StyleConfigMap {
 public:
  // "bold", "italic", "underline" expand after; "link", "highlight", "comment", "code" nowhere.
  static StyleConfigMap default_rich_text_config();

  void insert(InternalString key, ExpandType expand) { map_[std::move(key)] = expand; }
  void set_default(std::optional<ExpandType> expand) { default_ = expand; }
  std::optional<ExpandType> get(std::string_view key) const;

  // The flag byte of a mark (or, with `unmark`, of a removal) of `key`; a key holding a colon is
  // looked up by the part before it. None when neither the key nor a default is configured.
  std::optional<std::uint8_t> get_style_flag(std::string_view key, bool unmark) const;

 private:
  std::unordered_map<InternalString, ExpandType> map_;
  std::optional<ExpandType> default_;
};

// A document's style configuration, shared by every copy of its settings and replaced as a whole.
class SharedStyleConfig {
 public:
  StyleConfigMap get() const {
    std::shared_lock lock(mu_);
    return map_;
  }
  void set(StyleConfigMap map) {
    std::unique_lock lock(mu_);
    map_ = std::move(map);
  }
  std::optional<std::uint8_t> get_style_flag(std::string_view key, bool unmark) const {
    std::shared_lock lock(mu_);
    return map_.get_style_flag(key, unmark);
  }

 private:
  mutable std::shared_mutex mu_;
  StyleConfigMap map_ = StyleConfigMap::default_rich_text_config();
};

// The ops of one key covering a run, ascending by style_op_less; the last one wins.
class StyleValue {
 public:
  bool empty() const { return ops_.empty(); }
  std::size_t size() const { return ops_.size(); }
  const std::vector<StyleOpRef>& ops() const { return ops_; }
  const StyleOp& winner() const { return *ops_.back(); }
  void insert(StyleOpRef op);
  // Removes the op with the same lamport and peer; false when absent.
  bool remove(const StyleOp& op);
  bool contains(const StyleOp& op) const;
  friend bool operator==(const StyleValue& a, const StyleValue& b);

 private:
  std::vector<StyleOpRef> ops_;
};

// The winning value of one key, with the op that set it.
struct StyleMetaItem {
  YerlValue value;
  Lamport lamport = 0;
  PeerID peer = 0;
  friend bool operator==(const StyleMetaItem&, const StyleMetaItem&) = default;
};

// Attributes of text as the outside sees them: style key to value.
using StyleAttributes = std::map<std::string, YerlValue>;

// The winning value of every key in a run (keys ordered).
struct StyleMeta {
  std::map<InternalString, StyleMetaItem> items;

  bool empty() const { return items.empty(); }
  // The keys whose winning value is not null, with their values.
  StyleAttributes to_attributes() const;
  friend bool operator==(const StyleMeta&, const StyleMeta&) = default;
};

// The style ops covering a run, by key.
class Styles {
 public:
  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }
  const StyleValue* get(std::string_view key) const;
  void insert(const StyleOpRef& op);
  // Takes `op` out of its key's set, dropping the key when the set empties; false when absent.
  bool remove(const StyleOp& op);
  // Whether the key has ops and its winner's value equals `value`.
  bool has_key_value(std::string_view key, const YerlValue& value) const;
  // Keeps, per key, only the ops also present in `other`; keys left empty are dropped.
  Styles intersect(const Styles& other) const;
  StyleMeta to_meta() const;
  const std::unordered_map<InternalString, StyleValue>& map() const { return map_; }
  friend bool operator==(const Styles& a, const Styles& b) { return a.map_ == b.map_; }

 private:
  std::unordered_map<InternalString, StyleValue> map_;
};

// The shared empty style set.
const Styles& empty_styles();

// An attribute map as a map value keyed by the keys' texts.
YerlValue attributes_to_map_value(const StyleAttributes& attrs);

}  // namespace yerl
