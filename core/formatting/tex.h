// TeX maths turned into MathML for the maths pictures viewer and the note renderer. The output
// goes into web views, so every text of the formula is XML-escaped; commands the converter does
// not know stay visible as marked errors instead of failing the formula.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core::formatting {

// The MathML of `tex` as a block formula (`display`) or inline; nothing for unbalanced braces, a
// lone \left or \right, a mismatched \end, a missing argument, a doubled script or nesting deeper
// than 100.
std::optional<std::string> tex_to_mathml(std::string_view tex, bool display);

}  // namespace core::formatting
