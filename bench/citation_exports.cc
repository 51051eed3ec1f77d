// Exporting the sources of a sheet of 2,000 cited things (Zotero papers, DOI and arXiv cards,
// quotes of them, web pages, PDFs): each export beside the read of the sheet it starts from.
#include <benchmark/benchmark.h>

#include <string>

#include "service/citations.h"
#include "service/sheet_files.h"

namespace {

std::string id_of(int i) {
  // The result has 36 characters, 24 fixed and 12 digits, plus the closing zero, so 40 bytes hold
  // it. The number is padded with zeros: 7 ends in 000000000007.
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", i);
  return text;
}

const std::string& sheet_json() {
  // Built on the first call and kept, so all benchmarks here work on the same text.
  static const std::string json = [] {
    std::string out = R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B9", "created": "2025-03-14T09:26:53Z",
      "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200.0, 800.0],
      "strokes": [], "groupParents": [], "pins": [], "threads": [], "images": [)";
    for (int i = 0; i < 2000; ++i) {
      const std::string n = std::to_string(i);
      // The comma goes before every item but the first, which leaves none before the closing
      // bracket.
      if (i) out += ",\n";
      // Forty things to a row, 30 apart both ways: i = 41 lands at [30, 30]. At 200 by 120 each,
      // neighbours overlap.
      out += R"({"id": ")" + id_of(i) + R"(", "frame": [[)" + std::to_string(i % 40 * 30) + ", " +
             std::to_string(i / 40 * 30) + "], [200.0, 120.0]]";
      // The six kinds take turns. 2,000 is 6 * 333 + 2, so the first two kinds come up 334 times
      // and the others 333.
      switch (i % 6) {
        // The only kind with a full record: fields, people and tags. The title and DOI in the
        // record repeat those of the card and link, so they must change together.
        case 0:
          out += R"(, "link": "https://doi.org/10.1000/gen.)" + n +
                 R"(", "card": {"kind": "paper", "size": "card", "title": "On Generated Things )" + n +
                 R"(", "site": "Journal", "zotero": "ZK)" + n + R"(", "record": {"type": "journalArticle",
                 "fields": {"title": "On Generated Things )" +
                 n + R"(", "DOI": "10.1000/gen.)" + n +
                 R"(", "date": "2019-05-01", "publicationTitle": "Journal",
                 "volume": "12", "pages": "1-20"}, "people": [{"role": "author", "given": "Ann", "family": "Lee"},
                 {"role": "author", "given": "Bo", "family": "Kim"}], "tags": ["moss"]}})";
          break;
        // Adding 10000 keeps the part after the dot at five digits: i = 1 gives 2101.10001,
        // followed by version v2. The authors exist only as a byline that ends in "et al.", with
        // no record behind it.
        case 1:
          out += R"(, "link": "https://arxiv.org/abs/2101.)" + std::to_string(10000 + i) +
                 R"(v2", "card": {"kind": "paper", "size": "card", "title": "Preprint )" + n +
                 R"(", "site": "arXiv", "byline": "A. Smith, B. Jones and C. Wu et al.", "detail": "2021"})";
          break;
        // i - 2 is the paper of the same round of six, so the quote shares its DOI: the quote at i
        // = 8 links to gen.6. The exports thus meet one source on two things.
        case 2:
          out += R"(, "link": "https://doi.org/10.1000/gen.)" + std::to_string(i - 2) +
                 R"(", "card": {"kind": "quote", "size": "card", "title": "On Generated Things", "site": "",
                 "summary": "Words quoted from the paper, long enough to matter."})";
          break;
        // A web page with a byline of one name and no record; the only date is in the link's path.
        case 3:
          out += R"(, "link": "https://www.nytimes.com/2024/01/)" + n +
                 R"(/story.html", "card": {"kind": "page", "size": "card", "title": "A Story )" + n +
                 R"(", "site": "The New York Times", "byline": "Jane Doe", "summary": "What happened."})";
          break;
        // Has a file in place of a link, and an empty site, so little more than the title
        // describes it.
        case 4:
          out += R"(, "file": "files/report-)" + n + R"(.pdf", "card": {"kind": "pdf", "size": "card",
                 "title": "Annual Report )" +
                 n + R"(", "site": ""})";
          break;
        // Remainder 5: a repository card, which has neither a byline nor a record.
        default:
          out += R"(, "link": "https://github.com/org/tool)" + n +
                 R"(", "card": {"kind": "repo", "size": "card", "title": "tool)" + n +
                 R"(", "site": "GitHub", "detail": "★ 1.2k · Rust"})";
      }
      out += "}";
    }
    // Closes the images array and then the sheet object, both opened in the first piece of text.
    return out + "]}";
  }();
  return json;
}

// The baseline: the exports below are handed the same JSON text rather than a sheet already read.
void BM_ReadSheet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(service::sheet_from_json(sheet_json()));
}
BENCHMARK(BM_ReadSheet)->Unit(benchmark::kMillisecond);

void BM_BibTeX(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(service::bibtex_entries(sheet_json(), std::nullopt, false, true));
}
BENCHMARK(BM_BibTeX)->Unit(benchmark::kMillisecond);

// Differs from BM_BibTeX only in the third argument, true here and false there, so the two times
// can be compared directly.
void BM_BibLaTeX(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(service::bibtex_entries(sheet_json(), std::nullopt, true, true));
}
BENCHMARK(BM_BibLaTeX)->Unit(benchmark::kMillisecond);

// The date is a fixed string and not today's, so the input is the same on every run.
void BM_CslJson(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(service::csl_json_for(sheet_json(), std::nullopt, "2026-12-14"));
}
BENCHMARK(BM_CslJson)->Unit(benchmark::kMillisecond);

void BM_Ris(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(service::ris_for(sheet_json(), std::nullopt, "2026-12-14"));
}
BENCHMARK(BM_Ris)->Unit(benchmark::kMillisecond);

// Unlike the other exports it takes no optional second argument, just the sheet and the date.
void BM_ExportedSources(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(service::export_sources(sheet_json(), "2026-12-14"));
}
BENCHMARK(BM_ExportedSources)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
