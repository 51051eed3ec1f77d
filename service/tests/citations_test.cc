// The interface's citation functions reach the core's readers and labels.
#include <gtest/gtest.h>

#include "service/citations.h"

namespace service {
namespace citations_test {

// The input holds two @ blocks, but the @string one only defines the macro j, so a single entry
// comes back. The reader lowercases the entry kind ("Article" gives "article") and leaves the TeX
// in its values; turning that into readable text is a separate step, done by bibtex_plain_text.
TEST(Citations, BibtexEntriesAndPlainText) {
  const auto entries =
      bib_text_entries("@string{j = {Jour}}\n@Article{k, title = {Caf\\'e}, journal = j # { X}}");
  // An ASSERT, because the lines below index entries[0] and would read past the end of an empty
  // vector.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, "article");
  EXPECT_EQ(entries[0].key, "k");
  EXPECT_EQ(*entries[0].raw("title"), "Caf\\'e");
  // The value is joined from two pieces: j expands to "Jour", then # appends the braced " X". The
  // space inside the braces survives, which gives "Jour X".
  EXPECT_EQ(*entries[0].raw("journal"), "Jour X");
  EXPECT_EQ(bibtex_plain_text(*entries[0].raw("title")), "Café");
  EXPECT_TRUE(bib_text_entries("no entries").empty());
}

// Date parts come back as year, month, day whatever their order in the text, so "15 Mar. 2020"
// gives 2020, 3, 15. Text without a date gives nullopt rather than an empty vector.
TEST(Citations, DatesAndLinks) {
  EXPECT_EQ(date_parts("15 Mar. 2020"), (std::vector<int32_t>{2020, 3, 15}));
  EXPECT_EQ(date_parts("n.d."), std::nullopt);
  // The full stop that ends the sentence isn't part of the DOI and is left out of the link.
  EXPECT_EQ(citation_links_in_one("doi:10.1000/xyz."),
            (std::vector<std::string>{"https://doi.org/10.1000/xyz"}));
  // The version suffix goes too: 2101.01234v2 links to the paper itself, 2101.01234.
  EXPECT_EQ(citation_links("Lee (2020). A paper. arXiv:2101.01234v2"),
            (std::vector<std::string>{"https://arxiv.org/abs/2101.01234"}));
  EXPECT_EQ(citation_links("word"), std::nullopt);
}

// "fooBar" shows the fallback for an unknown name: split at the capital and capitalise. The other
// three can't come from that rule, which would give "Tv Broadcast", "Access Date" and "Attorney
// Agent", so they pin labels that are set by hand.
TEST(Citations, Labels) {
  EXPECT_EQ(zotero_type_name("tvBroadcast"), "TV Broadcast");
  EXPECT_EQ(zotero_type_name("fooBar"), "Foo Bar");
  EXPECT_EQ(zotero_label("accessDate"), "Accessed");
  EXPECT_EQ(zotero_role_label("attorneyAgent"), "Attorney/Agent");
}

TEST(Citations, BibtexForms) {
  EXPECT_EQ(bibtex_escape("A&B"), "A\\&B");
  // BibTeX styles may lowercase a title after its first word. "Learning" is therefore braced to
  // keep its capital, while "Deep" needs no braces.
  EXPECT_EQ(bibtex_protect("Deep Learning", false), "Deep {Learning}");
  // The key is the family name, the year and the first title word that counts, all in lowercase:
  // "Doe", "2021" and "Art", since the leading "The" is passed over.
  EXPECT_EQ(bibtex_key({"Jane Doe"}, "2021", "The Art"), "doe2021art");
  auto authors =
      bibtex_authors(R"({"kind":"paper","size":"card","title":"T","site":"s","byline":"A and B"})");
  ASSERT_TRUE(authors.ok());
  EXPECT_EQ(*authors, (std::vector<std::string>{"A", "B"}));
  // A card without its required fields is an error that names a missing field, not an empty author
  // list. The test searches inside the message, so the text around that phrase may change.
  auto bad = bibtex_authors(R"({"kind":"paper"})");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("missing field `size`"), std::string::npos) << bad.error().message;
}

// The whole record is compared, so the spacing counts: a two-letter tag, two spaces, a hyphen and
// a space. The closing ER line keeps its trailing space although it has no value.
TEST(Citations, RisRecord) {
  auto ris = ris_record(R"({"type":"book","fields":{"title":"T"}})", "k");
  ASSERT_TRUE(ris.ok());
  EXPECT_EQ(*ris, "TY  - BOOK\nTI  - T\nID  - k\nER  - \n");
  // Leaving out the key is allowed, as it is optional; what fails here is the record, which has no
  // "fields".
  auto bad = ris_record(R"({"type":"book"})", std::nullopt);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("missing field `fields`"), std::string::npos);
}

}  // namespace citations_test
}  // namespace service

