// Readers and writers of outside text over hostile shapes at 64 KB, 256 KB and 1 MB: each should
// take near-linear time, so the 1 MB case runs in under eight times the 256 KB one.
//   typed text and page marks: one line of "*a **a " (emphasis that never closes)
//   page marks and a vault note: one line of "_a __a "
//   BibTeX: one entry of many fields; many "@string" macros used once each; a record of many
//   people written as BibTeX; the doubling "@string" file that must fail fast
//   a page preview: "<title>" tags without an end; a note's tags: many distinct "#tags"
//   RIS: one long line; Zotero: titles that contain one another ("Title 1", "Title 10", ...)
//   typed text, page marks and a vault note: links that never close ("[[", "[a](" repeated) and
//   headings with long blank runs inside
// and at fixed sizes, each well under a second: a RIS record of 50,000 people; a vault note's
// plain text of 500,000 short lines; typed text of 500,000 "*", "a", 500,000 "*", and of
// 500,000 short lines
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/cite/bibtex_read.h"
#include "core/cite/bibtex_record.h"
#include "core/cite/ris.h"
#include "core/cite/zotero_items.h"
#include "core/formatting/note_lines.h"
#include "core/linkcards/page.h"
#include "core/notes/note_parts.h"
#include "core/pages/marks.h"
#include "core/vault/note_html.h"

