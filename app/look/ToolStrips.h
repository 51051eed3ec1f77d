// The strips shown near the screen's top while the stencil or the sticker tool is held: the
// stencil strip (shapes, fills, inks) and the sticker strip (group tabs over a scrolling row of
// stickers). Each is a drawing of a small state in its own y-down points, with a hit test that
// answers what a click there picks; the shell turns picks into controller calls.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/lookvalues/Look.h"
#include "app/storedsettings/StoredSettings.h"

class QPainter;

namespace look {

// --- the stencil strip, 848 × 80 ------------------------------------------------------------------
inline constexpr QSizeF kStencilStrip{848, 80};

struct StencilStrip {
  ZazezTheme theme = ZazezTheme::afterSchool;
  shell::StencilShape shape = shell::StencilShape::circle;
  std::optional<shell::ShapeFill> fill;
  Colour drawing;  // the colour the held tool draws with
};
struct StencilPick {
  enum class Kind { shape, fill, ink };
  Kind kind;
  int index;  // shapes 0…8; fills 0 none, 1 hatch, 2 wash; inks 0…5
  bool operator==(const StencilPick&) const = default;
};
// The button frames, in strip points.
QRectF stencilButton(StencilPick pick);
// The help text of a button; none for inks.
std::optional<std::string> stencilHelp(StencilPick pick);
void drawStencilStrip(QPainter& p, const StencilStrip& strip);
std::optional<StencilPick> stencilStripHit(QPointF at);
// The help text of the button under `at`, if any.
std::optional<std::string> stencilStripHelp(QPointF at);

// --- the sticker strip, 600 × 104 ---------------------------------------------------------------
inline constexpr QSizeF kStickerStrip{600, 104};

struct StickerStripGroup {
  std::string name;
  std::vector<std::string> stickers;
};
struct StickerStrip {
  ZazezTheme theme = ZazezTheme::afterSchool;
  std::vector<StickerStripGroup> groups;
  std::optional<size_t> current;  // the group in hand
  std::optional<std::string> chosen;
  double scroll = 0;     // of the sticker row, in points
  double tabScroll = 0;  // of the tab row
  // How far a sticker stands out as chosen, 0…1, while it springs; none: 1 for the chosen only.
  std::function<double(const std::string&)> lift;
  // The picture of a sticker; a null image leaves its place empty.
  std::function<QImage(const std::string&)> picture;
};
struct StickerPick {
  enum class Kind { tab, sticker };
  Kind kind;
  size_t index;
  bool operator==(const StickerPick&) const = default;
};
inline constexpr const char* kNoStickers = "No stickers yet · add some in Shop & Settings";
// "Press 1" … "Press 9" for the first nine places, none later.
std::optional<std::string> stickerHelp(size_t position);
// The tab frames (y-down, in strip points), measured on `device`.
std::vector<QRectF> stickerTabs(const StickerStrip& strip, const QPaintDevice* device);
// The sticker button at `position`, before scrolling.
QRectF stickerButton(size_t position);
// The scroll that centres the sticker at `position`, kept inside the row.
double stickerScrollFor(const StickerStrip& strip, size_t position);
// The farthest the sticker row and the tab row scroll.
double stickerRowLimit(const StickerStrip& strip);
double stickerTabLimit(const StickerStrip& strip, const QPaintDevice* device);
// A wheel over the strip at `at` scrolls the row under it by `points`, within its limits.
void scrollStickerStrip(StickerStrip& strip, QPointF at, double points, const QPaintDevice* device);
// The points a wheel event scrolls a row: pixel deltas as they are, angle deltas that are no whole
// notch (touchpads) a quarter, a notch one sticker place. Down and left scroll on.
double wheelPoints(QPoint pixelDelta, QPoint angleDelta);
// "Press 1" … "Press 9" of the sticker under `at`, if any.
std::optional<std::string> stickerStripHelp(const StickerStrip& strip, QPointF at,
                                            const QPaintDevice* device);
void drawStickerStrip(QPainter& p, const StickerStrip& strip);
std::optional<StickerPick> stickerStripHit(const StickerStrip& strip, QPointF at, const QPaintDevice* device);

}  // namespace look
