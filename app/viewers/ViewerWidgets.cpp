// The card viewers on our PDF reader and Qt's web views.
#include "app/viewers/ViewerWidgets.h"

#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdlib>
#include <string>

#include "app/canvas/CanvasView.h"
#include "app/cards/MathsPictures.h"
#include "app/cards/PageShooter.h"
#include "app/cards/PaperViewer.h"
#include "app/cards/PdfReader.h"
#include "app/cards/PlayerPage.h"
#include "app/cards/SharedContext.h"
#include "app/keys/OpenKey.h"
#include "app/notepreview/NotePreview.h"
#include "app/paint/Primitives.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/zoteropeek/ZoteroPeekView.h"
#include "core/vault/note_html.h"
#include "service/link_previews.h"
#include "service/vault.h"
#include "service/zotero.h"

namespace cards {

namespace v = canvas::viewers;

namespace {

// A y-up view rectangle as the child geometry of `canvas`.
QRect placed(const QWidget* canvas, const QRectF& frame) {
  QRect r = canvas::widgetPixels(frame);
  int h = canvas ? canvas->height() : 0;
  return {r.x(), h - r.y() - r.height(), r.width(), r.height()};
}

// The parts every viewer shares: its box on the canvas, focus and letting go.
template <class Base>
class OnCanvas : public Base {
 public:
  OnCanvas(QWidget* canvas, QWidget* box) : canvas_(canvas), box_(box) {}
  ~OnCanvas() override {
    if (box_) box_->deleteLater();
  }
  void setFrame(const QRectF& frame) override {
    frame_ = frame;
    if (box_) box_->setGeometry(placed(canvas_, frame));
  }
  QRectF frame() const override { return frame_; }
  void focus() override {
    if (QWidget* taker = keyTaker()) taker->setFocus(Qt::OtherFocusReason);
  }
  QWidget* keyView() override { return keyTaker(); }
  bool hasFocus() const override {
    QWidget* focused = QApplication::focusWidget();
    return box_ && focused && (focused == box_ || box_->isAncestorOf(focused));
  }
  void dispose() override {
    if (box_) box_->hide();
    delete this;
  }

 protected:
  virtual QWidget* keyTaker() { return box_; }
  QPointer<QWidget> canvas_;
  QPointer<QWidget> box_;
  QRectF frame_;
};

QWebEngineView* webView(QWidget* parent) {
  auto* view = new QWebEngineView(parent);
  view->setPage(new QWebEnginePage(&ViewerWidgets::profile(), view));
  return view;
}

QUrl address(const std::string& text) { return QUrl(QString::fromStdString(text), QUrl::StrictMode); }

}  // namespace

namespace {

// --- the PDF reader -------------------------------------------------------------------------------

class Reader final : public OnCanvas<v::PDFReader> {
 public:
  Reader(QWidget* canvas, PdfReaderWidget* box) : OnCanvas(canvas, box), reader_(box) {
    box->onStickPicture = [this](const QByteArray& picture, int64_t page, std::optional<QRectF> region) {
      if (onStickPicture) onStickPicture(picture, page, region);
    };
    box->onStickWords = [this](const QString& words, int64_t page) {
      if (onStickWords) onStickWords(words.toStdString(), page);
    };
    box->onShowTaken = [this](const sheets::Uuid& thing) {
      if (onShowTaken) onShowTaken(thing);
    };
    box->onClose = [this] {
      if (onClose) onClose();
    };
    box->onScrollZoom = [this] {
      if (onScrollZoom) onScrollZoom();
    };
    // Dragged by its bar: the frame follows, y up.
    box->onMoved = [this](QPoint by) { frame_.translate(by.x(), -by.y()); };
  }
  ~Reader() override {
    if (reader_) {
      reader_->onStickPicture = nullptr;
      reader_->onStickWords = nullptr;
      reader_->onShowTaken = nullptr;
      reader_->onClose = nullptr;
      reader_->onScrollZoom = nullptr;
      reader_->onMoved = nullptr;
    }
  }
  void showTaken(const std::vector<service::TakenFromPdf>& taken) override {
    if (reader_) reader_->mark(taken);
  }
  bool isActive() const override {
    return hasFocus() || (box_ && box_->rect().contains(box_->mapFromGlobal(QCursor::pos())));
  }
  // Only while the reader has the keyboard: with the canvas's, the keys zoom the sheet.
  bool zoomKey(const std::string& characters) override {
    return reader_ && hasFocus() && reader_->zoomKey(characters);
  }

