#include "app/export/PublishTab.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <array>

#include "app/canvas/VisitorMarks.h"
#include "app/dates/Dates.h"
#include "app/keys/OpenKey.h"
#include "app/look/OneLineLabel.h"
#include "app/look/Paper.h"
#include "app/look/PaperButton.h"
#include "app/sections/Sections.h"
#include "app/settings/pages/SectionWidgets.h"
#include "app/symbols/Signs.h"
#include "app/symbols/Symbols.h"

namespace account {

namespace publish_tab {

using Visibility = core::publish::PublishVisibility;

struct Choice {
  Visibility visibility;
  const char* symbol;
  const char* name;
  const char* description;
  const char* headerTitle;
};
constexpr std::array<Choice, 3> kChoices{{
    {Visibility::Public, "globe", "Public", "Anyone can find and open it.", "Published for anyone to find"},
    {Visibility::Unlisted, "link", "Unlisted", "Only people with the link can open it.",
     "Published for whoever has the link"},
    {Visibility::Protected, "lock", "Protected", "Needs the link and a password.",
     "Published, behind a password"},
}};

const Choice& choiceOf(Visibility visibility) {
  for (const auto& choice : kChoices)
    if (choice.visibility == visibility) return choice;
  return kChoices[1];
}

namespace paper = look::paper;
using paper::ButtonStyle;

// A wrapping plain-text label in `type`, ink at `opacity`.
QLabel* plain(const QString& text, QWidget* parent, const paper::Type& type = paper::bodyFont,
              double opacity = 1) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(paper::font(type, label));
  if (opacity < 1) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, paper::tint(paper::ink, opacity));
    label->setPalette(palette);
  }
  return label;
}

// A button titled `title`, with `symbol` drawn before its title when given.
paper::Button* button(const QString& title, ButtonStyle style, QWidget* parent,
                      const char* symbol = nullptr) {
  auto* b = new paper::Button(title, style, parent);
  b->setObjectName(title);
  if (symbol) b->setSymbol(QString::fromLatin1(symbol));
  return b;
}

// A rounded box drawn behind its content: the published header's amber, the trouble's brick.
class Box : public QWidget {
 public:
  Box(QColor fill, double radius, double stroke, QWidget* parent)
      : QWidget(parent), fill_(fill), radius_(radius), stroke_(stroke) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7), radius_, radius_);
    p.fillPath(shape, fill_);
    if (stroke_ > 0) p.strokePath(shape, QPen(paper::tint(paper::ink), stroke_));
  }

 private:
  QColor fill_;
  double radius_, stroke_;
};

constexpr paper::Type kNameFont{look::Face::rounded, 13, QFont::Black};
constexpr double kCardPad = 12, kCardLine = 18, kCardGap = 6;

