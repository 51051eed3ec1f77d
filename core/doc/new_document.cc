#include "core/doc/new_document.h"

#include <string>
#include <utility>

#include "core/convert.h"
#include "core/doc/doc_access.h"
#include "core/doc/doc_values.h"
#include "core/doc/order_keys.h"
#include "core/doc/sheet_writer.h"

namespace core::doc {

namespace {

void fnv_step(uint64_t& hash, std::string_view bytes) {
  for (char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
}

constexpr uint64_t kFnvStart = 0xcbf29ce484222325ull;

}  // namespace

uint64_t content_peer_id(std::string_view bytes) {
  uint64_t hash = kFnvStart;
  fnv_step(hash, bytes);
  return hash >> 1;
}

template <class T>
vova::Result<void, DocError> insert_all_records(const yerl::MapHandler& map, const std::vector<T>& records,
                                                FieldTable (*fields_of)(const T&)) {
  auto keys = order::keys_evenly(nullptr, nullptr, records.size());
  if (!keys) return vova::err(DocError::document("no order keys for a new list"));
  for (size_t i = 0; i < records.size(); ++i) {
    VOVA_TRY(child, insert_record(map, records[i].id.to_string(), fields_of(records[i])));
    VOVA_TRY_VOID(set(child, "z", order::key_text((*keys)[i])));
  }
  return {};
}

template vova::Result<void, DocError> insert_all_records(const yerl::MapHandler&,
                                                         const std::vector<CoreNode>&,
                                                         FieldTable (*)(const CoreNode&));
template vova::Result<void, DocError> insert_all_records(const yerl::MapHandler&, const std::vector<CorePin>&,
                                                         FieldTable (*)(const CorePin&));
template vova::Result<void, DocError> insert_all_records(const yerl::MapHandler&,
                                                         const std::vector<CoreThread>&,
                                                         FieldTable (*)(const CoreThread&));

vova::Result<LiveSheet, DocError> new_document(const CoreSheet& sheet) {
  yerl::YerlDoc doc;
  doc.start_auto_commit();
  // The peer id is the hash of the sheet's text, taken piece by piece: the text itself is never
  // needed whole.
  uint64_t hash = kFnvStart;
  convert::sheet_for_file(sheet).write_json([&](std::string_view piece) { fnv_step(hash, piece); });
  if (auto peer = doc.set_peer_id(hash >> 1); !peer) return vova::err(from_yerl(peer.error()));

  const yerl::MapHandler details = root_map(doc, "sheet");
  VOVA_TRY_VOID(set(details, "id", sheet.id.to_string()));
  VOVA_TRY_VOID(set(details, "schema", yerl::YerlValue::i64(2)));
  for (const auto& [key, value] : sheet_fields(sheet)) VOVA_TRY_VOID(write_field(details, key, value));

  VOVA_TRY_VOID(insert_all_records(root_map(doc, "nodes"), sheet.nodes, &node_fields));
  const yerl::MapHandler groups = root_map(doc, "groups");
  for (const auto& [child, parent] : sheet.group_parents)
    VOVA_TRY_VOID(set(groups, child.to_string(), id_value(parent)));
  VOVA_TRY_VOID(insert_all_records(root_map(doc, "pins"), sheet.pins, &pin_fields));
  VOVA_TRY_VOID(insert_all_records(root_map(doc, "threads"), sheet.threads, &thread_fields));
  commit(doc, false);
  return open_document(std::move(doc));
}

}  // namespace core::doc
