// The exports of a sheet holding a record of every item type, read by peers: citeproc-js renders
// the CSL JSON under four common styles, bibutils' ris2xml reads the RIS, and bibtex and biber read
// the BibTeX and BibLaTeX. Each test skips when its peer is not installed: scripts/setup installs
// the light ones, scripts/peer-check the TeX programs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "common/testing/command_output.h"
#include "core/cite/item_types.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "service/citations.h"

namespace service {
namespace citation_peers_test {

namespace fs = std::filesystem;
using vova_testing::command_output;

// The styles and locales are read from the system's folders and handed to the peer script as
// arguments; the citeproc test skips when apa.csl is not among them.
const fs::path kStyles = "/usr/share/citation-style-language/styles";
const fs::path kLocales = "/usr/share/citation-style-language/locales";

// What went into one card, kept so that a test can look for the same title and family name in a
// peer's output.
struct Made {
  std::string type, title, family;
};

// One card per item type, each with a title, a date, a DOI and pages where the type has them,
// and one maker of a family name of its own (styles shorten a repeated name to a dash).
std::string sheet_of_every_type(std::vector<Made>& made) {
  std::string images;
  int n = 0;
  // The cards come from the core's own table, so a type added there is covered by these tests
  // without a change here.
  for (const auto& [type, info] : core::cite::item_types()) {
    const std::string title = "Moss Study Number " + std::to_string(++n);
    // Two letters count in base 26, so the names hold letters only: n = 1 gives "Lovelaceab", n =
    // 27 gives "Lovelacebb". They stay distinct and within a to z up to n = 675.
    const std::string family =
        std::string("Lovelace") + static_cast<char>('a' + n / 26) + static_cast<char>('a' + n % 26);
    made.push_back({type, title, family});
    core::json::Object fields;
    // Some types keep their title under a field name of their own; the plain name serves where the
    // core gives none.
    fields.set(core::cite::own_field(type, "title").value_or("title"), core::json::Value(title));
    fields.set("date", core::json::Value("2020-05-01"));
    if (info.has_field("DOI")) fields.set("DOI", core::json::Value("10.1000/moss." + std::to_string(n)));
    if (info.has_field("pages")) fields.set("pages", core::json::Value("3-9"));
    core::json::Object person{{"role", core::json::Value(core::cite::maker(type))},
                              {"given", core::json::Value("Ann")},
                              {"family", core::json::Value(family)}};
    core::json::Object record{
        {"type", core::json::Value(type)},
        {"fields", core::json::Value(std::move(fields))},
        {"people", core::json::Value(core::json::Array{core::json::Value(std::move(person))})}};
    char id[40];
    // The number fills the last group of the id: n = 7 ends in 000000000007. The 36 characters and
    // the closing zero fit in the 40 bytes.
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    // The title is pasted into the JSON unescaped, which works because it holds only letters,
    // digits and blanks. The record is already JSON text and goes in as an object, not as a
    // string.
    images +=
        std::string(images.empty() ? "" : ",") + R"({"id": ")" + id +
        R"(", "frame": [[0.0, 0.0], [1.0, 1.0]], "card": {"kind": "paper", "size": "card", "title": ")" +
        title + R"(", "site": "", "record": )" +
        core::json::to_text(core::json::Value(std::move(record)), core::json::Layout::Compact) + "}}";
  }
  return R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B9", "created": "2025-03-14T09:26:53Z",
    "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200.0, 800.0],
    "strokes": [], "groupParents": [], "pins": [], "threads": [], "images": [)" +
         images + "]}";
}

std::string lower(std::string text) {
  // std::tolower is undefined for a negative char, which a byte of UTF-8 text can be, hence the
  // cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

fs::path write_temp(const std::string& name, const std::string& text) {
  // The process id keeps test runs side by side from sharing a file. It follows the whole name, so
  // "export.ris" loses its ending, and the caller removes the file.
  fs::path path = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
  // The stream is a temporary that closes at the end of this statement, so the text is fully
  // written before a peer opens the file.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(CitationPeers, CiteprocRendersEveryItemTypeUnderFourStyles) {
  const fs::path script = fs::path(VOVA_SOURCE_DIR) / "tools/peers/csl.js";
  if (!fs::exists(fs::path(VOVA_SOURCE_DIR) / "tools/peers/node_modules/citeproc") ||
      !fs::exists(kStyles / "apa.csl") || !command_output("node --version 2>/dev/null")->starts_with("v"))
    GTEST_SKIP() << "citeproc or the CSL styles are not installed; scripts/setup installs them";
  std::vector<Made> made;
  auto csl = csl_json_for(sheet_of_every_type(made), std::nullopt, "2026-12-14");
  ASSERT_TRUE(csl.ok()) << csl.error().message;
  // The CSL ids are the citation keys; map them back through the titles they carry.
  auto items = core::json::parse(*csl);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->items().size(), made.size());
  std::map<std::string, const Made*> made_of;
  for (const auto& item : items->items()) {
    const std::string title(item.get("title").as_string().value_or(""));
    // The map points into `made`, which must not grow or move from here on. Titles are compared
    // whole, since "Moss Study Number 1" is also the start of "Moss Study Number 10".
    for (const auto& m : made)
      if (m.title == title) made_of[std::string(item.get("id").as_string().value_or(""))] = &m;
  }
  // Two items sharing an id, or a title changed by the export, would leave the map smaller than
  // the list.
  ASSERT_EQ(made_of.size(), made.size());

  const fs::path file = write_temp("csl_items", *csl);
  // Errors are joined to the output, so a complaint from node becomes a line that does not parse
  // and is shown by the assertion in the loop.
  auto printed =
      command_output("node " + script.string() + " " + file.string() + " " + kStyles.string() + " " +
                     kLocales.string() + " apa chicago-author-date ieee modern-language-association 2>&1");
  // Removed before the assertions, because a failing ASSERT returns from the test at once.
  fs::remove(file);
  ASSERT_TRUE(printed);
  std::istringstream lines(*printed);
  std::string line;
  int styles = 0;
  while (std::getline(lines, line)) {
    auto answer = core::json::parse(line);
    ASSERT_TRUE(answer.ok()) << line;
    ++styles;
    const std::string style(answer->get("style").as_string().value_or(""));
    EXPECT_TRUE(answer->get("errors").items().empty()) << style << ": " << line;
    EXPECT_EQ(answer->get("entries").items().size(), made.size()) << style;
    for (const auto& entry : answer->get("entries").items()) {
      const std::string id(entry.get("id").as_string().value_or(""));
      // Both sides are lowered because styles change the case of titles; APA, for one, prints them
      // in sentence case.
      const std::string html = lower(std::string(entry.get("html").as_string().value_or("")));
      const Made& m = *made_of[id];
      EXPECT_NE(html.find(lower(m.title)), std::string::npos) << style << " " << m.type << ": " << html;
      // APA cites court cases and statutes by their names alone.
      if (style == "apa" && (m.type == "case" || m.type == "statute")) continue;
      EXPECT_NE(html.find(lower(m.family)), std::string::npos) << style << " " << m.type << ": " << html;
    }
  }
  // The loop checks only the lines it is given, so this count is what catches a script that
  // printed nothing or stopped after some of the styles.
  EXPECT_EQ(styles, 4) << *printed;
}

TEST(CitationPeers, Ris2xmlReadsEveryItemType) {
  // The shell prints the program's path and a newline when it finds it, so the ending is compared
  // rather than the whole path.
  if (!command_output("command -v ris2xml")->ends_with("ris2xml\n"))
    GTEST_SKIP() << "bibutils is not installed; scripts/setup installs it";
  std::vector<Made> made;
  auto ris = ris_for(sheet_of_every_type(made), std::nullopt, "2026-12-14");
  ASSERT_TRUE(ris.ok()) << ris.error().message;
  const fs::path file = write_temp("export.ris", *ris);
  auto mods = command_output("ris2xml " + file.string() + " 2>/dev/null");
  fs::remove(file);
  ASSERT_TRUE(mods);
  // The closing tag makes the match exact: without it "Number 1" would also be found inside
  // "Number 10".
  for (const auto& m : made)
    EXPECT_NE(mods->find("<title>" + m.title + "</title>"), std::string::npos) << m.type;
  for (const auto& m : made)
    EXPECT_NE(mods->find("<namePart type=\"family\">" + m.family + "</namePart>"), std::string::npos)
        << m.type;
  // This is the DOI of card 1, so the check relies on the first type in the core's table having a
  // DOI field.
  EXPECT_NE(mods->find("<identifier type=\"doi\">10.1000/moss.1</identifier>"), std::string::npos);
  EXPECT_NE(mods->find("<dateIssued>2020-05-01</dateIssued>"), std::string::npos) << mods->substr(0, 3000);
}

// A folder of its own for a peer's run, removed afterwards.
struct Scratch {
  // The name depends on the process alone, so only one Scratch may be alive at a time: a second
  // would share the folder, and the first to end would delete it for both. The destructor also
  // runs when an ASSERT leaves the test early.
  fs::path path = fs::temp_directory_path() / ("cite_peer_" + std::to_string(getpid()));
  Scratch() { fs::create_directories(path); }
  ~Scratch() { fs::remove_all(path); }
};

// The things whose entries the TeX programs read: a record of every type, then a title with a lone
// brace followed by more entries, which must all still be read.
std::vector<std::string> tex_entries(bool biblatex) {
  std::vector<Made> made;
  auto all = bibtex_entries(sheet_of_every_type(made), std::nullopt, biblatex, true);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a function
  // that returns one. A failed export therefore goes on as an empty list.
  EXPECT_TRUE(all.ok());
  std::vector<std::string> entries = all.ok() ? *all : std::vector<std::string>{};
  auto braced =
      bibtex_entries(R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B9", "created": "2025-03-14T09:26:53Z",
    "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200.0, 800.0],
    "strokes": [], "groupParents": [], "pins": [], "threads": [], "images": [
    {"id": "00000000-0000-4000-8000-000000000101", "frame": [[0.0, 0.0], [1.0, 1.0]], "title": "A {lone brace",
     "link": "https://example.org/{a}"},
    {"id": "00000000-0000-4000-8000-000000000102", "frame": [[0.0, 0.0], [1.0, 1.0]], "title": "Zz after it",
     "link": "https://example.org/b"}]})",
                     std::nullopt, biblatex, true);
  EXPECT_TRUE(braced.ok());
  if (braced.ok()) entries.insert(entries.end(), braced->begin(), braced->end());
  return entries;
}

