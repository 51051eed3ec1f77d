// How far a drawing strays from its golden picture.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <map>

// The largest difference of any channel of two pixels.
inline int channelDifference(QRgb p, QRgb q) {
  return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                   std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
}

// The largest difference of any channel of any pixel, or 256 when the sizes differ.
inline int largestDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      most = std::max(most, channelDifference(a.pixel(x, y), b.pixel(x, y)));
  return most;
}

// Pixels whose channels differ by more than 40, as a share of all; 1 when the sizes differ.
inline double difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1;
  QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  long long differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int i = 0; i < x.width(); ++i) {
      if (channelDifference(p[i], q[i]) > 40) ++differing;
    }
  }
  return double(differing) / (double(x.width()) * x.height());
}

// The hues (0 to 359) of a picture's coloured pixels, those clearly seen and not grey, counted.
inline std::map<int, int> colouredHues(const QImage& picture) {
  std::map<int, int> hues;
  QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QColor c = image.pixelColor(x, y);
      if (c.alpha() >= 128 && c.hsvSaturation() >= 100 && c.value() >= 80) ++hues[c.hsvHue()];
    }
  return hues;
}

// Whether every coloured pixel of a picture lies within 25 degrees of `hue`, and there is one.
inline bool colouredOnlyNear(const QImage& picture, int hue) {
  auto hues = colouredHues(picture);
  if (hues.empty()) return false;
  for (const auto& [h, n] : hues) {
    int apart = std::abs(h - hue) % 360;
    if (std::min(apart, 360 - apart) > 25) return false;
  }
  return true;
}

// Compares with goldens/<folder>/<name>.png; with VOVA_UPDATE_GOLDENS set, writes it instead.
inline void expectGolden(const QImage& drawn, const char* folder, const char* name) {
  QString path = QStringLiteral(VOVA_SOURCE_DIR "/app/tests/goldens/%1/%2.png").arg(folder, name);
  if (std::getenv("VOVA_UPDATE_GOLDENS")) {
    QDir().mkpath(QFileInfo(path).path());
    drawn.save(path);
    return;
  }
  QImage golden(path);
  ASSERT_FALSE(golden.isNull()) << path.toStdString();
  EXPECT_LT(difference(drawn, golden), 0.015) << name;
}

// The widget drawn at 2 pixels a point on white.
inline QImage shotAtTwo(QWidget& widget) {
  QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  widget.render(&image);
  return image;
}
