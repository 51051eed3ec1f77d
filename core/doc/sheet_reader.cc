/*
 * Turns an engine document back into a CoreSheet, and checks whether a sheet held in memory still
 * matches what such a reading would give. Root maps become sorted DocRecords, whose field tables
 * are then handed to a reader for nodes, pins or threads. The order of steps matters: ids of nodes
 * that read decide which tie ends and pins hold, and ids of pins that read are what threads are
 * judged by. Both entry points share these helpers, so a change to how one of them reads or sorts
 * has to hold for the other too.
 */
#include "core/doc/sheet_reader.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/doc/doc_access.h"
#include "core/doc/doc_values.h"
#include "core/doc/order_keys.h"

namespace core::doc {

namespace {

// Drops the parse error, for callers that skip an unreadable entry and go on. read_details calls
// Uuid::parse itself because it passes the message on.
std::optional<Uuid> parse_id(std::string_view text) {
  auto id = Uuid::parse(text);
  if (!id) return std::nullopt;
  return *id;
}

// The record of one entry of a root map.
DocRecord record_of(const yerl::YerlDoc& doc, const Uuid& id, const yerl::ContainerID& child) {
  DocRecord record{id, std::nullopt,
                   map_fields(yerl::MapHandler(yerl::BasicHandler::new_attached(child, doc)))};
  // A "z" that is missing or not a string leaves the key empty. The record is still returned and
  // sorts among the keyless ones.
  if (auto z = record.fields.find("z"); z != record.fields.end()) {
    const yerl::YerlValue* text = std::get_if<yerl::YerlValue>(&z->second);
    if (text && text->as_string()) record.key = order::read_key_text(text->as_string()->str());
  }
  return record;
}

}  // namespace

FieldTable map_fields(const yerl::MapHandler& map) {
  FieldTable out;
  auto value = map.get_value();
  if (!value || !value->as_map()) return out;
  // Without a document the child ids cannot be opened, so only plain entries reach the table.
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
      // Copied one level deep: nothing inside the inner map is opened.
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
    records.push_back(record_of(doc, *id, *child));
  }
  // With records (no key, id 7), (k1, id 9) and (k1, id 2) the order is 7, 2, 9. read_before
  // states the same order for reads_as, and the two must stay alike.
  std::sort(records.begin(), records.end(), [](const DocRecord& a, const DocRecord& b) {
    // Once the keys differ at most one is empty, so an empty a.key means b has one. The test of
    // b.key guards the dereference in the opposite case.
    if (a.key != b.key) return !a.key || (b.key && *a.key < *b.key);
    return a.id < b.id;
  });
  // Keys are added or overwritten and no entry is taken out. load_sheet passes one table for three
  // roots, so a pin or thread with a node's id would replace that node's key.
  for (const DocRecord& r : records) {
    if (r.key) keys.insert_or_assign(r.id, *r.key);
  }
  return records;
}

// Climbs from each child until an id has no parent or comes up a second time. With 2→3, 3→2 and
// 5→2, the walk from 2 finds the loop {2, 3} and erases the link of 2, which leaves 3→2 and 5→2.
// An id that is its own parent is a loop of one and loses its link.
void break_group_loops(std::map<Uuid, Uuid>& parents) {
  for (bool again = true; again;) {
    again = false;
    for (const auto& [child, unused] : parents) {
      std::vector<Uuid> path{child};
      for (auto up = parents.find(child); up != parents.end(); up = parents.find(up->second)) {
        // The loop is the part of the path from `seen` on. Ids before it merely lead into the
        // loop, so they are kept out of the search for the smallest.
        auto seen = std::find(path.begin(), path.end(), up->second);
        if (seen == path.end()) {
          path.push_back(up->second);
          continue;
        }
        parents.erase(*std::min_element(seen, path.end()));
        again = true;
        break;
      }
      // The erase may have removed the very entry the range loop stands on, so the scan starts
      // afresh. Each restart follows one removed link, so the rounds come to an end.
      if (again) break;
    }
  }
}

