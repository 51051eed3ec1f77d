/*
 * Runs the welcome dialog. WelcomeWindow holds the state (page, permission, whether it has ended),
 * while WelcomeContent paints the page by hand and lays real buttons over it. A change of page,
 * folder, theme or permission leads to a rebuild, which replaces the buttons and queues a repaint.
 * Painting and button placement read the same state and the same card rectangles, which keeps them
 * lined up. The footer's last buttons and closing the dialog both arrive in end(), and finished_
 * lets that happen once.
 */
#include "app/welcome/WelcomeWindow.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>
#include <string_view>

#include "app/look/Paper.h"
#include "app/platform/Desktop.h"
#include "app/platform/SessionType.h"
#include "app/settings/LookSection.h"
#include "app/settings/PanelPreview.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/ShopDrawing.h"
#include "app/sheets/ZazezFolder.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/storedsettings/StoredSettings.h"
#include "app/symbols/Symbols.h"
#include "app/welcome/Keycap.h"

namespace welcome {
namespace {

namespace paper = look::paper;
using settings::drawText;
using settings::rounded;
using settings::textHeight;
using shell::ZazezTheme;

constexpr int kWidth = 720, kHeight = 520;
constexpr double kSide = 44, kTop = 40, kInner = kWidth - 2 * kSide, kCardPad = 16;

// A push button drawn as the paper look's outline or pill.
// With a symbol, the symbol stands before the title, as tall as the title's line.
class PaperButton : public QPushButton {
 public:
  PaperButton(const QString& title, paper::ButtonStyle style, QWidget* parent, std::string_view symbol = {})
      : QPushButton(title, parent), style_(style), symbol_(symbol) {
    // Push buttons in a dialog are auto-default, and one with the focus would take Return from the
    // footer's button. With this off, setDefault() in rebuild() decides who gets it.
    setAutoDefault(false);
    QSizeF size = paper::buttonSize(style, title, this);
    // buttonSize() is given the title alone, so the symbol and its gap are added here.
    // paintEvent() counts on that room.
    if (!symbol_.empty()) size.rwidth() += symbolSide() + kSymbolGap;
    // The 2 extra pixels are the margin of 1 on each side that paintEvent() takes off again.
    setFixedSize(size.toSize() + QSize(2, 2));
  }
  std::string_view symbol() const { return symbol_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    paper::ButtonState state{isDown(), isEnabled(), underMouse()};
    if (symbol_.empty()) {
      paper::drawButton(p, style_, state, r, text());
      return;
    }
    // Drawn with an empty title: with a symbol, the title has to shift to the right, so both are
    // painted below as one centred group.
    paper::drawButton(p, style_, state, r, {});
    p.setRenderHint(QPainter::Antialiasing);
    // Symbol and title are painted outside drawButton(), so they need the state's opacity set by
    // hand to match the rest of the button.
    p.setOpacity(paper::buttonOpacity(style_, state));
    QFont face = paper::buttonFont(style_, this);
    double side = symbolSide(),
           width = side + kSymbolGap + QFontMetricsF(face, this).horizontalAdvance(text());
    // Centres symbol, gap and title together: with a side of 16 and a title 100 wide the group is
    // 121, so it starts 60.5 left of the middle.
    double left = r.center().x() - width / 2;
    look::drawSymbol(
        p, {symbol_, QRectF(left, r.center().y() - side / 2, side, side), paper::tint(paper::ink), 1.6});
    p.setFont(face);
    p.setPen(paper::tint(paper::ink));
    p.drawText(QRectF(left + side + kSymbolGap, r.top(), r.right() - left - side - kSymbolGap, r.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  static constexpr double kSymbolGap = 5;
  double symbolSide() const { return QFontMetricsF(paper::buttonFont(style_, this), this).height(); }
  paper::ButtonStyle style_;
  // A view and not a copy: the characters must outlive the button, as the string literal passed in
  // rebuild() does.
  std::string_view symbol_;  // a name of the look's table, or none
};

// Paints a white card over its own shadow. The shadow goes first, 3 to the right and down, so the
// white shape leaves just its lower right edge showing. A settled card (folder chosen, permission
// given, look in use) gets the thicker outline.
void drawWelcomeCard(QPainter& p, const QRectF& r, bool settled) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(r, 14, 14);
  p.fillPath(shape.translated(3, 3), paper::tint(paper::ink, 0.2));
  p.fillPath(shape, Qt::white);
  QPen pen(paper::tint(paper::ink), settled ? 2 : 1.4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  p.strokePath(shape, pen);
  p.restore();
}

struct Header {
  QString title, subtitle;
};
// Has to add up to what drawHeader() paints: same fonts, same width, same gap of 4. The cards are
// placed 16 below this height, so a change in one function must be made in the other.
double headerHeight(const Header& h, const QPaintDevice* d) {
  return textHeight(rounded(22, QFont::Black, d), h.title, kInner) + 4 +
         textHeight(rounded(13, QFont::Medium, d), h.subtitle, kInner);
}
void drawHeader(QPainter& p, const Header& h) {
  QFont title = rounded(22, QFont::Black, p.device()), sub = rounded(13, QFont::Medium, p.device());
  double th = textHeight(title, h.title, kInner);
  drawText(p, QRectF(kSide, kTop, kInner, th), title, h.title);
  drawText(p, QRectF(kSide, kTop + th + 4, kInner, textHeight(sub, h.subtitle, kInner)), sub, h.subtitle,
           0.7);
}

const Header kFolderHeader{"Where your zazez lives", "Sheets are plain files in a folder you choose."};
const Header kKeysHeader{"Open it from any app", "Your desktop needs to let Vovadavare hear the open key."};
const Header kLookHeader{"Make it yours", "Every zazez is free. Change it any time in Settings."};

std::vector<QString> capsOf(const WelcomeNeeds& needs) {
  std::vector<QString> caps;
  for (const auto& c : needs.openKeyCaps()) caps.push_back(QString::fromStdString(c));
  return caps;
}

}  // namespace

// The pages and the footer, drawn; the buttons are its children, made again for every page.
class WelcomeContent : public QWidget {
 public:
  WelcomeContent(WelcomeWindow& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setFixedSize(kWidth, kHeight);
  }
  void rebuild();
  double footerTop() const { return kHeight - footerHeight_; }
  std::vector<QPushButton*> buttons;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPushButton* add(const QString& title, paper::ButtonStyle style, std::function<void()> run,
                   std::string_view symbol = {});
  QRectF folderCard() const;
  QRectF keysCard() const;
  QRectF lookCard(int i) const;
  double lookCardHeight() const;
  WelcomeWindow& owner_;
  double footerHeight_ = 56;
};

QPushButton* WelcomeContent::add(const QString& title, paper::ButtonStyle style, std::function<void()> run,
                                 std::string_view symbol) {
  auto* b = new PaperButton(title, style, this, symbol);
  // The connection owns the moved callback, so it lives until the button is deleted, even when the
  // callback itself causes a rebuild.
  connect(b, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
  // A child added to a widget that is already on screen stays hidden until it is shown.
  b->show();
  buttons.push_back(b);
  return b;
}

// The height is the tallest of icon, text and button plus padding. It is measured with the fixed
// "no folder" hint at a width of 300, not with the words on show, so the card keeps its size when
// a folder is chosen.
QRectF WelcomeContent::folderCard() const {
  double y = kTop + headerHeight(kFolderHeader, this) + 16;
  double text =
      textHeight(rounded(13, QFont::Black, this), "A", kInner) + 2 +
      textHeight(rounded(11, QFont::Medium, this), "An empty folder, or one with a zazez in it.", 300);
  double buttonH = paper::buttonSize(paper::ButtonStyle::pill, "Change…", this).height();
  return {kSide, y, kInner, std::max({28.0, text, buttonH}) + 2 * kCardPad};
}

QRectF WelcomeContent::keysCard() const {
  double y = kTop + headerHeight(kKeysHeader, this) + 16;
  // "A" measures one line of each font, so the height doesn't depend on which of the two texts is
  // shown.
  double text = textHeight(rounded(13, QFont::Black, this), "A", kInner) + 2 +
                textHeight(rounded(11, QFont::Medium, this), "A", kInner);
  return {kSide, y, kInner, std::max(30.0, text) + 2 * kCardPad};
}

// Uses the pixel preview's height for both cards, so they come out equally tall whichever theme a
// card shows.
double WelcomeContent::lookCardHeight() const {
  return 2 * kCardPad + settings::previewHeight(ZazezTheme::pixel) + 12 +
         textHeight(rounded(17, QFont::Black, this), "A", kInner) + 12 +
         paper::buttonSize(paper::ButtonStyle::outline, "Use This One", this).height();
}

QRectF WelcomeContent::lookCard(int i) const {
  // kInner is 632, so w is 309: the cards start at 44 and 367, and the second ends at 676, which
  // is kSide short of the window's edge.
  double w = (kInner - 14) / 2;
  return {kSide + i * (w + 14), kTop + headerHeight(kLookHeader, this) + 16, w, lookCardHeight()};
}

void WelcomeContent::rebuild() {
  // A rebuild can run inside the click of one of these buttons, when moving to another page for
  // instance. Deleting it there would destroy the sender in the middle of its signal, so it is
  // hidden now and deleted once the event loop has control again.
  for (auto* b : buttons) b->deleteLater(), b->hide();
  buttons.clear();
  auto& needs = owner_.needs_;
  Page page = owner_.page_;
  auto* folder = sheets::ZazezFolder::shared();
  bool chosen = folder && folder->isChosen();
  if (page == Page::folder) {
    auto* b = add(chosen ? "Change…" : "Choose Folder…", paper::ButtonStyle::pill,
                  [&needs] { needs.chooseFolder(); });
    QRectF card = folderCard();
    b->move(int(card.right() - kCardPad - b->width()), int(card.center().y() - b->height() / 2.0));
  } else if (page == Page::keys && !owner_.listening()) {
    auto* b = add("Allow…", paper::ButtonStyle::pill, [&needs] { needs.askListenPermission("tour"); });
    QRectF card = keysCard();
    b->move(int(card.right() - kCardPad - b->width()), int(card.center().y() - b->height() / 2.0));
  } else if (page == Page::look) {
    for (int i = 0; i < 2; ++i) {
      auto theme = i ? ZazezTheme::pixel : ZazezTheme::afterSchool;
      // The look in use gets no button; paintEvent() writes "Yours" in that corner instead. After
      // a click the rebuild reads the theme again, so the button can move to the other card.
      if (needs.settings().theme == theme) continue;
      auto* b = add("Use This One", paper::ButtonStyle::outline, [this, &needs, theme] {
        needs.changeTheme(theme);
        rebuild();
      });
      QRectF card = lookCard(i);
      b->move(int(card.left() + kCardPad), int(card.bottom() - kCardPad - b->height()));
    }
  }

  // The footer.
  auto f = footer(page, owner_.asks_);
  // The 2 is the margin PaperButton adds to its size, and the 28 below leaves 14 above and below
  // the button.
  double buttonH = paper::buttonSize(paper::ButtonStyle::pill, "Next", this).height() + 2;
  footerHeight_ = buttonH + 28;
  double middle = footerTop() + footerHeight_ / 2;
  if (f.back) {
    Page to = *f.back;
    auto* back = add("Back", paper::ButtonStyle::outline, [this, to] { owner_.goTo(to); });
    back->move(24, int(middle - back->height() / 2.0));
  }
  double right = kWidth - 24;
  // Fills the footer from the right, so the button placed first stands outermost. Starting at 696,
  // one 100 wide goes to 596, and the next must end at 588.
  auto place = [&](QPushButton* b) {
    b->move(int(right - b->width()), int(middle - b->height() / 2.0));
    right -= b->width() + 8;
  };
  if (f.forward) {
    Page to = *f.forward;
    // Built from pointer and length, since a string_view doesn't promise a terminating zero.
    auto* next = add(QString::fromUtf8(forwardTitle(page).data(), int(forwardTitle(page).size())),
                     paper::ButtonStyle::pill, [this, to] { owner_.goTo(to); });
    next->setDefault(true);
    // The folder page can't be left forwards until a folder is chosen. The folder's changed signal
    // brings a rebuild, which makes this button again, enabled.
    next->setEnabled(!(page == Page::folder && !chosen));
    place(next);
  } else {
    auto* start = add(
        "Start the Quests", paper::ButtonStyle::pill,
        [this] {
          shell::Sounds::play("thunk", 0, 1.0);
          owner_.finish(true);
        },
        "flag.checkered");
    start->setDefault(true);
    place(start);
    auto* skip = add("Skip Quests", paper::ButtonStyle::outline, [this] {
      shell::Sounds::play("thunk", 0, 1.0);
      owner_.finish(false);
    });
    place(skip);
  }
  // New buttons repaint only themselves; the text, cards and dots of the page need this.
  update();
}

void WelcomeContent::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), paper::tint(paper::page));
  auto& needs = owner_.needs_;
  Page page = owner_.page_;
  QFont body = rounded(13, QFont::Medium, this), small = rounded(11, QFont::Medium, this);
  QFont bold = rounded(13, QFont::Black, this);
  if (page == Page::hello) {
    double y = kTop + 24;
    settings::drawPanelPreview(
        p, settings::previewLook(needs.settings(), ZazezTheme::afterSchool, needs.settings().fabric),
        QPointF((kWidth - 300) / 2.0, y), 300);
    y += settings::previewHeight(ZazezTheme::afterSchool) + 16;
    QFont title = rounded(22, QFont::Black, this);
    QString hello = "Hello! This is Vovadavare.";
    double h = textHeight(title, hello, kInner);
    drawText(p, QRectF(kSide, y, kInner, h), title, hello, 1, Qt::AlignHCenter | Qt::AlignTop);
    y += h + 16;
    QString words =
        "A zazez of stationery on the edge of your screen. Draw, stick and keep ideas over whatever you're "
        "reading.";
    drawText(p, QRectF((kWidth - 440) / 2.0, y, 440, textHeight(body, words, 440)), body, words, 0.7,
             Qt::AlignHCenter | Qt::AlignTop);
  } else if (page == Page::folder) {
    drawHeader(p, kFolderHeader);
    auto* folder = sheets::ZazezFolder::shared();
    bool chosen = folder && folder->isChosen();
    QRectF card = folderCard();
    drawWelcomeCard(p, card, chosen);
    QRectF icon(card.left() + kCardPad, card.center().y() - 14, 28, 28);
    look::drawSymbol(p, {chosen ? "folder.fill" : "folder.badge.plus", icon,
                         paper::tint(chosen ? paper::accent : paper::ink), 2});
    // The last 150 are kept free for the button that rebuild() puts at the card's right. With the
    // text at 102, the width comes to 632 - 58 - 150 = 424.
    double textLeft = icon.right() + 14, textWidth = card.width() - (textLeft - card.left()) - 150;
    QString name = chosen ? QString::fromStdString(folder->shownPath()) : QString("No folder yet");
    // Cut in the middle, so a long path still shows where it starts and the folder it ends in.
    name = QFontMetricsF(bold).elidedText(name, Qt::ElideMiddle, textWidth);
    QString hint = chosen ? "You can move it later in Settings → Workspaces."
                          : "An empty folder, or one with a zazez in it.";
    double nameH = textHeight(bold, "A", textWidth), hintH = textHeight(small, hint, textWidth);
    double top = card.center().y() - (nameH + 2 + hintH) / 2;
    drawText(p, QRectF(textLeft, top, textWidth, nameH), bold, name);
    drawText(p, QRectF(textLeft, top + nameH + 2, textWidth, hintH), small, hint, 0.7);
    // Sync: the one way here is Vovadavare Sync.
    QString title = "Vovadavare Sync", detail = "In a folder nothing else syncs.";
    double rowH = std::max(28.0, nameH + 2 + textHeight(small, detail, kInner));
    QRectF sync(kSide, card.bottom() + 16, kInner, rowH + 2 * kCardPad);
    drawWelcomeCard(p, sync, false);
    look::drawSymbol(
        p, {"arrow.triangle.2.circlepath", QRectF(sync.left() + kCardPad + 2, sync.center().y() - 12, 24, 24),
            paper::tint(paper::ink), 2});
    // Comes to 102, the same as textLeft in the card above, so the two texts share a column. The
    // symbol is 24 wide and set in by 2 to stand centred under the 28 wide icon.
    double tl = sync.left() + kCardPad + 28 + 14, ty = sync.center().y() - rowH / 2;
    drawText(p, QRectF(tl, ty, kInner - 80, nameH), bold, title);
    drawText(p, QRectF(tl, ty + nameH + 2, kInner - 80, rowH - nameH - 2), small, detail, 0.7);
  } else if (page == Page::keys) {
    drawHeader(p, kKeysHeader);
    bool allowed = owner_.listening();
    QRectF card = keysCard();
    drawWelcomeCard(p, card, allowed);
    auto caps = capsOf(needs);
    // The caps are drawn before the text is laid out, because the width they return decides where
    // it starts. The 100 taken off below leaves room for "Allow…" or the checkmark.
    double capsWidth = drawKeycaps(p, QPointF(card.left() + kCardPad, 0), card.center().y(), caps, 4);
    double tl = card.left() + kCardPad + capsWidth + 14, tw = card.right() - tl - 100;
    QString title = allowed ? "Allowed" : "Input Monitoring";
    QString detail =
        allowed ? "Works in every app." : "Vovadavare only listens. Your apps still get every key.";
    double th = textHeight(bold, title, tw), dh = textHeight(small, detail, tw);
    double top = card.center().y() - (th + 2 + dh) / 2;
    drawText(p, QRectF(tl, top, tw, th), bold, title);
    drawText(p, QRectF(tl, top + th + 2, tw, dh), small, detail, 0.7);
    if (allowed)
      look::drawSymbol(p, {"checkmark", QRectF(card.right() - kCardPad - 28, card.center().y() - 13, 26, 26),
                           paper::tint(paper::ink), 3});
    QString foot = "Without it, the keys work while a tool is out.";
    drawText(p, QRectF(kSide, card.bottom() + 16, kInner, textHeight(small, foot, kInner)), small, foot, 0.7);
  } else {
    drawHeader(p, kLookHeader);
    QFont name = rounded(17, QFont::Black, this);
    for (int i = 0; i < 2; ++i) {
      // Same order as in rebuild(): index 0 is afterSchool and 1 is pixel. If the two differed, a
      // button would stand on the wrong card.
      auto theme = i ? ZazezTheme::pixel : ZazezTheme::afterSchool;
      bool yours = needs.settings().theme == theme;
      QRectF card = lookCard(i);
      drawWelcomeCard(p, card, yours);
      double inner = card.width() - 2 * kCardPad, y = card.top() + kCardPad;
      settings::drawPanelPreview(p, settings::previewLook(needs.settings(), theme, needs.settings().fabric),
                                 QPointF(card.left() + kCardPad, y), inner);
      y += settings::previewHeight(theme) + 12;
      drawText(p, QRectF(card.left() + kCardPad, y, inner, textHeight(name, "A", inner)), name,
               settings::themeName(theme));
      if (yours) {
        QFont f = rounded(11, QFont::Bold, this);
        double h = textHeight(f, "Yours", inner);
        drawText(p, QRectF(card.left() + kCardPad, card.bottom() - kCardPad - h, inner, h), f, "Yours", 0.7);
      }
    }
    QString foot = "Next, six quick quests on your real screen. About a minute.";
    drawText(p, QRectF(kSide, lookCard(0).bottom() + 16, kInner, textHeight(small, foot, kInner)), small,
             foot, 0.7);
  }

