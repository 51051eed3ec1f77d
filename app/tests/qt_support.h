#pragma once

class QByteArray;
class QImage;

namespace apptest {
// Makes the offscreen QApplication the tests share, once.
void ensureApp();
// The image as PNG bytes, for fixture pictures.
QByteArray pngOf(const QImage& image);
}  // namespace apptest
