#pragma once

namespace apptest {
// Makes the offscreen QApplication the tests share, once.
void ensureApp();
}  // namespace apptest