  // The footer: kraft to the edges under a 2-point rule, and a dot per visible page.
  double top = footerTop();
  p.fillRect(QRectF(0, top, kWidth, footerHeight_), paper::tint(paper::kraft));
  p.fillRect(QRectF(0, top, kWidth, 2), paper::tint(paper::ink));
  // The same call with the same arguments as in rebuild(), so the dots match the buttons beside
  // them.
  auto f = footer(page, owner_.asks_);
  // Dots 7 wide with gaps of 7: four take 49 and start at 335.5, and each step is 14.
  double dotsWidth = double(f.dots) * 7 + double(f.dots - 1) * 7;
  double x = (kWidth - dotsWidth) / 2, middle = top + footerHeight_ / 2;
  p.setPen(Qt::NoPen);
  for (size_t i = 0; i < f.dots; ++i) {
    p.setBrush(paper::tint(paper::ink, i == f.current ? 1 : 0.25));
    p.drawEllipse(QRectF(x, middle - 3.5, 7, 7));
    x += 14;
  }
}

// Returns the stored function itself, so assigning to the result replaces the check for all
// windows. Hence the double call elsewhere: the first pair of brackets fetches it, the second
// asks.
std::function<bool()>& WelcomeWindow::listenCheck() {
  static std::function<bool()> check = platform::hearsEveryKey;
  return check;
}

// The base class is initialised first, so needs.owner is read before needs is moved from; the body
// must use needs_. The page and asks_ are set before the rebuild at the end, which reads both.
WelcomeWindow::WelcomeWindow(WelcomeNeeds needs, bool remembers, std::function<void(bool)> done)
    : QObject(needs.owner),
      needs_(std::move(needs)),
      remembers_(remembers),
      done_(std::move(done)),
      dialog_(std::make_unique<QDialog>()) {
  page_ = remembers ? startingPage(needs_.defaults.integer("welcomePage")) : Page::hello;
  // Decided once, and the desktop is asked only if the open key is a double tap. It stays true
  // after the permission is given, so the keys page keeps its place in the footer and Back still
  // leads to it.
  asks_ = shell::isDoubleTap(needs_.settings().openKey) && !listenCheck()();
  dialog_->setWindowTitle("Welcome to Vovadavare");
  dialog_->setModal(false);
  dialog_->setFixedSize(kWidth, kHeight);
  settings::lightWindow(*dialog_);
  // The dialog owns the content as its child; content_ is just a pointer to it.
  content_ = new WelcomeContent(*this, dialog_.get());
  // Closing the dialog by its frame or with Escape ends up here too, not just the footer's
  // buttons.
  connect(dialog_.get(), &QDialog::finished, this, [this] { closed(); });
  if (auto* folder = sheets::ZazezFolder::shared())
    connect(folder, &sheets::ZazezFolder::changed, this, [this] { rebuild(); });
  if (auto* screen = QApplication::primaryScreen())
    dialog_->move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
  rebuild();
  shell::Telemetry::send("welcome_page_shown", {{"page", std::string(pageName(page_))}});
}

WelcomeWindow::~WelcomeWindow() {
  // The pending callback holds this window's address, so it must not fire after the window is
  // gone.
  if (watchTimer_) needs_.clock.cancel(watchTimer_);
}

bool WelcomeWindow::listening() {
  // Kept after the first answer, as both rebuild() and paintEvent() ask. The timer in
  // watchListening() is what refreshes it.
  if (!listening_) listening_ = listenCheck()();
  return *listening_;
}

void WelcomeWindow::present() {
  dialog_->show();
  dialog_->raise();
  dialog_->activateWindow();
}

void WelcomeWindow::goTo(Page page) {
  page_ = page;
  shell::Telemetry::send("welcome_page_shown", {{"page", std::string(pageName(page))}});
  if (remembers_) needs_.defaults.setNumber("welcomePage", static_cast<int>(page));
  rebuild();
}

void WelcomeWindow::rebuild() {
  content_->rebuild();
  watchListening();
}

// Looks at the permission once a second while the keys page is up without it. Each rebuild comes
// through here and cancels the earlier timer first, so at most one is pending and leaving the page
// ends the watch.
void WelcomeWindow::watchListening() {
  auto& clock = needs_.clock;
  if (watchTimer_) clock.cancel(watchTimer_), watchTimer_ = 0;
  if (page_ != Page::keys || listening()) return;
  watchTimer_ = clock.after(1, [this] {
    // This timer has fired; without the reset, the rebuild below would cancel a spent number.
    watchTimer_ = 0;
    listening_ = listenCheck()();
    if (*listening_) {
      shell::Telemetry::send("permission_granted", {{"what", "input_monitoring"}, {"where", "tour"}});
      // The permission may have been given in another window, so the welcome comes back to the
      // front.
      present();
    }
    // Needed after a no as well: the rebuild calls watchListening(), and that arms the next look.
    rebuild();
  });
}

// Compares the exact title on show, such as "Back". The pointer is good until the next rebuild,
// which deletes the button.
QPushButton* WelcomeWindow::button(const QString& title) const {
  for (auto* b : content_->buttons)
    if (b->text() == title) return b;
  return nullptr;
}

void WelcomeWindow::finish(bool quests) {
  if (finished_) return;
  // Set before close(), because the dialog's finished signal can run closed() inside that call.
  // Seeing the flag, closed() returns; otherwise it would end the welcome without the quests
  // first.
  finished_ = true;
  dialog_->close();
  end(quests);
}

// Reached when the user closes the dialog, which counts as declining the quests.
void WelcomeWindow::closed() {
  if (finished_) return;
  finished_ = true;
  end(false);
}

void WelcomeWindow::end(bool quests) {
  if (watchTimer_) needs_.clock.cancel(watchTimer_), watchTimer_ = 0;
  needs_.defaults.setBool("welcomeSeen", true);
  needs_.defaults.remove("welcomePage");
  // Comes last, so the receiver finds "welcomeSeen" stored and the timer stopped, and no member is
  // touched after it returns.
  if (done_) done_(quests);
}

}  // namespace welcome
