// The library lookups, PDFs, citations and the search for a text's references, each through the
// one request road of Zotero.cpp.
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <filesystem>

#include "app/platform/SecretStore.h"
#include "app/web/Exchange.h"
#include "app/zotero/Zotero.h"
#include "core/json/reader.h"
#include "core/store/files.h"
#include "core/web/chars.h"

namespace zotero {

namespace lookups {

namespace fs = std::filesystem;
constexpr double kQuick = 8;
constexpr double kFile = 90;
constexpr size_t kMostRelated = 50;
// With 100 collections to a page this stops the walk at 20 * 100 = 2000 collections, even if the
// library has more.
constexpr size_t kMostCollectionPages = 20;

// Text made up only of characters from `space` gives an empty string. Otherwise both ends are
// found and cut: "  ab " has its first other character at 2 and its last at 3, so 3 - 2 + 1 = 2
// characters are kept.
std::string trimmedText(const std::string& text, const char* space) {
  size_t start = text.find_first_not_of(space);
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(space) - start + 1);
}

// The name a downloaded file is kept under: the stored name or the title, "/" made "-", when it
// is a plain file name; else the attachment's key.
std::string keptName(const std::optional<std::string>& filename, const std::string& title,
                     const std::string& key) {
  std::string name = filename && !filename->empty() ? *filename : title + ".pdf";
  // Slashes are replaced before the name is tested, so "a/b.pdf" is kept as "a-b.pdf" instead of
  // falling back to the key. A name that begins with a dot takes the key, which the caller has
  // already tested with isKey.
  std::replace(name.begin(), name.end(), '/', '-');
  if (!core::store::safe_name(name) || name == "." || name.starts_with(".")) return key + ".pdf";
  return name;
}

}  // namespace lookups

using namespace lookups;

// Finds the library's item for a paper. The DOI is the search text when there is one, else the
// arXiv id without its version. The search is broad, so up to ten hits are compared here and the
// first with the same id wins. A failed request and no match both answer with nothing.
void Client::findItems(const std::optional<std::string>& doi, const std::optional<std::string>& arxiv,
                       std::function<void(std::optional<Item>)> done) {
  std::string text;
  if (doi)
    text = *doi;
  else if (arxiv)
    text = service::without_version(*arxiv);
  else
    return done(std::nullopt);
  get("items/top", {{"q", text}, {"qmode", "everything"}, {"limit", "10"}, {"format", "json"}}, true, kQuick,
      [doi, arxiv, done = std::move(done)](Result<QByteArray> answer) {
        if (!answer) return done(std::nullopt);
        for (Item& item : readItems(*answer)) {
          const bool byDOI =
              doi && item.doi && core::web::ascii_lower(*item.doi) == core::web::ascii_lower(*doi);
          // The version is cut from both sides, so 2101.00001v2 matches an item stored as
          // 2101.00001. Either id is enough, even when the search was made with the DOI.
          const bool byArxiv = arxiv && item.arxiv &&
                               core::web::ascii_lower(service::without_version(*item.arxiv)) ==
                                   core::web::ascii_lower(service::without_version(*arxiv));
          if (byDOI || byArxiv) return done(std::move(item));
        }
        done(std::nullopt);
      });
}

void Client::recentItems(const std::string& text, int limit,
                         std::function<void(Result<std::vector<Item>>)> done) {
  const std::string words = trimmedText(text, " \t\n\r\f\v");
  Query query{{"limit", std::to_string(limit)}, {"format", "json"}};
  // With words this is a search over title, creator and year; with blank text it lists the latest
  // additions, newest first.
  if (!words.empty()) {
    query.emplace_back("q", words);
    query.emplace_back("qmode", "titleCreatorYear");
  } else {
    query.emplace_back("sort", "dateAdded");
    query.emplace_back("direction", "desc");
  }
  get("items/top", query, true, kQuick, [done = std::move(done)](Result<QByteArray> answer) {
    if (!answer) return done(vova::err(answer.error()));
    done(readItems(*answer));
  });
}

