// Replays a sequential editing trace into one text container of a document as local inserts and
// deletes through a text handler, checks the result against the trace's endContent and prints the
// time of the replay with one commit at the end and with a commit after every patch.
//
//   bench_text_trace [trace.json.gz]
//
// Exit status 1 when the final text differs from endContent, 2 when the trace cannot be read.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/trace_file.h"
#include "core/json/reader.h"
#include "engine/doc/yerl_doc.h"
#include "engine/handler/text_handler.h"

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
  // A concurrent trace's patches apply to their parents' versions, not in sequence.
  if (root["kind"].as_string()) return false;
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

// Milliseconds of one replay, or -1 when an edit fails; `text` receives the final text.
double replay(const Trace& trace, bool commit_each, std::string& text) {
  auto start = std::chrono::steady_clock::now();
  yerl::YerlDoc doc;
  yerl::TextHandler h = yerl::TextHandler::root(doc, "text");
  for (const Patch& p : trace.patches) {
    if (p.del > 0 && !h.delete_unicode(p.pos, p.del).ok()) return -1;
    if (!p.insert.empty() && !h.insert_unicode(p.pos, p.insert).ok()) return -1;
    if (commit_each) doc.commit();
  }
  doc.commit();
  auto stop = std::chrono::steady_clock::now();
  auto s = h.to_string();
  if (!s.ok()) return -1;
  text = std::move(s).value();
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
  // The best of several rounds: the machine is shared.
  double best[2] = {-1, -1};
  const int rounds[2] = {10, 5};
  for (int each = 0; each < 2; ++each) {
    for (int round = 0; round < rounds[each]; ++round) {
      std::string text;
      double ms = replay(trace, each == 1, text);
      if (ms < 0 || text != trace.end_content) {
        std::fprintf(stderr, "the replay of %s does not end with endContent\n", path);
        return 1;
      }
      best[each] = best[each] < 0 ? ms : std::min(best[each], ms);
    }
  }
  std::printf("patches %zu  one commit %.1f ms  commit per patch %.1f ms\n", trace.patches.size(), best[0],
              best[1]);
  return 0;
}