// One choice of who can open the page: its symbol, name and mark on the first line, its
// description wrapped under them, on amber when chosen. The whole card is the button.
class ChoiceCard : public QPushButton {
 public:
  ChoiceCard(const char* symbol, const QString& name, const QString& description, QWidget* parent)
      : QPushButton(name, parent), symbol_(symbol), description_(description) {
    setObjectName(name);
    setCheckable(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(description);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const QFontMetricsF metrics(paper::font(paper::captionFont, this));
    const QRectF words = metrics.boundingRect(QRectF(0, 0, std::max(1.0, width - 2 * kCardPad), 10000),
                                              Qt::TextWordWrap, description_);
    return std::max(86, int(std::ceil(2 * kCardPad + kCardLine + kCardGap + words.height())));
  }
  QSize minimumSizeHint() const override {
    const QFontMetricsF metrics(paper::font(kNameFont, this));
    // The symbol, the name, the mark and the gaps between them.
    return {int(std::ceil(2 * kCardPad + 16 + kCardGap + metrics.horizontalAdvance(text()) + kCardGap + 16)),
            86};
  }
  QSize sizeHint() const override {
    const int width = std::max(minimumSizeHint().width(), 150);
    return {width, heightForWidth(width)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool chosen = isChecked();
    const QRectF card = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    p.fillPath(shape, chosen ? paper::tint(paper::accent, 0.55) : QColor::fromRgbF(1, 1, 1, 0.55f));
    p.strokePath(shape, QPen(paper::tint(paper::ink, chosen ? 1 : 0.25), chosen ? 1.4 : 1.2));
    if (hasFocus()) {
      p.setPen(QPen(paper::tint(paper::accent), 1.4, Qt::DotLine));
      p.drawRoundedRect(card.adjusted(2, 2, -2, -2), 8, 8);
    }
    const QColor ink = paper::tint(paper::ink);
    const QRectF line(kCardPad, kCardPad, width() - 2 * kCardPad, kCardLine);
    look::drawSymbol(p, {symbol_, QRectF(line.left(), line.top() + 1, 16, 16), ink, 2.4});
    const QRectF mark(line.right() - 16, line.top() + 1, 16, 16);
    if (chosen) {
      look::drawSymbol(p, {"checkmark.circle.fill", mark, ink, 2.4});
    } else {
      p.setPen(QPen(paper::tint(paper::ink, 0.4), 1.4));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(mark.adjusted(1.5, 1.5, -1.5, -1.5));
    }
    p.setPen(ink);
    p.setFont(paper::font(kNameFont, this));
    p.drawText(line.adjusted(16 + kCardGap, 0, -(16 + kCardGap), 0), Qt::AlignLeft | Qt::AlignVCenter,
               text());
    p.setPen(paper::tint(paper::ink, 0.7));
    p.setFont(paper::font(paper::captionFont, this));
    p.drawText(QRectF(kCardPad, line.bottom() + kCardGap, line.width(), height() - line.bottom() - kCardGap),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, description_);
  }

 private:
  const char* symbol_;
  QString description_;
};

// A small spinner that turns while something runs: it only says the tab is busy, the words beside
// it say with what.
QWidget* spinner(const char* name, QWidget* parent) {
  auto* busy = new QProgressBar(parent);
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedSize(32, 8);
  busy->setObjectName(name);
  busy->hide();
  return busy;
}

// A quiet button that shows a symbol alone, its help saying what it does.
class SymbolButton : public paper::Button {
 public:
  SymbolButton(const char* name, QWidget* parent) : paper::Button("", ButtonStyle::quiet, parent) {
    setObjectName(name);
  }
  void set(const char* symbol, const QString& help) {
    setIcon(look::symbolIcon(QString::fromLatin1(symbol)));
    setToolTip(help);
    setAccessibleName(help);
  }
  QSize sizeHint() const override { return {kSide + 8, kSide + 8}; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    paper::Button::paintEvent(event);
    QPainter p(this);
    p.setOpacity(paper::buttonOpacity(look(), {isDown(), isEnabled(), underMouse()}));
    const QPoint corner = rect().center() - QPoint(kSide / 2 - 1, kSide / 2 - 1);
    icon().paint(&p, QRect(corner, QSize(kSide, kSide)));
  }

 private:
  static constexpr int kSide = 14;
};

// The tab's own switch: a capsule amber when on and white when off, outlined in ink, with an ink
// knob 14 points across at the end it is switched to, faint when off. Flipped by a click, the
// knob slides there with its colour in an ease-out of 0.12 seconds.
class PaperSwitch : public settings::pages::Switch {
 public:
  explicit PaperSwitch(QWidget* parent) : settings::pages::Switch(parent) {
    slide_.setDuration(120);
    slide_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& at) {
      at_ = at.toDouble();
      update();
    });
    // A value the model sets shows at once; only the user's flip slides.
    connect(this, &QCheckBox::toggled, this, [this](bool on) {
      if (slide_.state() != QAbstractAnimation::Running) at_ = on ? 1 : 0;
      update();
    });
    connect(this, &QCheckBox::clicked, this, [this](bool on) {
      slide_.stop();
      slide_.setStartValue(on ? 0.0 : 1.0);
      slide_.setEndValue(on ? 1.0 : 0.0);
      slide_.start();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.4);
    QRectF track = QRectF(0, 0, 38, 22).translated(QRectF(rect()).center() - QPointF(19, 11));
    QPainterPath capsule;
    capsule.addRoundedRect(track.adjusted(0.7, 0.7, -0.7, -0.7), 10.3, 10.3);
    p.fillPath(capsule, isChecked() ? paper::tint(paper::accent) : QColor(Qt::white));
    p.strokePath(capsule, QPen(paper::tint(paper::ink), 1.4));
    constexpr double kKnob = 14, kInset = 4;
    const double x = track.left() + kInset + at_ * (track.width() - 2 * kInset - kKnob);
    p.setPen(Qt::NoPen);
    p.setBrush(paper::tint(paper::ink, 0.4 + 0.6 * at_));
    p.drawEllipse(QRectF(x, track.top() + kInset, kKnob, kKnob));
    if (hasFocus()) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(paper::tint(paper::accent), 1.4, Qt::DotLine));
      p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), 12.5, 12.5);
    }
  }

 private:
  QVariantAnimation slide_;
  double at_ = 0;  // 0 at the leading end, 1 at the trailing
};

