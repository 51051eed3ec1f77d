/*
 * Shows the search model as a field, a scope button, a result list and a hand-painted box around
 * them. User input goes into the model, whose changed signal runs refresh, and refresh brings the
 * widgets, their geometry and the scroll position into line. The box is painted separately by
 * paintBox, which repeats the measurements used by relayout and boxHeight, so a change to one of
 * these usually needs the others changed too. The shown fields remember what refresh last acted
 * on, so that focus, scrolling and restyling happen only on a real change.
 */
#include "app/search/SearchView.h"

#include <QAbstractListModel>
#include <QActionGroup>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>

#include "app/keys/OpenKey.h"
#include "app/look/Fonts.h"
#include "app/look/PanelText.h"
#include "app/look/Paper.h"
#include "app/look/RowHighlight.h"
#include "app/look/SchoolCase.h"
#include "app/look/ZazezMenu.h"
#include "app/search/SearchRow.h"
#include "app/sheets/ZazezFolder.h"
#include "app/symbols/Symbols.h"

namespace search {
// Named rather than anonymous: the class below keeps these as fields, which GCC warns about
// when this file is compiled inside a unity batch.
namespace result_parts {

constexpr double kBoxLeft = (SearchView::kWidth - SearchView::kBoxWidth) / 2;
constexpr double kFieldRow = 56;    // 12 above and below the field
constexpr double kEmptyState = 92;  // 24 above and below two lines
constexpr double kFooter = 32;      // 8 above and below one line
constexpr int kShownRows = 7;

QString glyphs(const char* hint) { return QString::fromStdString(shell::keyGlyphs(hint)); }

std::vector<sheets::Workspace> workspaceList() {
  auto* folder = sheets::ZazezFolder::shared();
  return folder ? folder->list() : std::vector<sheets::Workspace>{};
}

// A flat list that supplies only the number of rows. data stays empty because RowDelegate takes
// each entry straight from the search model by its row number.
class Rows : public QAbstractListModel {
 public:
  explicit Rows(SearchModel& model) : model_(model) {}
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(model_.results().size());
  }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  void reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  SearchModel& model_;
};

// Paints the visible rows only; the list asks for no others.
class RowDelegate : public QStyledItemDelegate {
 public:
  RowDelegate(SearchModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    size_t i = size_t(index.row());
    // The list learns of new results only through refill, so a row number can briefly lie past the
    // end of a shorter result list.
    if (i >= model_.results().size()) return;
    const Entry& entry = model_.results()[i];
    RowState state;
    state.highlighted = index.row() == model_.highlighted();
    state.showsWorkspace = !(model_.scope() == Scope::here());
    state.copied = model_.copied() == entry.id();
    if (entry.thumbnail) state.thumbnail = model_.thumbnail(*entry.thumbnail);
    drawRow(*p, QRectF(option.rect), entry, Query::of(model_.typed()), state);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // The width, 648 - 12 = 636, matches the one relayout gives the list.
    return QSize(int(SearchView::kBoxWidth) - 12, int(kRowHeight));
  }

 private:
  SearchModel& model_;
};

}  // namespace result_parts
using namespace result_parts;

class ResultList : public QListView {
 public:
  ResultList(SearchModel& model, QWidget* parent) : QListView(parent), model_(model), rows_(model) {
    setModel(&rows_);
    // A view does not take ownership of its delegate, so the parent passed here is what deletes
    // it.
    setItemDelegate(new RowDelegate(model, this));
    // Without tracking, move events arrive only while a button is held, and hovering would not
    // move the highlight.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setSpacing(0);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The highlighted row belongs to the model, so the view's own selection is off. It also takes
    // no focus, which leaves the keyboard with the field while rows are clicked.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setViewportMargins(0, 0, 0, 0);
    setStyleSheet(
        QStringLiteral("QListView { background: transparent; } QListView::item { margin-bottom: 2px; }"));
    viewport()->setAutoFillBackground(false);
  }
  void refill() { rows_.reset(); }
  std::function<void(const Entry&)> onOpen;

 protected:
  void mouseMoveEvent(QMouseEvent* e) override {
    QModelIndex at = indexAt(e->position().toPoint());
    // Over empty space the last highlight stays, so there is still a row marked when the pointer
    // leaves the rows.
    if (at.isValid()) model_.setHighlighted(at.row());
    QListView::mouseMoveEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QModelIndex at = indexAt(e->position().toPoint());
    // Opens on release of the left button, for the row under the pointer at that moment. The row
    // is checked against the current results before it is used as an index.
    if (e->button() == Qt::LeftButton && at.isValid() && size_t(at.row()) < model_.results().size() && onOpen)
      onOpen(model_.results()[size_t(at.row())]);
  }

