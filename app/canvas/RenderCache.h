// The canvas's drawn bitmap and what goes with it: the picture of the sheet at a zoom and offset,
// a progressive redraw at another zoom under way, and the pad's dot tile. The model owns it; the
// render functions (CanvasRender.cpp) fill it and draw from it.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <array>
#include <optional>
#include <vector>

#include "app/sheets/Layers.h"

namespace canvas {

// A progressive redraw of the cache at another zoom.
struct Underway {
  QImage picture;
  double zoom = 1;
  QPointF offset;
  std::vector<sheets::Layers::Item> things;
  size_t next = 0;
  double spent = 0;
};

// The pad's dots drawn once for a zoom, spacing and colour.
struct DotTile {
  std::array<double, 3> key{};
  QColor colour;
  QImage image;
};

struct RenderCache {
  std::optional<QImage> cache, spare;
  double cacheZoom = 1;
  QPointF cacheOffset;
  std::optional<Underway> underway;
  std::optional<double> underwayFor;
  double redrawCost = 0;
  double zoomRedrawBudget = 0.016;
  bool zoomingOut = false;
  std::optional<DotTile> dotTileCache;
};

}  // namespace canvas
