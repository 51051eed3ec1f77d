/*
 * Passes search calls on to core::search and turns its results into the service's own types. Each
 * WordIndex method runs its work as a callable inside lock_.run, and flatten merges the outcome of
 * that run with the callable's own Answer, so callers check a single result. The text helpers and
 * the sheet reader touch no index and take no lock.
 */
#include "service/search.h"

#include "core/search/findables.h"
#include "core/writing/writings.h"
#include "service/sheet_files.h"

namespace service {

namespace {

FindableThing crossing(core::search::FindableThing thing) {
  return FindableThing{thing.thing.to_string(), std::move(thing.findable), thing.page, thing.paper,
                       thing.thumbnail ? std::optional(thing.thumbnail->to_string()) : std::nullopt};
}

}  // namespace

Answer<void> WordIndex::add(const std::vector<Findable>& findables) {
  return flatten<void>(lock_.run([&]() -> Answer<void> {
    index_.add(findables);
    return {};
  }));
}

Answer<void> WordIndex::add_prepared(PreparedFindables prepared) {
  return flatten<void>(lock_.run([&]() -> Answer<void> {
    // A null batch adds nothing and still succeeds, so entry numbers do not move.
    if (prepared) index_.add_prepared(std::move(prepared));
    return {};
  }));
}

Answer<PreparedFindables> prepare_findables(const std::vector<Findable>& findables) {
  // Built without any index's lock, so searches can go on while a large batch is prepared; the
  // batch is const because several indexes may share it.
  return flatten<PreparedFindables>(enter(
      [&]() -> Answer<PreparedFindables> { return std::make_shared<const core::search::Batch>(findables); }));
}

Answer<uint32_t> WordIndex::count() {
  return flatten<uint32_t>(lock_.run([&]() -> Answer<uint32_t> { return index_.count(); }));
}

Answer<std::vector<uint32_t>> WordIndex::search(std::string_view query, uint32_t limit) {
  return flatten<std::vector<uint32_t>>(lock_.run([&]() -> Answer<std::vector<uint32_t>> {
    return index_.find(core::search::parse_query(query), limit);
  }));
}

TypedQuery typed_query(std::string_view text) {
  core::search::Query query = core::search::parse_query(text);
  // Filled by position, so the order must match TypedQuery's fields; the empty braces hold the
  // place of `kinds`, whose enum values become words in the loop below.
  TypedQuery out{
      std::move(query.terms), std::move(query.phrases), std::move(query.authors), std::move(query.sites), {},
      std::move(query.years)};
  for (core::search::Kind kind : query.kinds) out.kinds.emplace_back(core::search::kind_word(kind));
  return out;
}

bool words_near(std::string_view typed, std::string_view word) {
  return core::search::near_word(core::search::code_points(typed), core::search::code_points(word));
}

std::optional<int32_t> year_in(const std::vector<std::string>& texts) { return core::search::year_in(texts); }

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  // Each word is copied into its own string, so the result may outlive `text`.
  for (std::string_view word : core::search::words(text)) out.emplace_back(word);
  return out;
}

std::string fold(std::string_view text) { return core::search::fold(text); }

Answer<std::vector<FindableThing>> findables_of_handwriting(std::string_view json,
                                                            std::optional<std::string_view> handwriting) {
  VOVA_TRY(sheet, sheet_from_json(json));
  std::vector<FindableThing> out;
  for (auto& thing : core::search::sheet_findables(sheet)) out.push_back(crossing(std::move(thing)));
  // Tests presence, not content: an empty text is still parsed.
  if (handwriting) {
    for (auto& thing : core::search::handwriting_findables(sheet, core::writing::parse_known(*handwriting))) {
      out.push_back(crossing(std::move(thing)));
    }
  }
  return out;
}

}  // namespace service
