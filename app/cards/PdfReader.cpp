/*
 * Shows a PDF on a movable sheet of paper with a bar of buttons, and hands out the page, region or
 * words the user picks. The reader holds the file, the scrolling page view and a snip overlay laid
 * exactly over that view; the two report back through std::function hooks, and the view's
 * `changed` hook leads to refresh(), which brings the bar up to date. Positions go from the view
 * to a page through pageRect and toPage, and from there to the file's own space through PageTurn.
 * While relaying_ is set, scrolling leaves the current page alone, so layout and jumps can move
 * the bars freely.
 */
#include "app/cards/PdfReader.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>
#include <cmath>

#include "app/cards/MarkdownPages.h"
#include "app/cards/PaperViewer.h"
#include "app/keys/OpenKey.h"
#include "app/sheetdrawing/CardArt.h"

namespace cards {

namespace {

constexpr double kGap = 10;  // between pages, and about them

// The zoom of a Ctrl-scroll: a trackpad's pixels as they come, a wheel's notches eight points each.
double scrollZoom(const QWheelEvent& event) {
  double d = !event.pixelDelta().isNull() ? event.pixelDelta().y() : 8.0 * event.angleDelta().y() / 120.0;
  // One wheel notch is an angle of 120, so d is 8 and the factor about 1.083. The exponential
  // makes a notch up and a notch down cancel out exactly.
  return std::exp(0.01 * d);
}
const char* kPrefix = "vovadavare:";

QColor rgb(double r, double g, double b, double a = 1) {
  return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                          static_cast<float>(a));
}
QColor inkAt(double alpha) {
  QColor c = CardArt::ink();
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

}  // namespace

// Turns the page's line breaks back into running text, keeping paragraphs: "read-\ning
// a\nbook\n\nNext" becomes "reading a book\n\nNext". Hyphenated breaks go first, since the second
// step would turn them into a hyphen and a space.
QString cleanStuckWords(const QString& selected) {
  QString text = selected.trimmed();
  text.remove(QStringLiteral("-\n"));
  // Matches a break with no other break on either side, so the double ones between paragraphs
  // stay.
  static const QRegularExpression lone(QStringLiteral("(?<!\n)\n(?!\n)"));
  text.replace(lone, QStringLiteral(" "));
  return text;
}

// --- the page view --------------------------------------------------------------------------------

SheetPDFView::SheetPDFView(PdfFile& file, QWidget* parent) : QAbstractScrollArea(parent), file_(file) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  // Move events then arrive only while a button is held, which is what mouseMoveEvent expects.
  viewport()->setMouseTracking(false);
  viewport()->setCursor(Qt::IBeamCursor);
  layoutPages();
}