namespace service {
namespace citations_test {

// A book whose one person is an editor becomes a "collection". The fields are compared as a
// vector, so their order is part of the result: title, editor, date, url.
TEST(Citations, BibRecordFor) {
  const auto made = bib_record_for(
      R"({"type": "book", "fields": {"title": "A Book", "date": "2021-03-05"},
          "people": [{"role": "editor", "family": "Ed", "given": "Ann"}]})",
      "https://x.org/{a}", true, false);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->kind, "collection");
  // Braces delimit BibTeX values, so those in the link are percent-encoded: {a} becomes %7Ba%7D.
  // The editor's name is written family first.
  EXPECT_EQ(made->fields, (std::vector<BibField>{{"title", "A Book"},
                                                 {"editor", "Ed, Ann"},
                                                 {"date", "2021-03-05"},
                                                 {"url", "https://x.org/%7Ba%7D"}}));
  // A lone "[" is not complete JSON, so the call fails before any record can be built.
  EXPECT_FALSE(bib_record_for("[", std::nullopt, false, false).ok());
}

// read_references works out the format from the text itself, and the comment line before the first
// entry doesn't hinder it. The eprint is taken as an arXiv number here, where archiveprefix says
// arXiv.
TEST(Citations, ReadReferences) {
  const auto bib =
      read_references("% comment\n@article{k1, title = {T}, eprint = {2101.01234}, archiveprefix = {arXiv}}");
  ASSERT_TRUE(bib);
  EXPECT_EQ(bib->format, "BibTeX");
  ASSERT_EQ(bib->references.size(), 1u);
  EXPECT_EQ(bib->references[0].key, "k1");
  EXPECT_EQ(bib->references[0].arxiv, "2101.01234");
  // Just the start of the JSON is compared: the BibTeX kind "article" has to map to the type
  // journalArticle, and the rest of the record is left open.
  EXPECT_TRUE(bib->references[0].record.starts_with(R"({"type":"journalArticle")"))
      << bib->references[0].record;

  // The text opens with a UTF-8 byte order mark and blank lines, which must not hide the first TY
  // tag. It holds two records, but the first has nothing between TY and ER and is dropped, so one
  // reference is left.
  const auto ris =
      read_references("\xEF\xBB\xBF\n\nTY  - JOUR\nER  - \n\nTY  - BOOK\nTI  - B\nID  - b1\nER  - \n");
  ASSERT_TRUE(ris);
  EXPECT_EQ(ris->format, "RIS");
  ASSERT_EQ(ris->references.size(), 1u);
  EXPECT_EQ(ris->references[0].key, "b1");
  EXPECT_EQ(ris->references[0].venue, std::nullopt);
  EXPECT_FALSE(read_references("plain prose"));
  // The tag needs its exact spacing. "TY-JOUR" isn't read as RIS, and nothing else matches, so
  // there is no result.
  EXPECT_FALSE(read_references("TY-JOUR\nER  - \n"));

  const auto records = ris_records("TY  - BOOK\nTI  - B\nER  - \n");
  ASSERT_EQ(records.size(), 1u);
  // A record without an ID line still makes a reference, with an empty key; a record with no lines
  // at all makes none.
  EXPECT_EQ(reference_from_ris_lines(records[0])->key, "");
  EXPECT_FALSE(reference_from_ris_lines({}));
  EXPECT_EQ(read_bib_entry(bib_text_entries("@book{b, title = {X}}")[0])->key, "b");
  // The braces mark ACME as one whole name, and "and" parts it from Jane Doe. The role given by
  // the caller ends up on the person.
  const auto people = bib_people("Doe, Jane and {ACME}", "editor");
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[1].role, "editor");
}

