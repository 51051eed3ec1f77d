// Real-looking sheets for tests of reading, writing and opening them.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/doc/sheet_model.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/records/card.h"
#include "core/records/pin.h"
#include "core/records/sheet.h"

namespace core::sheet_fixtures {

// A stroke's points to change: points are never changed in place, so this edits a copy, which
// replaces them when it goes (at the end of the statement that made it).
class EditedPoints {
 public:
  // Keeps a reference to the caller's points, which must outlive this object, and works on its own
  // copy of the spots.
  explicit EditedPoints(doc::Points& points) : points_(points), spots_(points.spots()) {}
  // Two copies would both write back when they go, and the later one would undo the other's edits.
  EditedPoints(const EditedPoints&) = delete;
  EditedPoints& operator=(const EditedPoints&) = delete;
  // Until this runs, the original still holds the old points. For a named object that is the end
  // of its scope, so reading the stroke earlier gives the unedited points.
  ~EditedPoints() { points_ = spots_; }
  Spot& front() { return spots_.front(); }
  Spot& back() { return spots_.back(); }
  Spot& operator[](size_t i) { return spots_[i]; }
  void push_back(Spot p) { spots_.push_back(p); }
  // The iterators walk the copy, so they end with this object and may be invalidated by push_back.
  std::vector<Spot>::iterator begin() { return spots_.begin(); }
  std::vector<Spot>::iterator end() { return spots_.end(); }

 private:
  doc::Points& points_;
  std::vector<Spot> spots_;
};

// Real-looking sheets with every kind of thing at arbitrary coordinates, as the core writes them.
class Fixtures {
 public:
  // The same seed and the same calls give the same sheets again, as long as the standard library
  // is the same.
  explicit Fixtures(uint32_t seed) : random_(seed) {}

  SheetV1 sheet(size_t things) { return convert::sheet_for_file(core_sheet(things)); }

  doc::CoreSheet core_sheet(size_t things) {
    doc::CoreSheet sheet;
    sheet.id = id();
    sheet.name = "Sheet " + std::to_string(random_() % 1000) + " \"quoted\" é";
    sheet.created = 1714554300 + double(random_() % 100000);
    sheet.modified = sheet.created + 60;
    sheet.canvas_w = coordinate();
    sheet.canvas_h = coordinate();
    // The kind follows from i % 7, so seven things are enough to have every kind.
    for (size_t i = 0; i < things; ++i) sheet.nodes.push_back(node(i));
    // A tie's end names a thing on the sheet (one naming none comes loose when read).
    for (size_t i = 1; i < sheet.nodes.size(); ++i) {
      auto* stroke = std::get_if<doc::Stroke>(&sheet.nodes[i].body);
      auto* ink = stroke ? std::get_if<doc::Ink>(&stroke->kind) : nullptr;
      if (ink && ink->tie) ink->tie->from = sheet.nodes[i - 1].id;
    }
    // Every third node gets a pin, except the last node: ten things give pins on 0, 3 and 6.
    // Writing i + 1 < size also keeps an empty sheet from wrapping below zero.
    for (size_t i = 0; i + 1 < sheet.nodes.size(); i += 3) {
      sheet.pins.push_back(PinV1{id(), sheet.nodes[i].id, {fraction(), fraction()}, colour()});
    }
    // Pins are joined in pairs, so three pins give one thread and leave the third pin free.
    for (size_t i = 0; i + 1 < sheet.pins.size(); i += 2) {
      sheet.threads.push_back(
          ThreadV1{id(), sheet.pins[i].id, sheet.pins[i + 1].id, colour(), "label", true});
    }
    // Both ids are freshly drawn, so this pair does not refer to the groups the nodes name.
    sheet.group_parents[id()] = id();
    return sheet;
  }

