// What the hand holds on the canvas: the tool and how it draws. The owner sets it from the
// panel's settings; the canvas reads it at each press.
#pragma once

#include <QColor>
#include <optional>
#include <string>

#include "app/sheets/Sheet.h"

namespace canvas {

struct PenSettings {
  std::optional<sheets::DrawingTool> tool;
  QColor color = QColor::fromRgbF(0.184f, 0.306f, 0.659f);
  double inkSize = 1;
  std::optional<std::string> stickerID;
  double stickerScale = 1, stickerTurn = 0, stencilTurn = 0, textSize = 28;
  shell::StencilShape stencilShape = shell::StencilShape::square;
  std::optional<sheets::ShapeFill> stencilFill;
  sheets::DrawingTool stencilPen = sheets::DrawingTool::pencil;
  sheets::RGBA threadColor = sheets::Pin::colors()[0];
};

}  // namespace canvas