// The output is compared as a whole string, so key order matters: sorted by character code, with
// capitals first, hence URL before id. The id comes from the second argument, not from the record.
TEST(Citations, CslOfRecord) {
  EXPECT_EQ(*csl_of_record(R"({"type": "webpage", "fields": {"title": "T", "url": "u"}})", "k1"),
            R"({"URL":"u","id":"k1","title":"T","type":"webpage"})");
  EXPECT_FALSE(csl_of_record("nope", "k").ok());
}

TEST(Citations, BibtexEntriesOfSheet) {
  const std::string sheet =
      R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B9", "created": "2025-03-14T09:26:53Z",
    "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200.0, 800.0],
    "strokes": [], "groupParents": [], "pins": [], "threads": [], "images": [
    {"id": "00000000-0000-4000-8000-000000000001", "frame": [[0.0, 0.0], [1.0, 1.0]], "title": "Zeta",
     "link": "https://example.org/z"},
    {"id": "00000000-0000-4000-8000-000000000002", "frame": [[0.0, 0.0], [1.0, 1.0]], "title": "Alpha",
     "link": "https://example.org/a"},
    {"id": "00000000-0000-4000-8000-000000000003", "frame": [[0.0, 0.0], [1.0, 1.0]], "title": "Again",
     "link": "https://www.example.org/a/"}]})";
  // With nullopt for the choice the whole sheet is taken. Three things give two entries, in
  // alphabetical order: "Again" is a duplicate of "Alpha", and the earlier of the two stands.
  const auto all = bibtex_entries(sheet, std::nullopt, false, false);
  ASSERT_TRUE(all.ok()) << all.error().message;
  EXPECT_EQ(*all,
            (std::vector<std::string>{"@misc{alpha,\n  title = {Alpha},\n  url = {https://example.org/a}\n}",
                                      "@misc{zeta,\n  title = {Zeta},\n  url = {https://example.org/z}\n}"}));
  // A string that isn't an id is passed over here instead of failing the call. The third thing,
  // dropped above as a duplicate, does give an entry when it is the one chosen.
  const auto chosen = bibtex_entries(
      sheet, std::vector<std::string>{"no id", "00000000-0000-4000-8000-000000000003"}, true, false);
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(chosen->size(), 1u);
  // A choice that matches nothing gives an empty list, unlike nullopt, which means everything.
  // Mixing up the two would export a whole sheet by mistake.
  EXPECT_TRUE(bibtex_entries(sheet, std::vector<std::string>{"no id"}, false, false)->empty());
  EXPECT_FALSE(bibtex_entries("{}", std::nullopt, false, false).ok());
}

// Three outcomes are kept apart: a bad sheet or malformed id is an error, a well-formed id that
// isn't on the sheet is a success with nothing in it, and a known id gives an answer.
TEST(Citations, GuessedTypesAndRecordsOfAThing) {
  const std::string sheet =
      R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B9", "created": "2025-03-14T09:26:53Z",
    "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200.0, 800.0],
    "strokes": [], "groupParents": [], "pins": [], "threads": [], "images": [
    {"id": "00000000-0000-4000-8000-000000000001", "frame": [[0.0, 0.0], [1.0, 1.0]], "title": "Moss",
     "link": "https://en.wikipedia.org/wiki/Moss"}]})";
  const std::string thing = "00000000-0000-4000-8000-000000000001";
  EXPECT_EQ(zotero_type_for_link("https://en.wikipedia.org/wiki/Moss"), "encyclopediaArticle");

  auto types = item_types_for(sheet, thing);
  ASSERT_TRUE(types.ok()) << types.error().message;
  ASSERT_FALSE(types->empty());
  // The type guessed from the link leads the list, so a caller can offer the first item as the
  // default.
  EXPECT_EQ(types->front(), "encyclopediaArticle");
  EXPECT_TRUE(item_types_for(sheet, "00000000-0000-4000-8000-000000000009")->empty());
  auto bad = item_types_for(sheet, "moss");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "moss isn't an id");
  EXPECT_FALSE(item_types_for("{", thing).ok());

  // The given type overrides the one guessed from the link, so this Wikipedia page is recorded as
  // a webpage. The date is passed in and ends up as accessDate, which keeps the result independent
  // of the clock.
  auto record = zotero_record(sheet, thing, std::string_view("webpage"), "2026-12-14");
  ASSERT_TRUE(record.ok()) << record.error().message;
  // The result wraps an optional: the outer layer reports failure, the inner one says whether
  // there is a record. That is why the JSON is read with two stars below.
  ASSERT_TRUE(*record);
  auto read = core::cite::Record::from_json(**record);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->type, "webpage");
  EXPECT_EQ(read->field("title"), "Moss");
  EXPECT_EQ(read->field("url"), "https://en.wikipedia.org/wiki/Moss");
  EXPECT_EQ(read->field("accessDate"), "2026-12-14");
  // An unknown type isn't an error; the call succeeds and holds no record.
  EXPECT_EQ(*zotero_record(sheet, thing, std::string_view("noSuchType"), "2026-12-14"), std::nullopt);
}