void Client::item(const std::string& key, std::function<void(Result<std::optional<Item>>)> done) {
  // The key becomes part of the request path, so a malformed one is answered as gone and nothing
  // is sent.
  if (!isKey(key)) return done(vova::err(Problem{Problem::Kind::gone}));
  get("items/" + key, {{"format", "json"}}, true, kQuick,
      [done = std::move(done)](Result<QByteArray> answer) {
        if (!answer) return done(vova::err(answer.error()));
        auto items = readItems(*answer);
        // An answer without items is success with an empty value, which callers can tell from the
        // error above.
        if (items.empty()) return done(std::optional<Item>());
        done(std::optional<Item>(std::move(items.front())));
      });
}

void Client::children(const std::string& key, std::function<void(Result<std::vector<Child>>)> done) {
  if (!isKey(key)) return done(vova::err(Problem{Problem::Kind::gone}));
  get("items/" + key + "/children", {{"format", "json"}}, true, kQuick,
      [done = std::move(done)](Result<QByteArray> answer) {
        if (!answer) return done(vova::err(answer.error()));
        std::vector<Child> out;
        for (auto& child : service::zotero_children(answer->toStdString())) {
          // The key is copied out of whichever kind of child this is before the child is moved
          // into the list.
          const std::string key = std::visit([](const auto& c) { return c.key; }, child);
          out.push_back(Child{key, std::move(child)});
        }
        done(std::move(out));
      });
}

// Fetches the collections page by page, calling itself with the shared `pages`. Their number gives
// the offset: none yet starts at 0, two pages start at 200. The paths are made only at the end,
// from all the pages together.
void Client::collectionPages(std::shared_ptr<std::vector<std::string>> pages, std::vector<std::string> keys,
                             std::function<void(std::vector<service::ZoteroCollection>)> done) {
  get("collections", {{"format", "json"}, {"limit", "100"}, {"start", std::to_string(pages->size() * 100)}},
      true, kQuick,
      [this, alive = std::weak_ptr<bool>(alive_), pages, keys, done](Result<QByteArray> answer) {
        // An answer can arrive after the Client is gone. The weak pointer has then expired and the
        // callback stops before it touches `this`; done isn't called in that case.
        if (!alive.lock()) return;
        auto finish = [&] { done(service::zotero_collection_paths(*pages, keys)); };
        // A failed or unreadable page ends the walk but not the lookup: the paths are made from
        // the pages already held.
        if (!answer) return finish();
        auto value = core::json::parse(answer->toStdString());
        if (!value || !value->is_array()) return finish();
        pages->push_back(answer->toStdString());
        // A full page of 100 may have more behind it, a shorter one is the last. With exactly 200
        // collections a third request comes back empty and ends the walk.
        if (value->items().size() > 99 && pages->size() < kMostCollectionPages)
          return collectionPages(pages, keys, done);
        finish();
      });
}

