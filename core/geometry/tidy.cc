/*
 * Works out the order and the cells in which boxes are laid out, with y growing upwards so that
 * reading down means falling y. tidy_order sorts indices, tidy_columns picks a column count, and
 * arrange_grid takes boxes already in the wanted order and answers a middle for each. arrange_grid
 * and grid_extent share cells_of and extent_of, so the size reported is the size laid out. Nothing
 * is stored between calls.
 */
#include "core/geometry/tidy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/geometry/total_order.h"

namespace core::tidy {
namespace {

using geometry::total_less;

double middle_x(const Frame& f) { return f.x + f.w / 2; }
double middle_y(const Frame& f) { return f.y + f.h / 2; }

// The indices 0 to n - 1 in input order; sorting them stably keeps boxes that compare equal in
// that order.
std::vector<uint32_t> identity(size_t n) {
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  return order;
}

// Reading order: rows from the top down, each row left to right. A box joins the row above when
// its middle lies above the highest bottom edge already in that row.
std::vector<uint32_t> grid_order(const std::vector<Frame>& boxes) {
  // Highest top edge first. The row test below looks only at the last row, so it depends on this
  // order.
  auto by_top = identity(boxes.size());
  std::stable_sort(by_top.begin(), by_top.end(), [&](uint32_t a, uint32_t b) {
    return total_less(boxes[b].y + boxes[b].h, boxes[a].y + boxes[a].h);
  });
  std::vector<std::vector<uint32_t>> rows;
  double row_bottom = 0;  // the largest y in the last row; fmax passes over NaNs
  for (uint32_t i : by_top) {
    const Frame& box = boxes[i];
    // With a first box from y 0 to 100, one from 40 to 80 has its middle at 60 and joins, raising
    // row_bottom to 40. One from 0 to 70 then has its middle at 35 and starts a new row.
    if (!rows.empty() && middle_y(box) > row_bottom) {
      rows.back().push_back(i);
      row_bottom = std::fmax(row_bottom, box.y);
    } else {
      rows.push_back({i});
      row_bottom = box.y;
    }
  }
  return row_order(std::move(rows), boxes);
}

// Column widths and row heights of a grid, without gaps. With no boxes the counts stay 0 and the
// vectors empty.
struct Cells {
  uint32_t columns = 0;
  uint32_t rows = 0;
  std::vector<double> widths;
  std::vector<double> heights;
};

// Box k sits in column k mod c and row k / c; each column is as wide as its widest box and each
// row as high as its highest, never below 0.
Cells cells_of(const std::vector<Frame>& boxes, uint32_t columns) {
  Cells cells;
  auto n = static_cast<uint32_t>(boxes.size());
  if (n == 0) return cells;
  // More columns than boxes would add empty ones whose gaps still count, so the count is held to
  // n, which also lets "row" pass the full count.
  cells.columns = columns == 0 ? 1 : std::min(columns, n);
  // Division rounded up: 7 boxes in 3 columns give 9 / 3 = 3 rows, the last one partly filled.
  cells.rows = (n + cells.columns - 1) / cells.columns;
  cells.widths.assign(cells.columns, 0.0);
  cells.heights.assign(cells.rows, 0.0);
  for (uint32_t k = 0; k < n; ++k) {
    double& width = cells.widths[k % cells.columns];
    double& height = cells.heights[k / cells.columns];
    // Written so that a NaN size never wins.
    if (boxes[k].w > width) width = boxes[k].w;
    if (boxes[k].h > height) height = boxes[k].h;
  }
  return cells;
}

Extent extent_of(const Cells& cells, double gap) {
  // The counts are unsigned, so without this return columns - 1 would wrap round to a huge number.
  if (cells.columns == 0) return {0, 0};
  double w = 0, h = 0;
  for (double width : cells.widths) w += width;
  for (double height : cells.heights) h += height;
  return {w + (cells.columns - 1) * gap, h + (cells.rows - 1) * gap};
}

// The middle of the boxes' union, NaN coordinates passed over.
Spot union_middle(const std::vector<Frame>& boxes) {
  // Starting from infinities lets the first number replace them. With no boxes the result would be
  // NaN; arrange_grid returns before that can happen.
  constexpr double inf = std::numeric_limits<double>::infinity();
  double left = inf, bottom = inf, right = -inf, top = -inf;
  for (const Frame& box : boxes) {
    left = std::fmin(left, box.x);
    bottom = std::fmin(bottom, box.y);
    right = std::fmax(right, box.x + box.w);
    top = std::fmax(top, box.y + box.h);
  }
  return {(left + right) / 2, (bottom + top) / 2};
}

}  // namespace

// A plain < on doubles is no strict weak ordering once a NaN is among them, and std::stable_sort
// requires one, hence total_less. For "column" the arguments are swapped to put the highest middle
// first.
std::vector<uint32_t> tidy_order(const std::vector<Frame>& boxes, std::string_view style) {
  if (style == "row") {
    auto order = identity(boxes.size());
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return total_less(middle_x(boxes[a]), middle_x(boxes[b]));
    });
    return order;
  }
  if (style == "column") {
    auto order = identity(boxes.size());
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return total_less(middle_y(boxes[b]), middle_y(boxes[a]));
    });
    return order;
  }
  return grid_order(boxes);
}

