#include "app/search/SearchEntry.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/sheets/Cards.h"
#include "app/sheets/SheetPictures.h"
#include "core/json/writer.h"
#include "core/store/files.h"
#include "service/citations.h"
#include "service/search.h"
#include "service/vault.h"

namespace search {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 15> kRaw{"note",    "words",    "quote",    "paper",       "link",
                                                "video",   "post",     "repo",     "pdf",         "file",
                                                "picture", "archived", "obsidian", "handwriting", "page"};

// Where an item with no date of its own sorts: before any real date.
constexpr double kDistantPast = -62135769600.0;
// Archive text files at or above this size are found by their names only.
constexpr int64_t kTextLimit = 64000;
// Shortcut files are a few hundred bytes; anything much larger is not one.
constexpr int64_t kShortcutLimit = 1 << 20;

// Files in the sheets' and archive's folders are outside input: a pipe, a link or an endless
// file there reads as nothing.
std::optional<std::string> readWhole(const fs::path& path, int64_t limit = -1) {
  auto bytes = limit >= 0 ? core::store::read_plain(path.string(), size_t(limit - 1))
                          : core::store::read_plain(path.string());
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

double seconds(const sheets::Date& date) { return double(date.time_since_epoch().count()); }

std::optional<std::string> thumbnailOf(const std::optional<std::string>& id,
                                       const std::optional<std::string>& folder) {
  if (!id) return std::nullopt;
  auto uuid = core::Uuid::parse(*id);
  if (!uuid) return std::nullopt;
  if (folder) return sheets::SheetImage::pictureFile(*uuid, *folder);
  return sheets::Pictures::pictureURL(*uuid);
}

bool validUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8() ==
         QByteArray(text.data(), qsizetype(text.size()));
}

}  // namespace

std::string_view rawValue(Kind kind) { return kRaw[size_t(kind)]; }

std::optional<Kind> kindFromRaw(std::string_view raw) {
  for (size_t i = 0; i < kRaw.size(); ++i)
    if (kRaw[i] == raw) return Kind(i);
  return std::nullopt;
}

std::string Entry::id() const {
  if (auto* sheet = std::get_if<SheetPlace>(&place))
    return (sheet->workspace ? sheet->workspace->to_string() : "-") + "/" + sheet->sheet.to_string() + "/" +
           (thing ? thing->to_string() : "");
  if (auto* archive = std::get_if<ArchivePlace>(&place)) return "archive/" + archive->name;
  const auto& vault = std::get<VaultPlace>(place);
  return "obsidian/" + vault.vault.to_string() + "/" + vault.path;
}

Query Query::of(std::string_view typed) {
  auto parsed = service::typed_query(typed);
  Query q;
  q.typed = std::string(typed);
  q.terms = std::move(parsed.terms);
  q.phrases = std::move(parsed.phrases);
  q.authors = std::move(parsed.authors);
  q.sites = std::move(parsed.sites);
  for (const auto& word : parsed.kinds)
    if (auto kind = kindFromRaw(word)) q.kinds.insert(*kind);
  for (int32_t year : parsed.years) q.years.push_back(year);
  return q;
}

bool Query::isEmpty() const {
  return terms.empty() && phrases.empty() && authors.empty() && sites.empty() && kinds.empty() &&
         years.empty();
}

Index::Index() : words_(std::make_shared<service::WordIndex>()) {}

std::shared_ptr<const Batch> Batch::of(std::vector<Entry> entries) {
  auto batch = std::make_shared<Batch>();
  std::vector<service::Findable> findables;
  findables.reserve(entries.size());
  for (const auto& e : entries) {
    service::Findable f;
    f.kind = std::string(rawValue(e.kind));
    f.date = e.date;
    f.title = e.title, f.byline = e.byline, f.site = e.site, f.text = e.text, f.detail = e.detail,
    f.link = e.link;
    if (e.year) f.year = int32_t(*e.year);
    findables.push_back(std::move(f));
  }
  batch->entries = std::move(entries);
  if (auto words = service::prepare_findables(findables)) batch->words = std::move(*words);
  return batch;
}

void Index::add(std::vector<Entry> entries) { add(Batch::of(std::move(entries))); }

void Index::add(std::shared_ptr<const Batch> batch) {
  // Entries the core holds no words of are left out, so positions stay in step.
  if (!batch || batch->entries.empty() || !batch->words || !words_->add_prepared(batch->words)) return;
  for (const auto& e : batch->entries) entries_.push_back(&e);
  batches_.push_back(std::move(batch));
}

std::vector<Entry> Index::search(const Query& query, uint32_t limit) const {
  if (query.isEmpty()) return {};
  auto found = words_->search(query.typed, limit);
  std::vector<Entry> out;
  if (!found) return out;
  for (uint32_t at : *found)
    if (at < entries_.size()) out.push_back(*entries_[at]);
  return out;
}