 private:
  SearchModel& model_;
  Rows rows_;
};

SearchView::SearchView(SearchModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setAttribute(Qt::WA_TranslucentBackground);
  resize(int(kWidth), int(kHeight));
  field_ = look::panelSearchField(this);
  field_->setPlaceholderText(QStringLiteral("Search notes, quotes, papers, links…"));
  // textEdited fires for the user's edits but not for setText, so refresh can write the model's
  // text into the field without sending it back to the model.
  connect(field_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.setTyped(text.toStdString()); });

  menu_ = new QMenu(this);
  // Filled at each opening, so the menu follows the current workspaces and scope.
  connect(menu_, &QMenu::aboutToShow, this, [this] { fillMenu(); });
  scopeButton_ = new QToolButton(this);
  scopeButton_->setMenu(menu_);
  scopeButton_->setPopupMode(QToolButton::InstantPopup);
  scopeButton_->setToolTip(
      QStringLiteral("Where to look · Tab switches between this workspace and all of them"));
  scopeButton_->setFont(look::fontFor(look::Face::rounded, 12, QFont::Bold, this));
  scopeButton_->setFocusPolicy(Qt::NoFocus);
  // The chevrons after the scope's name, in ink at 70%.
  QPixmap chevrons(QSize(20, 20));
  // At ratio 2 the 20 × 20 pixels measure 10 × 10 points, the size drawn into below and set as the
  // icon size.
  chevrons.setDevicePixelRatio(2);
  chevrons.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is made into an icon.
    QPainter p(&chevrons);
    p.setRenderHint(QPainter::Antialiasing);
    look::drawSymbol(
        p, {"chevron.up.chevron.down", QRectF(0, 0, 10, 10), look::qcolour(look::paper::ink, 0.7), 2.8});
  }
  scopeButton_->setIcon(QIcon(chevrons));
  scopeButton_->setIconSize(QSize(10, 10));
  scopeButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Right to left only to put the chevrons after the name; the menu reads as ever.
  scopeButton_->setLayoutDirection(Qt::RightToLeft);
  menu_->setLayoutDirection(Qt::LeftToRight);

  results_ = new ResultList(model_, this);
  results_->onOpen = [this](const Entry& entry) {
    // Looked up at the time of the click, so the owner may set its handler after construction.
    if (onOpen) onOpen(entry);
  };
  connect(&model_, &SearchModel::changed, this, [this] { refresh(); });
  // Needs all the child widgets in place. shownHere_ is still empty, so this first run always sets
  // the button's style sheet.
  refresh();
}

SearchView::~SearchView() = default;

// Defined here because ResultList is only declared in the header, where it could not be converted
// to its base class.
QListView* SearchView::list() const { return results_; }

bool SearchView::menuOpen() const { return menu_->isVisible(); }

// Tabs and Unicode spaces alone count as nothing typed, so a field holding only blanks shows no
// list, message or footer.
bool SearchView::typedSomething() const {
  QString typed = QString::fromStdString(model_.typed());
  for (QChar c : typed)
    if (c != u'\t' && c.category() != QChar::Separator_Space) return true;
  return false;
}

// 60 for each shown row plus 6 above and 6 below: 3 rows give 192, and 7 or more give 432.
// relayout takes the 12 off again for the list itself.
double SearchView::listHeight(size_t rows) { return double(std::min<size_t>(rows, kShownRows)) * 60 + 12; }

QString SearchView::countText(size_t results) {
  return QString::number(results) + (results == SearchModel::kLimit ? QStringLiteral("+") : QString()) +
         QStringLiteral(" found");
}

QString SearchView::scopeName(const Scope& scope) {
  switch (scope.kind) {
    case Scope::Kind::here:
      return QStringLiteral("This Workspace");
    case Scope::Kind::all:
      return QStringLiteral("All Workspaces");
    case Scope::Kind::workspace:
      for (const auto& w : workspaceList())
        if (w.id == scope.workspace) return QString::fromStdString(w.name);
      // Reached when the id is no longer in the list, or when there is no shared folder to ask.
      return QStringLiteral("Workspace");
  }
  return {};
}

