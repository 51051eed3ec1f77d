#include "core/writing/writings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "core/doc/shape_keys.h"
#include "core/geometry/shapes.h"

namespace core::writing {
namespace writing_test {

doc::CoreNode pen(std::vector<Spot> points, std::string tool = "pencil", std::optional<double> size = 1,
                  doc::Ink ink = {}) {
  doc::CoreNode node;
  node.id = Uuid::random();
  doc::Stroke stroke;
  stroke.tool = std::move(tool);
  stroke.size = size;
  stroke.kind = ink;
  if (!points.empty()) {
    node.x = points[0].x, node.y = points[0].y;
    for (Spot& p : points) p = Spot{p.x - node.x, p.y - node.y};
  }
  stroke.points = std::move(points);
  node.body = stroke;
  return node;
}

// A horizontal dash whose box (margin 1.5) runs from x - 1.5 to x + 1.5 + length, `height` tall.
doc::CoreNode dash(double x, double y, double length, double height) {
  return pen({{x, y}, {x + length, y + height - 3}});
}

std::vector<size_t> piece_sizes(const doc::CoreSheet& sheet) {
  std::vector<size_t> sizes;
  for (const Piece& p : stroke_groups(sheet)) sizes.push_back(p.keys.size());
  return sizes;
}

// The pieces as the rule reads: every pair of boxes compared, pieces in the order of their first
// stroke, each box the union of its strokes' boxes taken in sheet order.
std::vector<Piece> all_pairs(const doc::CoreSheet& sheet) {
  auto boxes = ink_boxes(sheet);
  std::vector<size_t> parent(boxes.size());
  for (size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto root = [&](size_t i) {
    while (parent[i] != i) i = parent[i];
    return i;
  };
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Frame &a = boxes[i].box, &b = boxes[j].box;
      double t = 0.6 * (std::isnan(b.h) ? a.h : std::min(a.h, b.h));
      if (std::isnan(t)) continue;
      t = std::clamp(t, 6.0, 40.0);
      double across = std::max(b.x - (a.x + a.w), a.x - (b.x + b.w));
      double up = std::max(b.y - (a.y + a.h), a.y - (b.y + b.h));
      if (across <= t && up <= t) parent[root(i)] = root(j);
    }
  }
  std::vector<Piece> pieces;
  std::map<size_t, size_t> piece_of;
  for (size_t i = 0; i < boxes.size(); ++i) {
    auto [at, fresh] = piece_of.emplace(root(i), pieces.size());
    const Frame& b = boxes[i].box;
    if (fresh) {
      pieces.push_back(Piece{{boxes[i].key}, b});
      continue;
    }
    Piece& p = pieces[at->second];
    p.keys.push_back(boxes[i].key);
    double left = std::min(p.box.x, b.x), bottom = std::min(p.box.y, b.y);
    double right = std::max(p.box.x + p.box.w, b.x + b.w), top = std::max(p.box.y + p.box.h, b.y + b.h);
    p.box = Frame{left, bottom, right - left, top - bottom};
  }
  return pieces;
}

// Boxes as sheet.md prints them: a zero's sign counts, and NaN is NaN.
std::string bits(const Frame& f) {
  char out[200];
  std::snprintf(out, sizeof out, "%a %a %a %a", f.x, f.y, f.w, f.h);
  return out;
}

TEST(WritingInkBoxes, OnlyPlainGelPenAndPencilLinesWithPoints) {
  doc::CoreSheet sheet;
  sheet.nodes = {pen({{10, 20}}, "pencil", 2),
                 pen({{10, 20}}, "gelPen", std::nullopt),
                 pen({{10, 20}}, "highlighter"),
                 pen({{10, 20}}, "eraser"),
                 pen({{10, 20}}, "pencil", 1, doc::Ink{std::string("solid"), std::nullopt}),
                 pen({{10, 20}}, "pencil", 1, doc::Ink{std::nullopt, TieV1{}}),
                 pen({}, "pencil"),
                 pen({{0, 0}, {std::nan(""), 5}, {4, std::nan("")}}, "pencil", 1)};
  auto boxes = ink_boxes(sheet);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], (InkBox{sheet.nodes[0].id, {7, 17, 6, 6}}));
  EXPECT_EQ(boxes[1].box, (Frame{8.5, 18.5, 3, 3}));
  EXPECT_EQ(boxes[2].box, (Frame{-1.5, -1.5, 7, 8}));
}

