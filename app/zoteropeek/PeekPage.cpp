/*
 * Turns a card and Zotero's answers into HTML by gluing strings together. page() is the way in: it
 * reads the card's record once, passes it to small builders for the kind line, the property rows
 * and the abstract, then appends tags, collections, related items, notes and attachments in that
 * order. A section with nothing to show adds nothing, not even its heading. Text is escaped at the
 * point where it is placed, while link() and row() expect values that are markup already; note
 * HTML goes through sanitize() instead. Nothing is kept between calls apart from the compiled
 * patterns.
 */
#include "app/zoteropeek/PeekPage.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <cctype>

#include "app/cards/SheetCards.h"
#include "app/dates/Dates.h"
#include "core/cite/item_types.h"
#include "core/cite/record.h"
#include "core/cite/views.h"
#include "service/citations.h"
#include "service/link_previews.h"
#include "service/vault.h"

namespace zoteropeek {

namespace {

// Written into the page's own head, so no stylesheet has to be fetched. The class names must match
// those the builders below write. overflow-wrap lets a long address break instead of widening the
// page, and the last rule holds a wide image to the column.
const char* kStyle =
    "html{background:#fffdf6}"
    "body{margin:0;padding:18px 26px 40px;color:#3d332e;font:14px/1.55 -apple-system,\"Helvetica Neue\","
    "sans-serif;overflow-wrap:anywhere}"
    "h1.title{font:600 23px/1.25 Georgia,serif;margin:4px 0 6px}"
    "h2{font:600 15px Georgia,serif;margin:1.4em 0 .4em}"
    "p{margin:.5em 0}"
    ".kind{color:rgba(61,51,46,.7);margin-top:0}"
    ".status,.soft{color:rgba(61,51,46,.5);font-size:12px}"
    "a{color:#2f6db5;text-decoration:none}"
    "a:hover{text-decoration:underline}"
    "table.properties{border-collapse:collapse;font-size:13px;margin:.8em 0}"
    "table.properties th{color:rgba(61,51,46,.6);font-weight:600;text-align:right;padding:3px 12px 3px 0;"
    "vertical-align:top;white-space:nowrap}"
    "table.properties td{padding:3px 0;vertical-align:top}"
    ".tag{background:rgba(61,51,46,.08);border-radius:9px;padding:1px "
    "8px;font-size:12.5px;white-space:nowrap}"
    ".note{background:#fff8d9;border:1px solid rgba(61,51,46,.12);border-radius:8px;padding:6px 14px;"
    "margin:.6em 0}"
    ".note h1,.note h2,.note h3{font:600 15px Georgia,serif}"
    "ul{padding-left:1.3em}"
    "img{max-width:100%}";

// Both arguments go in as they are, so the caller escapes them. The address sits between double
// quotes, which is why escape() must turn that character into an entity.
std::string link(const std::string& href, const std::string& text) {
  return "<a href=\"" + href + "\">" + text + "</a>";
}

// Labels of unknown types, fields and roles are made from outside names, so they are escaped too.
std::string row(const std::string& label, const std::string& value) {
  // Only the label is escaped here: the value may hold a link or line breaks, so callers pass it
  // as finished markup.
  return "<tr><th>" + escape(label) + "</th><td>" + value + "</td></tr>";
}

// The separator goes in once there is text before it, so {"", "a"} gives "a" without a leading
// separator.
std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : between) + part;
  return out;
}

// The encoded form is what gets tested, so an address with spaces or accents is judged as it would
// be requested.
bool isWebAddress(const std::string& text) {
  QUrl url(QString::fromStdString(text));
  return url.isValid() && service::is_web_link(url.toString(QUrl::FullyEncoded).toStdString());
}

struct Read {
  core::cite::Record record;
  bool read = false;  // the core could read it; else only its own parts are shown
};

// There are three outcomes: no record on the card gives none, an unreadable one gives a default
// record with `read` false, and a good one gives the record itself. Callers must check `read` as
// well as presence, because page() picks the property table by presence alone.
std::optional<Read> recordOf(const sheets::Card& card) {
  if (!card.record) return std::nullopt;
  auto read = core::cite::Record::from_value(*card.record);
  if (!read.ok()) return Read{};
  return Read{std::move(*read), true};
}

