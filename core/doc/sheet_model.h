// The core's own form of a sheet, as its engine document holds it: every stroke and picture in
// one list in drawing order, each stroke keyed and its points relative to its position.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/boxed.h"
#include "core/records/card.h"
#include "core/records/pin.h"
#include "core/records/stroke.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core::doc {

// A placed picture, file, link or card; its frame is the node's position and this size.
struct Picture {
  double w = 0;
  double h = 0;
  std::optional<std::string> file;  // below the sheet folder's files/
  std::optional<std::string> link;
  std::optional<std::string> title;
  std::optional<std::string> words;  // found in the picture
  Boxed<Card> card;                  // most pictures have none
  bool operator==(const Picture&) const = default;
};

// The five kinds of stroke.
struct Ink {
  std::optional<std::string> fill;
  std::optional<TieV1> tie;  // its ends a and b relative to the node's position
  bool operator==(const Ink&) const = default;
};
struct Sticker {
  std::string sticker;  // the picture's name in stickers/, without ".png"
  bool operator==(const Sticker&) const = default;
};
struct Words {
  std::string text;
  std::optional<double> font_size;
  std::optional<double> wrap;
  bool operator==(const Words&) const = default;
};
struct Note {
  std::optional<std::string> text;
  Rgba paper;
  double w = 0;  // the note hangs down from the node's position
  double h = 0;
  std::optional<bool> titled;
  std::optional<double> font_size;
  bool operator==(const Note&) const = default;
};
struct Area {
  std::optional<std::string> text;  // the area's name
  double w = 0;
  double h = 0;
  std::optional<double> font_size;
  bool operator==(const Area&) const = default;
};

struct Stroke {
  std::string tool;  // as sheet.json names it ("pencil", "gelPen", ...)
  Rgba colour;
  std::vector<Spot> points;  // relative to the node's position
  std::optional<std::vector<double>> pressures;
  std::optional<double> size;
  std::optional<double> angle;
  std::variant<Ink, Sticker, Words, Note, Area> kind;
  bool operator==(const Stroke&) const = default;
};

// One thing of a sheet.
struct CoreNode {
  Uuid id;
  double x = 0;  // a stroke's first point, a picture's frame origin
  double y = 0;
  std::optional<Uuid> group;
  std::variant<Picture, Stroke> body;

  const Picture* picture() const { return std::get_if<Picture>(&body); }
  const Stroke* stroke() const { return std::get_if<Stroke>(&body); }
  bool operator==(const CoreNode&) const = default;
};

// Pins and threads have the fields of their file records.
using CorePin = PinV1;
using CoreThread = ThreadV1;

// A whole sheet.
struct CoreSheet {
  std::vector<CoreNode> nodes;  // drawing order, first is bottom-most
  std::vector<CorePin> pins;
  std::vector<CoreThread> threads;
  std::optional<std::string> name;
  double created = 0;  // seconds since 1970, fractions kept
  double modified = 0;
  double canvas_w = 0;
  double canvas_h = 0;
  Uuid id;
  std::map<Uuid, Uuid> group_parents;  // child group to parent group
  bool operator==(const CoreSheet&) const = default;
};

// A fractional index: bytes compared unsigned, a prefix before what extends it. Keys are
// immutable and shared, so copies are cheap.
class OrderKey {
 public:
  explicit OrderKey(std::vector<uint8_t> bytes)
      : bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}

  std::span<const uint8_t> bytes() const { return *bytes_; }

  friend bool operator==(const OrderKey& a, const OrderKey& b) { return *a.bytes_ == *b.bytes_; }
  friend std::strong_ordering operator<=>(const OrderKey& a, const OrderKey& b) {
    return *a.bytes_ <=> *b.bytes_;
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

// The order key of every node, pin and thread, by id; the three share one table.
using OrderKeys = std::map<Uuid, OrderKey>;

}  // namespace core::doc
