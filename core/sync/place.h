// Bringing a fetched version into the folder without losing what the user did meanwhile.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "core/sync/state.h"

namespace core::sync {

// What a file that could not be copied first answers: it is neither replaced nor removed.
inline constexpr std::string_view kNoCopyFirst = "Couldn't keep a copy of it first.";

// Takes the first queued version of `path` out of the queue.
vova::Result<Remote, std::string> take_queued(Client& client, const std::string& path);

// Writes `bytes` (version `version`) at `path`, keeping a copy of the file it replaces first. A
// file changed since the last scan is left alone. On failure the version goes back to the front
// of the queue and the answer is the text for the activity log.
vova::Result<void, std::string> place_version(Client& client, const std::string& path, const Bytes& bytes,
                                              const Remote& version);

}  // namespace core::sync
