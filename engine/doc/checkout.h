// The diff calculator's per-container differences in the form the document state applies.
#pragma once

#include <vector>

#include "engine/diffcalc/diff_calculator.h"
#include "engine/state/doc_state.h"

namespace yerl {

std::vector<InternalContainerDiff> to_internal_diffs(std::vector<ContainerDiffResult> results);

}  // namespace yerl