TEST(WritingStrokeGroups, GapsUpToTheThresholdJoin) {
  struct Case {
    double height, gap;
    size_t pieces;
  };
  const Case cases[] = {
      {5, 7, 2},    {5, 6, 1},      // 0.6 x 5 = 3, raised to 6
      {100, 40, 1}, {100, 41, 2},   // 0.6 x 100 = 60, lowered to 40
      {20, 12, 1},  {20, 12.5, 2},  // 0.6 x 20 = 12
  };
  for (const Case& c : cases) {
    doc::CoreSheet sheet;
    sheet.nodes = {dash(0, 0, 10, c.height), dash(13 + c.gap, 0, 10, c.height)};
    EXPECT_EQ(stroke_groups(sheet).size(), c.pieces) << c.height << " " << c.gap;
    // The vertical gap obeys the same rule.
    sheet.nodes = {dash(0, 0, 10, c.height), dash(0, c.height + c.gap, 10, c.height)};
    EXPECT_EQ(stroke_groups(sheet).size(), c.pieces) << c.height << " " << c.gap << " up";
  }
}

TEST(WritingStrokeGroups, PiecesInOrderOfTheirFirstStrokeWithUnitedBoxes) {
  doc::CoreSheet sheet;
  sheet.nodes = {dash(0, 0, 10, 10), dash(500, 0, 10, 10), dash(15, 5, 10, 10), pen({{7, 7}}, "highlighter")};
  auto pieces = stroke_groups(sheet);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].keys, (std::vector<Uuid>{sheet.nodes[0].id, sheet.nodes[2].id}));
  EXPECT_EQ(pieces[0].box, (Frame{-1.5, -1.5, 28, 15}));
  EXPECT_EQ(pieces[1].keys, (std::vector<Uuid>{sheet.nodes[1].id}));
  EXPECT_TRUE(stroke_groups(doc::CoreSheet{}).empty());
}

// An arrow the stencil drew in pencil, touching a pen stroke: the arrow's lines are no
// handwriting, so the pen stroke is read alone.
TEST(WritingStrokeGroups, WhatTheStencilDrawsIsLeftOut) {
  doc::CoreSheet sheet;
  auto arrow = shapes::stencil_points("arrow", {0, 0}, {60, 30}, false, false);
  ASSERT_TRUE(arrow);
  for (const auto& line : *arrow) {
    sheet.nodes.push_back(pen(shapes::wobble(line, 3.1, 1.3)));
    sheet.nodes.back().id = doc::shape_key();
  }
  sheet.nodes.push_back(pen({{62, 28}, {70, 40}, {78, 30}, {86, 42}}));
  auto pieces = stroke_groups(sheet);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].keys, (std::vector<Uuid>{sheet.nodes[2].id}));
  EXPECT_EQ(ink_boxes(sheet).size(), 1u);
  // Shape keys are ids of their own kind: no random or name-based id is taken for one.
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(doc::is_shape_key(Uuid::random()));
  EXPECT_FALSE(doc::is_shape_key(Uuid::from_name(sheet.id, "stroke 0")));
  EXPECT_TRUE(doc::is_shape_key(*Uuid::parse(doc::shape_key().to_string())));
}

// Every pair compared, as the rule reads, against the sweep the grouping uses; some sheets hold
// strokes with coordinates that are not numbers, infinite or huge, or of a huge size.
// Also when grown from the grouping of the sheet before its last strokes.
TEST(WritingStrokeGroups, SameAsComparingAllPairs) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> place(0, 400), length(0, 30), height(3, 80);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::vector<double> odd = {nan, inf, -inf, 1e308, -1e308, 1e300, 200};
  auto any = [&] { return odd[random() % odd.size()]; };
  for (int round = 0; round < 60; ++round) {
    doc::CoreSheet sheet;
    for (int i = 0; i < 60; ++i) {
      if (round % 2 && (i % 7 == 0 || (round % 4 == 1 && i >= 58))) {
        std::optional<double> size = random() % 3 ? std::optional<double>(1) : std::optional<double>(any());
        sheet.nodes.push_back(
            pen({{any(), place(random)}, {place(random), any()}, {any(), any()}}, "pencil", size));
      } else {
        sheet.nodes.push_back(dash(place(random), place(random), length(random), height(random)));
      }
    }
    std::vector<std::vector<Uuid>> expected;
    for (const Piece& p : all_pairs(sheet)) expected.push_back(p.keys);
    // Most rounds group the sheet first without its last three strokes, as before a save of a sheet
    // drawn on: the grouping kept from then is grown by the added ones.
    if (round % 3) {
      doc::CoreSheet before = sheet;
      before.nodes.resize(sheet.nodes.size() - 3);
      (void)stroke_groups(before);
    }
    std::vector<std::vector<Uuid>> got;
    for (const Piece& p : stroke_groups(sheet)) got.push_back(p.keys);
    ASSERT_EQ(got, expected) << "round " << round;
  }
}

