#include "app/settings/SettingsWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include "app/account/AccountStore.h"
#include "app/account/AccountView.h"
#include "app/account/PublishedSheetRow.h"
#include "app/account/SiteSettings.h"
#include "app/account/WebClient.h"
#include "app/look/Paper.h"
#include "app/platform/KeysWindow.h"
#include "app/settings/LookSection.h"
#include "app/settings/ShopDrawing.h"
#include "app/settings/pages/Pages.h"
#include "app/settings/pages/ServiceSections.h"
#include "app/sheets/ZazezFolder.h"
#include "app/storedsettings/Defaults.h"
#include "app/symbols/Signs.h"
#include "app/syncview/SyncView.h"

namespace settings {
namespace {

namespace paper = look::paper;
constexpr double kSidebar = 200, kRule = 2, kPagePad = 28;
constexpr int kWidth = 820, kHeight = 580;

// A section whose content comes with its own settings: its header alone meanwhile.
class Placeholder : public QWidget {
 public:
  Placeholder(Section section, double width)
      : title_(QString::fromStdString(sidebarTitle(section))), width_(width) {
    setFixedSize(int(width), int(std::ceil(titledHeight({title_, {}, true}, width, this))) + 4);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawTitled(p, {title_, {}, true}, QPointF(0, 0), width_);
  }

 private:
  QString title_;
  double width_;
};

// Gives the drop-down lists and menus of a window in the paper look that window's palette as their
// own as they show: they are windows of their own, and Qt draws their rows from the palette they
// were given, else the desktop's (its blue highlight included).
class PopupPalette : public QObject {
 public:
  static void watch() {
    static PopupPalette* watcher = nullptr;
    if (watcher || !qApp) return;
    watcher = new PopupPalette;
    watcher->setParent(qApp);
    qApp->installEventFilter(watcher);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* popup = static_cast<QWidget*>(watched);
    if (popup->windowType() != Qt::Popup || !popup->parentWidget()) return false;
    // The paper window it belongs to, through the sheets opened over that window.
    const QWidget* owner = popup->parentWidget()->window();
    while (owner && !owner->property(kPaperWindow).toBool())
      owner = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
    if (!owner) return false;
    // The list and the menu alone: words inside keep the colours they were given.
    popup->setPalette(owner->palette());
    for (auto* list : popup->findChildren<QAbstractItemView*>()) list->setPalette(owner->palette());
    return false;
  }

 public:
  static constexpr const char* kPaperWindow = "vovaPaperWindow";
};

}  // namespace

void lightWindow(QWidget& window) {
  if (auto* fusion = QStyleFactory::create("Fusion")) {
    fusion->setParent(&window);
    window.setStyle(fusion);
  }
  QPalette light;
  light.setColor(QPalette::Window, paper::tint(paper::page));
  light.setColor(QPalette::WindowText, paper::tint(paper::ink));
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::Text, paper::tint(paper::ink));
  light.setColor(QPalette::Button, paper::tint(paper::kraft));
  light.setColor(QPalette::ButtonText, paper::tint(paper::ink));
  light.setColor(QPalette::Highlight, paper::tint(paper::accent));
  light.setColor(QPalette::HighlightedText, paper::tint(paper::ink));
  // Set for every state above; a control that is off shows its words faded.
  const QColor ink = paper::tint(paper::ink), page = paper::tint(paper::page);
  const QColor faded((ink.red() * 2 + page.red() * 3) / 5, (ink.green() * 2 + page.green() * 3) / 5,
                     (ink.blue() * 2 + page.blue() * 3) / 5);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    light.setColor(QPalette::Disabled, role, faded);
  window.setProperty(PopupPalette::kPaperWindow, true);
  PopupPalette::watch();
  window.setPalette(light);
  window.setAutoFillBackground(true);
}

SettingsView::SettingsView(SettingsNeeds needs, Section section, QWidget* parent)
    : QWidget(parent),
      needs_(std::move(needs)),
      section_(section),
      switches_(Switches::read(needs_.defaults)),
      setupMark_(new pages::SetupMark(this)) {
  setFixedSize(kWidth, kHeight);
  scroll_ = new QScrollArea(this);
  scroll_->setGeometry(int(kSidebar + kRule), 0, int(kWidth - kSidebar - kRule), kHeight);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The column is as wide as the page and follows its content's height through every change of
  // state (a sign-in, a form opening), rather than keeping the size it had when it was shown.
  scroll_->setWidgetResizable(true);
  // The page's paper is the view's own; the scroller and its column draw none of theirs. A style
  // sheet would do it too, but reaches every control of the sections and turns them black on X.
  scroll_->viewport()->setAutoFillBackground(false);
  showPage();
}

void SettingsView::setSection(Section section) {
  section_ = section;
  showPage();
  update();
}

