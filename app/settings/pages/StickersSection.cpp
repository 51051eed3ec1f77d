/*
 * Turns what the user does with sticker groups into calls on the sticker library, and redraws from
 * what the library then holds. The view matches cards to groups in follow(), at construction and
 * on each changed signal, so handlers change the library and leave the widgets to it. Pastes and
 * drops run through fetchThenTakeIn and end in takeInto, at once or after their downloads,
 * possibly when the card is gone. Zip import and Add pictures call the library directly. Problems
 * go to setProblem, where the latest message replaces the one before.
 */
#include "app/settings/pages/StickersSection.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/look/Paper.h"
#include "app/platform/Choosers.h"
#include "app/settings/ShopDrawing.h"
#include "app/settings/pages/SectionWidgets.h"
#include "app/settings/pages/StickerPaste.h"
#include "app/standins/StandIns.h"
#include "app/storedsettings/Defaults.h"
#include "app/symbols/Symbols.h"
#include "app/threads/Handoff.h"
#include "app/web/Web.h"

namespace settings::pages {

namespace paper = look::paper;
namespace {

constexpr int kCell = 64, kMostColumn = 72, kGap = 8;

// Blank text must return early, as it has no first character to cut from. For a space, Cats and a
// tab, from is 1 and the last kept index 4, so 4 characters remain.
std::string trimmedOfSpacesAndTabs(const std::string& text) {
  size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

// Callers know only that the library added none, which doesn't tell unreadable pictures from
// duplicates, so one message covers both.
std::string alreadyIn(const std::string& group) {
  return "Those pictures couldn't be read, or are already in " + group + ".";
}

// Why the pack `name` was not taken, in the user's words.
std::string refusal(const std::string& name, const canvas::StickerLibrary::ImportFailure& failure) {
  using Why = core::zip::Failure::Why;
  if (failure.unreadable) return "Couldn't read " + name + ". It may be larger than 512 MB, or not a file.";
  if (failure.zip.kind == core::zip::Failure::Kind::NotAZip)
    return "Couldn't open " + name + ". It may not be a .zip file.";
  const std::string entry = "\u201c" + failure.zip.name + "\u201d";
  const std::string opening = "Couldn't open " + name + ": ";
  switch (failure.zip.why) {
    case Why::traversal:
      return opening + entry + " would be put outside its folder.";
    case Why::link:
      return opening + entry + " is a link or no plain file.";
    case Why::too_large:
      return opening + "it would unpack to more than its pictures can be (" + entry +
             " takes it past 64 MB "
             "for a file or 256 MB in all).";
    case Why::damaged:
      return opening + entry + " doesn't hold what its sizes and checksum say.";
    case Why::too_many:
      return opening + "it has more than 65,535 entries.";
    case Why::zip64:
      return opening + "it's a ZIP64 archive, which isn't read.";
    case Why::encrypted:
      return opening + entry + " is encrypted.";
    case Why::method:
      return opening + entry + " is packed in a way that isn't read.";
    case Why::none:
      break;
  }
  return opening + entry + " can't be read.";
}

// Pictures the library left out for their size, named, or none.
std::optional<std::string> tooLarge(canvas::StickerLibrary& library) {
  std::vector<std::string> names = library.takeTooLarge();
  if (names.empty()) return std::nullopt;
  std::string more = names.size() > 1 ? " and " + std::to_string(names.size() - 1) + " more are" : " is";
  return "\u201c" + names.front() + "\u201d" + more + " too large to make a sticker of.";
}

// The take-in of a card, also when the card has gone meanwhile: the problem it leaves, if any.
std::optional<std::string> takeInto(canvas::StickerLibrary& library, const std::string& group,
                                    const std::vector<std::string>& zips,
                                    const std::vector<canvas::StickerPicture>& pictures) {
  if (zips.empty() && pictures.empty()) return "No pictures found there.";
  for (const auto& zip : zips) (void)library.importPack(zip);
  std::optional<std::string> problem;
  // Zero with pictures given means that none got in. The size message below replaces this one,
  // being the more exact, and is asked for after packs and pictures so that it covers both.
  if (!pictures.empty() && library.add(pictures, group) == 0) problem = alreadyIn(group);
  if (auto large = tooLarge(library)) problem = large;
  shell::Sounds::play("peel", 0, 1);
  return problem;
}

QStringList systemFiles(const QString& filter) {
  // Over the settings window, starting at home.
  QWidget* over = QApplication::activeWindow();
  // The filter of importZips starts with Zip, the one of addPictures with Pictures. A zip filter
  // reworded there must keep that start, or the dialog shows the texts for pictures.
  const bool packs = filter.startsWith("Zip");
  std::unique_ptr<QFileDialog> dialog(platform::makeChooser(
      packs ? platform::ChooserText{QStringLiteral("Import Sticker Packs"),
                                    QStringLiteral(
                                        "Each folder of pictures in a pack becomes a sticker group."),
                                    QStringLiteral("Import")}
            : platform::ChooserText{QStringLiteral("Add Pictures"),
                                    QStringLiteral("The pictures become stickers in this group."),
                                    QStringLiteral("Add")},
      {}, over));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setNameFilter(filter);
  return platform::runChooser(*dialog, over);
}

}  // namespace

// --- the grid -----------------------------------------------------------------------------------

StickerGrid::StickerGrid(canvas::StickerLibrary& library, QWidget* parent)
    : QWidget(parent), library_(library) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// follow() reaches this for every kept card at each library change, so an equal list returns
// before any layout or paint work. Another list may need more or fewer rows, hence updateGeometry
// beside update.
void StickerGrid::setStickers(const std::vector<std::string>& ids) {
  if (ids == ids_) return;
  ids_ = ids;
  updateGeometry();
  update();
}

// n cells need n * 64 + (n - 1) * 8, so adding one gap to the width makes this a plain division by
// 72: a width of 400 gives 408 / 72 = 5. The minimum of one column keeps the divisions by this
// number valid in a narrow widget.
int StickerGrid::columns(int width) const { return std::max(1, (width + kGap) / (kCell + kGap)); }

int StickerGrid::heightForWidth(int width) const {
  if (ids_.empty()) return 0;
  // Rounds up to whole rows: 11 stickers in 5 columns give (11 + 4) / 5 = 3 rows, so 3 * 64 + 2 *
  // 8 = 208. The empty grid is handled before, since no rows would come to -8.
  int rows = int((ids_.size() + size_t(columns(width)) - 1) / size_t(columns(width)));
  return rows * kCell + (rows - 1) * kGap;
}

QRect StickerGrid::cell(size_t index) const {
  int n = columns(width());
  // Columns share the width, each at most 72 wide; the picture sits centred in its column.
  int column = std::min(kMostColumn, (width() - (n - 1) * kGap) / n);
  int col = int(index % size_t(n)), line = int(index / size_t(n));
  int x = col * (column + kGap) + (column - kCell) / 2;
  return {x, line * (kCell + kGap), kCell, kCell};
}

std::optional<std::string> StickerGrid::stickerAt(QPoint at) const {
  for (size_t i = 0; i < ids_.size(); ++i)
    if (cell(i).contains(at)) return ids_[i];
  return std::nullopt;
}

void StickerGrid::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect dirty = event->rect();
  const int n = columns(width());
  // Starts at the row the dirty area begins in, with 72 from one row to the next: a top of 150
  // skips two rows. From there tops never decrease, so the first cell below the dirty area can end
  // the loop.
  const size_t firstRow = size_t(std::max(0, dirty.top() / (kCell + kGap)));
  for (size_t i = firstRow * size_t(n); i < ids_.size(); ++i) {
    QRect r = cell(i);
    if (r.top() > dirty.bottom()) break;
    if (!r.intersects(dirty)) continue;
    QImage image = library_.image(ids_[i]);
    if (image.isNull()) continue;
    QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(kCell, kCell), Qt::KeepAspectRatio);
    QRectF target(QPointF(r.center()) - QPointF(fitted.width() / 2, fitted.height() / 2) + QPointF(0.5, 0.5),
                  fitted);
    p.drawImage(target, image);
  }
}

