// The interface's Readwise records and the copy object: the local copy of the user's Readwise
// library, kept as highlights.json. A copy never changes once made (a merge answers a new one), so
// it takes no lock and any thread may call it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/readwise/copy.h"
#include "core/readwise/library.h"
#include "service/frame.h"

namespace service {

using ReadwiseSource = core::readwise::Source;
using ReadwiseHighlight = core::readwise::Highlight;
using ReadwisePage = core::readwise::Page;
using ReadwiseQuote = core::readwise::Quote;
using ReadwiseFinding = core::readwise::Finding;
using ReadwiseNamed = core::readwise::Named;
using ReadwiseFound = core::readwise::Found;

class ReadwiseCopy {
 public:
  // An empty copy.
  static std::shared_ptr<const ReadwiseCopy> empty();
  // The copy saved at `path`; an empty copy when the file is missing, unreadable or damaged.
  static std::shared_ptr<const ReadwiseCopy> load(std::string_view path);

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
