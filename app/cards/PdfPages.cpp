/*
 * Opens a PDF in Poppler and QtPdf together and answers page turns, pictures and words from the
 * two. Opening lets check() walk the page tree with Poppler before QPdfDocument sees the file,
 * then keeps both documents, and the page calls refuse numbers outside count_. Turns and words are
 * read when a page is first asked for and kept in one slot per page, so turn() writes to the
 * object although it is const. Reading words leans on turn() to know which way the lines advance.
 */
#include "app/cards/PdfPages.h"

#include <poppler/qt6/poppler-qt6.h>

#include <algorithm>
#include <cmath>

namespace cards {

// The remainder is taken twice because C++ keeps the sign: -90 stays -90 and then becomes 270,
// while 450 gives 90. An angle between quarters, such as 45, counts as no turn.
int quarterTurn(int degrees) {
  int turned = ((degrees % 360) + 360) % 360;
  return turned == 90 || turned == 180 || turned == 270 ? turned : 0;
}

QSizeF PageTurn::upright() const { return rotation % 180 ? crop.transposed() : crop; }

// A clockwise quarter turn sends a point (x, y) to (y, cw - x). With a 600 by 800 crop turned 90,
// the rectangle at (100, 200) sized 50 by 20 lands at (200, 450) sized 20 by 50.
QRectF PageTurn::displayRect(const QRectF& own) const {
  const double dx = own.x(), dy = own.y(), w = own.width(), h = own.height();
  const double cw = crop.width(), ch = crop.height();
  switch (rotation) {
    case 90:
      return {dy, cw - dx - w, h, w};
    case 180:
      return {cw - dx - w, ch - dy - h, w, h};
    case 270:
      return {ch - dy - h, dx, h, w};
    default:
      return {dx, dy, w, h};
  }
}

QRectF PageTurn::shownRect(const QRectF& own) const {
  QRectF up = displayRect(own);
  return {up.x(), upright().height() - up.y() - up.height(), up.width(), up.height()};
}

// Undoes shownRect: y is flipped first, then the turn is reversed. The example of displayRect
// leaves shownRect as (200, 100, 20, 50); here y goes back to 600 - 100 - 50 = 450, and the result
// is (100, 200, 50, 20) again.
QRectF PageTurn::ownRect(const QRectF& shown) const {
  const double x = shown.x(), w = shown.width(), h = shown.height();
  const double y = upright().height() - shown.y() - h;  // y up from here
  const double cw = crop.width(), ch = crop.height();
  switch (rotation) {
    case 90:
      return {cw - y - h, x, h, w};
    case 180:
      return {cw - x - w, ch - y - h, w, h};
    case 270:
      return {y, ch - x - w, h, w};
    default:
      return {x, y, w, h};
  }
}

std::vector<QRectF> PageWords::lineRects(qsizetype start, qsizetype end) const {
  std::vector<QRectF> rects;
  start = std::max<qsizetype>(0, start);
  end = std::min<qsizetype>(end, text.size());
  int line = -1;
  for (qsizetype i = start; i < end; ++i) {
    if (text[i].isSpace()) continue;  // their boxes are borrowed
    if (lines[i] != line || rects.empty()) {
      rects.push_back(boxes[i]);
      line = lines[i];
    } else {
      rects.back() = rects.back().united(boxes[i]);
    }
  }
  return rects;
}

qsizetype PageWords::nearest(QPointF point) const {
  qsizetype best = -1;
  double bestDistance = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isSpace()) continue;
    const QRectF& box = boxes[i];
    // Zero while the point lies between the box's sides, so a point inside a box has distance
    // zero. With the weight below, a box 10 points to the side (100) beats one 6 points above
    // (144).
    double ox = std::max({box.left() - point.x(), 0.0, point.x() - box.right()});
    double oy = std::max({box.top() - point.y(), 0.0, point.y() - box.bottom()});
    // Across lines counts more than along one, so a point beside a line picks that line.
    double distance = ox * ox + 4 * oy * oy;
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
    if (distance == 0 && point.x() < box.center().x()) break;
  }
  return best;
}

