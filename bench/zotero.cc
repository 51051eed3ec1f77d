// The Readwise copy's saved form and the matching of Zotero items against pasted references:
// highlights.json with 20,000 highlights read and written, and 40 reference lines matched against
// a pool of 4,000 candidate items.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/cite/zotero_items.h"
#include "core/readwise/library.h"

namespace {

// Built once, on the first call, from a fixed seed, so the benchmarks draw on the same 3,001
// entries in every run. rng() % 8 gives 0 to 7, so the random words have 3 to 10 letters.
const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    std::mt19937 rng(11);
    std::vector<std::string> out;
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      const int length = 3 + static_cast<int>(rng() % 8);
      for (int c = 0; c < length; ++c) w += static_cast<char>('a' + rng() % 26);
      out.push_back(std::move(w));
    }
    out.push_back("caf\xC3\xA9");
    return out;
  }();
  return words;
}

// Takes one draw from the caller's generator per word, so adding or reordering calls changes the
// text generated after them.
std::string sentence(std::mt19937& rng, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) {
    if (i) out += ' ';
    out += vocabulary()[rng() % vocabulary().size()];
  }
  return out;
}

core::readwise::Library generated_library(int sources, int highlights) {
  std::mt19937 rng(5);
  core::readwise::Library l;
  l.asked = 1.7e9;
  for (int s = 0; s < sources; ++s) {
    core::readwise::Source src;
    src.id = 1000 + s;
    src.title = sentence(rng, 5);
    src.author = sentence(rng, 2);
    src.category = "books";
    src.url = "https://example.com/" + std::to_string(s);
    src.tags = {"tag" + std::to_string(s % 7)};
    l.sources.emplace(src.id, src);
  }
  for (int h = 0; h < highlights; ++h) {
    core::readwise::Highlight hl;
    hl.id = 500000 + h;
    // Stays within the source ids given out above: with 400 sources this is 1000 to 1399, so no
    // highlight points at an absent source. `sources` must not be zero, being the divisor.
    hl.source = 1000 + static_cast<int>(rng() % sources);
    hl.text = sentence(rng, 30);
    if (h % 3 == 0) hl.note = sentence(rng, 8);
    hl.location = h;
    hl.location_type = "location";
    hl.highlighted = 1.6e9 + h * 13.25;
    hl.readwise_url = "https://readwise.io/open/" + std::to_string(hl.id);
    hl.favorite = h % 11 == 0;
    l.highlights.emplace(hl.id, hl);
  }
  // Ids 0 to 3493 in steps of 7, all below the 500000 at which highlight ids start, so no
  // highlight present is also listed here.
  for (int d = 0; d < 500; ++d) l.deleted.insert(d * 7);
  return l;
}

// Generated on the first call and shared by both JSON benchmarks, which first call it before their
// timed loops so that generation is not measured.
const std::string& saved_copy() {
  static const std::string text = generated_library(400, 20000).to_json();
  return text;
}

void BM_ReadHighlightsJson(benchmark::State& state) {
  const std::string& text = saved_copy();
  for (auto _ : state) {
    auto copy = core::readwise::Library::from_json(text);
    if (!copy.ok()) state.SkipWithError(copy.error().message.c_str());
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadHighlightsJson)->Unit(benchmark::kMillisecond);

void BM_WriteHighlightsJson(benchmark::State& state) {
  const core::readwise::Library copy = *core::readwise::Library::from_json(saved_copy());
  for (auto _ : state) benchmark::DoNotOptimize(copy.to_json());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * saved_copy().size()));
}
BENCHMARK(BM_WriteHighlightsJson)->Unit(benchmark::kMillisecond);

void BM_ItemsIn(benchmark::State& state) {
  std::mt19937 rng(3);
  std::vector<core::cite::zotero::Item> pool;
  std::vector<std::string> titles;
  for (int i = 0; i < 4000; ++i) {
    core::cite::Record r;
    r.type = "journalArticle";
    // One title in ten is a single vocabulary word, which can also turn up by chance inside
    // another title or journal name.
    r.fields["title"] = i % 10 == 0 ? vocabulary()[rng() % vocabulary().size()] : sentence(rng, 6);
    r.fields["date"] = std::to_string(1990 + i % 30);
    r.people.push_back({"author", "A", sentence(rng, 1), std::nullopt});
    // The title is copied out before the record is moved into the item on the next line.
    titles.push_back(r.fields["title"]);
    pool.push_back(core::cite::zotero::Item::make("K" + std::to_string(i), std::move(r)));
  }
  std::string text;
  for (int line = 0; line < 40; ++line) {
    // Quotes a title from the pool word for word, while author and year are fixed: "Someone" is no
    // item's surname, since the vocabulary is lower case.
    text += "Someone, A. (2001). " + titles[rng() % titles.size()] + ". Journal of " + sentence(rng, 3) +
            ", 12(3).\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(core::cite::zotero::items_in(text, pool));
}
BENCHMARK(BM_ItemsIn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
