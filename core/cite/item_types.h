// The 37 item types a citation record can have, with their labels, CSL types, fields and creator
// roles, and the labels of fields and roles. Several types call a common (base) field by a name of
// their own: a case's title is its `caseName`; lookups by base name go through the type's own name.
//
// The table is built once, on first use, and shared read-only afterwards; any thread may read it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cite/record.h"

namespace core::cite {

struct ItemType {
  std::string key;                  // such as "journalArticle"
  std::string label;                // the English name, such as "Journal Article"
  std::string csl;                  // the CSL type, such as "article-journal"
  std::vector<std::string> fields;  // own field names in display order
  std::vector<std::string> roles;   // creator roles; the first is the primary role
  std::map<std::string, std::string, std::less<>> own_for_base;  // base field -> own field
  std::map<std::string, std::string, std::less<>> base_for_own;  // own field -> base field

  bool has_field(std::string_view name) const;
  bool has_role(std::string_view role) const;
};

using ItemTypes = std::map<std::string, ItemType, std::less<>>;

// Every item type by key, in key order ("artwork" first, "webpage" last).
const ItemTypes& item_types();
// The entry of a type; none for a key not in the table.
const ItemType* item_type(std::string_view key);

// The type's label; for a key not in the table, its generic label.
std::string item_type_label(std::string_view key);
// A field's English label ("License" for rights); else the generic label of the name.
std::string field_label(std::string_view field);
// A creator role's label ("Interview With" for interviewee); else the generic label.
std::string role_label(std::string_view role);
// A key as words: first letter upper-cased, a space before each upper-case letter that follows a
// letter that is not ("abstractNote" -> "Abstract Note", "myURL" -> "My URL").
std::string generic_label(std::string_view key);

// The type's own field for a base field: its own name, else the base itself when the type lists
// it; none otherwise, also for a type not in the table.
std::optional<std::string> own_field(std::string_view type, std::string_view base);
// The base field a type's own field stands for; the field itself when it stands for none.
std::string base_field(std::string_view field, std::string_view type);
// The own field for `base`, else `fallback` when given, else `base` itself.
std::string type_field_or(std::string_view type, std::string_view base,
                          std::optional<std::string_view> fallback = std::nullopt);
// The type's first role; "author" for a type without roles or not in the table.
std::string primary_role(std::string_view type);
// The role that names a type's makers: "director" for videoRecording, else the primary role.
std::string maker(std::string_view type);

// The record's value for a base field: under the type's own name when the record holds that,
// else under the base name itself.
std::optional<std::string_view> field(const Record& record, std::string_view base);

// A copy of the record as another known type: fields moved to the new type's names (those with no
// place become labelled lines of "extra"), people's roles mapped; unchanged for an unknown type or
// the same type.
Record retype(const Record& record, std::string_view type);

// Whether type `a` lists before `b` by their labels' bytes.
bool compare_item_types(std::string_view a, std::string_view b);

// The name when it is one of `list` exactly; none otherwise.
std::optional<std::string> listed_name(std::optional<std::string_view> name,
                                       const std::vector<std::string_view>& list);
// A letter's own type, none when it only says "letter" (in any case).
std::optional<std::string> letter_type(std::optional<std::string_view> type);

}  // namespace core::cite