std::string joined(const std::vector<std::string>& entries) {
  std::string out;
  // The blank line keeps an entry's opening "@" at the start of a line, whatever the entry before
  // it ends with.
  for (const auto& e : entries) out += e + "\n\n";
  return out;
}

TEST(CitationPeers, BibtexReadsEveryEntry) {
  if (!command_output("command -v bibtex")->ends_with("bibtex\n") ||
      !command_output("kpsewhich plain.bst 2>/dev/null")->ends_with("plain.bst\n"))
    GTEST_SKIP() << "bibtex is not installed; scripts/peer-check installs it";
  Scratch dir;
  const auto entries = tex_entries(false);
  std::ofstream(dir.path / "refs.bib", std::ios::binary) << joined(entries);
  // A handwritten .aux file stands in for a LaTeX run: the citation of * asks for every entry of
  // refs.bib, set in the plain style.
  std::ofstream(dir.path / "t.aux") << "\\citation{*}\n\\bibdata{refs}\n\\bibstyle{plain}\n";
  auto printed = command_output("cd " + dir.path.string() + " && bibtex t 2>&1");
  ASSERT_TRUE(printed);
  // BibTeX closes its run with a count of error messages when there were some. Warnings do not
  // fail the test, as the records lack fields that the plain style asks for.
  EXPECT_EQ(printed->find("error message"), std::string::npos) << *printed;
  std::ifstream bbl(dir.path / "t.bbl");
  std::string text((std::istreambuf_iterator<char>(bbl)), std::istreambuf_iterator<char>());
  size_t items = 0;
  // Each entry read gives one \bibitem. Stepping one past a match keeps the search from finding it
  // again.
  for (size_t at = 0; (at = text.find("\\bibitem", at)) != std::string::npos; ++at) ++items;
  EXPECT_EQ(items, entries.size()) << *printed;
}

