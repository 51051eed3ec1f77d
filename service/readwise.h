// The interface's Readwise records: a source, a highlight and one page of the export answer, as
// the local copy of the library keeps them.
#pragma once

#include "core/readwise/library.h"

namespace service {

using ReadwiseSource = core::readwise::Source;
using ReadwiseHighlight = core::readwise::Highlight;
using ReadwisePage = core::readwise::Page;

}  // namespace service