void SettingsView::showPage() {
  double width = kWidth - kSidebar - kRule - 2 * kPagePad - scroll_->verticalScrollBar()->sizeHint().width();
  auto* column = new QWidget;
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(int(kPagePad), int(kPagePad), int(kPagePad), int(kPagePad));
  stack->setSpacing(18);
  page_ = nullptr;
  if (shown() == Section::zazez) {
    page_ = new LookSection(needs_, width);
  }
  if (!page_) page_ = pages::make(needs_, *this, shown(), width);
  if (!page_) page_ = new Placeholder(shown(), width);
  stack->addWidget(page_);
  stack->addStretch(1);
  scroll_->setWidget(column);
  // The scroller fills its widget's background, which would hide the page's paper.
  column->setAutoFillBackground(false);
}

std::vector<std::pair<Section, QRectF>> SettingsView::rows() const {
  std::vector<std::pair<Section, QRectF>> out;
  QFont heading = rounded(22, QFont::Black, this), row = rounded(14, QFont::Bold, this);
  double y = 44 + QFontMetricsF(heading).height() + 14;
  double h = QFontMetricsF(row).height() + 14;
  for (auto section : sidebar(switches_)) {
    out.emplace_back(section, QRectF(16, y, kSidebar - 32, h));
    y += h + 6;
  }
  return out;
}

void SettingsView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(0, 0, kSidebar, kHeight), paper::tint(paper::kraft));
  p.fillRect(QRectF(kSidebar, 0, kRule, kHeight), paper::tint(paper::ink));
  p.fillRect(QRectF(kSidebar + kRule, 0, kWidth - kSidebar - kRule, kHeight), paper::tint(paper::page));
  QFont heading = rounded(22, QFont::Black, this);
  drawText(p, QRectF(16, 44, kSidebar - 32, QFontMetricsF(heading).height()), heading, "Zazez Shop");
  QFont font = rounded(14, QFont::Bold, this);
  for (const auto& [section, rect] : rows()) {
    QPainterPath capsule;
    capsule.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    if (section == section_) {
      p.fillPath(capsule, paper::tint(paper::accent));
      p.strokePath(capsule, QPen(paper::tint(paper::ink), 1.6));
    }
    QRectF symbol(rect.left() + 12, rect.center().y() - 8, 16, 16);
    look::drawSign(p, {sidebarSymbol(section), symbol, paper::tint(paper::ink), 2.2});
    drawText(p, rect.adjusted(12 + 16 + 7, 0, -12, 0), font, QString::fromStdString(sidebarTitle(section)), 1,
             Qt::AlignLeft | Qt::AlignVCenter);
  }
}

void SettingsView::mouseReleaseEvent(QMouseEvent* event) {
  for (const auto& [section, rect] : rows())
    if (rect.contains(event->position())) setSection(section);
}

SettingsWindow::SettingsWindow(SettingsNeeds needs)
    : QObject(needs.owner),
      needs_(std::move(needs)),
      window_(std::make_unique<QWidget>(nullptr, Qt::Window)) {
  window_->setWindowTitle("Vovadavare");
  window_->setFixedSize(kWidth, kHeight);
  window_->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  lightWindow(*window_);
  window_->installEventFilter(this);
  // Escape and Ctrl+W close the window, as its close button does. The shortcut recorder takes
  // every key while it listens, so neither closes the window under it.
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* shortcut = new QShortcut(keys, window_.get());
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, window_.get(), [this, keys] {
      // Qt may still take this window for the one with the keys while another window of ours
      // holds X's focus: the key is that window's, typed there.
      QWidget* holder = platform::keysWindow() ? platform::keysWindow()() : nullptr;
      if (holder && holder != window_.get()) {
        QWidget* to = holder->focusWidget() ? holder->focusWidget() : holder;
        // Qt tries shortcuts first on a key it is handed, and still takes these for the window's:
        // off meanwhile, so the key reaches the other window.
        QList<QPointer<QShortcut>> paused;
        for (auto* own : window_->findChildren<QShortcut*>())
          if (own->isEnabled()) own->setEnabled(false), paused.push_back(own);
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
          QKeyEvent key(type, keys[0].key(), keys[0].keyboardModifiers());
          QCoreApplication::sendEvent(to, &key);
        }
        for (const auto& own : paused)
          if (own) own->setEnabled(true);
        return;
      }
      window_->close();
    });
  }
  makeView(Section::zazez);
  if (auto* screen = QApplication::primaryScreen())
    window_->move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::makeView(Section section) {
  delete view_;
  view_ = new SettingsView(needs_, section, window_.get());
  view_->show();
}

void SettingsWindow::show(std::optional<Section> section) {
  if (section) makeView(*section);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.get() && event->type() == QEvent::Close && onClosed) onClosed();
  return QObject::eventFilter(watched, event);
}

}  // namespace settings
