// The marker a map entry holds in place of a mergeable child: 8 bytes, 00 59 4D 01, the child's
// wire code and three check bytes of a CRC-32 over the parent id, the key and the code, so that a
// marker copied under another key or parent is just a binary value.
#pragma once

#include <optional>
#include <string_view>

#include "engine/base/ids.h"
#include "engine/base/value.h"

namespace yerl {

YerlValue mergeable_marker(const ContainerID& parent, std::string_view key, ContainerType type);
// The child's type when `value` is the marker for this parent and key; Unknown kinds never are.
std::optional<ContainerType> parse_mergeable_marker(const YerlValue& value, const ContainerID& parent,
                                                    std::string_view key);
// The child container value for a marker; any other value unchanged.
YerlValue translate_mergeable_marker_value(const YerlValue& value, const ContainerID& parent,
                                           std::string_view key);

// CRC-32 in its common reflected form (polynomial 0xEDB88320, initial and final complement).
uint32_t crc32(std::string_view bytes);

}  // namespace yerl
