// The three-way merge of a sheet changed in two places, used by the service and by sync.
#pragma once

#include "common/result.h"
#include "core/doc/sheet_model.h"
#include "core/error.h"

namespace core::doc {

// `local` with the changes from `base` to `remote` written over it; a field both changed takes
// `remote`'s value. The three must be one sheet (the same id), else it fails before merging.
vova::Result<CoreSheet, DocError> merge_versions(const CoreSheet& base, const CoreSheet& local,
                                                 const CoreSheet& remote);

}  // namespace core::doc
