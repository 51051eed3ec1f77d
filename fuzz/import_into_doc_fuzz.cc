// Imports mutated updates blobs and snapshots into a document that already holds data of every
// container kind. The first byte picks how the rest is used: below 0x80 the rest is a whole blob
// (its checksum is made right, so the fuzzer reaches the body); otherwise one of a few blobs of a
// second peer (or of a new peer writing a root map of its own) is taken and the rest edits it, as
// pairs of an offset and a byte to xor in.
// Whatever happens, the document must answer: a failed import leaves it as it was, and a document
// that took the blob exports a snapshot that loads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_blob.h"
#include "engine/handler/counter_handler.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/movable_list_handler.h"
#include "engine/handler/text_handler.h"
#include "engine/handler/tree_handler.h"

namespace {

using namespace yerl;

template <class H>
H root(const YerlDoc& doc, const char* name, ContainerType kind) {
  return H(BasicHandler::new_attached(ContainerID::new_root(name, kind), doc));
}

// One round of edits of every kind by the document's peer.
void edit(YerlDoc& doc, int round) {
  (void)MapHandler::root(doc, "m").insert("k" + std::to_string(round), YerlValue::i64(round));
  auto list = root<ListHandler>(doc, "l", ContainerType::List);
  (void)list.insert(0, YerlValue::string("x"));
  auto movable = root<MovableListHandler>(doc, "ml", ContainerType::MovableList);
  (void)movable.insert(0, YerlValue::i64(round));
  if (const size_t n = movable.len().value_or(0); n > 1) (void)movable.move_element(0, n - 1);
  auto text = TextHandler::root(doc, "t");
  (void)text.insert_unicode(0, "ab");
  (void)doc.with_txn(
      [&](Transaction& txn) { return text.mark_with_txn(txn, 0, 1, "bold", YerlValue::boolean(round % 2)); });
  auto tree = root<TreeHandler>(doc, "tr", ContainerType::Tree);
  if (auto node = tree.create(TreeParentId::root(), 0); node.ok()) {
    if (auto meta = tree.get_meta(*node); meta.ok()) (void)meta->insert("n", YerlValue::i64(round));
  }
  (void)root<CounterHandler>(doc, "c", ContainerType::Counter).increment(1.5);
  doc.commit();
}

struct Samples {
  std::vector<uint8_t> target;              // the document that takes the imports
  std::vector<std::vector<uint8_t>> blobs;  // what a second peer sends
};

const Samples& samples() {
  static const Samples* const made = [] {
    auto* s = new Samples;
    YerlDoc source;
    (void)source.set_peer_id(1);
    source.start_auto_commit();
    edit(source, 0);
    const VersionVector first = source.oplog_vv();
    edit(source, 1);
    const VersionVector second = source.oplog_vv();
    edit(source, 2);
    YerlDoc target;
    (void)target.set_peer_id(2);
    target.start_auto_commit();
    if (auto part = source.export_with_mode(ExportMode::updates({}))) (void)target.import(*part);
    edit(target, 3);
    if (auto snapshot = target.export_with_mode(ExportMode::snapshot())) s->target = *snapshot;
    for (const ExportMode& mode :
         {ExportMode::updates({}), ExportMode::updates(first), ExportMode::updates(second),
          ExportMode::snapshot(), ExportMode::shallow_snapshot(source.oplog_frontiers())}) {
      if (auto blob = source.export_with_mode(mode)) s->blobs.push_back(*blob);
    }
    // A new peer that only writes a root map of its own: the import takes it without replaying.
    YerlDoc fresh;
    (void)fresh.set_peer_id(4);
    fresh.start_auto_commit();
    if (auto all = source.export_with_mode(ExportMode::updates({}))) (void)fresh.import(*all);
    const VersionVector seen = fresh.oplog_vv();
    (void)MapHandler::root(fresh, "n").insert("k", YerlValue::i64(4));
    fresh.commit();
    if (auto blob = fresh.export_with_mode(ExportMode::updates(seen))) s->blobs.push_back(*blob);
    return s;
  }();
  return *made;
}

// The value of every root the samples write; an error reads as null.
std::vector<YerlValue> values(const YerlDoc& doc) {
  std::vector<YerlValue> out;
  for (const ContainerID& id :
       {ContainerID::new_root("m", ContainerType::Map), ContainerID::new_root("l", ContainerType::List),
        ContainerID::new_root("ml", ContainerType::MovableList),
        ContainerID::new_root("t", ContainerType::Text), ContainerID::new_root("tr", ContainerType::Tree),
        ContainerID::new_root("c", ContainerType::Counter), ContainerID::new_root("n", ContainerType::Map)}) {
    auto v = doc.get_container_value(id);
    out.push_back(v ? *v : YerlValue::null());
  }
  return out;
}

std::vector<uint8_t> with_checksum(const std::vector<uint8_t>& bytes) {
  auto parsed = parse_header_and_body(bytes, false);
  if (!parsed) return bytes;
  auto fixed = encode_header_and_body(parsed->mode, parsed->body.size(), [&](Bytes& out) {
    out.insert(out.end(), parsed->body.begin(), parsed->body.end());
    return vova::Result<void, YerlEncodeError>();
  });
  return fixed ? *fixed : bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Samples& s = samples();
  std::vector<uint8_t> blob;
  if (data[0] < 0x80 || s.blobs.empty()) {
    blob.assign(data + 1, data + size);
  } else {
    blob = s.blobs[data[0] % s.blobs.size()];
    for (size_t i = 1; i + 2 < size && !blob.empty(); i += 3) {
      const size_t at = (size_t{data[i]} << 8 | data[i + 1]) % blob.size();
      blob[at] ^= data[i + 2];
    }
  }
  blob = with_checksum(blob);

  YerlDoc doc;
  (void)doc.set_peer_id(3);
  doc.start_auto_commit();
  if (!doc.import(s.target)) std::abort();
  const VersionVector vv = doc.oplog_vv();
  const std::vector<YerlValue> before = values(doc);
  if (!doc.import(blob)) {
    if (doc.oplog_vv() != vv || values(doc) != before) std::abort();
  }
  (void)values(doc);
  edit(doc, 4);  // the document still takes local edits
  auto snapshot = doc.export_with_mode(ExportMode::snapshot());
  if (snapshot) {
    YerlDoc again;
    if (!again.import(*snapshot)) std::abort();
  }
  return 0;
}