// Gathers the record's collections and then its related items into one shared result. The steps
// run one after the other and a failed one just leaves its part empty, so done gets an Around and
// never an error.
void Client::around(const std::optional<core::cite::Record>& record, std::function<void(Around)> done) {
  auto result = std::make_shared<Around>();
  if (!record) return done(*result);
  std::vector<std::string> related;
  if (record->related) {
    // The key is what follows the last slash, so a reference ending in items/ABCD2345 gives
    // ABCD2345, and one without a slash is taken whole. Only well-formed keys count towards the
    // limit of 50.
    for (const std::string& reference : *record->related) {
      std::string key =
          reference.substr(reference.rfind('/') == std::string::npos ? 0 : reference.rfind('/') + 1);
      if (isKey(key)) related.push_back(key);
      if (related.size() == kMostRelated) break;
    }
  }
  auto relatedStep = [this, alive = std::weak_ptr<bool>(alive_), result, related, done] {
    if (!alive.lock()) return;
    if (related.empty()) return done(*result);
    std::string joined;
    for (const std::string& key : related) joined += (joined.empty() ? "" : ",") + key;
    get("items", {{"format", "json"}, {"itemKey", joined}}, true, kQuick,
        [result, done](Result<QByteArray> answer) {
          if (answer) {
            for (const Item& item : readItems(*answer)) {
              std::string line;
              if (item.creators) line = *item.creators;
              if (item.year) line += (line.empty() ? "" : " · ") + *item.year;
              result->related.push_back({item.key, item.title, line});
            }
            // A file browser's order; the C locale has none of its own, so English stands in.
            QLocale locale;
            if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
            QCollator collator(locale);
            // Numbers inside titles compare by value, so "Chapter 2" comes before "Chapter 10".
            // The sort is stable, so titles that compare equal keep the order of the answer.
            collator.setNumericMode(true);
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            std::stable_sort(
                result->related.begin(), result->related.end(), [&](const auto& a, const auto& b) {
                  return collator.compare(QString::fromStdString(a.title), QString::fromStdString(b.title)) <
                         0;
                });
          }
          done(*result);
        });
  };
  // Without collections the related step runs at once; otherwise it waits for the last page of
  // them.
  if (!record->collections || record->collections->empty()) return relatedStep();
  collectionPages(std::make_shared<std::vector<std::string>>(), *record->collections,
                  [result, relatedStep](std::vector<service::ZoteroCollection> found) {
                    for (auto& c : found) result->collections.push_back({c.key, c.path});
                    relatedStep();
                  });
}

void Client::findPDF(const Item& item,
                     std::function<void(std::optional<std::string>, std::optional<Problem>)> done) {
  auto report = [done](Result<std::optional<std::string>> answer) {
    if (answer) return done(*answer, std::nullopt);
    // An item that is gone is reported as having no PDF, not as a problem. So both values empty
    // means nothing was found, and a Problem means the lookup itself failed.
    if (answer.error().kind == Problem::Kind::gone) return done(std::nullopt, std::nullopt);
    done(std::nullopt, answer.error());
  };
  if (!item.has_children || !isKey(item.key)) return report(std::optional<std::string>());
  // Read once before the request and carried along, so the answer is handled for the source chosen
  // here even if the setting changes meanwhile.
  const bool web = source() == Source::web;
  get("items/" + item.key + "/children", {{"format", "json"}}, true, kQuick,
      [this, alive = std::weak_ptr<bool>(alive_), item, web, report](Result<QByteArray> answer) {
        if (!alive.lock()) return;
        if (!answer) return report(vova::err(answer.error()));
        auto pdf = service::zotero_pdf(answer->toStdString(), web);
        if (!pdf || !isKey(pdf->key)) return report(std::optional<std::string>());
        // From the web the PDF is downloaded into the cache folder. From the local application
        // only the file's place is asked for, and the PDF stays where Zotero keeps it.
        if (web) {
          const std::string name = keptName(pdf->filename, item.title, pdf->key);
          return getFile("items/" + pdf->key + "/file", name, fileBound, report);
        }
        get("items/" + pdf->key + "/file/view/url", {}, true, kQuick, [report](Result<QByteArray> place) {
          if (!place) return report(vova::err(place.error()));
          if (!platform::isUtf8(place->toStdString())) return report(std::optional<std::string>());
          // The answer is plain text that must hold one file URL. It is trimmed and parsed
          // strictly, and anything but a local file counts as no PDF.
          QUrl url(QString::fromUtf8(*place).trimmed(), QUrl::StrictMode);
          if (!url.isValid() || !url.isLocalFile()) return report(std::optional<std::string>());
          report(std::optional<std::string>(url.toLocalFile().toStdString()));
        });
      });
}