// A quiet button whose words are underlined, as a link's are.
class LinkButton : public paper::Button {
 public:
  LinkButton(const QString& title, QWidget* parent) : paper::Button(title, ButtonStyle::quiet, parent) {
    setObjectName(title);
    setFlat(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(paper::buttonOpacity(look(), {isDown(), isEnabled(), underMouse()}));
    QFont words = paper::buttonFont(look(), this);
    words.setUnderline(true);
    p.setFont(words);
    p.setPen(paper::tint(paper::ink));
    p.drawText(QRectF(rect()).adjusted(1, 1, -1, -1), Qt::AlignCenter, text());
    if (hasFocus()) {
      p.setOpacity(1);
      p.setPen(QPen(paper::tint(paper::accent), 1.4, Qt::DotLine));
      p.drawRect(QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7));
    }
  }
};

// The export panel's box for a row of field and controls: 28 points high, white, rounded and
// outlined in ink, fainter while what is typed is not enough yet.
class FieldBox : public QWidget {
 public:
  FieldBox(const char* name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    setFixedHeight(28);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(10, 0, 10, 0);
    row_->setSpacing(8);
  }
  QHBoxLayout* row() const { return row_; }
  void setFaint(bool faint) {
    if (faint == faint_) return;
    faint_ = faint;
    update();
  }
  bool faint() const { return faint_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 10, 10);
    p.fillPath(shape, Qt::white);
    p.strokePath(shape, QPen(paper::tint(paper::ink, faint_ ? 0.4 : 0.7), 1.2));
  }

 private:
  QHBoxLayout* row_;
  bool faint_ = false;
};

// The sheet's picture fitted 8 points inside a rounded box of ink at 0.05, outlined in ink at 0.25.
QPixmap framed(const QImage& picture, QSize size, double ratio) {
  QPixmap box(size * ratio);
  box.setDevicePixelRatio(ratio);
  box.fill(Qt::transparent);
  QPainter p(&box);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 10, 10);
  p.fillPath(shape, paper::tint(paper::ink, 0.05));
  const QRectF room = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(8, 8, -8, -8);
  QSizeF fitted = QSizeF(picture.size()).scaled(room.size(), Qt::KeepAspectRatio);
  const QRectF at(room.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
  p.drawImage(at, picture);
  p.setPen(QPen(paper::tint(paper::ink, 0.25), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(at);
  return box;
}

QString when(double secondsSince1970) {
  using namespace std::chrono;
  const auto at =
      system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(secondsSince1970)));
  return QString::fromStdString(look::relativeDate(at, system_clock::now()));
}

// What the preview box shows while there is no picture of the sheet: a scribble, faint, on a
// rounded box of ink at 0.05.
QPixmap placeholder(QSize size, double ratio) {
  QPixmap picture(size * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 10, 10);
  p.fillPath(box, paper::tint(paper::ink, 0.05));
  const QRectF mark(QPointF(size.width() / 2.0 - 15, size.height() / 2.0 - 15), QSizeF(30, 30));
  look::drawSign(p, {"scribble", mark, paper::tint(paper::ink, 0.25), 2});
  return picture;
}

}  // namespace publish_tab

using namespace publish_tab;