// The id is a copy, so it stays valid while exec runs its own event loop, in which the grid may be
// given other stickers. A dismissed menu returns null, which doesn't match the action.
void StickerGrid::contextMenuEvent(QContextMenuEvent* event) {
  auto id = stickerAt(event->pos());
  if (!id) return;
  QMenu menu(this);
  QAction* remove = menu.addAction("Remove from Group");
  if (menu.exec(event->globalPos()) == remove && onRemove) onRemove(*id);
}

// --- the section ----------------------------------------------------------------------------------

StickerGroupsView::StickerGroupsView(const SettingsNeeds& zazez, canvas::StickerLibrary& library,
                                     QWidget* parent)
    : QWidget(parent), zazez_(zazez), library_(library) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);

  auto* top = new QHBoxLayout;
  top->addWidget(header("Stickers", "Add pictures or a .zip of them. Transparent PNGs work best.", this), 1,
                 Qt::AlignTop);
  top->addSpacing(16);
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(8);
  auto* importZip = new Pill("Import .zip…", this);
  auto* newOne = new Pill("New group", this);
  importZip->setSymbol("doc.zipper");
  newOne->setSymbol("plus");
  buttons->addWidget(importZip, 0, Qt::AlignRight);
  buttons->addWidget(newOne, 0, Qt::AlignRight);
  top->addLayout(buttons);
  column->addLayout(top);
  connect(importZip, &QPushButton::clicked, this, [this] { importZips(); });
  connect(newOne, &QPushButton::clicked, this, [this] { newGroup(); });

  problemLine_ = text({}, 12, QFont::Bold, 1, this);
  problemLine_->setObjectName("problem");
  QPalette red = problemLine_->palette();
  red.setColor(QPalette::WindowText, paper::tint(paper::red));
  problemLine_->setPalette(red);
  problemLine_->hide();
  column->addWidget(problemLine_);
  // Kept apart from the problem line because follow() rewrites this one at each library change,
  // which would otherwise wipe out what an action reported.
  listingLine_ = text({}, 12, QFont::Bold, 1, this);
  listingLine_->setObjectName("listing");
  listingLine_->setPalette(red);
  column->addWidget(listingLine_);
  empty_ = text("No sticker groups yet.", 13, QFont::Medium, 0.6, this);
  column->addWidget(empty_);
  cardsColumn_ = new QVBoxLayout;
  cardsColumn_->setSpacing(18);
  column->addLayout(cardsColumn_);

  connect(&library_, &canvas::StickerLibrary::changed, this, [this] { follow(); });
  follow();
}