// Stacks the pages in one column and sets the scroll ranges to fit. It has to run after each
// change of scale or view size, because pageRect, pageAt and pageInView read tops_ and the content
// size from here.
void SheetPDFView::layoutPages() {
  // Ranges clamp the scroll values on the way: that moves no page into view.
  relaying_ = true;
  const int count = file_.pageCount();
  // Starting at 1 keeps the division below sound for a file whose pages report no width.
  double widest = 1;
  for (int i = 0; i < count; ++i) widest = std::max(widest, file_.uprightSize(i).width());
  // Fits the widest page between the two side gaps: a view 620 wide and a page of 600 points give
  // a scale of 1. A view too narrow to hold the gaps keeps the scale it had.
  if (autoScale_ && viewport()->width() > 2 * kGap)
    scale_ = std::clamp((viewport()->width() - 2 * kGap) / widest, kLeast, kMost);
  tops_.assign(count, 0);
  double y = kGap;
  for (int i = 0; i < count; ++i) {
    // In scaled pixels from the top of the column; two pages 800 high at scale 1 start at 10 and
    // 820.
    tops_[i] = y;
    y += file_.uprightSize(i).height() * scale_ + kGap;
  }
  contentHeight_ = y;
  contentWidth_ = widest * scale_ + 2 * kGap;
  verticalScrollBar()->setRange(
      0, std::max(0, static_cast<int>(std::ceil(contentHeight_)) - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(40);
  horizontalScrollBar()->setRange(
      0, std::max(0, static_cast<int>(std::ceil(contentWidth_)) - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  relaying_ = false;
  viewport()->update();
}

// The page is noted before the new layout and gone to after it, as the old scroll value means
// another place once tops_ has changed.
void SheetPDFView::setAutoScale() {
  int page = currentPage();
  autoScale_ = true;
  layoutPages();
  goToPage(page);
  if (changed) changed();
}

void SheetPDFView::zoomBy(double factor) {
  // Keep the middle of the view on the same spot of the page.
  int page = currentPage();
  QPointF middle = toPage(page, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
  autoScale_ = false;
  scale_ = std::clamp(scale_ * factor, kLeast, kMost);
  layoutPages();
  QRectF at = pageRect(page);
  // at.top() already has the scroll value taken off, so adding the value gives the page's top in
  // the column. With a top of 10, a middle 400 points down, a new scale of 1.25 and a view 600
  // high, the bar goes to 10 + 500 - 300 = 210.
  verticalScrollBar()->setValue(static_cast<int>(verticalScrollBar()->value() + at.top() +
                                                 middle.y() * scale_ - viewport()->height() / 2.0));
  horizontalScrollBar()->setValue(static_cast<int>(horizontalScrollBar()->value() + at.left() +
                                                   middle.x() * scale_ - viewport()->width() / 2.0));
  // Setting the bars ran scrollContentsBy, which may have picked a neighbour. Putting the page
  // back keeps a run of zoom steps anchored to the same one.
  page_ = page;
  if (changed) changed();
}

int SheetPDFView::currentPage() const { return page_; }

int SheetPDFView::pageInView() const {
  if (tops_.empty()) return 0;
  // The page holding the line a third down the view.
  double y = verticalScrollBar()->value() + viewport()->height() / 3.0;
  // Finds the first page starting below the line; the one before it holds the line. With tops 10,
  // 820 and 1630, a scroll value of 700 and a view 600 high, y is 900 and the answer is page 1. A
  // line above the first page would give -1, hence the clamp.
  auto after = std::upper_bound(tops_.begin(), tops_.end(), y);
  return std::max(0, static_cast<int>(after - tops_.begin()) - 1);
}

// Takes any number and clamps it, so the previous and next buttons need no check at either end.
void SheetPDFView::goToPage(int page) {
  if (tops_.empty()) return;
  page = std::clamp(page, 0, static_cast<int>(tops_.size()) - 1);
  relaying_ = true;
  verticalScrollBar()->setValue(static_cast<int>(tops_[page] - kGap));
  relaying_ = false;
  // Set outright instead of read off the scroll position: near the end of the file the bar stops
  // short of the page's top, and pageInView could then name an earlier page, leaving the next
  // button stuck.
  page_ = page;
  viewport()->update();
  if (changed) changed();
}

// The page's place in viewport coordinates, scrolling included; an empty rectangle for a page that
// does not exist.
QRectF SheetPDFView::pageRect(int page) const {
  if (page < 0 || page >= static_cast<int>(tops_.size())) return {};
  QSizeF size = file_.uprightSize(page) * scale_;
  // Centres the page in the wider of column and view: 600 pixels in a view of 800 start at 100. A
  // page as wide as the column still keeps its gap.
  double left = std::max(kGap, (std::max<double>(contentWidth_, viewport()->width()) - size.width()) / 2);
  return {left - horizontalScrollBar()->value(), tops_[page] - verticalScrollBar()->value(), size.width(),
          size.height()};
}

// A page containing the point wins at once. Otherwise, with `nearest`, only the vertical distance
// counts, so a point beside a page still finds it, and of two equally far the upper one is taken.
std::optional<int> SheetPDFView::pageAt(QPointF point, bool nearest) const {
  std::optional<int> best;
  double bestDistance = 0;
  for (int i = 0; i < static_cast<int>(tops_.size()); ++i) {
    QRectF r = pageRect(i);
    if (r.contains(point)) return i;
    if (!nearest) continue;
    double d = point.y() < r.top()      ? r.top() - point.y()
               : point.y() > r.bottom() ? point.y() - r.bottom()
                                        : 0;
    if (!best || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// From viewport pixels to upright points, y down. The result is not clamped, so a point off the
// page gives coordinates outside it.
QPointF SheetPDFView::toPage(int page, QPointF point) const {
  QRectF r = pageRect(page);
  return (point - r.topLeft()) / scale_;
}

QString SheetPDFView::selectedText() const {
  if (selection_.page < 0) return {};
  return file_.words(selection_.page).text.mid(selection_.start, selection_.end - selection_.start);
}

// `start` is also where a drag is anchored, so the two ends may come in either order. Equal ends
// make an empty selection.
void SheetPDFView::select(int page, qsizetype start, qsizetype end) {
  selection_ = {page, start, std::min(start, end), std::max(start, end)};
  viewport()->update();
  if (changed) changed();
}

void SheetPDFView::clearSelection() {
  selection_ = {};
  viewport()->update();
  if (changed) changed();
}

// A cache in order of last use, newest at the front. The image returned may be thrown out by a
// later call, so it is to be drawn before asking for the next one.
const QImage& SheetPDFView::rendered(int page, QSize pixels) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it)
    if (it->page == page && it->pixels == pixels) {
      if (it != cache_.begin()) cache_.splice(cache_.begin(), cache_, it);
      return cache_.front().image;
    }
  QImage image = file_.render(page, pixels);
  ++renders_;
  // An image that failed to draw is kept as well, so a broken page is not tried again at each
  // repaint.
  cache_.push_front({page, pixels, image});
  cachedBytes_ += image.sizeInBytes();
  // The page just drawn always stays, even alone over the bound.
  while (cachedBytes_ > kCacheBytes && cache_.size() > 1) {
    cachedBytes_ -= cache_.back().image.sizeInBytes();
    cache_.pop_back();
  }
  return cache_.front().image;
}

void SheetPDFView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.fillRect(event->rect(), rgb(0.93, 0.91, 0.86));
  const double dpr = devicePixelRatioF();
  for (int i = 0; i < static_cast<int>(tops_.size()); ++i) {
    QRectF r = pageRect(i);
    if (!r.intersects(QRectF(event->rect()))) continue;
    // Counted in device pixels so the page stays sharp on a dense screen. The size is part of the
    // cache's key, so a zoom or a move to another screen draws afresh.
    QSize pixels = (r.size() * dpr).toSize();
    const QImage& image = rendered(i, pixels);
    painter.fillRect(r, Qt::white);
    if (!image.isNull()) painter.drawImage(r, image);
    // The way back from toPage for a whole box: upright points to viewport pixels.
    auto shown = [&](const QRectF& box) {
      return QRectF(r.topLeft() + box.topLeft() * scale_, box.size() * scale_);
    };
    for (const Mark& mark : marks) {
      if (mark.page != i) continue;
      if (mark.region) {
        painter.setPen(QPen(rgb(0.95, 0.6, 0.1, 0.9), 1.5));
        painter.setBrush(rgb(1.0, 0.85, 0.3, 0.12));
        painter.drawRect(shown(mark.box));
      } else {
        painter.fillRect(shown(mark.box), rgb(1.0, 0.85, 0.2, 0.45));
      }
    }
    if (selection_.page == i)
      for (const QRectF& line : file_.words(i).lineRects(selection_.start, selection_.end))
        painter.fillRect(shown(line), QColor(60, 120, 220, 80));
  }
}

void SheetPDFView::resizeEvent(QResizeEvent* event) {
  int page = currentPage();
  QAbstractScrollArea::resizeEvent(event);
  layoutPages();
  // With a fitted width the resize changed the scale, so the old scroll value points elsewhere. At
  // a fixed zoom the scroll value still holds and is left alone.
  if (autoScale_) goToPage(page);
  if (changed) changed();
}

void SheetPDFView::scrollContentsBy(int, int) {
  // Scrolling by the user moves the current page along; scrolling done by layoutPages or goToPage
  // does not, as they settle page_ themselves.
  if (!relaying_) page_ = pageInView();
  viewport()->update();
  if (changed) changed();
}

// Decides between selecting and panning. Each box is grown by a point so a press just off a letter
// still counts; spaces are passed over because their boxes belong to the character before.
bool SheetPDFView::onText(int page, QPointF pagePoint) const {
  const PageWords& words = file_.words(page);
  for (qsizetype i = 0; i < words.text.size(); ++i)
    if (!words.text[i].isSpace() && words.boxes[i].adjusted(-1, -1, 1, 1).contains(pagePoint)) return true;
  return false;
}

void SheetPDFView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  QPointF at = event->position();
  if (takenAt)
    if (auto thing = takenAt(at)) {
      // Nothing is shown yet: releasing in place makes this a click on the mark, while moving away
      // turns it into an ordinary drag in mouseMoveEvent.
      pressedMark_ = PressedMark{*thing, event->globalPosition(), event->modifiers()};
      return;
    }
  startPressed(event, at);
}

// Starts a pan when Alt is held or no word lies under the point, and a selection otherwise. Also
// called with a rebuilt press when a drag began on a mark.
void SheetPDFView::startPressed(QMouseEvent* event, QPointF at) {
  auto page = pageAt(at, false);
  if ((event->modifiers() & Qt::AltModifier) || !page || !onText(*page, toPage(*page, at))) {
    panning_ =
        Panning{event->globalPosition(), {horizontalScrollBar()->value(), verticalScrollBar()->value()}};
    viewport()->setCursor(Qt::ClosedHandCursor);
    return;
  }
  qsizetype index = file_.words(*page).nearest(toPage(*page, at));
  selecting_ = true;
  // An empty selection at the pressed character: a plain click on text thereby drops the earlier
  // selection, and a drag has its anchor.
  select(*page, index, index);
}

void SheetPDFView::mouseMoveEvent(QMouseEvent* event) {
  if (pressedMark_) {
    QPointF moved = event->globalPosition() - pressedMark_->at;
    if (std::hypot(moved.x(), moved.y()) <= 3) return;
    // Dragged off the mark: the press counts as an ordinary one from where it went down.
    QPointF down = viewport()->mapFromGlobal(pressedMark_->at);
    QMouseEvent press(QEvent::MouseButtonPress, down, pressedMark_->at, Qt::LeftButton, Qt::LeftButton,
                      pressedMark_->modifiers);
    pressedMark_.reset();
    // Goes on below with the same move, so the pan or selection takes in the distance already
    // covered.
    startPressed(&press, down);
  }
  if (panning_) {
    // Worked out from where the press began, not from the last move, so rounding to whole pixels
    // does not add up.
    QPointF by = event->globalPosition() - panning_->from;
    horizontalScrollBar()->setValue(panning_->origin.x() - static_cast<int>(by.x()));
    verticalScrollBar()->setValue(panning_->origin.y() - static_cast<int>(by.y()));
    return;
  }
  if (selecting_ && selection_.page >= 0) {
    const PageWords& words = file_.words(selection_.page);
    // Measured on the page where the selection began even when the pointer has left it, so a
    // selection stays within one page.
    qsizetype index = words.nearest(toPage(selection_.page, event->position()));
    if (index < 0) return;
    qsizetype anchor = selection_.anchor;
    // The end is one past the last unit, and both the anchor and the unit under the pointer are
    // taken in: anchor 5 with index 8 gives [5, 9), with index 2 it gives [2, 6).
    selection_ = {selection_.page, anchor, std::min(anchor, index), std::max(anchor, index) + 1};
    viewport()->update();
    if (changed) changed();
  }
}

void SheetPDFView::mouseReleaseEvent(QMouseEvent* event) {
  if (pressedMark_) {
    std::string thing = pressedMark_->thing;
    // Cleared before the hook runs, so whatever the hook sets off finds no press pending.
    pressedMark_.reset();
    if (onShowTaken) onShowTaken(thing);
    return;
  }
  if (panning_) {
    panning_.reset();
    viewport()->setCursor(Qt::IBeamCursor);
    return;
  }
  selecting_ = false;
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void SheetPDFView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second click of a double click selects a word: never a pan, never a mark.
  pressedMark_.reset();
  panning_.reset();
  auto page = pageAt(event->position(), false);
  if (!page) return;
  const PageWords& words = file_.words(*page);
  qsizetype index = words.nearest(toPage(*page, event->position()));
  // A page without words gives -1. On any other page the nearest word is taken, even when the
  // click fell on a blank part.
  if (index < 0 || words.text[index].isSpace()) return;
  qsizetype start = index, end = index + 1;
  while (start > 0 && !words.text[start - 1].isSpace()) --start;
  while (end < words.text.size() && !words.text[end].isSpace()) ++end;
  select(*page, start, end);
}

void SheetPDFView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    zoomBy(scrollZoom(*event));
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void SheetPDFView::keyPressEvent(QKeyEvent* event) {
  // The reader's keys come first, so Left and Right turn pages there instead of scrolling sideways
  // here.
  if (keys && keys(event)) return;
  // The scroll area moves by the page keys and arrows only; Home, End and space move as a page
  // view's do: to the start, to the end, a screenful down (with Shift, up).
  QScrollBar* bar = verticalScrollBar();
  // Shift is left out of the test because it turns the space key's direction round.
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (plain) switch (event->key()) {
      case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        return;
      case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        return;
      case Qt::Key_Space:
        bar->triggerAction(event->modifiers() & Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub
                                                                  : QAbstractSlider::SliderPageStepAdd);
        return;
      default:
        break;
    }
  QAbstractScrollArea::keyPressEvent(event);
}

// --- the snip overlay -----------------------------------------------------------------------------

SnipView::SnipView(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::CrossCursor);
  // Keeps Qt from filling the background, so the pages show through the thin tint painted here.
  setAttribute(Qt::WA_NoSystemBackground);
}

void SnipView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 20));
  if (!box_) return;
  painter.fillRect(*box_, QColor(255, 255, 255, 64));
  QPen pen(CardArt::ink(), 1.5);
  // Dash lengths count in pen widths, so dividing by 1.5 gives dashes of 6 pixels and gaps of 4.
  pen.setDashPattern({6 / 1.5, 4 / 1.5});
  painter.setPen(pen);
  painter.drawRect(box_->adjusted(0.5, 0.5, -0.5, -0.5));
}