uint32_t tidy_columns(std::string_view style, uint32_t count) {
  if (style == "column") return 1;
  if (style == "row") return count;
  // The smallest square that holds them all: 9 things give 3 columns, 10 give 4. A count of 0
  // gives 0, which cells_of treats like an empty grid when there are no boxes.
  return static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
}

std::vector<Spot> arrange_grid(const std::vector<Frame>& boxes, uint32_t columns, double gap,
                               std::optional<Spot> center, std::optional<Spot> top_left) {
  if (boxes.empty()) return {};
  Cells cells = cells_of(boxes, columns);
  Extent extent = extent_of(cells, gap);
  Spot corner;
  // A given top_left wins over center. Otherwise the corner is half the extent left of and above
  // the middle, above being plus in y.
  if (top_left) {
    corner = *top_left;
  } else {
    Spot m = center ? *center : union_middle(boxes);
    corner = {m.x - extent.w / 2, m.y + extent.h / 2};
  }
  // Where each column starts and each row ends, gaps included.
  std::vector<double> lefts(cells.columns), tops(cells.rows);
  double widths = 0, heights = 0;
  for (uint32_t i = 0; i < cells.columns; ++i) {
    // The start is taken before this column's own width is added: widths 50 and 30 with a gap of
    // 10 and a corner at x 0 give starts 0 and 60, so the cell middles lie at 25 and 75.
    lefts[i] = corner.x + widths + i * gap;
    widths += cells.widths[i];
  }
  for (uint32_t j = 0; j < cells.rows; ++j) {
    tops[j] = corner.y - heights - j * gap;
    heights += cells.heights[j];
  }
  std::vector<Spot> spots;
  spots.reserve(boxes.size());
  for (size_t k = 0; k < boxes.size(); ++k) {
    uint32_t i = k % cells.columns, j = k / cells.columns;
    spots.push_back({lefts[i] + cells.widths[i] / 2, tops[j] - cells.heights[j] / 2});
  }
  return spots;
}

Extent grid_extent(const std::vector<Frame>& boxes, uint32_t columns, double gap) {
  return extent_of(cells_of(boxes, columns), gap);
}

// A box counts only when it lies wholly within the widened area; sticking out by 0.5 still passes,
// by 0.6 doesn't. A NaN coordinate fails the comparisons and leaves the box out.
std::vector<uint32_t> tidy_in_area(const Frame& area, const std::vector<Frame>& boxes) {
  double left = area.x - 0.5, bottom = area.y - 0.5;
  double right = left + (area.w + 1), top = bottom + (area.h + 1);
  std::vector<uint32_t> inside;
  for (uint32_t k = 0; k < boxes.size(); ++k) {
    const Frame& b = boxes[k];
    if (b.x >= left && b.y >= bottom && b.x + b.w <= right && b.y + b.h <= top) inside.push_back(k);
  }
  return inside;
}

// Takes the rows by value because it sorts them in place. Rows keep their given order, and boxes
// with level middles keep their order within a row.
std::vector<uint32_t> row_order(std::vector<std::vector<uint32_t>> rows, const std::vector<Frame>& boxes) {
  std::vector<uint32_t> order;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [&](uint32_t a, uint32_t b) {
      return total_less(boxes[a].x + boxes[a].w * 0.5, boxes[b].x + boxes[b].w * 0.5);
    });
    order.insert(order.end(), row.begin(), row.end());
  }
  return order;
}

}  // namespace core::tidy
