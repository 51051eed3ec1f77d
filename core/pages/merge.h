// The three-way merge of plain text by lines that the page editor and sync use for every file
// but sheets. It never stops at a conflict: where both sides changed a stretch differently, mine
// comes first and theirs after it.
#pragma once

#include <string>
#include <string_view>

namespace core::pages {

// Lines keep their own line feeds. Texts too large to match (base lines times the longer side's
// lines above 4,000,000) give mine, trailing white space removed, a blank line and theirs.
std::string merge_texts(std::string_view base, std::string_view mine, std::string_view theirs);

}  // namespace core::pages
