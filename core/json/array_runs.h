// A big text's top-level array cut into runs of whole elements, so that its parts can be read on
// several threads at once. Only brackets, strings and the separators between the elements are
// followed: the readers of the parts judge the rest.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::json {

struct ArrayRuns {
  size_t begin = 0, end = 0;           // the array in the text, brackets included
  std::vector<std::string_view> runs;  // whole elements in order, without the commas between runs
};

// The array under `key` in the text's top object, in about `parts` runs. None when the text is
// not plainly so: not an object, the key absent or twice, a top key written with escapes, an
// element missing, or fewer than two elements.
std::optional<ArrayRuns> array_runs(std::string_view text, std::string_view key, size_t parts);

// The array under `key` in the text's top object, found as array_runs finds it, with up to
// `parts - 1` places after its opening bracket, spread evenly, where an element seems to begin
// (after "}," with any space about the comma). Found without following the array: whoever reads
// up to such a place must meet an element starting there. None as array_runs gives none before
// the array ends.
struct ArrayCuts {
  size_t begin = 0;          // the opening bracket
  std::vector<size_t> cuts;  // ascending
};
std::optional<ArrayCuts> array_cuts(std::string_view text, std::string_view key, size_t parts);

// Whether the top object's members from byte `at` (just past an array's closing bracket) leave
// `key` alone and name theirs without escapes, as array_runs asks of them.
bool plain_rest(std::string_view text, size_t at, std::string_view key);

// The text with the array `runs` came from left empty, to be read for everything else.
std::string without_array(std::string_view text, const ArrayRuns& runs);

}  // namespace core::json