// Matches cards to groups by id. A card whose group still exists moves from cards_ to kept, so its
// widget state, such as a half-typed name, survives; what remains in cards_ has lost its group. A
// rename counts as one group gone and one new, because the id is the name.
void StickerGroupsView::follow() {
  std::map<std::string, StickerGroupCard*> kept;
  for (const auto& group : library_.groups()) {
    auto found = cards_.find(group.id());
    StickerGroupCard* card;
    if (found != cards_.end()) {
      card = found->second;
      cards_.erase(found);
      card->setGroup(group);
    } else {
      card = new StickerGroupCard(*this, library_, group, this);
    }
    kept[group.id()] = card;
  }
  // A card may be going in its own handler (a rename from its field): it leaves once that is over.
  for (auto& [name, card] : cards_) {
    cardsColumn_->removeWidget(card);
    card->hide();
    card->deleteLater();
  }
  cards_ = std::move(kept);
  // In the library's order.
  int at = 0;
  for (const auto& group : library_.groups()) {
    auto* card = cards_[group.id()];
    cardsColumn_->removeWidget(card);
    cardsColumn_->insertWidget(at++, card);
  }
  const auto& listing = library_.listingProblem();
  listingLine_->setText(listing ? qstr(*listing) : QString());
  listingLine_->setVisible(listing.has_value());
  // When the library could not list its folder, having no groups doesn't mean there are none, so
  // only the listing problem is shown.
  empty_->setVisible(library_.groups().empty() && !listing);
}

