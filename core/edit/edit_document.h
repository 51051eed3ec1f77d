// Running one structural edit against a live sheet document: the edit works on a copy of the
// cached sheet, and only a copy that changed is written, as one change under the given step.
#pragma once

#include <optional>

#include "common/result.h"
#include "core/convert.h"
#include "core/doc/live_sheet.h"
#include "core/edit/edits.h"
#include "core/error.h"

namespace core::edit {

// What the edit did, or none when it changed nothing; then the document, its undo steps and its
// cached sheet are untouched. A paste takes its clip, read beforehand, from `clip`. On a failed
// write the document is as `doc::write_sheet` leaves it.
vova::Result<std::optional<Applied>, DocError> edit_document(doc::LiveSheet& live, const Edit& edit,
                                                             const convert::CoreClip* clip, doc::Step step);

}  // namespace core::edit
