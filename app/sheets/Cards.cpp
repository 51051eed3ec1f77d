/*
 * Converts link cards between the sheet's struct and the core's record, and derives hashes,
 * picture ids, search text and placeholders from them. JSON passes through core::Card in both
 * directions, so decoding rules stay in the core, and fromCore then checks the two fields that are
 * text there and enums here. The ArchivedCard functions work on a card's folder on disk and reach
 * its contents by paths relative to that folder, looking at entries without following links.
 */
#include "app/sheets/Cards.h"

#include <QUrl>
#include <array>
#include <filesystem>
#include <functional>

#include "app/platform/ClipboardTypes.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/store/files.h"
#include "service/link_previews.h"

namespace cards {
namespace {

namespace fs = std::filesystem;

// fromRaw finds only what is listed here. A kind left out would still be written by toCore, but
// fromCore would then refuse the card when it is read back.
constexpr std::array kKinds{Card::Kind::page,     Card::Kind::video, Card::Kind::article,
                            Card::Kind::paper,    Card::Kind::repo,  Card::Kind::post,
                            Card::Kind::image,    Card::Kind::pdf,   Card::Kind::quote,
                            Card::Kind::obsidian, Card::Kind::sheet, Card::Kind::markdown};
constexpr std::array kSizes{Card::Size::chip, Card::Size::card, Card::Size::large, Card::Size::page};

// Compares against rawValue, the same function toCore writes with, so each spelling is defined
// once. The match is exact, letter case included.
template <class E, size_t N>
std::optional<E> fromRaw(std::string_view raw, const std::array<E, N>& cases) {
  for (E e : cases)
    if (sheets::rawValue(e) == raw) return e;
  return std::nullopt;
}

// The running hash is shifted into each step, so the order of calls matters: equal texts swapped
// between title and site normally give another hash.
void mix(size_t& h, size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

template <class T>
void mixOptional(size_t& h, const std::optional<T>& v) {
  // Presence goes in before the value, which keeps an absent text apart from an empty one: the
  // first mixes 0, the second mixes 1 and then the hash of "".
  mix(h, v.has_value());
  if (v) mix(h, std::hash<T>{}(*v));
}

// The host exactly as the address writes it, percent escapes and letter case kept.
std::string writtenHost(std::string_view address) {
  auto start = address.find("//");
  if (start == std::string_view::npos) return {};
  std::string_view rest = address.substr(start + 2);
  // The path has to go before the search for '@', or an '@' in the path would be taken for the end
  // of the user name.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // A bracketed IPv6 host contains colons of its own, so it isn't cut at the first one.
  if (!rest.starts_with('[')) rest = rest.substr(0, rest.find(':'));
  return std::string(rest);
}

}  // namespace

std::optional<Card::Kind> kindFromRaw(std::string_view raw) { return fromRaw(raw, kKinds); }
std::optional<Card::Size> sizeFromRaw(std::string_view raw) { return fromRaw(raw, kSizes); }

vova::Result<Card, std::string> fromCore(const core::Card& c) {
  auto kind = kindFromRaw(c.kind);
  if (!kind) return vova::err(std::string("card: unknown kind \"" + c.kind + "\""));
  auto size = sizeFromRaw(c.size);
  if (!size) return vova::err(std::string("card: unknown size \"" + c.size + "\""));
  // Values are matched to fields by position, so a field added or moved in Card needs the same
  // change here and in toCore. The nullopt holds the place of region, whose type differs on the
  // two sides and which is converted below.
  Card out{*kind,    *size,      c.title, c.site,   c.summary, c.byline, c.authors,
           c.detail, c.picture,  c.icon,  c.shot,   c.loading, c.page,   std::nullopt,
           c.zotero, c.readwise, c.note,  c.record, c.missing};
  if (c.region) out.region = sheets::Rect{c.region->x, c.region->y, c.region->w, c.region->h};
  return out;
}

core::Card toCore(const Card& c) {
  core::Card out{std::string(sheets::rawValue(c.kind)),
                 std::string(sheets::rawValue(c.size)),
                 c.title,
                 c.site,
                 c.summary,
                 c.byline,
                 c.authors,
                 c.detail,
                 c.picture,
                 c.icon,
                 c.shot,
                 c.loading,
                 c.page,
                 std::nullopt,
                 c.zotero,
                 c.readwise,
                 c.note,
                 c.record,
                 c.missing};
  if (c.region) out.region = core::Frame{c.region->x, c.region->y, c.region->w, c.region->h};
  return out;
}

vova::Result<Card, std::string> fromValue(const core::json::Value& value) {
  auto card = core::Card::from_value(value);
  if (!card) return vova::err(std::string("card: " + card.error().message));
  return fromCore(*card);
}

core::json::Value toValue(const Card& card) { return toCore(card).serialize(); }

size_t hashValue(const Card& c) {
  size_t h = 0;
  mix(h, static_cast<size_t>(c.kind));
  mix(h, static_cast<size_t>(c.size));
  mix(h, std::hash<std::string>{}(c.title));
  mix(h, std::hash<std::string>{}(c.site));
  mixOptional(h, c.summary);
  mixOptional(h, c.byline);
  mix(h, c.authors.has_value());
  if (c.authors)
    for (const auto& a : *c.authors) mix(h, std::hash<std::string>{}(a));
  mixOptional(h, c.detail);
  // Ids are hashed through their text, with presence mixed by hand as mixOptional does it.
  for (const auto* id : {&c.picture, &c.icon, &c.shot}) {
    mix(h, id->has_value());
    if (*id) mix(h, std::hash<std::string>{}((*id)->to_string()));
  }
  mixOptional(h, c.loading);
  mixOptional(h, c.page);
  mix(h, c.region.has_value());
  // Adding 0.0 turns -0.0 into 0.0. The two compare equal, so they must hash alike.
  if (c.region)
    for (double d : {c.region->x, c.region->y, c.region->w, c.region->h})
      mix(h, std::hash<double>{}(d + 0.0));
  mixOptional(h, c.zotero);
  mixOptional(h, c.readwise);
  mixOptional(h, c.note);
  mix(h, c.record.has_value());
  // The record is hashed by its compact text, so equal records must write the same text for the
  // hash to agree with equality.
  if (c.record) mix(h, std::hash<std::string>{}(core::json::to_text(*c.record, core::json::Layout::Compact)));
  mixOptional(h, c.missing);
  return h;
}

std::vector<core::Uuid> pictureIDs(const Card& card) {
  std::vector<core::Uuid> ids;
  // An id used in two of the fields is listed twice.
  for (const auto* id : {&card.picture, &card.icon, &card.shot})
    if (*id) ids.push_back(**id);
  return ids;
}

Card loading(std::string_view address) {
  Card card;
  card.kind = Card::Kind::page;
  card.size = Card::Size::card;
  QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())));
  // QUrl only decides whether there is a host. The title takes the host from the address text,
  // because QUrl would give it back in lower case.
  std::string host = url.isValid() && !url.host().isEmpty() ? writtenHost(address) : std::string();
  if (!host.empty()) {
    std::string lower = url.host(QUrl::FullyEncoded).toLower().toStdString();
    // The added dot limits the match to real subdomains: "en.wikipedia.org" gets the page size,
    // "notwikipedia.org" doesn't.
    if (lower == kEncyclopedia || lower.ends_with(std::string(".").append(kEncyclopedia)))
      card.size = Card::Size::page;
    card.title = service::strip_www(host);
  } else {
    card.title = std::string(address);
  }
  card.site = std::string(address);
  card.loading = true;
  return card;
}

