/*
 * Puts the page's HTML in a web view under a bar of buttons and carries clicks back to Details.
 * make() builds the View, places it and starts it; Details then renders through onRender, which
 * serves the HTML at an address, notes that address in Page::shown and loads it. Page refuses any
 * other navigation and passes clicked links to Details::linkClicked. Buttons and shortcuts call
 * Details or the viewer's closures, and the selected words come back later through a callback that
 * first checks the View still exists.
 */
#include "app/zoteropeek/ZoteroPeekView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include "app/cards/PaperViewer.h"
#include "app/cards/SharedContext.h"
#include "app/keys/OpenKey.h"
#include "app/notepreview/NotePreview.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/zoteropeek/Details.h"

namespace zoteropeek {

namespace v = canvas::viewers;

namespace {

// A page made for another window hands on its first address and goes.
class Caught final : public QWebEnginePage {
 public:
  Caught(QWebEngineProfile* profile, QObject* parent, std::function<void(const QUrl&)> onLink)
      : QWebEnginePage(profile, parent), onLink_(std::move(onLink)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    // The closure is emptied before it is called, so a second request arriving before the deferred
    // deletion reports nothing. Deletion has to be deferred because this runs inside the page's
    // own method.
    if (onLink_ && !url.isEmpty()) std::exchange(onLink_, nullptr)(url);
    deleteLater();
    return false;
  }

 private:
  std::function<void(const QUrl&)> onLink_;
};

// The page moves only to the page it is given; every clicked link goes to `onLink` instead.
class Page final : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  std::function<void(const QUrl&)> onLink;
  // The one address that may load; it must be set before the view is sent there.
  QUrl shown;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
    // Anything that isn't a click, such as a redirect or a form, passes only if it is the shown
    // address. A click is refused even when nobody listens.
    if (type != NavigationTypeLinkClicked) return url == shown;
    if (onLink) onLink(url);
    return false;
  }
  // A link meant for another window (target=_blank, a middle click) is caught on its way there.
  QWebEnginePage* createWindow(WebWindowType) override { return new Caught(profile(), this, onLink); }
};

// Members go in reverse order, so self_ goes first: from then on a late selection answer finds
// nothing, before details_ and the rest are torn down.
class View final : public cards::PaperViewer<v::ZoteroPeek> {
 public:
  View(QWidget* canvas, const sheets::Card& card, bool hasPDF)
      : PaperViewer(canvas), details_(*this, card, hasPDF, reach()) {
    // The widgets must exist before onRender can run, as it uses name_, page_ and web_; start()
    // comes only after construction.
    build(card, hasPDF);
    details_.onRender = [this](const std::string& html, const std::string& title) {
      name_->setTitle(QString::fromStdString(title));
      // `shown` is assigned before setUrl(), because the navigation this causes is compared with
      // it and would otherwise be refused.
      page_->shown = notepreview::servePage(shown_, QByteArray::fromStdString(html));
      web_->setUrl(page_->shown);
    };
  }
  ~View() override { notepreview::dropPage(shown_); }
  void start(bool ask) { details_.start(ask); }

 private:
  void button(QHBoxLayout* bar, const char* symbol, const QString& title, const QString& tip,
              std::function<void()> run) {
    cards::barButton(box_, bar, symbol, title, tip, std::move(run));
  }

