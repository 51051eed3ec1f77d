// Record fields and people as CSL variables. The first field visited wins a variable, so the
// visiting order (the type's own fields first) decides between fields that share one.
#include "core/cite/csl.h"

#include <algorithm>
#include <array>

#include "core/cite/dates.h"
#include "core/cite/item_types.h"
#include "core/cite/views.h"
#include "core/json/writer.h"

namespace core::cite::csl {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Several names may lead to one variable: of "series" and "seriesTitle" in one record, the one
// `item` visits first fills "collection-title". The length must match the number of rows, since
// missing rows would become empty pairs that an empty name matches.
constexpr std::array<Pair, 58> kFields = {{
    {"abstractNote", "abstract"},
    {"archive", "archive"},
    {"archiveLocation", "archive_location"},
    {"authority", "authority"},
    {"callNumber", "call-number"},
    {"applicationNumber", "call-number"},
    {"session", "chapter-number"},
    {"citationKey", "citation-key"},
    {"seriesNumber", "collection-number"},
    {"seriesTitle", "collection-title"},
    {"series", "collection-title"},
    {"publicationTitle", "container-title"},
    {"reporter", "container-title"},
    {"code", "container-title"},
    {"artworkSize", "dimensions"},
    {"runningTime", "dimensions"},
    {"DOI", "DOI"},
    {"edition", "edition"},
    {"eventPlace", "event-place"},
    {"meetingName", "event-title"},
    {"conferenceName", "event-title"},
    {"type", "genre"},
    {"programmingLanguage", "genre"},
    {"ISBN", "ISBN"},
    {"ISSN", "ISSN"},
    {"issue", "issue"},
    {"priorityNumbers", "issue"},
    {"journalAbbreviation", "journalAbbreviation"},
    {"language", "language"},
    {"numPages", "number-of-pages"},
    {"numberOfVolumes", "number-of-volumes"},
    {"originalPublisher", "original-publisher"},
    {"originalPlace", "original-publisher-place"},
    {"partNumber", "part-number"},
    {"partTitle", "part-title"},
    {"pages", "page"},
    {"PMID", "PMID"},
    {"PMCID", "PMCID"},
    {"publisher", "publisher"},
    {"place", "publisher-place"},
    {"history", "references"},
    {"references", "references"},
    {"scale", "scale"},
    {"section", "section"},
    {"committee", "section"},
    {"libraryCatalog", "source"},
    {"status", "status"},
    {"title", "title"},
    {"shortTitle", "title-short"},
    {"url", "URL"},
    {"versionNumber", "version"},
    {"volume", "volume"},
    {"codeNumber", "volume"},
    {"extra", "note"},
    {"rights", "license"},
    {"medium", "medium"},
    {"system", "medium"},
    {"number", "number"},
}};

// Looked up before `kFields`, so these values go through `date_value` and become objects instead
// of plain text.
constexpr std::array<Pair, 4> kDates = {{
    {"accessDate", "accessed"},
    {"date", "issued"},
    {"filingDate", "submitted"},
    {"originalDate", "original-date"},
}};

// Used only for people who are not written as "author" already. A role absent from this table
// leaves its person out of the item. Two roles may share a variable: "host" and "podcaster" end up
// in one list.
constexpr std::array<Pair, 24> kRoles = {{
    {"author", "author"},
    {"bookAuthor", "container-author"},
    {"chair", "chair"},
    {"castMember", "performer"},
    {"composer", "composer"},
    {"contributor", "contributor"},
    {"creator", "author"},
    {"director", "director"},
    {"editor", "editor"},
    {"executiveProducer", "executive-producer"},
    {"guest", "guest"},
    {"scriptwriter", "script-writer"},
    {"host", "host"},
    {"interviewer", "interviewer"},
    {"narrator", "narrator"},
    {"originalCreator", "original-author"},
    {"organizer", "organizer"},
    {"podcaster", "host"},
    {"producer", "producer"},
    {"recipient", "recipient"},
    {"reviewedAuthor", "reviewed-author"},
    {"seriesCreator", "series-creator"},
    {"seriesEditor", "collection-editor"},
    {"translator", "translator"},
}};

// The result views the constant table, not the argument, so it stays valid after `name` is gone.
template <size_t N>
std::optional<std::string_view> lookup(const std::array<Pair, N>& table, std::string_view name) {
  for (const auto& [from, to] : table) {
    if (from == name) return to;
  }
  return std::nullopt;
}

// The own name's entry, else the base field's.
template <size_t N>
std::optional<std::string_view> lookup(const std::array<Pair, N>& table, std::string_view own,
                                       std::string_view base) {
  if (auto v = lookup(table, own)) return v;
  return lookup(table, base);
}

// A value that can be read as a date gives "date-parts", otherwise "raw". The range "1984/1986"
// becomes [[1984],[1986]].
json::Value date_value(std::string_view variable, std::string_view value) {
  std::string_view read = value;
  if (variable == "accessed") {
    // The first ten characters, not bytes.
    size_t i = 0;
    // Each round takes one lead byte and the continuation bytes (top bits 10) after it, so the cut
    // never splits a character. "2024-05-01T10:00:00Z" is read as "2024-05-01".
    for (int n = 0; n < 10 && i < read.size(); ++n) {
      ++i;
      while (i < read.size() && (static_cast<unsigned char>(read[i]) & 0xC0) == 0x80) ++i;
    }
    read = read.substr(0, i);
  }
  json::Object out;
  if (auto parts = dates::parts(read)) {
    json::Array numbers;
    for (int32_t p : *parts) numbers.emplace_back(static_cast<int64_t>(p));
    // A list of dates, each itself a list of numbers, so a single date is wrapped as well:
    // "2020-03-15" gives [[2020,3,15]].
    json::Array spans{json::Value(std::move(numbers))};
    if (auto end = dates::range_end(read)) {
      json::Array last;
      for (int32_t p : *end) last.emplace_back(static_cast<int64_t>(p));
      spans.emplace_back(std::move(last));
    }
    out.set("date-parts", std::move(spans));
  } else {
    // The full value is kept here, not the shortened `read`.
    out.set("raw", std::string(value));
  }
  return out;
}

void indent(std::string& out, size_t depth) { out.append(2 * depth, ' '); }

}  // namespace

