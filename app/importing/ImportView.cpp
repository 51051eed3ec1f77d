/*
 * Turns the import model into pixels and pointer positions back into rows and places. After a
 * model change the view needs `refresh`, which syncs the field, limits the scroll and asks for a
 * repaint; `paintEvent` then reads the model afresh. Painting and hit-testing share `listRect`,
 * `rowRect`, `switchRect` and `paperclipRect`, so a click lands on what is drawn. The card's
 * height follows the model inside a widget of fixed size, and `cardHeight` has to take the same
 * branches as `paintEvent`. Scrolling is the view's own state, in points from the top of the list.
 */
#include "app/importing/ImportView.h"

#include <QDateTime>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>

#include "app/keys/OpenKey.h"
#include "app/look/Fonts.h"
#include "app/look/PanelText.h"
#include "app/look/Paper.h"
#include "app/look/RowHighlight.h"
#include "app/look/SchoolCase.h"
#include "app/look/ToolArt.h"
#include "app/sheetdrawing/CardArt.h"
#include "app/zotero/Connector.h"
#include "service/vault.h"
#include "service/zotero.h"

namespace importing {
namespace {

// (620 - 608) / 2 leaves 6 points on either side of the card.
constexpr double kCardLeft = (ImportView::kWidth - ImportView::kCardWidth) / 2;
constexpr double kSearchLine = 56;  // 12 above and below the field
constexpr double kHintLine = 32;    // 8 above and below one line
// Seven rows make the tallest list card 56 + 1 + 404 + 32 = 493 points, which still fits the
// widget's 520. Raising this to eight would give 549 and cut the hint line off.
constexpr int kShownRows = 7;

// Skips only parts that are nullopt, so callers turn text they want left out into nullopt, not an
// empty string. {"A", nullopt, "B"} gives "A · B".
std::string joined(const std::vector<std::optional<std::string>>& parts) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    if (!part) continue;
    out += (first ? "" : " · ") + *part;
    first = false;
  }
  return out;
}