 protected:
  QWidget* keyTaker() override { return reader_ ? reader_->pages() : nullptr; }

 private:
  QPointer<PdfReaderWidget> reader_;
};

// --- the player -----------------------------------------------------------------------------------

// The strip above the player: its title, Stick Moment and stop; the rest of it moves the card, its
// points going out in the canvas's y-up view points.
class Strip final : public QWidget {
 public:
  Strip(QWidget* parent, QWidget* canvas, v::Player* player, const QString& title)
      : QWidget(parent), canvas_(canvas), player_(player), title_(title) {
    setCursor(Qt::OpenHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    stop_ = new QToolButton(this);
    stop_->setIcon(stripIcon(false));
    stop_->setAccessibleName(QStringLiteral("Stop"));
    stop_->setToolTip(QStringLiteral("Stop (Esc)"));
    stick_ = new QToolButton(this);
    stick_->setIcon(stripIcon(true));
    stick_->setText(QStringLiteral("Stick Moment"));
    stick_->setAccessibleName(QStringLiteral("Stick Moment"));
    stick_->setToolTip(QStringLiteral("Stick a card for this moment on the sheet: it plays from here"));
    stick_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont font = stick_->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    stick_->setFont(font);
    for (QToolButton* button : {stop_, stick_}) {
      button->setAutoRaise(true);
      button->setCursor(Qt::ArrowCursor);
      button->setFocusPolicy(Qt::NoFocus);
      button->setStyleSheet(
          QStringLiteral("QToolButton{color:white;border:0;padding:0 2px;background:transparent}"));
    }
    connect(stop_, &QToolButton::clicked, this, [this] {
      if (player_ && player_->onClose) player_->onClose();
    });
  }
  void forget() { player_ = nullptr; }
  QToolButton* stickButton() const { return stick_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    QSize stop = stop_->sizeHint(), stick = stick_->sizeHint();
    stop_->setGeometry(width() - 4 - stop.width(), (height() - stop.height()) / 2, stop.width(),
                       stop.height());
    stick_->setGeometry(stop_->x() - 8 - stick.width(), (height() - stick.height()) / 2, stick.width(),
                        stick.height());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.12f, 0.11f, 0.10f));
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.75f));
    int right = stick_->x() - 6;
    QRect room(8, 0, std::max(0, right - 8), height());
    p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(title_, Qt::ElideRight, room.width()));
  }
  void mousePressEvent(QMouseEvent* event) override {
    dragging_ = true;
    setCursor(Qt::ClosedHandCursor);
    hand(event, player_ ? player_->onGrab : nullptr);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (dragging_) hand(event, player_ ? player_->onDrag : nullptr);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (!dragging_) return;
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
    if (player_ && player_->onLetGo) player_->onLetGo();
  }

 private:
  // The stop's crossed circle or Stick Moment's bookmark, in white.
  static QIcon stripIcon(bool bookmark) {
    QPixmap pixmap(QSize(28, 28));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (bookmark) {
      QPainterPath mark;
      mark.moveTo(4, 1.5);
      mark.lineTo(10, 1.5);
      mark.lineTo(10, 12.5);
      mark.lineTo(7, 9.5);
      mark.lineTo(4, 12.5);
      mark.closeSubpath();
      p.drawPath(mark);
    } else {
      p.drawEllipse(QRectF(1, 1, 12, 12));
      p.setPen(QPen(QColor::fromRgbF(0.12f, 0.11f, 0.10f), 1.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(4.6, 4.6), QPointF(9.4, 9.4));
      p.drawLine(QPointF(9.4, 4.6), QPointF(4.6, 9.4));
    }
    return QIcon(pixmap);
  }
  void hand(QMouseEvent* event, const std::function<void(QPointF)>& to) {
    if (!to || !canvas_) return;
    QPointF at = mapTo(canvas_, event->position());
    to(QPointF(at.x(), canvas_->height() - at.y()));
  }
  QPointer<QWidget> canvas_;
  v::Player* player_;
  QString title_;
  QToolButton *stop_, *stick_;
  bool dragging_ = false;
};