 private:
  // Made from the next random number, so ids repeat with the seed too.
  Uuid id() { return Uuid::from_name(kSpace, std::to_string(random_())); }
  const Uuid kSpace = *Uuid::parse("11111111-2222-4333-8444-555555555555");
  double fraction() { return std::uniform_real_distribution<double>(0, 1)(random_); }
  // Anything from hand-drawn positions to far-out and tiny values.
  double coordinate() {
    // Case 1 rounds to halves, so 1234.3 becomes 1234.5. Case 2 scales a value between -0.5 and
    // 0.5 by a power of two from -60 to 59. The result is always finite.
    switch (random_() % 4) {
      case 0:
        return std::uniform_real_distribution<double>(-3000, 3000)(random_);
      case 1:
        return std::round(std::uniform_real_distribution<double>(0, 2000)(random_) * 2) / 2;
      case 2:
        return std::ldexp(fraction() - 0.5, int(random_() % 120) - 60);
      default:
        return std::uniform_real_distribution<double>(-1e12, 1e12)(random_);
    }
  }
  Rgba colour() { return Rgba{fraction(), fraction(), fraction(), 1}; }
  std::vector<Spot> points(size_t n) {
    std::vector<Spot> out;
    for (size_t i = 0; i < n; ++i) out.push_back({coordinate(), coordinate()});
    return out;
  }

  doc::CoreNode node(size_t i) {
    doc::CoreNode n{id(), coordinate(), coordinate(), std::nullopt, doc::Picture{}};
    // The group is a new id each time, so no two nodes are meant to share one.
    if (i % 5 == 0) n.group = id();
    if (i % 7 == 0) {
      doc::Picture p{std::abs(coordinate()),
                     std::abs(coordinate()),
                     std::nullopt,
                     "https://example.com/a",
                     "A title",
                     "words in it",
                     std::nullopt};
      // Only multiples of 14 get here, so things 0 and 14 carry a card while 7 and 21 are pictures
      // without one.
      if (i % 2 == 0) {
        Card card;
        card.kind = "paper";
        card.size = "card";
        card.title = "A paper";
        card.site = "example.com";
        card.authors = std::vector<std::string>{"Ann", "Bo"};
        card.picture = id();
        card.page = 3;
        card.region = Frame{coordinate(), coordinate(), 10, 20};
        // The record mixes a whole number with a fraction, so both forms of number pass through
        // reading and writing.
        card.record =
            *json::parse(R"({"type": "journalArticle", "fields": {"title": "T", "pages": [1, 2.5]}})");
        p.card = card;
      }
      n.body = p;
      return n;
    }
    if (i % 7 == 1) {
      n.body = doc::Picture{coordinate(), coordinate(), "folder/report.pdf", std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt};
      return n;
    }
    doc::Stroke s;
    s.tool = i % 2 ? "pencil" : "gelPen";
    s.colour = colour();
    s.size = fraction() * 10;
    // Between 1 and 40 points, never none.
    s.points = points(1 + random_() % 40);
    // Remainders 0 and 1 have already returned as pictures, so the default case is remainder 6.
    switch (i % 7) {
      case 2:
        // There must be one pressure for each point, so this comes after the points are made.
        s.pressures = std::vector<double>(s.points.size(), 0.5);
        // The first end is a placeholder that core_sheet replaces with a node's id; the second end
        // stays open.
        s.kind = doc::Ink{std::string("hatch"), TieV1{id(),
                                                      id(),
                                                      std::nullopt,
                                                      {coordinate(), coordinate()},
                                                      {coordinate(), coordinate()},
                                                      7,
                                                      true}};
        break;
      case 3:
        s.angle = fraction();
        s.kind = doc::Sticker{"heart"};
        break;
      case 4:
        s.kind = doc::Words{"Hello\nthere", 18, 240};
        break;
      case 5:
        s.kind = doc::Note{"Buy milk", colour(), 160, 120, true, 14};
        break;
      default:
        s.kind = doc::Area{"Zone", std::abs(coordinate()), std::abs(coordinate()), 12};
    }
    n.body = s;
    return n;
  }

  // All the helpers draw from this one generator, so adding, removing or reordering a draw changes
  // everything made after it for the same seed.
  std::mt19937_64 random_;
};

}  // namespace core::sheet_fixtures