std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Drops the folders and the last extension: "work/plan.v2.md" gives "plan.v2". A dot at the start
// is part of the name, so ".notes" stays whole.
std::string fileName(const std::string& path) {
  auto slash = path.rfind('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

QFont titleFont(TitleFace face, const QPaintDevice* device) {
  switch (face) {
    case TitleFace::handBold:
      return look::paper::font(look::paper::handBoldFont, device);
    case TitleFace::serifItalic:
      return look::paper::font(look::paper::serifItalicFont, device);
    case TitleFace::serifBold:
      break;
  }
  // serifBold breaks out of the switch to here, so the function returns a font for any value.
  return look::paper::font(look::paper::serifBoldFont, device);
}

// One line of marked text, cut where the rectangle ends.
void drawMarked(QPainter& p, const QRectF& rect, const std::string& text, const QFont& font,
                const std::vector<std::string>& words) {
  // The layout is given the painter's device so that the text is measured for the surface it is
  // drawn on.
  QTextLayout layout(QString::fromStdString(text), font, p.device());
  layout.setFormats(look::markedFormats(markedRanges(text, words)));
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  // The line is made far wider than any row, so the text is neither wrapped nor shortened; the
  // clip below does the cutting.
  if (line.isValid()) line.setLineWidth(1e6);
  layout.endLayout();
  p.save();
  // Intersecting keeps the list's own clip from `paintEvent`. Replacing it would let a
  // half-scrolled row draw its text over the search line or the hints.
  p.setClipRect(rect, Qt::IntersectClip);
  // This holds the full line height, not the font's ascent; half of it centres the line in the
  // rectangle.
  double ascent = line.isValid() ? line.height() : 0;
  layout.draw(&p, QPointF(rect.left(), rect.center().y() - ascent / 2));
  p.restore();
}

// Fits the largest centred square into the rectangle, so a 24 by 20 slot gives a 20 by 20 icon. An
// unknown symbol with no icon draws nothing. The opacity replaces the painter's current one until
// the restore.
void drawSymbol(QPainter& p, const QRectF& rect, const std::string& symbol, double opacity = 1) {
  QIcon icon = cards::CardArt::symbolIcon(QString::fromStdString(symbol));
  if (icon.isNull()) return;
  p.save();
  p.setOpacity(opacity);
  double side = std::min(rect.width(), rect.height());
  QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
  icon.paint(&p, square.toAlignedRect());
  p.restore();
}

QString glyphs(const std::string& hint) { return QString::fromStdString(shell::keyGlyphs(hint)); }

}  // namespace

// Used both to draw the clip and to find the pointer over it. A row whose right edge is at 608 has
// its clip from 582 to 596.
QRectF paperclipRect(const QRectF& row) { return {row.right() - 12 - 14, row.center().y() - 7, 14, 14}; }

// Picks the texts by the kind of item the variant holds. The last branch uses `std::get`, which
// throws for anything but Highlights, so a new kind of item needs its own branch before it.
RowTexts rowTexts(const Item& item, const std::map<std::string, std::string>& matched) {
  RowTexts r;
  if (auto* z = std::get_if<zotero::Item>(&item)) {
    r.symbol = zotero::symbolOf(z->kind);
    r.title = z->title;
    r.face = TitleFace::serifBold;
    // Without an item line, the title stands in as the detail too.
    auto line = service::zotero_item_line(*z);
    r.detail = line ? *line : z->title;
    if (z->record) {
      const auto* kind = zotero::kind(z->kind);
      r.tooltip = kind ? kind->name : z->kind;
    }
    r.paperclip = z->has_children;
  } else if (auto* n = std::get_if<vaults::Note>(&item)) {
    r.symbol = "diamond";
    r.title = fileName(n->path);
    r.face = TitleFace::handBold;
    std::optional<std::string> tags;
    // At most four tags are shown, joined as "#a #b #c #d"; a note without tags leaves `tags`
    // unset, so no separator appears for it.
    for (size_t i = 0; i < std::min<size_t>(4, n->tags.size()); ++i)
      tags = (tags ? *tags + " " : std::string()) + "#" + n->tags[i];
    std::optional<std::string> shown;
    if (auto it = matched.find(itemID(item)); it != matched.end())
      shown = it->second;
    else
      shown = nonEmpty(oneLine(service::read_vault_note(n->body, r.title, 360)));
    // Matched text may be empty as well; unset, it leaves no trailing separator in the detail.
    if (shown && shown->empty()) shown.reset();
    r.detail = joined({n->vaultName, vaults::noteFolder(*n), tags, shown});
  } else if (auto* s = std::get_if<cards::SheetCards::Ref>(&item)) {
    r.symbol = "rectangle.stack";
    // The count is passed on as seconds, so `created` has to be a time that ticks in seconds.
    double created = double(s->created.time_since_epoch().count());
    // The offset is the one in force when the sheet was created, not today's, so a sheet made in
    // summer keeps its summer hour when seen in winter.
    int32_t zone = QDateTime::fromSecsSinceEpoch(qint64(created)).offsetFromUtc();
    r.title = service::sheet_title(s->name, created, zone);
    r.face = TitleFace::handBold;
    r.detail = joined({s->workspaceName, cards::SheetCards::editedText(s->modified)});
  } else if (auto* h = std::get_if<Highlight>(&item)) {
    const std::string& category = h->source.category;
    r.symbol = category == "books"      ? "book.closed"
               : category == "podcasts" ? "dot.radiowaves.left.and.right"
               : category == "tweets"   ? "bubble.left.and.bubble.right"
                                        : "doc.text";
    // Line breaks become spaces because a row draws the title as a single line.
    r.title = oneLine(h->highlight.text);
    r.face = TitleFace::serifItalic;
    std::optional<std::string> note;
    if (h->highlight.note) note = "✎ " + oneLine(*h->highlight.note);
    r.detail =
        joined({h->source.title, h->source.author, service::readwise_via_name(h->source).value_or("Readwise"),
                service::locator(h->highlight).value_or(""), note});
  } else {
    const auto& all = std::get<Highlights>(item);
    r.symbol = "square.stack.3d.up";
    r.title = all.source.title;
    r.face = TitleFace::serifBold;
    std::string count = std::to_string(all.count) + " highlight" + (all.count == 1 ? "" : "s") +
                        " · ↩ puts them all on, as a group";
    r.detail =
        joined({all.source.author, service::readwise_via_name(all.source).value_or("Readwise"), count});
  }
  return r;
}

void drawRow(QPainter& p, const QRectF& rect, const Item& item, bool highlighted,
             const std::vector<std::string>& words, const std::map<std::string, std::string>& matched) {
  // The texts are worked out anew at each drawing, so nothing has to be invalidated when the item
  // changes.
  RowTexts texts = rowTexts(item, matched);
  // The row's contents are drawn through the painter handed to the callback, so use `q` inside it
  // and not `p`.
  look::rowHighlight(p, rect, highlighted, [&](QPainter& q) {
    q.save();
    q.setRenderHint(QPainter::Antialiasing);
    q.setRenderHint(QPainter::TextAntialiasing);
    double x = rect.left() + 12, right = rect.right() - 12;
    drawSymbol(q, QRectF(x, rect.center().y() - 10, 24, 20), texts.symbol);
    x += 24 + 10;
    if (texts.paperclip) {
      drawSymbol(q, paperclipRect(rect), "paperclip", 0.4);
      // Both texts give up the clip's 14 points and a gap of 10, so they are cut before they reach
      // it.
      right -= 14 + 10;
    }
    q.setPen(look::qcolour(look::paper::ink));
    QFont title = titleFont(texts.face, q.device());
    QFont detail = look::paper::font(look::paper::captionFont, q.device());
    // Title 18, gap 3 and detail 14 make a block of 35, centred on the row. In a row from 0 to 54
    // the title starts at 9.5 and the detail at 30.5.
    double top = rect.center().y() - (18 + 3 + 14) / 2.0;
    drawMarked(q, QRectF(x, top, right - x, 18), texts.title, title, words);
    q.setOpacity(0.7);
    drawMarked(q, QRectF(x, top + 21, right - x, 14), texts.detail, detail, words);
    q.restore();
  });
}

// --- the panel -------------------------------------------------------------------------------------

ImportView::ImportView(ImportModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  // The card is usually shorter than the widget and has rounded corners; what lies outside it must
  // show through.
  setAttribute(Qt::WA_TranslucentBackground);
  // Without tracking, Qt sends move events only while a button is held, and rows would not light
  // up under the pointer.
  setMouseTracking(true);
  resize(int(kWidth), int(kHeight));
  field_ = look::panelSearchField(this);
  // `textEdited` fires for the user's typing but not for `setText`, so the text `refresh` writes
  // into the field does not come back to the model as typing.
  connect(field_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.setTyped(text.toStdString()); });
  // `textChanged` also covers text set by `refresh`, which the signal above leaves out.
  connect(field_, &QLineEdit::textChanged, this, [this] { look::fitPlaceholder(*field_); });
  refresh();
}

