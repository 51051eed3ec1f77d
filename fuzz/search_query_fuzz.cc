// Any typed text searches a small index without a fault: the answer holds distinct entry numbers
// of the index, never more than the limit, and a smaller limit answers a prefix of a larger one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "service/search.h"

namespace {

// The index is built on the first call and shared by all later inputs, so a run does no setup
// after the first. Each input is searched at two limits and the answers are compared, then the
// same text goes through the query parser and the word helpers.
service::WordIndex& small_index() {
  static service::WordIndex* index = [] {
    auto* made = new service::WordIndex;
    auto record = [](const char* kind, double date, const char* title, const char* text) {
      service::Findable findable;
      findable.kind = kind;
      findable.date = date;
      findable.title = title;
      findable.text = text;
      return findable;
    };
    service::Findable paper = record("paper", 3, "Algorithms 2017", "e-mail and email");
    paper.byline = "Smith, J.";
    paper.link = "https://user@example.org:80/x";
    paper.year = 2017;
    // A refused record aborts here, so a broken setup is not mistaken for a search that finds
    // nothing.
    if (!made->add({record("note", 1, "Crème brûlée", "ﬁne ＡＢ Ⅻ"), paper,
                    record("quote", 2, "", "\"quoted\""), record("Quote", 2, "blacksmith", "Σ İ don't")})) {
      std::abort();
    }
    return made;
  }();
  return *index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  service::WordIndex& index = small_index();
  auto all = index.search(text, 100);
  auto two = index.search(text, 2);
  if (!all || !two || two->size() > 2) std::abort();
  if (!std::equal(two->begin(), two->end(), all->begin(),
                  all->begin() + static_cast<std::ptrdiff_t>(two->size()))) {
    std::abort();
  }
  std::set<uint32_t> seen(all->begin(), all->end());
  // The set is sorted, so its last element is the largest entry number; an answer of 2, 0, 2
  // leaves two elements against three and aborts. The empty check must come before rbegin is read.
  if (seen.size() != all->size() || (!seen.empty() && *seen.rbegin() >= *index.count())) std::abort();
  auto query = service::typed_query(text);
  for (const auto& term : query.terms) {
    if (term.empty()) std::abort();
  }
  for (const auto& phrase : query.phrases) {
    if (phrase.empty()) std::abort();
  }
  // These results are dropped: only a crash or a sanitizer report counts here.
  service::split_words(text);
  service::words_near(text, "algorithm");
  return 0;
}
