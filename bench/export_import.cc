// The stored state of the automerge-paper trace's text: writing it, and reading it back lazily
// and as text. The whole-document blob (op log and state) is measured once documents hold text
// containers; until then this covers the text's state part, the bulk of a snapshot.
//
//   bench_export_import [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/trace_file.h"
#include "core/json/reader.h"
#include "engine/handler/text_handler.h"
#include "engine/text/local_ops.h"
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
    auto doc = yerl::LocalTextDoc::make(1);
    doc->keep_ops(false);
    yerl::TextHandler h = doc->handler();
    for (const core::json::Value& txn : parsed.value()["txns"].items()) {
      for (const core::json::Value& p : txn["patches"].items()) {
        const uint64_t pos = *p.at(0).as_u64(), del = *p.at(1).as_u64();
        const std::string ins(*p.at(2).as_string());
        if (del > 0) (void)h.delete_unicode(pos, del);
        if (!ins.empty()) (void)h.insert_unicode(pos, ins);
      }
    }
    return doc->container().state().chunks();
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