std::vector<StickerGroupCard*> StickerGroupsView::cards() const {
  std::vector<StickerGroupCard*> out;
  for (const auto& group : library_.groups())
    if (auto found = cards_.find(group.id()); found != cards_.end()) out.push_back(found->second);
  return out;
}

StickerGroupCard* StickerGroupsView::card(const std::string& group) const {
  auto found = cards_.find(group);
  return found == cards_.end() ? nullptr : found->second;
}

void StickerGroupsView::setProblem(const std::optional<std::string>& problem) {
  problem_ = problem;
  problemLine_->setText(problem ? qstr(*problem) : QString());
  problemLine_->setVisible(problem.has_value());
}

void StickerGroupsView::newGroup() { library_.newGroup("New group"); }

void StickerGroupsView::importZips() {
  QStringList files = (chooseFiles ? chooseFiles : systemFiles)("Zip archives (*.zip *.ZIP)");
  if (files.isEmpty()) return;
  setProblem(std::nullopt);
  // A refused pack doesn't stop the ones after it. The line ends up with the message of the last
  // pack that had one, and oversized pictures take precedence over that pack's own outcome.
  for (const auto& file : files) {
    std::string name = QFileInfo(file).fileName().toStdString();
    auto made = library_.importPack(file.toStdString());
    if (!made)
      setProblem(refusal(name, made.error()));
    else if (made->empty())
      setProblem("No pictures found in " + name + ".");
    if (auto large = tooLarge(library_)) setProblem(large);
  }
  shell::Sounds::play("peel", 0, 1);
}

void StickerGroupsView::askToDelete(const std::string& group) {
  // The answer is compared as a button index, so the order of the labels matters: 0 is Delete
  // Group, and every other answer leaves the group alone.
  size_t answer = zazez_.alert(
      {"Delete \"" + group + "\"?", "Stickers on your sheets stay.", {"Delete Group", "Cancel"}});
  if (answer == 0) library_.trashGroup(group);
}

web::Web& StickerGroupsView::web() {
  // Kept by the library, so downloads end in their take-in also after the window closed.
  if (auto* kept = library_.findChild<web::Web*>("stickerDownloads", Qt::FindDirectChildrenOnly))
    return *kept;
  // The link hosts are read once, when the reader is made; later calls reuse it with the hosts it
  // has. The library is its parent and deletes it.
  auto* reads = new web::Web(
      zazez_.defaults.textDictionary("linkHosts").value_or(std::map<std::string, std::string>{}), &library_);
  // findChild above looks for this name; without it every call would make another reader.
  reads->setObjectName("stickerDownloads");
  reads->fetchTimeoutMs = stickers::kFetchTimeoutMs;
  return *reads;
}

// --- a group's card ----------------------------------------------------------------------------------

