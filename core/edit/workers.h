// Threads kept for the whole process that share out the reading of a big text's parts, started
// on first use: starting threads anew for every clip read cost each paste the thread starts and
// heaps that later pastes found warm.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace core::edit {

// The processors this process may run on (its affinity, not the machine's count), at least 1.
size_t usable_processors();

// Runs every job once, on the kept threads and on the calling thread, which takes jobs itself
// until none is left and then waits for those begun elsewhere; so it never waits on threads busy
// with other work, and runs them all alone when no thread could be started. Jobs may run in any
// order, at once. When jobs throw, the first exception caught is thrown here after all are done.
void run_together(std::span<const std::function<void()>> jobs);

}  // namespace core::edit
