// The error of the JSON reader and of the record readers built on it.
#pragma once

#include <cstddef>
#include <string>

namespace core::json {

struct Error {
  std::string message;  // the description, such as "missing field `id`"
  size_t line = 0;      // 1-based; 0 when the error has no place (read from an in-memory value)
  size_t column = 0;    // bytes from the start of the line to where reading stopped

  // The description, followed by " at line L column C" when the error has a place.
  std::string text() const;
  bool operator==(const Error&) const = default;
};

}  // namespace core::json
