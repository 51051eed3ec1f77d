// How glibc's malloc keeps the process's heap. A fresh 4 KB page costs some 15 us on first touch
// here, and a big edit (a paste of thousands of lines copies a sheet several times) touched
// thousands. With its default thresholds, blocks over 128 KB were mapped afresh at first, and heap
// it had just freed was given back, to be faulted in again by the next edit.
#pragma once

namespace platform {

// Whether the thresholds and the heap's padding are ours to fix: GLIBC_TUNABLES (null when unset)
// names none of them.
bool heapThresholdsOurs(const char* tunables);

// Called first thing in main, before any thread starts: keeps big blocks in the heap and freed
// heap with the process, and starts every thread's heap big.
void tuneHeap();

}  // namespace platform
