// How glibc's malloc keeps the process's heap. A fresh 4 KB page costs some 15 us on first touch
// here, and a big edit (a paste of thousands of lines copies a sheet several times) touched
// thousands: on a kernel that gives transparent huge pages only where asked (THP "madvise"),
// glibc asks for them when GLIBC_TUNABLES says glibc.malloc.hugetlb=1, which it reads once, as
// the process starts. And with its default thresholds, blocks over 128 KB were mapped afresh at
// first, and heap it had just freed was given back, to be faulted in again by the next edit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The GLIBC_TUNABLES value that asks malloc for huge pages, given the one the process started
// with (null when unset) and the kernel's THP setting as its sysfs file reads; none when nothing
// is to change: the kernel gives them unasked or never, or the tunable is already set either way.
std::optional<std::string> hugePageTunables(const char* started, std::string_view thpSetting);

// Whether the thresholds and the heap's padding are ours to fix: GLIBC_TUNABLES (null when unset)
// names none of them.
bool heapThresholdsOurs(const char* tunables);

// Called first thing in main, before any thread starts: runs the program again (same arguments,
// same environment but for that tunable) when hugePageTunables asks, the run it starts finding
// the tunable set; then keeps big blocks in the heap and freed heap with the process, and starts
// every thread's heap big enough for huge pages.
void tuneHeap(char** argv);

}  // namespace platform
