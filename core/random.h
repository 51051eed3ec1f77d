// The system's random source, for ids, salts, nonces and passwords: it fails rather than hand out
// bytes someone could guess.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

// Fills `out` with `n` bytes from the random source. False when the source failed; `out` then
// holds nothing the caller may use.
[[nodiscard]] bool fill_random(uint8_t* out, size_t n);

// A stand-in for the system source, so tests can make it fail. Answers the source it replaces;
// nullptr puts the system source back.
using RandomSource = bool (*)(uint8_t* out, size_t n);
RandomSource set_random_source(RandomSource source);

}  // namespace core
