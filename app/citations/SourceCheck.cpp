#include "app/citations/SourceCheck.h"

#include <QCoreApplication>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

#include "app/readwise/Library.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/SheetPictures.h"
#include "app/threads/Handoff.h"
#include "app/zotero/Zotero.h"
#include "core/json/writer.h"
#include "core/store/files.h"
#include "service/citations.h"
#include "service/link_previews.h"
#include "service/readwise.h"
#include "service/vault.h"

namespace citations::SourceCheck {

namespace {

namespace fs = std::filesystem;
namespace check = cards::SourceCheck;
using sheets::Card;
using sheets::SheetImage;

constexpr const char* kSheetDeleted = "Sheet deleted";
constexpr const char* kNotInVault = "Not in your vault";
constexpr const char* kFileMissing = "File missing";
constexpr const char* kDeletedInZotero = "Deleted in Zotero";
constexpr const char* kInZoteroTrash = "In Zotero's trash";
constexpr const char* kDeletedInReadwise = "Deleted in Readwise";
constexpr double kZoteroWait = 8;
constexpr double kReadwiseWindow = 600;

// A link that reads as an address: parsed strictly and with a scheme, as its absolute text.
std::optional<std::string> address(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  QUrl url(QString::fromStdString(*link), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url.toString(QUrl::FullyEncoded).toStdString();
}

bool says(const Card& card, const char* text) { return card.missing && *card.missing == text; }

// A missing finding, unless the card says so already.
void markMissing(std::vector<Finding>& out, const SheetImage& image, const char* text) {
  if (!says(*image.card, text)) out.push_back({check::Missing{image.id, std::string(text)}});
}

// Whether the folder can be listed, or stands nowhere at all (`absentIsFine`).
bool readable(const fs::path& folder, bool absentIsFine) {
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (!error) return true;
  return absentIsFine && error == std::errc::no_such_file_or_directory;
}

std::string lastComponentLowered(const std::string& path) {
  auto slash = path.rfind('/');
  return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1))
      .toLower()
      .toStdString();
}

// The notes of a vault by their last path component, lower-cased: how many carry it, and the
// first one's path. None when a folder of the vault could not be listed.
using NotesByName = std::unordered_map<std::string, std::pair<size_t, std::string>>;
std::optional<NotesByName> byName(const std::string& folder) {
  auto files = service::whole_vault_files(folder, std::nullopt);
  if (!files) return std::nullopt;
  NotesByName out;
  for (std::string& path : files->notes) {
    auto& [count, first] = out[lastComponentLowered(path)];
    if (count++ == 0) first = std::move(path);
  }
  return out;
}

std::optional<std::string> recordJson(const Card& card) {
  if (!card.record) return std::nullopt;
  return core::json::to_text(*card.record, core::json::Layout::Compact);
}

// One run: its things, what it has found so far, its place and the notes of the vaults it listed.
struct Run : std::enable_shared_from_this<Run> {
  std::vector<SheetImage> images;
  Sources sources;
  std::function<void(std::vector<Finding>)> done;
  std::vector<Finding> found;
  // Each vault's notes by name, listed at most once a run; none when a folder of it could not be
  // listed.
  std::map<std::string, std::optional<NotesByName>> notes;
  size_t at = 0;
  std::vector<size_t> asking;  // things whose Zotero item is asked, in order

  bool alive() const { return !sources.alive || sources.alive(); }

  void pass() {
    while (at < images.size()) {
      Step step = checkThing(images[at]);
      // A thing waiting for its vault's listing is checked again once the listing is in.
      if (step == Step::waitForListing) return;
      ++at;
      if (step == Step::yield) {
        // Let the rest of the application run between note checks.
        QTimer::singleShot(0, [run = shared_from_this()] {
          if (run->alive()) run->pass();
        });
        return;
      }
    }
    for (Finding& f : staleRecords(images)) found.push_back(std::move(f));
    for (size_t i = 0; i < images.size(); ++i) {
      const auto& card = images[i].card;
      if (card && card->zotero && zotero::isKey(*card->zotero)) asking.push_back(i);
    }
    at = 0;
    askZotero();
  }

