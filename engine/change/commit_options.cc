/*
 * Its setters return the options themselves so that calls can be chained, and from_change copies a
 * change's descriptive fields into a ChangeMeta.
 */
#include "engine/change/commit_options.h"

#include "engine/change/change.h"

namespace yerl {

CommitOptions& CommitOptions::set_commit_msg(std::string_view text) {
  // Builds a new string, so a holder of the earlier message keeps its text.
  commit_msg = std::make_shared<const std::string>(text);
  return *this;
}

CommitOptions& CommitOptions::set_origin(std::string_view text) {
  origin = InternalString(text);
  return *this;
}

ChangeMeta ChangeMeta::from_change(const Change& change) {
  ChangeMeta meta;
  meta.lamport = change.lamport;
  meta.id = change.id;
  meta.timestamp = change.timestamp;
  meta.message = change.commit_msg;
  meta.deps = change.deps;
  meta.len = change.atom_len();
  return meta;
}

}  // namespace yerl
