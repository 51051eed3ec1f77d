/*
 * Keeps a word index over folded record text and ranks entries against a query. A Batch folds the
 * records and gathers their words and postings without touching an index; add_prepared then merges
 * it in, shifting positions and keeping the batch alive because the slots point into it. find
 * turns each text part of the query into a table of scores through phrase_into or quoted_into,
 * intersects the tables, filters, and orders what is left. Query text is compared with folded text
 * as it stands, so it must arrive folded the same way.
 */
#include "core/search/index.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <unicode/uchar.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <random>

#include "core/text/unicode.h"

namespace core::search {

namespace {

// In the field order of field_text. The weights must not rise along it, since weight_of stops at
// the first set bit: byline and text together (bits 1 and 3) give 5.
constexpr std::array<double, kFieldCount> kWeights = {6, 5, 3, 2, 1};

// The largest weight among the fields of a non-empty field set: its lowest bit's.
double weight_of(uint8_t fields) {
  for (int field = 0; field < kFieldCount; ++field) {
    if (fields & (1 << field)) return kWeights[field];
  }
  return 0;
}

// Each edit takes at most one of the term's characters away, so a word lacking more than the bound
// of them (by a hashed class) is never near.
uint64_t character_mask(std::u32string_view points) {
  // Characters 64 apart share a bit, as 'a' and '!' do. Such a clash can only let a word through
  // to the full comparison, never turn a near one away.
  uint64_t mask = 0;
  for (char32_t c : points) mask |= uint64_t{1} << (c & 63);
  return mask;
}

// Whether `bits` has at most `count` bits set; cheaper than a full count for a bound of 1 or 2.
bool at_most(uint64_t bits, int count) {
  // Each step clears the lowest set bit: 1011 with a count of 2 becomes 1010, then 1000, which is
  // not zero, so the answer is no.
  for (int i = 0; i < count && bits; ++i) bits &= bits - 1;
  return bits == 0;
}

// The part of a word's hash its table slot keeps beside its place.
constexpr uint64_t kTagBits = ~uint64_t{0} << 32;

// Doubles as integers in IEEE total order, so NaN dates sort the same way every time.
int64_t total_order(double value) {
  int64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Negative values have all bits but the sign flipped, so a larger magnitude sorts lower and -0
  // comes just below 0. Comparing with < instead would give NaN no place and break the order a
  // sort relies on.
  return bits ^ ((bits >> 63) & INT64_MAX);
}

}  // namespace

// The result is a view into `link` and lasts no longer than its text.
std::optional<std::string_view> link_host(std::string_view link) {
  size_t scheme = link.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view authority = link.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("#/?"));
  // User details go before the port is cut, as they may hold a colon themselves: in "u:p@host:80"
  // cutting at the first colon would leave "u".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // A bracketed IPv6 host has colons of its own, so it is left as it stands.
  if (!authority.starts_with('[')) authority = authority.substr(0, authority.find(':'));
  if (authority.empty()) return std::nullopt;
  return authority;
}

// The field numbers are also the bit positions in postings and masks and the places in kWeights,
// so all three must change together.
std::optional<std::string> field_text(const Findable& record, int field) {
  switch (field) {
    case 0:
      return record.title;
    case 1:
      return record.byline;
    case 2: {
      std::optional<std::string_view> host = record.link ? link_host(*record.link) : std::nullopt;
      // The space keeps site and host apart as words, so both can be found.
      if (record.site && host) return *record.site + " " + std::string(*host);
      if (host) return std::string(*host);
      return record.site;
    }
    case 3:
      return record.text;
    default:
      return record.detail;
  }
}

bool passes_filters(const Entry& entry, const FoldedFields& folded, const Query& query) {
  if (!query.kinds.empty()) {
    // kNoKind is tested before the cast, as it stands for no Kind; an entry without a known kind
    // fails any kind filter.
    if (entry.kind == kNoKind || !query.kinds.contains(static_cast<Kind>(entry.kind))) return false;
  }
  if (query.years.empty()) return true;
  // A year on the record settles the matter alone; the texts are searched only when there is none.
  if (entry.record.year) {
    return std::find(query.years.begin(), query.years.end(), *entry.record.year) != query.years.end();
  }
  for (int32_t year : query.years) {
    std::string digits = std::to_string(year);
    for (const auto& field : folded) {
      if (field && field->find(digits) != std::string::npos) return true;
    }
  }
  return false;
}

