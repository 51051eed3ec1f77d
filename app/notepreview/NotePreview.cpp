/*
 * Shows a vault's note or a single page file in a movable box on the canvas, as a rendered page or
 * as text being edited. reload reads the file, renders it to HTML, puts in the formula pictures
 * that are ready and hands the result to servePage, which keeps it in memory under a new address
 * for the web view to load. Clicks come back through Page as refused navigations and go to
 * clicked, which follows a note link or opens the address elsewhere. Work that finishes later
 * checks self_ for a preview that is gone, and formula pictures also compare shownAt_ and
 * loadedAt_ to fit the right page. registerSchemes has to run before Qt WebEngine starts.
 */
#include "app/notepreview/NotePreview.h"

#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "app/cards/MathsPictures.h"
#include "app/cards/PaperViewer.h"
#include "app/cards/SharedContext.h"
#include "app/keys/OpenKey.h"
#include "app/notepreview/NoteEditor.h"
#include "app/notepreview/NotePages.h"
#include "app/outsidehooks/OutsideHooks.h"
#include "app/platform/LinuxDesktop.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/vaults/ObsidianNotes.h"
#include "core/vault/note_html.h"
#include "service/vault.h"

namespace notepreview {

namespace v = canvas::viewers;

namespace {

// kTakeLinks spells this scheme and the host "page" out again, so a change here or in servePage
// has to be made there too, or clicks stop reaching onLink.
const QByteArray kPageScheme = QByteArrayLiteral("vova-note");
const QByteArray kLinkScheme = QByteArrayLiteral("zadoririv");

// One clock serves the editors of all previews; it is static because each editor keeps a reference
// to it.
platform::Clock& clock() {
  static platform::QtClock shared;
  return shared;
}

// Every page of every preview, from memory: the newest of each preview's pages by its number.
class PageScheme final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  // Keyed by the path of the page's address, such as "/3"; servePage adds entries and dropPage
  // removes them.
  std::map<QString, QByteArray> pages;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto it = pages.find(job->requestUrl().path());
    if (it == pages.end()) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    // The job reads the buffer after this method has returned, so the job owns it. The buffer
    // shares the bytes, so a page dropped meanwhile can still be sent to its end.
    auto* body = new QBuffer(job);
    body->setData(it->second);
    job->reply(QByteArrayLiteral("text/html"), body);
  }
};

// Made and installed on first use, which servePage brings about before its address can be loaded.
// The profile is the parent, so the handler lives as long as the profile does.
PageScheme& pageScheme() {
  static PageScheme* shared = [] {
    auto* made = new PageScheme(&cards::webViewProfile());
    cards::webViewProfile().installUrlSchemeHandler(kPageScheme, made);
    return made;
  }();
  return *shared;
}

// A note's page asks for nothing but its own page, data and the web.
class OnlyPlainLoads final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    // The data scheme has to stay allowed, as formula pictures are put into the page as data
    // addresses; file addresses are among those blocked.
    if (scheme != QLatin1String(kPageScheme) && scheme != QLatin1String("data") &&
        scheme != QLatin1String("http") && scheme != QLatin1String("https"))
      info.block(true);
  }
};

// Chromium stops a page's click on a link of a scheme it may not load (the notes' own links among
// them) before the page is asked, and leaves a blank page behind. So every click on a link is
// taken, in the application's world, and handed to the link policy as a visit to the page's own
// "follow" address, which never loads.
const char* kTakeLinks =
    "document.addEventListener('click', e => {"
    " const a = e.target.closest && e.target.closest('a[href]'); if (!a || e.button !== 0) return;"
    " e.preventDefault(); location.href = 'vova-note://page/follow?' + encodeURIComponent(a.href);"
    " }, true);";

