// An in-memory word index over searchable records and its typed queries. Records go in as a list
// in the caller's entry order and come back from `find` as positions in that order. The index only
// grows; to rebuild, the caller makes a new one. It keeps no lock of its own: its owner does.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/search/text.h"

namespace core::search {

// One searchable item as the caller hands it in.
struct Findable {
  std::string kind;  // a kind word; anything else gives no kind
  double date = 0;   // seconds; larger is newer
  std::optional<std::string> title{};
  std::optional<std::string> byline{};
  std::optional<std::string> site{};
  std::optional<std::string> text{};
  std::optional<std::string> detail{};
  std::optional<std::string> link{};
  std::optional<int32_t> year{};
  bool operator==(const Findable&) const = default;
};

// The five indexed fields: title, byline, site (with the link's host), text, detail.
inline constexpr int kFieldCount = 5;
inline constexpr uint8_t kAllFields = 31;
inline constexpr uint8_t kBylineField = 2;
inline constexpr uint8_t kSiteField = 4;

// The host of a link for the site field: after "://", up to "#", "/" or "?", without user
// information and, unless bracketed, without a port. None when empty or without "://".
std::optional<std::string_view> link_host(std::string_view link);
// The source text of field `field` (0 to 4) of a record.
std::optional<std::string> field_text(const Findable& record, int field);

// A parsed search text; every text in it is folded.
struct Query {
  std::vector<std::string> terms{};
  std::vector<std::string> phrases{};
  std::vector<std::string> authors{};
  std::vector<std::string> sites{};
  std::vector<int32_t> years{};  // in the order typed, repeats kept
  std::set<Kind> kinds{};
  bool operator==(const Query&) const = default;
};

// Quoted phrases, key:value tokens (by, author, site, from, kind, type, is, year), bare years
// and plain terms. Any text gives a query.
Query parse_query(std::string_view text);

// Whether the optimal-string-alignment distance of `a` and `b` (a swap of neighbours is one edit)
// is at most `bound`.
bool within_edits(std::u32string_view a, std::u32string_view b, int bound);
// Whether `b` is near the query word `a`: within 1 edit (2 from 8 code points on) as a whole, or
// in its first len(a) code points.
bool near_word(std::u32string_view a, std::u32string_view b);

// A record as the index keeps it.
struct Entry {
  uint8_t kind = kNoKind;
  Findable record;  // as handed in
};

// The folded fields of one entry; an absent or empty source gives none.
using FoldedFields = std::array<std::optional<std::string>, kFieldCount>;

// Whether the entry meets the query's kinds and years; entries without a year look for the
// year's digits in their folded fields.
bool passes_filters(const Entry& entry, const FoldedFields& folded, const Query& query);

// Entry position to score.
using Scores = std::unordered_map<uint32_t, double>;

class Batch;

class Index {
 public:
  struct Posting {
    uint32_t entry;
    uint8_t fields;  // bits of the fields of that entry holding the word
    bool operator==(const Posting&) const = default;
  };
  // Adding a batch reads the text and the postings' end of the words it holds, so they come first.
  struct Word {
    std::string text;               // kept here: every search reads it
    std::vector<Posting> postings;  // in entry order, one per entry, never empty
    uint64_t characters;            // a bit per class of code point (mod 64) it holds
    std::u32string_view points;     // decoded once, for near matching; held by the batch that brought it
  };

  Index() = default;
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Appends the records in order; their positions continue from `count()`.
  void add(const std::vector<Findable>& records);
  // The same for records prepared earlier, which the index then shares instead of copying.
  void add_prepared(std::shared_ptr<const Batch> batch);
  uint32_t count() const { return static_cast<uint32_t>(slots_.size()); }

  // Positions of the entries matching `query`, best first, at most `limit`.
  std::vector<uint32_t> find(const Query& query, uint32_t limit) const;

  // Best score per entry of a single word matched against the vocabulary.
  Scores term_scores(std::string_view term, uint8_t mask, bool near_allowed) const;
  // Scores of a term, author or site that may hold several words.
  Scores phrase_scores(std::string_view text, uint8_t mask) const;
  // Scores of a quoted phrase: found whole inside one field.
  Scores quoted_scores(std::string_view phrase) const;

  const Entry& entry(uint32_t position) const { return *slots_[position].entry; }
  const FoldedFields& folded(uint32_t position) const { return *slots_[position].folded; }
  // Words in the order first seen.
  const std::vector<Word>& vocabulary() const { return vocabulary_; }
  // The word's postings, or none for a word the index does not hold.
  const std::vector<Posting>* postings(std::string_view word) const;

 private:
  // Scores kept in a table over all entries, with the list of entries that have one (all scores
  // are positive, so 0 means none).
  struct Dense {
    std::vector<double> score;
    std::vector<uint32_t> entries;
    void keep(uint32_t entry, double value);
    bool has(uint32_t entry) const { return score[entry] > 0; }
    Scores sparse() const;
  };
  Dense term_into(std::string_view term, uint8_t mask, bool near_allowed) const;
  Dense phrase_into(std::string_view text, uint8_t mask) const;
  Dense quoted_into(std::string_view phrase) const;
  // Entries holding every word of `text` by prefix or inner match over `mask`; all entries when
  // it has no words.
  std::vector<uint32_t> candidates(const std::vector<std::string_view>& text_words, uint8_t mask) const;

  friend class Batch;
  // A hash keyed afresh for each index, so texts from outside cannot be made to collide.
  struct WordHash {
    WordHash();
    uint64_t operator()(std::string_view word) const;
    uint64_t key;
  };
  // The table slot holding `word`, or the free slot it would take; `hash` is its WordHash.
  size_t slot_of(std::string_view word, uint64_t hash) const;
  // Room for `more` words without the table passing half full.
  void make_room(size_t more);
  struct Slot {
    const Entry* entry;
    const FoldedFields* folded;
  };

  std::vector<std::shared_ptr<const Batch>> batches_;  // what the slots point into
  std::vector<Slot> slots_;                            // one per position
  std::vector<Word> vocabulary_;
  // Word to its place in vocabulary_, open addressed: a slot holds the place plus one (0 when
  // free) over the high half of the word's hash, which most misses stop at without a compare.
  WordHash hash_;
  std::vector<uint64_t> word_at_ = std::vector<uint64_t>(64);  // a power of two long, at most half full
};

// Records folded and split into words once, never changed after: a caller that adds the same
// records at every rebuild keeps one and each index shares it.
class Batch {
 public:
  explicit Batch(const std::vector<Findable>& records);
  size_t size() const { return entries_.size(); }

 private:
  friend class Index;
  std::vector<Entry> entries_;
  struct Word {
    std::string text;
    std::u32string points;
    uint64_t characters;
    uint32_t first, count;  // its postings in postings_, counting entries from 0
  };
  std::vector<FoldedFields> folded_;      // parallel to entries_
  std::vector<Word> vocabulary_;          // in the order first seen
  std::vector<Index::Posting> postings_;  // word by word, in one run for adding them fast
};

}  // namespace core::search