class PlayerBox final : public OnCanvas<v::Player> {
 public:
  PlayerBox(QWidget* canvas, QWidget* box, QWebEngineView* web) : OnCanvas(canvas, box), web_(web) {}
  ~PlayerBox() override {
    *alive = false;
    if (strip) strip->forget();
  }
  void setFrame(const QRectF& frame) override {
    OnCanvas::setFrame(frame);
    if (!box_) return;
    int w = box_->width(), h = box_->height();
    if (strip) strip->setGeometry(0, 0, w, 22);
    if (web_) web_->setGeometry(0, 22, w, std::max(0, h - 22));
  }
  QPointer<Strip> strip;
  // Its box goes later than it does: what answers after it went asks this first.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

 protected:
  QWidget* keyTaker() override { return web_; }

 private:
  QPointer<QWebEngineView> web_;
};

// --- live pages -----------------------------------------------------------------------------------

// The page's "zazezScroll" object: whether the page is scrolled away from its top.
class ScrollChannel final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE void postMessage(const QVariant& body) {
    Q_EMIT told(body.typeId() == QMetaType::Bool && body.toBool());
  }
 Q_SIGNALS:
  void told(bool scrolled);
};

// Tells the channel when the page scrolls more than 4 pixels from its top or back, only on a
// change, checking on every scroll and on load. It runs in the application's world, where the
// page's own scripts cannot post for it.
const char* kScrollTelling = R"(
(() => { let handler = null, pending = null;
  const post = (now) => { if (handler) handler.postMessage(now); else pending = now; };
  new QWebChannel(qt.webChannelTransport, (channel) => {
    handler = channel.objects.zazezScroll; if (pending !== null) handler.postMessage(pending); });
  let was = null; const tell = () => { const now = (scrollY || document.scrollingElement?.scrollTop || 0) > 4;
  if (now !== was) { was = now; post(now); } };
  addEventListener('scroll', tell, { passive: true, capture: true }); addEventListener('load', tell); })();
)";

// Pauses what plays and keeps what it paused, or plays those again.
const char* kPause =
    "window.__zazezPaused = Array.from(document.querySelectorAll('video, audio')).filter(m => !m.paused);"
    "window.__zazezPaused.forEach(m => m.pause());";
const char* kResume = "(window.__zazezPaused || []).forEach(m => m.play()); window.__zazezPaused = [];";

// The paper of a card's bar, under the live page's buttons.
const char* kBarPaper = "background: rgb(255,252,246); border: 0;";

QToolButton* stripButton(QWidget* parent, const char* symbol, const QString& tip, std::function<void()> run) {
  auto* b = new QToolButton(parent);
  b->setIcon(CardArt::symbolIcon(QString::fromLatin1(symbol)));
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  QObject::connect(b, &QToolButton::clicked, b, [run = std::move(run)] { run(); });
  return b;
}

// What the user picked out on the page, trimmed; anything but text is none picked out.
std::string pickedWords(const QVariant& answer) {
  return answer.typeId() == QMetaType::QString ? answer.toString().trimmed().toStdString() : std::string();
}

// The page's title; none when it has none (the engine then names the page by its address).
std::optional<std::string> pageTitle(const QWebEngineView* web) {
  const QString title = web->title();
  const QUrl url = web->url();
  if (title.isEmpty() || title == url.toString() || title == url.toString(QUrl::RemoveScheme).mid(2))
    return std::nullopt;
  return title.toStdString();
}

