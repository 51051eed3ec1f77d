// A citation record: the system's copy of one library item (its type, fields, the people who made
// it, tags, dates and links) and each of its people. Cards carry it as a JSON value; readers make a
// `Record` from that value on each use.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/json/error.h"
#include "core/json/value.h"

namespace core::cite {

struct Person {
  std::string role;  // free text, such as "author", "editor" or "recipient"
  std::optional<std::string> given;
  std::optional<std::string> family;
  std::optional<std::string> name;  // a name kept in one piece
  bool operator==(const Person&) const = default;

  // A person of `role` known by one name.
  static Person named(std::string role, std::string name);
  // The display name: `name` when set (even empty), else the set and non-empty `given` and
  // `family` joined by one space; possibly empty.
  std::string shown() const;
};

// Fields by name, in ascending byte order, one value per name.
using FieldMap = std::map<std::string, std::string, std::less<>>;

struct Record {
  std::string type;  // the item type as the library names it; never checked
  FieldMap fields;   // values kept unchanged, empty ones included
  std::vector<Person> people;
  std::vector<std::string> tags;
  std::optional<std::string> added;
  std::optional<std::string> modified;
  std::optional<std::vector<std::string>> collections;  // none and empty differ
  std::optional<std::vector<std::string>> related;
  bool operator==(const Record&) const = default;

  // Reads a record from JSON text (object or array form); a key given twice fails.
  static vova::Result<Record, json::Error> from_json(std::string_view text);
  // Reads a record from an in-memory value.
  static vova::Result<Record, json::Error> from_value(const json::Value& value);
  // The record as an object value (keys sorted when printed). Never fails.
  json::Value serialize() const;

  // The field's value, or none when absent (an empty value is returned as it is).
  std::optional<std::string_view> field(std::string_view name) const;
};

}  // namespace core::cite
