#include "core/cite/guess.h"

#include <unicode/uchar.h>

#include "core/cite/item_types.h"
#include "core/text/unicode.h"

namespace core::cite::guess {

namespace {

bool numeric(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    const char32_t c = text::decode_at(text, at, length);
    if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE) return true;
    at += length;
  }
  return false;
}

}  // namespace

bool mentions_conference(std::string_view text) {
  return text::lower(text).find("conference") != std::string::npos;
}

void set_type_field(Record& record, std::string_view base, std::optional<std::string_view> value) {
  if (!value || value->empty()) return;
  if (auto name = own_field(record.type, base)) record.fields.insert_or_assign(*name, std::string(*value));
}

std::optional<std::string_view> byline_name(std::string_view detail) {
  for (std::string_view part : text::split_on(detail, " \u00B7 ")) {
    part = text::trim_white(part);
    if (part.empty() || part.find("\u2605") != std::string_view::npos || numeric(part)) continue;
    return part;
  }
  return std::nullopt;
}

std::vector<std::string> author_names(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  for (std::string_view piece : text::split_on(text, separator)) {
    for (std::string_view name : text::split_on(piece, " and ")) {
      name = text::trim_white(name);
      if (!name.empty()) out.emplace_back(name);
    }
  }
  return out;
}

}  // namespace core::cite::guess
