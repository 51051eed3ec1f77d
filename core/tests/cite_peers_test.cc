// Our BibTeX and RIS reading beside Debian's Python peers (bibtexparser for raw entries, pybtex
// for names, pylatexenc for plain text) and bibutils (BibTeX to RIS). Each test skips when its
// peer is not installed; scripts/setup installs them. Known differences are listed as such.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/testing/command_output.h"
#include "core/cite/bibtex_read.h"
#include "core/cite/ris.h"
#include "core/cite/views.h"
#include "core/json/reader.h"

namespace core::cite {
namespace {

namespace fs = std::filesystem;
using vova_testing::command_output;

const fs::path kDir = fs::path(VOVA_SOURCE_DIR) / "core/tests/cite";
const std::string kPython = "/usr/bin/python3";

bool has_module(const std::string& module) {
  return command_output(kPython + " -c 'import " + module + "' 2>/dev/null && echo yes") == "yes\n";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The peer's JSON answer for one input per line.
json::Value peer_lines(const std::string& mode, const std::vector<std::string>& inputs) {
  const fs::path input = fs::temp_directory_path() / ("cite_peer_" + mode + "_" + std::to_string(getpid()));
  {
    std::ofstream out(input, std::ios::binary);
    for (const std::string& line : inputs) out << line << '\n';
  }
  auto printed =
      command_output(kPython + " " + (kDir / "peers.py").string() + " " + mode + " < " + input.string());
  fs::remove(input);
  auto value = json::parse(printed.value_or(""));
  return value.ok() ? *value : json::Value();
}

std::string squeezed(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// Our hard fixture, and texlive's example file when texlive is installed (scripts/peer-check).
std::vector<fs::path> bib_files() {
  std::vector<fs::path> files = {kDir / "hard.bib"};
  const fs::path xampl = "/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib";
  if (fs::exists(xampl)) files.push_back(xampl);
  return files;
}

std::string join(const json::Value& words) {
  std::string out;
  for (const json::Value& w : words.items())
    out += (out.empty() ? "" : " ") + std::string(w.as_string().value_or(""));
  return out;
}

TEST(CitePeers, RawEntriesMatchBibtexparser) {
  if (!has_module("bibtexparser"))
    GTEST_SKIP() << "python3-bibtexparser is not installed; scripts/setup installs it";
  for (const fs::path& file : bib_files()) {
    SCOPED_TRACE(file.string());
    auto printed = command_output(kPython + " " + (kDir / "peers.py").string() + " entries " + file.string());
    auto theirs = json::parse(printed.value_or(""));
    ASSERT_TRUE(theirs.ok());
    const auto ours = bibtex_read::entries(read_file(file));
    ASSERT_EQ(ours.size(), theirs->items().size());
    for (const json::Value& entry : theirs->items()) {
      const std::string id(entry["ID"].as_string().value_or(""));
      const auto mine = std::find_if(ours.begin(), ours.end(), [&](const auto& e) { return e.key == id; });
      ASSERT_NE(mine, ours.end()) << id;
      EXPECT_EQ(mine->kind, entry["ENTRYTYPE"].as_string().value_or(""));
      // bibtexparser drops the indent of a value's continuation lines where we keep the text as
      // written; TeX reads any run of blanks as one space, so both are compared so.
      std::map<std::string, std::string> want, got;
      for (const auto& [name, value] : mine->fields) got[name] = squeezed(value);
      for (const auto& [name, value] : *entry.if_object()) {
        if (name != "ID" && name != "ENTRYTYPE") want[name] = squeezed(value.as_string().value_or(""));
      }
      EXPECT_EQ(got, want) << id;
    }
  }
}

TEST(CitePeers, NamesMatchPybtex) {
  if (!has_module("pybtex")) GTEST_SKIP() << "python3-pybtex is not installed; scripts/setup installs it";
  const std::vector<std::string> names = {
      "van der Berg, Jan",
      "{World Health Organization}",
      "Pia de La Roche",
      "Mary Ann Smith",
      "Smith",
      "Charles Louis Xavier Joseph de la Vall{\\'e}e Poussin",
      "Ludwig {van Beethoven}",
      "Jos\\'e \\'Alvarez",
      "von Neumann, John",
      "Oda van Brem",
      "{\\'E}mile Zola",
      "Brinch Hansen, Per",
      "D{\\\"u}rst, Martin J.",
      "Doe, Jr, John",
      "{Barnes and Noble}, Inc.",
  };
  // A braced name is one single name for us and a family name for pybtex: compared as such. No
  // name of this corpus reads differently.
  const std::set<std::string> differ = {};
  const json::Value theirs = peer_lines("names", names);
  ASSERT_EQ(theirs.items().size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const json::Value& t = theirs.at(i);
    const auto p = bibtex_read::person(names[i], "author");
    ASSERT_TRUE(p) << names[i];
    std::string family = join(t["von"]);
    family += (family.empty() ? "" : " ") + join(t["last"]);
    std::string given = join(t["first"]);
    if (!t["jr"].items().empty()) given += ", " + join(t["jr"]);
    const std::string mine_family = p->name ? *p->name : p->family.value_or("");
    const bool same = mine_family == bibtex_read::plain_text(family) &&
                      p->given.value_or("") == bibtex_read::plain_text(given);
    EXPECT_EQ(same, !differ.contains(names[i])) << names[i] << ": ours " << p->given.value_or("-") << " / "
                                                << mine_family << ", pybtex " << given << " / " << family;
  }
}

TEST(CitePeers, PlainTextMatchesPylatexenc) {
  if (!has_module("pylatexenc"))
    GTEST_SKIP() << "python3-pylatexenc is not installed; scripts/setup installs it";
  const std::vector<std::string> values = {
      "{The {DNA} of \\emph{Cells}}",
      "Caf\\'{e}",
      "\\c{c} \\v{s} \\k a",
      "pages 1--10 a---b",
      "100\\% of \\$5 \\& more",
      "$\\alpha$-helix",
      "\\textbf {word}",
      "\\ss{} \\o \\AE",
      "Fran\\c cois",
      "Dr.~Smith",
      "\\ldots and \\textendash",
      "\\LaTeX is",
  };
  // Differences by design: a tie is a plain space for us (a no-break space there); "\ldots" and
  // "\textendash" are replaced without eating the space after them; unknown commands keep their
  // name ("LaTeX") where pylatexenc drops or renders them.
  const std::set<std::string> differ = {"Dr.~Smith", "\\ldots and \\textendash", "\\LaTeX is"};
  const json::Value theirs = peer_lines("latex", values);
  ASSERT_EQ(theirs.items().size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string mine = bibtex_read::plain_text(values[i]);
    const std::string peer(theirs.at(i).as_string().value_or(""));
    EXPECT_EQ(mine == peer, !differ.contains(values[i]))
        << values[i] << ": ours " << mine << ", pylatexenc " << peer;
  }
}

TEST(CitePeers, BibutilsRisReadsLikeOurBibtex) {
  if (!command_output("command -v bib2xml xml2ris >/dev/null && echo yes").value_or("").starts_with("yes")) {
    GTEST_SKIP() << "bibutils is not installed; scripts/setup installs it";
  }
  const fs::path file = kDir / "hard.bib";
  const auto ris = command_output("bib2xml " + file.string() + " 2>/dev/null | xml2ris 2>/dev/null");
  ASSERT_TRUE(ris && ris::is_ris(*ris)) << ris.value_or("");
  std::vector<Record> from_ris;
  for (const auto& entry : ris::records(*ris)) {
    if (auto read = ris::read(entry)) from_ris.push_back(std::move(read->first));
  }
  // Differences: bibutils reads the @preamble as an untitled entry, and writes a Jr part after
  // the family name ("Doe Jr., John"), where we put it after the given names.
  const std::map<std::string, std::string> names_differ = {{"John Doe Jr.", "John, Jr Doe"}};
  const auto from_bib = bibtex_read::references(read_file(file));
  std::erase_if(from_ris, [](const Record& r) { return !r.fields.contains("title"); });
  ASSERT_EQ(from_ris.size(), from_bib.size());
  for (const auto& reference : from_bib) {
    const Record& a = reference.record;
    const std::string title = display_title(a);
    const auto b = std::find_if(from_ris.begin(), from_ris.end(),
                                [&](const Record& r) { return display_title(r) == title; });
    ASSERT_NE(b, from_ris.end()) << title;
    EXPECT_EQ(record_year(a), record_year(*b)) << title;
    std::multiset<std::string> pa, pb;
    for (const Person& p : a.people) pa.insert(p.shown());
    for (const Person& p : b->people) {
      const auto known = names_differ.find(p.shown());
      pb.insert(known == names_differ.end() ? p.shown() : known->second);
    }
    EXPECT_EQ(pa, pb) << title;
  }
}

}  // namespace
}  // namespace core::cite
