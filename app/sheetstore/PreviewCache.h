// The last preview.png picture drawn, before its PNG encoding, with what it was drawn from: a
// token for each thing in the drawing order, the frame and the width. A save of the same sheet
// that only puts things on top of all the rest, the frame staying, draws just those onto it;
// anything else draws the whole sheet again. The PNG deflates again only the rows that changed.
// One picture is kept, of the sheet drawn last. Main thread only, but for drawBelow.
#pragma once

#include <QImage>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/pictures/PngBytes.h"
#include "app/sheets/Layers.h"
#include "app/sheets/Sheet.h"

namespace sheets {

class PreviewCache {
 public:
  // preview.png's bytes for `sheet`, `width` points wide; empty when it shows nothing or fails.
  std::string png(const Sheet& sheet, double width);

  // A sheet whose bottom is this much plain ink has that drawn on another thread, the rest over it
  // here: its whole drawing would hold this thread for seconds.
  static constexpr size_t kHeavyInk = size_t(1) << 20;
  // Each line of it counts as this many points more: setting a line up costs about what drawing a
  // few of its points does, so a sheet of very many short lines weighs too.
  static constexpr size_t kLineInk = 8;
  // What a drawing of a sheet starts from: its things bottom first with a token each, how many of
  // them the kept picture holds as they are, their boxes, the frame.
  struct Plan {
    std::vector<Layers::Item> order;
    std::vector<uint64_t> things;
    bool known = true;  // every thing has a token
    size_t same = 0;
    std::vector<std::optional<QRectF>> boxes;
    std::optional<QRectF> frame;
    bool keep = false;    // the picture is kept to draw on
    bool onKept = false;  // only what lies over the kept picture is drawn
  };
  // A drawing of a sheet split in two: the ink at its bottom (`below`), which any thread draws, and
  // the rest over it (`above`), drawn here.
  struct Aside {
    Uuid sheet;
    double width = 0;
    QRectF frame;
    Sheet below, above;
    Plan plan;
  };
  // The split drawing of `sheet` when png() would draw it whole and it has `heavy` points of ink at
  // its bottom (kLineInk more for each line), no pins and no threads; the picture kept then goes. None: png()
  // draws it at once.
  std::optional<Aside> aside(const Sheet& sheet, double width, size_t heavy = kHeavyInk);
  // The bitmap of `aside`'s bottom: on any thread.
  static std::optional<QImage> drawBelow(const Aside& aside);
  // The PNG of `aside` from drawBelow's bitmap, the same bytes png() gives, kept to draw on as
  // png()'s; empty when it shows nothing or fails.
  std::string finishAside(Aside aside, std::optional<QImage> below);
  // Lets the kept picture go; with an id, only when it is that sheet's.
  void forget();
  void forget(const Uuid& id);

  // How the last png was drawn: the sheet whole, or only what was added over the kept picture.
  enum class Drawn { none, whole, added };
  Drawn lastDrawn() const { return last_; }

 private:
  std::string finish(const Uuid& id, double width, Plan plan, std::optional<QImage> bitmap);
  Plan plan(const Sheet& sheet, double width) const;
  struct Kept {
    Uuid sheet;
    double width = 0;
    QRectF frame;
    QImage bitmap;
    std::vector<uint64_t> things;              // a token of each thing drawn, bottom first
    std::vector<std::optional<QRectF>> boxes;  // and its box, as the frame is found from
  };
  std::optional<Kept> kept_;
  pictures::PngStrips strips_;  // the last PNG's, of the same picture
  Drawn last_ = Drawn::none;
};

}  // namespace sheets