// The last grouping is kept for the next ask: asked again, each sheet still gets its own pieces, and
// a stroke moved apart splits its piece.
TEST(WritingStrokeGroups, AskedAgainEachSheetGetsItsOwnPieces) {
  doc::CoreSheet together, apart;
  together.nodes = {dash(0, 0, 20, 10), dash(25, 0, 20, 10)};
  apart.nodes = {dash(0, 0, 20, 10), dash(200, 0, 20, 10)};
  using Sizes = std::vector<size_t>;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(piece_sizes(together), Sizes{2});
    EXPECT_EQ(piece_sizes(together), Sizes{2});
    EXPECT_EQ(piece_sizes(apart), (Sizes{1, 1}));
  }
  doc::CoreSheet moved = together;
  moved.nodes[1].x += 100;
  EXPECT_EQ(piece_sizes(together), Sizes{2});
  EXPECT_EQ(piece_sizes(moved), (Sizes{1, 1}));
}

// A sheet edited the way a person edits one, grouped after each edit: the kept grouping grown or
// partly measured again must give what grouping the sheet from nothing gives, to the bit.
TEST(WritingStrokeGroups, EditsGiveWhatAFreshGroupingGives) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> place(0, 300), length(0, 30), height(3, 40);
  doc::CoreSheet sheet;
  auto scribble = [&] { return dash(place(random), place(random), length(random), height(random)); };
  for (int i = 0; i < 120; ++i) sheet.nodes.push_back(scribble());
  sheet.nodes.push_back(pen({{0, -500}, {0, -496}}, "pencil", 0));  // a piece whose left edge is zero
  sheet.nodes.push_back(pen({{900, 900}}, "pencil", 1));            // a piece alone, at the end
  auto at = [&](size_t i) -> doc::CoreNode& { return sheet.nodes[i % sheet.nodes.size()]; };
  auto stroke = [&](size_t i) -> doc::Stroke& { return std::get<doc::Stroke>(at(i).body); };
  // Points are never changed in place: a stroke gets changed copies.
  auto reshape = [&](size_t i, const std::function<void(std::vector<Spot>&)>& change) {
    std::vector<Spot> points = stroke(i).points.spots();
    change(points);
    stroke(i).points = points;
  };
  struct Edit {
    const char* name;
    std::function<void()> apply;
  };
  const Edit edits[] = {
      {"nothing", [] {}},
      {"three on top",
       [&] {
         for (int i = 0; i < 3; ++i) sheet.nodes.push_back(scribble());
       }},
      {"one on top", [&] { sheet.nodes.push_back(scribble()); }},
      {"one moved", [&] { at(40).x += 35; }},
      {"one reshaped", [&] { reshape(41, [](std::vector<Spot>& p) {
                               p.push_back({60, -20});
                             }); }},
      {"a point's bits only", [&] { reshape(42, [](std::vector<Spot>& p) { p[0].x = -0.0; }); }},
      {"a zero's sign",
       [&] {
         sheet.nodes[120].x = -0.0;
         reshape(120, [](std::vector<Spot>& points) {
           for (Spot& p : points) p.x = -0.0;
         });
       }},
      {"one removed", [&] { sheet.nodes.erase(sheet.nodes.begin() + 50); }},
      {"one brought to the top",
       [&] { std::rotate(sheet.nodes.begin() + 10, sheet.nodes.begin() + 11, sheet.nodes.end()); }},
      {"two swapped", [&] { std::swap(sheet.nodes[5], sheet.nodes[70]); }},
      {"grouped", [&] { at(60).group = Uuid::random(); }},
      {"no longer a pen line", [&] { stroke(61).tool = "highlighter"; }},
      {"filled", [&] { std::get<doc::Ink>(stroke(62).kind).fill = "solid"; }},
      {"a pen line again", [&] { stroke(61).tool = "gelPen"; }},
      {"resized", [&] { stroke(63).size = 9; }},
      {"a point not a number", [&] { reshape(64, [](std::vector<Spot>& p) { p[0].y = std::nan(""); }); }},
      {"the same key twice", [&] { sheet.nodes.push_back(at(65)); }},
      {"twenty on top",
       [&] {
         for (int i = 0; i < 20; ++i) sheet.nodes.push_back(scribble());
       }},
      {"all removed", [&] { sheet.nodes.clear(); }},
      {"one again", [&] { sheet.nodes.push_back(scribble()); }},
  };
  for (const Edit& edit : edits) {
    edit.apply();
    auto kept = grouping(sheet);
    std::vector<Piece> expected = all_pairs(sheet);
    ASSERT_EQ(kept->pieces.size(), expected.size()) << edit.name;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(kept->pieces[i].keys, expected[i].keys) << edit.name << " piece " << i;
      EXPECT_EQ(bits(kept->pieces[i].box), bits(expected[i].box)) << edit.name << " piece " << i;
      EXPECT_EQ(kept->sets[i], key_set(expected[i].keys)) << edit.name << " piece " << i;
      EXPECT_EQ(kept->find(key_set(expected[i].keys)), i) << edit.name << " piece " << i;
    }
    EXPECT_FALSE(kept->find({Uuid::random()})) << edit.name;
  }
}