std::string allText(const Card& card) {
  // Title and site are always included, even when empty, while absent parts add no line. Title
  // "Owls", summary "Birds" and site "x" give "Owls\nBirds\nx".
  std::string out = card.title;
  for (const auto* part : {&card.byline, &card.summary, &card.note, &card.detail})
    if (*part) out += "\n" + **part;
  out += "\n" + card.site;
  return out;
}

std::string allText(const sheets::Sheet& sheet) {
  std::vector<std::string> parts;
  for (const auto& stroke : sheet.strokes)
    if (stroke.text && !stroke.text->empty()) parts.push_back(*stroke.text);
  // A thing with a card adds the card's words only; its own title counts just when it has no card.
  for (const auto& image : sheet.images) {
    if (image.card)
      parts.push_back(allText(*image.card));
    else if (image.title)
      parts.push_back(*image.title);
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\n" : "") + parts[i];
  return out;
}

namespace ArchivedCard {

std::optional<std::string> firstFile(const std::string& folder) {
  // An archived card's folder is outside input: a pipe or a link at its card.json reads as none.
  auto bytes = core::store::read_below(folder, "card.json");
  if (!bytes || !*bytes) return std::nullopt;
  auto json = core::json::parse(**bytes);
  if (!json) return std::nullopt;
  const auto* object = json->if_object();
  const auto* images = object ? object->find("images") : nullptr;
  const auto* list = images ? images->if_array() : nullptr;
  if (!list) return std::nullopt;
  // The whole list must decode, as the placed things of one card.
  std::vector<sheets::SheetImage> things;
  // Each entry is turned back into text because imageFromJson takes text. One entry that doesn't
  // decode makes the result none, even if an earlier one names a usable file.
  for (const auto& value : *list) {
    auto image = sheets::imageFromJson(core::json::to_text(value, core::json::Layout::Compact));
    if (!image) return std::nullopt;
    things.push_back(std::move(*image));
  }
  for (const auto& thing : things) {
    if (!thing.file) continue;
    // A name from the folder is outside input: it must stay below files/ and be a plain file.
    auto path = core::store::confined(folder, "files/" + *thing.file);
    if (!path) continue;
    std::error_code error;
    // The status is that of the entry itself, so a link at the end of the path isn't a regular
    // file. A miss moves on to the next thing.
    if (fs::is_regular_file(fs::symlink_status(*path, error))) return path;
  }
  return std::nullopt;
}

namespace {

// Copies the plain files below `source`/`relative` that `destination` lacks. Entries are looked
// at without following links, and each file is read through the core, which refuses a link
// anywhere on its way, so a folder swapped for a link meanwhile leads nowhere either.
void copyPlainFiles(const std::string& source, const std::string& relative, const std::string& destination,
                    int depth) {
  std::error_code error;
  fs::path folder = fs::path(source) / relative;
  // The top folder has depth 0, so folders nested more than 64 levels below it are left out, which
  // bounds the recursion.
  if (depth > 64 || !fs::is_directory(fs::symlink_status(folder, error))) return;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // The path stays relative to the source, such as "files/A/b.pdf", and serves for both the read
    // and the write, so the tree keeps its shape.
    std::string inner = relative + "/" + it->path().filename().string();
    fs::file_status status = it->symlink_status(error);
    if (error) return;
    if (fs::is_directory(status)) {
      copyPlainFiles(source, inner, destination, depth + 1);
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    std::error_code ignored;
    // Even a dangling link at the destination counts as present here, so it is left as it is.
    if (fs::exists(fs::symlink_status(fs::path(destination) / inner, ignored))) continue;
    auto bytes = core::store::read_below(source, inner);
    // A failed write is dropped and the loop goes on. Folders come about only through the files
    // written, so an empty one isn't carried over.
    if (bytes && *bytes) (void)core::store::write_below(destination, inner, **bytes);
  }
}

}  // namespace

void copyFiles(const std::string& source, const std::string& destination) {
  std::error_code error;
  if (!core::store::make_folders(destination, error)) return;
  for (const char* name : {"pictures", "files"}) copyPlainFiles(source, name, destination, 0);
}

}  // namespace ArchivedCard

const QString& clippingType() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const QString type = QString::fromLatin1(platform::mime::kClipping);
  return type;
}

const QString& archivedCardType() {
  static const QString type = QString::fromLatin1(platform::mime::kArchivedCard);
  return type;
}

}  // namespace cards
