// Draws the application's icon from its SVG at the sizes of the desktop's icon theme:
//   render_icon ICON.svg FOLDER SIZE...
// writes FOLDER/<size>x<size>/apps/<name of the SVG>.png for each size.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: render_icon ICON.svg FOLDER SIZE...\n");
    return 2;
  }
  const QString svg = QString::fromLocal8Bit(argv[1]);
  QSvgRenderer icon(svg);
  if (!icon.isValid()) {
    std::fprintf(stderr, "render_icon: %s is no picture\n", argv[1]);
    return 1;
  }
  const QString name = QFileInfo(svg).completeBaseName() + ".png";
  for (int i = 3; i < argc; ++i) {
    const int size = QString::fromLocal8Bit(argv[i]).toInt();
    if (size <= 0 || size > 4096) {
      std::fprintf(stderr, "render_icon: no size %s\n", argv[i]);
      return 2;
    }
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    icon.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
    if (!QDir().mkpath(folder) || !picture.save(folder + "/" + name, "PNG")) {
      std::fprintf(stderr, "render_icon: can't write %s\n", qPrintable(folder + "/" + name));
      return 1;
    }
  }
  return 0;
}