ImportView::~ImportView() = default;

std::string ImportView::symbolOf(Source source) {
  switch (source) {
    case Source::zotero:
      return "books.vertical";
    case Source::obsidian:
      return "diamond";
    case Source::readwise:
      return "highlighter";
    case Source::sheets:
      return "rectangle.stack";
  }
  return {};
}

std::string ImportView::placeholderOf(Source source) {
  switch (source) {
    case Source::zotero:
      return "Find in Zotero: title, author, year…";
    case Source::obsidian:
      return "Find in Obsidian: note, tag, folder, words…";
    case Source::readwise:
      return "Find a highlight: its words, book, author…";
    case Source::sheets:
      return "Find a sheet: its name or workspace…";
  }
  return {};
}

std::string ImportView::hintOf(Source source) {
  switch (source) {
    case Source::zotero:
      return "Try a word from the title, an author's surname, or a year";
    case Source::readwise:
      return "Try a word from the highlight, its book, or its author";
    default:
      return "Try a word from the note's name, a tag, or something it says";
  }
}

// The 12 is 6 points of padding above and below the rows. Three rows take 3 * 56 + 12 = 180; seven
// or more take 404.
double ImportView::listHeight(size_t rows) {
  return double(std::min<size_t>(rows, kShownRows)) * kRowStep + 12;
}