StickerGroupCard::StickerGroupCard(StickerGroupsView& section, canvas::StickerLibrary& library,
                                   canvas::StickerGroup group, QWidget* parent)
    : QWidget(parent), section_(section), library_(library), group_(std::move(group)) {
  setAcceptDrops(true);
  auto* column = new QVBoxLayout(this);
  // Right and bottom are 3 wider than the other margins, which is the offset of the shadow drawn
  // in paintEvent.
  column->setContentsMargins(14, 14, 17, 17);
  column->setSpacing(10);

  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  nameField_ = new QLineEdit(qstr(group_.id()), this);
  nameField_->setObjectName("name");
  nameField_->setPlaceholderText("Group name");
  nameField_->setFrame(false);
  nameField_->setFont(rounded(17, QFont::Black, this));
  nameField_->setStyleSheet("QLineEdit { background: transparent; }");
  // editingFinished comes on Return and can come again when the focus leaves, so commitName must
  // cope with a name that has not changed.
  connect(nameField_, &QLineEdit::editingFinished, this, [this] { commitName(); });
  top->addWidget(nameField_, 1);
  count_ = text({}, 12, QFont::Bold, 0.5, this);
  count_->setObjectName("count");
  count_->setWordWrap(false);
  top->addWidget(count_);
  top->addStretch(0);
  fetchingLabel_ = text({}, 12, QFont::Bold, 0.6, this);
  fetchingLabel_->setObjectName("fetching");
  fetchingLabel_->setWordWrap(false);
  fetchingLabel_->hide();
  top->addWidget(fetchingLabel_);
  auto* pasteButton = new Pill("Paste", this);
  pasteButton->setToolTip("Paste pictures you copied, even several at once from a web page");
  auto* addButton = new Pill("Add pictures…", this);
  pasteButton->setSymbol("doc.on.clipboard");
  addButton->setSymbol("photo.badge.plus");
  auto* trash = new QToolButton(this);
  trash->setObjectName("trash");
  trash->setIcon(look::symbolIcon(QStringLiteral("trash")));
  trash->setIconSize(QSize(15, 15));
  trash->setAccessibleName("Delete group");
  trash->setAutoRaise(true);
  trash->setToolTip("Delete group");
  top->addWidget(pasteButton);
  top->addWidget(addButton);
  top->addWidget(trash);
  column->addLayout(top);
  connect(pasteButton, &QPushButton::clicked, this, [this] { paste(); });
  connect(addButton, &QPushButton::clicked, this, [this] { addPictures(); });
  connect(trash, &QToolButton::clicked, this, [this] {
    // The card goes with the group; the section asks once this click is over.
    QPointer<StickerGroupsView> section(&section_);
    std::string name = this->name();
    threads::post(&section_, [section, name] {
      if (section) section->askToDelete(name);
    });
  });

  grid_ = new StickerGrid(library_, this);
  grid_->onRemove = [this](const std::string& id) { library_.trash(id, name()); };
  column->addWidget(grid_);
  hint_ = text("Drop or paste pictures here, or use Add pictures.", 12, QFont::Medium, 0.6, this);
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setMinimumHeight(60);
  column->addWidget(hint_);
  setGroup(group_);
}

// Leaves the name field alone, so a library change doesn't overwrite what is being typed there.
void StickerGroupCard::setGroup(canvas::StickerGroup group) {
  group_ = std::move(group);
  count_->setText(QString::number(group_.stickers.size()));
  grid_->setStickers(group_.stickers);
  grid_->setVisible(!group_.stickers.empty());
  hint_->setVisible(group_.stickers.empty());
}

// Blank text and the present name are ignored, so leaving the field as it was makes no library
// call. A rename can lead through follow() to this card being taken out, so it comes last and
// nothing here uses the card after it.
void StickerGroupCard::commitName() {
  std::string typed = trimmedOfSpacesAndTabs(nameField_->text().toStdString());
  if (typed.empty() || typed == name()) return;
  library_.rename(name(), typed);
}

void StickerGroupCard::addPictures() {
  QStringList files = (StickerGroupsView::chooseFiles ? StickerGroupsView::chooseFiles : systemFiles)(
      "Pictures (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.tif *.tiff *.heic *.svg)");
  if (files.isEmpty()) return;
  section_.setProblem(std::nullopt);
  std::vector<canvas::StickerPicture> pictures;
  for (const auto& file : files)
    if (auto bytes = stickers::readRegularFile(file.toStdString()))
      pictures.push_back({QFileInfo(file).fileName().toStdString(), std::move(*bytes)});
  if (library_.add(pictures, name()) == 0) section_.setProblem(alreadyIn(name()));
  if (auto large = tooLarge(library_)) section_.setProblem(large);
  shell::Sounds::play("peel", 0, 1);
}

