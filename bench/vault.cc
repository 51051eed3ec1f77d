// The vault's hot paths: rewriting the links of a note after a rename (asked for every note of
// the vault), a note's preview page from plain and hostile Markdown, and a pass of the vault writer
// over 2,000 sheets whose notes are already written and unchanged.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "service/vault.h"

namespace {

namespace fs = std::filesystem;

std::string id_of(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", i);
  return text;
}

// 5,000 notes in a few folders, some sharing a name.
const std::vector<std::string>& notes() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 5000; ++i) {
      out.push_back("Folder " + std::to_string(i % 12) + "/Sub " + std::to_string(i % 5) + "/Note " +
                    std::to_string(i % 4000));
    }
    return out;
  }();
  return all;
}

// About 10 KB of prose with 20 links of every kind, ten of them to the moved note.
std::string linked_note() {
  std::string out = "---\ntags: [moss]\n---\n# A note\n\n";
  for (int i = 0; i < 20; ++i) {
    out +=
        "Some words about moss and the places it grows, enough to make a paragraph of some length "
        "before the next link, and then some more words that say little at all. ";
    switch (i % 4) {
      case 0:
        out += "See [[Note 3000]] for more.\n\n";
        break;
      case 1:
        out += "And [[Folder 3/Sub 2/Note " + std::to_string(i * 7) + "|the other one]].\n\n";
        break;
      case 2:
        out += "Also [a markdown link](../../Folder%200/Sub%200/Note%203000.md) here.\n\n";
        break;
      default:
        out += "Elsewhere [[Note " + std::to_string(100 + i) + "#Heading]] and ![[picture.png]].\n\n";
    }
  }
  while (out.size() < 10'000) out += "A closing line of plain words without any link in it at all.\n";
  return out;
}

void BM_RewriteLinks(benchmark::State& state) {
  const std::string text = linked_note();
  const auto& all = notes();
  uint32_t changed = 0;
  for (auto _ : state) {
    auto out = service::rewrite_vault_links(text, "Folder 5/Sub 0/Note 5.md", "Folder 0/Sub 0/Note 3000",
                                            "Moved/Note 3000", all);
    changed = out.changed;
    benchmark::DoNotOptimize(out);
  }
  state.counters["changed"] = changed;
}
BENCHMARK(BM_RewriteLinks)->Unit(benchmark::kMicrosecond);

// About 100 KB of a note as people write them: headings, lists, quotes, code, tables and links.
std::string plain_markdown() {
  std::string out = "---\ntitle: Moss\ntags: [moss, field]\n---\n";
  for (int i = 0; out.size() < 100'000; ++i) {
    out += "## Section " + std::to_string(i) +
           "\n\nSome *emphasis*, **strong** words, `code`, a [link](https://example.org/" +
           std::to_string(i) + ") and [[Note " + std::to_string(i) +
           "]] in a paragraph.\n\n- one item\n- two "
           "items with ~~struck~~ text\n  - nested\n1. first\n2. second\n\n> A quote of some words.\n\n"
           "```\ncode block " +
           std::to_string(i) + "\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n";
  }
  return out;
}

// 100 KB of what breaks naive inline and block passes.
std::vector<std::string> hostile_markdown() {
  const auto repeat = [](std::string_view piece) {
    std::string out;
    while (out.size() < 100'000) out += piece;
    return out;
  };
  return {repeat("["),  repeat("*a"),   repeat("**_"),   repeat("`"),         repeat("> "),
          repeat("- "), repeat("[[a|"), repeat("![x]("), repeat("<a href="),  repeat("|"),
          repeat("\\"), repeat("$"),    repeat("~~"),    repeat("    - a\n"), repeat("](")};
}

void BM_NoteHtml(benchmark::State& state) {
  const std::string text = plain_markdown();
  core::markdown::PlainVault vault;
  for (auto _ : state) benchmark::DoNotOptimize(service::note_html(text, "Moss", vault));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NoteHtml)->Unit(benchmark::kMillisecond);

// The slowest of the hostile notes; each is one iteration's work.
void BM_NoteHtmlHostile(benchmark::State& state) {
  const auto texts = hostile_markdown();
  const std::string& text = texts[static_cast<size_t>(state.range(0))];
  core::markdown::PlainVault vault;
  for (auto _ : state) benchmark::DoNotOptimize(service::note_html(text, "Hostile", vault));
}
BENCHMARK(BM_NoteHtmlHostile)->DenseRange(0, 14)->Unit(benchmark::kMillisecond);

std::string sheet_json(int n) {
  std::string images;
  for (int i = 0; i < 6; ++i) {
    const std::string k = std::to_string(n * 10 + i);
    if (i) images += ",";
    images += R"({"id": ")" + id_of(n * 10 + i + 1) +
              R"(", "frame": [[0.0, 0.0], [1.0, 1.0]], "link": "https://example.org/)" + k +
              R"(", "card": {"kind": ")" + (i == 5 ? std::string("quote") : std::string("page")) +
              R"(", "size": "card", "title": "Page )" + k +
              R"(", "site": "Example", "summary": "What the page says, in a sentence or two."}})";
  }
  return R"({"id": ")" + id_of(n) + R"(", "created": "2025-03-14T09:26:53Z",
    "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200.0, 800.0],
    "strokes": [], "groupParents": [], "pins": [], "threads": [], "images": [)" +
         images + "]}";
}

class Host final : public service::VaultHost {
 public:
  std::optional<service::VaultSheet> sheet(const std::string& id) override {
    ++asked;
    const int n = std::stoi(id.substr(24));
    return service::VaultSheet{sheet_json(n), {}, std::nullopt, std::nullopt};
  }
  int asked = 0;
};

// The pass the application makes when nothing changed: every note is on disk, with its manifest.
void BM_SecondPassOfUnchangedSheets(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("bench-vault-" + std::to_string(getpid()));
  fs::remove_all(root);
  auto writer = service::VaultWriting::make((root / "Vault" / "Boards").string(), "Vault", "Boards",
                                            "aaaaaaaa-0000-4000-8000-000000000001", "Boards", 0);
  std::vector<service::SheetBrief> sheets;
  for (int i = 0; i < 2000; ++i) {
    sheets.push_back({id_of(i), "Sheet " + std::to_string(i), 1741939500.0 + i, 1741943000.0});
  }
  Host host;
  const auto first = writer->write(sheets, "2026-12-16", host, 1741950000.0);
  if (first.written != sheets.size()) state.SkipWithError("the first pass did not write every note");
  host.asked = 0;
  for (auto _ : state) benchmark::DoNotOptimize(writer->write(sheets, "2026-12-16", host, 1741950000.0));
  if (host.asked != 0) state.SkipWithError("an unchanged sheet was asked for");
  fs::remove_all(root);
}
BENCHMARK(BM_SecondPassOfUnchangedSheets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
