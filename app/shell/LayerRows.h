// The layers list of the open sheet: its rows, built from the document's group tree, and the
// picks and moves made from a row.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/sheets/LayerRow.h"

namespace canvas {
class CanvasCommands;
class CanvasReading;
}  // namespace canvas

namespace shell::layers {

using sheets::LayerRow;
using sheets::Layers::Item;

// The parts directly inside `within` (the top level when none), in the document's order, with
// the things each stands for.
std::vector<std::pair<LayerRow::Target, std::vector<Item>>> parts(canvas::CanvasCommands& model,
                                                                  const std::optional<core::Uuid>& within);
void appendRows(canvas::CanvasCommands& model, const std::optional<core::Uuid>& within, int depth,
                std::vector<LayerRow>& rows, const std::set<core::Uuid>& open);
std::vector<LayerRow> rows(canvas::CanvasCommands& model, const std::set<core::Uuid>& open);

// (title, symbol) of one thing.
std::pair<std::string, std::string> title(const canvas::CanvasReading& model, const Item& item);
// The first non-empty line, cut to 24 characters and "…".
std::string shortLine(std::string_view text);

// Every stroke and picture whose group chain holds `group`, at any depth.
std::pair<std::set<size_t>, std::set<size_t>> thingsInGroup(const canvas::CanvasReading& model,
                                                            const core::Uuid& group);
// A tap on a row: the scope becomes the row's parent and the row's things are picked.
void pickFromLayers(canvas::CanvasCommands& model, const LayerRow& row);
// A double tap on a group row: the scope becomes the group and its things are picked.
void enterGroup(canvas::CanvasCommands& model, const core::Uuid& group);
// The row's place among its siblings once dropped at `offset` of the whole list.
uint32_t movePosition(const std::vector<LayerRow>& rows, const LayerRow& row, size_t offset);
// Sends the move as one edit and takes the answered sheet in, keeping the same things picked.
bool moveLayer(canvas::CanvasCommands& model, const LayerRow::Target& target,
               const std::optional<core::Uuid>& parent, uint32_t position);

}  // namespace shell::layers
