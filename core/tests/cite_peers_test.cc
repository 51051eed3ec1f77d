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
namespace cite_peers_test {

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
      "{\\em x} y",
      "a\\ b",
      "Gro\\ss e",
      "D.\\,E. Knuth",
      "\\textit{a} \\bf b",
  };
  // Differences by design: a tie is a plain space for us (a no-break space there); "\ldots" and
  // "\textendash" are replaced without eating the space after them; "\LaTeX" gives its name, which
  // pylatexenc drops.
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

// texlive's example file through bibutils, entry by entry (by key): title (bibutils writes it in
// title case, so compared without case), people and year.
TEST(CitePeers, BibutilsRisReadsXamplLikeOurBibtex) {
  if (!command_output("command -v bib2xml xml2ris >/dev/null && echo yes").value_or("").starts_with("yes")) {
    GTEST_SKIP() << "bibutils is not installed; scripts/setup installs it";
  }
  if (bib_files().size() < 2) GTEST_SKIP() << "texlive-base is not installed; scripts/peer-check installs it";
  const fs::path file = bib_files().back();
  const auto ris = command_output("bib2xml " + file.string() + " 2>/dev/null | xml2ris 2>/dev/null");
  ASSERT_TRUE(ris && ris::is_ris(*ris));
  std::map<std::string, Record> from_ris;
  for (const auto& entry : ris::records(*ris)) {
    if (auto read = ris::read(entry)) from_ris.emplace(read->second, std::move(read->first));
  }
  // Every difference found, as "key facet". bibutils titles an @inbook "Untitled" (we take its
  // book's title); it fills a cross-referenced entry's people and year from the entry it names,
  // where we read each entry alone; it reads TeX's \log as "ł"; and it keeps the accents of
  // "{\"U}nderwood", "{\~N}et" and "{\=P}ot" other than we do.
  const std::set<std::string> differ = {
      "inbook-minimal title",       "inbook-full title",           "inbook-crossref title",
      "inbook-crossref people",     "book-crossref people",        "incollection-crossref people",
      "incollection-crossref year", "inproceedings-crossref year", "techreport-minimal title",
      "techreport-full title",      "unpublished-minimal people",  "unpublished-full people",
  };
  std::set<std::string> found;
  size_t compared = 0;
  for (const auto& reference : bibtex_read::references(read_file(file))) {
    const auto b = from_ris.find(reference.key);
    if (b == from_ris.end()) {
      found.insert(reference.key + " missing");
      EXPECT_TRUE(differ.contains(reference.key + " missing")) << reference.key << " is not in bibutils' RIS";
      continue;
    }
    ++compared;
    const Record& a = reference.record;
    std::multiset<std::string> pa, pb;
    for (const Person& p : a.people) pa.insert(p.shown());
    for (const Person& p : b->second.people) pb.insert(p.shown());
    const std::pair<std::string, bool> facets[] = {
        {"title",
         bibtex_read::lower_text(display_title(a)) == bibtex_read::lower_text(display_title(b->second))},
        {"people", pa == pb},
        {"year", record_year(a) == record_year(b->second)},
    };
    for (const auto& [facet, same] : facets) {
      if (same) continue;
      found.insert(reference.key + " " + facet);
      EXPECT_TRUE(differ.contains(reference.key + " " + facet))
          << reference.key << " " << facet << ": ours " << display_title(a) << " "
          << record_year(a).value_or("-") << ", bibutils " << display_title(b->second) << " "
          << record_year(b->second).value_or("-");
    }
  }
  EXPECT_GE(compared, 30u);
  for (const std::string& known : differ) EXPECT_TRUE(found.contains(known)) << known << " no longer differs";
}

// One line per facet that pandoc's CSL JSON and our reading both state of an entry: its people
// by role, its year and month, and its container.
std::map<std::string, std::string> pandoc_facets(const json::Value& item) {
  std::map<std::string, std::string> out;
  for (const std::string role : {"author", "editor"}) {
    std::string line;
    for (const json::Value& p : item[role].items()) {
      std::string family;
      for (const char* part : {"non-dropping-particle", "dropping-particle", "family"}) {
        const std::string piece(p[part].as_string().value_or(""));
        if (!piece.empty()) family += (family.empty() ? "" : " ") + piece;
      }
      std::string given(p["given"].as_string().value_or(""));
      if (auto suffix = p["suffix"].as_string()) given += ", " + std::string(*suffix);
      if (auto literal = p["literal"].as_string()) family = *literal;
      line += family + " / " + given + "; ";
    }
    if (!line.empty()) out[role] = line;
  }
  const json::Value& date = item["issued"]["date-parts"].at(0);
  if (auto year = date.at(0).as_i64()) out["year"] = std::to_string(*year);
  if (auto month = date.at(1).as_i64()) out["month"] = std::to_string(*month);
  // pandoc writes titles in sentence case: containers are compared without case.
  if (auto container = item["container-title"].as_string())
    out["container"] = bibtex_read::lower_text(*container);
  return out;
}