// The first line that applies wins: a Readwise notice while Readwise is the place, then the
// running fetch whatever the place, then the number found for typed text, and last the order of
// the untyped list.
QString ImportView::status() const {
  if (model_.source() == Source::readwise && model_.notice()) return QString::fromStdString(*model_.notice());
  if (auto n = model_.fetched()) return QStringLiteral("Fetching your highlights · ") + QString::number(*n);
  if (!model_.typed().empty()) return QString::number(model_.results().size()) + QStringLiteral(" found");
  switch (model_.source()) {
    case Source::zotero:
      return QStringLiteral("Latest added");
    case Source::readwise:
      return QStringLiteral("Latest highlighted");
    default:
      return QStringLiteral("Latest changed");
  }
}

std::vector<QString> ImportView::hints() const {
  Source source = model_.source();
  std::vector<QString> out{glyphs("↩ put on the sheet")};
  out.push_back(source == Source::sheets ? glyphs("⌥↩ open it")
                                         : glyphs("⌥↩ open in " + displayName(source)));
  // Tab's hint names the place after the current one among those shown, so it changes with both.
  out.push_back(QStringLiteral("⇥ ") +
                QString::fromStdString(displayName(nextSource(model_.shown(), source))));
  out.push_back(QStringLiteral("esc close"));
  return out;
}

namespace {
// 88 points with a detail line and 66 without. The card's height and the `message` painter both
// rely on it; change them together.
double messageHeight(bool detail) { return 24 + 18 + (detail ? 6 + 16 : 0) + 24; }
}  // namespace

// Trouble comes before results, and results before the loading or nothing-found message, as in
// `paintEvent`. Three results give 56 + 1 + 180 + 32 = 269. While loading the message has no
// detail, hence the shorter height.
double ImportView::cardHeight() const {
  double h = kSearchLine + 1;
  if (model_.trouble())
    h += messageHeight(!model_.trouble()->detail.empty());
  else if (!model_.results().empty())
    h += listHeight(model_.results().size());
  else
    h += messageHeight(!model_.loading());
  return h + kHintLine;
}

QRectF ImportView::listRect() const {
  // Trouble hides results the model may still hold. The empty rectangle contains no point, so
  // `rowAt` finds no hidden row to click.
  if (model_.trouble() || model_.results().empty()) return {};
  return {kCardLeft, kSearchLine + 1, kCardWidth, listHeight(model_.results().size())};
}

std::vector<QString> ImportView::switchNames() const {
  std::vector<QString> names;
  for (Source s : model_.shown()) names.push_back(QString::fromStdString(displayName(s)));
  return names;
}

// Anchored at the right, 16 points inside the card, so longer or more names grow it leftwards and
// shrink the search field.
QRectF ImportView::switchRect() const {
  QSizeF size = look::paper::capsuleChoicesSize(switchNames(), this);
  double right = kCardLeft + kCardWidth - 16;
  return {right - size.width(), (kSearchLine - size.height()) / 2, size.width(), size.height()};
}

void ImportView::relayout() {
  double left = kCardLeft + 16 + 22 + 10;
  // While loading, 26 more points are kept free for the arc: it takes 16 of them, with 8 left
  // between it and the field.
  double right = switchRect().left() - 10 - (model_.loading() ? 26 : 0);
  // The field keeps at least 40 points even when the switch leaves less room.
  field_->setGeometry(int(left), 12, int(std::max(40.0, right - left)), int(kSearchLine - 24));
  look::fitPlaceholder(*field_);
}

// The result may lie outside the list when the row is scrolled away; callers clip or check.
// Unscrolled, row 2 starts at 57 + 6 + 112 = 175.
QRectF ImportView::rowRect(size_t row) const {
  QRectF list = listRect();
  return {list.left() + 6, list.top() + 6 + double(row) * kRowStep - scroll_, list.width() - 12, kRowHeight};
}

std::optional<size_t> ImportView::rowAt(QPointF at) const {
  QRectF list = listRect();
  if (!list.contains(at)) return std::nullopt;
  double y = at.y() - list.top() - 6 + scroll_;
  // The top padding gives a negative value, which must not reach the conversion to an unsigned row
  // below.
  if (y < 0) return std::nullopt;
  size_t row = size_t(y / kRowStep);
  // Rows are 54 high in steps of 56, so the 2 points between them belong to neither: 55 is in the
  // gap after row 0, while 130 is 18 points into row 2.
  if (row >= model_.results().size() || y - double(row) * kRowStep > kRowHeight) return std::nullopt;
  return row;
}

