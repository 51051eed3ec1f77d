// The PDF reader laid over the sheet: a paper with a bar of controls and our own page view, which
// paints cached renders and does the selecting, marking, panning and snipping that Qt's PDF view
// lacks. Everything taken goes to the owner through the callbacks. Main thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cards/PdfPages.h"
#include "app/sheets/Sheet.h"
#include "service/text_functions.h"

namespace cards {

class ViewerTitle;

// Words as they are stuck: a line-end hyphen joins its word again, lines of a paragraph join
// with a space, and blank lines between paragraphs stay.
QString cleanStuckWords(const QString& selected);

class SheetPDFView final : public QAbstractScrollArea {
 public:
  SheetPDFView(PdfFile& file, QWidget* parent);

  static constexpr double kLeast = 0.1, kMost = 16;
  static constexpr qint64 kCacheBytes = 256ll << 20;

  double scale() const { return scale_; }
  bool autoScale() const { return autoScale_; }
  void setAutoScale();
  void zoomBy(double factor);
  int currentPage() const;
  void goToPage(int page);

  // Where page `page` lies in the viewport, in pixels.
  QRectF pageRect(int page) const;
  // The page under a viewport point; with `nearest`, the closest one when between pages.
  std::optional<int> pageAt(QPointF point, bool nearest) const;
  // A viewport point in the page's upright points (y down).
  QPointF toPage(int page, QPointF point) const;

  struct Selection {
    int page = -1;
    qsizetype anchor = 0, start = 0, end = 0;
  };
  Selection selection() const { return selection_; }
  QString selectedText() const;
  void select(int page, qsizetype start, qsizetype end);
  void clearSelection();

  struct Mark {
    int page;
    QRectF box;  // upright points
    bool region;
    std::string thing;
  };
  std::vector<Mark> marks;

  std::function<std::optional<std::string>(QPointF)> takenAt;
  std::function<void(const std::string&)> onShowTaken;
  std::function<void()> changed;
  std::function<bool(QKeyEvent*)> keys;

  qint64 cachedBytes() const { return cachedBytes_; }
  int renders() const { return renders_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void layoutPages();
  const QImage& rendered(int page, QSize pixels);
  int pageInView() const;
  bool onText(int page, QPointF pagePoint) const;
  void startPressed(QMouseEvent* event, QPointF at);

  PdfFile& file_;
  double scale_ = 1;
  bool autoScale_ = true;
  int page_ = 0;  // the current page, moved by scrolling and going to pages
  bool relaying_ = false;
  std::vector<double> tops_;  // each page's top in content pixels at this scale
  double contentWidth_ = 0, contentHeight_ = 0;
  Selection selection_;
  bool selecting_ = false;
  struct Panning {
    QPointF from;
    QPoint origin;
  };
  std::optional<Panning> panning_;
  struct PressedMark {
    std::string thing;
    QPointF at;
    Qt::KeyboardModifiers modifiers;
  };
  std::optional<PressedMark> pressedMark_;
  struct Cached {
    int page;
    QSize pixels;
    QImage image;
  };
  std::list<Cached> cache_;  // most recent first
  qint64 cachedBytes_ = 0;
  int renders_ = 0;
};

// The transparent overlay the snip box is dragged on; hands over boxes larger than 8 × 8.
class SnipView final : public QWidget {
 public:
  explicit SnipView(QWidget* parent);
  std::function<void(QRectF)> onSnip;
  std::function<void(QWheelEvent*)> onWheel;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  std::optional<QPointF> from_;
  std::optional<QRectF> box_;
};

class PdfReaderWidget final : public QWidget {
 public:
  // None when the file cannot be opened.
  static PdfReaderWidget* open(const QString& path, const QString& title, int64_t firstPage, QWidget* parent);
  // Over a file already open (off the main thread, as the canvas does).
  static PdfReaderWidget* open(std::shared_ptr<PdfFile> file, const QString& title, int64_t firstPage,
                               QWidget* parent);
  ~PdfReaderWidget() override;

  std::function<void(const QByteArray& picture, int64_t page, std::optional<QRectF> region)> onStickPicture;
  std::function<void(const QString& words, int64_t page)> onStickWords;
  std::function<void(const sheets::Uuid& thing)> onShowTaken;
  std::function<void()> onClose;
  std::function<void(QPoint by)> onMoved;
  // Ctrl-scroll anywhere over the page, in this window, zoomed it.
  std::function<void()> onScrollZoom;

  SheetPDFView* pages() const { return view_; }
  SnipView* snipView() const { return snip_; }
  QString pageText() const { return pageLabel_->text(); }
  QString zoomText() const { return zoomLabel_->text(); }
  bool wordsEnabled() const { return words_->isEnabled(); }
  bool snipping() const { return snipButton_->isChecked(); }

  void mark(const std::vector<service::TakenFromPdf>& taken);
  std::optional<sheets::Uuid> takenAt(QPointF viewportPoint) const;
  bool zoomKey(const std::string& characters);
  void stickPage();
  void setSnipping(bool on);
  void snipped(QRectF box);  // in the view's viewport
  void stickWords();
  void refresh();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  // Ctrl-scroll and pinches over the page zoom it whatever lies on top of it in this window.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PdfReaderWidget(std::shared_ptr<PdfFile> file, QWidget* parent);
  bool key(QKeyEvent* event);
  std::shared_ptr<PdfFile> file_;
  SheetPDFView* view_ = nullptr;
  SnipView* snip_ = nullptr;
  QWidget* bar_ = nullptr;
  ViewerTitle* title_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QLabel* zoomLabel_ = nullptr;
  QToolButton* words_ = nullptr;
  QToolButton* snipButton_ = nullptr;
  std::optional<QPointF> dragFrom_;
};

}  // namespace cards
