// Replays a sequential editing trace into one text container as local inserts and deletes, checks
// the result against the trace's endContent and prints the time the replay took.
//
//   bench_text_trace [trace.json.gz]
//
// Exit status 1 when the final text differs from endContent, 2 when the trace cannot be read.
// The document object that would commit the edits is not part of the engine yet, so the edits go
// through an attached text handler into a text that stands alone; the per-patch commit figure is
// reported as not measured.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/trace_file.h"
#include "core/json/reader.h"
#include "engine/handler/text_handler.h"
#include "engine/text/local_ops.h"

namespace {

struct Patch {
  std::uint64_t pos;
  std::uint64_t del;
  std::string insert;
};

struct Trace {
  std::vector<Patch> patches;
  std::string end_content;
};

bool load(const char* path, Trace& trace) {
  std::string text;
  if (!bench::read_gz(path, text)) return false;
  auto parsed = core::json::parse(text);
  if (!parsed.ok()) return false;
  const core::json::Value& root = parsed.value();
  auto end = root["endContent"].as_string();
  if (!end) return false;
  trace.end_content = std::string(*end);
  for (const core::json::Value& txn : root["txns"].items()) {
    for (const core::json::Value& p : txn["patches"].items()) {
      auto pos = p.at(0).as_u64();
      auto del = p.at(1).as_u64();
      auto ins = p.at(2).as_string();
      if (!pos || !del || !ins) return false;
      trace.patches.push_back(Patch{*pos, *del, std::string(*ins)});
    }
  }
  return true;
}

// Milliseconds of one replay; `text` receives the final text.
double replay(const Trace& trace, std::string& text) {
  auto start = std::chrono::steady_clock::now();
  auto doc = yerl::LocalTextDoc::make(1);
  doc->keep_ops(false);
  yerl::TextHandler h = doc->handler();
  for (const Patch& p : trace.patches) {
    if (p.del > 0 && !h.delete_unicode(p.pos, p.del).ok()) return -1;
    if (!p.insert.empty() && !h.insert_unicode(p.pos, p.insert).ok()) return -1;
  }
  auto stop = std::chrono::steady_clock::now();
  text = h.to_string();
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : VOVA_DATA_DIR "/editing-traces/automerge-paper.json.gz";
  Trace trace;
  if (!load(path, trace)) {
    std::fprintf(stderr, "cannot read the trace %s\n", path);
    return 2;
  }
  double best = -1;
  for (int round = 0; round < 10; ++round) {
    std::string text;
    double ms = replay(trace, text);
    if (ms < 0 || text != trace.end_content) {
      std::fprintf(stderr, "the replay of %s does not end with endContent\n", path);
      return 1;
    }
    best = best < 0 ? ms : std::min(best, ms);
  }
  std::printf("patches %zu  one commit %.1f ms  commit per patch: not measured (no document object yet)\n",
              trace.patches.size(), best);
  return 0;
}