std::map<std::string, std::string> our_facets(const bibtex_read::Reference& reference) {
  std::map<std::string, std::string> out;
  for (const Person& p : reference.record.people) {
    if (p.role != "author" && p.role != "editor") continue;
    out[p.role] += (p.name ? *p.name : p.family.value_or("")) + " / " + p.given.value_or("") + "; ";
  }
  if (auto year = record_year(reference.record)) out["year"] = *year;
  // The date is "YYYY-MM-DD", cut at the first piece not known.
  if (auto date = reference.record.field("date"); date && date->size() >= 7 && (*date)[4] == '-')
    out["month"] = std::to_string(std::stoi(std::string(date->substr(5, 2))));
  // The titles CSL calls the container: the journal, proceedings or book an item is part of.
  for (const char* name : {"publicationTitle", "proceedingsTitle", "bookTitle"}) {
    if (auto v = reference.record.field(name); v && !out.contains("container"))
      out["container"] = bibtex_read::lower_text(*v);
  }
  return out;
}

TEST(CitePeers, PandocReadsPeopleDatesAndContainersAlike) {
  if (!command_output("command -v pandoc >/dev/null && echo yes").value_or("").starts_with("yes"))
    GTEST_SKIP() << "pandoc is not installed; scripts/peer-check installs it";
  // Every difference found, as "key facet". pandoc fills a cross-referenced entry from the one it
  // names, where we read each entry alone; it runs the file's \noopsort preamble macro, so that
  // "{\noopsort{1973b}}1973" is the year 1973 for it and no year for us; it drops the month of a
  // manual, a thesis and an unpublished work; and it gives a book of proceedings or essays no
  // container, where we keep its booktitle. It drops the text of a \mbox ("{\mbox{G-Animal's}
  // Journal}" is " Journal"), and reads "{\'{E}}douard Masterly" as a particle and a family name
  // where the braced accent is a given name for us.
  const std::set<std::string> differ = {
      "article-minimal container",
      "article-full container",
      "whole-journal container",
      "incollection-crossref editor",
      "incollection-crossref month",
      "incollection-crossref container",
      "mastersthesis-minimal author",
      "mastersthesis-full author",
      "inbook-minimal year",
      "inbook-full year",
      "inbook-crossref author",
      "inbook-crossref year",
      "book-minimal year",
      "book-full year",
      "book-crossref author",
      "book-crossref year",
      "incollection-crossref year",
      "inproceedings-crossref year",
      "inproceedings-crossref container",
      "whole-collection container",
      "whole-proceedings container",
      "manual-full month",
      "mastersthesis-full month",
      "phdthesis-full month",
      "unpublished-full month",
  };
  std::vector<fs::path> files = {kDir / "wellformed.bib"};
  if (bib_files().size() > 1) files.push_back(bib_files().back());
  std::set<std::string> found;
  size_t compared = 0;
  for (const fs::path& file : files) {
    const auto theirs =
        json::parse(command_output("pandoc -f bibtex -t csljson " + file.string()).value_or(""));
    ASSERT_TRUE(theirs.ok()) << file;
    const auto ours = bibtex_read::references(read_file(file));
    for (const json::Value& item : theirs->items()) {
      const std::string id(item["id"].as_string().value_or(""));
      const auto mine = std::find_if(ours.begin(), ours.end(), [&](const auto& r) { return r.key == id; });
      if (mine == ours.end()) continue;  // an entry we keep nothing of
      ++compared;
      const auto want = pandoc_facets(item);
      const auto got = our_facets(*mine);
      for (const char* facet : {"author", "editor", "year", "month", "container"}) {
        const auto w = want.find(facet);
        const auto g = got.find(facet);
        const std::string a = w == want.end() ? "-" : w->second;
        const std::string b = g == got.end() ? "-" : g->second;
        if (a == b) continue;
        found.insert(id + " " + facet);
        EXPECT_TRUE(differ.contains(id + " " + facet))
            << id << " " << facet << ": pandoc " << a << ", ours " << b;
      }
    }
  }
  EXPECT_GE(compared, 4u);
  for (const std::string& known : differ) {
    if (files.size() > 1) EXPECT_TRUE(found.contains(known)) << known << " no longer differs";
  }
}

}  // namespace cite_peers_test
}  // namespace core::cite