TEST(CitationPeers, BiberValidatesTheBiblatexEntries) {
  if (!command_output("command -v biber")->ends_with("biber\n"))
    GTEST_SKIP() << "biber is not installed; scripts/peer-check installs it";
  Scratch dir;
  const auto entries = tex_entries(true);
  std::ofstream(dir.path / "refs.bib", std::ios::binary) << joined(entries);
  // Tool mode lets biber read a .bib file on its own, without a document's control file, and the
  // validation makes it warn about fields that its data model does not give a type.
  auto printed = command_output("cd " + dir.path.string() +
                                " && biber --tool --validate-datamodel --output-file=out.bib refs.bib 2>&1");
  ASSERT_TRUE(printed);
  EXPECT_EQ(printed->find("ERROR"), std::string::npos) << *printed;
  // Its data model gives these entry types no fields, patents no pages, and knows no "rights":
  // warnings about them are the model's, not ours. The records here hold only a title, date, DOI
  // and pages, so mandatory fields such as a journal's title are missing by design.
  const std::vector<std::string> known = {"jurisdiction",
                                          "legislation",
                                          "movie",
                                          "audio",
                                          "video",
                                          "letter",
                                          "artwork",
                                          "standard",
                                          "rights",
                                          "entrytype 'patent'",
                                          "Missing mandatory field"};
  std::istringstream lines(*printed);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("WARN")) continue;
    bool listed = false;
    // A warning is accepted when one of the known texts occurs anywhere in it, so a short word
    // added to the list excuses every warning that contains it.
    for (const auto& word : known) listed = listed || line.find(word) != std::string::npos;
    EXPECT_TRUE(listed) << line;
  }
  std::ifstream out(dir.path / "out.bib");
  std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  size_t read = 0;
  // Counts the entries that start a line after the first; the one that may open the file has no
  // newline before it and is added below. Two entries from the first byte on give 1 + 1 = 2.
  for (size_t at = 0; (at = text.find("\n@", at)) != std::string::npos; ++at) ++read;
  EXPECT_EQ(read + (text.starts_with("@") ? 1 : 0), entries.size()) << *printed;
}