std::vector<Entry> entriesOfSheet(const sheets::Sheet& sheet, const std::optional<std::string>& folder,
                                  const std::optional<core::Uuid>& workspace,
                                  const std::string& workspaceName,
                                  const std::optional<std::string>& stored) {
  std::optional<std::string> handwritingFolder = folder ? folder : stored;
  std::optional<std::string> handwriting;
  if (handwritingFolder) handwriting = readWhole(fs::path(*handwritingFolder) / "handwriting.json");
  auto json = sheet.jsonData();
  if (!json) return {};
  std::optional<std::string_view> written;
  if (handwriting) written = *handwriting;
  auto findables = service::findables_of_handwriting(*json, written);
  if (!findables) return {};
  std::map<core::Uuid, const sheets::SheetImage*> images;
  for (const auto& image : sheet.images) images.emplace(image.id, &image);
  std::unordered_map<std::string, std::string> copies;
  if (auto got = service::sheet_quote_sentences(*json)) copies = std::move(*got);

  std::vector<Entry> out;
  for (const auto& found : *findables) {
    auto thing = core::Uuid::parse(found.thing);
    auto kind = kindFromRaw(found.findable.kind);
    if (!thing || !kind) continue;
    Entry e;
    e.thing = *thing;
    e.kind = *kind;
    e.place = SheetPlace{workspace, sheet.id};
    e.workspaceName = workspaceName;
    e.date = seconds(sheet.modified);
    const auto& f = found.findable;
    e.title = f.title, e.byline = f.byline, e.site = f.site, e.text = f.text, e.detail = f.detail,
    e.link = f.link;
    if (f.year) e.year = *f.year;
    e.page = found.page;
    if (found.paper) e.paper = sheets::RGBA{found.paper->r, found.paper->g, found.paper->b, found.paper->a};
    auto image = images.find(*thing);
    if (image == images.end()) {
      e.copy = e.text;
    } else if (image->second->card || image->second->file || image->second->link) {
      if (auto copy = copies.find(found.thing); copy != copies.end()) e.copy = copy->second;
    }
    e.thumbnail = thumbnailOf(found.thumbnail, folder);
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<std::string> shortcutLink(const std::string& path) {
  auto bytes = readWhole(path, kShortcutLimit);
  if (!bytes || bytes->empty()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
  std::unique_ptr<void, void (*)(plist_t)> owned(root, plist_free);
  if (root && plist_get_node_type(root) == PLIST_DICT) {
    plist_t item = plist_dict_get_item(root, "URL");
    if (item && plist_get_node_type(item) == PLIST_STRING) {
      char* value = nullptr;
      plist_get_string_val(item, &value);
      if (value) {
        std::string link(value);
        std::free(value);
        return link;
      }
    }
  }
  if (!validUtf8(*bytes)) return std::nullopt;
  std::string_view text(*bytes);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    std::string_view line =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.substr(0, 4) == "URL=") return std::string(line.substr(4));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::nullopt;
}

Entry entryOfArchiveItem(const std::string& path) {
  QFileInfo info(QString::fromStdString(path));
  std::string name = info.fileName().toStdString();
  std::string extension;
  std::string title = name;
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    extension = name.substr(dot + 1);
    title = name.substr(0, dot);
  }
  Entry e;
  e.kind = Kind::archived;
  e.place = ArchivePlace{name};
  e.workspaceName = "Archive";
  QDateTime born = info.birthTime();
  e.date = born.isValid() ? double(born.toSecsSinceEpoch()) : kDistantPast;
  e.title = title;
  e.detail = upper(extension);
  e.copy = name;
  std::string ext = lower(extension);
  // Only regular files are read: a pipe or device in the archive would hold the load up.
  if ((ext == "txt" || ext == "md" || ext == "text") && info.isFile()) {
    if (auto text = readWhole(path, kTextLimit); text && validUtf8(*text)) {
      e.text = *text;
      e.copy = *text;
    }
  } else if (ext == "vunkocard" && info.isDir()) {
    auto json = readWhole(fs::path(path) / "card.json");
    auto clipping = json ? sheets::Clipping::fromJson(*json) : vova::err(std::string());
    if (clipping && !clipping->images.empty()) {
      const auto& image = clipping->images.front();
      if (image.card) {
        e.title = image.card->title;
        e.byline = image.card->byline;
        e.site = image.card->site;
        std::string text;
        for (const std::optional<std::string>& part :
             {std::optional<std::string>(image.card->title), image.card->byline, image.card->summary,
              image.card->note, image.card->detail, std::optional<std::string>(image.card->site)}) {
          if (!part) continue;
          if (!text.empty()) text += "\n";
          text += *part;
        }
        e.text = text;
        std::string card = core::json::to_text(cards::toValue(*image.card), core::json::Layout::Compact);
        std::optional<std::string_view> link;
        if (image.link) link = *image.link;
        auto quoted = service::quote_text(card, link);
        e.copy = quoted ? *quoted : image.card->title;
      } else {
        if (image.title) e.title = image.title;
        e.text = image.words;
        e.copy = e.title;
      }
      e.detail = "Card";
      e.link = image.link;
      e.thumbnail = (fs::path(path) / "preview.png").string();
    }
  } else if ((ext == "webloc" || ext == "url") && info.isFile()) {
    if (auto link = shortcutLink(path)) {
      e.link = *link;
      e.copy = *link;
    }
  }
  return e;
}

std::vector<Entry> entriesOfArchive(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  std::vector<Entry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    out.push_back(entryOfArchiveItem(it->path().string()));
  }
  return out;
}

Entry entryOfNote(const VaultNote& note) {
  Entry e;
  e.kind = Kind::obsidian;
  e.place = VaultPlace{note.vault, note.path};
  e.workspaceName = note.vaultName;
  e.date = note.modified;
  std::string file =
      note.path.substr(note.path.rfind('/') == std::string::npos ? 0 : note.path.rfind('/') + 1);
  std::string folder =
      note.path.rfind('/') == std::string::npos ? "" : note.path.substr(0, note.path.rfind('/'));
  auto dot = file.rfind('.');
  e.title = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  e.site = note.vaultName;
  e.text = service::read_vault_note(note.body, std::nullopt, 20000);
  std::string tags;
  for (const auto& tag : note.tags) tags += (tags.empty() ? "#" : " #") + tag;
  std::string detail = tags;
  if (!folder.empty()) detail += (detail.empty() ? "" : " · ") + folder;
  e.detail = detail;
  e.link = service::obsidian_open_url(note.vaultName, note.path);
  e.copy = *e.title + " " + *e.link;
  return e;
}

}  // namespace search