// Asks the page for the words picked out and hands them, trimmed, to the viewer's onStickWords
// with the address given and the title as they are now; nothing once the viewer has gone.
template <class Viewer>
void askPickedWords(QWebEngineView* web, std::weak_ptr<Viewer*> alive, std::string at) {
  std::optional<std::string> title = pageTitle(web);
  web->page()->runJavaScript(QStringLiteral("window.getSelection().toString()"),
                             QWebEngineScript::ApplicationWorld, [alive, at, title](const QVariant& answer) {
                               auto viewer = alive.lock();
                               if (viewer && (*viewer)->onStickWords)
                                 (*viewer)->onStickWords(pickedWords(answer), at, title);
                             });
}

class Live final : public OnCanvas<v::LivePage> {
 public:
  Live(QWidget* canvas, QWidget* box, QWebEngineView* web, QLabel* still, const QUrl& address)
      : OnCanvas(canvas, box), web_(web), still_(still), address_(address) {
    channel_ = new QWebChannel(web->page());
    scroll_ = new ScrollChannel(channel_);
    channel_->registerObject(QStringLiteral("zazezScroll"), scroll_);
    web->page()->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QWebEngineScript telling;
    telling.setName(QStringLiteral("zazezScroll"));
    telling.setInjectionPoint(QWebEngineScript::DocumentReady);
    telling.setWorldId(QWebEngineScript::ApplicationWorld);
    telling.setRunsOnSubFrames(false);
    telling.setSourceCode(
        (library.open(QIODevice::ReadOnly) ? QString::fromUtf8(library.readAll()) : QString()) +
        QString::fromLatin1(kScrollTelling));
    web->page()->scripts().insert(telling);
    std::weak_ptr<Live*> alive = self_;
    QObject::connect(scroll_, &ScrollChannel::told, box, [alive](bool scrolled) {
      if (auto live = alive.lock()) {
        (*live)->scrolled_ = scrolled;
        (*live)->relayout();
      }
    });
    // Add to Sheet and Reset follow the page shown.
    QObject::connect(web, &QWebEngineView::urlChanged, box, [alive] {
      if (auto live = alive.lock()) (*live)->relayout();
    });
    // The still stands in until a page first loads, then goes for good; a failed load leaves it.
    QObject::connect(web, &QWebEngineView::loadFinished, box, [alive](bool ok) {
      auto live = alive.lock();
      if (!live || !ok) return;
      (*live)->loaded_ = true;
      (*live)->relayout();
    });

    strip_ = new QWidget(box);
    strip_->setAttribute(Qt::WA_StyledBackground);
    strip_->setStyleSheet(QStringLiteral("QWidget { %1 }").arg(QLatin1String(kBarPaper)));
    buttons_ = new QWidget(strip_);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    add_ = stripButton(buttons_, "plus.rectangle.on.rectangle",
                       QStringLiteral("Add to Sheet: this page as a card, beside this one"),
                       [this] { addPage(); });
    add_->hide();
    row->addWidget(add_);
    row->addWidget(stripButton(
        buttons_, "quote.opening",
        QStringLiteral("Stick Words: pick out words on the page, then stick them on the sheet as a quote"),
        [this] { stickWords(); }));
    row->addWidget(
        stripButton(buttons_, "safari", QStringLiteral("Open in Browser"), [this] { openInBrowser(); }));
    reset_ =
        stripButton(box, "arrow.counterclockwise",
                    QStringLiteral("Reset: back to the card's page, at its top"), [this] { resetPage(); });
    reset_->setStyleSheet(QStringLiteral("QToolButton { %1 }").arg(QLatin1String(kBarPaper)));
    reset_->raise();
  }
  void setFrame(const QRectF& frame) override {
    OnCanvas::setFrame(frame);
    relayout();
  }
  void setHidden(bool hidden) override {
    if (box_) box_->setVisible(!hidden);
  }
  void relayout() override {
    if (!box_) return;
    // The page area lies under the card's bar, which the canvas draws and takes clicks on but for
    // the strip at its right end and Reset at its left.
    const int bar = static_cast<int>(std::lround(barHeight));
    const int w = box_->width(), h = std::max(0, box_->height() - bar);
    if (web_) web_->setGeometry(0, bar, w, h);
    if (still_) still_->setGeometry(0, bar, w, h);
    const bool elsewhere = isElsewhere();
    add_->setVisible(elsewhere);
    buttons_->layout()->invalidate();
    const QSize fit = buttons_->sizeHint();
    const int fh = std::min(fit.height(), bar - 2);
    const int sw = std::max(12 + fit.width(), static_cast<int>(std::lround(w * 166 / 480.0)));
    const int sh = std::max(bar - 2, 0);
    strip_->setGeometry(w - sw - 1, 1, sw, sh);
    buttons_->setGeometry(sw - fit.width() - 5, (sh - std::max(fh, 0)) / 2, fit.width(), std::max(fh, 0));
    const bool roomy = active && bar >= 14;
    strip_->setVisible(roomy);
    const double s = w / 480.0;
    reset_->setGeometry(static_cast<int>(std::lround(5 * s)), 1,
                        std::max(16, static_cast<int>(std::lround(20 * s))), sh);
    reset_->setVisible(roomy && (elsewhere || scrolled_));
    QRegion shown(0, bar, w, h);
    if (!strip_->isHidden()) shown += strip_->geometry();
    if (!reset_->isHidden()) shown += reset_->geometry();
    box_->setMask(shown);
    box_->setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    // A widget cannot be scaled: the page is laid out 1280 wide by zooming, and below the web
    // engine's least zoom the still stays instead.
    const double zoom = w / 1280.0;
    const bool tooSmall = zoom < kLeastZoom;
    const bool waiting = still_ && !loaded_;
    if (web_) {
      if (!tooSmall) web_->setZoomFactor(zoom);
      web_->setVisible(!tooSmall && !waiting);
    }
    if (still_) still_->setVisible(tooSmall || waiting);
  }
  static constexpr double kLeastZoom = 0.25;
  void setMediaActive(bool on) override {
    if (web_) web_->page()->runJavaScript(QString::fromLatin1(on ? kResume : kPause));
  }
  void shutDown() override {
    if (channel_ && scroll_) channel_->deregisterObject(scroll_);
    if (web_) web_->stop();
  }