// One small entry per way real bibliographies lost text: a command before "{}", a name part
// holding "and" or a comma, a sort key in the year, a font switch, a control space, a control word
// ending in a blank inside a name, a date range, a lone brace, and keys differing only in case.
constexpr std::string_view kFindings = R"(@book{TIB,
  title = {Where to find \TeX{} file descriptions},
  author = {John {Smith and Sons}},
  publisher = {TUG},
  year = {{\noopsort{1985a}}1985}
}
@book{Tib,
  title = {{\em Emphasis} and a control\ space},
  author = {Hans Gro\ss e and Doe, Jr, Jane},
  publisher = {TUG},
  date = {1984/1986}
}
@misc{brace,
  title = {A \textbraceleft{} left},
  author = {{Barnes, Noble and Co}},
  year = {2001}
}
)";

// The findings read as references and placed on a sheet as cards carrying their records.
std::string sheet_of_findings() {
  auto read = read_references(kFindings);
  EXPECT_TRUE(read);
  std::string images;
  int n = 0;
  // When the reading failed the loop runs over an empty list, and the count after it fails as
  // well.
  for (const auto& reference : read ? read->references : std::vector<ReadReference>{}) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++n);
    images +=
        std::string(images.empty() ? "" : ",") + R"({"id": ")" + id +
        R"(", "frame": [[0.0, 0.0], [1.0, 1.0]], "card": {"kind": "paper", "size": "card", "title": ")" +
        reference.key + R"(", "site": "", "record": )" + reference.record + "}}";
  }
  // All three must arrive: TIB and Tib differ only in case and may not be taken for one entry.
  EXPECT_EQ(n, 3);
  return R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B9", "created": "2025-03-14T09:26:53Z",
    "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200.0, 800.0],
    "strokes": [], "groupParents": [], "pins": [], "threads": [], "images": [)" +
         images + "]}";
}

// What a peer script of the core's tests prints for a file.
core::json::Value peer_of(const std::string& mode, const fs::path& file) {
  const fs::path script = fs::path(VOVA_SOURCE_DIR) / "core/tests/cite/peers.py";
  auto printed = command_output("/usr/bin/python3 " + script.string() + " " + mode + " " + file.string());
  // A script that fails or prints no JSON gives a null value, which the callers' checks on size
  // and kind then report.
  auto value = core::json::parse(printed.value_or(""));
  return value.ok() ? *value : core::json::Value();
}

