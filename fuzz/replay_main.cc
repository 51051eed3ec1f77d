// Replays a fuzz target without libFuzzer: every file of the corpus folder given as the argument,
// then truncations, byte flips and splices of them, then plain random inputs. The generator is
// seeded, so a failure repeats exactly. A second argument sets the byte-flip mutations per file, for
// targets whose every input builds a whole document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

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
  LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> seeds;
  if (argc > 1 && std::filesystem::is_directory(argv[1])) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  const int mutations = argc > 2 ? std::atoi(argv[2]) : 300;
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
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> random(rng.below(256));
    for (auto& b : random) b = static_cast<uint8_t>(rng.next());
    run(random), ++count;
  }
  std::printf("replayed %zu inputs\n", count);
  return 0;
}