TEST(WritingMerge, ReadingsKeptOnlyForWholePieces) {
  doc::CoreSheet sheet;
  sheet.nodes = {dash(0, 0, 10, 10), dash(15, 0, 10, 10), dash(300, 0, 10, 10)};
  Uuid a = sheet.nodes[0].id, b = sheet.nodes[1].id, c = sheet.nodes[2].id;
  std::vector<Writing> known = {{{a}, "half"}, {{c}, "old"}, {{b, a}, "kept"}};
  std::vector<Writing> read = {{{c}, "new"}, {{c, c}, "twice"}, {{}, "nothing"}};
  auto merged = merge_read(sheet, known, read);
  EXPECT_EQ(merged, (std::vector<Writing>{{{c}, "new"}, {{b, a}, "kept"}}));
  EXPECT_TRUE(pieces_to_read(sheet, merged).empty());
  EXPECT_EQ(pieces_to_read(sheet, {{{c}, ""}}).size(), 1u);
  EXPECT_EQ(piece_sizes(sheet), (std::vector<size_t>{2, 1}));
}

TEST(WritingKnown, UnreadableFilesHoldNoWritings) {
  const char* unreadable[] = {"",
                              "not json",
                              R"({"writings": 3})",
                              R"({"writings": [], "writings": []})",
                              R"({"writings": [{"strokes": ["x"], "words": "w"}]})",
                              R"({"other": []})"};
  for (const char* text : unreadable) EXPECT_TRUE(parse_known(text).empty()) << text;
  auto kept = parse_known(
      R"({"extra": 1, "writings": [{"words": "w", "strokes": ["aaaaaaaaaaaa4aaa8aaaaaaaaaaaaaaa"]}]})");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(
      to_json(kept),
      "{\n  \"writings\": [\n    {\n      \"strokes\": [\n"
      "        \"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA\"\n      ],\n      \"words\": \"w\"\n    }\n  ]\n}");
}

TEST(WritingKnown, ReadingsAreSharedWhileTheTextStays) {
  const std::string one =
      R"({"writings": [{"words": "one", "strokes": ["aaaaaaaaaaaa4aaa8aaaaaaaaaaaaaaa"]}]})";
  const std::string two =
      R"({"writings": [{"words": "two", "strokes": ["bbbbbbbbbbbb4bbb8bbbbbbbbbbbbbbb"]}]})";
  auto first = known_readings(one);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, parse_known(one));
  // The same text in another buffer is the same text.
  EXPECT_EQ(known_readings(std::string(one)), first);
  auto second = known_readings(two);
  EXPECT_EQ(*second, parse_known(two));
  EXPECT_EQ(*first, parse_known(one)) << "a reading handed out stays as it was";
  EXPECT_EQ(*known_readings(one), parse_known(one));
  EXPECT_TRUE(known_readings("not json")->empty());
  EXPECT_TRUE(known_readings("")->empty());
}

}  // namespace writing_test
}  // namespace core::writing
