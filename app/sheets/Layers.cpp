/*
 * Stacks strokes and pictures by sorting small keys of depth, kind and index, so the lists
 * themselves are never moved. The ordering reads an unset depth as infinity and changes nothing,
 * while the repair replaces it with a number counted on from the highest depth found in both
 * lists.
 */
#include "app/sheets/Layers.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "app/sheets/Sheet.h"

namespace sheets::Layers {

std::pair<std::set<size_t>, std::set<size_t>> Item::indexSets() const {
  if (isImage()) return {{}, {index}};
  return {{index}, {}};
}

std::vector<Item> order(const std::vector<Stroke>& strokes, const std::vector<SheetImage>& images) {
  struct Key {
    double depth;
    int rank;  // pictures 0, strokes 1
    size_t index;
  };
  constexpr double kTop = std::numeric_limits<double>::infinity();
  std::vector<Key> keys;
  keys.reserve(strokes.size() + images.size());
  for (size_t i = 0; i < images.size(); ++i) keys.push_back({images[i].z.value_or(kTop), 0, i});
  for (size_t i = 0; i < strokes.size(); ++i) keys.push_back({strokes[i].z.value_or(kTop), 1, i});
  // A NaN depth would break the sort's ordering; it sorts as the top, like an unset one.
  auto depth = [](double d) { return d != d ? kTop : d; };
  std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    return std::tuple(depth(a.depth), a.rank, a.index) < std::tuple(depth(b.depth), b.rank, b.index);
  });
  std::vector<Item> out;
  out.reserve(keys.size());
  for (const Key& k : keys) out.push_back(k.rank == 0 ? Item::image(k.index) : Item::stroke(k.index));
  return out;
}

void fillMissing(std::vector<Stroke>& strokes, std::vector<SheetImage>& images,
                 std::vector<size_t>* changed) {
  // With no depth set anywhere, two pictures and a stroke get 0, 1 and 2. `any` lets the first
  // depth seen replace the -1 even when it is lower: a sole depth of -7 makes the next one -6.
  double top = -1;
  bool any = false;
  auto see = [&](const std::optional<double>& z) {
    if (z && (!any || *z > top)) top = *z, any = true;
  };
  for (const auto& i : images) see(i.z);
  for (const auto& s : strokes) see(s.z);
  for (auto& i : images)
    if (!i.z) i.z = ++top;
  for (size_t at = 0; at < strokes.size(); ++at) {
    Stroke& s = strokes[at];
    if (s.z && s.key) continue;
    if (!s.z) s.z = ++top;
    if (changed) changed->push_back(at);
  }
  // Keys are filled only after the loop above, which finds the strokes to report by their missing
  // keys.
  for (auto& s : strokes)
    if (!s.key) s.key = Uuid::random();
}

}  // namespace sheets::Layers