namespace {

// Poppler's complaints, counted for the thread whose reading is being watched: a loop in the page
// tree is one Poppler steps around but Qt's library goes round for ever.
thread_local int* loopsSeen = nullptr;

void heard(const QString& message, const QVariant&) {
  if (loopsSeen && message.contains(QLatin1String("Loop in Pages tree"))) ++*loopsSeen;
}

struct Checked {
  std::unique_ptr<Poppler::Document> document;
  int pages = 0;
};

std::optional<Checked> check(const QString& path) {
  // The hook is set once for the whole process, whichever thread reads first; heard() then counts
  // for its own thread through loopsSeen.
  static const bool listening = [] {
    Poppler::setDebugErrorFunction(heard, QVariant());
    return true;
  }();
  (void)listening;
  int loops = 0;
  loopsSeen = &loops;
  // Clears the pointer on every way out, since it points at a local. Being declared before
  // `checked`, it goes after it, so the count is still there while a refused document closes.
  struct Unwatch {
    ~Unwatch() { loopsSeen = nullptr; }
  } unwatch;
  Checked checked;
  checked.document = Poppler::Document::load(path);
  if (!checked.document || checked.document->isLocked()) return std::nullopt;
  // Poppler already holds the declared count to the objects there are, so this walk is short.
  const int declared = checked.document->numPages();
  if (declared < 1 || !checked.document->page(0)) return std::nullopt;
  if (checked.document->page(declared - 1)) {
    checked.pages = declared;
  } else {
    // The tree has been walked: the pages found are cached, and those that exist come first.
    int found = 1, missing = declared - 1;
    while (missing - found > 1) {
      int middle = found + (missing - found) / 2;
      (checked.document->page(middle) ? found : missing) = middle;
    }
    checked.pages = found;
  }
  // Asked after the page lookups, because they make Poppler walk the tree and may be what brings a
  // loop to light.
  if (loops > 0) return std::nullopt;
  return checked;
}

}  // namespace

std::optional<int> drawablePages(const platform::OpenedFile& file) {
  if (!file.isOpen()) return std::nullopt;
  auto checked = check(file.path());
  return checked ? std::optional<int>(checked->pages) : std::nullopt;
}

std::unique_ptr<PdfFile> PdfFile::open(const QString& path) {
  // Both libraries read the one file checked, opened once here; each keeps its own hold on it.
  platform::OpenedFile opened(path);
  if (!opened.isOpen()) return nullptr;
  // Has to come before the load below: a looping page tree would keep QtPdf from ever returning.
  auto checked = check(opened.path());
  if (!checked) return nullptr;
  std::unique_ptr<PdfFile> file(new PdfFile);
  if (file->document_.load(opened.path()) != QPdfDocument::Error::None || file->document_.pageCount() < 1)
    return nullptr;
  file->poppler_ = std::move(checked->document);
  // The libraries may disagree on the count; the smaller one keeps every page number valid for
  // both.
  file->count_ = std::min(file->document_.pageCount(), checked->pages);
  file->turns_.resize(file->count_);
  file->words_.resize(file->count_);
  return file;
}

// Defined here because the header only declares Poppler::Document, and unique_ptr needs the whole
// type to delete it.
PdfFile::~PdfFile() = default;

// A QObject can only be pushed away from the thread it lives on. The Poppler document is no
// QObject and needs no move.
void PdfFile::handTo(QThread* thread) { document_.moveToThread(thread); }

