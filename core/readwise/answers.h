// Readers of Readwise's answers: one page of the highlights export and the answer to creating a
// highlight. Reading is tolerant: a key of another JSON type counts as absent, an entry without its
// id is skipped, bytes that are not JSON give an empty page. Pure; nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/readwise/library.h"

namespace core::readwise {

// One export page: live sources and highlights, and the ids of deleted ones.
Page page(std::string_view answer);

// The id of the highlight a creation answer names first.
std::optional<int64_t> added(std::string_view answer);

// Seconds since 1970 of an RFC 3339 time with a zone ("Z", "+hh:mm" or "+hhmm"); a day beyond the
// month's end runs on into the next month.
std::optional<double> date(std::string_view text);

}  // namespace core::readwise
