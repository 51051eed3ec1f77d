/*
 * Shows the workspace's sheets as a scrolling grid of tiles and turns clicks, menu picks and typed
 * names into calls on the controller. When the controller signals a change, refresh() compares a
 * new list with tiles_ and, if they differ, stores it and tells the model. The delegate then
 * paints straight from tiles_ and asks the preview cache for pictures, which come back later
 * through a signal that repaints the list. Renaming hangs on naming_: while it is set, one tile
 * has an editor open, and the code that ends a rename clears it before closing that editor. Rows
 * are valid only until the next refresh, so actions that last longer hold a sheet's id.
 */
#include "app/shell/SheetsBrowser.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <chrono>

#include "app/keys/OpenKey.h"
#include "app/look/Fonts.h"
#include "app/look/LookState.h"
#include "app/look/Pads.h"
#include "app/look/SheetBrowser.h"
#include "app/look/ToolArt.h"
#include "app/look/ZazezMenu.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/ZazezController.h"
#include "app/standins/StandIns.h"
#include "app/threads/Handoff.h"
#include "core/store/files.h"

namespace shell {

namespace {
// A preview is a small picture; a larger file is not read for one.
constexpr size_t kMostPreviewBytes = size_t(32) << 20;
}  // namespace

// --- previews --------------------------------------------------------------------------------

PreviewCache::PreviewCache(QObject* parent) : QObject(parent) { images_.setMaxCost(64 * 1024); }

// Called from painting, so it must not block. A null result means the picture is pending and
// arrived() will follow; the cache owns a returned pointer, which a later insert may evict, so use
// it at once and don't keep it.
const QImage* PreviewCache::find(const std::string& path) {
  QString key = QString::fromStdString(path);
  if (auto* known = images_.object(key)) return known;
  if (pending_.contains(key)) return nullptr;
  // Each repaint asks again for a missing picture; the entry in pending_ stops a second decode of
  // the same path until the first has been delivered.
  pending_.insert(key);
  threads::start(*QThreadPool::globalInstance(), [key, weak = QPointer<PreviewCache>(this)] {
    // A sheet folder's preview is outside input: a pipe or a link there reads as no picture.
    auto bytes = core::store::read_plain(key.toStdString(), kMostPreviewBytes);
    // The read result has two layers, one for failure and one for no content, so both are tested
    // before the double dereference. Either case ends as an empty array and then as a null image.
    QByteArray data = bytes && *bytes ? QByteArray::fromStdString(**bytes) : QByteArray();
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // Tiles are at most a few hundred points wide: a larger picture is read smaller.
    QSize size = reader.size();
    // The reader scales while decoding, so the size must be set before read(). A 1440 by 900
    // picture gets 900 * 720 / 1440 = 450 and is read at 720 by 450. If the size can't be told
    // from the header, the width is -1 and no scaling is set.
    if (size.width() > 720)
      reader.setScaledSize(size.scaled(720, size.height() * 720 / size.width(), Qt::KeepAspectRatio));
    QImage image = data.isEmpty() ? QImage() : reader.read();
    // The cache's members are touched only in this posted call, never on the worker. The weak
    // pointer is tested here because the cache may have been destroyed while the picture was being
    // decoded.
    threads::post(qApp, [weak, key, image = std::move(image)]() mutable {
      if (!weak) return;
      weak->pending_.remove(key);
      // Cost is in kilobytes against a limit of 65536: a 720 by 450 picture at 4 bytes a pixel
      // costs 1265, so about 51 of them fit. The floor of 1 gives null images a cost too.
      int cost = std::max<int>(1, static_cast<int>(image.sizeInBytes() / 1024));
      // A failed read is stored as a null image. find() then returns a pointer to it rather than
      // nullptr, so the file isn't read again at each repaint while the entry lasts.
      weak->images_.insert(key, new QImage(std::move(image)), cost);
      ++weak->decoded;
      Q_EMIT weak->arrived(key);
    });
  });
  return nullptr;
}

// --- the list --------------------------------------------------------------------------------

class TileModel : public QAbstractListModel {
 public:
  explicit TileModel(SheetsBrowser& browser) : QAbstractListModel(&browser), browser_(browser) {}
  // The list is flat: a valid parent is a tile, which has no children.
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(browser_.tiles().size());
  }
  // Only the tooltip goes through the model; the delegate reads everything else it paints from the
  // browser's tiles_. A sheet without a name gives an empty variant and so no tooltip.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::ToolTipRole) return {};
    const auto& tiles = browser_.tiles();
    if (index.row() >= static_cast<int>(tiles.size())) return {};
    const auto& name = tiles[static_cast<size_t>(index.row())].name;
    return name ? QVariant(QString::fromStdString(*name)) : QVariant();
  }
  // The rows live in the browser, which has already replaced them when this is called; the pair
  // only makes the view drop what it knew and count again.
  void reset() {
    beginResetModel();
    endResetModel();
  }
  // Unlike a reset, this leaves an open editor in place. The test avoids building an index for row
  // -1 when there are no tiles.
  void changedRows() {
    if (rowCount({}) > 0) Q_EMIT dataChanged(index(0), index(rowCount({}) - 1));
  }

 private:
  SheetsBrowser& browser_;
};