// Two things share one link, so counting, listing and exporting must all treat them as one source,
// with the first thing's title.
TEST(Citations, ChosenSourcesAsCslJsonAndRis) {
  const std::string sheet =
      R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B9", "created": "2025-03-14T09:26:53Z",
    "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200.0, 800.0],
    "strokes": [], "groupParents": [], "pins": [], "threads": [], "images": [
    {"id": "00000000-0000-4000-8000-000000000001", "frame": [[0.0, 0.0], [1.0, 1.0]], "title": "Moss",
     "link": "https://en.wikipedia.org/wiki/Moss"},
    {"id": "00000000-0000-4000-8000-000000000002", "frame": [[0.0, 0.0], [1.0, 1.0]], "title": "Moss again",
     "link": "https://en.wikipedia.org/wiki/Moss"}]})";
  EXPECT_EQ(*source_count(sheet, std::nullopt, "2026-12-14"), 1u);
  EXPECT_EQ(*source_count(sheet, std::vector<std::string>{"nope"}, "2026-12-14"), 0u);
  auto sources = cited_sources(sheet, std::nullopt, "2026-12-14");
  ASSERT_TRUE(sources.ok());
  ASSERT_EQ(sources->size(), 1u);
  EXPECT_NE(sources->front().record.find("encyclopediaArticle"), std::string::npos);
  auto csl = csl_json_for(sheet, std::nullopt, "2026-12-14");
  ASSERT_TRUE(csl.ok());
  // The search text includes the closing quote, so "Moss again" would not match. It also includes
  // the spaces around the colon and so depends on how the JSON is laid out.
  EXPECT_NE(csl->find("\"title\" : \"Moss\""), std::string::npos) << *csl;
  // An empty choice still gives a valid JSON document, an empty array, where nullopt would take
  // the whole sheet.
  EXPECT_EQ(*csl_json_for(sheet, std::vector<std::string>{}, "2026-12-14"), "[\n\n]\n");
  auto ris = ris_for(sheet, std::nullopt, "2026-12-14");
  ASSERT_TRUE(ris.ok());
  EXPECT_NE(ris->find("TI  - Moss"), std::string::npos) << *ris;
  EXPECT_FALSE(ris_for("{", std::nullopt, "2026-12-14").ok());
}

