/*
 * Exposes core's Readwise functions and keeps the local copy of the library. Readwise's answers
 * are read into pages, and cards go the other way as JSON to send. A ReadwiseCopy wraps one fixed
 * library: load() or empty() gives the first, merge_page() makes the next from it, and save()
 * writes one out. Callers carry on with the pointer the last merge returned, while holders of an
 * older one still read it unchanged.
 */
#include "service/readwise.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/cite/links.h"
#include "core/cite/record_json.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/readwise/answers.h"
#include "core/readwise/sources.h"
#include "core/records/card.h"

namespace service {

namespace fs = std::filesystem;

Answer<ReadwisePage> readwise_page(std::string_view answer) {
  auto parsed = core::json::parse(answer);
  // Checked before core::readwise::page reads the same text again. A cut-off answer or a top-level
  // [] fails; {} passes this test and goes on.
  if (!parsed || !parsed->is_object())
    return vova::err(CoreError{"Readwise's answer isn't a page of highlights"});
  return core::readwise::page(answer);
}

std::optional<int64_t> readwise_added(std::string_view answer) { return core::readwise::added(answer); }

std::string readwise_page_of(int64_t highlight) { return core::readwise::page_of(highlight); }

std::string readwise_link(const ReadwiseSource& source) { return core::readwise::link_of(source); }

std::optional<std::string> readwise_via_name(const ReadwiseSource& source) {
  return core::readwise::via_name(source);
}

bool readwise_is_own(std::string_view link) { return core::cite::links::is_readwise(link); }

std::optional<std::string> locator(const ReadwiseHighlight& highlight) {
  return core::readwise::locator(highlight);
}

Answer<std::string> readwise_source_record(const ReadwiseSource& source) {
  return core::cite::record_json(core::readwise::source_record(source));
}

Answer<std::string> readwise_highlight_card(const ReadwiseHighlight& highlight,
                                            const ReadwiseSource& source) {
  return core::readwise::highlight_card(highlight, source).to_json();
}

Answer<std::optional<std::string>> readwise_card_for(std::string_view card, std::string_view id,
                                                     std::optional<std::string_view> link,
                                                     std::optional<std::string_view> back,
                                                     bool from_obsidian) {
  auto read = core::Card::from_json(card);
  if (!read) return vova::err(CoreError{read.error().text()});
  // from_obsidian and back change places against this function's own parameters.
  auto payload = core::readwise::highlight_for(*read, id, link, from_obsidian, back);
  // A success can hold no text, meaning there is nothing to send, so callers have to test both the
  // Answer and the optional inside it.
  if (!payload) return std::optional<std::string>();
  return std::optional<std::string>(core::json::to_text(*payload, core::json::Layout::Compact));
}

std::vector<core::Spot> readwise_cover_size(const std::vector<core::Extent>& sizes, core::Spot center,
                                            double gap) {
  return core::readwise::grid(sizes, center, gap);
}

std::shared_ptr<const ReadwiseCopy> ReadwiseCopy::empty() {
  return std::make_shared<const ReadwiseCopy>(core::readwise::Library{});
}

Answer<std::shared_ptr<const ReadwiseCopy>> ReadwiseCopy::load(std::string_view path) {
  std::error_code error;
  // exists() also gives false when the path can't be examined, but then error is set. That case
  // goes on to the open below, so a copy that can't be reached isn't taken for an empty one.
  if (!fs::exists(fs::path(path), error) && !error) return empty();
  std::ifstream in{fs::path(path), std::ios::binary};
  if (!in) return vova::err(CoreError{"The Readwise copy can't be read"});
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return vova::err(CoreError{"The Readwise copy can't be read"});
  auto library = core::readwise::Library::from_json(text.str());
  if (!library) return vova::err(CoreError{"The Readwise copy is damaged"});
  return std::shared_ptr<const ReadwiseCopy>(std::make_shared<const ReadwiseCopy>(std::move(*library)));
}

std::vector<ReadwiseFinding> ReadwiseCopy::check(const std::vector<ReadwiseQuote>& quotes) const {
  std::vector<ReadwiseFinding> out;
  for (const ReadwiseQuote& quote : quotes) {
    // Quotes without a finding are skipped, so positions don't match the input: three quotes with
    // a finding for the second alone give one entry.
    if (auto finding = core::readwise::check_quote(library_, quote)) out.push_back(std::move(*finding));
  }
  return out;
}

std::vector<int64_t> ReadwiseCopy::deleted() const {
  return std::vector<int64_t>(library_.deleted.begin(), library_.deleted.end());
}

ReadwiseFound ReadwiseCopy::find(const std::vector<std::string>& words, uint32_t limit) const {
  return core::readwise::find(library_, words, limit);
}

std::vector<ReadwiseSource> ReadwiseCopy::sources() const {
  std::vector<ReadwiseSource> out;
  out.reserve(library_.sources.size());
  // Nothing sorts here: the ascending order is the one the library's container iterates in.
  for (const auto& [id, source] : library_.sources) out.push_back(source);
  return out;
}

std::vector<ReadwiseHighlight> ReadwiseCopy::highlights() const {
  std::vector<ReadwiseHighlight> out;
  out.reserve(library_.highlights.size());
  for (const auto& [id, highlight] : library_.highlights) out.push_back(highlight);
  return out;
}

std::vector<ReadwiseHighlight> ReadwiseCopy::highlights_of(int64_t source) const {
  return core::readwise::highlights_of(library_, source);
}

// To add pages A and B, merge B into the copy that came back from A; merging both into this one
// gives two separate copies, each lacking the other's page.
std::shared_ptr<const ReadwiseCopy> ReadwiseCopy::merge_page(const ReadwisePage& page, double now) const {
  return std::make_shared<const ReadwiseCopy>(core::readwise::merge_page(library_, page, now));
}

Answer<void> ReadwiseCopy::save(std::string_view path) const {
  const fs::path target(path);
  std::error_code error;
  // A bare file name has no parent path, so there is no folder to make.
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), error);
    if (error) return vova::err(CoreError{error.message()});
  }
  fs::path part = target;
  // highlights.json becomes highlights.json.part in the same folder, which keeps the rename within
  // one directory.
  part.replace_extension("json.part");
  const std::string text = library_.to_json();
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return vova::err(CoreError{std::strerror(errno)});
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Pushes buffered bytes out now, so a failed write shows in the check below rather than in the
    // destructor, which reports nothing.
    out.flush();
    if (!out) return vova::err(CoreError{std::strerror(errno)});
  }
  // The block above has closed the file by now. Until the rename succeeds, an earlier file at
  // target is untouched.
  fs::rename(part, target, error);
  if (error) return vova::err(CoreError{error.message()});
  return {};
}

}  // namespace service