PublishTab::PublishTab(PublishModel& model, Hooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), hooks_(std::move(hooks)) {
  // Ink on the panel's paper, whichever palette the desktop has.
  QPalette palette = this->palette();
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(role, paper::tint(paper::ink));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Highlight, paper::tint(paper::accent));
  palette.setColor(QPalette::HighlightedText, paper::tint(paper::ink));
  palette.setColor(QPalette::PlaceholderText, paper::tint(paper::ink, 0.45));
  setPalette(palette);
  auto* body = new QVBoxLayout(this);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  // What does not fit scrolls, rather than being squeezed out of sight.
  auto* scroller = new QScrollArea(this);
  scroller->setObjectName("scroller");
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // It scrolls by wheel and by focus, with no bar drawn on the panel.
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->viewport()->setAutoFillBackground(false);
  auto* column = new QWidget;
  column->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(column);
  outer->setContentsMargins(16, 16, 16, 16);
  auto* content = new QVBoxLayout;
  content->setSpacing(16);
  outer->addLayout(content);
  outer->addStretch();
  scroller->setWidget(column);
  body->addWidget(scroller, 1);
  QWidget* tab = column;

  // The link header, before the sheet goes up.
  linkHeader_ = new QWidget(tab);
  {
    auto* row = new QHBoxLayout(linkHeader_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    preview_ = new QLabel(linkHeader_);
    preview_->setObjectName("preview");
    preview_->setFixedSize(190, 128);
    preview_->setAlignment(Qt::AlignCenter);
    row->addWidget(preview_);
    auto* words = new QVBoxLayout;
    words->setSpacing(6);
    words->addWidget(plain("A link to this sheet", linkHeader_, paper::headingFont));
    words->addWidget(plain("Opens in any browser. Visitors can look around but can't change anything.",
                           linkHeader_, paper::bodyFont, 0.7));
    words->addStretch();
    row->addLayout(words, 1);
  }
  content->addWidget(linkHeader_);

  // The published header: its status line and its link.
  publishedHeader_ = new Box(paper::tint(paper::accent, 0.16), 14, 1.4, tab);
  {
    auto* lines = new QVBoxLayout(publishedHeader_);
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(10);
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    visibilityMark_ =
        new settings::pages::SymbolMark(choiceOf(Visibility::Unlisted).symbol, 16, 18, publishedHeader_);
    visibilityMark_->setObjectName("visibilitySymbol");
    status->addWidget(visibilityMark_);
    headerTitle_ = plain("", publishedHeader_, paper::bodyHeavyFont);
    headerTitle_->setWordWrap(false);
    headerTitle_->setObjectName("headerTitle");
    status->addWidget(headerTitle_);
    status->addStretch(1);
    uploadingAgain_ = spinner("uploadingAgain", publishedHeader_);
    status->addWidget(uploadingAgain_);
    // How the page keeps up with the sheet, or while it is being sent what is on its way.
    status_ = plain("", publishedHeader_, paper::captionBoldFont, 0.7);
    status_->setWordWrap(false);
    status_->setObjectName("status");
    status->addWidget(status_);
    lines->addLayout(status);
    auto* link = new QHBoxLayout;
    // A long address gives way to the buttons, cut in its middle.
    url_ = new look::OneLineLabel(Qt::ElideMiddle, publishedHeader_);
    url_->setFont(paper::font(paper::monoFont, url_));
    url_->setObjectName("url");
    url_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* urlBox = new FieldBox("urlBox", publishedHeader_);
    urlBox->row()->addWidget(url_, 1);
    link->addWidget(urlBox, 1);
    copyLink_ = button("Copy Link", ButtonStyle::pill, publishedHeader_, "doc.on.doc");
    copyLink_->setToolTip(QString::fromStdString(shell::keyGlyphs("Copy the link (⇧⌘C)")));
    connect(copyLink_, &QPushButton::clicked, this, [this] { model_.copyLink(); });
    auto* shortcut = new QShortcut(QKeySequence("Ctrl+Shift+C"), publishedHeader_);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (publishedHeader_->isVisible()) model_.copyLink();
    });
    open_ = button("Open", ButtonStyle::outline, publishedHeader_, "arrow.up.right");
    open_->setToolTip("Open it in your browser");
    connect(open_, &QPushButton::clicked, this, [this] {
      const auto* record = model_.published();
      if (!record) return;
      const QUrl url(QString::fromStdString(record->url), QUrl::StrictMode);
      // Only web addresses go to the browser.
      if (url.isValid() && (url.scheme() == "https" || url.scheme() == "http"))
        QDesktopServices::openUrl(url);
    });
    link->addWidget(copyLink_);
    link->addWidget(open_);
    lines->addLayout(link);
  }
  content->addWidget(publishedHeader_);

  trouble_ = new Box(paper::tint(paper::red, 0.12), 10, 0, tab);
  {
    auto* row = new QHBoxLayout(trouble_);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    troubleMark_ = new settings::pages::SymbolMark("exclamationmark.triangle.fill", 16, 18, trouble_);
    troubleMark_->setObjectName("troubleSymbol");
    row->addWidget(troubleMark_);
    troubleText_ = plain("", trouble_, paper::smallBoldFont);
    troubleText_->setObjectName("trouble");
    row->addWidget(troubleText_, 1);
    signInTrouble_ = button("Sign In…", ButtonStyle::outline, trouble_);
    connect(signInTrouble_, &QPushButton::clicked, this, [this] {
      if (hooks_.openAccountSettings) hooks_.openAccountSettings();
    });
    row->addWidget(signInTrouble_);
  }
  content->addWidget(trouble_);

  // Who can open it.
  auto* who = new QVBoxLayout;
  who->setSpacing(8);
  who->addWidget(plain("Who can open it", tab, paper::bodyHeavyFont));
  auto* cards = new QHBoxLayout;
  cards->setSpacing(8);
  for (const auto& choice : kChoices) {
    auto* card = new ChoiceCard(choice.symbol, choice.name, choice.description, tab);
    connect(card, &QPushButton::clicked, this, [this, v = choice.visibility] {
      if (model_.visibility != v) model_.visibility = v;
      if (v == Visibility::Protected) password_->setFocus();
      model_.touched();
    });
    choices_.push_back(card);
    cards->addWidget(card, 1);
  }
  who->addLayout(cards);
  content->addLayout(who);
  passwordRow_ = new QWidget(tab);
  {
    auto* lines = new QVBoxLayout(passwordRow_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    passwordBox_ = new FieldBox("passwordBox", passwordRow_);
    auto* row = static_cast<FieldBox*>(passwordBox_)->row();
    auto* key = new settings::pages::SymbolMark("key", 13, 16, passwordRow_);
    key->set("key", paper::tint(paper::ink, 0.7));
    key->setObjectName("keySymbol");
    row->addWidget(key);
    password_ = new QLineEdit(passwordRow_);
    password_->setObjectName("password");
    password_->setFont(paper::font(paper::bodyFont, password_));
    password_->setEchoMode(QLineEdit::Password);
    // The box around the row is the field's frame.
    password_->setFrame(false);
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
      model_.password = text.toStdString();
      model_.touched();
    });
    connect(password_, &QLineEdit::returnPressed, this, [this] {
      if (model_.published())
        model_.saveChanges();
      else
        model_.publish();
    });
    eye_ = new SymbolButton("eye", passwordRow_);
    connect(eye_, &QPushButton::clicked, this, [this] {
      showingPassword_ = !showingPassword_;
      refresh();
    });
    row->addWidget(password_, 1);
    row->addWidget(eye_);
    lines->addWidget(passwordBox_);
    hint_ = plain("", passwordRow_, paper::captionFont, 0.7);
    hint_->setObjectName("hint");
    lines->addWidget(hint_);
  }
  content->addWidget(passwordRow_);

  // The page's options, on a card of their own with a rule between rows.
  auto* options = new Box(paper::tint(paper::ink, 0.05), 10, 0, tab);
  options->setObjectName("options");
  auto* optionRows = new QVBoxLayout(options);
  optionRows->setContentsMargins(12, 0, 12, 0);
  optionRows->setSpacing(0);
  content->addWidget(options);
  QLabel* unused = nullptr;
  optionRows->addWidget(optionRow(options, "bubble.left.and.text.bubble.right", "People can leave notes",
                                  notes_, unused,
                                  "Visitors can pin notes to the page. They show up on your sheet."));
  connect(notes_, &QCheckBox::clicked, this, [this](bool on) {
    model_.notes = on;
    model_.touched();
  });
  optionRows->addWidget(optionRow(options, "arrow.triangle.2.circlepath", "Keeps up with the sheet", live_,
                                  unused, "The page updates when the sheet changes."));
  connect(live_, &QCheckBox::clicked, this, [this](bool on) { model_.setLive(on); });
  pdfRow_ = optionRow(options, "doc.richtext", "", pdfs_, pdfTitle_,
                      "Visitors can open the PDFs. Off, only pictures of the cards go up.");
  optionRows->addWidget(pdfRow_);
  connect(pdfs_, &QCheckBox::clicked, this, [this](bool on) { model_.setPdfs(on); });
  optionRows->addWidget(optionRow(options, "heart", "“Made with Vovadavare” on it", mark_, unused,
                                  "A small link in the corner."));
  connect(mark_, &QCheckBox::clicked, this, [this](bool on) {
    model_.mark = on;
    model_.touched();
  });

  // Visitors' notes.
  notesSection_ = new QWidget(tab);
  {
    auto* lines = new QVBoxLayout(notesSection_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(plain("Notes people left", notesSection_, paper::bodyHeavyFont));
    notesCount_ = plain("", notesSection_, paper::captionBoldFont, 0.7);
    notesCount_->setObjectName("notesCount");
    header->addWidget(notesCount_);
    header->addStretch();
    stickAll_ = button("Stick All on the Sheet", ButtonStyle::outlineCompact, notesSection_);
    stickAll_->setToolTip("Each becomes a sticky note where it was pinned, and comes off the page");
    connect(stickAll_, &QPushButton::clicked, this, [this] {
      if (hooks_.stickNotes) hooks_.stickNotes(model_.visitorNotes());
    });
    clear_ = button("Clear", ButtonStyle::outlineCompact, notesSection_);
    connect(clear_, &QPushButton::clicked, this, [this] { model_.removeNotes(std::nullopt); });
    header->addWidget(stickAll_);
    header->addWidget(clear_);
    lines->addLayout(header);
    noNotes_ = plain("None yet.", notesSection_, paper::captionFont, 0.7);
    lines->addWidget(noNotes_);
    notesBox_ = new Box(paper::tint(paper::ink, 0.05), 10, 0, notesSection_);
    notesList_ = new QVBoxLayout(notesBox_);
    notesList_->setContentsMargins(4, 4, 4, 4);
    notesList_->setSpacing(2);
    lines->addWidget(notesBox_);
  }
  content->addWidget(notesSection_);

  // The action row.
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Plain);
  QPalette faint = rule->palette();
  faint.setColor(QPalette::WindowText, paper::tint(paper::ink, 0.25));
  rule->setPalette(faint);
  body->addWidget(rule);
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(16, 12, 16, 12);
  unpublish_ = button("Unpublish", ButtonStyle::outline, this, "trash");
  unpublish_->setToolTip("Take the page and its files down");
  connect(unpublish_, &QPushButton::clicked, this, [this] {
    if (model_.confirmingUnpublish) return;
    model_.confirmingUnpublish = true;
    const bool go = !hooks_.confirmUnpublish || hooks_.confirmUnpublish();
    if (go)
      model_.unpublish();
    else
      model_.confirmingUnpublish = false;
    refresh();
  });
  signIn_ = new LinkButton("Sign in to publish", this);
  connect(signIn_, &QPushButton::clicked, this, [this] {
    if (hooks_.openAccountSettings) hooks_.openAccountSettings();
  });
  progress_ = plain("", this, paper::captionBoldFont, 0.7);
  progress_->setWordWrap(false);
  progress_->setObjectName("progress");
  // What was just done, after a tick, both in brick.
  flashed_ = new QWidget(this);
  flashed_->setObjectName("flashed");
  {
    auto* line = new QHBoxLayout(flashed_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* tick = new settings::pages::SymbolMark("checkmark", 12, 14, flashed_);
    tick->set("checkmark", paper::tint(paper::red));
    tick->setObjectName("flashSymbol");
    line->addWidget(tick);
    flash_ = plain("", flashed_, paper::captionBoldFont);
    flash_->setWordWrap(false);
    QPalette brick = flash_->palette();
    brick.setColor(QPalette::WindowText, paper::tint(paper::red));
    flash_->setPalette(brick);
    flash_->setObjectName("flash");
    line->addWidget(flash_);
  }
  publish_ = button("Publish", ButtonStyle::pill, this, "paperplane.fill");
  connect(publish_, &QPushButton::clicked, this, [this] { model_.publish(); });
  save_ = button("Save Changes", ButtonStyle::pill, this, "checkmark");
  connect(save_, &QPushButton::clicked, this, [this] { model_.saveChanges(); });
  again_ = button("Publish Again", ButtonStyle::outline, this, "arrow.clockwise");
  again_->setToolTip("Send the sheet as it is now to the same link");
  connect(again_, &QPushButton::clicked, this, [this] { model_.publish(); });
  for (QWidget* w : std::initializer_list<QWidget*>{unpublish_, signIn_}) actions->addWidget(w);
  actions->addStretch();
  uploading_ = spinner("uploading", this);
  applying_ = spinner("applying", this);
  for (QWidget* w :
       std::initializer_list<QWidget*>{uploading_, progress_, flashed_, applying_, publish_, save_, again_})
    actions->addWidget(w);
  body->addLayout(actions);

  connect(&model_, &PublishModel::changed, this, &PublishTab::refresh);
  fillNotes();
  refresh();
}

