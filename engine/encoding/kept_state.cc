/*
 * Prepares state tables for export in two independent ways. Redaction decodes each text entry,
 * walks its anchors twice to find styles whose start stands without an end, and encodes the entry
 * anew only if such a style still carried a value. The IDs redacted in the first table then limit
 * what may be redacted in the second. The size estimate is a recursive walk that gives up once its
 * budget is spent.
 */
#include "engine/encoding/kept_state.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/state/container_wrapper.h"
#include "engine/text/richtext_snapshot.h"
#include "engine/text/style.h"

namespace yerl {

namespace {

constexpr std::string_view kRedactContext = "Redact dead style values failed";
// Which anchors of a style the text holds.
constexpr uint8_t kStartAnchor = 0x02;
constexpr uint8_t kEndAnchor = 0x04;

using StyleIds = std::set<ID>;

// The entry with its dead styles' values replaced by null, or none when it has none to replace.
// Only styles in `only` are replaced when it is given; the replaced ones join `removed`.
vova::Result<std::optional<SharedBytes>, YerlError> redact_entry(const SharedBytes& entry,
                                                                 const StyleIds* only, StyleIds& removed) {
  auto header = ContainerWrapper::parse_header(entry.view());
  if (!header || header->kind != ContainerType::Text) return std::optional<SharedBytes>();
  ByteReader in(entry.view().subspan(header->len));
  auto text = decode_richtext_value(in);
  if (!text) {
    return vova::err(YerlError::decode_error(std::string(kRedactContext) + ": invalid text value"));
  }
  VOVA_TRY(loader, decode_richtext_snapshot(*text, in.rest(), RichtextSnapshotChecks{kRedactContext, true}));

  // An end anchor can come after its start, so a style can be judged only once all chunks are
  // seen. Both anchors together give 0x02 | 0x04 = 0x06; a style left at 0x02 is dead.
  std::map<ID, uint8_t> anchors;
  for (const RichtextStateChunk& c : loader.elements()) {
    if (const StyleAnchor* a = c.anchor()) {
      anchors[ID(a->style->peer, a->style->cnt)] |=
          a->anchor_type == AnchorType::Start ? kStartAnchor : kEndAnchor;
    }
  }
  std::map<ID, std::shared_ptr<const StyleOp>> redacted;
  for (const RichtextStateChunk& c : loader.elements()) {
    const StyleAnchor* a = c.anchor();
    if (!a || a->anchor_type != AnchorType::Start) continue;
    const ID id(a->style->peer, a->style->cnt);
    const uint8_t held = anchors[id];
    const bool dead = (held & (kStartAnchor | kEndAnchor)) != (kStartAnchor | kEndAnchor);
    // A value that is already null is skipped, so running this again on the same table rewrites
    // nothing.
    if (!dead || a->style->value.is_null() || (only && !only->contains(id))) continue;
    StyleOp op = *a->style;
    op.value = YerlValue::null();
    redacted.emplace(id, std::make_shared<const StyleOp>(std::move(op)));
    removed.insert(id);
  }
  if (redacted.empty()) return std::optional<SharedBytes>();

  std::vector<RichtextStateChunk> chunks = loader.elements();
  for (RichtextStateChunk& c : chunks) {
    const StyleAnchor* a = c.anchor();
    if (!a) continue;
    auto it = redacted.find(ID(a->style->peer, a->style->cnt));
    if (it != redacted.end()) c = RichtextStateChunk(StyleAnchor{it->second, a->anchor_type});
  }
  const ByteSpan head = entry.view().subspan(0, header->len);
  Bytes out(head.begin(), head.end());
  encode_richtext_snapshot(chunks, out);
  return std::optional<SharedBytes>(SharedBytes(std::move(out)));
}

// An error stops the walk at once; entries rewritten before it stay rewritten.
vova::Result<void, YerlError> redact_table(const KvWrapper& table, const StyleIds* only, StyleIds& removed) {
  for (const auto& [key, value] : table.collect_entries()) {
    VOVA_TRY(rewritten, redact_entry(value, only, removed));
    if (rewritten) table.set(key.view(), std::move(*rewritten));
  }
  return {};
}

}  // namespace

// With a budget of 40, a list of two 4-byte strings counts 16 for itself and 20 for the first
// string; the second is given the remaining 4 and answers 5, so the total is 41. Each nesting
// level uses up at least 16, which also bounds the recursion depth.
uint64_t estimate_value_size(const YerlValue& value, uint64_t budget) {
  if (budget < 16) return budget + 1;
  uint64_t total = 16;
  if (const YerlStringValue* s = value.as_string()) {
    total += s->size();
  } else if (const YerlBinaryValue* b = value.as_binary()) {
    total += b->size();
  } else if (const YerlListValue* list = value.as_list()) {
    for (const YerlValue& item : list->items()) {
      if (total > budget) break;
      total += estimate_value_size(item, budget - total);
    }
  } else if (const YerlMapValue* map = value.as_map()) {
    for (const auto& [key, item] : map->entries()) {
      if (total > budget) break;
      total += key.size();
      // The key may have used up the budget; without this second check the unsigned subtraction
      // below would wrap around.
      if (total > budget) break;
      total += estimate_value_size(item, budget - total);
    }
  }
  return total;
}

vova::Result<void, YerlEncodeError> redact_dead_style_values(const KvWrapper& first,
                                                             const KvWrapper* second) {
  StyleIds removed;
  if (auto done = redact_table(first, nullptr, removed); !done) {
    return vova::err(YerlEncodeError::from(done.error()));
  }
  if (second) {
    StyleIds again;
    // An empty `removed` still filters: nothing in the second table is replaced, whereas a null
    // filter lets every dead style through. A listed style must also be dead in this table to lose
    // its value.
    if (auto done = redact_table(*second, &removed, again); !done) {
      return vova::err(YerlEncodeError::from(done.error()));
    }
  }
  return {};
}

}  // namespace yerl
