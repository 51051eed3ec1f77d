// Replays a sequential editing trace into one text container of a document as local inserts and
// deletes through a text handler, checks the result against the trace's endContent and prints the
// time of the replay with one commit at the end and with a commit after every patch, then the
// size of the final document's snapshot and the times to export it and to import it and read it.
// Each time is the best of several rounds. Each mode's first round is printed too: the process's
// first (the one-commit mode's, or that of a mode given alone) runs as a replay in a fresh process
// does, on memory never handed out before and cold caches, as a harness measures that replays a
// peer once per process.
//
// A concurrent trace is replayed between replicas instead: each transaction edits a replica at
// its parents' version, brought there by updates blobs from the replicas that made them. Every
// transaction no other continues must read endContent.
//
//   bench_text_trace [trace.json.gz [one|each [rounds]]]
//
// `one` or `each` replays a sequential trace in that mode only, for a profiler. A concurrent trace
// ignores the mode and is replayed `rounds` times (1 unless given); the best round is printed.
//
// Exit status 1 when a final text differs from endContent, 2 when the trace cannot be read.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "bench/trace_file.h"
#include "core/json/reader.h"
#include "engine/dag/version_ops.h"
#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_mode.h"
#include "engine/handler/text_handler.h"

namespace {

struct Patch {
  std::uint64_t pos;
  std::uint64_t del;
  std::string insert;
};

struct Txn {
  std::vector<std::uint64_t> parents;
  std::uint64_t children = 0;
  std::vector<Patch> patches;
};

struct Trace {
  std::vector<Patch> patches;  // a sequential trace's, in order
  std::vector<Txn> txns;       // a concurrent trace's
  bool concurrent = false;
  std::string end_content;
};

bool read_patches(const core::json::Value& txn, std::vector<Patch>& out) {
  for (const core::json::Value& p : txn["patches"].items()) {
    auto pos = p.at(0).as_u64();
    auto del = p.at(1).as_u64();
    auto ins = p.at(2).as_string();
    if (!pos || !del || !ins) return false;
    out.push_back(Patch{*pos, *del, std::string(*ins)});
  }
  return true;
}

bool load(const char* path, Trace& trace) {
  std::string text;
  if (!bench::read_gz(path, text)) return false;
  auto parsed = core::json::parse(text);
  if (!parsed.ok()) return false;
  const core::json::Value& root = parsed.value();
  auto end = root["endContent"].as_string();
  if (!end) return false;
  trace.end_content = std::string(*end);
  auto kind = root["kind"].as_string();
  trace.concurrent = kind && *kind == "concurrent";
  for (const core::json::Value& txn : root["txns"].items()) {
    if (!trace.concurrent) {
      if (!read_patches(txn, trace.patches)) return false;
      continue;
    }
    Txn t;
    for (const core::json::Value& parent : txn["parents"].items()) {
      auto index = parent.as_u64();
      // Parents come first; anything else is a trace this replay cannot follow.
      if (!index || *index >= trace.txns.size()) return false;
      t.parents.push_back(*index);
    }
    auto children = txn["numChildren"].as_u64();
    if (!children || !read_patches(txn, t.patches)) return false;
    t.children = *children;
    trace.txns.push_back(std::move(t));
  }
  return true;
}

// The process's CPU time: the machine is shared, and wall time counts the waits for a core.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Milliseconds of one replay, or -1 when an edit fails; `text` receives the final text and `cpu`
// the replay's CPU milliseconds.
double replay(const Trace& trace, bool commit_each, std::string& text, double& cpu) {
  const double cpu0 = cpu_ms();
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
  cpu = cpu_ms() - cpu0;
  auto s = h.to_string();
  if (!s.ok()) return -1;
  text = std::move(s).value();
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

// Milliseconds of a concurrent replay, or -1 when an edit or an exchange fails; `finals` receives
// the text of every replica no transaction continues, and `cpu` the replay's CPU milliseconds.
//
// The replica that committed a transaction keeps its changes for good. A transaction continues a
// replica whose version lies below its parents' (a parent's own replica when it still stands at
// that parent's version, else the furthest such replica) and brings in what the parents have and
// it lacks as updates blobs of exactly those changes. Only when no replica lies below is a new one
// started.
double replay_concurrent(const Trace& trace, std::vector<std::string>& finals, double& cpu) {
  const double cpu0 = cpu_ms();
  auto start = std::chrono::steady_clock::now();
  const std::size_t n = trace.txns.size();
  std::vector<yerl::YerlDoc> docs;              // every replica made
  std::vector<std::size_t> holder(n);           // the replica that committed each transaction
  std::vector<yerl::VersionVector> version(n);  // each transaction's version
  // Brings the changes of transaction `t`'s version that `into` lacks into `into`.
  auto pull = [&](yerl::YerlDoc& into, std::size_t t) {
    std::vector<yerl::IdSpan> spans;
    const yerl::VersionVector have = into.oplog_vv();
    for (const auto& [peer, end] : version[t]) {
      const yerl::Counter from = std::max<yerl::Counter>(have.get(peer), 0);
      if (end > from) spans.emplace_back(peer, from, end);
    }
    if (spans.empty()) return true;
    auto blob = docs[holder[t]].export_with_mode(yerl::ExportMode::updates_in_range(std::move(spans)));
    return blob.ok() && into.import(*blob).ok();
  };
  auto total = [](const yerl::VersionVector& vv) {
    std::int64_t sum = 0;
    for (const auto& [peer, end] : vv) sum += end;
    return sum;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Txn& t = trace.txns[i];
    std::optional<std::size_t> chosen;
    for (std::uint64_t p : t.parents) {
      if (docs[holder[p]].oplog_vv() == version[p]) {
        chosen = holder[p];
        break;
      }
    }
    if (!chosen && !t.parents.empty()) {
      yerl::VersionVector target;
      for (std::uint64_t p : t.parents) target.merge(version[p]);
      std::int64_t best = -1;
      for (std::size_t d = 0; d < docs.size(); ++d) {
        const yerl::VersionVector have = docs[d].oplog_vv();
        if (yerl::vv_le(have, target) && total(have) > best) {
          best = total(have);
          chosen = d;
        }
      }
    }
    if (!chosen) {
      docs.emplace_back();
      if (!docs.back().set_peer_id(docs.size()).ok()) return -1;
      chosen = docs.size() - 1;
    }
    yerl::YerlDoc& doc = docs[*chosen];
    for (std::uint64_t p : t.parents) {
      if (!pull(doc, p)) return -1;
    }
    yerl::TextHandler h = yerl::TextHandler::root(doc, "text");
    for (const Patch& p : t.patches) {
      if (p.del > 0 && !h.delete_unicode(p.pos, p.del).ok()) return -1;
      if (!p.insert.empty() && !h.insert_unicode(p.pos, p.insert).ok()) return -1;
    }
    doc.commit();
    version[i] = doc.oplog_vv();
    holder[i] = *chosen;
  }
  auto stop = std::chrono::steady_clock::now();
  cpu = cpu_ms() - cpu0;
  for (std::size_t i = 0; i < n; ++i) {
    // Nothing continues such a transaction, so its replica still stands at its version.
    if (trace.txns[i].children != 0) continue;
    auto s = yerl::TextHandler::root(docs[holder[i]], "text").to_string();
    if (!s.ok()) return -1;
    finals.push_back(std::move(s).value());
  }
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

// Prints the final document's snapshot size, the best time to export it and the best time to
// import it into an empty document and read its text; false when a step fails or the read text
// is not `end`.
bool print_snapshot_figures(const std::vector<Patch>& patches, const std::string& end) {
  yerl::YerlDoc doc;
  yerl::TextHandler h = yerl::TextHandler::root(doc, "text");
  for (const Patch& p : patches) {
    if (p.del > 0 && !h.delete_unicode(p.pos, p.del).ok()) return false;
    if (!p.insert.empty() && !h.insert_unicode(p.pos, p.insert).ok()) return false;
  }
  const yerl::ContainerID text = h.id();
  using Clock = std::chrono::steady_clock;
  double export_ms = -1, import_ms = -1;
  std::size_t size = 0;
  for (int round = 0; round < 5; ++round) {
    // An edit makes the text's stored state stale, so each export writes it again.
    if (!h.insert_unicode(0, "x").ok() || !h.delete_unicode(0, 1).ok()) return false;
    doc.commit();
    auto t0 = Clock::now();
    auto blob = doc.export_with_mode(yerl::ExportMode::snapshot());
    auto t1 = Clock::now();
    if (!blob.ok()) return false;
    yerl::YerlDoc copy;
    if (!copy.import(*blob).ok()) return false;
    auto read = copy.get_container_value(text);
    auto t2 = Clock::now();
    if (!read.ok() || !read->as_string() || read->as_string()->str() != end) return false;
    size = blob->size();
    const double e = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double i = std::chrono::duration<double, std::milli>(t2 - t1).count();
    export_ms = export_ms < 0 ? e : std::min(export_ms, e);
    import_ms = import_ms < 0 ? i : std::min(import_ms, i);
  }
  std::printf("snapshot %.1f KB  export %.1f ms  import and read %.1f ms\n", size / 1000.0, export_ms,
              import_ms);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : VOVA_DATA_DIR "/editing-traces/automerge-paper.json.gz";
  Trace trace;
  if (!load(path, trace)) {
    std::fprintf(stderr, "cannot read the trace %s\n", path);
    return 2;
  }
  if (trace.concurrent) {
    const int concurrent_rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    double ms = -1, cpu = -1;
    std::size_t final_count = 0;
    for (int round = 0; round < concurrent_rounds; ++round) {
      std::vector<std::string> finals;
      double round_cpu = 0;
      const double round_ms = replay_concurrent(trace, finals, round_cpu);
      const bool all_end =
          !finals.empty() && std::all_of(finals.begin(), finals.end(),
                                         [&](const std::string& f) { return f == trace.end_content; });
      if (round_ms < 0 || !all_end) {
        std::fprintf(stderr, "a replica of %s does not end with endContent\n", path);
        return 1;
      }
      ms = ms < 0 ? round_ms : std::min(ms, round_ms);
      cpu = cpu < 0 ? round_cpu : std::min(cpu, round_cpu);
      final_count = finals.size();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "transactions %zu  replicas at the end %zu  replay %.1f ms, cpu %.1f ms (goal under 1000, cpu "
        "411 before)  peak memory %.1f MB (37.7 before)\n",
        trace.txns.size(), final_count, ms, cpu, usage.ru_maxrss / 1024.0);
    return 0;
  }
  // The best of several rounds: the machine is shared.
  double best[2] = {-1, -1}, best_cpu[2] = {-1, -1}, first[2] = {-1, -1};
  int rounds[2] = {10, 5};
  const std::string only = argc > 2 ? argv[2] : "";
  const int only_rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
  if (only == "one") rounds[0] = only_rounds, rounds[1] = 0;
  if (only == "each") rounds[0] = 0, rounds[1] = only_rounds;
  for (int each = 0; each < 2; ++each) {
    for (int round = 0; round < rounds[each]; ++round) {
      std::string text;
      double cpu = 0;
      double ms = replay(trace, each == 1, text, cpu);
      if (ms < 0 || text != trace.end_content) {
        std::fprintf(stderr, "the replay of %s does not end with endContent\n", path);
        return 1;
      }
      if (round == 0) first[each] = ms;
      best[each] = best[each] < 0 ? ms : std::min(best[each], ms);
      best_cpu[each] = best_cpu[each] < 0 ? cpu : std::min(best_cpu[each], cpu);
    }
  }
  std::printf(
      "patches %zu  one commit %.1f ms, cpu %.1f ms, first round %.1f ms (goal under 40, 53.7 before)  "
      "commit per patch %.1f ms, cpu %.1f ms, first round %.1f ms (goal under 150, 126.8 before)\n",
      trace.patches.size(), best[0], best_cpu[0], first[0], best[1], best_cpu[1], first[1]);
  if (!only.empty()) return 0;
  if (!print_snapshot_figures(trace.patches, trace.end_content)) {
    std::fprintf(stderr, "the snapshot of %s does not round-trip\n", path);
    return 1;
  }
  return 0;
}
