// Reading citations: a generated 5 MB .bib of 10,000 entries into records, 5 MB of RIS into
// records, and the DOIs found in 5 MB of text naming 50,000 of them.
#include <benchmark/benchmark.h>

#include <string>

#include "core/cite/bibtex_read.h"
#include "core/cite/found.h"
#include "core/cite/ris.h"

namespace {

// Entries of about 500 bytes each, with macros, braces, accents and names.
const std::string& bib_text() {
  static const std::string text = [] {
    // Comes before the entries because each names its journal by the bare macro jn, which BibTeX
    // needs defined before it is used.
    std::string out = "@string{jn = {Journal of Generated Tests}}\n";
    // The size is checked before an entry is added, so the text passes 5,000,000 bytes by less
    // than one entry.
    for (int i = 0; out.size() < 5'000'000; ++i) {
      const std::string n = std::to_string(i);
      // The number goes into the key, title, group author, DOI and abstract, so no two entries are
      // equal. The authors cover several forms of name: a lower-case particle, "Last, First", an
      // accent in braces, and a group whose braces keep it one name. Pages and years cycle: i =
      // 503 gives pages 3 -- 15, and years run from 1950 to 2019.
      out += "@article{key" + n + ",\n  title = {On the {Structure} of Caf\\'e Number " + n +
             ": a Study of \\emph{Things} and $\\alpha$--Values},\n  author = {van der Berg, Jan and Doe, "
             "Jane and " +
             "M{\\\"u}ller, Hans and {Research Group " + n + "}},\n  journal = jn,\n  volume = {" +
             std::to_string(i % 90) + "}, number = {" + std::to_string(i % 12) + "},\n  pages = {" +
             std::to_string(i % 500) + " -- " + std::to_string(i % 500 + 12) +
             "},\n  year = " + std::to_string(1950 + i % 70) + ", month = mar,\n  doi = {10.1000/gen." + n +
             "},\n  keywords = {alpha; beta, gamma},\n  abstract = {A generated abstract that is long enough "
             "to " +
             "look like a real one, with some words in it and a number " + n + ".}\n}\n\n";
    }
    return out;
  }();
  return text;
}

const std::string& ris_text() {
  static const std::string text = [] {
    std::string out;
    for (int i = 0; out.size() < 5'000'000; ++i) {
      const std::string n = std::to_string(i);
      // Lines end in CRLF, and the abstract runs on to a second line without a tag, so the reader
      // has to join the two. ER closes each record. PY changes with i while DA stays in 2001, so
      // the two mostly disagree.
      out +=
          "TY  - JOUR\r\nAU  - Berg, Jan\r\nAU  - Doe, Jane\r\nTI  - On the structure of things number " + n +
          "\r\nT2  - Journal of Generated Tests\r\nPY  - " + std::to_string(1950 + i % 70) +
          "\r\nDA  - 2001/03/15/\r\nVL  - 12\r\nIS  - 3\r\nSP  - 100\r\nEP  - 112\r\nDO  - 10.1000/gen." + n +
          "\r\nKW  - alpha\r\nKW  - beta\r\nAB  - A generated abstract that is long enough to look real,\r\n"
          "  carried over a second line.\r\nN1  - Publisher: Acme\r\nID  - key" +
          n + "\r\nER  - \r\n\r\n";
    }
    return out;
  }();
  return text;
}

const std::string& doi_text() {
  static const std::string text = [] {
    std::string out;
    // Bounded by count, not by size as the other two texts are, because the number of DOIs is what
    // matters; all 50,000 differ.
    for (int i = 0; i < 50'000; ++i) {
      // A space follows each DOI, so its end is clear and no punctuation has to be trimmed from
      // it.
      out += "Reference " + std::to_string(i) + " (2020), see https://doi.org/10.1000/gen." +
             std::to_string(i) + " and some words around it to make the line longer.\n";
    }
    return out;
  }();
  return text;
}

void BM_BibtexToRecords(benchmark::State& state) {
  // Fetched before the loop, so that generating the text is not timed. The other benchmarks here
  // do the same.
  const std::string& text = bib_text();
  for (auto _ : state) benchmark::DoNotOptimize(core::cite::bibtex_read::references(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BibtexToRecords)->Unit(benchmark::kMillisecond);

// Runs on the same text as BM_BibtexToRecords, so the gap between the two times shows what going
// to records costs over entries.
void BM_BibtexEntries(benchmark::State& state) {
  const std::string& text = bib_text();
  for (auto _ : state) benchmark::DoNotOptimize(core::cite::bibtex_read::entries(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BibtexEntries)->Unit(benchmark::kMillisecond);

void BM_RisToRecords(benchmark::State& state) {
  const std::string& text = ris_text();
  for (auto _ : state) {
    size_t n = 0;
    // Splitting into records and reading each one are both timed. has_value adds 1 for an entry
    // that was read and 0 otherwise, so n depends on every result and the work cannot be dropped.
    for (const auto& entry : core::cite::ris::records(text)) n += core::cite::ris::read(entry).has_value();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RisToRecords)->Unit(benchmark::kMillisecond);

void BM_CitationLinksInOne(benchmark::State& state) {
  const std::string& text = doi_text();
  for (auto _ : state) benchmark::DoNotOptimize(core::cite::found::links_in_one(text));
  // Total input bytes over all iterations, from which the library works out bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CitationLinksInOne)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