// People come from a record that was read; if that yields no names, the card's byline stands in.
// With neither type nor people the paragraph is still written, only empty.
std::string kindLine(const sheets::Card& card, const std::optional<Read>& r) {
  std::vector<std::string> parts;
  if (r) parts.push_back(escape(service::zotero_type_name(r->record.type)));
  std::vector<std::string> names;
  if (r && r->read)
    for (const auto* person : core::cite::named_people(r->record)) names.push_back(person->shown());
  std::string people = names.empty() ? card.byline.value_or("") : joined(names, ", ");
  if (!people.empty()) parts.push_back(escape(people));
  return "<p class=\"kind\">" + joined(parts, " · ") + "</p>";
}

std::string recordRows(const sheets::Card& card, const Read& r, const PageInput& in) {
  const core::cite::Record& record = r.record;
  std::string rows = row("Item Type", escape(service::zotero_type_name(record.type)));
  std::string titleField = core::cite::own_field(record.type, "title").value_or("title");
  // The heading already shows the card's title, so the row is left out when the plain "title"
  // field says the same. A type with its own name for the title keeps its row even when the text
  // is equal, since the label tells something new.
  if (auto title = record.field(titleField); title && !(titleField == "title" && *title == card.title))
    rows += row(service::zotero_label(titleField), escape(std::string(*title)));
  for (const auto& person : record.people)
    rows += row(service::zotero_role_label(person.role), escape(person.shown()));
  // An unread record stops here, after its type, title and people.
  if (!r.read) return rows;
  for (const auto& [name, value] : core::cite::shown_fields(record)) {
    std::string shown;
    if (name == "url") {
      shown = link(escape(value), escape(value));
    } else if (name == "DOI") {
      shown = link(escape(in.doiResolver) + escape(value), escape(value));
    } else if (name == "extra") {
      // The listed value is passed over in favour of what extra_shown() makes of the whole record;
      // when that is nothing, the row is dropped.
      auto extra = core::cite::extra_shown(record);
      if (!extra) continue;
      std::string text = escape(*extra);
      // Line breaks are put in after escaping, otherwise the "<br>" tags would themselves be
      // escaped and show as text. "a\nb" becomes "a<br>b".
      for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos;) text.replace(at, 1, "<br>");
      shown = text;
    } else if (name == "accessDate") {
      shown = escape(displayDate(value));
    } else {
      shown = escape(value);
    }
    rows += row(service::zotero_label(name), shown);
  }
  if (record.added) rows += row("Date Added", escape(displayDate(*record.added)));
  if (record.modified) rows += row("Modified", escape(displayDate(*record.modified)));
  if (auto origin = core::cite::open_link(record)) {
    // Without a lookup, or when it finds nothing, the link is still made and reads "Open the
    // sheet".
    auto title = in.sheetTitle ? in.sheetTitle(*origin) : std::nullopt;
    rows += row("Originated from sheet", link(escape(*origin), escape(title.value_or("Open the sheet"))));
  }
  return rows;
}

// The card's summary wins whenever it is set, even if empty: an empty summary means no abstract
// and the record's note is not tried.
std::string abstract(const sheets::Card& card, const std::optional<Read>& r) {
  std::optional<std::string> text = card.summary;
  if (!text && r)
    if (auto note = r->record.field("abstractNote")) text = std::string(*note);
  if (!text || text->empty()) return {};
  std::string paragraphs;
  size_t start = 0;
  // Each line becomes a paragraph and blank ones are skipped. For "a\n\nb" (size 4) start goes 0,
  // 2, 3 and then 5, which ends the loop. A start equal to the size is allowed, as substr() gives
  // an empty string there.
  while (start <= text->size()) {
    size_t end = std::min(text->find('\n', start), text->size());
    std::string line = text->substr(start, end - start);
    if (line.find_first_not_of(" \t") != std::string::npos) paragraphs += "<p>" + escape(line) + "</p>";
    start = end + 1;
  }
  return paragraphs.empty() ? std::string() : "<h2>Abstract</h2>" + paragraphs;
}

