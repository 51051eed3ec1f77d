#include "app/platform/Heap.h"

#include <malloc.h>

namespace platform {

void GlibcHeap::giveBack() { malloc_trim(0); }

}  // namespace platform
