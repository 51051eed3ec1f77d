// The diff of a movable list must cost time linear in its elements. A list of 10,000 elements is
// built over 1,000 commits by two peers taking turns, each commit inserting at scattered places,
// moving one element and setting another; then the same with both doubled. For each size it
// prints the best time to import the whole history into an empty document and to check the list
// out at its first commit and back, and the ratio of the doubled size's times to the first's
// (linear: about 2). The first import, into memory the process never had, is printed apart with
// its page faults: on this project's virtual machines a fresh page costs about 15 us.
//
// The allocator's thresholds are fixed: glibc otherwise sets them from the largest block freed
// so far, so whether a round reuses the pages of the round before or faults them in afresh
// followed the size of the largest table a document held, and a smaller table could cost a
// round 2,000 page faults more.
//
//   bench_movable_list
//
// Exit status 1 when a copy or a checkout reads back a different list.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_mode.h"
#include "engine/handler/handler.h"
#include "engine/handler/movable_list_handler.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
         usage.ru_stime.tv_usec / 1e3;
}

yerl::MovableListHandler list_of(const yerl::YerlDoc& doc) {
  return yerl::MovableListHandler{yerl::BasicHandler::new_attached(
      yerl::ContainerID::new_root("list", yerl::ContainerType::MovableList), doc)};
}

struct Figures {
  double import_ms = -1, import_cpu = -1, checkout_ms = -1, checkout_cpu = -1;
  double cold_ms = -1;   // the first import
  long cold_faults = 0;  // its minor page faults
};

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

bool build(yerl::YerlDoc& doc, uint32_t elements, uint32_t commits, yerl::Frontiers& first) {
  std::mt19937 rng(7);
  const yerl::MovableListHandler list = list_of(doc);
  const uint32_t per = elements / commits;
  for (uint32_t c = 0; c < commits; ++c) {
    if (!doc.set_peer_id(1 + c % 2).ok()) return false;
    for (uint32_t k = 0; k < per; ++k) {
      const size_t at = rng() % (list.len().value_or(0) + 1);
      if (!list.insert(at, yerl::YerlValue::i64(c * per + k)).ok()) return false;
    }
    const size_t n = list.len().value_or(0);
    if (n == 0) return false;
    if (!list.move_element(rng() % n, rng() % n).ok()) return false;
    if (!list.set(rng() % n, yerl::YerlValue::i64(-static_cast<int64_t>(c))).ok()) return false;
    doc.commit();
    if (c == 0) first = doc.oplog_frontiers();
  }
  return list.len().value_or(0) == per * commits;
}

bool measure(uint32_t elements, uint32_t commits, Figures& out, int checkouts = 3) {
  yerl::YerlDoc doc;
  yerl::Frontiers first;
  if (!build(doc, elements, commits, first)) return false;
  const auto want = list_of(doc).get_value();
  auto blob = doc.export_with_mode(yerl::ExportMode::updates(yerl::VersionVector()));
  if (!want.ok() || !blob.ok()) return false;
  for (int round = 0; round < 3; ++round) {
    yerl::YerlDoc copy;
    const double c0 = cpu_ms();
    const long f0 = minor_faults();
    auto t0 = Clock::now();
    if (!copy.import(*blob).ok()) return false;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const double cpu = cpu_ms() - c0;
    if (round == 0) {
      out.cold_ms = ms;
      out.cold_faults = minor_faults() - f0;
    }
    auto got = list_of(copy).get_value();
    if (!got.ok() || !(*got == *want)) return false;
    out.import_ms = out.import_ms < 0 ? ms : std::min(out.import_ms, ms);
    out.import_cpu = out.import_cpu < 0 ? cpu : std::min(out.import_cpu, cpu);
  }
  for (int round = 0; round < checkouts; ++round) {
    const double c0 = cpu_ms();
    auto t0 = Clock::now();
    if (!doc.checkout(first).ok()) return false;
    if (list_of(doc).len().value_or(0) != elements / commits) return false;
    if (!doc.checkout_to_latest().ok()) return false;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const double cpu = cpu_ms() - c0;
    auto got = list_of(doc).get_value();
    if (!got.ok() || !(*got == *want)) return false;
    out.checkout_ms = out.checkout_ms < 0 ? ms : std::min(out.checkout_ms, ms);
    out.checkout_cpu = out.checkout_cpu < 0 ? cpu : std::min(out.checkout_cpu, cpu);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  Figures small, large;
  // `bench_movable_list K`: only K times the small size, for a profiler or to see how time
  // grows; a second argument sets how many times it checks out and back (3).
  if (argc > 1) {
    const uint32_t k = static_cast<uint32_t>(std::max(1, std::atoi(argv[1])));
    const int checkouts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    Figures f;
    if (!measure(10'000 * k, 1'000 * k, f, checkouts)) return 1;
    std::printf("x%u: import %.1f ms  checkout %.1f ms (cpu %.1f)  first import %.1f ms, %ld page faults\n",
                k, f.import_ms, f.checkout_ms, f.checkout_cpu, f.cold_ms, f.cold_faults);
    return 0;
  }
  if (!measure(10'000, 1'000, small) || !measure(20'000, 2'000, large)) {
    std::fprintf(stderr, "a movable list does not read back what was written\n");
    return 1;
  }
  for (const auto& [name, f] : {std::pair{"10,000 elements, 1,000 commits", small},
                                std::pair{"20,000 elements, 2,000 commits", large}}) {
    std::printf("%s: import %.1f ms (cpu %.1f)  checkout to the first commit and back %.1f ms (cpu %.1f)\n",
                name, f.import_ms, f.import_cpu, f.checkout_ms, f.checkout_cpu);
    std::printf("  first import %.1f ms, %ld page faults\n", f.cold_ms, f.cold_faults);
  }
  std::printf("doubled over single: import %.2f  checkout %.2f (linear: about 2; 2.61 and 2.72 before)\n",
              large.import_ms / small.import_ms, large.checkout_ms / small.checkout_ms);
  return 0;
}