class Page final : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  std::function<void(const std::string&)> onLink;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
    bool ours = url.scheme() == QLatin1String(kPageScheme);
    if (ours && url.path() == QLatin1String("/follow")) {
      // The script encoded the whole address once, so it is decoded once: "a%20b" arrives as
      // "a%2520b" and becomes "a%20b" again. Asking for the query fully encoded keeps QUrl from
      // decoding part of it first.
      if (onLink) onLink(QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).toLatin1()).toStdString());
      return false;
    }
    // The page runs no scripts of its own, so a note link only moves when it was followed.
    bool noteLink = url.scheme() == QLatin1String(kLinkScheme);
    // A request that is neither a click nor a note link may load only on the page scheme, which is
    // how the pages from servePage get in.
    if (type != NavigationTypeLinkClicked && !noteLink) return ours;
    if (onLink) onLink(url.toString(QUrl::FullyEncoded).toStdString());
    return false;
  }
};

// The vault as the renderer asks it: pictures from the index, notes the index knows.
class Lookup final : public core::markdown::NoteVault {
 public:
  Lookup(const VaultIndex& index, std::string folder, std::string shown)
      : index_(index), folder_(std::move(folder)), shown_(std::move(shown)) {}
  std::optional<core::markdown::NotePicture> picture(const std::string& name) override {
    auto path = index_.resolvePicture(name, shown_);
    if (!path) return std::nullopt;
    // The index gives a path inside the vault; noteFile checks again that it stays inside before
    // the file is touched.
    auto file = noteFile(folder_, *path);
    struct stat info;
    // The size is asked first so that a huge picture isn't read just to be refused. The limit on
    // the read below still holds it to 15,000,000 bytes if the file grows in between.
    if (!file || ::stat(file->c_str(), &info) != 0 || info.st_size > kLargestPicture) return std::nullopt;
    auto read = FileText::read(*file, size_t(kLargestPicture) + 1);
    if (read.state != FileText::State::text) return std::nullopt;
    return core::markdown::NotePicture{std::move(read.bytes), mimeOf(*file)};
  }
  bool has_note(const std::string& name) override { return index_.resolveNote(name, shown_).has_value(); }

 private:
  // Held by reference, so a Lookup must not outlive the index; reload makes one just for a single
  // rendering.
  const VaultIndex& index_;
  std::string folder_, shown_;
};

// Chromium here shows no MathML: a note's formulas are shown as the shared maths pictures draw
// them, in the page's ink. A page asks for so many at most; the rest stay as they are.
constexpr size_t kMostFormulas = 400;
// withMathsPictures and showMaths have to ask with the same size and ink, or the later one would
// look for a different picture from the one first asked for.
constexpr double kMathsSize = 16;
const QColor kMathsInk(61, 51, 46);

