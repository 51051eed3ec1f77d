/*
 * Holds the table of bibliographic item types and answers which fields, roles and labels a type
 * has and what it calls a field that other types share under a base name. `build` unpacks the
 * compact rows once into the table behind `item_types`; lookups by type go through `item_type`,
 * and its users each have an answer for an unknown type. `own_field` and `base_field` translate in
 * opposite directions, and `retype` chains them to move a record from one type to another. Labels
 * come from two sorted tables, or from `generic_label` for names not listed there.
 */
#include "core/cite/item_types.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "core/text/unicode.h"

namespace core::cite {

namespace {

// `fields` and `roles` are lists separated by spaces. Where a list is written as several string
// literals, the compiler joins them, so each line but the last must end in a space, or two names
// would fuse into one. The first role is the type's primary one, which `primary_role` returns and
// `retype` converts.
struct Row {
  std::string_view key, label, csl, fields, roles;
};

// Field lists: own=base names a type's own field for a base field.
constexpr std::array<Row, 37> kRows = {{
    {"artwork", "Artwork", "graphic",
     "title abstractNote artworkMedium=medium artworkSize date eventPlace DOI citationKey url accessDate "
     "archive archiveLocation shortTitle language libraryCatalog callNumber rights extra",
     "artist contributor"},
    {"audioRecording", "Audio Recording", "song",
     "title abstractNote audioRecordingFormat=medium seriesTitle volume numberOfVolumes label=publisher "
     "place date runningTime ISBN DOI citationKey url accessDate archive archiveLocation shortTitle language "
     "libraryCatalog callNumber rights extra",
     "performer originalCreator composer wordsBy translator contributor"},
    {"bill", "Bill", "bill",
     "title abstractNote billNumber=number code codeVolume=volume section codePages=pages "
     "legislativeBody=authority session history date DOI citationKey url accessDate shortTitle language "
     "rights extra",
     "sponsor cosponsor contributor"},
    {"blogPost", "Blog Post", "post-weblog",
     "title abstractNote blogTitle=publicationTitle websiteType=type date DOI citationKey url accessDate "
     "ISSN shortTitle language rights extra",
     "author translator commenter contributor"},
    {"book", "Book", "book",
     "title abstractNote series seriesNumber volume numberOfVolumes edition date publisher place "
     "originalDate originalPublisher originalPlace format=medium numPages ISBN DOI citationKey url "
     "accessDate ISSN archive archiveLocation shortTitle language libraryCatalog callNumber rights extra",
     "author contributor editor translator seriesEditor"},
    {"bookSection", "Book Section", "chapter",
     "title abstractNote bookTitle=publicationTitle series seriesNumber volume numberOfVolumes edition date "
     "publisher place originalDate originalPublisher originalPlace format=medium pages ISBN DOI citationKey "
     "url accessDate ISSN archive archiveLocation shortTitle language libraryCatalog callNumber rights extra",
     "author contributor editor bookAuthor translator seriesEditor"},
    {"case", "Case", "legal_case",
     "caseName=title abstractNote court=authority dateDecided=date docketNumber=number reporter "
     "reporterVolume=volume firstPage=pages history DOI citationKey url accessDate shortTitle language "
     "rights extra",
     "author counsel contributor"},
    {"computerProgram", "Software", "software",
     "title abstractNote seriesTitle versionNumber date system company=publisher place programmingLanguage "
     "rights citationKey url accessDate DOI ISBN archive archiveLocation libraryCatalog callNumber "
     "shortTitle extra",
     "programmer contributor"},
    {"conferencePaper", "Conference Paper", "paper-conference",
     "title abstractNote proceedingsTitle=publicationTitle conferenceName publisher place date eventPlace "
     "volume issue numberOfVolumes pages series seriesNumber DOI ISBN citationKey url accessDate ISSN "
     "archive archiveLocation shortTitle language libraryCatalog callNumber rights extra",
     "author contributor editor translator seriesEditor"},
    {"dataset", "Dataset", "dataset",
     "title abstractNote identifier=number type versionNumber date repository=publisher "
     "repositoryLocation=place format=medium DOI citationKey url accessDate archive archiveLocation "
     "shortTitle language libraryCatalog callNumber rights extra",
     "author contributor"},
    {"dictionaryEntry", "Dictionary Entry", "entry-dictionary",
     "title abstractNote dictionaryTitle=publicationTitle series seriesNumber volume numberOfVolumes edition "
     "date publisher place pages ISBN DOI citationKey url accessDate archive archiveLocation shortTitle "
     "language libraryCatalog callNumber rights extra",
     "author contributor editor translator seriesEditor"},
    {"document", "Document", "document",
     "title abstractNote type date publisher place DOI citationKey url accessDate archive archiveLocation "
     "shortTitle language libraryCatalog callNumber rights extra",
     "author contributor editor translator reviewedAuthor"},
    {"email", "E-mail", "personal_communication",
     "subject=title abstractNote date DOI citationKey url accessDate shortTitle language rights extra",
     "author translator contributor recipient"},
    {"encyclopediaArticle", "Encyclopedia Article", "entry-encyclopedia",
     "title abstractNote encyclopediaTitle=publicationTitle series seriesNumber volume numberOfVolumes "
     "edition date publisher place pages ISBN DOI citationKey url accessDate archive archiveLocation "
     "shortTitle language libraryCatalog callNumber rights extra",
     "author contributor editor translator seriesEditor"},
    {"film", "Film", "motion_picture",
     "title abstractNote distributor=publisher place date genre=type videoRecordingFormat=medium runningTime "
     "DOI citationKey url accessDate archive archiveLocation shortTitle language libraryCatalog callNumber "
     "rights extra",
     "director producer scriptwriter castMember host guest narrator translator contributor"},
    {"forumPost", "Forum Post", "post",
     "title abstractNote forumTitle=publicationTitle postType=type date DOI citationKey url accessDate "
     "shortTitle language rights extra",
     "author contributor"},
    {"hearing", "Hearing", "hearing",
     "title abstractNote committee publisher numberOfVolumes documentNumber=number pages "
     "legislativeBody=authority session history date place DOI citationKey url accessDate shortTitle "
     "language rights extra",
     "contributor"},
    {"instantMessage", "Instant Message", "personal_communication",
     "title abstractNote date DOI citationKey url accessDate shortTitle language rights extra",
     "author contributor recipient"},
    {"interview", "Interview", "interview",
     "title abstractNote interviewMedium=medium date publisher place DOI citationKey url accessDate archive "
     "archiveLocation shortTitle language libraryCatalog callNumber rights extra",
     "interviewee contributor interviewer translator"},
    {"journalArticle", "Journal Article", "article-journal",
     "title abstractNote publicationTitle publisher place date volume issue section partNumber partTitle "
     "pages series seriesTitle seriesText journalAbbreviation DOI citationKey url accessDate PMID PMCID ISSN "
     "archive archiveLocation shortTitle language libraryCatalog callNumber rights extra",
     "author contributor editor translator reviewedAuthor"},
    {"letter", "Letter", "personal_communication",
     "title abstractNote letterType=type date eventPlace DOI citationKey url accessDate archive "
     "archiveLocation shortTitle language libraryCatalog callNumber rights extra",
     "author recipient contributor translator"},
    {"magazineArticle", "Magazine Article", "article-magazine",
     "title abstractNote publicationTitle publisher place date volume issue pages ISSN DOI citationKey url "
     "accessDate archive archiveLocation shortTitle language libraryCatalog callNumber rights extra",
     "author contributor translator reviewedAuthor"},
    {"manuscript", "Manuscript", "manuscript",
     "title abstractNote manuscriptType=type institution=publisher place date numPages number DOI "
     "citationKey url accessDate archive archiveLocation shortTitle language libraryCatalog callNumber "
     "rights extra",
     "author contributor translator"},
    {"map", "Map", "map",
     "title abstractNote mapType=type scale seriesTitle edition publisher place date DOI ISBN citationKey "
     "url accessDate archive archiveLocation shortTitle language libraryCatalog callNumber rights extra",
     "cartographer contributor seriesEditor"},
    {"newspaperArticle", "Newspaper Article", "article-newspaper",
     "title abstractNote publicationTitle publisher place date volume issue edition section pages ISSN DOI "
     "citationKey url accessDate archive archiveLocation shortTitle language libraryCatalog callNumber "
     "rights extra",
     "author contributor translator reviewedAuthor"},
    {"patent", "Patent", "patent",
     "title abstractNote place country assignee issuingAuthority=authority patentNumber=number filingDate "
     "pages applicationNumber priorityNumbers issueDate=date priorityDate=originalDate references "
     "legalStatus=status DOI citationKey url accessDate shortTitle language rights extra",
     "inventor attorneyAgent contributor"},
    {"podcast", "Podcast", "broadcast",
     "title abstractNote seriesTitle episodeNumber=number audioFileType=medium date publisher place "
     "runningTime DOI citationKey url accessDate shortTitle language rights extra",
     "podcaster guest producer executiveProducer seriesCreator director scriptwriter castMember translator "
     "contributor"},
    {"preprint", "Preprint", "article",
     "title abstractNote genre=type repository=publisher archiveID=number place date series seriesNumber DOI "
     "citationKey url accessDate archive archiveLocation shortTitle language libraryCatalog callNumber "
     "rights extra",
     "author contributor editor translator reviewedAuthor"},
    {"presentation", "Presentation", "speech",
     "title abstractNote presentationType=type date meetingName place series sessionTitle=publicationTitle "
     "DOI citationKey url accessDate shortTitle language rights extra",
     "presenter chair organizer contributor translator"},
    {"radioBroadcast", "Radio Broadcast", "broadcast",
     "title abstractNote programTitle=publicationTitle episodeNumber=number audioRecordingFormat=medium "
     "network=publisher place date runningTime DOI citationKey url accessDate archive archiveLocation "
     "shortTitle language libraryCatalog callNumber rights extra",
     "creator host guest producer executiveProducer seriesCreator director scriptwriter castMember "
     "translator contributor"},
    {"report", "Report", "report",
     "title abstractNote reportNumber=number reportType=type institution=publisher place date seriesTitle "
     "seriesNumber pages DOI ISBN citationKey url accessDate ISSN archive archiveLocation shortTitle "
     "language libraryCatalog callNumber rights extra",
     "author editor contributor translator seriesEditor"},
    {"standard", "Standard", "standard",
     "title abstractNote organization=authority committee type number versionNumber edition status date "
     "publisher place partNumber partTitle ISBN DOI citationKey url accessDate archive archiveLocation "
     "shortTitle numPages language libraryCatalog callNumber rights extra",
     "author editor contributor"},
    {"statute", "Statute", "legislation",
     "nameOfAct=title abstractNote code codeNumber publicLawNumber=number dateEnacted=date pages section "
     "session history DOI citationKey url accessDate shortTitle language rights extra",
     "author contributor"},
    {"thesis", "Thesis", "thesis",
     "title abstractNote thesisType=type university=publisher place date series seriesNumber numPages DOI "
     "ISBN citationKey url accessDate ISSN archive archiveLocation shortTitle language libraryCatalog "
     "callNumber rights extra",
     "author contributor"},
    {"tvBroadcast", "TV Broadcast", "broadcast",
     "title abstractNote programTitle=publicationTitle episodeNumber=number videoRecordingFormat=medium "
     "network=publisher place date runningTime DOI citationKey url accessDate archive archiveLocation "
     "shortTitle language libraryCatalog callNumber rights extra",
     "director producer executiveProducer seriesCreator scriptwriter castMember host guest narrator "
     "translator contributor"},
    {"videoRecording", "Video Recording", "motion_picture",
     "title abstractNote videoRecordingFormat=medium seriesTitle volume numberOfVolumes studio=publisher "
     "place date runningTime ISBN DOI citationKey url accessDate archive archiveLocation shortTitle language "
     "libraryCatalog callNumber rights extra",
     "creator director producer scriptwriter executiveProducer castMember host guest narrator translator "
     "contributor"},
    {"webpage", "Web Page", "webpage",
     "title abstractNote websiteTitle=publicationTitle websiteType=type date publisher place DOI citationKey "
     "url accessDate shortTitle language rights extra",
     "author contributor translator"},
}};

// One entry of the label tables below. `find_label` searches them by halves, so entries must be
// sorted by key in byte order, where capitals precede small letters: "numPages" stands before
// "numberOfVolumes".
struct Label {
  std::string_view key, label;
};

// The field labels that differ from the generic label of their name.
constexpr std::array<Label, 25> kFieldLabels = {{
    {"abstractNote", "Abstract"},
    {"accessDate", "Accessed"},
    {"archiveLocation", "Loc. in Archive"},
    {"artworkMedium", "Medium"},
    {"audioFileType", "File Type"},
    {"audioRecordingFormat", "Format"},
    {"dateModified", "Modified"},
    {"forumTitle", "Forum/Listserv Title"},
    {"interviewMedium", "Medium"},
    {"journalAbbreviation", "Journal Abbr"},
    {"letterType", "Type"},
    {"manuscriptType", "Type"},
    {"mapType", "Type"},
    {"nameOfAct", "Name of Act"},
    {"numPages", "# of Pages"},
    {"numberOfVolumes", "# of Volumes"},
    {"presentationType", "Type"},
    {"programmingLanguage", "Prog. Language"},
    {"publicationTitle", "Publication"},
    {"repositoryLocation", "Repo. Location"},
    {"rights", "License"},
    {"thesisType", "Type"},
    {"url", "URL"},
    {"versionNumber", "Version"},
    {"videoRecordingFormat", "Format"},
}};

// The array size must equal the number of entries: surplus places would hold empty keys at the end
// and break the sort order that `find_label` needs.
constexpr std::array<Label, 37> kRoleLabels = {{
    {"artist", "Artist"},
    {"attorneyAgent", "Attorney/Agent"},
    {"author", "Author"},
    {"bookAuthor", "Book Author"},
    {"cartographer", "Cartographer"},
    {"castMember", "Cast Member"},
    {"chair", "Chair"},
    {"commenter", "Commenter"},
    {"composer", "Composer"},
    {"contributor", "Contributor"},
    {"cosponsor", "Cosponsor"},
    {"counsel", "Counsel"},
    {"creator", "Creator"},
    {"director", "Director"},
    {"editor", "Editor"},
    {"executiveProducer", "Executive Producer"},
    {"guest", "Guest"},
    {"host", "Host"},
    {"interviewee", "Interview With"},
    {"interviewer", "Interviewer"},
    {"inventor", "Inventor"},
    {"narrator", "Narrator"},
    {"organizer", "Organizer"},
    {"originalCreator", "Original Creator"},
    {"performer", "Performer"},
    {"podcaster", "Podcaster"},
    {"presenter", "Presenter"},
    {"producer", "Producer"},
    {"programmer", "Programmer"},
    {"recipient", "Recipient"},
    {"reviewedAuthor", "Reviewed Author"},
    {"scriptwriter", "Scriptwriter"},
    {"seriesCreator", "Series Creator"},
    {"seriesEditor", "Series Editor"},
    {"sponsor", "Sponsor"},
    {"translator", "Translator"},
    {"wordsBy", "Words By"},
}};

// A missing space makes find return npos, which is capped to the length and so closes the last
// word. Runs of spaces and an empty text give no empty words.
std::vector<std::string_view> split_spaces(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The field and role lists keep the order of the row. Plain names go only into `fields`, while an
// own=base word also enters both maps, so a hit there marks a renamed field.
ItemTypes build() {
  ItemTypes types;
  for (const Row& row : kRows) {
    ItemType t{std::string(row.key), std::string(row.label), std::string(row.csl), {}, {}, {}, {}};
    for (std::string_view word : split_spaces(row.fields)) {
      const size_t eq = word.find('=');
      if (eq == std::string_view::npos) {
        t.fields.emplace_back(word);
        continue;
      }
      // The word "university=publisher" stores the field "university", maps publisher to
      // university for `own_field` and university back to publisher for `base_field`. The base
      // name itself is not added to `fields`, so has_field("publisher") is false for a thesis.
      const std::string own(word.substr(0, eq));
      const std::string base(word.substr(eq + 1));
      t.fields.push_back(own);
      t.own_for_base.emplace(base, own);
      t.base_for_own.emplace(own, base);
    }
    for (std::string_view role : split_spaces(row.roles)) t.roles.emplace_back(role);
    types.emplace(t.key, std::move(t));
  }
  return types;
}

// Returns an empty view for a key that is not in the table, which callers take as the sign to use
// `generic_label`; an entry with an empty label would therefore count as missing.
std::string_view find_label(std::string_view key, const auto& table) {
  const auto it = std::lower_bound(table.begin(), table.end(), key,
                                   [](const Label& l, std::string_view k) { return l.key < k; });
  // lower_bound gives the first entry not less than the key, so an unlisted key lands on a
  // neighbour or the end; both must be ruled out.
  return it != table.end() && it->key == key ? it->label : std::string_view();
}

// Below 0xC0 the only capitals are A to Z, so ICU is asked only from there on.
bool upper(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && u_isUUppercase(static_cast<UChar32>(c)));
}

}  // namespace

// Compares with the type's own names, not with base names; use `own_field` to ask whether a type
// can hold a base field.
bool ItemType::has_field(std::string_view name) const {
  return std::find(fields.begin(), fields.end(), name) != fields.end();
}

bool ItemType::has_role(std::string_view role) const {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// Built on the first call, once even when threads race for it, and constant from then on, so
// pointers from `item_type` stay valid for the rest of the program.
const ItemTypes& item_types() {
  static const ItemTypes types = build();
  return types;
}

const ItemType* item_type(std::string_view key) {
  const auto& types = item_types();
  const auto it = types.find(key);
  return it == types.end() ? nullptr : &it->second;
}

std::string item_type_label(std::string_view key) {
  const ItemType* t = item_type(key);
  return t ? t->label : generic_label(key);
}

// "url" gives "URL" from the table, while "bookTitle" is not listed and becomes "Book Title".
std::string field_label(std::string_view name) {
  const std::string_view label = find_label(name, kFieldLabels);
  return label.empty() ? generic_label(name) : std::string(label);
}

std::string role_label(std::string_view role) {
  const std::string_view label = find_label(role, kRoleLabels);
  return label.empty() ? generic_label(role) : std::string(label);
}

// A space goes before a capital only when the character before it was not one, which keeps runs
// together: "callNumber" becomes "Call Number", "archiveID" becomes "Archive ID", and "DOI" stays
// as it is. An empty key gives an empty label.
std::string generic_label(std::string_view key) {
  std::string out;
  bool last_upper = false;
  for (size_t at = 0; at < key.size();) {
    size_t length = 0;
    const char32_t c = text::decode_at(key, at, length);
    const bool is_upper = upper(c);
    if (at == 0) {
      // The full upper case of the first character may be several characters; the last decides.
      icu::UnicodeString first;
      first.append(static_cast<UChar32>(c));
      // The root locale keeps the result the same on every system; under a Turkish locale "i"
      // would become a dotted capital.
      first.toUpper(icu::Locale::getRoot()).toUTF8String(out);
      // Upper-casing may lengthen the text, as "ß" becomes "SS". moveIndex32 steps back one whole
      // code point from the end, so a surrogate pair is not cut in half.
      last_upper = upper(static_cast<char32_t>(first.char32At(first.moveIndex32(first.length(), -1))));
    } else {
      if (is_upper && !last_upper) out += ' ';
      out.append(key.substr(at, length));
      last_upper = is_upper;
    }
    at += length;
  }
  return out;
}

// A renamed field is looked up first, then a field of the same name: "publisher" gives
// "institution" for a report and "publisher" for a book, while "authority" gives none for a book.
// A type's own name is also accepted, so "institution" for a report returns itself.
std::optional<std::string> own_field(std::string_view type, std::string_view base) {
  const ItemType* t = item_type(type);
  if (!t) return std::nullopt;
  if (const auto it = t->own_for_base.find(base); it != t->own_for_base.end()) return it->second;
  if (t->has_field(base)) return std::string(base);
  return std::nullopt;
}

// The reverse of `own_field`: "university" for a thesis gives "publisher". An unknown type or a
// field that is not renamed gives the name back unchanged, so the result does not prove that the
// field exists. The arguments stand in the other order than in `own_field`, and the compiler does
// not catch a swap.
std::string base_field(std::string_view field, std::string_view type) {
  if (const ItemType* t = item_type(type)) {
    if (const auto it = t->base_for_own.find(field); it != t->base_for_own.end()) return it->second;
  }
  return std::string(field);
}

// Unlike `own_field` this always yields a name: the type's own, else the fallback, else the base
// itself.
std::string type_field_or(std::string_view type, std::string_view base,
                          std::optional<std::string_view> fallback) {
  if (auto own = own_field(type, base)) return *own;
  return std::string(fallback.value_or(base));
}

// Depends on the order of the roles in the row: "inventor" for a patent, "artist" for an artwork.
// An unknown type gives "author".
std::string primary_role(std::string_view type) {
  const ItemType* t = item_type(type);
  return t && !t->roles.empty() ? t->roles.front() : "author";
}

// Differs from `primary_role` only for videoRecording, whose row lists "creator" first.
std::string maker(std::string_view type) {
  return type == "videoRecording" ? "director" : primary_role(type);
}

// Reads a value by its base name: "publisher" on a thesis finds what is stored as "university". If
// that field is not set, or the type is unknown, the value stored under the base name itself is
// tried, whether or not the type lists it.
std::optional<std::string_view> field(const Record& record, std::string_view base) {
  if (const ItemType* t = item_type(record.type)) {
    if (const auto own = t->own_for_base.find(base); own != t->own_for_base.end()) {
      if (auto value = record.field(own->second)) return value;
    }
  }
  return record.field(base);
}

// Moves a copy of the record to another type. Each field goes through its base name to the
// target's own name, what has no place there becomes a line of "extra", and people get roles the
// target knows. An unknown target or the same type returns the record unchanged.
Record retype(const Record& record, std::string_view type) {
  const ItemType* to = item_type(type);
  if (!to || record.type == type) return record;
  Record out;
  out.type = std::string(type);
  out.tags = record.tags;
  std::vector<std::string> lines;
  for (const auto& [name, value] : record.fields) {
    // Left out here because "extra" is carried over last, with the displaced fields after it.
    if (name == "extra") continue;
    const std::string base = base_field(name, record.type);
    // From thesis to report, "university" has the base "publisher" and lands in "institution".
    std::optional<std::string> target = own_field(type, base);
    // A second try under the name as stored, for a target that lists that name but not its base.
    // For a field that was not renamed the two are equal.
    if (!target) target = own_field(type, name);
    if (target) {
      // try_emplace keeps the first value if two fields lead to the same target, so a later one
      // does not overwrite it.
      out.fields.try_emplace(*target, value);
    } else {
      // A thesis with numPages 120 moved to a report, which has no such field, yields the line "#
      // of Pages: 120".
      lines.push_back(field_label(name) + ": " + value);
    }
  }
  // Sorting makes the text of "extra" independent of the order in which the fields were walked.
  std::sort(lines.begin(), lines.end());
  std::string extra;
  // Notes that an extra field was there, even an empty one, which extra.empty() could not tell
  // from none. It decides whether a line break precedes the next line and whether the field is
  // written at all.
  bool any = false;
  if (auto old = record.field("extra")) {
    extra = *old;
    any = true;
  }
  for (const std::string& line : lines) {
    if (any) extra += '\n';
    extra += line;
    any = true;
  }
  if (any) out.fields["extra"] = std::move(extra);
  const std::string old_primary = primary_role(record.type);
  const std::string new_primary = primary_role(type);
  for (Person p : record.people) {
    // From book to film, an "author" becomes "director", the film's primary role; a "translator"
    // stays, since film has that role, and an "editor" becomes "contributor".
    if (p.role == old_primary) {
      p.role = new_primary;
    } else if (!to->has_role(p.role)) {
      // Each row in kRows lists "contributor", which makes this fallback valid for every target; a
      // new row needs it too.
      p.role = "contributor";
    }
    out.people.push_back(std::move(p));
  }
  return out;
}

// Usable as a sort order: known types come first, ordered by label, and unknown ones after them,
// ordered by key. By label, "computerProgram" sorts as "Software", after "report".
bool compare_item_types(std::string_view a, std::string_view b) {
  const ItemType* ta = item_type(a);
  const ItemType* tb = item_type(b);
  // With one type known, the first comparison decides; with both unknown it gives false and the
  // keys decide. So no pair is less in both directions.
  if (!ta || !tb) return (ta != nullptr) > (tb != nullptr) || (!ta && !tb && a < b);
  return ta->label < tb->label;
}

// The match is exact, including case. The result is a copy and does not depend on the lifetime of
// `list`.
std::optional<std::string> listed_name(std::optional<std::string_view> name,
                                       const std::vector<std::string_view>& list) {
  if (!name) return std::nullopt;
  for (std::string_view entry : list) {
    if (entry == *name) return std::string(*name);
  }
  return std::nullopt;
}

// "Letter" in any case gives none; other text comes back as written, an empty one included.
std::optional<std::string> letter_type(std::optional<std::string_view> type) {
  if (!type || text::lower(*type) == "letter") return std::nullopt;
  return std::string(*type);
}

}  // namespace core::cite