void SnipView::mousePressEvent(QMouseEvent* event) { from_ = event->position(); }

void SnipView::mouseMoveEvent(QMouseEvent* event) {
  if (!from_) return;
  // Dragging up or to the left gives negative sizes, which normalized() turns round.
  box_ = QRectF(*from_, event->position()).normalized();
  update();
}

void SnipView::mouseReleaseEvent(QMouseEvent*) {
  std::optional<QRectF> box = box_;
  from_.reset();
  box_.reset();
  update();
  // A click or a box of 8 pixels or less either way is dropped, and the overlay stays up for
  // another try. The hook comes last, after the drag has been cleared, as it hides this widget.
  if (box && box->width() > 8 && box->height() > 8 && onSnip) onSnip(*box);
}

void SnipView::wheelEvent(QWheelEvent* event) {
  // Plain scrolling is swallowed so the page stays under the box; ⌘-scroll still zooms.
  if ((event->modifiers() & Qt::ControlModifier) && onWheel) onWheel(event);
  event->accept();
}

// --- the reader -----------------------------------------------------------------------------------

PdfReaderWidget* PdfReaderWidget::open(const QString& path, const QString& title, int64_t firstPage,
                                       QWidget* parent) {
  // A file that could not be opened arrives in the other overload as an empty pointer and gives no
  // reader.
  return open(std::shared_ptr<PdfFile>(PdfFile::open(path)), title, firstPage, parent);
}