// Puts the picture into the address itself, so the page needs no further request to show it.
QString pictureSource(const QImage& picture) {
  QByteArray png;
  QBuffer into(&png);
  into.open(QIODevice::WriteOnly);
  picture.save(&into, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// The page with every formula already drawn as its picture; `left` takes, in page order, the
// MathML of those still being drawn.
std::string withMathsPictures(const std::string& html, std::vector<QString>& left) {
  std::string out;
  // `from` is where the HTML not yet copied begins and `at` is where the search goes on; they part
  // when a formula has no picture yet.
  size_t from = 0, formulas = 0, at = 0;
  while ((at = html.find("<math", at)) != std::string::npos && formulas < kMostFormulas) {
    // "<math" also begins longer tag names, so the character after it has to end the name.
    char next = at + 5 < html.size() ? html[at + 5] : '\0';
    if (next != ' ' && next != '>') {
      at += 5;
      continue;
    }
    size_t start = at, end = html.find("</math>", at);
    // A formula that is never closed ends the search, and the rest is copied as it stands.
    if (end == std::string::npos) break;
    // Steps over the 7 characters of "</math>", so both `end` and the next search start behind the
    // formula.
    at = end += 7;
    ++formulas;
    QString mathml = QString::fromUtf8(html.data() + start, qsizetype(end - start));
    auto picture = cards::MathsPictures::shared().pictureOfMathML(mathml, kMathsInk, kMathsSize);
    if (!picture) {
      // `from` stays put, so the formula is copied unchanged with the next piece. Formulas already
      // drawn become images, which makes position i in `left` the i-th math element still in the
      // page; showMaths relies on that.
      left.push_back(mathml);
      continue;
    }
    QSizeF size = picture->deviceIndependentSize();
    // Copies what lies before the formula. In "a<math>x</math>b" start is 1 and end is 15: "a"
    // goes out, then the image, and "b" follows from 15 on.
    out.append(html, from, start - from);
    out += QStringLiteral(
               "<img class=\"math\" alt=\"\" style=\"width: %1px; height: %2px; vertical-align: middle\" "
               "src=\"%3\">")
               .arg(size.width())
               .arg(size.height())
               .arg(pictureSource(*picture))
               .toStdString();
    from = end;
  }
  out.append(html, from);
  return out;
}

// "Work/Plan.v2.md" gives "Plan.v2"; a name whose only dot comes first, such as ".md", is kept
// whole.
QString lastName(const std::string& path) {
  auto slash = path.rfind('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = file.rfind('.');
  return QString::fromStdString(dot == std::string::npos || dot == 0 ? file : file.substr(0, dot));
}

// When openOutside is set it takes the address in place of the desktop.
void openElsewhere(const std::string& address) {
  if (openOutside)
    openOutside(address);
  else
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

class Preview;

// The preview's own area: its bar drags it.
class Box final : public QFrame {
 public:
  Box(QWidget* parent, Preview* preview) : QFrame(parent), preview_(preview) {}
  // The box is deleted later than its preview, so events that reach it in between must find no
  // preview to call.
  void forget() { preview_ = nullptr; }

 protected:
  // Scene positions are used because the box moves under the pointer during a drag, which would
  // shift positions measured inside it.
  void mousePressEvent(QMouseEvent* e) override { from_ = e->scenePosition(); }
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent*) override { from_.reset(); }
  void keyPressEvent(QKeyEvent* e) override;

 private:
  Preview* preview_;
  std::optional<QPointF> from_;
};

class Preview final : public v::NotePreview {
 public:
  Preview(QWidget* canvas, std::string vaultName, std::string path, std::optional<std::string> file,
          std::optional<std::string> pageTitle, std::optional<sheets::Card> saved,
          std::optional<std::string> words)
      : canvas_(canvas),
        vaultName_(std::move(vaultName)),
        path_(std::move(path)),
        file_(std::move(file)),
        pageTitle_(std::move(pageTitle)),
        saved_(std::move(saved)),
        words_(std::move(words)) {
    // A page file belongs to no vault, so file_ being set leaves place_ and index_ empty.
    if (!file_ && vaultNamed) place_ = vaultNamed(vaultName_);
    // The index is built once, here; notes added to the vault later can't be followed to from this
    // preview.
    if (place_.folder) index_ = VaultIndex::of(*place_.folder);
    // reload sets the title, the buttons and the web view, so they have to exist first.
    build();
    reload();
  }
  ~Preview() override {
    if (box_) {
      box_->forget();
      // The preview may be closed by a button inside this box, whose click is still being handled,
      // so the box can't be deleted on the spot. box_ is already null if the canvas took it along.
      box_->deleteLater();
    }
  }

  bool isEditing() const override { return editor_ && editor_->editing(); }
  void setFrame(const QRectF& frame) override {
    frame_ = frame;
    cards::placeBox(box_, canvas_, frame);
  }
  QRectF frame() const override { return frame_; }
  void focus() override {
    // Remembered as well as done now, so that a page still loading gets the focus again when it
    // finishes.
    keepFocus_ = true;
    if (web_) web_->setFocus(Qt::OtherFocusReason);
  }
  bool hasFocus() const override { return cards::holdsFocus(box_); }
  QWidget* keyView() override { return web_; }
  void dispose() override {
    // The destructor doesn't save, so what was typed since the last write has to be written here.
    // The object is gone when this returns.
    if (editor_) editor_->saveNow();
    if (box_) box_->hide();
    delete this;
  }
  // The preview's keys, as the web view hands back those its page leaves.
  bool key(const QKeyEvent& e) {
    // Enter on the keypad comes with the keypad modifier, which would otherwise make the
    // comparison with Ctrl fail.
    const auto mods = e.modifiers() & ~Qt::KeypadModifier;
    const bool command = mods == Qt::ControlModifier;
    if (e.key() == Qt::Key_Escape && mods == Qt::NoModifier)
      escape();
    else if (command && (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter))
      openOutsideApp();
    else if (command && e.key() == Qt::Key_BracketLeft)
      goBack();
    else if (command && e.key() == Qt::Key_E && edit_ && !edit_->isHidden())
      toggleEditing();
    else
      return false;
    // A key counts as taken even when it had no effect, such as going back with no history. No
    // member is read here, as escape may have closed the preview.
    return true;
  }
  void movedBy(QPointF by) {
    // The frame counts y upward and the pointer counts it downward, so dragging 10 down takes 10
    // from the frame's y.
    frame_.translate(by.x(), -by.y());
    setFrame(frame_);
  }

 private:
  QToolButton* button(const char* symbol, const QString& title, const QString& tip,
                      std::function<void()> run) {
    return cards::barButton(box_, bar_, symbol, title, tip, std::move(run));
  }

  void build() {
    box_ = new Box(canvas_, this);
    box_->setObjectName(QStringLiteral("notePreview"));
    box_->setStyleSheet(cards::paperStyle(QStringLiteral("notePreview")));
    auto* column = new QVBoxLayout(box_);
    column->setContentsMargins(4, 10, 4, 6);
    column->setSpacing(8);
    bar_ = new QHBoxLayout;
    bar_->setSpacing(6);
    bar_->setContentsMargins(10, 0, 6, 0);
    auto* icon = new QLabel(box_);
    icon->setPixmap(
        cards::CardArt::symbolIcon(file_ ? QStringLiteral("doc.plaintext") : QStringLiteral("diamond"))
            .pixmap(16, 16));
    bar_->addWidget(icon);
    title_ = new cards::ViewerTitle({}, Qt::ElideRight, box_);
    bar_->addWidget(title_, 1);
    back_ =
        button("chevron.left", {}, QString::fromStdString(shell::keyGlyphs("Back to the note before (⌘[)")),
               [this] { goBack(); });
    add_ = button("plus.rectangle.on.rectangle", QStringLiteral("Add to Sheet"),
                  QStringLiteral("Put this note on the sheet as a card, beside the one you opened"),
                  [this] { addNote(); });
    edit_ = button("pencil", QStringLiteral("Edit"),
                   QString::fromStdString(shell::keyGlyphs("Change it as it's written (⌘E)")),
                   [this] { toggleEditing(); });
    if (!file_)
      button("quote.opening", QStringLiteral("Stick Words"),
             QStringLiteral("Pick out words in the note, then stick them on the sheet as a quote"),
             [this] { stickWords(); });
    if (file_)
      button("arrow.up.forward.app", QStringLiteral("Open in App"),
             QString::fromStdString(shell::keyGlyphs("Open this page in your Markdown app (⌘Return)")),
             [this] { openOutsideApp(); });
    else
      button("arrow.up.forward.app", QStringLiteral("Open in Obsidian"),
             QString::fromStdString(shell::keyGlyphs("Open this note in Obsidian (⌘Return)")),
             [this] { openOutsideApp(); });
    button("xmark", {}, QStringLiteral("Put it away (Esc)"), [this] { close(); });
    column->addLayout(bar_);

    web_ = new QWebEngineView(box_);
    auto* page = new Page(&cards::webViewProfile(), web_);
    // This stops scripts in the page's main world. Those in the application's world still run, and
    // link clicks, the selection, the quote search and the formula pictures all depend on them.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    keepLoadsPlain(page);
    page->onLink = [this](const std::string& address) { clicked(address); };
    QWebEngineScript takeLinks;
    takeLinks.setSourceCode(QString::fromLatin1(kTakeLinks));
    takeLinks.setWorldId(QWebEngineScript::ApplicationWorld);
    // Put in before the document has content, so no link can be clicked before the listener is
    // there.
    takeLinks.setInjectionPoint(QWebEngineScript::DocumentCreation);
    takeLinks.setRunsOnSubFrames(false);
    page->scripts().insert(takeLinks);
    web_->setPage(page);
    QObject::connect(web_, &QWebEngineView::loadFinished, web_, [this](bool) {
      // From here showMaths may change the page; until the two addresses agree it goes on waiting.
      loadedAt_ = shownAt_;
      // A new page takes the keys the old one had, so Ctrl+[ works after a link taken by keyboard.
      if (std::exchange(keepFocus_, false)) web_->setFocus(Qt::OtherFocusReason);
      // The words can be looked for only once the page's text is there.
      findQuote();
    });
    column->addWidget(web_, 1);

    text_ = new QTextEdit(box_);
    // Shares the column with the web view; startEditing and stopEditing hide the one as they show
    // the other.
    text_->setFrameShape(QFrame::NoFrame);
    text_->document()->setDocumentMargin(16);
    text_->hide();
    column->addWidget(text_, 1);
    editor_ = new NoteEditor(text_, clock());
    editor_->onSaved = [this](const std::string& text) {
      // Setting the title again also clears the notice that a skipped save put there.
      title_->setTitle(QString::fromStdString(title()));
      if (onSaved) onSaved(text);
    };
    // The words stay in the editor until the file can be written again.
    editor_->onSkipped = [this] {
      title_->setTitle(QStringLiteral("Couldn't save · its file can't be read now"));
    };

    // Inside the preview the keys come as shortcuts; those the web page leaves come back to the box.
    for (QKeyCombination keys :
         {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter,
          Qt::CTRL | Qt::Key_BracketLeft, Qt::CTRL | Qt::Key_E}) {
      auto* s = new QShortcut(QKeySequence(keys), box_);
      // The keys work while the focus is anywhere in the box, the editor included, and stay free
      // for the rest of the window.
      s->setContext(Qt::WidgetWithChildrenShortcut);
      QObject::connect(s, &QShortcut::activated, box_, [this, keys] {
        // Made into a key event so that shortcuts and keys handed back to the box run through the
        // same rules in key.
        QKeyEvent e(QEvent::KeyPress, keys.key(), keys.keyboardModifiers());
        key(e);
      });
    }
    box_->show();
  }

  std::string title() const { return pageTitle_ ? *pageTitle_ : lastName(path_).toStdString(); }
  // The front of the history is the note first opened. After going from A to B and by a link back
  // to A the history is A, B and the path is A, so there is nothing to add.
  bool canAddNote() const { return !history_.empty() && history_.front() != path_; }
  std::string openLink() const { return service::obsidian_open_url(vaultName_, path_); }
  // The note's file, only while it lies inside the vault.
  std::optional<std::string> noteFileNow() const {
    if (file_) return file_;
    // Asks for the vault afresh instead of using place_, so editing goes by where the vault is
    // now.
    auto place = vaultNamed ? vaultNamed(vaultName_) : VaultPlace{};
    if (!place.folder) return std::nullopt;
    return noteFile(*place.folder, path_);
  }

  std::string savedCopy() {
    std::optional<std::string> text;
    // The summary belongs to the note the card was made from. Once a link has been followed it
    // would be the wrong text, so the callout then stands alone.
    if (history_.empty() && saved_ && saved_->summary) text = saved_->summary;
    core::markdown::PlainVault plain;
    return service::note_html(savedCopyMarkdown(text, vaultName_, place_.listed), title(), plain);
  }

  void reload() {
    // Asked before the new page is loaded, and an earlier wish not yet met is kept; loadFinished
    // uses it up.
    keepFocus_ = keepFocus_ || hasFocus();
    title_->setTitle(QString::fromStdString(title()));
    edit_->setVisible(file_ || place_.listed);
    back_->setVisible(!history_.empty());
    add_->setVisible(canAddNote());
    std::string html;
    if (file_) {
      // A character cut in two at the limit is replaced by decoded, so the shown text is still
      // valid.
      auto read = FileText::read(*file_, kShownBytes);
      std::string markdown =
          read.state == FileText::State::text ? decoded(read.bytes) : std::string(kUnreadablePage);
      core::markdown::PlainVault plain;
      html = service::note_html(markdown, title(), plain);
    } else {
      auto place = vaultNamed ? vaultNamed(vaultName_) : VaultPlace{};
      auto note = place.folder ? noteFile(*place.folder, path_) : std::nullopt;
      // With no vault or no allowed path the empty FileText counts as missing, which leads to the
      // saved copy below.
      auto read = note ? FileText::read(*note, kShownBytes) : FileText{};
      if (read.state == FileText::State::text) {
        Lookup lookup(index_, *place.folder, path_);
        html = service::note_html(decoded(read.bytes), title(), lookup);
      } else {
        html = savedCopy();
      }
    }
    std::vector<QString> formulas;
    // withMathsPictures fills `formulas` before servePage is entered, and servePage sets shownAt_
    // to the new address, so the wait below is tied to this page.
    QUrl url = servePage(shownAt_, QByteArray::fromStdString(withMathsPictures(html, formulas)));
    if (!formulas.empty()) awaitMaths(shownAt_, std::move(formulas));
    web_->setUrl(url);
  }

  void clicked(const std::string& address) {
    auto goal = linkGoal(address);
    switch (goal.kind) {
      case LinkGoal::Kind::note:
        return followLink(goal.target);
      case LinkGoal::Kind::browser:
      case LinkGoal::Kind::system:
        openElsewhere(goal.target);
        if (shell::openedOutsideHook) shell::openedOutsideHook();
        return;
      case LinkGoal::Kind::nothing:
        return;
    }
  }

  void followLink(const std::string& target) {
    auto found = index_.resolveNote(target, path_);
    // A link to a note the index doesn't know does nothing; the page stays as it is.
    if (!found) return;
    history_.push_back(path_);
    path_ = *found;
    // The words to find were quoted from the note first opened, so they aren't looked for in
    // another.
    words_.reset();
    reload();
  }

  void goBack() {
    if (history_.empty()) return;
    path_ = history_.back();
    history_.pop_back();
    reload();
  }

  void addNote() {
    if (canAddNote() && onAddNote) onAddNote(openLink());
  }

  void stickWords() {
    // Copied now, because the answer comes later, when another note may be shown.
    std::string title = this->title(), link = openLink();
    std::weak_ptr<Preview*> alive = self_;
    web_->page()->runJavaScript(
        QStringLiteral("window.getSelection().toString()"), QWebEngineScript::ApplicationWorld,
        [alive, title, link](const QVariant& answer) {
          auto preview = alive.lock();
          if (!preview || !(*preview)->onStickWords) return;
          // With nothing selected, or an answer that is no string, the callback still runs and
          // gets empty words.
          QString words = answer.typeId() == QMetaType::QString ? answer.toString().trimmed() : QString();
          (*preview)->onStickWords(words.toStdString(), title, link);
        });
  }

  void awaitMaths(const QString& at, std::vector<QString> formulas) {
    std::weak_ptr<Preview*> alive = self_;
    cards::MathsPictures::shared().drawAll([alive, at, formulas = std::move(formulas)](bool) mutable {
      auto preview = alive.lock();
      // Pictures that come after another page was shown are dropped here; that page has its own
      // wait.
      if (preview && (*preview)->shownAt_ == at) (*preview)->showMaths(at, std::move(formulas));
    });
  }

  // Puts the pictures drawn by now in place of their formulas in the shown page.
  void showMaths(const QString& at, std::vector<QString> formulas) {
    // The formulas can't be replaced in a document that hasn't finished loading, so the same list
    // waits again.
    if (loadedAt_ != at) return awaitMaths(at, std::move(formulas));
    auto& maths = cards::MathsPictures::shared();
    QJsonArray drawn;
    std::vector<QString> left;
    for (size_t i = 0; i < formulas.size(); ++i) {
      auto picture = maths.pictureOfMathML(formulas[i], kMathsInk, kMathsSize);
      if (!picture) {
        left.push_back(formulas[i]);
        continue;
      }
      QSizeF size = picture->deviceIndependentSize();
      // i is the formula's place among the math elements still in the page, which the script below
      // uses to find it.
      drawn.append(QJsonArray{qint64(i), pictureSource(*picture), size.width(), size.height()});
    }
    // The script lists the elements before replacing any, so places don't shift as it goes. If
    // only B of A, B, C is drawn, element 1 is replaced and `left` holds A and C, which are then
    // elements 0 and 1.
    if (!drawn.isEmpty())
      web_->page()->runJavaScript(
          QStringLiteral("(() => { const ms = [...document.querySelectorAll('math')];"
                         " for (const [i, src, w, h] of %1) { if (!ms[i]) continue;"
                         " const img = document.createElement('img'); img.className = 'math'; img.alt = '';"
                         " img.style.cssText = `width: ${w}px; height: ${h}px; vertical-align: middle`;"
                         " img.src = src; ms[i].replaceWith(img); } })()")
              .arg(cards::scriptLiteral(drawn)),
          QWebEngineScript::ApplicationWorld);
    // Formulas the pictures could not draw stay as they are, once nothing is left to draw.
    if (!left.empty() && !maths.idle()) awaitMaths(at, std::move(left));
  }

  void findQuote() {
    if (!words_ || !web_) return;
    QString call = cards::quoteFinderCall(*words_);
    // Looked for once: the reload after an edit must not go to the quote again.
    words_.reset();
    web_->page()->runJavaScript(call, QWebEngineScript::ApplicationWorld);
  }

  void toggleEditing() {
    if (isEditing())
      stopEditing();
    else
      startEditing();
  }

  void startEditing() {
    auto file = noteFileNow();
    // No editing object comes back for a file that is missing, unreadable, too large or not UTF-8,
    // and start then refuses; the page stays on show.
    if (!file || !editor_->start(editing(*file))) return;
    web_->hide();
    text_->show();
    edit_->setText(QStringLiteral("Done"));
    edit_->setIcon(cards::CardArt::symbolIcon(QStringLiteral("checkmark")));
    text_->setFocus(Qt::OtherFocusReason);
  }

  void stopEditing() {
    // A skipped save keeps the editor on screen with its text, since leaving it would lose the
    // words.
    if (!editor_->stop()) return;
    text_->hide();
    web_->show();
    edit_->setText(QStringLiteral("Edit"));
    edit_->setIcon(cards::CardArt::symbolIcon(QStringLiteral("pencil")));
    // Reads the file again, so the page shows what was written, including what a merge brought in.
    reload();
    web_->setFocus(Qt::OtherFocusReason);
  }

  void escape() {
    // The first Escape ends the editing and the next one closes the preview.
    if (isEditing()) return stopEditing();
    if (onClose) onClose();
  }

  void close() {
    editor_->saveNow();
    if (onClose) onClose();
  }

  void openOutsideApp() {
    // Saved first, so the other program opens the text as typed.
    editor_->saveNow();
    // Closing may delete this preview, so the callback, the file or link and the canvas are copied
    // to locals, and no member is used after close.
    auto close = onClose;
    if (file_) {
      std::string file = *file_;
      if (close) close();
      openElsewhere(QUrl::fromLocalFile(QString::fromStdString(file)).toString().toStdString());
      return;
    }
    std::string link = openLink();
    QPointer<QWidget> canvas = canvas_;
    if (close) close();
    auto open = [link](bool installed) {
      if (!installed) return;
      openElsewhere(link);
      if (shell::openedOutsideHook) shell::openedOutsideHook();
    };
    // The hook answers at once; without it the question goes to whenObsidianKnown, and the link is
    // opened when the answer comes.
    if (obsidianInstalled) return open(obsidianInstalled());
    // The preview may be gone by the answer; the canvas it stood on stays while the sheet shows.
    if (canvas) vaults::whenObsidianKnown(canvas, open);
  }

  QPointer<QWidget> canvas_;
  QPointer<Box> box_;
  QHBoxLayout* bar_ = nullptr;
  cards::ViewerTitle* title_ = nullptr;
  QToolButton *back_ = nullptr, *add_ = nullptr, *edit_ = nullptr;
  QWebEngineView* web_ = nullptr;
  QTextEdit* text_ = nullptr;
  NoteEditor* editor_ = nullptr;
  QRectF frame_;
  std::string vaultName_, path_;
  std::optional<std::string> file_, pageTitle_;
  std::optional<sheets::Card> saved_;
  std::optional<std::string> words_;
  // The vault as it was when the preview opened. It decides whether Edit is offered and how the
  // saved copy is worded, while reading and writing ask again.
  VaultPlace place_;
  VaultIndex index_;
  // Paths of the notes left by following links, oldest first; goBack takes from the end.
  std::vector<std::string> history_;
  // The address of the page last served and of the page last loaded; they differ while a page is
  // loading.
  QString shownAt_, loadedAt_;
  bool keepFocus_ = false;
  // Holds the address of the preview without owning it. Callbacks keep a weak reference, which can
  // no longer be locked once the preview is deleted.
  std::shared_ptr<Preview*> self_ = std::make_shared<Preview*>(this);
};

void Box::keyPressEvent(QKeyEvent* e) {
  if (!preview_ || !preview_->key(*e)) QFrame::keyPressEvent(e);
}

void Box::mouseMoveEvent(QMouseEvent* e) {
  if (!from_ || !preview_) return;
  QPointF by = e->scenePosition() - *from_;
  // Each move is measured from the last one: pressed at 100 and moved to 110 and 115, the box goes
  // 10 and then 5.
  from_ = e->scenePosition();
  preview_->movedBy(by);
}

}  // namespace

QUrl servePage(QString& shown, const QByteArray& html) {
  static int pages = 0;
  // `shown` comes in as the preview's old address, whose page is let go, and goes out as the new
  // one.
  dropPage(shown);
  // The counter is shared by all previews and a number isn't used twice, so pages don't collide
  // and a late answer can be told from one for the page now shown.
  shown = QStringLiteral("/") + QString::number(++pages);
  pageScheme().pages[shown] = html;
  QUrl url;
  url.setScheme(QString::fromLatin1(kPageScheme));
  url.setHost(QStringLiteral("page"));
  url.setPath(shown);
  return url;
}

void dropPage(const QString& shown) {
  if (!shown.isEmpty()) pageScheme().pages.erase(shown);
}

// The page doesn't take ownership of an interceptor, so it is made the page's child and goes with
// it.
void keepLoadsPlain(QWebEnginePage* page) { page->setUrlRequestInterceptor(new OnlyPlainLoads(page)); }

void registerSchemes() {
  QWebEngineUrlScheme page(kPageScheme);
  page.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  page.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(page);
  // Known, so a click on a note link reaches the link policy rather than the system.
  QWebEngineUrlScheme link(kLinkScheme);
  // Path syntax takes what follows the scheme as a plain path, as these links need no host.
  link.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  link.setFlags(QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(link);
}

v::Held<v::NotePreview> make(QWidget* canvas, const std::string& vaultName, const std::string& notePath,
                             const std::optional<std::string>& filePath,
                             const std::optional<std::string>& pageTitle, const QRectF& frame,
                             const std::optional<sheets::Card>& savedCard,
                             const std::optional<std::string>& wordsToFind) {
  std::optional<std::string> words;
  // Empty words count as none, so no search is started for them.
  if (wordsToFind && !wordsToFind->empty()) words = wordsToFind;
  auto* made = new Preview(canvas, vaultName, notePath, filePath, pageTitle, savedCard, words);
  // The constructor has already built the box and begun loading; this gives it its place. The
  // preview is later ended through dispose, which saves before it deletes.
  made->setFrame(frame);
  return v::Held<v::NotePreview>(made);
}

}  // namespace notepreview
