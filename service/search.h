// The interface's search: the word index object behind every search box, and the functions that
// parse typed queries, compare words, find years, split words and turn a sheet into searchable
// records. The functions are pure; the index holds one lock for the whole of each call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/stroke.h"
#include "core/search/index.h"
#include "service/frame.h"

namespace service {

using Findable = core::search::Findable;

// A parsed search text; `kinds` holds kind words in kind order, each once.
struct TypedQuery {
  std::vector<std::string> terms{};
  std::vector<std::string> phrases{};
  std::vector<std::string> authors{};
  std::vector<std::string> sites{};
  std::vector<std::string> kinds{};
  std::vector<int32_t> years{};
  bool operator==(const TypedQuery&) const = default;
};

// A searchable record of one thing on a sheet; ids as upper-case hyphenated UUID texts.
struct FindableThing {
  std::string thing;
  Findable findable;
  std::optional<int64_t> page;
  std::optional<core::Rgba> paper;
  std::optional<std::string> thumbnail;
  bool operator==(const FindableThing&) const = default;
};

// Records prepared for a word index once: a caller that adds the same records at every rebuild
// keeps these, and each index shares them instead of folding and copying the records again.
using PreparedFindables = std::shared_ptr<const core::search::Batch>;
Answer<PreparedFindables> prepare_findables(const std::vector<Findable>& findables);

// An in-memory index of searchable records. A call that stops with a fault leaves the index as it
// was left and later calls go on with it.
class WordIndex {
 public:
  WordIndex() = default;
  WordIndex(const WordIndex&) = delete;
  WordIndex& operator=(const WordIndex&) = delete;

  // Appends the records in order; their entry numbers continue from `count`.
  Answer<void> add(const std::vector<Findable>& findables);
  Answer<void> add_prepared(PreparedFindables prepared);
  Answer<uint32_t> count();
  // Entry numbers matching the typed text, best first, at most `limit`.
  Answer<std::vector<uint32_t>> search(std::string_view query, uint32_t limit);

 private:
  CallLock lock_{CallLock::Poisoning::Ignore};
  core::search::Index index_;  // guarded by lock_
};

TypedQuery typed_query(std::string_view text);
// Whether `word` is within one edit of `typed` (two from eight characters on), as a whole or in
// its first characters; characters compared as they are, no case folding.
bool words_near(std::string_view typed, std::string_view word);
std::optional<int32_t> year_in(const std::vector<std::string>& texts);
// The runs of letters and digits of `text`, unfolded.
std::vector<std::string> split_words(std::string_view text);
// The search form of a text, for callers that match texts the way search does.
std::string fold(std::string_view text);

// The records of the sheet's things, then of its handwriting when `handwriting` (the text of the
// sheet folder's handwriting.json) is given. Fails only when `json` is not a sheet.
Answer<std::vector<FindableThing>> findables_of_handwriting(std::string_view json,
                                                            std::optional<std::string_view> handwriting);

}  // namespace service