PdfReaderWidget* PdfReaderWidget::open(std::shared_ptr<PdfFile> file, const QString& title, int64_t firstPage,
                                       QWidget* parent) {
  if (!file) return nullptr;
  auto* reader = new PdfReaderWidget(std::move(file), parent);
  reader->title_->setTitle(title);
  reader->title_->setToolTip(title);
  int count = reader->file_->pageCount();
  // firstPage counts from 1. It is clamped in 64 bits before being narrowed: in a file of 12
  // pages, 0 gives the first page and 99 gives index 11.
  int page = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(count - 1, firstPage - 1)));
  reader->view_->goToPage(page);
  reader->refresh();
  return reader;
}

// The base class deletes child widgets only after this class's members are gone. The page view
// holds a plain reference to the file, so it is deleted here, while file_ still keeps the file
// alive.
PdfReaderWidget::~PdfReaderWidget() {
  qApp->removeEventFilter(this);
  // The page view reads the file to its end.
  delete view_;
}

PdfReaderWidget::PdfReaderWidget(std::shared_ptr<PdfFile> file, QWidget* parent)
    : QWidget(parent), file_(std::move(file)) {
  setAttribute(Qt::WA_StyledBackground, false);
  QPalette palette;
  palette.setColor(QPalette::WindowText, CardArt::ink());
  palette.setColor(QPalette::ButtonText, CardArt::ink());
  setPalette(palette);
  bar_ = new QWidget(this);
  // Pressing the bar between its buttons drags the reader.
  bar_->setCursor(Qt::OpenHandCursor);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  title_ = new ViewerTitle({}, Qt::ElideMiddle, bar_);
  title_->setMinimumWidth(20);
  auto label = [&] {
    auto* made = new QLabel(bar_);
    QFont digits = font();
    digits.setPointSizeF(12);
    digits.setWeight(QFont::Medium);
    digits.setStyleHint(QFont::Monospace);
    made->setFont(digits);
    QPalette faint = made->palette();
    faint.setColor(QPalette::WindowText, inkAt(0.7));
    made->setPalette(faint);
    return made;
  };
  pageLabel_ = label();
  zoomLabel_ = label();
  zoomLabel_->setAlignment(Qt::AlignCenter);
  zoomLabel_->setFixedWidth(42);
  // A button of the bar: its symbol, and its title after it when it has one.
  auto button = [&](const char* symbol, const QString& text, const QString& tip, std::function<void()> act) {
    auto* made = new QToolButton(bar_);
    made->setIcon(CardArt::symbolIcon(QString::fromLatin1(symbol)));
    made->setIconSize(QSize(16, 16));
    if (!text.isEmpty()) {
      made->setText(text);
      made->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    made->setToolTip(tip);
    made->setCursor(Qt::ArrowCursor);
    made->setAutoRaise(true);
    // A click on a button leaves the keyboard with the page view, so page keys go on working.
    made->setFocusPolicy(Qt::NoFocus);
    connect(made, &QToolButton::clicked, this, [act = std::move(act)] { act(); });
    return made;
  };
  view_ = new SheetPDFView(*file_, this);
  // Installed once view_ exists, because eventFilter uses it without a test.
  qApp->installEventFilter(this);
  auto* previous = button("chevron.left", {}, QStringLiteral("Previous page (←)"),
                          [this] { view_->goToPage(view_->currentPage() - 1); });
  auto* next = button("chevron.right", {}, QStringLiteral("Next page (→)"),
                      [this] { view_->goToPage(view_->currentPage() + 1); });
  auto* zoomOut =
      button("minus.magnifyingglass", {}, QString::fromStdString(shell::keyGlyphs("Zoom out (⌘−)")),
             [this] { view_->zoomBy(0.8); });
  auto* zoomIn = button("plus.magnifyingglass", {},
                        QString::fromStdString(shell::keyGlyphs(
                            "Zoom in (⌘+), or pinch, or ⌘-scroll · drag a blank part (or ⌥-drag) "
                            "to move the page")),
                        [this] { view_->zoomBy(1.25); });
  auto* fit = button("arrow.up.left.and.arrow.down.right", QStringLiteral("Fit"),
                     QString::fromStdString(shell::keyGlyphs("The whole page's width (⌘0)")),
                     [this] { view_->setAutoScale(); });
  auto* stick = button("doc.on.doc", QStringLiteral("Stick Page"),
                       QStringLiteral("Stick this page on the sheet"), [this] { stickPage(); });
  // The click action is empty because the work hangs on `toggled`, which fires both for a click
  // and when setSnipping changes the button itself.
  snipButton_ = button("scissors", QStringLiteral("Snip"),
                       QStringLiteral("Drag a box around part of the page to stick it on the sheet"), [] {});
  snipButton_->setCheckable(true);
  connect(snipButton_, &QToolButton::toggled, this, [this](bool on) { setSnipping(on); });
  words_ = button("quote.opening", QStringLiteral("Stick Words"),
                  QStringLiteral("Select words on the page, then stick them on the sheet as a quote"),
                  [this] { stickWords(); });
  auto* close = button("xmark", {}, QStringLiteral("Put it away (Esc)"), [this] {
    if (onClose) onClose();
  });
  row->addWidget(title_, 1);
  row->addWidget(previous);
  row->addWidget(pageLabel_);
  row->addWidget(next);
  row->addStretch(0);
  for (QWidget* w :
       std::initializer_list<QWidget*>{zoomOut, zoomLabel_, zoomIn, fit, stick, snipButton_, words_, close})
    row->addWidget(w);

  snip_ = new SnipView(this);
  snip_->hide();
  // The guarded pointer drops a box that arrives after the reader has gone.
  snip_->onSnip = [self = QPointer<PdfReaderWidget>(this)](QRectF box) {
    if (self) self->snipped(box);
  };
  snip_->onWheel = [this](QWheelEvent* event) { QApplication::sendEvent(view_->viewport(), event); };
  view_->changed = [this] { refresh(); };
  // The view knows marks only by text, so the id is written out here and parsed again in
  // onShowTaken.
  view_->takenAt = [this](QPointF at) -> std::optional<std::string> {
    if (auto id = takenAt(at)) return id->to_string();
    return std::nullopt;
  };
  view_->onShowTaken = [this](const std::string& thing) {
    auto id = sheets::Uuid::parse(thing);
    if (id && onShowTaken) onShowTaken(*id);
  };
  view_->keys = [this](QKeyEvent* event) { return key(event); };
  // Focus given to the reader lands on the page view, whose `keys` hook brings the keys back to
  // key().
  setFocusProxy(view_);
}

void PdfReaderWidget::resizeEvent(QResizeEvent*) {
  const int w = width(), h = height();
  int barHeight = bar_->sizeHint().height();
  bar_->setGeometry(14, 10, std::max(0, w - 24), barHeight);
  QRect pages(10, 10 + barHeight + 10, std::max(0, w - 20), std::max(0, h - barHeight - 30));
  view_->setGeometry(pages);
  // The same rectangle as the page view, so a box drawn on the overlay can be used as view
  // coordinates without converting.
  snip_->setGeometry(pages);
}

void PdfReaderWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Room is left at the right and bottom for the shadow: 3 pixels of offset and 0.75 for half the
  // outline's width.
  QRectF paper = QRectF(rect()).adjusted(0.75, 0.75, -3.75, -3.75);
  QPainterPath shape;
  shape.addRoundedRect(paper, 10, 10);
  painter.fillPath(shape.translated(3, 3), inkAt(0.25));
  painter.fillPath(shape, rgb(1.0, 0.99, 0.965));
  painter.setPen(QPen(inkAt(0.8), 1.5));
  painter.drawPath(shape);
}

