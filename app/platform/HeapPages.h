// The process's heap on huge pages. On a kernel that gives transparent huge pages only where asked
// (THP "madvise"), glibc asks for them when GLIBC_TUNABLES says glibc.malloc.hugetlb=1, which it
// reads once, as the process starts: a fresh 4 KB page costs some 15 us on first touch, so the
// first big edit of a process (a paste of thousands of lines copies a sheet several times) spent
// tens of ms faulting in heap it had never used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The GLIBC_TUNABLES value that asks malloc for huge pages, given the one the process started
// with (null when unset) and the kernel's THP setting as its sysfs file reads; none when nothing
// is to change: the kernel gives them unasked or never, or the tunable is already set either way.
std::optional<std::string> hugePageTunables(const char* started, std::string_view thpSetting);

// Called first thing in main, before any thread starts: runs the program again (same arguments,
// same environment but for that tunable) when hugePageTunables asks; the run it starts finds the
// tunable set and goes on.
void useHugePageHeap(char** argv);

}  // namespace platform
