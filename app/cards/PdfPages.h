// A PDF file as the reader and the previews see it: pages drawn upright by QtPdf, their turn and
// words read with Poppler (QtPdf reports no turn, and reads turned pages' words out of order).
// Rectangles come in two spaces: a page's own (points from its crop box, y up, as stored in
// cards) and the upright picture of the page (points, y down, as drawn). `PageTurn` is the one
// place that converts between them. A file is opened on any thread (Poppler first, so that no page
// tree Qt's library would go round for ever reaches it), then used on one thread at a time.
#pragma once

#include <QImage>
#include <QPdfDocument>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/platform/OpenedFile.h"

class QThread;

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

// Whether Qt's PDF library may be given the file: Poppler opens it unlocked and finds its page
// tree holds pages, without a loop and declaring no more pages than it has objects. Answers how
// many of the declared pages exist; none otherwise. Takes time linear in the file.
std::optional<int> drawablePages(const platform::OpenedFile& file);

class PdfFile {
 public:
  // None when the file is no PDF both libraries can open (drawablePages), or has no pages.
  static std::unique_ptr<PdfFile> open(const QString& path);
  ~PdfFile();
  // Lets the thread `thread` draw it; called on the thread that opened it.
  void handTo(QThread* thread);

  // The declared pages that exist: a page count is the file's word, not taken on trust.
  int pageCount() const { return count_; }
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
  int count_ = 0;
  // Read as pages are first asked for.
  mutable std::vector<std::optional<PageTurn>> turns_;
  std::vector<std::unique_ptr<PageWords>> words_;
};

}  // namespace cards