  enum class Step { next, yield, waitForListing };
  // The checks of one thing; a vault-note check is followed by a yield.
  Step checkThing(const SheetImage& image) {
    const Card* card = image.card ? &*image.card : nullptr;
    if (card && card->kind == Card::Kind::sheet) {
      if (!cards::SheetCards::canCheck(image.link, sources.workspaces)) return Step::next;
      if (auto ref = cards::SheetCards::ref(image.link, sources.workspaces))
        found.push_back({check::Sheet{image.id, std::move(*ref)}});
      else
        markMissing(found, image, kSheetDeleted);
      return Step::next;
    }
    auto link = address(image.link);
    if (link)
      if (auto note = service::parse_open_url(*link)) {
        auto vault = sources.vault ? sources.vault(note->vault) : std::nullopt;
        if (!vault) return Step::next;
        return checkNote(image, *note, *vault) ? Step::yield : Step::waitForListing;
      }
    if (image.file && card) checkFile(image, link);
    return Step::next;
  }

  // False when the vault's notes are first to be listed; the listing runs on a worker thread.
  bool checkNote(const SheetImage& image, const service::ObsidianNote& note, const vaults::Vault& vault) {
    std::string path = note.path;
    if (path.size() >= 3 && QString::fromStdString(path.substr(path.size() - 3)).toLower() == ".md")
      path.resize(path.size() - 3);
    auto folder = sources.vaultFolder ? sources.vaultFolder(vault) : std::nullopt;
    if (!folder) return true;
    // The path is outside input: it reaches into its vault and nowhere else.
    auto file = core::store::confined(*folder, path + ".md");
    if (!file) return true;
    std::error_code error;
    if (fs::is_regular_file(*file, error)) {
      if (vault.name != note.vault)
        found.push_back({check::Moved{image.id, service::obsidian_open_url(vault.name, path + ".md"), {}}});
      else if (image.card && image.card->missing)
        found.push_back({check::Missing{image.id, std::nullopt}});
      return true;
    }
    // Not to be told apart from a note that is gone while its folder cannot be read.
    if (error && error != std::errc::no_such_file_or_directory) return true;
    auto cached = notes.find(vault.id.to_string());
    if (cached == notes.end()) {
      listInBackground(vault.id.to_string(), *folder);
      return false;
    }
    if (!cached->second) return true;
    auto named = cached->second->find(lastComponentLowered(path));
    size_t matches = named == cached->second->end() ? 0 : named->second.first;
    if (matches == 1)
      found.push_back(
          {check::Moved{image.id, service::obsidian_open_url(vault.name, named->second.second + ".md"), {}}});
    else if (image.card)
      markMissing(found, image, kNotInVault);
    return true;
  }

  // A vault's notes are listed off the main thread, then the pass goes on where it stopped.
  void listInBackground(const std::string& vault, const std::string& folder) {
    // The run moves on to the main thread with the answer: it is never let go of elsewhere.
    threads::start(*QThreadPool::globalInstance(), [run = shared_from_this(), vault, folder]() mutable {
      auto listed = std::make_shared<std::optional<NotesByName>>(byName(folder));
      threads::post(QCoreApplication::instance(), [run = std::move(run), vault, listed] {
        run->notes.emplace(vault, std::move(*listed));
        if (run->alive()) run->pass();
      });
    });
  }

  void checkFile(const SheetImage& image, const std::optional<std::string>& link) {
    const Card& card = *image.card;
    Kept kept = sources.keptFile ? sources.keptFile(*image.file) : keptFile(*image.file);
    if (kept == Kept::unknown) return;
    if (kept == Kept::here) {
      if (says(card, kFileMissing)) found.push_back({check::Missing{image.id, std::nullopt}});
      return;
    }
    if (card.kind == Card::Kind::pdf && !card.zotero && link && service::is_web_link(*link)) {
      found.push_back({check::Refetch{image.id}});
      return;
    }
    markMissing(found, image, kFileMissing);
  }

  void askZotero() {
    if (!sources.zotero || at >= asking.size()) return askReadwise();
    const SheetImage& image = images[asking[at++]];
    std::string key = *image.card->zotero;
    sources.zotero->get(
        "items/" + key, {{"format", "json"}}, true, kZoteroWait,
        [run = shared_from_this(), index = asking[at - 1]](zotero::Result<QByteArray> answer) {
          if (!run->alive()) return;
          run->zoteroAnswered(run->images[index], answer);
          run->askZotero();
        });
  }

  void zoteroAnswered(const SheetImage& image, const zotero::Result<QByteArray>& answer) {
    if (!answer) {
      if (answer.error().kind == zotero::Problem::Kind::gone) markMissing(found, image, kDeletedInZotero);
      return;
    }
    auto items = zotero::readItems(*answer);
    if (items.empty()) return;
    if (items.front().trashed)
      markMissing(found, image, kInZoteroTrash);
    else
      found.push_back({check::Zotero{image.id, std::move(items.front())}});
  }