 protected:
  QWidget* keyTaker() override { return web_; }

 private:
  bool isElsewhere() const { return web_ && cards::isElsewhere(web_->url(), address_); }
  void resetPage() {
    scrolled_ = false;
    if (web_) web_->load(address_);
    relayout();
    if (onReset) onReset();
  }
  void addPage() {
    if (!isElsewhere() || web_->url().isEmpty()) return;
    if (onAddPage) onAddPage(web_->url().toString(QUrl::FullyEncoded).toStdString(), pageTitle(web_));
  }
  void stickWords() {
    if (!web_ || web_->url().isEmpty()) return;
    askPickedWords(web_, std::weak_ptr<Live*>(self_), web_->url().toString(QUrl::FullyEncoded).toStdString());
  }
  void openInBrowser() {
    if (web_ && !web_->url().isEmpty() && onOpenInBrowser)
      onOpenInBrowser(web_->url().toString(QUrl::FullyEncoded).toStdString());
  }

  QPointer<QWebEngineView> web_;
  QPointer<QLabel> still_;
  bool loaded_ = false;  // a load of the page has finished
  QUrl address_;
  QPointer<QWebChannel> channel_;
  QPointer<ScrollChannel> scroll_;
  QWidget* strip_ = nullptr;
  QWidget* buttons_ = nullptr;
  QToolButton* add_ = nullptr;
  QToolButton* reset_ = nullptr;
  bool scrolled_ = false;
  std::shared_ptr<Live*> self_ = std::make_shared<Live*>(this);
};