void PdfReaderWidget::refresh() {
  pageLabel_->setText(QStringLiteral("%1 / %2").arg(view_->currentPage() + 1).arg(file_->pageCount()));
  zoomLabel_->setText(QStringLiteral("%1%").arg(std::lround(view_->scale() * 100)));
  // The same test as in stickWords, so a selection of nothing but blanks leaves the button off.
  words_->setEnabled(!view_->selectedText().trimmed().isEmpty());
}

// Replaces all the marks with those of `taken`. A region is stored in the page's own space and is
// turned upright here; words are looked up in the page's text, whose boxes are upright already.
void PdfReaderWidget::mark(const std::vector<service::TakenFromPdf>& taken) {
  view_->marks.clear();
  for (const auto& record : taken) {
    // Records count pages from 1. A record for a page this file does not have is passed over.
    if (record.page <= 0 || record.page > file_->pageCount()) continue;
    const int page = static_cast<int>(record.page - 1);
    if (record.region) {
      QRectF own(record.region->x, record.region->y, record.region->w, record.region->h);
      view_->marks.push_back({page, file_->turn(page).shownRect(own), true, record.thing});
    } else if (record.words) {
      const PageWords& words = file_->words(page);
      if (words.text.isEmpty()) continue;
      auto span = service::find_quote(words.text.toStdString(), *record.words);
      // A quote that is not found on the page gets no mark.
      if (!span) continue;
      for (const QRectF& line :
           words.lineRects(static_cast<qsizetype>(span->start), static_cast<qsizetype>(span->end)))
        view_->marks.push_back({page, line, false, record.thing});
    }
  }
  view_->viewport()->update();
}