namespace {
constexpr double kPad = 22, kBrowserHeader = 28, kTileRowGap = 16, kColumnGap = 14;
}

class TileDelegate : public QStyledItemDelegate {
 public:
  TileDelegate(SheetsBrowser& browser, ZazezController& zazez)
      : QStyledItemDelegate(&browser), browser_(browser), zazez_(zazez) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& tiles = browser_.tiles_;
    size_t row = static_cast<size_t>(index.row());
    if (row >= tiles.size()) return;
    const auto& tile = tiles[row];
    const QImage* preview = tile.preview.empty() ? nullptr : browser_.previews_->find(tile.preview);
    // The insets take 7 from each side, 4 from the top and 12 from the bottom, which adds up to
    // the column gap of 14 and the row gap of 16 that layoutList() puts into the grid size.
    // updateEditorGeometry() repeats this sum and must stay equal, or the field drifts off the
    // painted name.
    QRectF cell = QRectF(option.rect).adjusted(kColumnGap / 2, 4, -kColumnGap / 2, -kTileRowGap + 4);
    // The last argument is false only for the tile being renamed, whose name is covered by the
    // field. An empty naming_ differs from every id, so otherwise it is true.
    look::drawTile(*p, cell, tile, row, tile.id == zazez_.sheets().current().id, preview,
                   browser_.naming_ != tile.id);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return browser_.list_->gridSize();
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText("Name");
    field->setAlignment(Qt::AlignCenter);
    field->setFont(look::fontFor(look::Face::chalkboard, 14, QFont::Normal, field));
    field->setStyleSheet(
        "QLineEdit { background: white; border: 1px solid rgba(31, 27, 24, 178); border-radius: 5px; }");
    // The view calls this through a const method, but an event filter has to be a non-const
    // object. The filter is how Enter, Escape and loss of focus reach the browser.
    field->installEventFilter(const_cast<TileDelegate*>(this));
    return field;
  }
  // Left empty on purpose, as is setModelData(): startRename() fills the field and commitRename()
  // reads it. The view can call this when rows are marked changed, and filling the field here
  // would overwrite what is being typed.
  void setEditorData(QWidget*, const QModelIndex&) const override {}
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex&) const override {
    QRectF cell = QRectF(option.rect).adjusted(kColumnGap / 2, 4, -kColumnGap / 2, -kTileRowGap + 4);
    editor->setGeometry(look::tileNameRect(cell, 1.5).adjusted(0, -3, 0, 3).toRect());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Escape) {
        browser_.cancelRename();
        return true;
      }
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        browser_.commitRename();
        return true;
      }
    }
    // Closing the editor can itself take the focus away. By then naming_ is empty, so the test
    // keeps the rename from being committed a second time, and after Escape from being committed
    // at all. Returning false lets the field handle the event as well.
    if (e->type() == QEvent::FocusOut && browser_.naming_) {
      browser_.commitRename();
      return false;
    }
    // Goes to QObject and passes over QStyledItemDelegate, whose own filter would commit and close
    // editors on Tab and focus changes by the view's rules instead of the browser's.
    return QObject::eventFilter(watched, e);
  }

 private:
  SheetsBrowser& browser_;
  ZazezController& zazez_;
};

// --- the browser -----------------------------------------------------------------------------