namespace {

// The sheet's id, name, dates and canvas size into `sheet`.
vova::Result<void, DocError> read_details(const yerl::YerlDoc& doc, CoreSheet& sheet) {
  const FieldTable details = map_fields(root_map(doc, "sheet"));
  // Gives null both for a missing key and for one that holds a text or table, so callers treat the
  // two alike.
  auto plain = [&](std::string_view key) -> const yerl::YerlValue* {
    auto it = details.find(key);
    return it == details.end() ? nullptr : std::get_if<yerl::YerlValue>(&it->second);
  };
  const yerl::YerlValue* id = plain("id");
  if (!id || !id->as_string()) return vova::err(DocError::no_sheet("no sheet id"));
  auto parsed = Uuid::parse(id->as_string()->str());
  if (!parsed) return vova::err(DocError::no_sheet(parsed.error()));
  sheet.id = *parsed;
  // A missing name is no failure: the sheet keeps the name it was constructed with.
  if (const yerl::YerlValue* name = plain("name"); name && name->as_string())
    sheet.name = read_text(name->as_string()->str());
  const std::pair<const char*, double*> numbers[] = {{"created", &sheet.created},
                                                     {"modified", &sheet.modified},
                                                     {"canvas_w", &sheet.canvas_w},
                                                     {"canvas_h", &sheet.canvas_h}};
  // A failure part way leaves the earlier fields filled in. Both callers then give up the sheet
  // they passed.
  for (const auto& [key, field] : numbers) {
    const yerl::YerlValue* v = plain(key);
    auto number = v ? read_number(*v) : std::nullopt;
    if (!number) return vova::err(DocError::no_sheet("unreadable sheet details"));
    *field = *number;
  }
  return {};
}

// Pairs with an unreadable side are skipped, and neither side is checked against the nodes. Since
// loops are broken in the result and not in the document, the map may hold fewer links than
// "groups" does.
std::map<Uuid, Uuid> read_groups(const yerl::YerlDoc& doc) {
  std::map<Uuid, Uuid> parents;
  if (auto groups = root_map(doc, "groups").get_value(); groups && groups->as_map()) {
    for (const auto& [key, value] : groups->as_map()->entries()) {
      auto child = parse_id(key);
      auto parent = read_id(value);
      if (child && parent) parents.emplace(*child, *parent);
    }
  }
  break_group_loops(parents);
  return parents;
}

// The pins and threads of `sheet` from their records, read after its nodes.
void read_pins_and_threads(const std::vector<DocRecord>& pins, const std::vector<DocRecord>& threads,
                           const std::set<Uuid>& node_ids, CoreSheet& sheet) {
  // Holds only pins that read, so it must be complete before the first thread is looked at.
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
}

// Whether the reader puts a record keyed `a` with id `x` before one keyed `b` with id `y`.
bool read_before(const OrderKey* a, const Uuid& x, const OrderKey* b, const Uuid& y) {
  // Null means no key and goes first. Equal keys fall back to the id, and the same key with the
  // same id gives false, so the order is strict.
  if (!a != !b) return !a;
  if (a && !(*a == *b)) return *a < *b;
  return x < y;
}

}  // namespace

vova::Result<LoadedSheet, DocError> load_sheet(const yerl::YerlDoc& doc) {
  LoadedSheet out;
  CoreSheet& sheet = out.sheet;
  VOVA_TRY_VOID(read_details(doc, sheet));

  const std::vector<DocRecord> nodes = read_records(doc, "nodes", out.keys);
  std::set<Uuid> node_ids;
  for (const DocRecord& r : nodes) {
    if (auto node = read_node(r.id, r.fields)) {
      node_ids.insert(node->id);
      sheet.nodes.push_back(std::move(*node));
    }
  }
  // A tie end on a thing that is gone comes loose; the tie stays.
  for (CoreNode& node : sheet.nodes) {
    // A pass of its own, since a tie may point at a node later in the order, whose id is not yet
    // in node_ids while the nodes are being read. The cut is made in memory alone; the document
    // keeps the end, and reads_as allows for that.
    auto* stroke = std::get_if<Stroke>(&node.body);
    auto* ink = stroke ? std::get_if<Ink>(&stroke->kind) : nullptr;
    if (!ink || !ink->tie) continue;
    if (ink->tie->from && !node_ids.contains(*ink->tie->from)) ink->tie->from.reset();
    if (ink->tie->to && !node_ids.contains(*ink->tie->to)) ink->tie->to.reset();
  }
  sheet.group_parents = read_groups(doc);
  const std::vector<DocRecord> pins = read_records(doc, "pins", out.keys);
  const std::vector<DocRecord> threads = read_records(doc, "threads", out.keys);
  read_pins_and_threads(pins, threads, node_ids, sheet);
  return out;
}