std::string attachments(const PageInput& in) {
  std::string items;
  if (in.hasPDF) items += "<li>" + link(std::string(kPdfScheme) + "://pdf", "Read its PDF here") + "</li>";
  for (const auto& child : in.children) {
    const auto* file = std::get_if<service::ZoteroAttachment>(&child.kind);
    if (!file) continue;
    if (file->link && isWebAddress(*file->link)) {
      items += "<li>" + link(escape(*file->link), escape(file->title)) + "</li>";
    } else if (file->is_file && !(in.hasPDF && file->kind == std::string("application/pdf"))) {
      items += "<li>" + escape(file->title) + " <span class=\"soft\">· in Zotero</span></li>";
    }
  }
  return items.empty() ? std::string() : "<h2>Attachments</h2><ul>" + items + "</ul>";
}

// The first "</name" followed by optional whitespace and ">" at or after `from` in lower-cased text.
std::optional<size_t> closingEnd(const std::string& lower, const std::string& name, size_t from) {
  const std::string open = "</" + name;
  for (size_t at = lower.find(open, from); at != std::string::npos; at = lower.find(open, at + 1)) {
    // For "<script>x</script >" the match is at 9, the white space is skipped up to 18 and 19 is
    // returned, just past the ">". In "</scripts>" the next character is "s", so the search moves
    // on.
    size_t end = at + open.size();
    while (end < lower.size() && std::isspace(static_cast<unsigned char>(lower[end]))) ++end;
    if (end < lower.size() && lower[end] == '>') return end + 1;
  }
  return std::nullopt;
}

bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whole elements that carry code or take input, with all they hold. Searched by hand: a pattern
// would look for the end of every unclosed opening tag anew, quadratic in a hostile note.
std::string withoutWholeElements(const std::string& html) {
  static const char* names[] = {"script", "style", "iframe", "object", "embed", "form", "template"};
  // Lower-casing goes byte by byte and keeps the length, so an offset found in this copy fits the
  // original text too.
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Once no closing tag is found for a name, none can follow further right either, so that name
  // isn't searched for again. This is what keeps many unclosed tags from costing a full scan each.
  std::vector<bool> unclosed(std::size(names), false);
  std::string out;
  size_t kept = 0;
  for (size_t at = lower.find('<'); at != std::string::npos; at = lower.find('<', at + 1)) {
    for (size_t n = 0; n < std::size(names); ++n) {
      const std::string name = names[n];
      size_t after = at + 1 + name.size();
      if (unclosed[n] || lower.compare(at + 1, name.size(), name) != 0) continue;
      // The name must end here: "<formula" starts with "form", but the "u" after it makes it
      // another element.
      if (after < lower.size() && wordChar(lower[after])) continue;
      auto end = closingEnd(lower, name, after);
      if (!end) {
        unclosed[n] = true;
        continue;
      }
      // Text since the last removed element is copied from the original, keeping its case. `at`
      // then rests on the closing ">", so the next search starts right after the element and skips
      // whatever it held.
      out.append(html, kept, at - kept);
      kept = *end;
      at = *end - 1;
      break;
    }
  }
  return out.append(html, kept);
}

}  // namespace

std::string escape(const std::string& text) { return service::escape_html(text); }

// Whole elements must go first: if the tags were stripped before, a script's code would stay
// behind as visible text. The single tags follow, then the attributes, so `<p onclick="x">` comes
// out as `<p>`.
std::string sanitize(const std::string& html) {
  static const QRegularExpression tags(
      QStringLiteral("<(script|iframe|object|embed|link|meta|base|input|button|form)\\b[^>]*>"),
      QRegularExpression::CaseInsensitiveOption);
  // Each starts only where its run of white space starts, which matches the same and stays linear.
  static const QRegularExpression handlers(
      QStringLiteral("(?<!\\s)\\s+on[a-z]+\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)"),
      QRegularExpression::CaseInsensitiveOption);
  // The attribute goes and its element stays: `<a href="javascript:f()">x</a>` becomes `<a>x</a>`.
  static const QRegularExpression scripted(
      QStringLiteral("(?<!\\s)\\s+(href|src)\\s*=\\s*(\"|')?\\s*javascript:[^\"'>\\s]*(\"|')?"),
      QRegularExpression::CaseInsensitiveOption);
  QString text = QString::fromStdString(withoutWholeElements(html));
  // No tag closes after the last ">": leaving that tail out keeps every failing search short.
  qsizetype last = text.lastIndexOf(QLatin1Char('>'));
  if (last >= 0) text = text.first(last + 1).replace(tags, QString()) + text.sliced(last + 1);
  text.replace(handlers, QString());
  text.replace(scripted, QString());
  return text.toStdString();
}

