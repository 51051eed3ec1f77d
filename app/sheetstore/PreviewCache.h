// The last preview.png picture drawn, before its PNG encoding, with what it was drawn from: a
// token for each thing in the drawing order, the frame and the width. A save of the same sheet
// that only puts things on top of all the rest, the frame staying, draws just those onto it;
// anything else draws the whole sheet again. The PNG deflates again only the rows that changed.
// One picture is kept, of the sheet drawn last. Main thread only.
#pragma once

#include <QImage>
#include <QRectF>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/pictures/PngBytes.h"
#include "app/sheets/Sheet.h"

namespace sheets {

class PreviewCache {
 public:
  // preview.png's bytes for `sheet`, `width` points wide; empty when it shows nothing or fails.
  std::string png(const Sheet& sheet, double width);
  // Lets the kept picture go; with an id, only when it is that sheet's.
  void forget();
  void forget(const Uuid& id);

  // How the last png was drawn: the sheet whole, or only what was added over the kept picture.
  enum class Drawn { none, whole, added };
  Drawn lastDrawn() const { return last_; }

 private:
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
