// The published board bundle: one compact JSON board describing an area of a sheet (its paper,
// strokes and pictures) and every file the board names, each named by the lowercase hexadecimal
// SHA-256 digest of its bytes, so equal bytes are stored once.
//
// Items are measured from the area's top-left corner with y growing downward; the board's "box"
// keeps the area in sheet coordinates (y upward). Coordinates and widths are written to one
// decimal, pressures and alphas to two, halves away from zero; a number that is not finite is
// written as null. Keys come in ascending byte order throughout.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::publish {

struct PublishColor {
  double r = 0, g = 0, b = 0, a = 1;  // meant to lie in 0..1
  bool operator==(const PublishColor&) const = default;
};

struct PublishPoint {
  double x = 0, y = 0;
  bool operator==(const PublishPoint&) const = default;
};

// A rectangle in sheet points; (x, y) is its corner of least x and least y.
struct PublishRect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PublishRect&) const = default;
};

// A finished bundle: the board's bytes and every file by name, in ascending byte order of names.
struct PublishMade {
  std::string board;
  std::map<std::string, std::string> files;
  bool operator==(const PublishMade&) const = default;
};

// The lowercase hexadecimal SHA-256 digest of `data`: the name of a file of the bundle.
std::string file_name(std::string_view data);

// An open board; it holds no lock of its own (the service object around it does).
class Board {
 public:
  explicit Board(const PublishRect& area);

  // Appends one stroke item. `pressures`, `fill` and `wash` are written only when given.
  void add_stroke(std::string_view tool, const PublishColor& color, std::span<const PublishPoint> points,
                  const std::optional<std::vector<double>>& pressures, const std::optional<std::string>& fill,
                  const std::optional<PublishColor>& wash, double width);
  // Keeps `data` under its name and appends one picture item; answers the name. The link is kept
  // only when it is a web link, the alternative text only when it is not blank (trimmed, cut to
  // its first 300 characters).
  std::string add_picture(const PublishRect& frame, std::string data, const std::optional<std::string>& link,
                          const std::optional<std::string>& alt);
  // Attaches a PDF document (bytes beginning "%PDF") to the most recently added picture whose file
  // is `picture`; answers false, changing nothing, for other bytes or when no picture has it.
  bool add_file(std::string_view picture, std::string data, std::string_view name);
  // Keeps `data` under its name as the board's preview, replacing an earlier preview's name.
  void add_preview(std::string data);
  // No stroke and no picture yet; documents and the preview do not count.
  bool empty() const { return items_ == 0; }
  // Writes the board and hands out the files; the board is spent afterwards.
  PublishMade finish(std::string_view title, const PublishColor& pad, bool dots, const PublishColor& dot) &&;

 private:
  struct Picture {
    std::string file;
    double box[4];  // left, top, w, h
    std::optional<std::string> link;
    std::optional<std::string> alt;
    std::optional<std::string> doc;
    std::optional<std::string> doc_name;
    size_t part = 0;  // the piece of parts_ that holds its text, and where
    size_t begin = 0;
    size_t end = 0;
  };

  // Starts the next item in the last piece of parts_, a new piece when that one holds
  // kPartSize bytes and `room` more would not fit.
  void begin_item(size_t room = 0);
  std::string picture_text(const Picture& picture) const;

  PublishRect area_;
  // The board's text up to the items written so far, strokes and pictures alike, in pieces of
  // a few megabytes: a page of many strokes is copied once, when finished, rather than each time
  // one growing text outgrows its room. A picture that gets its document later is written again in
  // place, within its piece.
  std::vector<std::string> parts_;
  size_t items_ = 0;
  std::vector<Picture> pictures_;
  std::string scratch_;                 // room for the numbers of one stroke
  std::optional<std::string> preview_;  // its file name
  std::map<std::string, std::string> files_;
};

}  // namespace core::publish
