// Feeds arbitrary bytes to the import side of the export blob: the header parser, then the updates
// or snapshot reader by the blob's mode, loading into a fresh op log and state and reading every
// container back. The checksum is not verified, so that the fuzzer reaches the bodies; any input
// must give a value or an error, and a failed load must leave the document empty.
// Whatever loads must also export again: the blob, with its checksum made right, is imported into
// a document, which then exports a snapshot and its updates.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/base/error.h"
#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_blob.h"
#include "engine/encoding/fast_snapshot.h"
#include "engine/encoding/updates.h"
#include "engine/oplog/oplog.h"
#include "engine/state/doc_state.h"

namespace {

using namespace yerl;

void read_back(DocState& state) {
  if (!state.store().load_wrapper()) return;
  for (size_t i = 0; i < state.store().slot_count(); ++i) {
    ContainerWrapper* w = state.store().slot(i);
    if (!w) continue;
    const ContainerIdx idx = ContainerStore::slot_idx(i, *w);
    (void)state.get_value(idx);
    (void)state.store().get_decoded_state(idx);
  }
}

// A document that took the blob in exports it again without stopping, and what it exports loads
// again. The updates of a complete history load back to the same version (those of a trimmed one
// depend on what was cut).
void export_again(const ParsedBlob& blob) {
  auto fixed = encode_header_and_body(blob.mode, blob.body.size(), [&](Bytes& out) {
    out.insert(out.end(), blob.body.begin(), blob.body.end());
    return vova::Result<void, YerlEncodeError>();
  });
  if (!fixed) return;
  YerlDoc doc;
  if (!doc.import(*fixed)) return;
  const VersionVector vv = doc.oplog_vv();
  const bool trimmed = doc.inner()->oplog.lock()->dag().is_shallow();
  if (auto snapshot = doc.export_with_mode(ExportMode::snapshot())) {
    YerlDoc again;
    if (!again.import(*snapshot)) std::abort();
  }
  if (auto updates = doc.export_with_mode(ExportMode::updates({}))) {
    YerlDoc again;
    if (!trimmed && (!again.import(*updates) || again.oplog_vv() != vv)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteSpan bytes(data, size);
  (void)parse_header_and_body(bytes, true);
  auto blob = parse_header_and_body(bytes, false);
  if (!blob) return 0;
  SharedArena arena;
  OpLog oplog(arena);
  DocState state(arena);
  if (blob->mode == EncodeMode::FastSnapshot) {
    auto body = split_snapshot_body(blob->mode, blob->body);
    if (body) {
      auto loaded = import_snapshot_body(oplog, state, *body);
      if (!loaded && (!oplog.vv().empty() || !state.can_import_snapshot())) std::abort();
      if (loaded) read_back(state);
    }
  }
  SharedArena other_arena;
  OpLog other(other_arena);
  auto imported = import_oplog_blob(other, *blob);
  if (!imported && !other.vv().empty()) std::abort();
  if (imported) export_again(*blob);
  return 0;
}
