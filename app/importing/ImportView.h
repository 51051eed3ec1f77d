// What the user sees of the import panel: a paper card with the place's symbol, the search field
// and the switch of places; the results (or a message); and a line of key hints. It keeps no
// state of the import: it draws the model, writes the typed text, the place and the highlighted
// row back, and hands a clicked row to its owner.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/importing/ImportModel.h"

class QLineEdit;
class QPainter;

namespace importing {

// --- one row ---------------------------------------------------------------------------------------

enum class TitleFace { serifBold, handBold, serifItalic };
struct RowTexts {
  std::string symbol;
  std::string title;
  TitleFace face = TitleFace::serifBold;
  std::string detail;
  std::string tooltip;
  bool paperclip = false;
};
RowTexts rowTexts(const Item& item, const std::map<std::string, std::string>& matched);
// Where a row drawn in `row` shows its paperclip.
QRectF paperclipRect(const QRectF& row);
inline constexpr double kRowHeight = 54, kRowStep = 56;
// Draws the row into `rect` (54 high), its words marked.
void drawRow(QPainter& p, const QRectF& rect, const Item& item, bool highlighted,
             const std::vector<std::string>& words, const std::map<std::string, std::string>& matched);

// --- the panel -------------------------------------------------------------------------------------

class ImportView : public QWidget {
 public:
  static constexpr double kWidth = 620, kHeight = 520, kCardWidth = 608;

  ImportView(ImportModel& model, QWidget* parent);
  ~ImportView() override;

  // A row was clicked.
  std::function<void(const Item&)> onTake;

  QLineEdit* field() const { return field_; }
  // The status text at the left of the hint line, and the hints after it.
  QString status() const;
  std::vector<QString> hints() const;
  // The card's height as the model stands.
  double cardHeight() const;
  // The list's height for `rows` results: at most seven shown.
  static double listHeight(size_t rows);
  // The symbol, placeholder and nothing-found hint of a place.
  static std::string symbolOf(Source source);
  static std::string placeholderOf(Source source);
  static std::string hintOf(Source source);
  // Follows the model: the field, the list's scroll and the highlighted row kept in view.
  void refresh();
  // The first row shown, for tests.
  double scrolled() const { return scroll_; }
  // Where the row at `row` is drawn now, scrolled.
  QRectF rowRect(size_t row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QRectF listRect() const;
  QRectF switchRect() const;
  std::vector<QString> switchNames() const;
  std::optional<size_t> rowAt(QPointF at) const;
  void relayout();
  void keepHighlightInView();

  ImportModel& model_;
  QLineEdit* field_ = nullptr;
  double scroll_ = 0;
  int shownOpened_ = -1;
  int shownHighlight_ = -1;
  size_t shownCount_ = 0;
};

}  // namespace importing