// --- the peeks and the note reader ----------------------------------------------------------------

// A small browser on paper over the sheet: a bar of its title and buttons over the page. Presses
// on the paper itself (the bar between its buttons, the margin) drag it.
class Peek final : public PaperViewer<v::WebPeek> {
 public:
  Peek(QWidget* canvas, const QUrl& address, const QString& title, std::optional<std::string> words)
      : PaperViewer(canvas), address_(address), words_(std::move(words)) {
    box_->setObjectName(QStringLiteral("webPeek"));
    box_->setCursor(Qt::OpenHandCursor);
    box_->setStyleSheet(paperStyle(QStringLiteral("webPeek")));
    auto* column = new QVBoxLayout(box_);
    // Within the paper's 2-pixel edge: 10 points about the page and the bar, 14 before its title.
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(10);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    bar->setContentsMargins(4, 0, 0, 0);
    bar->addWidget(new ViewerTitle(title, Qt::ElideRight, box_), 1);
    barButton(box_, bar, "chevron.left", {}, QStringLiteral("Back"), [this] {
      if (web_ && web_->history()->canGoBack()) web_->back();
    });
    add_ = barButton(box_, bar, "plus.rectangle.on.rectangle", QStringLiteral("Add to Sheet"),
                     QStringLiteral("Put this page on the sheet as a card, beside the one you peeked from"),
                     [this] { addPage(); });
    add_->hide();
    barButton(box_, bar, "quote.opening", QStringLiteral("Stick Words"),
              QStringLiteral("Pick out words on the page, then stick them on the sheet as a quote"),
              [this] { stickWords(); });
    barButton(box_, bar, "safari", QStringLiteral("Open in Browser"),
              QString::fromStdString(shell::keyGlyphs("Open this page in your browser (⌘Return)")),
              [this] { openInBrowser(); });
    barButton(box_, bar, "xmark", {}, QStringLiteral("Put it away (Esc)"), [this] { close(); });
    column->addLayout(bar);

    web_ = webView(box_);
    keys_ = web_;
    column->addWidget(web_, 1);
    std::weak_ptr<Peek*> alive = self_;
    QObject::connect(web_, &QWebEngineView::loadFinished, web_, [alive](bool) {
      if (auto peek = alive.lock()) (*peek)->find(4);
    });
    QObject::connect(web_, &QWebEngineView::urlChanged, web_, [alive] {
      if (auto peek = alive.lock()) (*peek)->add_->setVisible((*peek)->elsewhere());
    });
    for (QKeyCombination keys :
         {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}) {
      auto* shortcut = new QShortcut(QKeySequence(keys), box_);
      shortcut->setContext(Qt::WidgetWithChildrenShortcut);
      QObject::connect(shortcut, &QShortcut::activated, box_,
                       [this, keys] { keys.key() == Qt::Key_Escape ? close() : openInBrowser(); });
    }
    web_->load(address);
    box_->show();
  }

 private:
  bool elsewhere() const { return web_ && isElsewhere(web_->url(), address_); }
  // The page shown, or the one the peek was opened at while it shows none.
  std::string shownAddress() const {
    QUrl at = web_ && !web_->url().isEmpty() ? web_->url() : address_;
    return at.toString(QUrl::FullyEncoded).toStdString();
  }
  void close() {
    if (onClose) onClose();
  }
  void addPage() {
    if (!elsewhere() || web_->url().isEmpty()) return;
    if (onAddPage) onAddPage(web_->url().toString(QUrl::FullyEncoded).toStdString(), pageTitle(web_));
  }
  void stickWords() {
    if (web_) askPickedWords(web_, std::weak_ptr<Peek*>(self_), shownAddress());
  }
  // The peek goes first: closing may take it away, so nothing of it is used after.
  void openInBrowser() {
    std::string at = shownAddress();
    auto open = onOpenInBrowser;
    close();
    if (open) open(at);
  }

