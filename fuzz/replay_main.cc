// Replays a fuzz target without libFuzzer: fuzz_replay <target> <corpus folder> [flips per file].
// Every file of the corpus folder, then truncations, byte flips and splices of them, then plain
// random inputs. The generator is seeded, so a failure repeats exactly. The flips per file are fewer
// for targets whose every input builds a whole document. Files of the folder's "long" subfolder
// (hostile shapes of 64 KB and more, which must take near-linear time) run once each, as they are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Every target's entry point, renamed from LLVMFuzzerTestOneInput when it was compiled.
#define VOVA_FUZZ_TARGET(name) extern "C" int replay_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef VOVA_FUZZ_TARGET

namespace {

using Entry = int (*)(const uint8_t* data, size_t size);

struct Target {
  const char* name;
  Entry entry;
};

const Target kTargets[] = {
#define VOVA_FUZZ_TARGET(name) {#name, replay_##name},
#include "fuzz_targets.inc"
#undef VOVA_FUZZ_TARGET
};

Entry target_entry = nullptr;

struct SplitMix {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

void run(const std::vector<uint8_t>& input) {
  // A copy of exactly the input's size, so reads past the end are caught by the sanitizer.
  std::vector<uint8_t> exact(input);
  target_entry(exact.empty() ? nullptr : exact.data(), exact.size());
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& target : kTargets) {
    if (argc > 1 && std::strcmp(argv[1], target.name) == 0) target_entry = target.entry;
  }
  if (target_entry == nullptr) {
    std::fprintf(stderr, "usage: fuzz_replay <target> [corpus folder] [flips per file]; targets:\n");
    for (const auto& target : kTargets) std::fprintf(stderr, "  %s\n", target.name);
    return 2;
  }
  const auto files_in = [](const std::filesystem::path& folder) {
    std::vector<std::vector<uint8_t>> files;
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  };
  std::vector<std::vector<uint8_t>> seeds;
  if (argc > 2) seeds = files_in(argv[2]);
  const int mutations = argc > 3 ? std::atoi(argv[3]) : 300;
  SplitMix rng{0x5EEDull};
  size_t count = 0;
  for (const auto& seed : seeds) {
    run(seed), ++count;
    for (size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 64) {
      run(std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(cut))), ++count;
    }
    for (int i = 0; i < mutations && !seed.empty(); ++i) {
      std::vector<uint8_t> mutated(seed);
      const int flips = 1 + static_cast<int>(rng.below(4));
      for (int f = 0; f < flips; ++f)
        mutated[rng.below(mutated.size())] ^= static_cast<uint8_t>(1u << rng.below(8));
      run(mutated), ++count;
    }
    for (const auto& other : seeds) {
      if (seed.empty() || other.empty()) continue;
      std::vector<uint8_t> spliced(seed.begin(),
                                   seed.begin() + static_cast<std::ptrdiff_t>(rng.below(seed.size())));
      spliced.insert(spliced.end(), other.begin() + static_cast<std::ptrdiff_t>(rng.below(other.size())),
                     other.end());
      run(spliced), ++count;
    }
  }
  if (argc > 2) {
    for (const auto& input : files_in(std::filesystem::path(argv[2]) / "long")) run(input), ++count;
  }
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> random(rng.below(256));
    for (auto& b : random) b = static_cast<uint8_t>(rng.next());
    run(random), ++count;
  }
  std::printf("%s: replayed %zu inputs\n", argv[1], count);
  return 0;
}
