// Everything the user sees of search: a paper box holding the field and the scope pill, and once
// something is typed the result list (or a message), with a footer of the count and the keys. It
// keeps no search state: it shows the model, writes the typed text and the scope back, moves the
// highlight with the pointer and reports a clicked row to its owner.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "app/search/SearchModel.h"

class QLineEdit;
class QListView;
class QMenu;
class QPainter;
class QToolButton;

namespace search {

class ResultList;

class SearchView : public QWidget {
 public:
  static constexpr double kWidth = 660, kHeight = 540, kBoxWidth = 648;

  SearchView(SearchModel& model, QWidget* parent);
  ~SearchView() override;

  // A row was clicked.
  std::function<void(const Entry&)> onOpen;

  QLineEdit* field() const { return field_; }
  QListView* list() const;
  QMenu* scopeMenu() const { return menu_; }
  QToolButton* scopeButton() const { return scopeButton_; }
  bool menuOpen() const;
  // The box as the model stands: its outline, divider, empty state and footer (not the children).
  void paintBox(QPainter& p) const;
  double boxHeight() const;
  // The list's height for `rows` results: at most seven shown.
  static double listHeight(size_t rows);
  // "12 found", "80+ found".
  static QString countText(size_t results);
  // The name the pill shows for the scope.
  static QString scopeName(const Scope& scope);
  // Follows the model: texts, the list, what is shown, and the highlighted row kept in view.
  void refresh();

 private:
  void relayout();
  void fillMenu();
  bool typedSomething() const;

  SearchModel& model_;
  QLineEdit* field_ = nullptr;
  QToolButton* scopeButton_ = nullptr;
  QMenu* menu_ = nullptr;
  ResultList* results_ = nullptr;
  int shownOpened_ = -1;           // the model's openings the field was focused for
  int shownHighlight_ = -1;        // the highlight the list last scrolled to
  std::optional<bool> shownHere_;  // the pill's style sheet is for this workspace only
};

}  // namespace search