  // Looks for the quote's words up to `tries` times, 0.8 s apart, on the page it was opened at.
  void find(int tries) {
    if (!words_ || tries <= 0 || !web_ || web_->url().isEmpty() || web_->url().path() != address_.path())
      return;
    std::weak_ptr<Peek*> alive = self_;
    web_->page()->runJavaScript(quoteFinderCall(*words_), QWebEngineScript::ApplicationWorld,
                                [alive, tries](const QVariant& answer) {
                                  auto peek = alive.lock();
                                  if (!peek) return;
                                  if (answer.typeId() == QMetaType::Bool && answer.toBool())
                                    return (*peek)->found();
                                  // The delayed retry keeps the peek until it runs.
                                  QTimer::singleShot(800, (*peek)->web_, [kept = *peek, alive, tries] {
                                    if (alive.lock()) kept->find(tries - 1);
                                  });
                                });
  }
  void found() {
    words_.reset();
    // The page may still be laying out: bring the quote back into view a few times.
    for (int ms : {300, 800, 1600, 3000})
      QTimer::singleShot(ms, web_, [web = web_] {
        if (web)
          web->page()->runJavaScript(QStringLiteral("window.zazezQuoteInView && window.zazezQuoteInView()"),
                                     QWebEngineScript::ApplicationWorld);
      });
  }
  QPointer<QWebEngineView> web_;
  QToolButton* add_ = nullptr;
  QUrl address_;
  std::optional<std::string> words_;
  std::shared_ptr<Peek*> self_ = std::make_shared<Peek*>(this);
};

}  // namespace

ViewerWidgets::ViewerWidgets(QWidget* canvas) : QObject(canvas), canvas_(canvas) {
  // With the first canvas: typed maths is drawn by the shared maths pictures, whatever draws a
  // sheet whole can wait for them, and each new picture lays the text out and draws every window
  // again.
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  canvas::Ink::setMathsPicture([](const QString& tex, bool block, const QColor& ink, double size) {
    return MathsPictures::shared().picture(tex, block, ink, size);
  });
  canvas::Ink::setMathsWait([](const std::vector<sheets::Stroke>& strokes, std::function<void(bool)> done) {
    MathsPictures::shared().drawAll(strokes, std::move(done));
  });
  MathsPictures::shared().onDrawn = [] {
    canvas::Ink::forgetLayouts();
    for (QWidget* window : QApplication::topLevelWidgets()) {
      // A sheet's cached bitmap still holds the maths as its source text.
      auto views = window->findChildren<canvas::CanvasView*>();
      if (auto* view = qobject_cast<canvas::CanvasView*>(window)) views.push_back(view);
      for (canvas::CanvasView* view : views) view->model.redrawAll();
      window->update();
    }
  };
}

canvas::PageShots* ViewerWidgets::pageShots() { return &PageShooter::shared(); }

QWebEngineProfile& ViewerWidgets::profile() { return webViewProfile(); }

v::Held<v::PDFReader> ViewerWidgets::pdfReader(const std::string& file, const std::string&,
                                               const std::string& title, int64_t firstPage,
                                               const QRectF& frame, std::shared_ptr<PdfFile> opened) {
  auto* box = PdfReaderWidget::open(std::move(opened), QString::fromStdString(title), firstPage, canvas_);
  if (!box) return nullptr;
  v::Held<v::PDFReader> reader(new Reader(canvas_, box));
  reader->file = file;
  reader->setFrame(frame);
  box->show();
  return reader;
}

