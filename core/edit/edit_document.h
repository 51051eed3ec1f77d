// Running one structural edit against a live sheet document: the edit works on a copy of the
// cached sheet, and only a copy that changed is written, as one change under the given step.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "common/result.h"
#include "core/convert.h"
#include "core/doc/live_sheet.h"
#include "core/edit/edits.h"
#include "core/error.h"

namespace core::edit {

// What the edit did, or none when it changed nothing; then the document, its undo steps and its
// cached sheet are untouched. A paste takes its clip, read beforehand, from `clip`. On a failed
// write the document is as `doc::write_sheet` leaves it. When the edit changed something and
// `changed` is given, it gets `changed_nodes` of the edit and the cached sheet before and after.
vova::Result<std::optional<Applied>, DocError> edit_document(doc::LiveSheet& live, const Edit& edit,
                                                             const convert::CoreClip* clip, doc::Step step,
                                                             std::vector<size_t>* changed = nullptr);

// The places in `after` of the nodes `before` lacks or holds otherwise, ascending; a node that
// only moved in the drawing order is not among them.
std::vector<size_t> changed_nodes(const doc::CoreSheet& before, const doc::CoreSheet& after);
// The same for `after` made by applying `edit` to `before`.
std::vector<size_t> changed_nodes(const Edit& edit, const doc::CoreSheet& before,
                                  const doc::CoreSheet& after);

}  // namespace core::edit