namespace {

std::string repeated(std::string_view unit, size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out += unit;
  return out;
}

size_t size_of(const benchmark::State& state) { return static_cast<size_t>(state.range(0)); }

template <class Read>
void measure(benchmark::State& state, const std::string& input, Read read) {
  for (auto _ : state) benchmark::DoNotOptimize(read(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void BM_TypedTextStars(benchmark::State& state) {
  measure(state, repeated("*a **a ", size_of(state)),
          [](const std::string& s) { return core::formatting::note_lines(s); });
}

void BM_PageMarksStars(benchmark::State& state) {
  measure(state, repeated("*a **a ", size_of(state)),
          [](const std::string& s) { return core::pages::markdown_spans(s); });
}

void BM_PageMarksUnderscores(benchmark::State& state) {
  measure(state, repeated("_a __a ", size_of(state)),
          [](const std::string& s) { return core::pages::markdown_spans(s); });
}

void BM_VaultNoteUnderscores(benchmark::State& state) {
  core::markdown::PlainVault vault;
  measure(state, repeated("_a __a ", size_of(state)),
          [&](const std::string& s) { return core::markdown::note_page(s, "Note", vault); });
}

void BM_VaultNoteMarks(benchmark::State& state) {
  core::markdown::PlainVault vault;
  measure(state, repeated("**a ~~a ==a %%a ", size_of(state)),
          [&](const std::string& s) { return core::markdown::note_page(s, "Note", vault); });
}

// Shape 0: "[[" repeated; 1: "[a](" repeated; 2: lines of "# a", a thousand blanks, "b".
std::string rescanned(const benchmark::State& state) {
  const std::string heading = "# a" + std::string(1000, ' ') + "b\n";
  const std::string_view units[] = {"[[", "[a](", heading};
  return repeated(units[state.range(1)], size_of(state));
}

void BM_TypedTextRescans(benchmark::State& state) {
  measure(state, rescanned(state), [](const std::string& s) { return core::formatting::note_lines(s); });
}

void BM_PageMarksRescans(benchmark::State& state) {
  measure(state, rescanned(state), [](const std::string& s) { return core::pages::markdown_spans(s); });
}

void BM_VaultNoteRescans(benchmark::State& state) {
  core::markdown::PlainVault vault;
  measure(state, rescanned(state),
          [&](const std::string& s) { return core::markdown::note_page(s, "Note", vault); });
}

void BM_BibtexManyFields(benchmark::State& state) {
  std::string text = "@misc{k,\n";
  for (int i = 0; text.size() < size_of(state); ++i) text += "  f" + std::to_string(i) + " = {v},\n";
  text += "}\n";
  measure(state, text, [](const std::string& s) { return core::cite::bibtex_read::entries(s); });
}

void BM_BibtexManyMacros(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < size_of(state) / 2; ++i)
    text += "@string{m" + std::to_string(i) + " = {Macro number " + std::to_string(i) + "}}\n";
  text += "@misc{k, title = m0";
  for (int i = 1; text.size() < size_of(state); ++i) text += " # m" + std::to_string(i);
  text += "}\n";
  measure(state, text, [](const std::string& s) { return core::cite::bibtex_read::entries(s); });
}

void BM_BibtexManyPeople(benchmark::State& state) {
  core::cite::Record record;
  record.type = "book";
  record.fields["title"] = "Written by everyone";
  for (size_t i = 0, bytes = 0; bytes < size_of(state); ++i) {
    const std::string n = std::to_string(i);
    record.people.push_back({i % 2 ? "author" : "contributor", "Given" + n, "Family" + n, std::nullopt});
    bytes += 12 + 2 * n.size();
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(core::cite::bibtex::from_record(record, std::nullopt, true, true));
}

// Each macro stands for the one before twice: 30 lines ask for gigabytes.
void BM_BibtexDoublingMacros(benchmark::State& state) {
  std::string text = "@string{s0 = {abcdefghijklmnopqrstuvwxyz}}\n";
  for (int i = 1; i <= 30; ++i) {
    const std::string n = std::to_string(i), before = std::to_string(i - 1);
    text += "@string{s" + n + " = s" + before + " # s" + before + "}\n";
  }
  text += "@misc{k, title = s30}\n";
  measure(state, text, [](const std::string& s) {
    std::vector<std::string> failures;
    auto read = core::cite::bibtex_read::entries(s, &failures);
    return failures.size() + read.size();
  });
}

void BM_PageTitles(benchmark::State& state) {
  measure(state, repeated("<title>", size_of(state)),
          [](const std::string& s) { return core::linkcards::page_preview(s, "https://www.example.com/"); });
}

void BM_NoteTags(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < size_of(state); ++i) text += "#tag" + std::to_string(i) + " ";
  measure(state, text, [](const std::string& s) { return core::notes::note_parts(s); });
}

void BM_RisLongLine(benchmark::State& state) {
  std::string text = "TY  - JOUR\nTI  - ";
  text += repeated("long title ", size_of(state));
  text += "\nER  - \n";
  measure(state, text, [](const std::string& s) {
    size_t n = core::cite::ris::is_ris(s);
    for (const auto& entry : core::cite::ris::records(s)) n += core::cite::ris::read(entry).has_value();
    return n;
  });
}

void BM_ZoteroNestedTitles(benchmark::State& state) {
  std::vector<core::cite::zotero::Item> items;
  std::string text;
  for (int i = 0; text.size() < size_of(state); ++i) {
    core::cite::Record r;
    r.type = "journalArticle";
    r.fields["title"] = "Title " + std::to_string(i);
    text += r.fields["title"] + ". ";
    items.push_back(core::cite::zotero::Item::make("K" + std::to_string(i), std::move(r)));
  }
  for (auto _ : state) {
    // The caller's list is handed over, as the service does with the one it builds.
    state.PauseTiming();
    std::vector<core::cite::zotero::Item> candidates = items;
    state.ResumeTiming();
    benchmark::DoNotOptimize(core::cite::zotero::items_in(text, std::move(candidates)));
  }
}

void BM_RisManyPeople(benchmark::State& state) {
  core::cite::Record record;
  record.type = "book";
  record.fields["title"] = "Written by everyone";
  const char* roles[] = {"author", "editor", "contributor", "translator"};
  for (int i = 0; i < 50'000; ++i) {
    const std::string n = std::to_string(i);
    record.people.push_back({roles[i % 4], "Given" + n, "Family" + n, std::nullopt});
  }
  for (auto _ : state) benchmark::DoNotOptimize(core::cite::ris::record(record, std::nullopt));
}
BENCHMARK(BM_RisManyPeople)->Unit(benchmark::kMillisecond);

std::string shortLines() { return repeated("a b\n", 500'000 * 4); }

void BM_NotePlainTextShortLines(benchmark::State& state) {
  measure(state, shortLines(),
          [](const std::string& s) { return core::notes::plain_text(s, "Note", UINT32_MAX); });
}
BENCHMARK(BM_NotePlainTextShortLines)->Unit(benchmark::kMillisecond);

void BM_TypedTextShortLines(benchmark::State& state) {
  measure(state, shortLines(), [](const std::string& s) { return core::formatting::note_lines(s).size(); });
}
BENCHMARK(BM_TypedTextShortLines)->Unit(benchmark::kMillisecond);

void BM_TypedTextStarsAroundOne(benchmark::State& state) {
  const std::string stars(500'000, '*');
  measure(state, stars + "a" + stars,
          [](const std::string& s) { return core::formatting::note_lines(s).size(); });
}
BENCHMARK(BM_TypedTextStarsAroundOne)->Unit(benchmark::kMillisecond);

#define SIZES ->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_TypedTextStars) SIZES;
BENCHMARK(BM_PageMarksStars) SIZES;
BENCHMARK(BM_PageMarksUnderscores) SIZES;
BENCHMARK(BM_VaultNoteUnderscores) SIZES;
BENCHMARK(BM_VaultNoteMarks) SIZES;
BENCHMARK(BM_BibtexManyFields) SIZES;
BENCHMARK(BM_BibtexManyMacros) SIZES;
BENCHMARK(BM_BibtexManyPeople) SIZES;
BENCHMARK(BM_BibtexDoublingMacros)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageTitles) SIZES;
BENCHMARK(BM_NoteTags) SIZES;
BENCHMARK(BM_RisLongLine) SIZES;
BENCHMARK(BM_ZoteroNestedTitles) SIZES;
#define SHAPES ->ArgsProduct({{64 << 10, 256 << 10, 1 << 20}, {0, 1, 2}})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_TypedTextRescans) SHAPES;
BENCHMARK(BM_PageMarksRescans) SHAPES;
BENCHMARK(BM_VaultNoteRescans) SHAPES;

}  // namespace

BENCHMARK_MAIN();