  void askReadwise() {
    bool quotes = std::any_of(images.begin(), images.end(),
                              [](const SheetImage& i) { return i.card && i.card->readwise; });
    if (!quotes || !sources.readwise || !sources.library || !sources.readwise->isOn()) return finish();
    sources.readwise->token([run = shared_from_this()](std::optional<std::string> token) {
      if (!run->alive()) return;
      if (!token) return run->finish();
      run->sources.library->refresh(kReadwiseWindow, {}, {}, [run](std::optional<readwise::Problem> problem) {
        if (!run->alive()) return;
        if (!problem)
          for (Finding& f : readwiseFindings(run->images, *run->sources.library->current()))
            run->found.push_back(std::move(f));
        run->finish();
      });
    });
  }

  void finish() {
    // Answers never come before `check` returns.
    QTimer::singleShot(0, [run = shared_from_this()] {
      if (run->alive()) run->done(std::move(run->found));
    });
  }
};

}  // namespace

bool hasCards(const std::vector<SheetImage>& images) {
  return std::any_of(images.begin(), images.end(), [](const SheetImage& i) { return i.card.has_value(); });
}

void check(std::vector<SheetImage> images, Sources sources, std::function<void(std::vector<Finding>)> done) {
  auto run = std::make_shared<Run>();
  run->images = std::move(images);
  run->sources = std::move(sources);
  run->done = std::move(done);
  QTimer::singleShot(0, [run] {
    if (run->alive()) run->pass();
  });
}

std::vector<Finding> staleRecords(const std::vector<SheetImage>& images) {
  std::vector<Finding> out;
  for (const SheetImage& image : images) {
    if (!image.card || image.card->kind != Card::Kind::paper || !image.card->zotero) continue;
    auto json = recordJson(*image.card);
    if (!json) continue;
    const Card& card = *image.card;
    auto record = service::read_record_json(*json);
    std::string title;
    if (auto shown = service::record_read(*json)) {
      title = shown->display_title;
    } else {
      auto field = record ? record->field("title") : std::nullopt;
      title = field ? std::string(*field) : "Untitled";
    }
    if (title == card.title) continue;
    auto item = service::zotero_item_from_record(*card.zotero, *json);
    if (item) {
      out.push_back({check::Zotero{image.id, std::move(*item)}});
      continue;
    }
    service::ZoteroItem plain{
        .key = *card.zotero, .kind = record ? record->type : std::string(), .title = title};
    plain.record = json;
    out.push_back({check::Zotero{image.id, std::move(plain)}});
  }
  return out;
}

std::vector<Finding> readwiseFindings(const std::vector<SheetImage>& images,
                                      const service::ReadwiseCopy& copy) {
  std::vector<service::ReadwiseQuote> quotes;
  for (const SheetImage& image : images) {
    if (!image.card || image.card->kind != Card::Kind::quote || !image.card->readwise) continue;
    const Card& card = *image.card;
    quotes.push_back({image.id.to_string(), *card.readwise, card.summary, card.note, card.missing});
  }
  std::vector<Finding> out;
  for (const service::ReadwiseFinding& finding : copy.check(quotes)) {
    if (auto* changed = std::get_if<core::readwise::Changed>(&finding)) {
      if (auto id = sheets::Uuid::parse(changed->id))
        out.push_back({check::Highlight{*id, changed->words.value_or(""), changed->note}});
    } else if (auto* deleted = std::get_if<core::readwise::Deleted>(&finding)) {
      if (auto id = sheets::Uuid::parse(deleted->id))
        out.push_back({check::Missing{*id, kDeletedInReadwise}});
    }
  }
  return out;
}

Kept keptFile(const std::string& value) {
  if (sheets::AttachedFiles::fileURL(value)) return Kept::here;
  const std::string& working = sheets::Pictures::workingFolder();
  if (working.empty() || !readable(working, false)) return Kept::unknown;
  fs::path files = fs::path(working) / "files";
  if (!readable(files, true)) return Kept::unknown;
  std::string relative = "files/" + value;
  if (core::store::safe_relative(relative)) {
    // Each folder on the way to the file must have been read for it to count as gone.
    fs::path folder = files;
    fs::path inside = fs::path(value).parent_path();
    for (const auto& part : inside) {
      folder /= part;
      if (!readable(folder, true)) return Kept::unknown;
    }
  }
  return Kept::gone;
}

}  // namespace citations::SourceCheck
