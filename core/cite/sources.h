// Source identifiers: the short texts that tell whether two things cite the same source.
#pragma once

#include <string>
#include <string_view>

namespace core::cite::sources {

// The id without a trailing lower-case "v" and digits ("2101.01234v12" -> "2101.01234"); any
// other id, "V2" endings included, unchanged.
std::string without_version(std::string_view id);

}  // namespace core::cite::sources