TEST(Citations, ConnectorItemsAndExportedSources) {
  const std::string sheet =
      R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B9", "created": "2025-03-14T09:26:53Z",
    "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200.0, 800.0],
    "strokes": [], "groupParents": [], "pins": [], "threads": [], "images": [
    {"id": "00000000-0000-4000-8000-000000000001", "frame": [[0.0, 0.0], [1.0, 1.0]], "title": "Moss",
     "link": "https://en.wikipedia.org/wiki/Moss"}]})";
  const std::string thing = "00000000-0000-4000-8000-000000000001";
  // Without a type the item takes the one guessed from the link; without a sheet link and title it
  // is built from the thing alone.
  auto plain = zotero_item_for(sheet, thing, std::nullopt, std::nullopt, std::nullopt, "2026-12-14");
  ASSERT_TRUE(plain.ok()) << plain.error().message;
  ASSERT_TRUE(*plain);
  EXPECT_NE((*plain)->find(R"("itemType":"encyclopediaArticle")"), std::string::npos) << **plain;
  // Passing the sheet's link and title adds a note to the item, in which the title becomes the
  // text of an anchor.
  auto sent =
      zotero_item_for(sheet, thing, std::string_view("webpage"), std::string_view("vovadavare://open?s=1"),
                      std::string_view("Trip"), "2026-12-14");
  ASSERT_TRUE(sent.ok() && *sent);
  EXPECT_NE((*sent)->find(R"(">Trip</a> in Vovadavare</p>)"), std::string::npos) << **sent;
  // An id that isn't on the sheet succeeds with nothing, while "x", which can't be parsed as an
  // id, is an error.
  EXPECT_EQ(*zotero_item_for(sheet, "00000000-0000-4000-8000-000000000009", std::nullopt, std::nullopt,
                             std::nullopt, "2026-12-14"),
            std::nullopt);
  EXPECT_EQ(zotero_item_for(sheet, "x", std::nullopt, std::nullopt, std::nullopt, "").error().message,
            "x isn't an id");

  auto rows = export_sources(sheet, "2026-12-14");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().title, "Moss");
  EXPECT_EQ(rows->front().under, "en.wikipedia.org");
  EXPECT_FALSE(export_sources("[", "").ok());
}

// In this raw string \n is a JSON escape, so "extra" holds three lines once parsed: the link back
// to a sheet, the citation key and a free line. record_read takes origin and citation_key from the
// first two.
TEST(Citations, RecordsShownLinkedAndReadFromZotero) {
  const std::string record =
      R"({"type": "journalArticle", "fields": {"title": "Moss", "publicationTitle": "Bryology", "date": "2020-04",
          "extra": "Vovadavare: vovadavare://open?sheet=A\nCitation Key: moss20\nkept"},
          "people": [{"role": "author", "given": "Ann", "family": "Lee"}, {"role": "editor", "name": "Ed"}]})";
  auto read = record_read(record);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->display_title, "Moss");
  EXPECT_EQ(read->type_name, "Journal Article");
  // The year is cut from the longer date "2020-04".
  EXPECT_EQ(read->year, "2020");
  EXPECT_EQ(read->venue, "Bryology");
  EXPECT_EQ(read->citation_key, "moss20");
  EXPECT_EQ(read->origin, "vovadavare://open?sheet=A");
  // Makers and editors are separate lists: Ann Lee is the one maker, and Ed doesn't appear among
  // them.
  ASSERT_EQ(read->makers.size(), 1u);
  EXPECT_EQ(read->makers[0].family, "Lee");
  ASSERT_EQ(read->editors.size(), 1u);
  EXPECT_FALSE(record_read("{").ok());

  // The link line goes last, or away; the other lines keep their order.
  auto linked = record_with_link(record, std::string_view("vovadavare://open?sheet=B"));
  ASSERT_TRUE(linked.ok());
  auto relinked = core::cite::Record::from_json(*linked);
  ASSERT_TRUE(relinked.ok());
  // The old link with sheet=A stood first. It is removed, not kept beside the new one, and the
  // link with sheet=B is added at the end, so linking again doesn't pile up lines.
  EXPECT_EQ(relinked->field("extra"), "Citation Key: moss20\nkept\nVovadavare: vovadavare://open?sheet=B");
  auto unlinked = core::cite::Record::from_json(*record_with_link(record, std::nullopt));
  EXPECT_EQ(unlinked->field("extra"), "Citation Key: moss20\nkept");

  // Zotero's JSON is flat and calls the type itemType; the record it becomes has the type under
  // "type" and can be read back by Record::from_json.
  auto zotero = record_from_zotero_json(R"({"itemType": "book", "title": "Mosses", "creators": []})");
  ASSERT_TRUE(zotero.ok());
  EXPECT_EQ(core::cite::Record::from_json(*zotero)->type, "book");
  EXPECT_FALSE(record_from_zotero_json("{").ok());
}