PageTurn PdfFile::turn(int page) const {
  if (page < 0 || page >= count_) return {};
  std::optional<PageTurn>& known = turns_[page];
  if (known) return *known;
  PageTurn turn;
  QSizeF shown = document_.pagePointSize(page);
  if (auto read = poppler_->page(page)) {
    switch (read->orientation()) {
      case Poppler::Page::Landscape:
        turn.rotation = 90;
        break;
      case Poppler::Page::UpsideDown:
        turn.rotation = 180;
        break;
      case Poppler::Page::Seascape:
        turn.rotation = 270;
        break;
      case Poppler::Page::Portrait:
        turn.rotation = 0;
        break;
    }
  }
  // QtPdf gives the size after turning, so a sideways page is swapped back: 800 by 600 shown at 90
  // is a crop of 600 by 800.
  turn.crop = turn.rotation % 180 ? shown.transposed() : shown;
  known = turn;
  return turn;
}

QImage PdfFile::render(int page, QSize pixels) {
  if (page < 0 || page >= pageCount() || pixels.isEmpty()) return {};
  return document_.render(page, pixels);
}

QImage PdfFile::renderPart(int page, const QRectF& clip, double scale) {
  if (page < 0 || page >= pageCount() || clip.isEmpty() || scale <= 0) return {};
  // The whole page, then the part: QtPdf's clipped drawing lands a few pixels off.
  QSize whole = (uprightSize(page) * scale).toSize();
  // Multiplied in 64 bits, as two large sides overflow an int. A 600 by 800 page passes at scale
  // 10 (48 million pixels) and is refused at 12 (69 million).
  if (static_cast<qint64>(whole.width()) * whole.height() > kMostPixels) return {};
  QRect part = QRectF(clip.topLeft() * scale, clip.size() * scale).toAlignedRect();
  // QImage::copy would pad whatever reaches past the page with empty pixels.
  part = part.intersected(QRect(QPoint(0, 0), whole));
  if (part.isEmpty()) return {};
  QImage drawn = document_.render(page, whole);
  return drawn.isNull() ? drawn : drawn.copy(part);
}

const PageWords& PdfFile::words(int page) {
  static const PageWords none;
  if (page < 0 || page >= pageCount()) return none;
  if (words_[page]) return *words_[page];
  auto read = std::make_unique<PageWords>();
  if (auto popplerPage = poppler_->page(page)) {
    auto boxes = popplerPage->textList();
    int line = 0;
    QRectF lineBox;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const Poppler::TextBox& word = *boxes[i];
      QRectF box = word.boundingBox();
      if (i > 0) {
        const Poppler::TextBox& before = *boxes[i - 1];
        QString between;
        if (before.nextWord() == &word) {
          if (before.hasSpaceAfter()) between = QStringLiteral(" ");
        } else {
          // A new line; far below the last (in the page's reading direction) starts a paragraph.
          const bool across = turn(page).rotation % 180 != 0;
          double gap = across ? std::abs(box.center().x() - lineBox.center().x())
                              : std::abs(box.center().y() - lineBox.center().y());
          double height = across ? lineBox.width() : lineBox.height();
          between = gap > 2 * height ? QStringLiteral("\n\n") : QStringLiteral("\n");
          ++line;
          // Emptied so that the word below starts the new line's box instead of growing the old
          // one.
          lineBox = QRectF();
        }
        for (QChar c : between) {
          read->text += c;
          read->boxes.push_back(read->boxes.back());
          // `line` has already moved on at a break, so the break itself is counted to the line it
          // ends.
          read->lines.push_back(line - (c == QLatin1Char(' ') ? 0 : 1));
        }
      }
      const QString text = word.text();
      for (qsizetype c = 0; c < text.size(); ++c) {
        read->text += text[c];
        QRectF charBox = word.charBoundingBox(static_cast<int>(c));
        // A character without a box of its own takes the whole word's, which keeps it selectable.
        read->boxes.push_back(charBox.isEmpty() ? box : charBox);
        read->lines.push_back(line);
      }
      lineBox = lineBox.isNull() ? box : lineBox.united(box);
    }
  }
  words_[page] = std::move(read);
  return *words_[page];
}

QString PdfFile::title() const { return document_.metaData(QPdfDocument::MetaDataField::Title).toString(); }
QString PdfFile::author() const { return document_.metaData(QPdfDocument::MetaDataField::Author).toString(); }

}  // namespace cards
