// The word index over 2,000 generated sheets: 50,000 records with about 10 MB of field text, drawn
// Zipf-wise from a vocabulary of near 100,000 words (the system's word list, with accented words
// mixed in). Measures folding and indexing them all, a two-term query with a misspelt eight-letter
// word narrowed to quotes, and a one-letter query.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/search/index.h"

namespace {

constexpr int kSheets = 2000;
constexpr int kPerSheet = 25;

std::vector<std::string> vocabulary() {
  std::vector<std::string> words;
  std::ifstream list("/usr/share/dict/words");
  // The limit leaves room for the 1,000 accented words below, 100,000 together. If the list can't
  // be opened the loop ends at once and only the accented words remain.
  for (std::string word; std::getline(list, word) && words.size() < 99000;) {
    if (!word.empty()) words.push_back(word);
  }
  // Accented words, as notes in other languages bring them.
  const char* accented[] = {"crème",  "brûlée", "naïve", "café",   "Straße",
                            "façade", "über",   "señor", "résumé", "Ελλάδα"};
  // The number keeps the words distinct: i = 0 gives crème0, i = 10 crème1 and i = 999 Ελλάδα99.
  for (int i = 0; i < 1000; ++i) words.push_back(std::string(accented[i % 10]) + std::to_string(i / 10));
  return words;
}

// Draws index i with a weight of 1 / (i + 1), through running sums. For three words the sums are
// 1, 1.5 and 1.83: a pick of 1.2 finds 1.5 as the first sum not below it and gives index 1, while
// index 0 comes up in about 55 of 100 draws. The count must be at least 1, as draw reads the last
// sum.
class Zipf {
 public:
  explicit Zipf(size_t count) {
    double total = 0;
    for (size_t i = 1; i <= count; ++i) cumulative_.push_back(total += 1.0 / static_cast<double>(i));
  }
  size_t draw(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> pick(0, cumulative_.back());
    return static_cast<size_t>(std::lower_bound(cumulative_.begin(), cumulative_.end(), pick(rng)) -
                               cumulative_.begin());
  }

 private:
  std::vector<double> cumulative_;
};

std::vector<core::search::Findable> records() {
  std::vector<std::string> words = vocabulary();
  std::mt19937_64 rng(51);
  // Zipf favours the front of the list. Unshuffled, the first words of the file would be the
  // commonest and the accented ones, added last, the rarest.
  std::shuffle(words.begin(), words.end(), rng);
  Zipf zipf(words.size());
  auto text = [&](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      if (i) out += ' ';
      out += words[zipf.draw(rng)];
    }
    return out;
  };
  const char* kinds[] = {"note", "words", "quote", "paper", "link", "picture", "handwriting"};
  std::vector<core::search::Findable> out;
  for (int sheet = 0; sheet < kSheets; ++sheet) {
    for (int i = 0; i < kPerSheet; ++i) {
      core::search::Findable record;
      record.kind = kinds[(sheet + i) % 7];
      record.date = sheet;
      // Every text call draws from the one generator, so changing a word count or the order of the
      // fields changes all the words after it. Of a sheet's 25 records 9 have a byline, 7 a link
      // and 13 a detail.
      record.title = text(4);
      if (i % 3 == 0) record.byline = text(2);
      if (i % 4 == 0) record.link = "https://site" + std::to_string(i) + ".example.org/page";
      record.text = text(18);
      if (i % 2 == 0) record.detail = text(3);
      out.push_back(std::move(record));
    }
  }
  return out;
}

const std::vector<core::search::Findable>& all_records() {
  static const auto made = records();
  return made;
}

const core::search::Index& full_index() {
  // Built at the first call and kept until the process ends. The query benchmarks call this before
  // their loops, so building it is not in their times.
  static const core::search::Index* index = [] {
    auto* made = new core::search::Index;
    made->add(all_records());
    return made;
  }();
  return *index;
}

void Indexing(benchmark::State& state) {
  const auto& input = all_records();
  size_t bytes = 0;
  for (const auto& record : input) {
    for (int field = 0; field < core::search::kFieldCount; ++field)
      bytes += core::search::field_text(record, field).value_or("").size();
  }
  for (auto _ : state) {
    // Heap bytes in use, read again below while the index is still alive; the difference is what
    // the index holds.
    size_t before = mallinfo2().uordblks;
    core::search::Index index;
    index.add(input);
    state.counters["index_MB"] = static_cast<double>(mallinfo2().uordblks - before) / 1e6;
    state.counters["words"] = static_cast<double>(index.vocabulary().size());
    benchmark::DoNotOptimize(index.count());
  }
  state.counters["records"] = static_cast<double>(input.size());
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(Indexing)->Unit(benchmark::kMillisecond)->Iterations(1);

// An eight-letter word of the vocabulary with one letter changed.
std::string misspelt() {
  for (const auto& word : full_index().vocabulary()) {
    if (word.points.size() == 8 &&
        word.text.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos &&
        word.postings.size() > 3) {
      std::string typo = word.text;
      // Always changes the fourth letter: notebook becomes notabook, mountain becomes mouetain.
      // The word is plain a to z, so one byte is one letter.
      typo[3] = typo[3] == 'e' ? 'a' : 'e';
      return typo;
    }
  }
  return "algoritm";
}

void TwoTermsMisspeltQuotes(benchmark::State& state) {
  const auto& index = full_index();
  // Needs at least 11 words in the index's vocabulary. The label shows which words a run searched
  // for.
  std::string text = misspelt() + " " + index.vocabulary()[10].text + " kind:quote";
  state.SetLabel(text);
  // Parsing the query is timed along with the search.
  for (auto _ : state) benchmark::DoNotOptimize(index.find(core::search::parse_query(text), 100));
}
BENCHMARK(TwoTermsMisspeltQuotes)->Unit(benchmark::kMillisecond);

void OneLetter(benchmark::State& state) {
  const auto& index = full_index();
  for (auto _ : state) benchmark::DoNotOptimize(index.find(core::search::parse_query("e"), 100));
}
BENCHMARK(OneLetter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