// The id of the taken thing marked under the point. Boxes are grown by 2 points so thin lines are
// easier to hit, and where marks overlap the first in the list decides.
std::optional<sheets::Uuid> PdfReaderWidget::takenAt(QPointF at) const {
  auto page = view_->pageAt(at, false);
  if (!page) return std::nullopt;
  QPointF point = view_->toPage(*page, at);
  for (const auto& mark : view_->marks) {
    if (mark.page != *page || !mark.box.adjusted(-2, -2, 2, 2).contains(point)) continue;
    // Marks are named "vovadavare:" and the thing's id; a mark of anything else shows nothing.
    QString name = QString::fromStdString(mark.thing);
    name.remove(QString::fromLatin1(kPrefix));
    auto id = sheets::Uuid::parse(name.toStdString());
    if (!id) return std::nullopt;
    return *id;
  }
  return std::nullopt;
}

// Returns whether the key was a zoom key. Both "=" and "+" zoom in, as they commonly share a key,
// and the two factors undo each other: 1.25 times 0.8 is 1.
bool PdfReaderWidget::zoomKey(const std::string& characters) {
  if (characters == "=" || characters == "+") {
    view_->zoomBy(1.25);
  } else if (characters == "-" || characters == "_") {
    view_->zoomBy(0.8);
  } else if (characters == "0") {
    view_->setAutoScale();
  } else {
    return false;
  }
  return true;
}

