// Our BibTeX and BibLaTeX output read by Debian's Python peers (bibtexparser, pybtex): an entry of
// every item type, each with a lone brace in its title, and every entry still read after it. Skips
// when a peer is not installed; scripts/setup installs them.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/testing/command_output.h"
#include "core/cite/bibtex_record.h"
#include "core/cite/item_types.h"
#include "core/json/reader.h"

namespace core::cite::bibtex {
namespace cite_bibtex_peers_test {

namespace fs = std::filesystem;

constexpr const char* kScript = R"(
import bibtexparser, json, sys
from pybtex.database import parse_file
from bibtexparser.bparser import BibTexParser
db = bibtexparser.load(open(sys.argv[1], encoding='utf-8'), BibTexParser(common_strings=True, ignore_nonstandard_types=False))
pb = parse_file(sys.argv[1])
print(json.dumps({'ids': [e['ID'] for e in db.entries],
                  'titles': [e.get('title', '') for e in db.entries],
                  'pybtex': list(pb.entries.keys()),
                  'people': sum(len(e.persons.get('author', [])) for e in pb.entries.values())}))
)";

TEST(CiteBibtexPeers, EveryTypeReads) {
  if (vova_testing::command_output(
          "/usr/bin/python3 -c 'import bibtexparser, pybtex' 2>/dev/null && echo yes") != "yes\n")
    GTEST_SKIP() << "python3-bibtexparser or python3-pybtex is not installed";
  for (bool biblatex : {false, true}) {
    std::string text;
    size_t count = 0;
    for (const auto& [key, type] : item_types()) {
      const Record r{key,
                     {{"title", "Lone { brace " + key}, {"date", "2020-01-02"}, {"DOI", "10.1/{x}"}},
                     {{type.roles.empty() ? "author" : type.roles[0], "Jane", "Doe", {}}},
                     {"a", "b"},
                     {},
                     {},
                     {},
                     {}};
      const KindFields made = from_record(r, std::nullopt, biblatex, true);
      text += entry_text(made.kind, key, made.fields) + "\n\n";
      ++count;
    }
    const fs::path bib = fs::temp_directory_path() / ("cite_bib_peer_" + std::to_string(getpid()) + ".bib");
    const fs::path py = fs::temp_directory_path() / ("cite_bib_peer_" + std::to_string(getpid()) + ".py");
    std::ofstream(bib, std::ios::binary) << text;
    std::ofstream(py, std::ios::binary) << kScript;
    const auto printed = vova_testing::command_output("/usr/bin/python3 " + py.string() + " " + bib.string());
    fs::remove(bib);
    fs::remove(py);
    auto answer = json::parse(printed.value_or(""));
    ASSERT_TRUE(answer.ok() && answer->if_object()) << printed.value_or("");
    const json::Object& got = *answer->if_object();
    const auto& ids = got.find("ids")->items();
    ASSERT_EQ(ids.size(), count) << text;
    EXPECT_EQ(got.find("pybtex")->items().size(), count);
    EXPECT_EQ(got.find("people")->as_i64(), static_cast<int64_t>(count));
    size_t i = 0;
    for (const auto& [key, type] : item_types()) {
      EXPECT_EQ(ids[i].as_string(), key);
      EXPECT_TRUE(got.find("titles")->items()[i].as_string().value_or("").starts_with(
          "Lone \\textbraceleft{} brace "));
      ++i;
    }
  }
}

}  // namespace cite_bibtex_peers_test
}  // namespace core::cite::bibtex