// Scrolls just far enough to show the highlighted row whole. With ten rows, 392 points are
// visible; row 9 ends at 558, so the scroll becomes 166. An index outside the results leaves the
// scroll alone.
void ImportView::keepHighlightInView() {
  int h = model_.highlighted();
  if (h < 0 || size_t(h) >= model_.results().size()) return;
  double visible = listHeight(model_.results().size()) - 12;
  double top = double(h) * kRowStep, bottom = top + kRowHeight;
  if (top < scroll_) scroll_ = top;
  if (bottom > scroll_ + visible) scroll_ = bottom - visible;
}

void ImportView::refresh() {
  QString typed = QString::fromStdString(model_.typed());
  // `setText` moves the cursor to the end, so it is called only when the texts differ; otherwise
  // typing in the middle of a word would throw the cursor out of place.
  if (field_->text() != typed) field_->setText(typed);
  field_->setPlaceholderText(QString::fromStdString(placeholderOf(model_.source())));
  // A shorter list may end above the old scroll. Going from ten rows to eight lowers the limit
  // from 168 to 56. A new list of the same length keeps its scroll.
  if (model_.results().size() != shownCount_) {
    shownCount_ = model_.results().size();
    double most = std::max(0.0, double(shownCount_) * kRowStep - (listHeight(shownCount_) - 12));
    scroll_ = std::clamp(scroll_, 0.0, most);
  }
  // The place, the places shown and the loading state all affect the field's room, so it is laid
  // out again each time.
  relayout();
  // A changed `opened` value moves the keyboard to the field; other refreshes leave the focus
  // where it is.
  if (model_.opened() != shownOpened_) {
    shownOpened_ = model_.opened();
    field_->setFocus(Qt::OtherFocusReason);
  }
  // Followed only when the highlight has changed, so a refresh for another reason does not undo
  // the user's wheel scrolling. It comes after the clamp, so it starts from a scroll that is valid
  // for the new list.
  if (model_.highlighted() != shownHighlight_) {
    shownHighlight_ = model_.highlighted();
    keepHighlightInView();
  }
  update();
}

void ImportView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor ink = look::qcolour(look::paper::ink);
  QRectF card(kCardLeft, 0, kCardWidth, cardHeight());
  QPainterPath shape =
      look::lumpyPath(look::LumpyRect{{18, 18, 18, 18}, 1.2, 37}, card.adjusted(1, 1, -4, -4));
  // Shadow, page and outline go in this order, each over the last. The shape stops 4 points short
  // at the right and bottom to leave room for the shadow's offset of 3.
  p.fillPath(shape.translated(3, 3), look::qcolour(look::paper::ink, 0.22));
  p.fillPath(shape, look::qcolour(look::paper::page));
  p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.drawPath(shape);

  drawSymbol(p, QRectF(kCardLeft + 16, kSearchLine / 2 - 11, 22, 22), symbolOf(model_.source()));
  if (model_.loading()) {
    p.setPen(QPen(look::qcolour(look::paper::ink, 0.7), 2));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise: this starts at the top and
    // leaves the upper right quarter open.
    p.drawArc(QRectF(switchRect().left() - 10 - 18, kSearchLine / 2 - 8, 16, 16), 90 * 16, 270 * 16);
  }
  auto shown = model_.shown();
  look::paper::CapsuleChoicesLook choices;
  choices.names = switchNames();
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i] == model_.source()) choices.chosen = i;
  look::paper::drawCapsuleChoices(p, choices, switchRect().topLeft());

  // From here `y` runs down the card; each part adds its own height, and the hint line is placed
  // at what it ends on.
  double y = kSearchLine;
  p.fillRect(QRectF(kCardLeft + 2, y, kCardWidth - 6, 1), look::qcolour(look::paper::ink, 0.25));
  y += 1;
  auto message = [&](const QString& title, const QString& detail) {
    p.setPen(ink);
    p.setFont(look::fontFor(look::Face::rounded, 13, QFont::Black, p.device()));
    p.drawText(QRectF(kCardLeft + 24, y + 24, kCardWidth - 48, 18), Qt::AlignCenter, title);
    if (!detail.isEmpty()) {
      p.setPen(look::qcolour(look::paper::ink, 0.7));
      p.setFont(look::fontFor(look::Face::rounded, 11, QFont::Medium, p.device()));
      p.drawText(QRectF(kCardLeft + 24, y + 24 + 18 + 6, kCardWidth - 48, 16), Qt::AlignCenter, detail);
    }
    y += messageHeight(!detail.isEmpty());
  };
  if (const auto& trouble = model_.trouble()) {
    message(QString::fromStdString(trouble->title), QString::fromStdString(trouble->detail));
  } else if (!model_.results().empty()) {
    QRectF list = listRect();
    p.save();
    // Clipping 6 points inside the list keeps scrolled rows out of its padding, clear of the
    // dividing line and the hints.
    p.setClipRect(list.adjusted(0, 6, 0, -6));
    const auto& results = model_.results();
    // Rows wholly above the view are skipped: a scroll of 100 starts at row 1, partly clipped.
    // This relies on the scroll never being negative, which the clamps ensure.
    size_t first = size_t(scroll_ / kRowStep);
    for (size_t i = first; i < results.size(); ++i) {
      QRectF rect = rowRect(i);
      if (rect.top() > list.bottom()) break;
      drawRow(p, rect, results[i], int(i) == model_.highlighted(), model_.words(), model_.matched());
    }
    p.restore();
    y += list.height();
  } else if (model_.loading()) {
    message(QStringLiteral("Looking…"), {});
  } else {
    message(QStringLiteral("Nothing found"), QString::fromStdString(hintOf(model_.source())));
  }

  p.setFont(look::fontFor(look::Face::rounded, 11, QFont::Bold, p.device()));
  p.setPen(look::qcolour(look::paper::ink, 0.7));
  QRectF line(kCardLeft + 16, y + 8, kCardWidth - 32, kHintLine - 16);
  p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, status());
  QString right;
  for (const auto& hint : hints()) right += (right.isEmpty() ? QString() : QStringLiteral("    ")) + hint;
  p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, right);
}

