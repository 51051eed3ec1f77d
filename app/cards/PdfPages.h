// A PDF file as the reader and the previews see it: pages drawn upright by QtPdf, their turn and
// words read with Poppler (QtPdf reports no turn, and reads turned pages' words out of order).
// Rectangles come in two spaces: a page's own (points from its crop box, y up, as stored in
// cards) and the upright picture of the page (points, y down, as drawn). `PageTurn` is the one
// place that converts between them. Main thread only.
#pragma once

#include <QImage>
#include <QPdfDocument>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

namespace Poppler {
class Document;
}

namespace cards {

struct PageTurn {
  int rotation = 0;  // clockwise, 0, 90, 180 or 270
  QSizeF crop;       // the crop box as it lies in the file, before turning
  QSizeF upright() const;
  // A rectangle of the page's own space in the upright picture, still y up.
  QRectF displayRect(const QRectF& own) const;
  // The page's own rectangle of one in the upright picture, y down.
  QRectF ownRect(const QRectF& shown) const;
  QRectF shownRect(const QRectF& own) const;  // y down
};
// Any whole-degree rotation, negative ones too, as a quarter turn.
int quarterTurn(int degrees);

// A page's words in reading order, one box (upright, y down) per UTF-16 unit of `text`; the
// spaces and line breaks between words take the box of the character before them. Lines are
// numbered; a gap of more than a line's height between two lines is a paragraph break ("\n\n").
struct PageWords {
  QString text;
  std::vector<QRectF> boxes;
  std::vector<int> lines;
  // The rectangles covering units [start, end), one per line.
  std::vector<QRectF> lineRects(qsizetype start, qsizetype end) const;
  // The unit nearest `point` (upright, y down); -1 without words.
  qsizetype nearest(QPointF point) const;
};

class PdfFile {
 public:
  // None when the file is no PDF either library can open, or has no pages.
  static std::unique_ptr<PdfFile> open(const QString& path);
  ~PdfFile();

  int pageCount() const { return document_.pageCount(); }
  PageTurn turn(int page) const;
  QSizeF uprightSize(int page) const { return turn(page).upright(); }
  // The upright page at `pixels`; a null image when it cannot be drawn.
  QImage render(int page, QSize pixels);
  // The part `clip` (upright points, y down) of the page drawn `scale` pixels a point; none when
  // the whole page would take more than kMostPixels.
  static constexpr qint64 kMostPixels = 64ll << 20;
  QImage renderPart(int page, const QRectF& clip, double scale);
  const PageWords& words(int page);
  QString title() const;
  QString author() const;

 private:
  PdfFile() = default;
  QPdfDocument document_;
  std::unique_ptr<Poppler::Document> poppler_;
  std::vector<PageTurn> turns_;
  std::vector<std::unique_ptr<PageWords>> words_;
};

}  // namespace cards
