/*
 * Writes the difference between two states of a sheet into its engine document, so that values
 * neither state changed keep what a merge may have put there. Each entry point commits the sheet's
 * details first, then writes nodes, groups, pins and threads, and commits again. A thing is turned
 * into a field table for its old and its new state; the two are compared field by field, and texts
 * and child tables are patched within their own containers. The table `keys` follows the "z" texts
 * stored in the records, so code that changes one must change the other. A failing step ends the
 * write there, with the earlier steps already applied.
 */
#include "core/doc/sheet_writer.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/doc/doc_access.h"
#include "core/doc/doc_values.h"
#include "core/doc/order_keys.h"

namespace core::doc {

namespace {

// The text split into its Unicode scalar values, each as its UTF-8 bytes.
std::vector<std::string_view> scalars(std::string_view s) {
  std::vector<std::string_view> out;
  // One piece per byte is the most there can be, so the vector does not grow again.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // Bytes of the form 10xxxxxx continue the piece before them. The bytes 61 C3 A9 give two
    // pieces, "a" and "é". The pieces are views into `s`, which has to outlive them.
    size_t j = i + 1;
    while (j < s.size() && (static_cast<uint8_t>(s[j]) & 0xC0) == 0x80) ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Counts in the same unit as the positions of text_change, so the two can be added; byte lengths
// would be off for anything beyond ASCII.
size_t scalar_count(std::string_view s) { return scalars(s).size(); }

// Keeps apart a failed lookup, which is an error, and a key with no entry, which is an empty
// optional.
vova::Result<std::optional<yerl::HandlerValue>, DocError> entry_of(const yerl::MapHandler& map,
                                                                   std::string_view key) {
  auto entry = map.get_(key);
  if (!entry) return vova::err(from_yerl(entry.error()));
  return std::move(*entry);
}

// The child container of `kind` under `key`, or none when the key holds anything else.
vova::Result<std::optional<yerl::Handler>, DocError> child_of(const yerl::MapHandler& map,
                                                              std::string_view key,
                                                              yerl::ContainerType kind) {
  VOVA_TRY(entry, entry_of(map, key));
  // A missing key, a plain value and a child of another kind all come out as none, and only a
  // failed lookup is an error. write_text then makes a new text, while write_changed leaves the
  // thing alone.
  if (!entry || !entry->handler() || !(entry->handler()->kind() == kind))
    return std::optional<yerl::Handler>();
  return std::optional<yerl::Handler>(*entry->handler());
}

vova::Result<yerl::MapHandler, DocError> new_child_map(const yerl::MapHandler& map, std::string_view key) {
  auto child = map.insert_container(key, yerl::MapHandler::new_detached().to_handler());
  if (!child) return vova::err(from_yerl(child.error()));
  // The handler that insert_container returned is the one to write through; the detached map was
  // only the thing to insert.
  return *yerl::MapHandler::from_handler(*child);
}

// Puts a new map under the key and fills it. patch_table is the gentler way, for when the child
// map is still there.
vova::Result<void, DocError> write_table(const yerl::MapHandler& map, std::string_view key,
                                         const PlainTable& table) {
  VOVA_TRY(child, new_child_map(map, key));
  for (const auto& [k, v] : table) VOVA_TRY_VOID(set(child, k, v));
  return {};
}

// The keys of both tables, sorted, each once.
template <class Table>
std::set<std::string_view> key_union(const Table& a, const Table& b) {
  // The views point at the keys inside both tables, so the tables must outlive the set.
  std::set<std::string_view> keys;
  for (const auto& [k, v] : a) keys.insert(k);
  for (const auto& [k, v] : b) keys.insert(k);
  return keys;
}

// Brings a child map from the old entries to the new ones, entry by entry.
vova::Result<void, DocError> patch_table(const yerl::MapHandler& map, const PlainTable& old_table,
                                         const PlainTable& new_table) {
  // With old {h: 2, w: 1} and new {d: 3, w: 1} this sets d, removes h and skips w. An entry that
  // neither table names is not touched, so one added by a merge stays.
  for (std::string_view k : key_union(old_table, new_table)) {
    auto now = new_table.find(k);
    if (now == new_table.end()) {
      VOVA_TRY_VOID(remove(map, k));
      continue;
    }
    auto was = old_table.find(k);
    // Compares the two tables and not the map's present value, so an entry this change did not
    // alter keeps whatever it holds now.
    if (was == old_table.end() || !same_value(was->second, now->second))
      VOVA_TRY_VOID(set(map, k, now->second));
  }
  return {};
}

const yerl::YerlValue* kind_of(const FieldTable& t) {
  auto it = t.find("kind");
  return it == t.end() ? nullptr : std::get_if<yerl::YerlValue>(&it->second);
}

bool same_kind(const FieldTable& a, const FieldTable& b) {
  const yerl::YerlValue* x = kind_of(a);
  const yerl::YerlValue* y = kind_of(b);
  // Two tables without a plain "kind" count as the same kind and are patched in place. If just one
  // has it, the record is made anew.
  if (!x || !y) return !x && !y;
  return x->eq(*y);
}

// Brings the thing under `key` from `was` to `now`, both holding the same id.
template <class T, class Fields>
vova::Result<void, DocError> write_changed(const yerl::MapHandler& map, const T& was, const T& now,
                                           const Fields& fields_of) {
  const std::string key = now.id.to_string();
  // A thing deleted meanwhile (by a merge, say) stays deleted.
  VOVA_TRY(child, child_of(map, key, yerl::ContainerType::Map));
  if (!child) return {};
  const yerl::MapHandler record = *yerl::MapHandler::from_handler(*child);
  const FieldTable old_fields = fields_of(was);
  const FieldTable new_fields = fields_of(now);
  // Patching keeps the containers of the record, and with them changes merged into other fields.
  if (same_kind(old_fields, new_fields)) return patch_record(record, old_fields, new_fields);
  // A new kind gets a fresh map, so the old kind's texts and fields go; its place stays.
  auto z = record.get("z");
  if (!z) return vova::err(from_yerl(z.error()));
  // "z" has been fetched by now because this puts a new map under the same key. The id keeps its
  // order key, so the key table needs no update.
  VOVA_TRY(fresh, insert_record(map, key, new_fields));
  // A thing that had no "z" stays without one, and a container under "z" is not carried over.
  if (*z && !z->value().as_container()) VOVA_TRY_VOID(set(fresh, "z", std::move(**z)));
  return {};
}

template <class T>
bool same_ids(const std::vector<T>& a, const std::vector<T>& b) {
  // The form with both ends also compares the lengths, so a shorter list does not pass as equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const T& x, const T& y) { return x.id == y.id; });
}

// Whether no id comes twice; an open-addressed table, as a node-based set costs an allocation
// per thing on the hot path.
template <class T>
bool ids_unique(const std::vector<T>& list) {
  // The size is a power of two above twice the count: 3 things give bit_ceil(7) = 8 slots and mask
  // 7, an empty list gives 1 slot. More than half the slots stay free, so each probe meets an
  // empty one and stops.
  const size_t mask = std::bit_ceil(list.size() * 2 + 1) - 1;
  std::vector<const Uuid*> slots(mask + 1, nullptr);
  const std::hash<Uuid> hash;
  for (const T& t : list) {
    size_t i = hash(t.id) & mask;
    // Steps to the next slot on a collision and wraps at the end: with mask 7, slot 7 is followed
    // by slot 0.
    for (; slots[i]; i = (i + 1) & mask) {
      if (*slots[i] == t.id) return false;
    }
    slots[i] = &t.id;
  }
  return true;
}

// The writing of one kind of thing (nodes, pins or threads) into its root map.
template <class T, class Fields>
vova::Result<void, DocError> write_things(const yerl::YerlDoc& doc, std::string_view root,
                                          const std::vector<T>& old_list, const std::vector<T>& new_list,
                                          const Fields& fields_of, OrderKeys& keys) {
  const yerl::MapHandler map = root_map(doc, root);
  // The usual write changes things in place: no thing comes, goes or moves in the order, so the
  // two lists pair up by place and every key stays. A list that repeats an id takes the long way,
  // where each id pairs with its first old thing.
  if (same_ids(old_list, new_list) && ids_unique(new_list)) {
    for (size_t i = 0; i < new_list.size(); ++i) {
      if (!(old_list[i] == new_list[i]))
        VOVA_TRY_VOID(write_changed(map, old_list[i], new_list[i], fields_of));
    }
    return {};
  }

  std::unordered_map<Uuid, const T*> old_by_id;
  old_by_id.reserve(old_list.size());
  // emplace keeps the first entry of a repeated id. The pointers refer into old_list, which stays
  // unchanged throughout.
  for (const T& t : old_list) old_by_id.emplace(t.id, &t);
  std::unordered_set<Uuid> new_ids;
  new_ids.reserve(new_list.size());
  for (const T& t : new_list) new_ids.insert(t.id);

  // Each id is looked up once: the old thing each place pairs with, and the old things that go.
  std::vector<const T*> was_of(new_list.size(), nullptr);
  bool created = false;
  for (size_t place = 0; place < new_list.size(); ++place) {
    auto was = old_by_id.find(new_list[place].id);
    if (was == old_by_id.end())
      created = true;
    else
      was_of[place] = was->second;
  }
  std::vector<bool> gone(old_list.size(), false);
  for (size_t i = 0; i < old_list.size(); ++i) gone[i] = !new_ids.contains(old_list[i].id);

  // Removals alone and edits in place keep every key. The keys are chosen before anything is
  // written, so a new thing takes its key as it is made rather than by a lookup of its id after.
  bool reordered = false;
  // A new thing calls for keys by itself, so the order is compared only when none came. From A B C
  // to A C, both kept lists are A C and no key changes. From A B C D to A D C, they are A C D and
  // A D C, so keys are assigned.
  if (!created) {
    std::vector<Uuid> kept_old, kept_new;
    for (size_t i = 0; i < old_list.size(); ++i)
      if (!gone[i]) kept_old.push_back(old_list[i].id);
    for (size_t place = 0; place < new_list.size(); ++place)
      if (was_of[place]) kept_new.push_back(new_list[place].id);
    reordered = kept_old != kept_new;
  }
  std::vector<std::pair<size_t, OrderKey>> assigned;
  if (created || reordered) {
    // The present keys in the new order, with a gap where a thing has none. Putting N between A
    // (k1) and B (k2) hands over k1, none, k2.
    std::vector<std::optional<OrderKey>> current;
    current.reserve(new_list.size());
    for (const T& t : new_list) {
      const OrderKey* k = keys.find(t.id);
      current.push_back(k ? std::optional<OrderKey>(*k) : std::nullopt);
    }
    assigned = order::assign_keys(current);
  }
  // The key each place takes, if any; the keys come ascending by place.
  auto next_key = assigned.begin();

  for (size_t place = 0; place < new_list.size(); ++place) {
    const T& now = new_list[place];
    while (next_key != assigned.end() && next_key->first < place) ++next_key;
    // With keys assigned to places 1 and 4, place 2 finds next_key already at 4 and takes none.
    const OrderKey* key =
        next_key != assigned.end() && next_key->first == place ? &next_key->second : nullptr;
    const T* was = was_of[place];
    if (!was) {
      VOVA_TRY(record, insert_record(map, now.id.to_string(), fields_of(now)));
      // Only new things take "z" here. Old things that get another key have it written in the last
      // loop, after their fields.
      if (key) VOVA_TRY_VOID(set(record, "z", order::key_text(*key)));
      continue;
    }
    if (!(*was == now)) VOVA_TRY_VOID(write_changed(map, *was, now, fields_of));
  }

  for (size_t i = 0; i < old_list.size(); ++i) {
    if (!gone[i]) continue;
    VOVA_TRY_VOID(remove(map, old_list[i].id.to_string()));
    // Erased together with the record, so the table holds no key for a thing that was taken out.
    keys.erase(old_list[i].id);
  }

  for (auto& [place, k] : assigned) {
    const Uuid& id = new_list[place].id;
    if (was_of[place]) {  // a new thing took its key as it was made
      // Looked up only now, since write_changed may have put a fresh map under this id, with the
      // old "z" carried over. This write then replaces that "z". If the thing was deleted
      // meanwhile there is no map to write to, but the table still takes the key.
      VOVA_TRY(child, child_of(map, id.to_string(), yerl::ContainerType::Map));
      if (child) VOVA_TRY_VOID(set(*yerl::MapHandler::from_handler(*child), "z", order::key_text(k)));
    }
    // The move comes last because key_text above still needs the key.
    keys.insert_or_assign(id, std::move(k));
  }
  return {};
}

vova::Result<void, DocError> write_groups(const yerl::YerlDoc& doc, const std::map<Uuid, Uuid>& old_parents,
                                          const std::map<Uuid, Uuid>& new_parents) {
  const yerl::MapHandler map = root_map(doc, "groups");
  std::set<Uuid> children;
  for (const auto& [child, parent] : old_parents) children.insert(child);
  for (const auto& [child, parent] : new_parents) children.insert(child);
  // Each child is one entry, from its id's text to its parent's id. With old {a: p, b: p} and new
  // {a: q}, a is set to q and b removed.
  for (const Uuid& child : children) {
    auto now = new_parents.find(child);
    if (now == new_parents.end()) {
      VOVA_TRY_VOID(remove(map, child.to_string()));
      continue;
    }
    auto was = old_parents.find(child);
    // A link that is the same in both states is not written again, so a parent merged in for that
    // child stays.
    if (was == old_parents.end() || was->second != now->second)
      VOVA_TRY_VOID(set(map, child.to_string(), id_value(now->second)));
  }
  return {};
}

}  // namespace

// Finds the one stretch that differs by taking off the common start and the common end. "abcd" to
// "axd" shares "a" and "d", which gives start 1, deleted 2, inserted "x". Several separate edits
// come out as one stretch spanning them all.
TextChange text_change(std::string_view a, std::string_view b) {
  const auto x = scalars(a);
  const auto y = scalars(b);
  size_t p = 0;
  while (p < x.size() && p < y.size() && x[p] == y[p]) ++p;
  size_t q = 0;
  // The end may not reach into what the start has claimed. From "aaa" to "aa" the start takes 2,
  // so the end gets 0 and one scalar is deleted. Without the bounds the end would take 2 as well,
  // and 3 - 2 - 2 would wrap around as an unsigned number.
  if (p < x.size()) {
    while (q < x.size() - p && q < y.size() - p && x[x.size() - 1 - q] == y[y.size() - 1 - q]) ++q;
  }
  // Equal texts give deleted 0 and nothing inserted, which write_text takes as nothing to do.
  TextChange change{p, x.size() - p - q, {}};
  for (size_t i = p; i < y.size() - q; ++i) change.inserted.append(y[i]);
  return change;
}

// Merges three texts: the one this change started from, the one wanted, and the one the document
// holds now. Positions count scalar values throughout. Without old_text the document's own text is
// the base, so it simply becomes new_text.
vova::Result<void, DocError> write_text(const yerl::MapHandler& map, std::string_view key,
                                        const std::string* old_text, const std::string& new_text) {
  VOVA_TRY(child, child_of(map, key, yerl::ContainerType::Text));
  // With no text container under the key there is nothing to merge with, so the whole text goes
  // in.
  if (!child) return insert_text(map, key, new_text);
  const std::string current = container_text(*child).value_or(std::string());
  const std::string& base = old_text ? *old_text : current;
  const TextChange mine = text_change(base, new_text);
  size_t at = mine.start;
  size_t deleted = mine.deleted;
  if (current != base) {
    // Someone else's change was merged in meanwhile: keep it and move this one around it.
    const TextChange theirs = text_change(base, current);
    const size_t added = scalar_count(theirs.inserted);
    // Ends that touch count as before: if both only insert at position 2, this insertion goes in
    // at 2, ahead of the other.
    if (mine.start + mine.deleted <= theirs.start) {
      // wholly before theirs
    } else if (mine.start >= theirs.start + theirs.deleted) {
      // Shifts by what the other change added and removed. Base "hello", wanted "hello!", current
      // "oh hello": theirs adds 3 at 0, so "!" moves from 5 to 8 and gives "oh hello!".
      at = mine.start - theirs.deleted + added;
    } else {
      // The stretches overlap, so this insertion goes right behind theirs and its deletion is
      // given up. Base "abcd", wanted "aXd", current "abYd": theirs is start 2, deleted 1,
      // inserted "Y", so "X" goes in at 3 and gives "abYXd".
      at = theirs.start + added;
      deleted = 0;
    }
  }
  // Also met after an overlap, when this change only deleted: it then leaves the text as it is.
  if (deleted == 0 && mine.inserted.empty()) return {};
  return splice_text(*child, at, deleted, mine.inserted);
}

// Writes a value without an old state to compare with. An existing text container is kept and
// brought to the new text, whereas a table gets a new child map.
vova::Result<void, DocError> write_field(const yerl::MapHandler& map, std::string_view key,
                                         const FieldValue& value) {
  if (const auto* plain = std::get_if<yerl::YerlValue>(&value)) return set(map, key, *plain);
  if (const auto* text = std::get_if<FieldText>(&value)) return write_text(map, key, nullptr, text->text);
  return write_table(map, key, std::get<PlainTable>(value));
}

// Returns the new map so that the caller can add "z" to it without looking the record up again.
vova::Result<yerl::MapHandler, DocError> insert_record(const yerl::MapHandler& map, std::string_view key,
                                                       const FieldTable& fields) {
  VOVA_TRY(child, new_child_map(map, key));
  for (const auto& [k, v] : fields) VOVA_TRY_VOID(write_field(child, k, v));
  return child;
}

// Decides from the two tables alone which fields to write. A field that neither names is left as
// it stands in the document.
vova::Result<void, DocError> patch_record(const yerl::MapHandler& map, const FieldTable& old_fields,
                                          const FieldTable& new_fields) {
  for (std::string_view k : key_union(old_fields, new_fields)) {
    auto was = old_fields.find(k);
    auto now = new_fields.find(k);
    if (now == new_fields.end()) {
      VOVA_TRY_VOID(remove(map, k));
      continue;
    }
    if (was == old_fields.end()) {
      VOVA_TRY_VOID(write_field(map, k, now->second));
      continue;
    }
    if (same_field(was->second, now->second)) continue;
    const auto* old_text = std::get_if<FieldText>(&was->second);
    const auto* new_text = std::get_if<FieldText>(&now->second);
    if (old_text && new_text) {
      // Passing the old text lets write_text tell this change from one merged in meanwhile.
      VOVA_TRY_VOID(write_text(map, k, &old_text->text, new_text->text));
      continue;
    }
    const auto* old_table = std::get_if<PlainTable>(&was->second);
    const auto* new_table = std::get_if<PlainTable>(&now->second);
    if (old_table && new_table) {
      VOVA_TRY(child, child_of(map, k, yerl::ContainerType::Map));
      // The child map may be gone or replaced by something else. There is then nothing to patch,
      // and the whole new table is written.
      if (child) {
        VOVA_TRY_VOID(patch_table(*yerl::MapHandler::from_handler(*child), *old_table, *new_table));
      } else {
        VOVA_TRY_VOID(write_field(map, k, now->second));
      }
      continue;
    }
    // Reached by a changed plain value and by a field that turned from one form into another, such
    // as plain to text.
    VOVA_TRY_VOID(write_field(map, k, now->second));
  }
  return {};
}

namespace {

// The steps of write_changes; the nodes are written pairwise at `node_places` when given.
vova::Result<void, DocError> write_all(yerl::YerlDoc& doc, const CoreSheet& old_sheet,
                                       const CoreSheet& new_sheet, bool background, OrderKeys& keys,
                                       const std::span<const size_t>* node_places) {
  VOVA_TRY_VOID(patch_record(root_map(doc, "sheet"), sheet_fields(old_sheet), sheet_fields(new_sheet)));
  // The details get a commit of their own, with the flag true whatever the caller passed. The
  // commit at the end takes the caller's `background`.
  commit(doc, true);
  if (node_places) {
    const yerl::MapHandler map = root_map(doc, "nodes");
    // Each place must be valid in both lists and hold the same id in both. Nodes at other places
    // are not compared, so a change there would go unwritten. No node comes, goes or moves on this
    // path, so the node keys stay as they are.
    for (size_t i : *node_places) {
      const CoreNode& was = old_sheet.nodes[i];
      const CoreNode& now = new_sheet.nodes[i];
      if (!(was == now)) VOVA_TRY_VOID(write_changed(map, was, now, node_fields));
    }
  } else {
    VOVA_TRY_VOID(write_things(doc, "nodes", old_sheet.nodes, new_sheet.nodes, node_fields, keys));
  }
  VOVA_TRY_VOID(write_groups(doc, old_sheet.group_parents, new_sheet.group_parents));
  VOVA_TRY_VOID(write_things(doc, "pins", old_sheet.pins, new_sheet.pins, pin_fields, keys));
  VOVA_TRY_VOID(write_things(doc, "threads", old_sheet.threads, new_sheet.threads, thread_fields, keys));
  commit(doc, background);
  return {};
}

}  // namespace

// `part` holds just some of the nodes, but its details, groups, pins and threads are taken as the
// whole new state. places[i] tells where part.nodes[i] stood in the old sheet, or kNewPlace if it
// is new, so it needs an entry for each node. `gone` also counts places in the old sheet.
vova::Result<void, DocError> write_part(yerl::YerlDoc& doc, const CoreSheet& old_sheet, const CoreSheet& part,
                                        std::span<const size_t> places, std::span<const size_t> gone,
                                        bool background, OrderKeys& keys) {
  VOVA_TRY_VOID(patch_record(root_map(doc, "sheet"), sheet_fields(old_sheet), sheet_fields(part)));
  commit(doc, true);
  // One key is made per new node, and the loop below takes one for each without checking for the
  // end.
  const size_t came = static_cast<size_t>(std::count(places.begin(), places.end(), kNewPlace));
  std::vector<OrderKey> fresh;
  if (came > 0) {
    // What comes goes above the topmost key, whichever thing holds it now.
    const OrderKey* top = nullptr;
    // The last node in the list is the topmost, and its key counts even if that node is among
    // `gone`. An empty sheet, or a last node without a key, leaves no lower bound. The pointer
    // leads into `keys`, so it is used up before the table changes.
    if (!old_sheet.nodes.empty()) top = keys.find(old_sheet.nodes.back().id);
    auto made = order::keys_evenly(top, nullptr, came);
    // The keys are made before a node is touched, so a failure here leaves the nodes as they were.
    if (!made) return vova::err(DocError::document("no order key above the sheet's top"));
    fresh = std::move(*made);
  }
  const yerl::MapHandler map = root_map(doc, "nodes");
  auto next_key = fresh.begin();
  for (size_t i = 0; i < part.nodes.size(); ++i) {
    const CoreNode& now = part.nodes[i];
    if (places[i] != kNewPlace) {
      const CoreNode& was = old_sheet.nodes[places[i]];
      if (!(was == now)) VOVA_TRY_VOID(write_changed(map, was, now, node_fields));
      continue;
    }
    VOVA_TRY(record, insert_record(map, now.id.to_string(), node_fields(now)));
    VOVA_TRY_VOID(set(record, "z", order::key_text(*next_key)));
    // The key is moved out only after its text was written, and next_key steps on once per new
    // node.
    keys.insert_or_assign(now.id, std::move(*next_key++));
  }
  for (size_t place : gone) {
    const Uuid& id = old_sheet.nodes[place].id;
    VOVA_TRY_VOID(remove(map, id.to_string()));
    keys.erase(id);
  }
  // From here on the work is the same as in write_all: these parts are compared in full, so
  // whatever `part` lacks of them is removed from the document.
  VOVA_TRY_VOID(write_groups(doc, old_sheet.group_parents, part.group_parents));
  VOVA_TRY_VOID(write_things(doc, "pins", old_sheet.pins, part.pins, pin_fields, keys));
  VOVA_TRY_VOID(write_things(doc, "threads", old_sheet.threads, part.threads, thread_fields, keys));
  commit(doc, background);
  return {};
}

vova::Result<void, DocError> write_changes(yerl::YerlDoc& doc, const CoreSheet& old_sheet,
                                           const CoreSheet& new_sheet, bool background, OrderKeys& keys) {
  // Null makes write_things compare the whole node lists, so additions, removals and moves are
  // found here.
  return write_all(doc, old_sheet, new_sheet, background, keys, nullptr);
}

// For a caller that knows which nodes changed and that the list is otherwise the same. Groups,
// pins and threads are still compared in full.
vova::Result<void, DocError> write_changes_at(yerl::YerlDoc& doc, const CoreSheet& old_sheet,
                                              const CoreSheet& new_sheet, std::span<const size_t> node_places,
                                              bool background, OrderKeys& keys) {
  return write_all(doc, old_sheet, new_sheet, background, keys, &node_places);
}

}  // namespace core::doc
