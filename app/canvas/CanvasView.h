// The canvas as the shell knows it so far: it holds the open sheet's things and whether they
// changed since the last save, and draws them over the screen in the overlay panel. Editing
// comes with the canvas proper; until then only loading and marking dirty change it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "core/doc/sheet_model.h"

namespace canvas {

class CanvasView : public QWidget {
  Q_OBJECT
 public:
  explicit CanvasView(QWidget* parent = nullptr);

  // The things on the canvas, as a sheet whose head the controller keeps.
  core::doc::CoreSheet things;
  bool isDirty = false;
  bool isShown = false;
  bool isLocked = false;
  bool showingCheatSheet = false;
  std::optional<std::string> tool;  // the tool's raw value, none with no tool in hand

  // Reports to the controller.
  std::function<void()> onDirty;
  std::function<void()> onMouseDown;
  std::function<void(const std::string&)> onHint;

  // Marks an edit: dirty, and tells the controller.
  void markDirty();
  bool isEmpty() const;
  void redrawAll() { update(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace canvas
