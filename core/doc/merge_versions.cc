/*
 * Merges in a throwaway document built from the base, where the order of the two writes decides
 * who wins.
 */
#include "core/doc/merge_versions.h"

#include "core/doc/live_sheet.h"
#include "core/doc/new_document.h"

namespace core::doc {

vova::Result<CoreSheet, DocError> merge_versions(const CoreSheet& base, const CoreSheet& local,
                                                 const CoreSheet& remote) {
  if (base.id != local.id || base.id != remote.id) {
    return vova::err(DocError::no_sheet("these aren't the same sheet: " + base.id.to_string() + ", " +
                                        local.id.to_string() + ", " + remote.id.to_string()));
  }
  VOVA_TRY(live, new_document(base));
  VOVA_TRY_VOID(write_sheet(live, local, Step::Background));
  // Compared with `base`, not the cached local sheet: with base 1, local 2, remote 1, the 2 stays.
  VOVA_TRY_VOID(write_checked(live, base, remote));
  // The cache still holds `local`, so the result is read from the document.
  return read_sheet(live);
}

}  // namespace core::doc
