// Reading a fetched page into a link preview at the largest size the application fetches
// (600,000 bytes): a real-looking page with a full head and a long body, and hostile pages made
// of meta and link tags that never close and quotes that never end.
#include <benchmark/benchmark.h>

#include <string>

#include "core/linkcards/page.h"

namespace {

constexpr size_t kPageSize = 600'000;

std::string real_page() {
  std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>A long article &amp; more</title>"
      "<meta name=\"description\" content=\"What the article says\">";
  for (int i = 0; i < 40; ++i) {
    html += "<meta property=\"article:tag\" content=\"tag" + std::to_string(i) + "\">";
    html += "<link rel=\"preload\" href=\"/assets/font" + std::to_string(i) + ".woff2\" as=\"font\">";
  }
  html +=
      "<meta property=\"og:title\" content=\"The title\"><meta property=\"og:image\" content=\"/cover.jpg\">"
      "<link rel=\"icon\" href=\"/favicon-32.png\"><link rel=\"apple-touch-icon\" href=\"/touch.png\">"
      "</head><body>";
  // Stopping 200 bytes short leaves room for the last paragraph, under 120 bytes, and the 14 bytes
  // of closing tags, so the page stays within kPageSize.
  for (int i = 0; html.size() < kPageSize - 200; ++i) {
    html += "<p class=\"para\">Paragraph " + std::to_string(i) +
            " with <a href=\"/link\">a link</a>, <em>emphasis</em> &amp; plain words that run on.</p>\n";
  }
  html += "</body></html>";
  return html;
}

// Repeats the unit until the page reaches kPageSize, passing it by less than one unit. The unit
// must not be empty, or the loop would never end.
std::string hostile_page(const std::string& unit) {
  std::string html;
  while (html.size() < kPageSize) html += unit;
  return html;
}

// The page is built by the caller before the loop, so only the reading is timed. The byte rate
// uses its real length, which may be a little over kPageSize.
void read_page(benchmark::State& state, const std::string& html) {
  for (auto _ : state) {
    auto preview = core::linkcards::page_preview(html, "https://www.example.com/articles/1");
    benchmark::DoNotOptimize(preview);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}

void BM_RealPage(benchmark::State& state) { read_page(state, real_page()); }
// 100,000 copies with no > anywhere in the page.
void BM_MetaWithoutClose(benchmark::State& state) { read_page(state, hostile_page("<meta ")); }
void BM_MetaWithoutCloseThenTitle(benchmark::State& state) {
  // Each copy has three quotes, so the value begun by content runs on into the next copy. The
  // first > of the page comes only in the title added at the end.
  read_page(state, hostile_page("<meta property=\"og:title\" content=\"x") + "<title>t</title>");
}
void BM_UnclosedQuotesInOneTag(benchmark::State& state) {
  // The only < is the first character and the only > the last, so the whole page is one tag full
  // of unpaired quotes.
  read_page(state, "<meta " + hostile_page(" content='x property=\"og:title") + ">");
}
void BM_LinksWithoutClose(benchmark::State& state) {
  read_page(state, hostile_page("<link rel=\"icon\" href=\""));
}
// The single > comes after the last copy, and no closing title tag follows it.
void BM_TitlesWithoutClose(benchmark::State& state) { read_page(state, hostile_page("<title ") + ">"); }
void BM_ManyTags(benchmark::State& state) {
  // Well-formed tags, for contrast: 27 bytes each, so 22,223 of them, and the load is their
  // number.
  read_page(state, hostile_page("<meta name=\"a\" content=\"b\">"));
}

BENCHMARK(BM_RealPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetaWithoutClose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetaWithoutCloseThenTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedQuotesInOneTag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinksWithoutClose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitlesWithoutClose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyTags)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
