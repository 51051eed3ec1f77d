/*
 * Shows the publishing of one sheet and turns clicks and typing into calls on its model. The
 * constructor builds every fixed part once; after that refresh() shows, hides and fills them from
 * the model each time it emits changed(). Handlers therefore write to the model and let the signal
 * bring the widgets into line, instead of setting the widgets themselves. The rows of visitors'
 * notes are the exception: fillNotes() makes them anew when the list differs from the one on show.
 * What lies outside the tab, such as opening the account settings or placing notes on the sheet,
 * goes through hooks, tested before each call because they may be empty.
 */
#include "app/account/PublishTab.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <array>

#include "app/canvas/VisitorMarks.h"
#include "app/look/Dates.h"
#include "app/look/Paper.h"
#include "app/look/Signs.h"
#include "app/settings/Sections.h"
#include "app/shell/OpenKey.h"

namespace account {

namespace publish_tab {

using Visibility = core::publish::PublishVisibility;

// One way of sharing the page. `name` and `description` are the words on its card, `name` is also
// the card's object name, and `headerTitle` opens the status line once the sheet is published.
struct Choice {
  Visibility visibility;
  const char* name;
  const char* description;
  const char* headerTitle;
};
// The cards are made in this order and refresh() matches them to these entries by index. Unlisted
// has to stay second, as choiceOf() falls back on entry 1.
constexpr std::array<Choice, 3> kChoices{{
    {Visibility::Public, "Public", "Anyone can find and open it.", "Published for anyone to find"},
    {Visibility::Unlisted, "Unlisted", "Only people with the link can open it.",
     "Published for whoever has the link"},
    {Visibility::Protected, "Protected", "Needs the link and a password.", "Published, behind a password"},
}};

const Choice& choiceOf(Visibility visibility) {
  for (const auto& choice : kChoices)
    if (choice.visibility == visibility) return choice;
  return kChoices[1];
}

QLabel* plain(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// Takes seconds, with a fraction allowed, and casts them to the system clock's own tick, since a
// time point can't be built from a duration of doubles without it.
QString when(double secondsSince1970) {
  using namespace std::chrono;
  const auto at =
      system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(secondsSince1970)));
  return QString::fromStdString(look::relativeDate(at, system_clock::now()));
}

// What the preview box shows while there is no picture of the sheet: a scribble, faint, on a
// rounded box of ink at 0.05.
QPixmap placeholder(QSize size, double ratio) {
  namespace paper = look::paper;
  // The pixmap is sized in device pixels but drawn on in the label's units: at a ratio of 2, a box
  // of 190 by 128 gets 380 by 256 pixels, and the painter below still works in 190 by 128.
  QPixmap picture(size * ratio);
  picture.setDevicePixelRatio(ratio);
  // A new pixmap's content is undefined, so without this the corners outside the rounded box could
  // show anything.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 10, 10);
  p.fillPath(box, paper::tint(paper::ink, 0.05));
  // Half of the mark's 30 is taken from the centre. In a box of 190 by 128 that puts its corner at
  // 95 - 15 = 80 and 64 - 15 = 49.
  const QRectF mark(QPointF(size.width() / 2.0 - 15, size.height() / 2.0 - 15), QSizeF(30, 30));
  look::drawSign(p, {"scribble", mark, paper::tint(paper::ink, 0.25), 2});
  return picture;
}

}  // namespace publish_tab

using namespace publish_tab;