// Edit distance by rows, where a swap of two neighbouring characters counts as one edit. It
// answers only whether the distance is within `bound`, which lets it stop early.
bool within_edits(std::u32string_view a, std::u32string_view b, int bound) {
  size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > static_cast<size_t>(bound)) return false;
  // Three rows; words are short, so they live on the stack unless a word is long.
  constexpr size_t kShort = 64;
  // Left uninitialised: `above` and `row` are filled before they are read, and `two_up` is read
  // only from the second round on, when it holds a finished row.
  std::array<int, 3 * (kShort + 1)> stack_rows;
  std::vector<int> heap_rows;
  int* rows = stack_rows.data();
  if (m > kShort) {
    heap_rows.resize(3 * (m + 1));
    rows = heap_rows.data();
  }
  int* two_up = rows;
  int* above = rows + (m + 1);
  int* row = rows + 2 * (m + 1);
  for (size_t j = 0; j <= m; ++j) above[j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    row[0] = static_cast<int>(i);
    int least = row[0];
    for (size_t j = 1; j <= m; ++j) {
      int cell = std::min({above[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1), above[j] + 1, row[j - 1] + 1});
      // A swap looks back two rows: "form" and "from" are one edit apart, not two.
      if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        cell = std::min(cell, two_up[j - 2] + 1);
      row[j] = cell;
      least = std::min(least, cell);
    }
    // Every later row is at least this row's least value.
    if (least > bound) return false;
    // The rows change places by pointer. The row just filled becomes `above`, which is why the
    // answer is read from there after the loop, also when `a` is empty.
    int* spare = two_up;
    two_up = above;
    above = row;
    row = spare;
  }
  return above[m] <= bound;
}

// Not symmetric: `a` is the text looked for and sets the bound, `b` the word it is held against.
bool near_word(std::u32string_view a, std::u32string_view b) {
  int bound = a.size() < 8 ? 1 : 2;
  size_t difference = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (difference > static_cast<size_t>(bound)) return false;
  if (within_edits(a, b, bound)) return true;
  // Allows for a word not typed to its end: "kalend" is two edits from "calenda", but one from its
  // first six characters.
  return a.size() < b.size() && within_edits(a, b.substr(0, a.size()), bound);
}

Index::WordHash::WordHash() {
  std::random_device device;
  // The key is drawn anew for each hasher made this way, so hashes from one are no use to another;
  // add_prepared hashes a batch's words again for that reason.
  key = (static_cast<uint64_t>(device()) << 32) ^ device();
}

uint64_t Index::WordHash::operator()(std::string_view word) const {
  return XXH3_64bits_withSeed(word.data(), word.size(), key);
}

// Positions in a batch count from 0 and become index positions only in add_prepared.
Batch::Batch(const std::vector<Findable>& records) {
  entries_.reserve(records.size());
  folded_.reserve(records.size());
  std::unordered_map<std::string, uint32_t, Index::WordHash> word_at;
  // Every (word, posting) pair in entry order, put in word order at the end: one allocation
  // instead of one per word, which would leave the heap in small pieces for the index's own.
  std::vector<std::pair<uint32_t, Index::Posting>> pairs;
  for (const Findable& record : records) {
    uint32_t position = static_cast<uint32_t>(entries_.size());
    Entry entry;
    if (auto kind = kind_of(record.kind)) entry.kind = static_cast<uint8_t>(*kind);
    entry.record = record;
    FoldedFields fields;
    // The entry's own words first, so each (word, entry) pair touches the map once.
    std::vector<std::pair<std::string_view, uint8_t>> found;
    for (int field = 0; field < kFieldCount; ++field) {
      std::optional<std::string> source = field_text(record, field);
      if (!source || source->empty()) continue;
      fields[field] = fold(*source);
      for (std::string_view word : words(*fields[field])) {
        auto same =
            std::find_if(found.begin(), found.end(), [&](const auto& seen) { return seen.first == word; });
        if (same == found.end()) {
          found.emplace_back(word, static_cast<uint8_t>(1 << field));
        } else {
          same->second |= static_cast<uint8_t>(1 << field);
        }
      }
    }
    // The views in `found` look into the strings of `fields`, so this must be done before `fields`
    // is moved below: a short string's characters move with it.
    for (const auto& [word, bits] : found) {
      auto [at, fresh] = word_at.try_emplace(std::string(word), static_cast<uint32_t>(vocabulary_.size()));
      if (fresh) {
        std::u32string points = code_points(word);
        vocabulary_.push_back(Word{at->first, points, character_mask(points), 0, 0});
      }
      pairs.emplace_back(at->second, Index::Posting{position, bits});
    }
    entries_.push_back(std::move(entry));
    folded_.push_back(std::move(fields));
  }
  // A counting sort by word. Counts of 2, 1 and 3 give first places 0, 2 and 3; each count then
  // restarts at 0 as the word's write position and ends at its full value again.
  for (const auto& pair : pairs) ++vocabulary_[pair.first].count;
  uint32_t first = 0;
  for (Word& word : vocabulary_) {
    word.first = first;
    first += word.count;
    word.count = 0;
  }
  postings_.resize(pairs.size());
  for (const auto& [place, posting] : pairs) {
    Word& word = vocabulary_[place];
    // Pairs are taken in entry order, so the postings of each word stay in rising entry order.
    postings_[word.first + word.count++] = posting;
  }
}

