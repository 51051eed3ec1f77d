// The text tracker behind imports, checkouts and undo: the heap a tracker holds for a 1 MB text
// typed in runs at scattered places, the time to record it, and the time to check the
// automerge-paper document out at its first op and back to its latest version. Each figure is
// printed beside its goal and the figures before.
//
//   bench_text_tracker [automerge-paper.json.gz]
//
// Exit status 1 when a step fails or reads back wrong, 2 when the trace cannot be read.

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "bench/trace_file.h"
#include "core/json/reader.h"
#include "engine/diffcalc/tracker.h"
#include "engine/doc/yerl_doc.h"
#include "engine/handler/text_handler.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The process's CPU time: the machine is shared, and wall time counts the waits for a core.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

// A 1 MB text typed as runs of 100 characters, each run at a random place of the text so far.
bool tracker_figures() {
  constexpr uint32_t kRun = 100, kRuns = 10'000;
  std::mt19937 rng(1);
  const std::size_t heap0 = heap_in_use();
  const double c0 = cpu_ms();
  auto t0 = Clock::now();
  auto* tracker = new yerl::Tracker();
  yerl::Counter counter = 0;
  for (uint32_t r = 0; r < kRuns; ++r) {
    const uint32_t at = r == 0 ? 0 : static_cast<uint32_t>(rng() % (tracker->active_len() + 1));
    for (uint32_t k = 0; k < kRun; ++k, ++counter) {
      tracker->insert(yerl::IdFull(1, counter, static_cast<yerl::Lamport>(counter)), at + k,
                      yerl::TrackerContent{yerl::TrackerContent::Kind::Text, static_cast<uint32_t>(counter)},
                      1);
    }
  }
  const double build_ms = ms_since(t0), build_cpu = cpu_ms() - c0;
  const std::size_t heap = heap_in_use() - heap0;
  const bool ok = tracker->active_len() == kRun * kRuns;
  delete tracker;
  std::printf(
      "tracker of a 1 MB typed text: heap %.1f MB (goal under 10, about 110 before)  recorded in %.1f ms, "
      "cpu %.1f ms\n",
      heap / 1e6, build_ms, build_cpu);
  return ok;
}

bool checkout_figures(const char* path) {
  std::string text;
  if (!bench::read_gz(path, text)) return false;
  auto parsed = core::json::parse(text);
  if (!parsed.ok()) return false;
  yerl::YerlDoc doc;
  yerl::TextHandler h = yerl::TextHandler::root(doc, "text");
  for (const core::json::Value& txn : parsed.value()["txns"].items()) {
    for (const core::json::Value& p : txn["patches"].items()) {
      auto pos = p.at(0).as_u64();
      auto del = p.at(1).as_u64();
      auto ins = p.at(2).as_string();
      if (!pos || !del || !ins) return false;
      if (*del > 0 && !h.delete_unicode(*pos, *del).ok()) return false;
      if (!ins->empty() && !h.insert_unicode(*pos, std::string(*ins)).ok()) return false;
    }
  }
  doc.commit();
  auto end = parsed.value()["endContent"].as_string();
  const yerl::Frontiers latest = doc.oplog_frontiers();
  const auto first = latest.as_single();
  if (!end || !first) return false;
  double best = -1, best_cpu = -1;
  for (int round = 0; round < 5; ++round) {
    const double c0 = cpu_ms();
    auto t0 = Clock::now();
    if (!doc.checkout(yerl::Frontiers(yerl::ID(first->peer, 0))).ok()) return false;
    if (!doc.checkout_to_latest().ok()) return false;
    const double ms = ms_since(t0), cpu = cpu_ms() - c0;
    best = best < 0 ? ms : std::min(best, ms);
    best_cpu = best_cpu < 0 ? cpu : std::min(best_cpu, cpu);
  }
  auto s = h.to_string();
  if (!s.ok() || *s != *end) return false;
  std::printf(
      "automerge-paper checkout to the first op and back: %.1f ms, cpu %.1f ms (goal under 20; cpu 40 "
      "before the span rope, about 21 before text positions were read in place)\n",
      best, best_cpu);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : VOVA_DATA_DIR "/editing-traces/automerge-paper.json.gz";
  if (!tracker_figures()) {
    std::fprintf(stderr, "the tracker does not hold the typed text\n");
    return 1;
  }
  if (!checkout_figures(path)) {
    std::fprintf(stderr, "the checkout of %s does not read back endContent\n", path);
    return 1;
  }
  return 0;
}