QWidget* PublishTab::optionRow(QWidget* card, const char* symbol, const QString& title, QCheckBox*& toggle,
                               QLabel*& titleLabel, const QString& detail) {
  auto* row = new QWidget(card);
  auto* ruled = new QVBoxLayout(row);
  ruled->setContentsMargins(0, 0, 0, 0);
  ruled->setSpacing(0);
  // Every row but the first has the rule above it, so a hidden row takes its rule along.
  if (!card->findChildren<QCheckBox*>().empty()) {
    auto* rule = new QFrame(row);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    QPalette faint = rule->palette();
    faint.setColor(QPalette::WindowText, paper::tint(paper::ink, 0.25));
    rule->setPalette(faint);
    ruled->addWidget(rule);
  }
  auto* lines = new QHBoxLayout;
  lines->setContentsMargins(0, 10, 0, 10);
  lines->setSpacing(10);
  ruled->addLayout(lines);
  auto* mark = new settings::pages::SymbolMark(symbol, 16, 20, row);
  mark->set(symbol, paper::tint(paper::ink, 0.7));
  mark->setObjectName(QStringLiteral("symbol"));
  lines->addWidget(mark, 0, Qt::AlignTop);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  titleLabel = plain(title, row, paper::bodyHeavyFont);
  words->addWidget(titleLabel);
  words->addWidget(plain(detail, row, paper::captionFont, 0.7));
  lines->addLayout(words, 1);
  lines->addSpacing(8);
  toggle = new PaperSwitch(row);
  toggle->setAccessibleName(title);
  lines->addWidget(toggle);
  return row;
}

