// The store's temporary folders and file access, shared with the core's tests.
#include "core/tests/store_support.cc"  // NOLINT(bugprone-suspicious-include)