// Lays out the tab from top to bottom: one of the two headers, the trouble line, the cards, the
// password, the options and the notes, with the action row below the stretch so that it stays at
// the bottom. Most texts start empty because refresh() writes them at the end.
PublishTab::PublishTab(PublishModel& model, Hooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), hooks_(std::move(hooks)) {
  auto* body = new QVBoxLayout(this);
  auto* content = new QVBoxLayout;
  body->addLayout(content);
  body->addStretch();

  // The link header, before the sheet goes up.
  linkHeader_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(linkHeader_);
    preview_ = new QLabel(linkHeader_);
    preview_->setObjectName("preview");
    preview_->setFixedSize(190, 128);
    preview_->setAlignment(Qt::AlignCenter);
    row->addWidget(preview_);
    auto* words = new QVBoxLayout;
    words->addWidget(plain("A link to this sheet", linkHeader_));
    words->addWidget(
        plain("Opens in any browser. Visitors can look around but can't change anything.", linkHeader_));
    row->addLayout(words);
  }
  content->addWidget(linkHeader_);

  // The published header: its status line and its link.
  publishedHeader_ = new QWidget(this);
  {
    auto* lines = new QVBoxLayout(publishedHeader_);
    status_ = plain("", publishedHeader_);
    status_->setObjectName("status");
    lines->addWidget(status_);
    auto* link = new QHBoxLayout;
    url_ = plain("", publishedHeader_);
    url_->setObjectName("url");
    url_->setWordWrap(false);
    // Lets the user mark and copy the address by hand as well as with the button.
    url_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    link->addWidget(url_, 1);
    copyLink_ = new QPushButton("Copy Link", publishedHeader_);
    copyLink_->setToolTip(QString::fromStdString(shell::keyGlyphs("Copy the link (⇧⌘C)")));
    connect(copyLink_, &QPushButton::clicked, this, [this] { model_.copyLink(); });
    // Qt reads Ctrl as the Command key on macOS, which agrees with the ⇧⌘C of the tooltip.
    auto* shortcut = new QShortcut(QKeySequence("Ctrl+Shift+C"), publishedHeader_);
    connect(shortcut, &QShortcut::activated, this, [this] {
      // isVisible() is also false when a parent is hidden, so the keys copy nothing while the link
      // isn't on screen.
      if (publishedHeader_->isVisible()) model_.copyLink();
    });
    open_ = new QPushButton("Open", publishedHeader_);
    open_->setToolTip("Open it in your browser");
    connect(open_, &QPushButton::clicked, this, [this] {
      // Asked again at the click, as the record may have gone since the button was shown.
      const auto* record = model_.published();
      if (!record) return;
      // StrictMode leaves a malformed address invalid, where the default mode would try to mend
      // it; the test below then turns it away.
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

  trouble_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(trouble_);
    troubleText_ = plain("", trouble_);
    troubleText_->setObjectName("trouble");
    row->addWidget(troubleText_, 1);
    signInTrouble_ = new QPushButton("Sign In…", trouble_);
    connect(signInTrouble_, &QPushButton::clicked, this, [this] {
      if (hooks_.openAccountSettings) hooks_.openAccountSettings();
    });
    row->addWidget(signInTrouble_);
  }
  content->addWidget(trouble_);

  // Who can open it.
  content->addWidget(plain("Who can open it", this));
  auto* cards = new QHBoxLayout;
  for (const auto& choice : kChoices) {
    auto* card = new QPushButton(QString("%1\n%2").arg(choice.name, choice.description), this);
    card->setCheckable(true);
    card->setObjectName(choice.name);
    // Clicking a checkable button flips it, so a click on the card already chosen would leave none
    // marked. That is why touched() is called even when the choice is the same: refresh() then
    // sets the marks from the model. `password_` is made further down, but is there by the time a
    // click can come.
    connect(card, &QPushButton::clicked, this, [this, v = choice.visibility] {
      if (model_.visibility != v) model_.visibility = v;
      if (v == Visibility::Protected) password_->setFocus();
      model_.touched();
    });
    choices_.push_back(card);
    cards->addWidget(card);
  }
  content->addLayout(cards);
  passwordRow_ = new QWidget(this);
  {
    auto* lines = new QVBoxLayout(passwordRow_);
    auto* row = new QHBoxLayout;
    password_ = new QLineEdit(passwordRow_);
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    // textEdited comes from the user's typing only, not from setText(), so the text refresh()
    // writes into the field isn't sent back to the model as an edit.
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
      model_.password = text.toStdString();
      model_.touched();
    });
    // Return doesn't go through the buttons, so their being disabled doesn't stop it. The model's
    // own checks do: a password of three characters is refused by saveChanges() and publish()
    // alike.
    connect(password_, &QLineEdit::returnPressed, this, [this] {
      if (model_.published())
        model_.saveChanges();
      else
        model_.publish();
    });
    eye_ = new QPushButton(passwordRow_);
    connect(eye_, &QPushButton::clicked, this, [this] {
      showingPassword_ = !showingPassword_;
      refresh();
    });
    row->addWidget(password_, 1);
    row->addWidget(eye_);
    lines->addLayout(row);
    hint_ = plain("", passwordRow_);
    hint_->setObjectName("hint");
    lines->addWidget(hint_);
  }
  content->addWidget(passwordRow_);

  // The page's options.
  QLabel* unused = nullptr;
  // `unused` takes the title labels that keep their first words; just the PDF row's title is held
  // on to, because it changes with the count.
  content->addWidget(optionRow("People can leave notes", notes_, unused,
                               "Visitors can pin notes to the page. They show up on your sheet."));
  // clicked, unlike toggled, isn't emitted by setChecked(), so refresh() can set the boxes without
  // its changes coming back here as the user's. This choice waits for Save Changes or the next
  // publish.
  connect(notes_, &QCheckBox::clicked, this, [this](bool on) {
    model_.notes = on;
    model_.touched();
  });
  content->addWidget(
      optionRow("Keeps up with the sheet", live_, unused, "The page updates when the sheet changes."));
  // Goes through the model's setter and not a plain field, since a published page is told of it at
  // once.
  connect(live_, &QCheckBox::clicked, this, [this](bool on) { model_.setLive(on); });
  pdfRow_ =
      optionRow("", pdfs_, pdfTitle_, "Visitors can open the PDFs. Off, only pictures of the cards go up.");
  content->addWidget(pdfRow_);
  // Like the box above, this acts on a published page straight away; refresh() disables it while
  // an upload runs.
  connect(pdfs_, &QCheckBox::clicked, this, [this](bool on) { model_.setPdfs(on); });
  content->addWidget(optionRow("“Made with Vovadavare” on it", mark_, unused, "A small link in the corner."));
  connect(mark_, &QCheckBox::clicked, this, [this](bool on) {
    model_.mark = on;
    model_.touched();
  });

  // Visitors' notes.
  notesSection_ = new QWidget(this);
  {
    auto* lines = new QVBoxLayout(notesSection_);
    auto* header = new QHBoxLayout;
    header->addWidget(plain("Notes people left", notesSection_));
    notesCount_ = plain("", notesSection_);
    notesCount_->setObjectName("notesCount");
    header->addWidget(notesCount_);
    header->addStretch();
    stickAll_ = new QPushButton("Stick All on the Sheet", notesSection_);
    stickAll_->setToolTip("Each becomes a sticky note where it was pinned, and comes off the page");
    connect(stickAll_, &QPushButton::clicked, this, [this] {
      if (hooks_.stickNotes) hooks_.stickNotes(model_.visitorNotes());
    });
    clear_ = new QPushButton("Clear", notesSection_);
    // Passes nullopt in place of an id, where the × of a single row passes the id of its own note.
    connect(clear_, &QPushButton::clicked, this, [this] { model_.removeNotes(std::nullopt); });
    header->addWidget(stickAll_);
    header->addWidget(clear_);
    lines->addLayout(header);
    noNotes_ = plain("None yet.", notesSection_);
    lines->addWidget(noNotes_);
    notesList_ = new QVBoxLayout;
    lines->addLayout(notesList_);
  }
  content->addWidget(notesSection_);

  // The action row.
  auto* actions = new QHBoxLayout;
  unpublish_ = new QPushButton("Unpublish", this);
  unpublish_->setToolTip("Take the page and its files down");
  // The flag goes up before the question is asked, because a dialog may run an event loop of its
  // own and let a second click in, which the first line then drops. With no hook to ask, the page
  // comes down at once. unpublish() lowers the flag itself, so only a refusal has to do it here.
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
  signIn_ = new QPushButton("Sign in to publish", this);
  signIn_->setFlat(true);
  connect(signIn_, &QPushButton::clicked, this, [this] {
    if (hooks_.openAccountSettings) hooks_.openAccountSettings();
  });
  progress_ = plain("", this);
  progress_->setObjectName("progress");
  flash_ = plain("", this);
  flash_->setObjectName("flash");
  publish_ = new QPushButton("Publish", this);
  connect(publish_, &QPushButton::clicked, this, [this] { model_.publish(); });
  save_ = new QPushButton("Save Changes", this);
  connect(save_, &QPushButton::clicked, this, [this] { model_.saveChanges(); });
  again_ = new QPushButton("Publish Again", this);
  again_->setToolTip("Send the sheet as it is now to the same link");
  connect(again_, &QPushButton::clicked, this, [this] { model_.publish(); });
  for (QWidget* w : std::initializer_list<QWidget*>{unpublish_, signIn_}) actions->addWidget(w);
  actions->addStretch();
  for (QWidget* w : std::initializer_list<QWidget*>{progress_, flash_, publish_, save_, again_})
    actions->addWidget(w);
  body->addLayout(actions);

  connect(&model_, &PublishModel::changed, this, &PublishTab::refresh);
  // Called directly because refresh() fills the notes only when they differ from those shown. With
  // no notes at the start the two lists are equal, and the count, the "None yet." line and the
  // buttons would never be set.
  fillNotes();
  refresh();
}