void PublishTab::refresh() {
  const auto* record = model_.published();
  const auto progress = model_.progress();
  const auto& sheet = model_.sheet.sheet;
  const bool empty = sheet.strokes.empty() && sheet.images.empty();
  const bool signedIn = model_.web().signedIn();

  linkHeader_->setVisible(!record);
  if (model_.preview && !empty)
    preview_->setPixmap(framed(*model_.preview, preview_->size(), preview_->devicePixelRatioF()));
  else
    preview_->setPixmap(placeholder(preview_->size(), preview_->devicePixelRatioF()));
  publishedHeader_->setVisible(record);
  if (record) {
    const Choice& shown = choiceOf(record->visibility);
    visibilityMark_->set(shown.symbol, paper::tint(paper::ink));
    headerTitle_->setText(shown.headerTitle);
    uploadingAgain_->setVisible(progress.has_value());
    status_->setText(progress       ? QString::fromStdString(*progress)
                     : record->live ? QStringLiteral("Keeps up with the sheet")
                                    : "As it was " + when(record->published));
    static_cast<look::OneLineLabel*>(url_)->setWhole(QString::fromStdString(record->url));
  }
  trouble_->setVisible(model_.trouble.has_value());
  if (model_.trouble) {
    troubleText_->setText(QString::fromStdString(model_.trouble->message));
    troubleMark_->set(
        model_.trouble->code == "signedout" ? "person.crop.circle" : "exclamationmark.triangle.fill",
        paper::tint(paper::red));
    signInTrouble_->setVisible(model_.trouble->code == "signedout");
  }

  for (size_t i = 0; i < choices_.size(); ++i)
    choices_[i]->setChecked(kChoices[i].visibility == model_.visibility);
  passwordRow_->setVisible(model_.visibility == Visibility::Protected);
  password_->setEchoMode(showingPassword_ ? QLineEdit::Normal : QLineEdit::Password);
  if (password_->text().toStdString() != model_.password)
    password_->setText(QString::fromStdString(model_.password));
  const bool kept = record && record->hasPassword;
  password_->setPlaceholderText(kept ? "A new password" : "Choose a password");
  static_cast<FieldBox*>(passwordBox_)->setFaint(model_.needsPassword());
  static_cast<SymbolButton*>(eye_)->set(showingPassword_ ? "eye.slash" : "eye",
                                        showingPassword_ ? "Hide it" : "Show it");
  hint_->setText(kept && model_.password.empty() ? "Type a new password to change it."
                                                 : "At least 4 characters.");

  notes_->setChecked(model_.notes);
  live_->setChecked(model_.live);
  mark_->setChecked(model_.mark);
  pdfs_->setChecked(model_.pdfs);
  const int pdfCount = model_.pdfCount();
  pdfRow_->setVisible(pdfCount > 0);
  pdfTitle_->setText(pdfCount == 1 ? "The PDF behind its card goes up too"
                                   : "The PDFs behind its cards go up too");
  pdfs_->setAccessibleName(pdfTitle_->text());
  pdfs_->setEnabled(!progress);

  const auto notes = model_.visitorNotes();
  notesSection_->setVisible(record && (model_.notes || !notes.empty()));
  if (notes != shownNotes_) fillNotes();

  signIn_->setVisible(!signedIn);
  uploading_->setVisible(progress && !record);
  progress_->setVisible(progress && !record);
  if (progress) progress_->setText(QString::fromStdString(*progress));
  publish_->setVisible(!record);
  publish_->setEnabled(!empty && !model_.needsPassword() && !progress);
  publish_->setToolTip(empty                    ? "There's nothing on this sheet yet"
                       : model_.needsPassword() ? "Choose a password first"
                                                : "Put it up, and get its link");
  unpublish_->setVisible(record);
  unpublish_->setEnabled(!progress);
  flashed_->setVisible(record && model_.flash);
  if (model_.flash) flash_->setText(QString::fromStdString(*model_.flash));
  applying_->setVisible(record && model_.applying);
  save_->setVisible(record && model_.hasChanges());
  save_->setEnabled(!model_.needsPassword() && !model_.applying);
  again_->setVisible(record);
  again_->setEnabled(!empty && !model_.needsPassword() && !progress);
  // The filled button is the one to press next.
  save_->setDefault(model_.hasChanges());
  again_->setDefault(!model_.hasChanges());
  static_cast<paper::Button*>(again_)->setLook(model_.hasChanges() ? ButtonStyle::outline
                                                                   : ButtonStyle::pill);
}

