// Small value types that cross the service interface. Sheet coordinates grow to the right and
// upwards, so a Frame's (x, y) is its lower-left corner.
#pragma once

namespace core {

// A point.
struct Spot {
  double x = 0;
  double y = 0;
  friend bool operator==(const Spot&, const Spot&) = default;
};

// A box: lower-left corner (x, y), width w and height h.
struct Frame {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// A size.
struct Extent {
  double w = 0;
  double h = 0;
  friend bool operator==(const Extent&, const Extent&) = default;
};

// A colour, each channel from 0 to 1.
struct Colour {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

}  // namespace core
