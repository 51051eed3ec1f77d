/*
 * Converts sheet values to engine values and back, and decides whether a new value differs enough
 * from the old one to be written. The writers leave absent optional parts out instead of storing
 * nulls; the readers check the form of what they get and answer none when it does not fit, since a
 * document may hold anything. Each writer and its reader must agree on key names and byte order,
 * because stored documents depend on both. Small per-thread state exists only to reuse colour
 * values.
 */
#include "core/doc/doc_values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/json/writer.h"
#include "core/store/paths.h"

namespace core::doc {

namespace {

// An absolute distance, not a relative one: 5 and 5.00000005 count as equal. From 2^29 up,
// neighbouring doubles lie at least 2^-23 (about 1.2e-7) apart, so there the test amounts to exact
// equality.
constexpr double kTolerance = 1e-7;

// NaN is close to nothing, itself included, and neither are two equal infinities, as their
// difference is NaN; such values count as changed in every comparison.
bool close(double a, double b) { return std::fabs(a - b) <= kTolerance; }

// Shifting instead of copying memory gives the lowest byte first on any machine: 1.0 has the bits
// 0x3FF0000000000000 and is written as six zero bytes, then F0, then 3F. get_f64 must stay its
// exact mirror.
void put_f64(std::vector<uint8_t>& out, double d) {
  const auto bits = std::bit_cast<uint64_t>(d);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

double get_f64(const uint8_t* p) {
  uint64_t bits = 0;
  // The widening comes before the shift because a byte would otherwise be promoted to int, which
  // cannot be shifted by 32 or more.
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

std::vector<double> floats_of(const std::vector<uint8_t>& bytes) {
  std::vector<double> out;
  out.reserve(bytes.size() / 8);
  // The bound is written as i + 8 so that it holds for short input too; size() - 8 would wrap
  // around for fewer than 8 bytes.
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) out.push_back(get_f64(bytes.data() + i));
  return out;
}

const yerl::YerlValue* find(const yerl::YerlMapValue& map, std::string_view key) {
  auto it = map.entries().find(key);
  return it == map.entries().end() ? nullptr : &it->second;
}

}  // namespace

bool same_value(const yerl::YerlValue& a, const yerl::YerlValue& b) {
  if (a.as_double() && b.as_double()) return close(*a.as_double(), *b.as_double());
  if (a.as_binary() && b.as_binary()) {
    const auto& x = a.as_binary()->bytes();
    const auto& y = b.as_binary()->bytes();
    if (x.size() != y.size()) return false;
    // The lengths were found equal above, so bounding i by x keeps the reads of y inside its bytes
    // as well.
    for (size_t i = 0; i + 8 <= x.size(); i += 8) {
      if (!close(get_f64(x.data() + i), get_f64(y.data() + i))) return false;
    }
    return true;
  }
  if (a.as_list() && b.as_list()) {
    const auto& x = a.as_list()->items();
    const auto& y = b.as_list()->items();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (!same_value(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.as_map() && b.as_map()) {
    const auto& x = a.as_map()->entries();
    // Keys are unique, so with equal sizes, finding each key of one map in the other proves that
    // both have the same keys. Without this test {x} would match {x, y}.
    if (x.size() != b.as_map()->size()) return false;
    for (const auto& [key, value] : x) {
      const yerl::YerlValue* other = find(*b.as_map(), key);
      if (!other || !same_value(value, *other)) return false;
    }
    return true;
  }
  return a.eq(b);
}

yerl::YerlValue value_from_json(const json::Value& value) {
  using Kind = json::Value::Kind;
  switch (value.kind()) {
    case Kind::Null:
      return yerl::YerlValue::null();
    case Kind::Bool:
      return yerl::YerlValue::boolean(value.bool_unchecked());
    case Kind::Int:
      return yerl::YerlValue::i64(value.int_unchecked());
    case Kind::UInt: {
      // Up to 2^63 - 1 the number stays an exact integer. 2^63 and 2^63 + 1 both become the double
      // 9223372036854775808.
      const uint64_t u = value.uint_unchecked();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return yerl::YerlValue::i64(static_cast<int64_t>(u));
      return yerl::YerlValue::f64(static_cast<double>(u));
    }
    case Kind::Double:
      return yerl::YerlValue::f64(value.double_unchecked());
    case Kind::String:
      return yerl::YerlValue::string(*value.if_string());
    case Kind::Array: {
      yerl::YerlList items;
      items.reserve(value.items().size());
      for (const json::Value& item : value.items()) items.push_back(value_from_json(item));
      return yerl::YerlValue::list(std::move(items));
    }
    case Kind::Object: {
      yerl::YerlMap entries;
      for (const auto& [key, member] : *value.if_object()) entries.emplace(key, value_from_json(member));
      return yerl::YerlValue::map(std::move(entries));
    }
  }
  return yerl::YerlValue::null();
}

yerl::YerlValue id_value(const Uuid& id) { return yerl::YerlValue::string(id.to_string()); }

yerl::YerlValue colour_value(const Rgba& c) {
  // A sheet's strokes share a few colours, and a document holds a value per stroke: the same
  // list, never changed once made, is handed out again for a colour met lately, bit for bit.
  struct Recent {
    std::array<double, 4> colour;
    yerl::YerlValue value;
  };
  thread_local std::array<Recent, 8> recent;
  thread_local size_t next = 0;
  const std::array<double, 4> colour{c.r, c.g, c.b, c.a};
  const auto same = [&](const Recent& r) {
    // The null test passes over slots not filled yet, whose zeroed colour would otherwise match a
    // colour of four zeros. Comparing bits keeps 0.0 and -0.0 apart and lets a NaN match itself,
    // so the value handed out is exactly what a new list would hold.
    return !r.value.is_null() && std::memcmp(r.colour.data(), colour.data(), sizeof colour) == 0;
  };
  if (auto it = std::find_if(recent.begin(), recent.end(), same); it != recent.end()) return it->value;
  yerl::YerlValue value = yerl::YerlValue::list({yerl::YerlValue::f64(c.r), yerl::YerlValue::f64(c.g),
                                                 yerl::YerlValue::f64(c.b), yerl::YerlValue::f64(c.a)});
  recent[next] = Recent{colour, value};
  // Slots are refilled in turn and a hit does not move them: the ninth different colour replaces
  // the first, however recently that one was used.
  next = (next + 1) % recent.size();
  return value;
}

yerl::YerlValue points_value(const Points& points) { return yerl::YerlBinaryValue(points.bytes()); }

yerl::YerlValue floats_value(std::span<const double> values) {
  std::vector<uint8_t> bytes;
  bytes.reserve(values.size() * 8);
  for (double d : values) put_f64(bytes, d);
  return yerl::YerlValue::binary(std::move(bytes));
}

yerl::YerlValue tie_value(const TieV1& tie) {
  yerl::YerlMap entries;
  entries.emplace("id", id_value(tie.id));
  if (tie.from) entries.emplace("from", id_value(*tie.from));
  if (tie.to) entries.emplace("to", id_value(*tie.to));
  entries.emplace("ax", yerl::YerlValue::f64(tie.a.x));
  entries.emplace("ay", yerl::YerlValue::f64(tie.a.y));
  entries.emplace("bx", yerl::YerlValue::f64(tie.b.x));
  entries.emplace("by", yerl::YerlValue::f64(tie.b.y));
  entries.emplace("seed", yerl::YerlValue::f64(tie.seed));
  if (tie.head) entries.emplace("head", yerl::YerlValue::boolean(*tie.head));
  return yerl::YerlValue::map(std::move(entries));
}

std::vector<std::pair<std::string, yerl::YerlValue>> card_entries(const Card& card) {
  std::vector<std::pair<std::string, yerl::YerlValue>> out;
  // The entries come from the card's own JSON form, so a member added there reaches the document
  // without a change here.
  const json::Value form = card.serialize();
  const json::Object* members = form.if_object();
  if (!members) return out;
  out.reserve(members->size());
  for (const auto& [key, member] : *members) {
    // Stored as one text, the record is compared exactly by same_value; as a map, its numbers
    // would fall under the tolerance.
    if (key == "record") {
      out.emplace_back(key, yerl::YerlValue::string(json::to_text(member, json::Layout::Compact)));
    } else {
      out.emplace_back(key, value_from_json(member));
    }
  }
  return out;
}

std::string read_text(std::string_view bytes) {
  // Nearly every text is plain ASCII: skip the repair for those.
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
  return ascii ? std::string(bytes) : store::lossy_text(bytes);
}

std::optional<double> read_number(const yerl::YerlValue& value) {
  if (const double* d = value.as_double()) return *d;
  // Integers beyond 2^53 may lose their last digits: 9007199254740993 reads as 9007199254740992.
  if (const int64_t* i = value.as_i64()) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<Uuid> read_id(const yerl::YerlValue& value) {
  const yerl::YerlStringValue* text = value.as_string();
  if (!text) return std::nullopt;
  auto id = Uuid::parse(text->str());
  if (!id) return std::nullopt;
  return *id;
}

std::optional<Rgba> read_colour(const yerl::YerlValue& value) {
  const yerl::YerlListValue* list = value.as_list();
  if (!list) return std::nullopt;
  double c[4];
  size_t n = 0;
  for (const yerl::YerlValue& item : list->items()) {
    auto number = read_number(item);
    if (!number) continue;
    // A fifth number ends the read before it could be stored past the end of c. Skipped items do
    // not count, so [1, "a", 0, 0, 1] reads as 1, 0, 0, 1, while [1, 0, 0] reads as none.
    if (n == 4) return std::nullopt;
    c[n++] = *number;
  }
  if (n != 4) return std::nullopt;
  return Rgba{c[0], c[1], c[2], c[3]};
}

std::optional<std::vector<double>> read_floats(const yerl::YerlValue& value) {
  if (!value.as_binary()) return std::nullopt;
  return floats_of(value.as_binary()->bytes());
}

std::optional<Points> read_points(const yerl::YerlValue& value) {
  const yerl::YerlBinaryValue* binary = value.as_binary();
  // A point takes 16 bytes, so only whole pairs can share the stored bytes. With 40 bytes the
  // slower way below decodes five doubles, makes 5 / 2 = 2 points and drops the last double. An
  // empty byte string is zero points, not none.
  if (binary && binary->size() % 16 == 0) return Points::shared(binary->shared_bytes());
  auto floats = read_floats(value);
  if (!floats) return std::nullopt;
  return Points::made(floats->size() / 2, [&](size_t i) {
    return Spot{(*floats)[2 * i], (*floats)[2 * i + 1]};
  });
}

std::optional<TieV1> read_tie(const yerl::YerlValue& value) {
  const yerl::YerlMapValue* map = value.as_map();
  if (!map) return std::nullopt;
  TieV1 tie;
  auto id = uuid_field(*map, "id");
  if (!id) return std::nullopt;
  tie.id = *id;
  tie.from = uuid_field(*map, "from");
  tie.to = uuid_field(*map, "to");
  // The two arrays run in step: the number under keys[i] goes to numbers[i], so a new entry needs
  // the same place in both and a higher loop bound.
  double* numbers[] = {&tie.a.x, &tie.a.y, &tie.b.x, &tie.b.y, &tie.seed};
  const char* keys[] = {"ax", "ay", "bx", "by", "seed"};
  for (size_t i = 0; i < 5; ++i) {
    const yerl::YerlValue* v = find(*map, keys[i]);
    auto number = v ? read_number(*v) : std::nullopt;
    if (!number) return std::nullopt;
    *numbers[i] = *number;
  }
  // A head that is no boolean is passed over, whereas a missing id or number above makes the whole
  // tie unreadable.
  if (const yerl::YerlValue* head = find(*map, "head"); head && head->as_bool()) tie.head = *head->as_bool();
  return tie;
}

std::optional<Uuid> uuid_field(const yerl::YerlMapValue& map, std::string_view key) {
  const yerl::YerlValue* v = find(map, key);
  return v ? read_id(*v) : std::nullopt;
}

}  // namespace core::doc