// Returning true ends the key's journey in the page view; false leaves it to the view's own
// handling, such as Home, End and space. Keys with Ctrl, Alt or Meta are not touched.
bool PdfReaderWidget::key(QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (event->key()) {
    case Qt::Key_Right:
      view_->goToPage(view_->currentPage() + 1);
      return true;
    case Qt::Key_Left:
      view_->goToPage(view_->currentPage() - 1);
      return true;
    case Qt::Key_Escape:
      if (onClose) onClose();
      return true;
    default:
      return false;
  }
}

void PdfReaderWidget::stickPage() {
  const int page = view_->currentPage();
  auto picture = canvas::MarkdownPages::pageThumbnail(*file_, page, 1200);
  // Pages are handed out counting from 1, as mark() expects them back. No region stands for the
  // whole page.
  if (picture && onStickPicture) onStickPicture(*picture, page + 1, std::nullopt);
}

void PdfReaderWidget::setSnipping(bool on) {
  // The inner call finds the button already in step and goes no deeper; what follows then runs a
  // second time with the same value and changes nothing.
  if (snipButton_->isChecked() != on) snipButton_->setChecked(on);  // comes back here through toggled
  snip_->setVisible(on);
  if (on) snip_->raise();
}

void PdfReaderWidget::snipped(QRectF box) {
  setSnipping(false);
  // The box's middle decides the page, and the nearest one is taken, so a box begun in the gap
  // between pages still finds one.
  auto page = view_->pageAt(box.center(), true);
  if (!page) return;
  QRectF shown(view_->toPage(*page, box.topLeft()), view_->toPage(*page, box.bottomRight()));
  // Turned back into the page's own space, the form in which the region is handed out and in which
  // mark() reads it.
  QRectF region = file_->turn(*page).ownRect(shown.normalized());
  auto picture = canvas::MarkdownPages::pageRegionPicture(*file_, *page, region, 3);
  if (picture && onStickPicture) onStickPicture(*picture, *page + 1, region);
}

