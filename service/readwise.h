// The interface's Readwise records, its functions over Readwise's answers, sources and highlights
// (all pure), and the copy object: the local copy of the user's Readwise library, kept as
// highlights.json. A copy never changes once made (a merge answers a new one), so it takes no lock
// and any thread may call it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/readwise/copy.h"
#include "core/readwise/library.h"
#include "core/types.h"
#include "service/frame.h"

namespace service {

using ReadwiseSource = core::readwise::Source;
using ReadwiseHighlight = core::readwise::Highlight;
using ReadwisePage = core::readwise::Page;
using ReadwiseQuote = core::readwise::Quote;
using ReadwiseFinding = core::readwise::Finding;
using ReadwiseNamed = core::readwise::Named;
using ReadwiseFound = core::readwise::Found;

// One page of the export answer; an answer that is not a JSON object fails, so a broken page is
// never taken for an empty one.
Answer<ReadwisePage> readwise_page(std::string_view answer);
// The id of the highlight a creation answer names.
std::optional<int64_t> readwise_added(std::string_view answer);
std::string readwise_page_of(int64_t highlight);
std::string readwise_link(const ReadwiseSource& source);
std::optional<std::string> readwise_via_name(const ReadwiseSource& source);
bool readwise_is_own(std::string_view link);
std::optional<std::string> locator(const ReadwiseHighlight& highlight);
// The source's citation record as record JSON.
Answer<std::string> readwise_source_record(const ReadwiseSource& source);
// The quote card of a highlight as card JSON.
Answer<std::string> readwise_highlight_card(const ReadwiseHighlight& highlight, const ReadwiseSource& source);
// The compact JSON that creates a Readwise highlight from a card (its card JSON); none when the
// card gives nothing to send. Card bytes that do not read fail with the reader's message.
Answer<std::optional<std::string>> readwise_card_for(std::string_view card, std::string_view id,
                                                     std::optional<std::string_view> link,
                                                     std::optional<std::string_view> back,
                                                     bool from_obsidian);
// Centres of imported covers in rows of at most three around `center`.
std::vector<core::Spot> readwise_cover_size(const std::vector<core::Extent>& sizes, core::Spot center,
                                            double gap);

class ReadwiseCopy {
 public:
  // An empty copy.
  static std::shared_ptr<const ReadwiseCopy> empty();
  // The copy saved at `path`; an empty copy when there is no file. A file that cannot be read or
  // is damaged fails: its quotes are unknown, not deleted.
  static Answer<std::shared_ptr<const ReadwiseCopy>> load(std::string_view path);

  explicit ReadwiseCopy(core::readwise::Library library) : library_(std::move(library)) {}
  ReadwiseCopy(const ReadwiseCopy&) = delete;
  ReadwiseCopy& operator=(const ReadwiseCopy&) = delete;

  std::optional<double> asked() const { return library_.asked; }
  // One finding at most per quote, in order.
  std::vector<ReadwiseFinding> check(const std::vector<ReadwiseQuote>& quotes) const;
  // Deleted highlight ids, ascending.
  std::vector<int64_t> deleted() const;
  // `words` are compared as given: the caller folds them.
  ReadwiseFound find(const std::vector<std::string>& words, uint32_t limit) const;
  // Ascending by id.
  std::vector<ReadwiseSource> sources() const;
  std::vector<ReadwiseHighlight> highlights() const;
  // In reading order.
  std::vector<ReadwiseHighlight> highlights_of(int64_t source) const;
  // A new copy with the page merged in at `now` (seconds since 1970); this one is left as it is.
  std::shared_ptr<const ReadwiseCopy> merge_page(const ReadwisePage& page, double now) const;
  // Writes the saved form beside `path` (extension "json.part") and renames it over `path`,
  // making missing folders first; a failure leaves an earlier file whole.
  Answer<void> save(std::string_view path) const;

  const core::readwise::Library& library() const { return library_; }

 private:
  const core::readwise::Library library_;
};

}  // namespace service
