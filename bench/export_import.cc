// The whole document of the automerge-paper trace through a snapshot: exporting it after an edit
// (the text's state is written again), and importing it into an empty document and reading the
// text, which stays lazily loaded.
//
//   bench_export_import [--benchmark_filter=...]
//
// The export also reports the sizes of the blob's three sections (op log, state, shallow root).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/trace_file.h"
#include "core/json/reader.h"
#include "engine/doc/yerl_doc.h"
#include "engine/handler/text_handler.h"

namespace {

const yerl::ContainerID kText = yerl::ContainerID::new_root("text", yerl::ContainerType::Text);

// The trace typed into the root text "text" by one peer, committed.
yerl::YerlDoc& trace_doc() {
  static yerl::YerlDoc doc = [] {
    std::string raw;
    if (!bench::read_gz(VOVA_DATA_DIR "/editing-traces/automerge-paper.json.gz", raw)) {
      std::fprintf(stderr, "cannot read the automerge-paper trace\n");
      std::exit(2);
    }
    auto parsed = core::json::parse(raw);
    if (!parsed.ok()) std::exit(2);
    yerl::YerlDoc d;
    d.start_auto_commit();
    yerl::TextHandler h = yerl::TextHandler::root(d, "text");
    for (const core::json::Value& txn : parsed.value()["txns"].items()) {
      for (const core::json::Value& p : txn["patches"].items()) {
        const uint64_t pos = *p.at(0).as_u64(), del = *p.at(1).as_u64();
        const std::string ins(*p.at(2).as_string());
        if (del > 0) (void)h.delete_unicode(pos, del);
        if (!ins.empty()) (void)h.insert_unicode(pos, ins);
      }
    }
    d.commit();
    return d;
  }();
  return doc;
}

// The u32 little-endian lengths that prefix the sections after the 22-byte blob header.
std::vector<size_t> section_sizes(const std::vector<uint8_t>& blob) {
  std::vector<size_t> sizes;
  for (size_t at = 22; at + 4 <= blob.size();) {
    const size_t n = blob[at] | blob[at + 1] << 8 | blob[at + 2] << 16 | size_t{blob[at + 3]} << 24;
    sizes.push_back(n);
    at += 4 + n;
  }
  return sizes;
}

void BM_ExportSnapshot(benchmark::State& state) {
  yerl::YerlDoc& doc = trace_doc();
  yerl::TextHandler h = yerl::TextHandler::root(doc, "text");
  size_t size = 0;
  std::vector<size_t> sections;
  for (auto _ : state) {
    // An edit makes the text's stored state stale, so each export writes it again.
    state.PauseTiming();
    (void)h.insert_unicode(0, "x");
    (void)h.delete_unicode(0, 1);
    doc.commit();
    state.ResumeTiming();
    auto blob = doc.export_with_mode(yerl::ExportMode::snapshot());
    if (!blob) state.SkipWithError("export failed");
    size = blob->size();
    sections = section_sizes(*blob);
  }
  state.counters["bytes"] = static_cast<double>(size);
  const char* names[] = {"oplog_bytes", "state_bytes", "shallow_bytes"};
  for (size_t i = 0; i < sections.size() && i < 3; ++i)
    state.counters[names[i]] = static_cast<double>(sections[i]);
}
BENCHMARK(BM_ExportSnapshot)->Unit(benchmark::kMillisecond);

void BM_ImportSnapshotAndReadText(benchmark::State& state) {
  auto blob = trace_doc().export_with_mode(yerl::ExportMode::snapshot());
  if (!blob) state.SkipWithError("export failed");
  size_t len = 0;
  for (auto _ : state) {
    yerl::YerlDoc doc;
    if (!doc.import(*blob)) state.SkipWithError("import failed");
    auto text = doc.get_container_value(kText);
    if (!text) state.SkipWithError("read failed");
    len = text->as_string()->size();
  }
  state.counters["text_bytes"] = static_cast<double>(len);
}
BENCHMARK(BM_ImportSnapshotAndReadText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