void PdfReaderWidget::stickWords() {
  auto selection = view_->selection();
  QString text = view_->selectedText().trimmed();
  if (text.isEmpty() || selection.page < 0) return;
  if (onStickWords) onStickWords(cleanStuckWords(text), selection.page + 1);
  // Done after the words have been handed over; it also switches the button off through refresh().
  view_->clearSelection();
}

void PdfReaderWidget::mousePressEvent(QMouseEvent* event) {
  // Kept in screen coordinates, because the reader moves under the pointer and local ones would
  // shift with it.
  if (event->button() == Qt::LeftButton) dragFrom_ = event->globalPosition();
}

void PdfReaderWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_) return;
  QPoint by = (event->globalPosition() - *dragFrom_).toPoint();
  if (by.isNull()) return;
  // Moves on by the whole pixels used, so the fraction is carried over: a step of 0.4 does
  // nothing, and at 0.8 the reader moves by 1 with -0.2 left for the next step.
  dragFrom_ = *dragFrom_ + QPointF(by);
  move(pos() + by);
  if (onMoved) onMoved(by);
}

void PdfReaderWidget::mouseReleaseEvent(QMouseEvent*) { dragFrom_.reset(); }

// Accepted so that scrolling over the paper does not reach the widget behind it.
void PdfReaderWidget::wheelEvent(QWheelEvent* event) { event->accept(); }

// Sees the events of the whole application and picks out pinches and Ctrl-scrolls over the page
// view, whichever widget in this window they were sent to. Everything else is passed on untouched.
bool PdfReaderWidget::eventFilter(QObject* watched, QEvent* event) {
  const bool wheel = event->type() == QEvent::Wheel, pinch = event->type() == QEvent::NativeGesture;
  if ((!wheel && !pinch) || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window())
    return false;
  auto* pointed = static_cast<QSinglePointEvent*>(event);
  if (!view_->rect().contains(view_->mapFromGlobal(pointed->globalPosition()).toPoint())) return false;
  if (pinch) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() != Qt::ZoomNativeGesture) return false;
    // A zoom gesture reports the change since its last event, so 0.05 means 5 percent larger.
    view_->zoomBy(1 + gesture->value());
  } else {
    auto* scroll = static_cast<QWheelEvent*>(event);
    if (!(scroll->modifiers() & Qt::ControlModifier)) return false;
    if (onScrollZoom) onScrollZoom();
    view_->zoomBy(scrollZoom(*scroll));
  }
  event->accept();
  // Stops the event here; otherwise the view's own wheelEvent would zoom a second time for the
  // same scroll.
  return true;
}

}  // namespace cards
