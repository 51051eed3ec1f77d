#include "core/doc/sheet_reader.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/doc/doc_access.h"
#include "core/doc/doc_values.h"
#include "core/doc/order_keys.h"

namespace core::doc {

namespace {

std::optional<Uuid> parse_id(std::string_view text) {
  auto id = Uuid::parse(text);
  if (!id) return std::nullopt;
  return *id;
}

}  // namespace

FieldTable map_fields(const yerl::MapHandler& map) {
  FieldTable out;
  auto value = map.get_value();
  if (!value || !value->as_map()) return out;
  const yerl::YerlDoc* doc = map.basic() ? &map.basic()->doc : nullptr;
  for (const auto& [key, entry] : value->as_map()->entries()) {
    const yerl::ContainerID* child = entry.as_container();
    if (!child) {
      out.emplace(key, entry);
      continue;
    }
    if (!doc) continue;
    const yerl::Handler handler = yerl::Handler::new_attached(*child, *doc);
    if (handler.kind() == yerl::ContainerType::Text) {
      if (auto text = container_text(handler)) out.emplace(key, FieldText{std::move(*text)});
    } else if (handler.kind() == yerl::ContainerType::Map) {
      auto inner = handler.get_value();
      if (!inner || !inner->as_map()) continue;
      PlainTable table;
      for (const auto& [k, v] : inner->as_map()->entries()) table.emplace(k, v);
      out.emplace(key, std::move(table));
    }
  }
  return out;
}

std::vector<DocRecord> read_records(const yerl::YerlDoc& doc, std::string_view root, OrderKeys& keys) {
  std::vector<DocRecord> records;
  auto value = root_map(doc, root).get_value();
  if (!value || !value->as_map()) return records;
  for (const auto& [key, entry] : value->as_map()->entries()) {
    auto id = parse_id(key);
    const yerl::ContainerID* child = entry.as_container();
    if (!id || !child || !(child->container_type() == yerl::ContainerType::Map)) continue;
    DocRecord record{*id, std::nullopt,
                     map_fields(yerl::MapHandler(yerl::BasicHandler::new_attached(*child, doc)))};
    if (auto z = record.fields.find("z"); z != record.fields.end()) {
      const yerl::YerlValue* text = std::get_if<yerl::YerlValue>(&z->second);
      if (text && text->as_string()) record.key = order::read_key_text(text->as_string()->str());
    }
    records.push_back(std::move(record));
  }
  std::sort(records.begin(), records.end(), [](const DocRecord& a, const DocRecord& b) {
    if (a.key != b.key) return !a.key || (b.key && *a.key < *b.key);
    return a.id < b.id;
  });
  for (const DocRecord& r : records) {
    if (r.key) keys.insert_or_assign(r.id, *r.key);
  }
  return records;
}

void break_group_loops(std::map<Uuid, Uuid>& parents) {
  for (bool again = true; again;) {
    again = false;
    for (const auto& [child, unused] : parents) {
      std::vector<Uuid> path{child};
      for (auto up = parents.find(child); up != parents.end(); up = parents.find(up->second)) {
        auto seen = std::find(path.begin(), path.end(), up->second);
        if (seen == path.end()) {
          path.push_back(up->second);
          continue;
        }
        parents.erase(*std::min_element(seen, path.end()));
        again = true;
        break;
      }
      if (again) break;
    }
  }
}

vova::Result<LoadedSheet, DocError> load_sheet(const yerl::YerlDoc& doc) {
  LoadedSheet out;
  CoreSheet& sheet = out.sheet;

  const FieldTable details = map_fields(root_map(doc, "sheet"));
  auto plain = [&](std::string_view key) -> const yerl::YerlValue* {
    auto it = details.find(key);
    return it == details.end() ? nullptr : std::get_if<yerl::YerlValue>(&it->second);
  };
  const yerl::YerlValue* id = plain("id");
  if (!id || !id->as_string()) return vova::err(DocError::no_sheet("no sheet id"));
  auto parsed = Uuid::parse(id->as_string()->str());
  if (!parsed) return vova::err(DocError::no_sheet(parsed.error()));
  sheet.id = *parsed;
  if (const yerl::YerlValue* name = plain("name"); name && name->as_string())
    sheet.name = read_text(name->as_string()->str());
  const std::pair<const char*, double*> numbers[] = {{"created", &sheet.created},
                                                     {"modified", &sheet.modified},
                                                     {"canvas_w", &sheet.canvas_w},
                                                     {"canvas_h", &sheet.canvas_h}};
  for (const auto& [key, field] : numbers) {
    const yerl::YerlValue* v = plain(key);
    auto number = v ? read_number(*v) : std::nullopt;
    if (!number) return vova::err(DocError::no_sheet("unreadable sheet details"));
    *field = *number;
  }

  const std::vector<DocRecord> nodes = read_records(doc, "nodes", out.keys);
  const std::vector<DocRecord> pins = read_records(doc, "pins", out.keys);
  const std::vector<DocRecord> threads = read_records(doc, "threads", out.keys);

  std::set<Uuid> node_ids;
  for (const DocRecord& r : nodes) {
    if (auto node = read_node(r.id, r.fields)) {
      node_ids.insert(node->id);
      sheet.nodes.push_back(std::move(*node));
    }
  }
  // A tie end on a thing that is gone comes loose; the tie stays.
  for (CoreNode& node : sheet.nodes) {
    auto* stroke = std::get_if<Stroke>(&node.body);
    auto* ink = stroke ? std::get_if<Ink>(&stroke->kind) : nullptr;
    if (!ink || !ink->tie) continue;
    if (ink->tie->from && !node_ids.contains(*ink->tie->from)) ink->tie->from.reset();
    if (ink->tie->to && !node_ids.contains(*ink->tie->to)) ink->tie->to.reset();
  }

  if (auto groups = root_map(doc, "groups").get_value(); groups && groups->as_map()) {
    for (const auto& [key, value] : groups->as_map()->entries()) {
      auto child = parse_id(key);
      auto parent = read_id(value);
      if (child && parent) sheet.group_parents.emplace(*child, *parent);
    }
  }
  break_group_loops(sheet.group_parents);

  std::set<Uuid> pin_ids;
  for (const DocRecord& r : pins) {
    if (auto pin = read_pin(r.id, r.fields, node_ids)) {
      pin_ids.insert(pin->id);
      sheet.pins.push_back(std::move(*pin));
    }
  }
  for (const DocRecord& r : threads) {
    if (auto thread = read_thread(r.id, r.fields, pin_ids)) sheet.threads.push_back(std::move(*thread));
  }
  return out;
}

}  // namespace core::doc