// Field row, then a divider of 1, the list or message, and the footer. Seven rows give 56 + 1 +
// 432 + 32 = 521, within the view's 540; no results give 181.
double SearchView::boxHeight() const {
  double h = kFieldRow;
  if (!typedSomething()) return h;
  h += 1;
  h += model_.results().empty() ? kEmptyState : listHeight(model_.results().size());
  return h + kFooter;
}

void SearchView::fillMenu() {
  menu_->clear();
  auto list = workspaceList();
  // An action group is exclusive by default, so one scope is ticked at a time.
  auto* group = new QActionGroup(menu_);
  auto item = [&](const QString& title, const Scope& scope) {
    QAction* a = menu_->addAction(title);
    a->setCheckable(true);
    a->setChecked(model_.scope() == scope);
    group->addAction(a);
    // The scope is captured by value because the action outlives this call and the argument passed
    // to it.
    connect(a, &QAction::triggered, this, [this, scope] { model_.setScope(scope); });
  };
  menu_->addSection(QStringLiteral("Look in"));
  auto* folder = sheets::ZazezFolder::shared();
  auto current = folder ? folder->current() : std::nullopt;
  item(current ? QStringLiteral("This Workspace (") + look::menuText(current->name) + QStringLiteral(")")
               : QStringLiteral("This Workspace"),
       Scope::here());
  // With fewer than two workspaces the wider choices would add nothing to the first item.
  if (list.size() < 2) return;
  item(QStringLiteral("All Workspaces"), Scope::all());
  menu_->addSection(QStringLiteral("Just One"));
  for (const auto& w : list) item(look::menuText(w.name), Scope::of(w.id));
}

void SearchView::relayout() {
  double top = 12;
  QSize pill = scopeButton_->sizeHint();
  double pillWidth = pill.width() + 4;
  double right = kBoxLeft + kBoxWidth - 16;
  // The 28-high button is centred in the 56-high row: 12 + (56 - 24 - 28) / 2 = 14 from the top.
  scopeButton_->setGeometry(int(right - pillWidth), int(top + (kFieldRow - 24 - 28) / 2), int(pillWidth), 28);
  // Side margin 16, magnifying glass 18 and gap 10, as drawn in paintBox.
  double fieldLeft = kBoxLeft + 16 + 18 + 10;
  // While loading, the field gives up 26 for the arc that paintBox draws between it and the
  // button.
  double fieldRight = right - pillWidth - 10 - (model_.loading() ? 26 : 0);
  field_->setGeometry(int(fieldLeft), int(top), int(fieldRight - fieldLeft), int(kFieldRow - 24));
  bool showsList = typedSomething() && !model_.results().empty();
  results_->setVisible(showsList);
  if (showsList)
    results_->setGeometry(int(kBoxLeft + 6), int(kFieldRow + 1 + 6), int(kBoxWidth - 12),
                          int(listHeight(model_.results().size()) - 12));
}