TEST(CitationPeers, FindingsSurviveEveryExport) {
  const std::string sheet = sheet_of_findings();
  // CSL JSON keeps the range as two dates; RIS gives its first year.
  auto csl = csl_json_for(sheet, std::nullopt, "2026-12-14");
  ASSERT_TRUE(csl.ok()) << csl.error().message;
  auto items = core::json::parse(*csl);
  ASSERT_TRUE(items.ok());
  std::map<std::string, std::string> issued;
  for (const auto& item : items->items()) {
    // The dates are kept as compact JSON under each title, so one string comparison covers both
    // their nesting and their numbers.
    issued[std::string(item.get("title").as_string().value_or(""))] =
        core::json::to_text(item.get("issued"), core::json::Layout::Compact);
  }
  // The date 1984/1986 must stay two dates. In the next check the sort key 1985a in front of the
  // year must vanish and leave 1985 alone.
  EXPECT_EQ(issued["Emphasis and a control space"], R"({"date-parts":[[1984],[1986]]})") << *csl;
  EXPECT_EQ(issued["Where to find TeX file descriptions"], R"({"date-parts":[[1985]]})") << *csl;
  EXPECT_NE(issued.find("A { left"), issued.end()) << *csl;
  auto ris = ris_for(sheet, std::nullopt, "2026-12-14");
  ASSERT_TRUE(ris.ok());
  EXPECT_NE(ris->find("PY  - 1984\n"), std::string::npos) << *ris;
  // A RIS date has places for year, month, day and other text, divided by slashes; with only a
  // year known, the three slashes remain.
  EXPECT_NE(ris->find("DA  - 1984///\n"), std::string::npos) << *ris;
  // In "Gro\ss e" the blank only ends the control word, so the name is "Große" and not "Groß e".
  EXPECT_NE(ris->find("AU  - Große, Hans\n"), std::string::npos) << *ris;

  // The CSL and RIS checks have already run by now, so a skip here gives up only the BibTeX and
  // BibLaTeX part.
  if (!command_output("/usr/bin/python3 -c 'import bibtexparser, pybtex' 2>/dev/null && echo yes")
           ->starts_with("yes"))
    GTEST_SKIP() << "python3-bibtexparser or python3-pybtex is not installed; scripts/setup installs them";
  for (const bool biblatex : {false, true}) {
    auto entries = bibtex_entries(sheet, std::nullopt, biblatex, false);
    ASSERT_TRUE(entries.ok());
    Scratch dir;
    std::ofstream(dir.path / "refs.bib", std::ios::binary) << joined(*entries);
    const auto read = peer_of("entries", dir.path / "refs.bib");
    // Has to hold before the map below is filled with pointers to these items, which stay valid
    // because `read` is const and lives to the end of the pass.
    ASSERT_EQ(read.items().size(), 3u) << joined(*entries);
    std::map<std::string, const core::json::Value*> by_title;
    std::set<std::string> keys;
    for (const auto& entry : read.items()) {
      // BibTeX takes keys that differ only in case for the same key, so the lowered keys must
      // still be three.
      keys.insert(lower(std::string(entry.get("ID").as_string().value_or(""))));
      // The exported titles carry TeX markup; reduced to plain text, they give both dialects the
      // same lookup names.
      by_title[bibtex_plain_text(entry.get("title").as_string().value_or(""))] = &entry;
    }
    EXPECT_EQ(keys.size(), 3u) << "keys that differ only in case: " << joined(*entries);
    // A missing entry gives a text that no check expects, while a missing field gives an empty
    // string; the 2001 check below depends on that.
    const auto field = [&](const std::string& title, const char* name) {
      const auto found = by_title.find(title);
      return found == by_title.end() ? std::string("(no entry)")
                                     : std::string(found->second->get(name).as_string().value_or(""));
    };
    // BibLaTeX has a date field that takes the whole range, whereas plain BibTeX has only a year
    // and gets the first one.
    if (biblatex) {
      EXPECT_EQ(field("Emphasis and a control space", "date"), "1984/1986");
      EXPECT_EQ(field("Where to find TeX file descriptions", "date"), "1985");
    } else {
      EXPECT_EQ(field("Emphasis and a control space", "year"), "1984");
      EXPECT_EQ(field("Where to find TeX file descriptions", "year"), "1985");
    }
    // The year may stand in either field but not in both: one of them gives "2001" and the other
    // adds nothing, while both would give "20012001".
    EXPECT_EQ(field("A { left", "year") + field("A { left", "date"), "2001");
    // Every person read back whole, in BibTeX's own splitting.
    const auto people = peer_of("people", dir.path / "refs.bib");
    std::string names;
    ASSERT_TRUE(people.if_object());
    for (const auto& [key, roles] : *people.if_object()) {
      for (const auto& person : roles.get("author").items())
        names += std::string(person.as_string().value_or("")) + "; ";
    }
    // The people come in the order of the entries' keys, so the joined text is not compared
    // directly. Its length must equal that of the four expected names, and each must occur in it,
    // which leaves no room for an extra or broken name.
    EXPECT_EQ(names.size(),
              std::string("John {Smith and Sons}; Hans Große; Jane Doe Jr; {Barnes, Noble and Co}; ").size())
        << names;
    for (const char* name :
         {"John {Smith and Sons}; ", "Hans Große; ", "Jane Doe Jr; ", "{Barnes, Noble and Co}; "})
      EXPECT_NE(names.find(name), std::string::npos) << name << " in " << names;
  }
}

