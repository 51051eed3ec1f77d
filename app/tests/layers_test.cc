/*
 * Checks the layer order of a sheet's strokes and images and the repair of absent depths and keys.
 * Table rows go through Layers::order, then fillMissing, then order again, so the repair is held
 * to both its numbers and the order it started from. A second test covers the keys and the list of
 * changed strokes, then how layer rows and their targets compare and hash.
 */
#include "app/sheets/Layers.h"

#include <gtest/gtest.h>

#include "app/sheets/LayerRow.h"
#include "app/sheets/Sheet.h"

namespace sheets {
namespace layers_test {

using Layers::Item;

std::vector<Stroke> strokes(std::initializer_list<std::optional<double>> zs) {
  std::vector<Stroke> out;
  for (auto z : zs) out.push_back(Stroke{.z = z});
  return out;
}

std::vector<SheetImage> images(std::initializer_list<std::optional<double>> zs) {
  std::vector<SheetImage> out;
  for (auto z : zs) out.push_back(SheetImage{.z = z});
  return out;
}

TEST(LayersOrder, Table) {
  struct Case {
    std::vector<SheetImage> images;
    std::vector<Stroke> strokes;
    std::vector<Item> order;
    std::vector<double> imageZ, strokeZ;  // after fillMissing
  };
  // In the second row depth 1 comes first. At depth 5 the image goes below the stroke, and items
  // without a depth come last, images before strokes. Filling continues from the highest depth, 5,
  // so the image gets 6 and the stroke 7. With no depths at all, numbering starts at 0.
  const Case cases[] = {
      {{}, {}, {}, {}, {}},
      {images({std::nullopt, 5}),
       strokes({5, std::nullopt, 1}),
       {Item::stroke(2), Item::image(1), Item::stroke(0), Item::image(0), Item::stroke(1)},
       {6, 5},
       {5, 7, 1}},
      {images({std::nullopt, std::nullopt}),
       strokes({std::nullopt, std::nullopt, std::nullopt}),
       {Item::image(0), Item::image(1), Item::stroke(0), Item::stroke(1), Item::stroke(2)},
       {0, 1},
       {2, 3, 4}},
      {images({-3}),
       strokes({-3, std::nullopt}),
       {Item::image(0), Item::stroke(0), Item::stroke(1)},
       {-3},
       {-3, -2}},
  };
  // Taken by value because fillMissing writes into the vectors and the table is const.
  for (auto c : cases) {
    EXPECT_EQ(Layers::order(c.strokes, c.images), c.order);
    Layers::fillMissing(c.strokes, c.images);
    std::vector<double> iz, sz;
    for (const auto& i : c.images) iz.push_back(*i.z);
    for (const auto& s : c.strokes) sz.push_back(*s.z);
    EXPECT_EQ(iz, c.imageZ);
    EXPECT_EQ(sz, c.strokeZ);
    // The repair keeps the order it found.
    EXPECT_EQ(Layers::order(c.strokes, c.images), c.order);
  }
}

TEST(LayersOrder, KeysAndIndexSets) {
  auto s = strokes({1, 2, 3});
  Uuid kept = Uuid::random();
  s[0].key = kept;
  std::vector<SheetImage> none;
  Layers::fillMissing(s, none);
  EXPECT_EQ(s[0].key, kept);
  ASSERT_TRUE(s[1].key && s[2].key);
  EXPECT_NE(*s[1].key, *s[2].key);
  // Only the strokes given a depth or a key are told changed.
  auto some = strokes({1, 2, std::nullopt, 4});
  // Stroke 1 is left without a key and stroke 2 already lacks a depth, so each is changed for a
  // different reason.
  some[0].key = some[2].key = some[3].key = Uuid::random();
  std::vector<size_t> changed;
  Layers::fillMissing(some, none, &changed);
  EXPECT_EQ(changed, (std::vector<size_t>{1, 2}));
  // One above the highest depth present, 4, although a stroke with that depth comes later in the
  // vector.
  EXPECT_EQ(some[2].z, 5);
  EXPECT_EQ(Item::image(4).indexSets(), (std::pair<std::set<size_t>, std::set<size_t>>{{}, {4}}));

  LayerRow group{LayerRow::Target::group(kept), "Group", "square.on.square", 0, std::nullopt, false, false};
  LayerRow item = group;
  item.id = LayerRow::Target::item(Item::stroke(3));
  EXPECT_NE(group, item);
  auto picture = LayerRow::Target::item(Item::image(3));
  EXPECT_NE(item.id, picture);
  std::hash<LayerRow::Target> hash;
  // Both targets carry index 3, so only the kind of item can tell them apart.
  EXPECT_NE(hash(item.id), hash(picture));
  LayerRow picked = item;
  picked.picked = true;
  EXPECT_NE(picked, item);
  // Picking a row changes its value but not its identity.
  EXPECT_EQ(picked.id, item.id);
}

}  // namespace layers_test
}  // namespace sheets