TEST(Citations, SourceIdsAndSentencesOfASheet) {
  // The four things are a card for another sheet, a file with no title or link, a vault note with
  // an obsidian link, and a web link whose card has a blank title.
  const std::string sheet =
      R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B9", "created": "2025-03-14T09:26:53Z",
    "modified": "2025-03-14T09:26:53Z", "canvasSize": [1200.0, 800.0],
    "strokes": [], "groupParents": [], "pins": [], "threads": [], "images": [
    {"id": "00000000-0000-4000-8000-000000000001", "frame": [[0.0, 0.0], [1.0, 1.0]],
     "card": {"kind": "sheet", "size": "card", "title": "Other sheet", "site": ""}, "link": "vovadavare://open?s=1"},
    {"id": "00000000-0000-4000-8000-000000000002", "frame": [[0.0, 0.0], [1.0, 1.0]], "file": "pictures/"},
    {"id": "00000000-0000-4000-8000-000000000003", "frame": [[0.0, 0.0], [1.0, 1.0]],
     "link": "obsidian://open?vault=V&file=N", "card": {"kind": "page", "size": "card", "title": "N", "site": ""}},
    {"id": "00000000-0000-4000-8000-000000000004", "frame": [[0.0, 0.0], [1.0, 1.0]], "title": "Map",
     "link": "https://example.org/map", "card": {"kind": "page", "size": "card", "title": " ", "site": ""}}]})";
  auto ids = sheet_source_ids(sheet);
  ASSERT_TRUE(ids.ok()) << ids.error().message;
  // The second and fourth things count as sources. The second has neither link nor title to be
  // known by, so its id falls back to "title:untitled".
  EXPECT_EQ(ids->size(), 2u);
  EXPECT_FALSE(ids->contains("00000000-0000-4000-8000-000000000001"));
  EXPECT_FALSE(ids->contains("00000000-0000-4000-8000-000000000003"));
  EXPECT_EQ(ids->at("00000000-0000-4000-8000-000000000002"), "title:untitled");
  auto sentences = sheet_quote_sentences(sheet);
  ASSERT_TRUE(sentences.ok());
  // The sentence map covers more than the id map does: it has the sheet card, which has no source
  // id.
  EXPECT_TRUE(sentences->contains("00000000-0000-4000-8000-000000000001"));
  EXPECT_FALSE(sheet_source_ids("nope").ok());

  // The sheet card and the vault note name no source; the rest come sorted, each once.
  auto quoted = quote_sentences(sheet, std::nullopt);
  ASSERT_TRUE(quoted.ok()) << quoted.error().message;
  // The fourth thing's sentence is its link alone: the card's title is blank, and the thing's own
  // title "Map" doesn't take its place.
  EXPECT_EQ(*quoted, (std::vector<std::string>{"https://example.org/map"}));
  EXPECT_EQ(*quote_sentences(sheet, std::vector<std::string>{"x", "y"}), std::vector<std::string>{});
  EXPECT_FALSE(quote_sentences("nope", std::nullopt).ok());
}

// The parts come in a fixed order: summary in curly quotes, a dash, then byline, title, site and
// link. Full stops part the byline, title and site, and the link ends the text without one.
TEST(Citations, QuoteTextOfACard) {
  const auto quoted = quote_text(
      R"({"kind": "quote", "size": "card", "title": "Notes", "site": "Example Press",
          "summary": "Small things matter", "byline": "A. Writer"})",
      "https://example.org/notes");
  ASSERT_TRUE(quoted.ok()) << quoted.error().message;
  EXPECT_EQ(*quoted, "“Small things matter” — A. Writer. Notes. Example Press. https://example.org/notes");
  // Empty parts leave no stray quotes, dashes or stops behind, and a link to Readwise's own review
  // page is left out, so just the title remains.
  EXPECT_EQ(*quote_text(R"({"kind": "link", "size": "card", "title": "Home", "site": ""})",
                        "https://readwise.io/bookreview/1"),
            "Home.");
  EXPECT_FALSE(quote_text(R"({"kind": "quote"})", std::nullopt).ok());
}

}  // namespace citations_test
}  // namespace service
