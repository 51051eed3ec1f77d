// The bytes in which a citation record crosses the service interface: compact JSON with the
// record's keys in declaration order ("type", "fields", "people", "tags", then the optional keys
// that are set) and each person's "role" first. A card keeps the sorted form of
// `Record::serialize`; both read back through `Record::from_json`.
#pragma once

#include <string>

#include "core/cite/record.h"

namespace core::cite {

std::string record_json(const Record& record);

}  // namespace core::cite
