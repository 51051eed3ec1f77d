#pragma once

#include <cstddef>

class QByteArray;
class QImage;

namespace apptest {
// Makes the offscreen QApplication the tests share, once.
void ensureApp();
// The image as PNG bytes, for fixture pictures.
QByteArray pngOf(const QImage& image);
// The heap's live bytes as the allocator in use counts them (freed memory a sanitizer holds back
// not included), for tests of what drawing keeps.
size_t liveHeapBytes();
}  // namespace apptest