void ImportView::mouseMoveEvent(QMouseEvent* event) {
  QPointF at = event->position();
  auto row = rowAt(at);
  // Sets the highlight only when the pointer reaches another row, not on each small movement
  // within one.
  if (row && int(*row) != model_.highlighted()) model_.setHighlighted(int(*row));
  QString tip;
  if (switchRect().contains(at)) {
    tip = QStringLiteral("Where to look · Tab switches");
  } else if (row) {
    // Only the tooltip and the paperclip are used here, so the matched texts, which affect the
    // detail alone, are left out.
    RowTexts texts = rowTexts(model_.results()[*row], {});
    // The paperclip's own words over it, a little wider than drawn; the item's type elsewhere.
    if (texts.paperclip && paperclipRect(rowRect(*row)).adjusted(-4, -4, 4, 4).contains(at))
      tip = QStringLiteral("Has attachments: its PDF comes too, if there is one");
    else
      tip = QString::fromStdString(texts.tooltip);
  }
  // An empty tip is set as well, which clears the last row's tip once the pointer leaves it.
  if (tip != toolTip()) setToolTip(tip);
  QWidget::mouseMoveEvent(event);
}

void ImportView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QPointF at = event->position();
  // The switch is tested first and ends the click even when no name was hit. The index is checked
  // against the places shown before it is used.
  if (switchRect().contains(at)) {
    auto shown = model_.shown();
    if (auto hit = look::paper::capsuleChoiceAt(switchNames(), at - switchRect().topLeft(), this))
      if (*hit < shown.size()) model_.setSource(shown[*hit]);
    return;
  }
  // A click in a gap, in the padding or beside the list finds no row and does nothing, as does one
  // while no `onTake` is set.
  if (auto row = rowAt(at); row && onTake) onTake(model_.results()[*row]);
}

void ImportView::wheelEvent(QWheelEvent* event) {
  size_t n = model_.results().size();
  // The same limit as in `refresh`: ten rows allow 560 - 392 = 168, and up to seven rows allow 0,
  // so a short list does not move.
  double most = std::max(0.0, double(n) * kRowStep - (listHeight(n) - 12));
  // A usual wheel notch reports 120, so it moves 60 points, a little over one row. The highlighted
  // row stays as it is, even when scrolled out of view.
  scroll_ = std::clamp(scroll_ - event->angleDelta().y() / 2.0, 0.0, most);
  update();
}

}  // namespace importing
