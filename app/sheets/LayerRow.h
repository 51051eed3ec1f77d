// One line of the layers list: a group or one thing of the open sheet, with its label, nesting,
// selection and open state. Any change of a field makes a changed row, so the list redraws it.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/sheets/Layers.h"
#include "core/uuid.h"

namespace sheets {

struct LayerRow {
  // A group by its id, or one thing by its place in the sheet's lists.
  struct Target {
    std::variant<core::Uuid, Layers::Item> what;
    static Target group(const core::Uuid& id) { return {id}; }
    static Target item(Layers::Item item) { return {item}; }
    bool operator==(const Target&) const = default;
  };

  Target id;
  std::string title;
  std::string symbol;  // the symbol shown before the title, such as "square.on.square"
  int depth = 0;       // 0 at the top of the sheet, one more per enclosing group
  std::optional<core::Uuid> parent;
  bool picked = false;  // everything the row covers is selected
  bool isOpen = false;  // a group row lists its members beneath it
  bool operator==(const LayerRow&) const = default;
};

}  // namespace sheets

template <>
struct std::hash<sheets::LayerRow::Target> {
  size_t operator()(const sheets::LayerRow::Target& t) const noexcept {
    if (const auto* id = std::get_if<core::Uuid>(&t.what)) return std::hash<core::Uuid>{}(*id) * 2;
    return std::hash<sheets::Layers::Item>{}(std::get<sheets::Layers::Item>(t.what)) * 2 + 1;
  }
};