SheetsBrowser::SheetsBrowser(ZazezController& zazez, QWidget* panel)
    : QWidget(panel),
      zazez_(zazez),
      list_(new QListView(this)),
      model_(new TileModel(*this)),
      previews_(new PreviewCache(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // The model was built before tiles_ and kept only a reference. From this call on the view asks
  // for rows, which works because all members exist once the constructor's body runs.
  list_->setModel(model_);
  list_->setItemDelegate(new TileDelegate(*this, zazez));
  list_->setFlow(QListView::LeftToRight);
  list_->setWrapping(true);
  list_->setResizeMode(QListView::Adjust);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // layoutList() takes the bar's width off the room for the columns, so the bar is kept on and the
  // columns don't shift as the number of sheets changes.
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->viewport()->setAutoFillBackground(false);
  list_->setStyleSheet("QListView { background: transparent; }");
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { clickTile(i.row()); });
  connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
    auto i = list_->indexAt(at);
    if (i.isValid()) tileMenu(i.row(), list_->viewport()->mapToGlobal(at));
  });
  connect(previews_, &PreviewCache::arrived, list_->viewport(), [this] { list_->viewport()->update(); });
  // While hidden the browser lets changes pass, and tiles_ stays as it was until refresh() is next
  // called.
  connect(&zazez_, &ZazezController::changed, this, [this] {
    if (isVisible()) refresh();
  });
  setGeometry(panel->rect());
  refresh();
}

