/*
 * Turns a sheet read from disk into searchable words and counts, and keeps those by file together
 * with the mark the file had. A kept entry answers only while the mark still matches. readAside
 * does the same reading on a detached thread and posts the outcome through the shared Posting,
 * whose lock and receiver pointer tell the thread whether the listing still lives.
 */
#include "app/agent/SheetListing.h"

#include <QString>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/agent/Agent.h"
#include "app/sheetstore/SheetStore.h"
#include "app/threads/Handoff.h"

namespace agent {

ListedSheet ListedSheet::of(vova::Result<std::optional<sheets::Sheet>, std::string> read,
                            const std::string& folder) {
  ListedSheet listed;
  if (!read) {
    listed.kind = Kind::unopened;
    listed.why = std::move(read).error();
    return listed;
  }
  if (!*read) return listed;
  sheets::Sheet& sheet = **read;
  listed.kind = Kind::sheet;
  listed.head.id = sheet.id;
  listed.head.name = sheet.name;
  listed.head.created = sheet.created;
  listed.head.modified = sheet.modified;
  listed.head.canvasSize = sheet.canvasSize;
  {
    // firstWords gets the words with their case kept, while the search copy is lowered: "Buy Milk"
    // is found by "milk".
    std::string words = allWords(sheet);
    listed.firstWords = agent::firstWords(words);
    listed.lowered = QString::fromStdString(words).toLower().toStdString();
  }
  const SheetCount count = countSheet(sheet, folder);
  listed.pens = count.pens;
  listed.things = count.things.size();
  return listed;
}

bool ListedSheet::holds(std::string_view needle) const {
  // Linear in the words whatever they hold: a sheet's text comes from anywhere.
  return needle.empty() || memmem(lowered.data(), lowered.size(), needle.data(), needle.size()) != nullptr;
}

SheetListing::SheetListing() : receiver_(std::make_unique<QObject>()), posting_(std::make_shared<Posting>()) {
  posting_->receiver = receiver_.get();
}

SheetListing::~SheetListing() {
  // Waits for a thread that is posting right now; receiver_ is destroyed only after this body, so
  // that post still has a live target.
  std::lock_guard hold(posting_->lock);
  posting_->receiver = nullptr;
}

const ListedSheet* SheetListing::kept(const std::string& file,
                                      const std::optional<core::store::FileMark>& mark) const {
  if (!mark) return nullptr;
  auto found = kept_.find(file);
  if (found == kept_.end() || !(found->second.mark == *mark)) return nullptr;
  // Points into the map, so it holds only until this entry is replaced or forgotten.
  return &found->second.listed;
}

void SheetListing::keep(const std::string& file, const core::store::FileMark& mark, ListedSheet listed) {
  kept_.insert_or_assign(file, Entry{mark, std::move(listed)});
}

void SheetListing::keepOnly(const std::function<bool(const std::string&)>& keeps) {
  std::erase_if(kept_, [&](const auto& entry) { return !keeps(entry.first); });
}

void SheetListing::readAside(const std::string& folder, Read then) {
  // A thread of its own, not the global pool, which the application's end waits for.
  std::thread([posting = posting_, folder, then = std::move(then)]() mutable {
    const std::string file = (std::filesystem::path(folder).lexically_normal() / "sheet.json").string();
    // Marked before the read: if the file changes meanwhile, the old mark no longer matches and
    // the sheet is read again.
    auto mark = core::store::file_mark(file);
    // Only its words and counts are wanted: no document is built for them.
    auto listed =
        std::make_shared<ListedSheet>(ListedSheet::of(sheets::SheetStore::readPlain(folder), folder));
    // Held through the post, so the receiver can't go between the test and its use.
    std::lock_guard hold(posting->lock);
    if (!posting->receiver) return;
    threads::post(posting->receiver,
                  [then = std::move(then), mark, listed] { then(mark, std::move(*listed)); });
  }).detach();
}

void SheetListing::later(int ms, std::function<void()> then) {
  QTimer::singleShot(ms, receiver_.get(), then);
}

}  // namespace agent
