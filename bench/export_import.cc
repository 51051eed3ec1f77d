// The stored state of the automerge-paper trace's text: writing it, and reading it back lazily
// and as text; the text's state is the bulk of a snapshot of that document.
//
//   bench_export_import [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/trace_file.h"
#include "core/json/reader.h"
#include "engine/doc/yerl_doc.h"
#include "engine/handler/text_handler.h"
#include "engine/state/container_state.h"
#include "engine/state/container_wrapper.h"
#include "engine/text/richtext_snapshot.h"

namespace {

// The chunks of the trace's final text, typed by one peer.
const std::vector<yerl::RichtextStateChunk>& trace_chunks() {
  static const std::vector<yerl::RichtextStateChunk> chunks = [] {
    std::string raw;
    if (!bench::read_gz(VOVA_DATA_DIR "/editing-traces/automerge-paper.json.gz", raw)) {
      std::fprintf(stderr, "cannot read the automerge-paper trace\n");
      std::exit(2);
    }
    auto parsed = core::json::parse(raw);
    if (!parsed.ok()) std::exit(2);
    yerl::YerlDoc doc;
    doc.start_auto_commit();
    yerl::TextHandler h = yerl::TextHandler::root(doc, "text");
    for (const core::json::Value& txn : parsed.value()["txns"].items()) {
      for (const core::json::Value& p : txn["patches"].items()) {
        const uint64_t pos = *p.at(0).as_u64(), del = *p.at(1).as_u64();
        const std::string ins(*p.at(2).as_string());
        if (del > 0) (void)h.delete_unicode(pos, del);
        if (!ins.empty()) (void)h.insert_unicode(pos, ins);
      }
    }
    doc.commit();
    const yerl::ContainerIdx idx = doc.arena().register_container(h.id());
    return doc.with_state([&](yerl::DocState& st) {
      auto wrapper = st.store().get_state(idx);
      if (!wrapper || !(*wrapper)->decoded_state() || !(*wrapper)->decoded_state()->as_text()) std::exit(2);
      return (*wrapper)->decoded_state()->as_text()->state().chunks();
    });
  }();
  return chunks;
}

void BM_EncodeTextState(benchmark::State& state) {
  const auto& chunks = trace_chunks();
  size_t size = 0;
  for (auto _ : state) {
    yerl::Bytes out;
    yerl::encode_richtext_snapshot(chunks, out);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeTextState)->Unit(benchmark::kMillisecond);

void BM_DecodeTextStateAndRead(benchmark::State& state) {
  yerl::Bytes bytes;
  yerl::encode_richtext_snapshot(trace_chunks(), bytes);
  for (auto _ : state) {
    yerl::ByteReader in(bytes);
    auto text = yerl::decode_richtext_value(in);
    auto loader = yerl::decode_richtext_snapshot(*text, in.rest());
    if (!loader) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(loader->elements().data());
  }
}
BENCHMARK(BM_DecodeTextStateAndRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
