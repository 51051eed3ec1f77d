// SeqDelta: a list change built item by item while list operations are applied and diffs are
// computed. push_merge keeps it short and in a normal form: like neighbours merge, and an insert
// never directly follows a delete.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/base/debug_forms.h"
#include "engine/base/ids.h"

namespace yerl::seq {

// A range start..end of the document's shared value arena.
struct ValueRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

// Inserted values and the full id of the first of them; value n has counter and lamport + n.
template <class Value>
struct SliceWithId {
  std::variant<ValueRange, Value> values;
  IdFull id;

  std::uint64_t len() const {
    if (const auto* r = std::get_if<ValueRange>(&values)) return r->end < r->start ? 0 : r->end - r->start;
    return 1;
  }
  friend bool operator==(const SliceWithId&, const SliceWithId&) = default;
};

template <class Value>
struct DeltaItem {
  enum class Kind : std::uint8_t { Retain, Insert, Delete };
  Kind kind = Kind::Retain;
  std::uint64_t len = 0;        // Retain and Delete
  SliceWithId<Value> insert{};  // Insert

  static DeltaItem retain(std::uint64_t n) { return DeltaItem{Kind::Retain, n, {}}; }
  static DeltaItem remove(std::uint64_t n) { return DeltaItem{Kind::Delete, n, {}}; }
  static DeltaItem inserted(SliceWithId<Value> s) { return DeltaItem{Kind::Insert, 0, std::move(s)}; }
  friend bool operator==(const DeltaItem&, const DeltaItem&) = default;
};

template <class Value>
class SeqDelta {
 public:
  using Item = DeltaItem<Value>;

  // Appends `item`, merging it into the last item where the rules allow.
  void push_merge(Item item);

  const std::vector<Item>& items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  // An insert after an insert joins it when both are arena ranges that continue each other in the
  // arena, in one peer's counters and in lamports.
  static bool try_merge_insert(Item& last, const Item& next);

  std::vector<Item> items_;
};

template <class Value>
bool SeqDelta<Value>::try_merge_insert(Item& last, const Item& next) {
  if (last.kind != Item::Kind::Insert || next.kind != Item::Kind::Insert) return false;
  auto* a = std::get_if<ValueRange>(&last.insert.values);
  const auto* b = std::get_if<ValueRange>(&next.insert.values);
  if (!a || !b || a->end != b->start) return false;
  const IdFull& x = last.insert.id;
  const IdFull& y = next.insert.id;
  std::uint64_t n = last.insert.len();
  if (x.peer != y.peer || std::int64_t{x.counter} + static_cast<std::int64_t>(n) != y.counter ||
      std::uint64_t{x.lamport} + n != y.lamport) {
    return false;
  }
  a->end = b->end;
  return true;
}

template <class Value>
void SeqDelta<Value>::push_merge(Item item) {
  using Kind = typename Item::Kind;
  if (items_.empty()) {
    items_.push_back(std::move(item));
    return;
  }
  Item& last = items_.back();
  switch (item.kind) {
    case Kind::Delete:
      if (last.kind == Kind::Delete) {
        last.len += item.len;
      } else {
        items_.push_back(std::move(item));
      }
      return;
    case Kind::Retain:
      if (last.kind == Kind::Retain) {
        last.len += item.len;
      } else {
        items_.push_back(std::move(item));
      }
      return;
    case Kind::Insert:
      if (last.kind == Kind::Delete) {
        // The insert goes in front of the delete.
        Item del = std::move(items_.back());
        items_.pop_back();
        if (items_.empty() || !try_merge_insert(items_.back(), item)) items_.push_back(std::move(item));
        items_.push_back(std::move(del));
        return;
      }
      if (!try_merge_insert(last, item)) items_.push_back(std::move(item));
      return;
  }
}

// Delta { vec: [Retain { len }, Insert { values, id }, Delete { len }] }: an arena range as
// start..end, an owned value by `value_form`.
template <class Value, class Form>
std::string debug_string(const SeqDelta<Value>& delta, Form value_form) {
  using Kind = typename DeltaItem<Value>::Kind;
  const std::string vec = debug_list(delta.items(), [&](const DeltaItem<Value>& item) {
    switch (item.kind) {
      case Kind::Retain:
        return DebugRecord("Retain").field("len", std::to_string(item.len)).finish();
      case Kind::Delete:
        return DebugRecord("Delete").field("len", std::to_string(item.len)).finish();
      case Kind::Insert:
        break;
    }
    const auto* range = std::get_if<ValueRange>(&item.insert.values);
    return DebugRecord("Insert")
        .field("values", range ? std::to_string(range->start) + ".." + std::to_string(range->end)
                               : value_form(std::get<Value>(item.insert.values)))
        .field("id", debug_string(item.insert.id))
        .finish();
  });
  return DebugRecord("Delta").field("vec", vec).finish();
}

}  // namespace yerl::seq
