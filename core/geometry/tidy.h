// Tidy layout: puts chosen things in reading order and arranges them in one grid, row or column.
// Stateless; the caller moves the things. A style is "grid", "row" or "column"; any other text
// counts as "grid".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace core::tidy {

// Indices into `boxes`, one per box, in the reading order of `style`.
std::vector<uint32_t> tidy_order(const std::vector<Frame>& boxes, std::string_view style);

// The number of grid columns for `count` things tidied in `style`.
uint32_t tidy_columns(std::string_view style, uint32_t count);

// Places `boxes`, in this order, into cells of `columns` columns (0 means one column) with `gap`
// between cells, and answers the middle of each box's cell. The grid's top-left corner is
// `top_left` when given; otherwise the grid is centred on `center`, or when that is absent too on
// the middle of the boxes' union.
std::vector<Spot> arrange_grid(const std::vector<Frame>& boxes, uint32_t columns, double gap,
                               std::optional<Spot> center, std::optional<Spot> top_left);

// The size of the grid `arrange_grid` would make.
Extent grid_extent(const std::vector<Frame>& boxes, uint32_t columns, double gap);

// Indices, in input order, of the boxes inside `area`, allowing half a point on every side.
std::vector<uint32_t> tidy_in_area(const Frame& area, const std::vector<Frame>& boxes);

// The indices of `rows`, row after row, each row ordered by horizontal middle, left to right.
// Every index must name one of `boxes`.
std::vector<uint32_t> row_order(std::vector<std::vector<uint32_t>> rows, const std::vector<Frame>& boxes);

}  // namespace core::tidy
