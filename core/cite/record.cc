/*
 * Maps citation records and their people to and from JSON, and answers small questions about them.
 * The `Fields` and `Codec` specializations describe the layout to the JSON library, and the
 * record's `from_json`, `from_value` and `serialize` all go through them, so a change of key or of
 * optionality here affects reading and writing alike. They stand before those methods because a
 * specialization must be declared before its first use.
 */
#include "core/cite/record.h"

#include <tuple>
#include <utility>

#include "core/json/codec.h"

namespace core::json {

template <>
struct Fields<cite::Person> {
  static constexpr std::string_view expected = "struct Person";
  static constexpr auto list =
      std::make_tuple(required("role", &cite::Person::role), optional("given", &cite::Person::given),
                      optional("family", &cite::Person::family), optional("name", &cite::Person::name));
};

// Fields are an object only; a name given twice in text keeps its later value.
template <>
struct Codec<cite::FieldMap> {
  template <class R>
  static bool read(R& r, cite::FieldMap& out) {
    Form form;
    if (!r.begin_record(kExpectMap, form)) return false;
    // Other structs may come in array form, but a map of names has no positions to read by, so an
    // array is refused.
    if (form != Form::Object) return r.fail_in(invalid_type("sequence", kExpectMap), ']');
    for (;;) {
      std::string_view key;
      bool more = false;
      if (!r.next_key(key, more)) return false;
      if (!more) break;
      std::string name(key);  // the key's view ends at the next call
      std::string value;
      if (!r.read_string(value)) return false;
      // Assigning rather than emplacing is what makes the later of two equal names win.
      out.insert_or_assign(std::move(name), std::move(value));
    }
    return r.end_object();
  }
  template <class W>
  static void write(W& w, const cite::FieldMap& fields) {
    w.begin_object();
    for (const auto& [name, value] : fields) {
      w.key(name);
      w.string(value);
    }
    w.end_object();
  }
};

// Only `type` and `fields` have to be present; `people` and `tags` fall back to a default, and the
// last four stay unset when missing.
template <>
struct Fields<cite::Record> {
  static constexpr std::string_view expected = "struct Record";
  static constexpr auto list = std::make_tuple(
      required("type", &cite::Record::type), required("fields", &cite::Record::fields),
      defaulted("people", &cite::Record::people), defaulted("tags", &cite::Record::tags),
      optional("added", &cite::Record::added), optional("modified", &cite::Record::modified),
      optional("collections", &cite::Record::collections), optional("related", &cite::Record::related));
};

}  // namespace core::json

namespace core::cite {

Person Person::named(std::string role, std::string name) {
  Person p;
  p.role = std::move(role);
  p.name = std::move(name);
  return p;
}

std::string Person::shown() const {
  if (name) return *name;
  std::string out;
  // Goes over pointers to the two optionals, so neither is copied; a missing or empty part leaves
  // no stray space.
  for (const auto* part : {&given, &family}) {
    if (!*part || (*part)->empty()) continue;
    if (!out.empty()) out += ' ';
    out += **part;
  }
  return out;
}

vova::Result<Record, json::Error> Record::from_json(std::string_view text) {
  return json::read_text<Record>(text);
}

vova::Result<Record, json::Error> Record::from_value(const json::Value& value) {
  return json::read_value<Record>(value);
}

json::Value Record::serialize() const { return json::write_value(*this); }

std::optional<std::string_view> Record::field(std::string_view name) const {
  // The map's `std::less<>` allows the search without building a std::string. The view returned
  // points into the record and ends with that field.
  const auto it = fields.find(name);
  if (it == fields.end()) return std::nullopt;
  return std::string_view(it->second);
}

}  // namespace core::cite