std::string displayDate(const std::string& text) {
  // The zone is required because only with it does the text name one instant. A bare "2024-05-01"
  // doesn't match and is returned as it came, rather than gaining a time nobody wrote.
  static const QRegularExpression zoned(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d(:\\d\\d(\\.\\d+)?)?(Z|[+-]\\d\\d:?\\d\\d)$"));
  const QString given = QString::fromStdString(text);
  if (!zoned.match(given).hasMatch()) return text;
  QDateTime when = QDateTime::fromString(given, Qt::ISODateWithMs);
  if (!when.isValid()) return text;
  std::string shown = look::skeletonDate(
      std::chrono::system_clock::time_point(std::chrono::milliseconds(when.toMSecsSinceEpoch())), "yMMMdjmm");
  // An empty result from the formatter falls back to the given text, so the row never goes blank
  // on that account.
  return shown.empty() ? text : shown;
}

std::optional<std::string> installedSheetTitle(const std::string& link) {
  auto ref = cards::SheetCards::ref(link);
  if (!ref) return std::nullopt;
  int64_t created = ref->created.time_since_epoch().count();
  // The offset is the one in force when the sheet was made, not today's: in Berlin a sheet from
  // July gets 7200 seconds even when looked up in January. The tick count is used as seconds, so
  // the type of `created` must keep that unit.
  int32_t offset = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::fromSecsSinceEpoch(created));
  return service::sheet_title(ref->name, static_cast<double>(created), offset) + " · " + ref->workspaceName;
}

std::string page(const PageInput& in) {
  const sheets::Card& card = in.card;
  const auto r = recordOf(card);
  std::string body = "<h1 class=\"title\">" + escape(card.title) + "</h1>" + kindLine(card, r);
  // Fresh details have neither status line; the other two kinds have one each.
  if (in.status.kind == Status::Kind::saved) body += std::string("<p class=\"status\">") + kAsking + "</p>";
  if (in.status.kind == Status::Kind::away) body += "<p class=\"status\">" + escape(in.status.text) + "</p>";

  std::string rows;
  if (r) {
    rows = recordRows(card, *r, in);
  } else {
    // The card's own site and detail fill the table only when it has no record; a record that
    // couldn't be read still takes the branch above.
    if (!card.site.empty()) rows += row("Published in", escape(card.site));
    if (card.detail && !card.detail->empty()) rows += row("Details", escape(*card.detail));
  }
  if (!rows.empty()) body += "<table class=\"properties\">" + rows + "</table>";
  body += abstract(card, r);

  if (r && !r->record.tags.empty()) {
    std::vector<std::string> tags;
    for (const auto& tag : r->record.tags) tags.push_back("<span class=\"tag\">" + escape(tag) + "</span>");
    body += "<h2>Tags</h2><p>" + joined(tags, " ") + "</p>";
  }
  if (!in.around.collections.empty()) {
    body += "<h2>Collections</h2><ul>";
    for (const auto& c : in.around.collections)
      body += "<li>" + link("zotero://select/library/collections/" + escape(c.key), escape(c.path)) + "</li>";
    body += "</ul>";
  }
  if (!in.around.related.empty()) {
    body += "<h2>Related</h2><ul>";
    for (const auto& item : in.around.related) {
      // A key that is not one makes no link, only its title.
      auto address = zotero::selectLink(item.key);
      body += "<li>" + (address ? link(*address, escape(item.title)) : escape(item.title));
      if (!item.line.empty()) body += " <span class=\"soft\">· " + escape(item.line) + "</span>";
      body += "</li>";
    }
    body += "</ul>";
  }
  // Notes keep their formatting, so they are sanitized rather than escaped, each in a box of its
  // own.
  std::string notes;
  for (const auto& child : in.children)
    if (const auto* note = std::get_if<service::ZoteroNote>(&child.kind))
      notes += "<div class=\"note\">" + sanitize(note->html) + "</div>";
  if (!notes.empty()) body += "<h2>Notes</h2>" + notes;
  body += attachments(in);

  return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><style>") + kStyle +
         "</style></head><body>" + body + "</body></html>";
}

}  // namespace zoteropeek