// Compares the details first, then checks ids and order from memory, then reads the chosen nodes,
// and last the groups, pins and threads. Every mismatch or failed read ends in false, so a caller
// can fall back on a full load_sheet.
bool reads_as(const yerl::YerlDoc& doc, const CoreSheet& sheet, const OrderKeys& keys,
              std::span<const Uuid> written) {
  CoreSheet head;
  if (!read_details(doc, head)) return false;
  // Exact comparison, also of the doubles, so a NaN on either side gives false.
  if (head.id != sheet.id || head.name != sheet.name || head.created != sheet.created ||
      head.modified != sheet.modified || head.canvas_w != sheet.canvas_w || head.canvas_h != sheet.canvas_h)
    return false;

  const std::vector<CoreNode>& nodes = sheet.nodes;
  // Each node's id with its place, by id; the key of each place from the key table alongside.
  std::vector<std::pair<Uuid, size_t>> by_id(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) by_id[i] = {nodes[i].id, i};
  // Sorting by id puts repeats side by side for the check below. place_of can give one place per
  // id, so a sheet with a repeated id is refused.
  std::sort(by_id.begin(), by_id.end());
  for (size_t i = 1; i < by_id.size(); ++i)
    if (by_id[i - 1].first == by_id[i].first) return false;
  auto place_of = [&](const Uuid& id) -> std::optional<size_t> {
    // Place 0 is the lowest, so the search lands on the pair with this id whatever its place: (id,
    // 0) finds (id, 7).
    auto at = std::lower_bound(by_id.begin(), by_id.end(), std::pair<Uuid, size_t>(id, 0));
    if (at == by_id.end() || at->first != id) return std::nullopt;
    return at->second;
  };
  // Pins and threads share the key table with the nodes.
  for (const CorePin& pin : sheet.pins)
    if (place_of(pin.id)) return false;
  for (const CoreThread& thread : sheet.threads)
    if (place_of(thread.id)) return false;
  std::vector<const OrderKey*> key_at(nodes.size(), nullptr);
  {
    auto k = keys.begin();
    // Both sequences ascend by id, so one pass pairs them and `k` need not go back. With keys for
    // 2, 5, 9 and nodes 2, 9, the entry of 5 is stepped over. A place without a key stays null.
    for (const auto& [id, i] : by_id) {
      while (k != keys.end() && k->first < id) ++k;
      if (k != keys.end() && k->first == id) key_at[i] = &k->second;
    }
  }
  for (size_t i = 1; i < nodes.size(); ++i)
    if (!read_before(key_at[i - 1], nodes[i - 1].id, key_at[i], nodes[i].id)) return false;

  // The nodes written, and those whose tie has a loose end (the document may still hold that end,
  // to a thing that has come back), are read again; the ids of nodes gone must hold none.
  const yerl::MapHandler map = root_map(doc, "nodes");
  std::vector<size_t> again;
  for (const Uuid& id : written) {
    if (auto at = place_of(id)) {
      again.push_back(*at);
      continue;
    }
    auto entry = map.get(id.to_string());
    // Both a failed lookup and an entry that is still there count as a mismatch.
    if (!entry || *entry) return false;
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Stroke* stroke = nodes[i].stroke();
    const Ink* ink = stroke ? std::get_if<Ink>(&stroke->kind) : nullptr;
    if (!ink || !ink->tie) continue;
    const TieV1& tie = *ink->tie;
    // load_sheet cuts such an end loose, so a sheet that still holds one cannot be its result.
    if ((tie.from && !place_of(*tie.from)) || (tie.to && !place_of(*tie.to))) return false;
    if (!tie.from || !tie.to) again.push_back(i);
  }
  std::sort(again.begin(), again.end());
  // A node may be both written and loosely tied; it need be read only once.
  again.erase(std::unique(again.begin(), again.end()), again.end());
  for (size_t i : again) {
    const CoreNode& node = nodes[i];
    auto entry = map.get(node.id.to_string());
    const yerl::ContainerID* child = entry && *entry ? (*entry)->as_container() : nullptr;
    if (!child || !(child->container_type() == yerl::ContainerType::Map)) return false;
    const DocRecord record = record_of(doc, node.id, *child);
    const OrderKey* key = key_at[i];
    // The stored "z" and the key table must agree, on having no key as well as on its value. The
    // first test also ensures that record.key is filled when it is dereferenced.
    if (record.key.has_value() != (key != nullptr) || (key && !(*record.key == *key))) return false;
    auto read = read_node(node.id, record.fields);
    if (!read) return false;
    // Makes the same cut as load_sheet before comparing. Otherwise an end the document still holds
    // to a vanished node would make an equal node look changed.
    if (auto* ink = read->body.index() == 1 ? std::get_if<Ink>(&std::get<Stroke>(read->body).kind) : nullptr;
        ink && ink->tie) {
      if (ink->tie->from && !place_of(*ink->tie->from)) ink->tie->from.reset();
      if (ink->tie->to && !place_of(*ink->tie->to)) ink->tie->to.reset();
    }
    if (!(*read == node)) return false;
  }

  if (read_groups(doc) != sheet.group_parents) return false;
  // Pins and threads are few: they are read whole.
  OrderKeys scratch;
  // read_records needs a table to fill, and `keys` is not to change. The order of pins and threads
  // is judged by comparing the lists at the end.
  const std::vector<DocRecord> pins = read_records(doc, "pins", scratch);
  const std::vector<DocRecord> threads = read_records(doc, "threads", scratch);
  std::set<Uuid> node_ids;
  // Only pins are checked against node ids, so without pin records the set can stay empty.
  if (!pins.empty())
    for (const CoreNode& node : nodes) node_ids.insert(node.id);
  CoreSheet rest;
  read_pins_and_threads(pins, threads, node_ids, rest);
  return rest.pins == sheet.pins && rest.threads == sheet.threads;
}

}  // namespace core::doc
