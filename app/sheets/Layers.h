// The one drawing order of a sheet's strokes and pictures, the address of one thing in those two
// lists, and the repair that gives every thing a depth and every stroke a key. Pure functions of
// the lists, so every view of a sheet stacks its things alike.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace sheets {

struct Stroke;
struct SheetImage;

namespace Layers {

// A stroke or a picture by its index in the lists it was made from; meaningless once those lists
// are reordered or shortened.
struct Item {
  enum class Kind { stroke, image };
  Kind kind = Kind::stroke;
  size_t index = 0;
  bool operator==(const Item&) const = default;

  static Item stroke(size_t i) { return {Kind::stroke, i}; }
  static Item image(size_t i) { return {Kind::image, i}; }
  bool isImage() const { return kind == Kind::image; }
  // (strokes, pictures): the item's index in the set of its kind, the other set empty.
  std::pair<std::set<size_t>, std::set<size_t>> indexSets() const;
};

// Every stroke and picture once, bottom first: by `z` (unset above all), pictures before strokes
// at equal depth, then by list index.
std::vector<Item> order(const std::vector<Stroke>& strokes, const std::vector<SheetImage>& images);

// Gives each thing without `z` the next depth above the highest present, pictures first, then
// each stroke without a key a fresh one. `changed`, when given, gets the places of the strokes
// given either, in order.
void fillMissing(std::vector<Stroke>& strokes, std::vector<SheetImage>& images,
                 std::vector<size_t>* changed = nullptr);

}  // namespace Layers
}  // namespace sheets

template <>
struct std::hash<sheets::Layers::Item> {
  size_t operator()(const sheets::Layers::Item& item) const noexcept {
    return std::hash<bool>{}(item.isImage()) * 31 + std::hash<size_t>{}(item.index);
  }
};
