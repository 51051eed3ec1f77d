#pragma once

namespace apptest {
// ThreadSanitizer's runtime (clang 14) stops at a CHECK in its fork handler when Qt starts a
// helper process from a program with many threads (QProcess's clone), ending every case after it
// in the same run: the cases that start one are left to the other builds.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kStartsNoProcesses = true;
#else
constexpr bool kStartsNoProcesses = false;
#endif
#else
constexpr bool kStartsNoProcesses = false;
#endif
}  // namespace apptest