void SheetsBrowser::refresh() {
  auto shown =
      look::shownSheets(zazez_.sheets().list(), zazez_.sheets().current().id, zazez_.sheets().currentName(),
                        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  // These four fields decide whether anything changed. If they all match, the old tiles stay and
  // the model isn't touched, which spares the view a reset on every signal from the controller.
  bool same = shown.size() == tiles_.size() &&
              std::equal(shown.begin(), shown.end(), tiles_.begin(), [](const auto& a, const auto& b) {
                return a.id == b.id && a.name == b.name && a.modified == b.modified && a.preview == b.preview;
              });
  // A reset would throw away the open rename field along with the typed text, so while a name is
  // being edited the rows are only marked as changed.
  if (!same && !naming_) {
    tiles_ = std::move(shown);
    model_->reset();
  } else if (!same) {
    tiles_ = std::move(shown);
    model_->changedRows();
  }
  bool wide = zazez_.settings().sheetsExpanded;
  // A new list has an empty grid size, so the first call lays it out even when the setting equals
  // columnsWide_'s initial false.
  if (wide != columnsWide_ || list_->gridSize().isEmpty()) {
    columnsWide_ = wide;
    layoutList();
  }
  // Repaints even when the tiles are the same: the current sheet's mark, the workspace's name and
  // the size button depend on state that the comparison above doesn't cover.
  update();
  list_->viewport()->update();
}

// Turns the card's size into list and grid sizes. With a card 600 wide, 3 columns and a bar of 16,
// the list is 568 wide, 540 remain for the cells, and each cell is 180 wide with a tile of 166 in
// it.
void SheetsBrowser::layoutList() {
  auto size = look::browserSize(columnsWide_);
  double top = kPad + kBrowserHeader + 12;
  double height = size.height - 6 - kPad - top;
  list_->setGeometry(QRect(int(kPad - 6), int(top), int(size.width - 2 * (kPad - 6)), int(height)));
  double inner = list_->width() - 12 - list_->verticalScrollBar()->sizeHint().width();
  double cellW = std::max(10.0, inner / size.columns);
  double cellH = look::tileHeight(cellW - kColumnGap, 1.5, true) + kTileRowGap;
  // The width is rounded down so the columns still fit in one row, and the height up so no tile
  // loses its lower edge.
  list_->setGridSize(QSize(int(cellW), int(std::ceil(cellH))));
}

void SheetsBrowser::resizeEvent(QResizeEvent*) { layoutList(); }

// These three rectangles serve painting, clicks and tooltips alike, so moving one moves all three.
// At a width of 600 the new button spans 514 to 578 and the size button 476 to 506.
QRectF SheetsBrowser::workspaceLabel() const { return {kPad, kPad, 180, kBrowserHeader}; }
QRectF SheetsBrowser::newButton() const { return {width() - kPad - 64, kPad + 2, 64, kBrowserHeader - 4}; }
QRectF SheetsBrowser::sizeButton() const {
  return {newButton().left() - 8 - 30, kPad + 2, 30, kBrowserHeader - 4};
}

void SheetsBrowser::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  look::drawBrowserCard(p, width(), height());
  QColor ink = look::qcolour(look::inkColour);
  p.setPen(ink);
  std::string space = "Sheets";
  if (auto* folder = sheets::ZazezFolder::shared(); folder && folder->current())
    space = folder->current()->name;
  QFont heavy = look::fontFor(look::Face::rounded, 17, QFont::Black, this);
  p.setFont(heavy);
  QRectF label = workspaceLabel();
  // The 16 kept free holds the gap of 8 and the chevron's width of 8, so even a shortened name
  // leaves the chevron inside the label's clickable area.
  QString name =
      QFontMetricsF(heavy).elidedText(QString::fromStdString(space), Qt::ElideRight, label.width() - 16);
  p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, name);
  double chevronX = label.left() + QFontMetricsF(heavy).horizontalAdvance(name) + 8;
  p.setPen(QPen(look::qcolour(look::inkColour, 0.7), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(
      QPolygonF({QPointF(chevronX, label.center().y() - 2), QPointF(chevronX + 4, label.center().y() + 2),
                 QPointF(chevronX + 8, label.center().y() - 2)}));
  QFont small = look::fontFor(look::Face::rounded, 11, QFont::Bold, this);
  p.setFont(small);
  if (auto count = look::sheetCountText(zazez_.sheets().list().size(), zazez_.settings().sheetsExpanded)) {
    p.setPen(look::qcolour(look::inkColour, 0.7));
    p.drawText(QRectF(sizeButton().left() - 108, kPad, 100, kBrowserHeader),
               Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(*count));
  }
  QRectF size = sizeButton();
  p.setPen(QPen(ink, 1.5));
  p.setBrush(look::qcolour(look::creamColour));
  p.drawRoundedRect(size, 6, 6);
  // Two arrows pointing out while small, in while large.
  QPointF c = size.center();
  double d = zazez_.settings().sheetsExpanded ? -1 : 1;
  p.drawLine(c + QPointF(-2 * d, 2 * d), c + QPointF(-5 * d, 5 * d));
  p.drawLine(c + QPointF(2 * d, -2 * d), c + QPointF(5 * d, -5 * d));
  QRectF pill = newButton();
  p.setBrush(look::qcolour(look::mustardColour));
  p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
  p.setFont(small);
  p.drawText(pill, Qt::AlignCenter, "+ New");
  if (zazez_.sheets().list().empty()) {
    p.setFont(look::fontFor(look::Face::rounded, 13, QFont::Medium, this));
    p.setPen(look::qcolour(look::inkColour, 0.7));
    // One grid row plus 12 below the list's top, clear of a tile in the first row. The text is
    // painted behind the list and shows because the list has no background.
    double y = list_->geometry().top() + list_->gridSize().height() + 12;
    p.drawText(QRectF(kPad, y, width() - 2 * kPad, 60), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               look::kEmptyBrowserText);
  }
}

void SheetsBrowser::mousePressEvent(QMouseEvent* e) {
  QPointF at = e->position();
  if (newButton().contains(at)) {
    pressNew();
  } else if (sizeButton().contains(at)) {
    zazez_.toggleSheetsExpanded();
  } else if (workspaceLabel().contains(at)) {
    QMenu menu;
    look::fillWorkspaceMenu(menu, zazez_.look().zazez());
    menu.exec(e->globalPosition().toPoint());
  }
}

bool SheetsBrowser::event(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return QWidget::event(e);
  auto* help = static_cast<QHelpEvent*>(e);
  QString text;
  if (workspaceLabel().contains(help->pos()))
    text = QString::fromStdString(keyGlyphs("Workspace · click to switch · ⌃1–⌃9"));
  else if (sizeButton().contains(help->pos()))
    text = zazez_.settings().sheetsExpanded ? "Make smaller" : "Open out, to see more sheets";
  if (text.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(help->globalPos(), text, this);
  return true;
}

void SheetsBrowser::pressNew() { zazez_.newSheetFromCanvas(); }

void SheetsBrowser::clickTile(int row) {
  if (row < 0 || row >= static_cast<int>(tiles_.size())) return;
  // A copy, not a reference: opening a sheet can lead to refresh(), which replaces tiles_.
  auto id = tiles_[static_cast<size_t>(row)].id;
  if (naming_ == id) return;
  zazez_.openSheet(id);
}

void SheetsBrowser::tileMenu(int row, const QPoint& global) {
  if (row < 0 || row >= static_cast<int>(tiles_.size())) return;
  auto id = tiles_[static_cast<size_t>(row)].id;
  QMenu menu;
  for (const auto& item : look::tileMenu(zazez_.vaultLinkOn(), zazez_.historyOn())) {
    if (item.title.empty()) {
      menu.addSeparator();
      continue;
    }
    // Captures the id instead of the row, because events still run while the menu is open and
    // tiles_ may be replaced before an entry is chosen.
    menu.addAction(QString::fromStdString(item.title), [this, id, action = item.action] {
      using A = look::TileAction;
      switch (action) {
        case A::open:
          zazez_.openSheet(id);
          break;
        case A::rename:
          startRename(id);
          break;
        case A::duplicate:
          zazez_.duplicateSheet(id);
          break;
        case A::exportSheet:
          // Export works on the open sheet, so another one has to be opened first, and the panel
          // closes only once that has worked.
          if (id != zazez_.sheets().current().id) zazez_.openSheet(id);
          // The open sheet stays when its changes can't be saved; the hint says why.
          if (id != zazez_.sheets().current().id) break;
          zazez_.closeSheets(true);
          zazez_.showExport();
          break;
        case A::copyLink:
          zazez_.copyObsidianLink(id);
          break;
        case A::showFolder:
          zazez_.revealSheet(id);
          break;
        case A::history:
          zazez_.showVersionHistory(id);
          break;
        case A::bin:
          zazez_.deleteSheet(id);
          break;
      }
    });
  }
  menu.exec(global);
}

// Finds the field through the view by the row that naming_ has now. Null when nothing is being
// renamed, when the sheet has left tiles_ or when its row has no editor.
QLineEdit* SheetsBrowser::nameField() const {
  if (!naming_) return nullptr;
  for (size_t i = 0; i < tiles_.size(); ++i)
    if (tiles_[i].id == *naming_)
      return qobject_cast<QLineEdit*>(list_->indexWidget(model_->index(static_cast<int>(i))));
  return nullptr;
}

void SheetsBrowser::startRename(const sheets::Uuid& id) {
  // Ends an earlier rename first. That can refresh and reorder tiles_, so the row is looked up
  // only afterwards.
  if (naming_) commitRename();
  size_t row = 0;
  while (row < tiles_.size() && tiles_[row].id != id) ++row;
  if (row == tiles_.size()) return;
  // Set before the editor opens, since nameField() depends on it to find the field that the next
  // lines fill.
  naming_ = id;
  auto index = model_->index(static_cast<int>(row));
  list_->openPersistentEditor(index);
  list_->scrollTo(index);
  auto* field = nameField();
  if (field) field->setText(QString::fromStdString(tiles_[row].name.value_or("")));
  list_->viewport()->update();
  // Panels never take the keyboard; this one does until the naming ends.
  if (auto* handle = window()->windowHandle()) handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
  window()->activateWindow();
  // Focus is asked for on the next turn of the event loop, after the activation above has been
  // requested. The rename may have ended by then, so both the field and naming_ are tested again.
  QTimer::singleShot(0, this, [this, field = QPointer<QLineEdit>(field)] {
    if (field && naming_) field->setFocus();
  });
}

void SheetsBrowser::commitRename() {
  // Taking the id out first makes repeated calls harmless: a focus loss set off by the closing
  // editor finds nothing to commit. It also means nameField() would now return null, so the field
  // is looked up by the local id.
  auto id = std::exchange(naming_, std::nullopt);
  if (id) {
    auto* field = [&]() -> QLineEdit* {
      for (size_t i = 0; i < tiles_.size(); ++i)
        if (tiles_[i].id == *id)
          return qobject_cast<QLineEdit*>(list_->indexWidget(model_->index(static_cast<int>(i))));
      return nullptr;
    }();
    // The text has to be read before the editor is closed, as closing disposes of the field.
    std::string typed = field ? field->text().toStdString() : std::string();
    for (size_t i = 0; i < tiles_.size(); ++i)
      if (tiles_[i].id == *id) list_->closePersistentEditor(model_->index(static_cast<int>(i)));
    zazez_.renameSheet(*id, typed);
  }
  // From here on it also runs when no name was being edited; cancelRename() relies on that to give
  // the keyboard back and refresh.
  if (auto* handle = window()->windowHandle()) handle->setFlag(Qt::WindowDoesNotAcceptFocus, true);
  refresh();
  if (zazez_.slider().isOpen() && zazez_.state().tool()) zazez_.focusKeyPanel();
}

void SheetsBrowser::cancelRename() {
  if (!naming_) return;
  auto id = std::exchange(naming_, std::nullopt);
  for (size_t i = 0; i < tiles_.size(); ++i)
    if (tiles_[i].id == *id) list_->closePersistentEditor(model_->index(static_cast<int>(i)));
  // With naming_ already empty this skips renameSheet() and does only the closing steps, so the
  // typed text is dropped.
  commitRename();
}

}  // namespace shell
