// The check of a sheet's publishing settings that runs before anything is sent.
#pragma once

#include <optional>
#include <string>

#include "core/publish/api.h"

namespace core::publish {

// What is wrong with `settings`, or none; `has_password` tells that the service holds a password
// for the sheet already.
std::optional<std::string> settings_problem(const PublishSettings& settings, bool has_password);

}  // namespace core::publish