void Client::getFile(const std::string& path, const std::string& name, qint64 limit,
                     std::function<void(Result<std::optional<std::string>>)> done) {
  auto folder = core::store::private_folder(cacheFolder, "Zotero");
  // The private folder can't be made while cacheFolder itself is missing, so that is created and
  // the step tried once more. If it fails again, the answer is no file and nothing is requested.
  if (!folder) {
    std::error_code ignored;
    std::filesystem::create_directories(cacheFolder, ignored);
    folder = core::store::private_folder(cacheFolder, "Zotero");
  }
  if (!folder) return done(std::optional<std::string>());
  const std::string file = *folder + "/" + name;
  send(path, {}, true, kFile, file, limit,
       [this, alive = std::weak_ptr<bool>(alive_), file, done = std::move(done)](Result<QByteArray> answer) {
         if (!alive.lock()) return;
         if (!answer) return done(vova::err(answer.error()));
         if (answer->isEmpty()) return done(std::optional<std::string>());
         // Trimming comes after a download has succeeded, as that is when the folder has grown.
         keepCacheBounded();
         done(std::optional<std::string>(file));
       });
}

void Client::keepCacheBounded() {
  core::store::trim_folder((fs::path(cacheFolder) / "Zotero").string(), static_cast<uintmax_t>(cacheBound));
}

void Client::citation(const std::string& key, const std::string& style,
                      std::function<void(std::optional<service::ZoteroCited>)> done) {
  if (!isKey(key)) return done(std::nullopt);
  get("items/" + key, {{"format", "json"}, {"include", "bib,citation"}, {"style", style}}, true, kQuick,
      [done = std::move(done)](Result<QByteArray> answer) {
        if (!answer) return done(std::nullopt);
        auto value = core::json::parse(answer->toStdString());
        if (!value || !value->is_object()) return done(std::nullopt);
        // The two views point into the parsed value, so they may be used only while it lives; the
        // citation is made before this callback returns. A missing part is passed on as an empty
        // optional.
        std::optional<std::string_view> bib = (*value)["bib"].as_string();
        std::optional<std::string_view> cited = (*value)["citation"].as_string();
        done(service::zotero_citation(bib, cited));
      });
}

// Finds the library items a text refers to, using searches on words taken from it. With perLine
// one item is wanted for each line that isn't blank, so "A\n\nB" wants two and a blank text still
// one; otherwise limit decides, with a negative one taken as 0.
void Client::findCited(const std::string& text, int limit, bool perLine,
                       std::function<void(Result<std::vector<Item>>)> done) {
  size_t lines = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!trimmedText(line, " \t\r").empty()) ++lines;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const size_t wanted = perLine ? std::max<size_t>(lines, 1) : static_cast<size_t>(std::max(limit, 0));
  auto queries = std::make_shared<std::vector<std::string>>(service::zotero_words(text, 5, 40));
  // A text with no usable words is answered with an empty list, not a problem.
  if (queries->empty()) return done(std::vector<Item>{});
  citedStep(queries, 0, text, wanted, std::make_shared<std::vector<Item>>(), {}, std::move(done));
}

// Runs one query at a time and stops as soon as enough items match, so later queries are often
// never sent. When the queries run out, the last round's matches are the answer, even if fewer
// than wanted.
void Client::citedStep(std::shared_ptr<std::vector<std::string>> queries, size_t at, std::string text,
                       size_t wanted, std::shared_ptr<std::vector<Item>> pool, std::vector<Item> matched,
                       std::function<void(Result<std::vector<Item>>)> done) {
  if (at >= queries->size()) return done(std::move(matched));
  recentItems((*queries)[at], 100,
              [this, alive = std::weak_ptr<bool>(alive_), queries, at, text, wanted, pool,
               done](Result<std::vector<Item>> found) {
                if (!alive.lock()) return;
                // One failed query ends the whole search with its problem, and what matched before
                // is dropped.
                if (!found) return done(vova::err(found.error()));
                pool->insert(pool->end(), found->begin(), found->end());
                // The text is matched again against everything found so far, not just the newest
                // hits. That is why `now` replaces the earlier matches instead of being added to
                // them.
                auto read = service::zotero_items_in(text, *pool);
                std::vector<Item> now = read ? std::move(*read) : std::vector<Item>{};
                if (now.size() >= wanted) return done(std::move(now));
                citedStep(queries, at + 1, text, wanted, pool, std::move(now), done);
              });
}

}  // namespace zotero