void PublishTab::fillNotes() {
  shownNotes_ = model_.visitorNotes();
  while (auto* item = notesList_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  notesCount_->setText(QString::number(shownNotes_.size()));
  noNotes_->setVisible(shownNotes_.empty());
  notesBox_->setVisible(!shownNotes_.empty());
  stickAll_->setVisible(!shownNotes_.empty());
  clear_->setVisible(!shownNotes_.empty());
  // The latest first.
  for (auto note = shownNotes_.rbegin(); note != shownNotes_.rend(); ++note) {
    auto* row = new QWidget(notesBox_);
    row->setObjectName(QString::fromStdString("note-" + note->id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(10);
    const QString name = QString::fromStdString(note->name.empty() ? "Someone" : note->name);
    auto* initial = new QLabel(canvas::visitorInitial(note->name), row);
    initial->setObjectName("initial");
    initial->setTextFormat(Qt::PlainText);
    initial->setFixedSize(22, 22);
    initial->setAlignment(Qt::AlignCenter);
    initial->setStyleSheet(QString("QLabel { background: %1; color: white; border-radius: 11px; }")
                               .arg(canvas::visitorColour(note->name).name()));
    line->addWidget(initial, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    auto* who = new look::OneLineLabel(Qt::ElideRight, row);
    who->setObjectName("name");
    who->setFont(paper::font(paper::bodyHeavyFont, who));
    who->setWhole(name);
    // As wide as the name, and cut only where the row is narrower.
    who->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    head->addWidget(who);
    auto* left = plain(when(note->created / 1000), row, paper::captionFont, 0.7);
    left->setObjectName("when");
    left->setWordWrap(false);
    head->addWidget(left);
    head->addStretch(1);
    words->addLayout(head);
    // At most three lines of the body, whether they end in line breaks or wrap.
    QStringList lines = QString::fromStdString(note->body).split('\n');
    if (lines.size() > 3) lines = lines.mid(0, 3);
    auto* text = plain(lines.join('\n'), row, paper::bodyFont);
    text->setObjectName("body");
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setMaximumHeight(3 * text->fontMetrics().lineSpacing());
    words->addWidget(text);
    line->addLayout(words, 1);
    line->addSpacing(4);
    auto* show = button("Show", ButtonStyle::outlineCompact, row);
    show->setToolTip("Go to where it's pinned on the sheet");
    auto* stick = button("Stick", ButtonStyle::outlineCompact, row);
    stick->setToolTip("Make it a sticky note on the sheet, and take it off the page");
    auto* remove = button("×", ButtonStyle::quiet, row);
    remove->setObjectName("remove");
    remove->setToolTip("Remove it");
    const shell::VisitorNote held = *note;
    connect(show, &QPushButton::clicked, this, [this, held] {
      if (hooks_.showNote) hooks_.showNote(held);
    });
    connect(stick, &QPushButton::clicked, this, [this, held] {
      if (hooks_.stickNotes) hooks_.stickNotes({held});
    });
    connect(remove, &QPushButton::clicked, this, [this, id = held.id] { model_.removeNotes(id); });
    for (auto* b : {show, stick, remove}) line->addWidget(b, 0, Qt::AlignTop);
    notesList_->addWidget(row);
  }
}

}  // namespace account