void StickerGroupCard::takeIn(const std::vector<std::string>& zips,
                              const std::vector<canvas::StickerPicture>& pictures) {
  section_.setProblem(takeInto(library_, name(), zips, pictures));
}

void StickerGroupCard::setFetching(int count) {
  fetching_ = count;
  fetchingLabel_->setText(QStringLiteral("Fetching %1…").arg(count));
  fetchingLabel_->setVisible(count > 0);
}

void StickerGroupCard::fetchThenTakeIn(std::vector<std::string> zips,
                                       std::vector<canvas::StickerPicture> pictures,
                                       const QList<QUrl>& urls) {
  if (urls.isEmpty()) return takeIn(zips, pictures);
  const int count = int(urls.size());
  // Several pastes can be downloading at once: with 3 and 2 addresses the label says 5, then 2
  // once the first has ended. The full count is subtracted at the end, however many pictures came.
  setFetching(fetching_ + count);
  // Card and section can both be destroyed during the downloads, so each is watched by a QPointer.
  // The group's name is copied for the same reason, as a deleted card can't be asked for it.
  QPointer<StickerGroupCard> card(this);
  QPointer<StickerGroupsView> section(&section_);
  canvas::StickerLibrary* library = &library_;
  std::string group = name();
  stickers::fetchPictures(
      section_.web(), urls,
      [card, section, library, group, count, zips = std::move(zips),
       pictures = std::move(pictures)](std::vector<canvas::StickerPicture> fetched) mutable {
        for (auto& picture : fetched) pictures.push_back(std::move(picture));
        if (card) {
          card->setFetching(card->fetching_ - count);
          card->takeIn(zips, pictures);
          return;
        }
        // Without the card the pictures still go to the library under the copied group name; the
        // outcome is shown only if the section is left.
        auto problem = takeInto(*library, group, zips, pictures);
        if (section) section->setProblem(problem);
      });
}

void StickerGroupCard::paste() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  // Goes the way of a paste without pictures, so the user gets a message instead of silence.
  if (!data) return takeIn({}, {});
  auto offered = stickers::pasted(*data);
  fetchThenTakeIn(std::move(offered.zips), std::move(offered.pictures), offered.web);
}

void StickerGroupCard::drop(const QMimeData& data) {
  auto offered = stickers::dropped(data);
  fetchThenTakeIn(std::move(offered.zips), std::move(offered.pictures), offered.web);
}

void StickerGroupCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The inset of 1.5 leaves room for half the widest pen, 2.6 / 2 = 1.3; right and bottom add 3
  // for the shadow.
  QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -4.5, -4.5);
  QPainterPath shape;
  shape.addRoundedRect(r, 14, 14);
  p.fillPath(shape.translated(3, 3), paper::tint(paper::ink, 0.18));
  p.fillPath(shape, QColor::fromRgbF(0.93f, 0.95f, 0.97f));
  QPen pen(paper::tint(paper::ink), dropping_ ? 2.6 : 1.6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  // Qt counts dashes in pen widths, so dividing by 2.6 gives dashes of 6 and gaps of 4.
  if (dropping_) pen.setDashPattern({6 / 2.6, 4 / 2.6});
  p.strokePath(shape, pen);
}

void StickerGroupCard::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  // Without acceptance Qt doesn't deliver the drop to this card. Only the offered formats are
  // tested; whether pictures are behind them shows in drop(), which may still find none.
  if (!data->hasUrls() && !data->hasImage() && !data->hasFormat("image/png") && !data->hasHtml()) return;
  event->acceptProposedAction();
  dropping_ = true;
  update();
}

void StickerGroupCard::dragLeaveEvent(QDragLeaveEvent*) {
  dropping_ = false;
  update();
}

void StickerGroupCard::dropEvent(QDropEvent* event) {
  // A drop comes without a leave event, so the dashed outline has to be ended here too.
  dropping_ = false;
  update();
  event->acceptProposedAction();
  drop(*event->mimeData());
}

}  // namespace settings::pages
