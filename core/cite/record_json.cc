/*
 * Writes a citation record as compact JSON by hand, key by key, because the order of the calls in
 * `record_json` is the order of the keys in the output. The two helpers cover optional texts and
 * string lists.
 */
#include "core/cite/record_json.h"

#include "core/json/writer.h"

namespace core::cite {

namespace {

// An unset text leaves its key out altogether; a set but empty one is written as "".
void put_text(json::Writer& w, std::string_view key, const std::optional<std::string>& text) {
  if (!text) return;
  w.key(key);
  w.string(*text);
}

void put_list(json::Writer& w, std::string_view key, const std::vector<std::string>& list) {
  w.key(key);
  w.begin_array();
  for (const std::string& item : list) w.string(item);
  w.end_array();
}

}  // namespace

std::string record_json(const Record& record) {
  json::Writer w(json::Layout::Compact, json::KeyOrder::Declared);
  w.begin_object();
  w.key("type");
  w.string(record.type);
  w.key("fields");
  w.begin_object();
  for (const auto& [name, value] : record.fields) {
    w.key(name);
    w.string(value);
  }
  w.end_object();
  w.key("people");
  w.begin_array();
  for (const Person& p : record.people) {
    w.begin_object();
    w.key("role");
    w.string(p.role);
    put_text(w, "given", p.given);
    put_text(w, "family", p.family);
    put_text(w, "name", p.name);
    w.end_object();
  }
  w.end_array();
  put_list(w, "tags", record.tags);
  put_text(w, "added", record.added);
  put_text(w, "modified", record.modified);
  // Checked for presence, not emptiness: an empty list is written as [], so it stays distinct from
  // none.
  if (record.collections) put_list(w, "collections", *record.collections);
  if (record.related) put_list(w, "related", *record.related);
  w.end_object();
  return w.take();
}

}  // namespace core::cite