v::Held<v::Player> ViewerWidgets::player(const sheets::Uuid& card, const std::string& videoID,
                                         const std::string& title, std::optional<int64_t> startSecond,
                                         const QRectF& frame) {
  // Any text may come in as an id; only the site's own alphabet goes into the page.
  if (!isVideoID(videoID)) return nullptr;
  auto* box = new QWidget(canvas_);
  auto* web = webView(box);
  web->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  PlayerHosts hosts = PlayerHosts::through(hosts_);
  web->setHtml(playerPage(videoID, startSecond.value_or(0), hosts), hosts.site);
  auto* made = new PlayerBox(canvas_, box, web);
  made->card = card;
  made->strip = new Strip(box, canvas_, made, QString::fromStdString(title));
  // The answer may come after the player is gone, which it then finds.
  QObject::connect(made->strip->stickButton(), &QToolButton::clicked, box,
                   [page = QPointer(web->page()), made, alive = made->alive] {
                     if (!page || !*alive) return;
                     page->runJavaScript(QStringLiteral("zazezNow()"), [made, alive](const QVariant& answer) {
                       if (*alive && made->onStickMoment) made->onStickMoment(momentOf(answer));
                     });
                   });
  made->setFrame(frame);
  box->show();
  return v::Held<v::Player>(made);
}

void ViewerWidgets::useHosts(std::map<std::string, std::string> hosts) { hosts_ = std::move(hosts); }

v::Held<v::LivePage> ViewerWidgets::livePage(const sheets::Uuid& card, const std::string& at,
                                             const std::optional<QImage>& still) {
  auto* box = new QWidget(canvas_);
  QLabel* shown = nullptr;
  if (still) {
    shown = new QLabel(box);
    shown->setPixmap(QPixmap::fromImage(*still));
    shown->setScaledContents(true);
  }
  auto* web = webView(box);
  web->load(address(at));
  auto* made = new Live(canvas_, box, web, shown, address(at));
  made->card = card;
  box->show();
  return v::Held<v::LivePage>(made);
}

v::Held<v::WebPeek> ViewerWidgets::webPeek(const std::string& at, const std::string& title,
                                           const std::optional<std::string>& wordsToFind,
                                           const QRectF& frame) {
  std::optional<std::string> words;
  if (wordsToFind && !wordsToFind->empty()) words = wordsToFind;
  auto* made = new Peek(canvas_, address(at), QString::fromStdString(title), words);
  made->setFrame(frame);
  return v::Held<v::WebPeek>(made);
}

v::Held<v::NotePreview> ViewerWidgets::notePreview(const std::string& vaultName, const std::string& notePath,
                                                   const std::optional<std::string>& filePath,
                                                   const std::optional<std::string>& pageTitle,
                                                   const QRectF& frame,
                                                   const std::optional<sheets::Card>& saved,
                                                   const std::optional<std::string>& wordsToFind) {
  return notepreview::make(canvas_, vaultName, notePath, filePath, pageTitle, frame, saved, wordsToFind);
}

v::Held<v::ZoteroPeek> ViewerWidgets::zoteroPeek(const sheets::Card& card, bool hasPDF, bool refresh,
                                                 const QRectF& frame) {
  return zoteropeek::make(canvas_, card, hasPDF, refresh, frame);
}

bool isElsewhere(const QUrl& shown, const QUrl& address) {
  if (shown.isEmpty()) return false;
  const std::string now = shown.toString(QUrl::FullyEncoded).toStdString();
  if (!service::is_web_link(now)) return false;
  return service::tidy_link(now) != service::tidy_link(address.toString(QUrl::FullyEncoded).toStdString());
}

bool isVideoID(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

void prepareWebViews() {
  // Qt WebEngine writes its set-up (GL kind, Chromium's switches) to the terminal as the first page
  // opens; its warnings stay, and QT_LOGGING_RULES, read after these rules, can ask for the rest.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  deferSharedContext();
  registerMathsScheme();
  notepreview::registerSchemes();
  zoteropeek::registerSchemes();
  if (geteuid() != 0) return;
  std::string flags =
      std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
  if (flags.find("--no-sandbox") != std::string::npos) return;
  flags += flags.empty() ? "--no-sandbox" : " --no-sandbox";
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

}  // namespace cards

#include "ViewerWidgets.moc"
