// The distinct sources of a sheet's chosen things, each once with a citation key no other has,
// in key order: what the CSL JSON and RIS exports and the source count read.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cite/record.h"

namespace core::cite {

struct CitedThing;

// Things of one source give one record: the first met, unless it came from a quote card and
// another kind of thing follows. Sheets, vault notes and things without a record are left out.
// `today` is the access date of records made from links.
std::vector<std::pair<Record, std::string>> chosen_sources(const std::vector<CitedThing>& things,
                                                           std::string_view today);

}  // namespace core::cite