void Index::add(const std::vector<Findable>& records) {
  add_prepared(std::make_shared<const Batch>(records));
}

void Index::add_prepared(std::shared_ptr<const Batch> batch) {
  // Read before the new slots go in: with 10 entries held, the batch's entry 2 becomes 12.
  uint32_t start = count();
  for (size_t i = 0; i < batch->size(); ++i) slots_.push_back(Slot{&batch->entries_[i], &batch->folded_[i]});
  const std::vector<Batch::Word>& words = batch->vocabulary_;
  // Must come before the mask is taken, since growing the table changes it.
  make_room(words.size());
  // Nothing moves while the words go in, so the reads ahead below stay good.
  if (vocabulary_.capacity() < vocabulary_.size() + words.size())
    vocabulary_.reserve(std::max(2 * vocabulary_.capacity(), vocabulary_.size() + words.size()));
  // Each word costs a table slot and a vocabulary word at random places: both are read a few
  // words ahead, so their fetches overlap.
  constexpr size_t kAhead = 8;
  std::vector<uint64_t> hashes(words.size());
  for (size_t i = 0; i < words.size(); ++i) hashes[i] = hash_(words[i].text);
  size_t mask = word_at_.size() - 1;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i + kAhead < words.size()) __builtin_prefetch(&word_at_[hashes[i + kAhead] & mask]);
    if (i + kAhead / 2 < words.size()) {
      // The home slot may belong to another word when the probe has to move on. That costs only a
      // wasted fetch, as nothing here decides the result.
      if (uint64_t held = word_at_[hashes[i + kAhead / 2] & mask]) {
        const Word& likely = vocabulary_[static_cast<uint32_t>(held) - 1];
        __builtin_prefetch(&likely);
        __builtin_prefetch(&likely.characters);
      }
    }
    const Batch::Word& word = words[i];
    uint64_t& held = word_at_[slot_of(word.text, hashes[i])];
    if (!held) {
      // The upper half holds the hash's tag, the lower half the place plus one, so that 0 can mean
      // a free slot: the first word is stored as 1.
      held = (hashes[i] & kTagBits) | (vocabulary_.size() + 1);
      vocabulary_.push_back(Word{word.text, {}, word.characters, word.points});
    }
    std::vector<Posting>& postings = vocabulary_[static_cast<uint32_t>(held) - 1].postings;
    for (uint32_t p = word.first; p < word.first + word.count; ++p) {
      const Posting& posting = batch->postings_[p];
      postings.push_back(Posting{start + posting.entry, posting.fields});
    }
  }
  // The slots added above point into the batch, so it must live as long as they do.
  batches_.push_back(std::move(batch));
}

// Gives the slot holding the word, or the free one where it would go. Probing ends because
// make_room leaves at least half of the slots free; the mask needs a size that is a power of two,
// which doubling preserves. Tags are compared first, so most other words are passed over without
// reading their text.
size_t Index::slot_of(std::string_view word, uint64_t hash) const {
  size_t mask = word_at_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    uint64_t held = word_at_[slot];
    if (!held ||
        ((held & kTagBits) == (hash & kTagBits) && vocabulary_[static_cast<uint32_t>(held) - 1].text == word))
      return slot;
  }
}

void Index::make_room(size_t more) {
  // Each incoming word is counted as new, though some may be held already. With 5 words held and 4
  // coming, 18 slots are wanted, so a table of 16 grows to 32.
  size_t size = word_at_.size();
  while (size < 2 * (vocabulary_.size() + more)) size *= 2;
  if (size == word_at_.size()) return;
  // A word's slot depends on the table's size, so a larger table is filled again from the
  // vocabulary.
  word_at_.assign(size, 0);
  for (size_t place = 0; place < vocabulary_.size(); ++place) {
    uint64_t hash = hash_(vocabulary_[place].text);
    word_at_[slot_of(vocabulary_[place].text, hash)] = (hash & kTagBits) | (place + 1);
  }
}

