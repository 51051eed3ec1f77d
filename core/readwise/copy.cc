/*
 * Works on a local copy of the library held as values: `merge_page` returns an updated copy, and
 * the other functions only read theirs. The set of deleted ids lets `check_quote` tell a highlight
 * that was removed from one the copy never held. Searching and listing sort pointers into the copy
 * and duplicate just the highlights they hand out.
 */
#include "core/readwise/copy.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "core/search/text.h"

namespace core::readwise {

namespace {

// A highlight's time for ordering: when highlighted, else when updated, else before all others.
double time_of(const Highlight& h) {
  if (h.highlighted) return *h.highlighted;
  if (h.updated) return *h.updated;
  return std::numeric_limits<double>::lowest();
}

// Newest first; equal times fall back to the smaller id, so the order does not depend on how the
// input was arranged.
bool newer(const Highlight* a, const Highlight* b) {
  const double ta = time_of(*a), tb = time_of(*b);
  if (ta != tb) return ta > tb;
  return a->id < b->id;
}

// Words match anywhere inside the text, so "art" is found in "party". They are compared as given
// against folded text, so callers must pass them folded already.
bool holds_all(const std::string& text, const std::vector<std::string>& words) {
  return std::all_of(words.begin(), words.end(),
                     [&](const std::string& w) { return text.find(w) != std::string::npos; });
}

std::string joined_fold(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ' ';
    out += search::fold(parts[i]);
  }
  return out;
}

}  // namespace

// Order matters: deletions come after insertions, so an id the page lists both ways ends up
// deleted. Deleted sources come last, so that highlights the same page added to them go as well.
Library merge_page(const Library& copy, const Page& page, double now) {
  Library out = copy;
  for (const Source& s : page.sources) out.sources.insert_or_assign(s.id, s);
  for (const Highlight& h : page.highlights) {
    out.highlights.insert_or_assign(h.id, h);
    // A highlight that is back must lose its deleted mark, or the id would be in both collections.
    out.deleted.erase(h.id);
  }
  for (const int64_t id : page.deleted_highlights) {
    out.highlights.erase(id);
    out.deleted.insert(id);
  }
  for (const int64_t source : page.deleted_sources) {
    out.sources.erase(source);
    // The page need not name all highlights of a deleted source, so the copy is searched for the
    // rest. `erase` returns the next position, since the erased iterator is no longer valid.
    for (auto it = out.highlights.begin(); it != out.highlights.end();) {
      if (it->second.source != source) {
        ++it;
        continue;
      }
      out.deleted.insert(it->first);
      it = out.highlights.erase(it);
    }
  }
  out.asked = now;
  return out;
}

std::optional<Finding> check_quote(const Library& copy, const Quote& quote) {
  if (auto it = copy.highlights.find(quote.readwise); it != copy.highlights.end()) {
    const Highlight& h = it->second;
    // A quote marked deleted whose highlight is back is changed too: that clears its mark.
    if (quote.words == h.text && quote.note == h.note && quote.missing != kDeletedMark) return std::nullopt;
    return Changed{quote.id, h.text, h.note};
  }
  // A quote already marked is not reported again, and an id the copy knows nothing about gives no
  // finding.
  if (copy.deleted.contains(quote.readwise) && quote.missing != kDeletedMark) return Deleted{quote.id};
  return std::nullopt;
}

Found find(const Library& copy, const std::vector<std::string>& words, uint32_t limit) {
  Found found;
  std::vector<const Highlight*> direct;
  std::vector<const Highlight*> others;
  if (words.empty()) {
    for (const auto& [id, h] : copy.highlights) direct.push_back(&h);
  } else {
    // Folded once per source here rather than again for each of its highlights.
    std::unordered_map<int64_t, std::string> source_text;
    for (const auto& [id, s] : copy.sources) {
      source_text.emplace(
          id, search::fold(s.title) + ' ' + search::fold(s.author.value_or("")) + ' ' + joined_fold(s.tags));
    }
    std::unordered_map<int64_t, uint32_t> counts;
    for (const auto& [id, h] : copy.highlights) {
      // Counted before the words are tested, so a source shows its total number of highlights, not
      // the number that matched.
      uint32_t& count = counts[h.source];
      if (count < std::numeric_limits<uint32_t>::max()) ++count;
      const std::string own = search::fold(h.text) + ' ' + search::fold(h.note.value_or(""));
      auto src = source_text.find(h.source);
      const std::string full =
          own + ' ' + joined_fold(h.tags) + ' ' + (src == source_text.end() ? std::string() : src->second);
      // The words may be spread over text, note, tags and source. With "virtue" in the text and
      // "stoic" in the source's title, a search for both puts the highlight in `others`; with both
      // in its text or note it is `direct`.
      if (!holds_all(full, words)) continue;
      (holds_all(own, words) ? direct : others).push_back(&h);
    }
    for (const auto& [id, s] : copy.sources) {
      auto count = counts.find(id);
      // A source without highlights in the copy is left out, even when its title matches.
      if (count == counts.end() || !holds_all(source_text.at(id), words)) continue;
      found.sources.push_back(Named{s, count->second});
    }
    std::stable_sort(found.sources.begin(), found.sources.end(),
                     [](const Named& a, const Named& b) { return a.highlights > b.highlights; });
    if (found.sources.size() > 4) found.sources.resize(4);
  }
  std::stable_sort(direct.begin(), direct.end(), newer);
  std::stable_sort(others.begin(), others.end(), newer);
  // Direct matches use up the limit first: with a limit of 5, three direct and four other matches
  // give three and two.
  for (const auto* group : {&direct, &others}) {
    for (const Highlight* h : *group) {
      if (found.highlights.size() >= limit) break;
      found.highlights.push_back(*h);
    }
  }
  return found;
}

std::vector<Highlight> highlights_of(const Library& copy, int64_t source) {
  std::vector<const Highlight*> of;
  for (const auto& [id, h] : copy.highlights) {
    if (h.source == source) of.push_back(&h);
  }
  std::stable_sort(of.begin(), of.end(), [](const Highlight* a, const Highlight* b) {
    // Highlights with a location come before those without; equal or missing locations are ordered
    // by time, oldest first, the reverse of `find`.
    if (a->location.has_value() != b->location.has_value()) return a->location.has_value();
    if (a->location && *a->location != *b->location) return *a->location < *b->location;
    return time_of(*a) < time_of(*b);
  });
  std::vector<Highlight> out;
  out.reserve(of.size());
  for (const Highlight* h : of) out.push_back(*h);
  return out;
}

}  // namespace core::readwise