json::Value item(const Record& record, std::string_view key) {
  json::Object out;
  out.set("id", std::string(key));
  // A type outside the table is written as "document". It has no field order of its own, so its
  // fields are visited in the order of the record's map.
  const ItemType* type = item_type(record.type);
  out.set("type", type ? type->csl : std::string("document"));
  if (auto title = field(record, "title")) out.set("title", std::string(*title));

  std::vector<std::string_view> order;
  if (type) {
    for (const std::string& name : type->fields) {
      if (record.fields.contains(name)) order.push_back(name);
    }
  }
  // Adds the fields the type does not list, so that none of the record's fields goes unvisited.
  for (const auto& [name, value] : record.fields) {
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
  }
  for (std::string_view name : order) {
    const std::string base = base_field(name, record.type);
    // The title was set above; this also passes over fields that stand for the title under a
    // type's own name.
    if (base == "title") continue;
    // Needs no check for a missing entry, because only names found in the record were put in
    // `order`.
    const std::string_view value = record.fields.find(name)->second;
    if (auto date = lookup(kDates, name, base)) {
      out.set(std::string(*date), date_value(*date, value));
    } else if (auto variable = lookup(kFields, name, base)) {
      if (!out.contains(*variable)) out.set(std::string(*variable), std::string(value));
    }
  }

  const std::vector<const Person*> made_by = makers(record);
  const std::string first_role = primary_role(record.type);
  // Must bind by reference: `made_by` holds pointers into `record.people` and the test below
  // compares addresses, so a copy of the person would never match.
  for (const Person& p : record.people) {
    std::optional<std::string_view> variable;
    // Being a maker outweighs the role table, so a director among the makers is listed under
    // "author" and not under "director".
    if (p.role == first_role || std::find(made_by.begin(), made_by.end(), &p) != made_by.end()) {
      variable = "author";
    } else {
      variable = lookup(kRoles, p.role);
    }
    if (!variable) continue;
    json::Object person;
    // Without a family name the shown name is given whole as "literal", which CSL processors print
    // as it stands.
    if (!p.family || p.family->empty()) {
      person.set("literal", p.shown());
    } else {
      person.set("family", *p.family);
      if (p.given && !p.given->empty()) person.set("given", *p.given);
    }
    // The first person of a variable creates its list and later ones are appended, so the order of
    // people in the record is kept within each variable.
    json::Value* list = out.find(*variable);
    if (!list) {
      out.set(std::string(*variable), json::Array{});
      list = out.find(*variable);
    }
    if (json::Array* items = list->if_array()) items->emplace_back(std::move(person));
  }
  return out;
}

// The caller has already written the indent and any name before the value, so output starts at the
// current column; only the lines inside and the closing bracket are indented here. An array
// holding 5 at depth 0 becomes "[", a line with two blanks and "5", then "]". The function calls
// itself once per nesting level.
void write_json(const json::Value& value, size_t depth, std::string& out) {
  if (const json::Array* items = value.if_array()) {
    out += "[\n";
    // Supplies the blank line of an empty array, as the loop below then writes nothing.
    if (items->empty()) out += '\n';
    for (size_t i = 0; i < items->size(); ++i) {
      indent(out, depth + 1);
      write_json((*items)[i], depth + 1, out);
      out += i + 1 < items->size() ? ",\n" : "\n";
    }
    indent(out, depth);
    out += ']';
    return;
  }
  if (const json::Object* members = value.if_object()) {
    out += "{\n";
    if (members->empty()) out += '\n';
    size_t i = 0;
    for (const auto& [name, member] : *members) {
      indent(out, depth + 1);
      json::append_string(out, name);
      out += " : ";
      write_json(member, depth + 1, out);
      // The counter is raised inside the test, so the last member is the one that gets no comma.
      out += ++i < members->size() ? ",\n" : "\n";
    }
    indent(out, depth);
    out += '}';
    return;
  }
  // Texts, most of what is written, skip making a writer of their own.
  if (const std::string* text = value.if_string()) {
    json::append_string(out, *text);
    return;
  }
  json::Writer scalar(json::Layout::Compact);
  scalar.value(value);
  out += scalar.text();
}

std::string items_json(const std::vector<std::pair<Record, std::string>>& sources) {
  json::Array items;
  items.reserve(sources.size());
  // Items follow the order of the pairs; nothing is sorted or merged here. No sources at all still
  // give an array, its brackets around a blank line.
  for (const auto& [record, key] : sources) items.push_back(item(record, key));
  std::string out;
  write_json(json::Value(std::move(items)), 0, out);
  out += '\n';
  return out;
}

}  // namespace core::cite::csl