// Exact words only, null for an unknown one. The pointer leads into the vocabulary, which a later
// add may move.
const std::vector<Index::Posting>* Index::postings(std::string_view word) const {
  uint64_t held = word_at_[slot_of(word, hash_(word))];
  return held ? &vocabulary_[static_cast<uint32_t>(held) - 1].postings : nullptr;
}

// A score of 0 marks an entry not listed yet, so `value` must be above 0 or the entry would be
// listed twice.
void Index::Dense::keep(uint32_t entry, double value) {
  if (score[entry] == 0) entries.push_back(entry);
  if (score[entry] < value) score[entry] = value;
}

Scores Index::Dense::sparse() const {
  Scores out;
  for (uint32_t entry : entries) out.emplace(entry, score[entry]);
  return out;
}

Scores Index::term_scores(std::string_view term, uint8_t mask, bool near_allowed) const {
  return term_into(term, mask, near_allowed).sparse();
}

Scores Index::phrase_scores(std::string_view text, uint8_t mask) const {
  return phrase_into(text, mask).sparse();
}

Scores Index::quoted_scores(std::string_view phrase) const { return quoted_into(phrase).sparse(); }

// Walks the whole vocabulary, because a term may match at a word's start, inside it or nearly,
// which the hash table can't answer. An entry keeps its best match, not a sum: "port" against
// "portal" in the title gives 6 * 3 = 18, and "report" in the byline, worth 5 * 2 = 10, adds
// nothing.
Index::Dense Index::term_into(std::string_view term, uint8_t mask, bool near_allowed) const {
  std::u32string points = code_points(term);
  bool near = near_allowed && points.size() >= 4;
  uint64_t mask_of_term = character_mask(points);
  int bound = points.size() < 8 ? 1 : 2;
  Dense scores{std::vector<double>(count(), 0), {}};
  for (const Word& word : vocabulary_) {
    double quality;
    if (word.text.starts_with(term)) {
      // A word of the term's length or less can't hold it further in, so the substring search is
      // skipped for it.
      quality = 3;
    } else if (word.points.size() > points.size() && word.text.find(term) != std::string::npos) {
      quality = 2;
    } else if (near && at_most(mask_of_term & ~word.characters, bound) && near_word(points, word.points)) {
      quality = 1;
    } else {
      continue;
    }
    for (const Posting& posting : word.postings) {
      uint8_t shared = posting.fields & mask;
      if (shared) scores.keep(posting.entry, weight_of(shared) * quality);
    }
  }
  return scores;
}

// Entries with all the words, each at the start of or inside some word, in rising order. The words
// may lie in different fields, so callers still check the text itself. With no words to go by,
// every entry is a candidate.
std::vector<uint32_t> Index::candidates(const std::vector<std::string_view>& text_words, uint8_t mask) const {
  std::vector<uint32_t> out;
  if (text_words.empty()) {
    out.resize(count());
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = i;
    return out;
  }
  out = term_into(text_words.front(), mask, false).entries;
  for (size_t i = 1; i < text_words.size() && !out.empty(); ++i) {
    Dense next = term_into(text_words[i], mask, false);
    std::erase_if(out, [&](uint32_t entry) { return !next.has(entry); });
  }
  std::sort(out.begin(), out.end());
  return out;
}

Index::Dense Index::phrase_into(std::string_view text, uint8_t mask) const {
  std::vector<std::string_view> text_words = words(text);
  // A lone word is settled by the vocabulary; anything else has to be looked for in the folded
  // texts.
  if (text_words.size() == 1 && text_words.front() == text) return term_into(text, mask, true);
  std::u32string points = code_points(text);
  Dense scores{std::vector<double>(count(), 0), {}};
  for (uint32_t entry : candidates(text_words, mask)) {
    double best = 0;
    for (int field = 0; field < kFieldCount; ++field) {
      const std::optional<std::string>& folded = this->folded(entry)[field];
      if (!folded || !(mask & (1 << field))) continue;
      size_t at = folded->find(text);
      double value = 0;
      if (at != std::string::npos) {
        bool after_letter = false;
        if (at > 0) {
          // Step back to the start of the character before the match.
          size_t before = at - 1;
          while (before > 0 && (static_cast<unsigned char>((*folded)[before]) & 0xC0) == 0x80) --before;
          size_t length = 0;
          after_letter = is_letter(text::decode_at(*folded, before, length));
        }
        // A match that starts inside a word counts less: in the title "new york city", "york city"
        // gives 18 and "ork city" 12.
        value = kWeights[field] * (after_letter ? 2 : 3);
      } else if (points.size() >= 4) {
        for (std::string_view word : words(*folded)) {
          if (near_word(points, code_points(word))) {
            value = kWeights[field];
            break;
          }
        }
      }
      best = std::max(best, value);
    }
    if (best > 0) scores.keep(entry, best);
  }
  return scores;
}