  void build(const sheets::Card& card, bool hasPDF) {
    box_->setObjectName(QStringLiteral("zoteroPeek"));
    box_->setCursor(Qt::OpenHandCursor);
    box_->setStyleSheet(cards::paperStyle(QStringLiteral("zoteroPeek")));
    auto* column = new QVBoxLayout(box_);
    column->setContentsMargins(4, 10, 4, 6);
    column->setSpacing(8);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    bar->setContentsMargins(10, 0, 6, 0);
    auto* icon = new QLabel(box_);
    icon->setPixmap(cards::CardArt::symbolIcon(QStringLiteral("books.vertical")).pixmap(16, 16));
    bar->addWidget(icon);
    name_ = new cards::ViewerTitle({}, Qt::ElideRight, box_);
    bar->addWidget(name_, 1);
    if (hasPDF)
      button(bar, "doc.richtext", QStringLiteral("Read PDF"),
             QStringLiteral("Read its PDF here on the sheet"), [this] {
               if (onReadPDF) onReadPDF();
             });
    button(
        bar, "quote.opening", QStringLiteral("Stick Words"),
        QStringLiteral("Pick out words (in the abstract or a note), then stick them on the sheet as a quote"),
        [this] { stickWords(); });
    button(bar, "text.quote", QStringLiteral("Copy Citation"),
           QStringLiteral("Copy it as Zotero cites it, in the style chosen in Settings (as plain words when "
                          "Zotero isn't open)"),
           [this] { details_.copyCitation(); });
    button(bar, "curlybraces", QStringLiteral("Copy BibTeX"),
           QStringLiteral("Copy it as BibTeX, cited as what it is"), [this] {
             if (onCopyBibTeX) onCopyBibTeX();
           });
    if (card.zotero)
      button(bar, "arrow.up.forward.app", QStringLiteral("Show in Zotero"),
             QString::fromStdString(shell::keyGlyphs("Show it in the Zotero app (⌘Return)")),
             [this] { details_.showInZotero(); });
    button(bar, "xmark", {}, QStringLiteral("Put it away (Esc)"), [this] { close(); });
    column->addLayout(bar);

    web_ = new QWebEngineView(box_);
    // The view owns this page as its parent, so the plain pointer is good only as long as the view
    // is.
    page_ = new Page(&cards::webViewProfile(), web_);
    // This turns off scripts in the page's main world only; stickWords() still runs its own in the
    // application world.
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    notepreview::keepLoadsPlain(page_);
    page_->onLink = [this](const QUrl& url) { details_.linkClicked(url.toString().toStdString()); };
    web_->setPage(page_);
    keys_ = web_;
    column->addWidget(web_, 1);

    auto shortcut = [this](const QKeySequence& keys, std::function<void()> run) {
      auto* s = new QShortcut(keys, box_);
      // The shortcuts work while the keyboard focus is on the box or anything in it, the web view
      // included, and not elsewhere on the canvas.
      s->setContext(Qt::WidgetWithChildrenShortcut);
      QObject::connect(s, &QShortcut::activated, box_, [run = std::move(run)] { run(); });
    };
    shortcut(QKeySequence(Qt::Key_Escape), [this] { close(); });
    // Qt maps CTRL to Command on macOS. Return and the keypad's Enter are separate keys, hence two
    // shortcuts. Unlike the button, both are made for a card without a Zotero key too.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { details_.showInZotero(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { details_.showInZotero(); });
    box_->show();
  }

  // Only tells the owner; the View doesn't take itself down.
  void close() {
    if (onClose) onClose();
  }

  void stickWords() {
    // The answer comes later, when the View may be gone, so the callback holds a weak reference
    // instead of `this` and does nothing if it can't be locked.
    std::weak_ptr<View*> alive = self_;
    web_->page()->runJavaScript(QStringLiteral("window.getSelection().toString()"),
                                QWebEngineScript::ApplicationWorld, [alive](const QVariant& answer) {
                                  if (auto self = alive.lock()) (*self)->details_.stickWords(answer);
                                });
  }

  QPointer<cards::ViewerTitle> name_;
  QPointer<QWebEngineView> web_;
  Page* page_ = nullptr;
  QString shown_;
  Details details_;
  std::shared_ptr<View*> self_ = std::make_shared<View*>(this);
};

}  // namespace

void registerSchemes() {
  // Known, so a click on the page's PDF link reaches the link policy rather than the system.
  QWebEngineUrlScheme pdf(kPdfScheme);
  // Host syntax means a host without port or user, which fits the link's "://pdf", where "pdf" is
  // the host.
  pdf.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  pdf.setFlags(QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(pdf);
}

v::Held<v::ZoteroPeek> make(QWidget* canvas, const sheets::Card& card, bool hasPDF, bool ask,
                            const QRectF& frame) {
  auto* made = new View(canvas, card, hasPDF);
  // The frame is set before start(), so the first render already has its final size.
  made->setFrame(frame);
  made->start(ask);
  return v::Held<v::ZoteroPeek>(made);
}

}  // namespace zoteropeek