void SearchView::refresh() {
  QString typed = QString::fromStdString(model_.typed());
  // setText moves the cursor to the end, so it is skipped when the text already agrees; otherwise
  // typing in the middle would lose its place.
  if (field_->text() != typed) field_->setText(typed);
  bool here = model_.scope() == Scope::here();
  // A style sheet restyles the button each time it is set, far more than a refresh costs otherwise.
  if (here != shownHere_) {
    shownHere_ = here;
    QString amber = here ? QStringLiteral("transparent") : QStringLiteral("rgba(233,169,28,140)");
    scopeButton_->setStyleSheet(
        QStringLiteral("QToolButton { border: 1.2px solid rgba(31,27,24,178); border-radius: "
                       "14px; padding: 0 12px; color: rgb(31,27,24); background: %1; }"
                       " QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(amber));
  }
  // Set before relayout, which sizes the button from its text and gives the field what is left.
  scopeButton_->setText(look::menuText(scopeName(model_.scope()).toStdString()));
  results_->refill();
  relayout();
  // Focus is taken once per opening, not at every change of the model.
  if (model_.opened() != shownOpened_) {
    shownOpened_ = model_.opened();
    field_->setFocus(Qt::OtherFocusReason);
  }
  // Scrolling only when the highlight moves lets the user scroll away without the next refresh
  // pulling the list back.
  if (model_.highlighted() != shownHighlight_) {
    shownHighlight_ = model_.highlighted();
    // The index is invalid when the highlight lies outside the rows, as with no results.
    if (auto index = results_->model()->index(model_.highlighted(), 0); index.isValid())
      results_->scrollTo(index, QAbstractItemView::EnsureVisible);
  }
  results_->viewport()->update();
  update();
  // This class has no paintEvent of its own, so a parent that calls paintBox must be repainted for
  // the box to follow.
  if (parentWidget()) parentWidget()->update();
}

void SearchView::paintBox(QPainter& p) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QRectF box(kBoxLeft, 0, kBoxWidth, boxHeight());
  // The inset leaves 1 on each side for half the 2-wide outline, and 3 more at the right and
  // bottom for the shadow, which is filled first so the page covers it.
  QPainterPath shape =
      look::lumpyPath(look::LumpyRect{{18, 18, 18, 18}, 1.2, 31}, box.adjusted(1, 1, -4, -4));
  p.fillPath(shape.translated(3, 3), look::qcolour(look::paper::ink, 0.22));
  p.fillPath(shape, look::qcolour(look::paper::page));
  p.setPen(QPen(look::qcolour(look::paper::ink), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.drawPath(shape);

  QColor ink = look::qcolour(look::paper::ink), soft = look::qcolour(look::paper::ink, 0.7);
  // The magnifying glass before the field.
  p.setFont(look::systemFont(18, QFont::Bold, p.device()));
  p.setPen(QPen(ink, 2.4));
  QRectF glass(kBoxLeft + 16, kFieldRow / 2 - 9, 18, 18);
  p.drawEllipse(QRectF(glass.left() + 1, glass.top() + 1, 11, 11));
  p.drawLine(QPointF(glass.left() + 10.5, glass.top() + 10.5),
             QPointF(glass.right() - 1, glass.bottom() - 1));
  if (model_.loading()) {
    p.setPen(QPen(soft, 2));
    // Uses the width relayout gave the button. The arc starts 6 after the field's end and finishes
    // 14 before the button.
    double x = kBoxLeft + kBoxWidth - 16 - (scopeButton_->width()) - 10 - 20;
    // Angles are in sixteenths of a degree: from the top, counter-clockwise through 270, leaving
    // the upper right quarter open.
    p.drawArc(QRectF(x, kFieldRow / 2 - 8, 16, 16), 90 * 16, 270 * 16);
  }
  if (typedSomething()) {
    double y = kFieldRow;
    p.fillRect(QRectF(kBoxLeft + 2, y, kBoxWidth - 6, 1), look::qcolour(look::paper::ink, 0.25));
    y += 1;
    if (model_.results().empty()) {
      QFont title = look::fontFor(look::Face::rounded, 13, QFont::Black, p.device());
      p.setFont(title);
      p.setPen(ink);
      p.drawText(QRectF(kBoxLeft, y + 24, kBoxWidth, 18), Qt::AlignCenter,
                 model_.loading() ? QStringLiteral("Looking…") : QStringLiteral("Nothing found"));
      if (!model_.loading()) {
        bool several = workspaceList().size() >= 2;
        QString hint = QStringLiteral("author:  site:  kind:quote  2017  \"exact words\"");
        // The Tab hint appears only when there is a second workspace to search and the scope is
        // still this one.
        if (several && model_.scope() == Scope::here())
          hint = QStringLiteral("Tab looks in all workspaces · ") + hint;
        p.setFont(look::fontFor(look::Face::rounded, 11, QFont::Medium, p.device()));
        p.setPen(soft);
        p.drawText(QRectF(kBoxLeft, y + 24 + 18 + 6, kBoxWidth, 16), Qt::AlignCenter, hint);
      }
      // y must advance by the same heights boxHeight adds up, or the footer would leave the bottom
      // of the box.
      y += kEmptyState;
    } else {
      y += listHeight(model_.results().size());
    }
    QFont footer = look::fontFor(look::Face::rounded, 11, QFont::Bold, p.device());
    p.setFont(footer);
    p.setPen(soft);
    QRectF line(kBoxLeft + 16, y + 8, kBoxWidth - 32, kFooter - 16);
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, countText(model_.results().size()));
    p.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
               glyphs("↩ go to it") + QStringLiteral("   ") + glyphs("⌘C copy citation") +
                   QStringLiteral("   ") + QStringLiteral("esc close"));
  }
  p.restore();
}

}  // namespace search