TEST(CitationPeers, BibtexAndBiberReadTheFindingsWhole) {
  const std::string sheet = sheet_of_findings();
  // A missing bibtex only passes over this block, so that biber still gets its turn below.
  if (command_output("command -v bibtex")->ends_with("bibtex\n") &&
      command_output("kpsewhich plain.bst 2>/dev/null")->ends_with("plain.bst\n")) {
    Scratch dir;
    auto entries = bibtex_entries(sheet, std::nullopt, false, false);
    ASSERT_TRUE(entries.ok());
    std::ofstream(dir.path / "refs.bib", std::ios::binary) << joined(*entries);
    std::ofstream(dir.path / "t.aux") << "\\citation{*}\n\\bibdata{refs}\n\\bibstyle{plain}\n";
    auto printed = command_output("cd " + dir.path.string() + " && bibtex t 2>&1");
    ASSERT_TRUE(printed);
    // BibTeX reports "Repeated entry" for keys equal but for their case, and "Too many commas" for
    // a name it cannot split, the risk with an unprotected company name.
    EXPECT_EQ(printed->find("Repeated entry"), std::string::npos) << *printed;
    EXPECT_EQ(printed->find("Too many commas"), std::string::npos) << *printed;
    std::ifstream bbl(dir.path / "t.bbl");
    std::string text((std::istreambuf_iterator<char>(bbl)), std::istreambuf_iterator<char>());
    size_t items = 0;
    for (size_t at = 0; (at = text.find("\\bibitem", at)) != std::string::npos; ++at) ++items;
    EXPECT_EQ(items, 3u) << text;
    EXPECT_NE(text.find("1985"), std::string::npos) << text;
  }
  if (!command_output("command -v biber")->ends_with("biber\n"))
    GTEST_SKIP() << "biber is not installed; scripts/peer-check installs it";
  Scratch dir;
  auto entries = bibtex_entries(sheet, std::nullopt, true, false);
  ASSERT_TRUE(entries.ok());
  std::ofstream(dir.path / "refs.bib", std::ios::binary) << joined(*entries);
  auto printed =
      command_output("cd " + dir.path.string() + " && biber --tool --output-file=out.bib refs.bib 2>&1");
  ASSERT_TRUE(printed);
  EXPECT_EQ(printed->find("ERROR"), std::string::npos) << *printed;
  // Without its first letter the word matches both "Skipping" and "skipping".
  EXPECT_EQ(printed->find("kipping"), std::string::npos) << *printed;
  // Biber warns of overwriting when an entry gives both a date and a year, so this shows that the
  // export writes only one of them.
  EXPECT_EQ(printed->find("Overwriting field"), std::string::npos) << *printed;
  std::ifstream out(dir.path / "out.bib");
  std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  // The range has to survive being parsed and written out again by biber, not merely stand in the
  // file it was given.
  EXPECT_NE(text.find("1984/1986"), std::string::npos) << text;
}

}  // namespace citation_peers_test
}  // namespace service