// Makes a title over its detail, with a box at the right, and hands the box and the title label
// back through the references. The row is their parent and owns them; the caller still has to
// place the row in a layout.
QWidget* PublishTab::optionRow(const QString& title, QCheckBox*& toggle, QLabel*& titleLabel,
                               const QString& detail) {
  auto* row = new QWidget(this);
  auto* lines = new QHBoxLayout(row);
  auto* words = new QVBoxLayout;
  titleLabel = plain(title, row);
  words->addWidget(titleLabel);
  words->addWidget(plain(detail, row));
  lines->addLayout(words, 1);
  toggle = new QCheckBox(row);
  // The box has no text of its own, so a screen reader would have nothing to call it by.
  toggle->setAccessibleName(title);
  lines->addWidget(toggle);
  return row;
}

// Brings every widget into line with the model. It runs on each changed(), thus on every key typed
// into the password field, so it has to be cheap and must not disturb what the user is doing. It
// writes to no field of the model, which could set off another round.
void PublishTab::refresh() {
  const auto* record = model_.published();
  const auto progress = model_.progress();
  const auto& sheet = model_.sheet.sheet;
  const bool empty = sheet.strokes.empty() && sheet.images.empty();
  const bool signedIn = model_.web().signedIn();

  linkHeader_->setVisible(!record);
  if (model_.preview && !empty)
    preview_->setPixmap(
        QPixmap::fromImage(*model_.preview).scaled(174, 112, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  else
    preview_->setPixmap(placeholder(preview_->size(), preview_->devicePixelRatioF()));
  publishedHeader_->setVisible(record);
  if (record) {
    // An upload under way comes before the rest, then whether the page follows the sheet, and last
    // the date it was published. An unlisted live page reads "Published for whoever has the link ·
    // Keeps up with the sheet".
    QString state = progress       ? QString::fromStdString(*progress)
                    : record->live ? QStringLiteral("Keeps up with the sheet")
                                   : "As it was " + when(record->published);
    status_->setText(QString("%1 · %2").arg(choiceOf(record->visibility).headerTitle, state));
    url_->setText(QString::fromStdString(record->url));
  }
  trouble_->setVisible(model_.trouble.has_value());
  if (model_.trouble) {
    troubleText_->setText(QString::fromStdString(model_.trouble->message));
    // Signing in helps with this one code, so other troubles show their message without the
    // button.
    signInTrouble_->setVisible(model_.trouble->code == "signedout");
  }

  for (size_t i = 0; i < choices_.size(); ++i)
    choices_[i]->setChecked(kChoices[i].visibility == model_.visibility);
  passwordRow_->setVisible(model_.visibility == Visibility::Protected);
  password_->setEchoMode(showingPassword_ ? QLineEdit::Normal : QLineEdit::Password);
  // Writes only when the two differ: setText() moves the cursor to the end, which would spoil
  // typing in the middle of a password. They do differ after a publish or a save, when the model
  // has cleared its copy, and the field is then emptied too.
  if (password_->text().toStdString() != model_.password)
    password_->setText(QString::fromStdString(model_.password));
  const bool kept = record && record->hasPassword;
  password_->setPlaceholderText(kept ? "A new password" : "Choose a password");
  password_->setProperty("faint", model_.needsPassword());
  eye_->setText(showingPassword_ ? "Hide" : "Show");
  eye_->setToolTip(showingPassword_ ? "Hide it" : "Show it");
  // An empty field means two things: on a page that has a password the old one stays, otherwise
  // one must still be chosen. Once typing starts the hint gives the minimum in both cases.
  hint_->setText(kept && model_.password.empty() ? "Type a new password to change it."
                                                 : "At least 4 characters.");

  notes_->setChecked(model_.notes);
  live_->setChecked(model_.live);
  mark_->setChecked(model_.mark);
  pdfs_->setChecked(model_.pdfs);
  const int pdfCount = model_.pdfCount();
  pdfRow_->setVisible(pdfCount > 0);
  // The plural would also be set for none, but then the row is hidden.
  pdfTitle_->setText(pdfCount == 1 ? "The PDF behind its card goes up too"
                                   : "The PDFs behind its cards go up too");
  // The row was made with an empty title, so the box gets its spoken name here, from the words
  // just chosen.
  pdfs_->setAccessibleName(pdfTitle_->text());
  pdfs_->setEnabled(!progress);

  const auto notes = model_.visitorNotes();
  // Notes already left stay in reach after the option is turned off: with the box clear and two
  // notes held, the section still shows. Without a record it's hidden whatever there is.
  notesSection_->setVisible(record && (model_.notes || !notes.empty()));
  // Rebuilding deletes the rows, and with them any keyboard focus, so it's kept for a list that
  // has really changed.
  if (notes != shownNotes_) fillNotes();

  signIn_->setVisible(!signedIn);
  // For a first publish the progress stands here; once there is a record the status line carries
  // it.
  progress_->setVisible(progress && !record);
  if (progress) progress_->setText(QString::fromStdString(*progress));
  publish_->setVisible(!record);
  publish_->setEnabled(!empty && !model_.needsPassword() && !progress);
  // Names the first thing in the way, in the order the user can clear it: an empty sheet before a
  // missing password.
  publish_->setToolTip(empty                    ? "There's nothing on this sheet yet"
                       : model_.needsPassword() ? "Choose a password first"
                                                : "Put it up, and get its link");
  unpublish_->setVisible(record);
  unpublish_->setEnabled(!progress);
  flash_->setVisible(record && model_.flash);
  if (model_.flash) flash_->setText(QString::fromStdString(*model_.flash));
  save_->setVisible(record && model_.hasChanges());
  // `applying` covers the time from pressing the button to the client's answer, and the fetching
  // of notes after it when notes are on.
  save_->setEnabled(!model_.needsPassword() && !model_.applying);
  again_->setVisible(record);
  again_->setEnabled(!empty && !model_.needsPassword() && !progress);
  // The filled button is the one to press next.
  save_->setDefault(model_.hasChanges());
  again_->setDefault(!model_.hasChanges());
}

// Replaces every row with new ones from the model. The list is copied into `shownNotes_` first,
// for the rows are made from that copy and refresh() compares the next list with it.
void PublishTab::fillNotes() {
  shownNotes_ = model_.visitorNotes();
  // takeAt() gives up the layout item but not the widget in it, so both are deleted; it returns
  // null once the layout is empty, which ends the loop.
  while (auto* item = notesList_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  notesCount_->setText(QString::number(shownNotes_.size()));
  noNotes_->setVisible(shownNotes_.empty());
  stickAll_->setVisible(!shownNotes_.empty());
  clear_->setVisible(!shownNotes_.empty());
  // The latest first.
  for (auto note = shownNotes_.rbegin(); note != shownNotes_.rend(); ++note) {
    auto* row = new QWidget(notesSection_);
    row->setObjectName(QString::fromStdString("note-" + note->id));
    auto* line = new QHBoxLayout(row);
    // A note without a name appears as "Someone" with the initial S, while its colour below is
    // still picked from the name as it was given.
    const QString name = QString::fromStdString(note->name.empty() ? "Someone" : note->name);
    auto* initial = new QLabel(name.left(1).toUpper(), row);
    initial->setObjectName("initial");
    initial->setTextFormat(Qt::PlainText);
    initial->setFixedSize(22, 22);
    initial->setAlignment(Qt::AlignCenter);
    initial->setStyleSheet(QString("QLabel { background: %1; color: white; border-radius: 11px; }")
                               .arg(canvas::visitorColour(note->name).name()));
    line->addWidget(initial);
    auto* words = new QVBoxLayout;
    // `created` is divided by 1000 because when() takes seconds: 90000 becomes 90, a minute and a
    // half after the start of 1970.
    auto* head = plain(name + "  " + when(note->created / 1000), row);
    head->setObjectName("head");
    words->addWidget(head);
    // At most three lines of the body.
    QStringList lines = QString::fromStdString(note->body).split('\n');
    // The cut counts line breaks, not rows on screen: five short lines become three, while one
    // long line is kept whole and wraps.
    if (lines.size() > 3) lines = lines.mid(0, 3);
    auto* text = plain(lines.join('\n'), row);
    text->setObjectName("body");
    words->addWidget(text);
    line->addLayout(words, 1);
    auto* show = new QPushButton("Show", row);
    show->setToolTip("Go to where it's pinned on the sheet");
    auto* stick = new QPushButton("Stick", row);
    stick->setToolTip("Make it a sticky note on the sheet, and take it off the page");
    auto* remove = new QPushButton("×", row);
    remove->setObjectName("remove");
    remove->setToolTip("Remove it");
    // The handlers keep a copy of their own, since `shownNotes_` may be replaced before a button
    // is pressed and the iterator is good only inside this loop.
    const shell::VisitorNote held = *note;
    connect(show, &QPushButton::clicked, this, [this, held] {
      if (hooks_.showNote) hooks_.showNote(held);
    });
    connect(stick, &QPushButton::clicked, this, [this, held] {
      if (hooks_.stickNotes) hooks_.stickNotes({held});
    });
    // The row isn't taken away here. It goes when the client's notes change and refresh() finds a
    // different list.
    connect(remove, &QPushButton::clicked, this, [this, id = held.id] { model_.removeNotes(id); });
    line->addWidget(show);
    line->addWidget(stick);
    line->addWidget(remove);
    notesList_->addWidget(row);
  }
}

}  // namespace account
