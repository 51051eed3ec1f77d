// CommitOptions: how the next commit records its change (origin carried by its events, message
// kept with the change). ChangeMeta: what commit listeners learn of a change without its ops.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/ids.h"
#include "engine/base/internal_string.h"
#include "engine/base/version.h"

namespace yerl {

struct Change;

struct CommitOptions {
  std::optional<InternalString> origin;
  std::shared_ptr<const std::string> commit_msg;  // null for none
  std::optional<int64_t> timestamp;

  // The options with the message set, replacing any earlier one.
  CommitOptions& set_commit_msg(std::string_view text);
  // The options with the origin set (inline up to 7 bytes, interned when longer).
  CommitOptions& set_origin(std::string_view text);
};

struct ChangeMeta {
  Lamport lamport = 0;
  ID id;
  int64_t timestamp = 0;
  std::shared_ptr<const std::string> message;  // shared with the change
  Frontiers deps;
  uint64_t len = 0;  // counters the change covers

  static ChangeMeta from_change(const Change& change);
};

}  // namespace yerl