Index::Dense Index::quoted_into(std::string_view phrase) const {
  Dense scores{std::vector<double>(count(), 0), {}};
  for (uint32_t entry : candidates(words(phrase), kAllFields)) {
    double best = 0;
    for (int field = 0; field < kFieldCount; ++field) {
      const std::optional<std::string>& folded = this->folded(entry)[field];
      // Quoted text must occur as written: no near words, and no less for starting inside a word.
      if (folded && folded->find(phrase) != std::string::npos) best = std::max(best, kWeights[field] * 3);
    }
    if (best > 0) scores.keep(entry, best);
  }
  return scores;
}

std::vector<uint32_t> Index::find(const Query& query, uint32_t limit) const {
  if (limit == 0) return {};
  if (query.terms.empty() && query.phrases.empty() && query.authors.empty() && query.sites.empty() &&
      query.kinds.empty() && query.years.empty()) {
    return {};
  }
  // Clauses in order: terms over all fields, authors over the byline, sites over the site
  // field, then quoted phrases. Each is joined into a running total as soon as it is built, so
  // a long query holds two score tables at a time, and stops once nothing is left.
  struct Part {
    const std::string* text;
    uint8_t mask;  // 0 for a quoted phrase
  };
  std::vector<Part> parts;
  for (const std::string& term : query.terms) parts.push_back({&term, kAllFields});
  for (const std::string& author : query.authors) parts.push_back({&author, kBylineField});
  for (const std::string& site : query.sites) parts.push_back({&site, kSiteField});
  for (const std::string& phrase : query.phrases) parts.push_back({&phrase, 0});
  // Stays empty when the query has no text clause, which differs from a clause that matched
  // nothing: the first lets all entries go on to the filters, the second none.
  std::optional<Dense> total;
  for (const Part& part : parts) {
    Dense clause = part.mask ? phrase_into(*part.text, part.mask) : quoted_into(*part.text);
    if (!total) {
      total = std::move(clause);
    } else {
      std::vector<uint32_t> both;
      for (uint32_t entry : total->entries) {
        if (clause.has(entry)) {
          // An entry must meet all clauses and gets the sum of their scores, 18 and 10 making 28.
          // Dropped entries keep their old numbers in `score`, so from here on only `entries`
          // tells what is left.
          total->score[entry] += clause.score[entry];
          both.push_back(entry);
        }
      }
      total->entries = std::move(both);
    }
    if (total->entries.empty()) break;
  }

  std::vector<std::pair<uint32_t, double>> results;
  auto keep = [&](uint32_t entry, double score) {
    // Filtering comes before the cut to `limit`, so entries filtered out take up no places.
    if (passes_filters(this->entry(entry), folded(entry), query)) results.emplace_back(entry, score);
  };
  if (!total) {
    // With kinds or years alone all scores are 0, which leaves the order to the dates.
    for (uint32_t entry = 0; entry < count(); ++entry) keep(entry, 0);
  } else {
    for (uint32_t entry : total->entries) keep(entry, total->score[entry]);
  }
  // Higher score first, then later date, then earlier position. The position settles all ties, so
  // equal entries come out in the same order each time.
  auto before = [&](const std::pair<uint32_t, double>& a, const std::pair<uint32_t, double>& b) {
    if (int64_t x = total_order(a.second), y = total_order(b.second); x != y) return x > y;
    int64_t x = total_order(entry(a.first).record.date), y = total_order(entry(b.first).record.date);
    if (x != y) return x > y;
    return a.first < b.first;
  };
  size_t keep_count = std::min<size_t>(limit, results.size());
  std::partial_sort(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(keep_count), results.end(),
                    before);
  std::vector<uint32_t> out;
  out.reserve(keep_count);
  for (size_t i = 0; i < keep_count; ++i) out.push_back(results[i].first);
  return out;
}

}  // namespace core::search
