#include "app/sheetstore/PreviewCache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "app/pictures/PngBytes.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/sheetdrawing/StrokeDrawing.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/Layers.h"
#include "app/sheets/SheetPictures.h"
#include "app/storedsettings/StoredSettings.h"

namespace sheets {
namespace preview_cache {

// A 64-bit digest a word at a time: thousands of lines hash in well under a millisecond.
class Digest {
 public:
  void word(uint64_t w) { h_ = std::rotl((h_ ^ w) * 0x9e3779b97f4a7c15ULL, 29) * 0xbf58476d1ce4e5b9ULL; }
  void number(double d) {
    uint64_t w;
    std::memcpy(&w, &d, sizeof w);
    word(w);
  }
  void text(std::string_view s) {
    word(s.size());
    for (size_t i = 0; i < s.size(); i += 8) {
      uint64_t w = 0;
      std::memcpy(&w, s.data() + i, std::min<size_t>(8, s.size() - i));
      word(w);
    }
  }
  void id(const Uuid& u) {
    uint64_t w[2];
    std::memcpy(w, u.bytes().data(), sizeof w);
    word(w[0]);
    word(w[1]);
  }
  // Whether it is there, then the value.
  template <typename Maybe, typename F>
  void maybe(const Maybe& v, F&& add) {
    word(v.has_value());
    if (v) add(*v);
  }
  void point(const Point& p) {
    number(p.x);
    number(p.y);
  }
  void colour(const RGBA& c) {
    for (double v : {c.r, c.g, c.b, c.a}) number(v);
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0x243f6a8885a308d3ULL;
};

// Everything of a stroke, and the sticker picture it shows: what its pixels come from. Not its
// group, which draws nothing: a line drawn by a note joins the note's group, and the picture kept
// still shows the note as it is.
uint64_t strokeToken(const Stroke& s) {
  Digest d;
  d.word(1);
  d.word(static_cast<uint64_t>(s.tool));
  d.colour(s.color);
  d.word(s.points.size());
  for (const Point& p : s.points) d.point(p);
  auto number = [&d](double v) { d.number(v); };
  auto text = [&d](const std::string& t) { d.text(t); };
  auto id = [&d](const Uuid& u) { d.id(u); };
  d.maybe(s.size, number);
  d.maybe(s.sticker, text);
  d.maybe(s.angle, number);
  d.maybe(s.text, text);
  d.maybe(s.fontSize, number);
  d.maybe(s.wrap, number);
  d.maybe(s.fill, [&d](ShapeFill f) { d.word(static_cast<uint64_t>(f)); });
  d.maybe(s.tie, [&](const Tie& t) {
    d.id(t.id);
    d.maybe(t.from, id);
    d.maybe(t.to, id);
    d.point(t.a);
    d.point(t.b);
    d.number(t.seed);
    d.maybe(t.head, [&d](bool b) { d.word(b); });
  });
  d.maybe(s.note, [&](const StickyNote& n) {
    d.colour(n.paper);
    d.number(n.size.w);
    d.number(n.size.h);
    d.maybe(n.titled, [&d](bool b) { d.word(b); });
  });
  d.maybe(s.z, number);
  d.maybe(s.key, id);
  d.maybe(s.pressures, [&d](const std::vector<double>& ps) {
    d.word(ps.size());
    for (double p : ps) d.number(p);
  });
  d.maybe(s.area, [&d](const SheetArea& a) {
    d.number(a.size.w);
    d.number(a.size.h);
  });
  if (s.tool == DrawingTool::sticker && s.sticker)
    if (auto* library = canvas::StickerLibrary::shared())
      d.word(uint64_t(library->image(*s.sticker).cacheKey()));
  return d.value();
}

// None when the picture cannot be told from another.
std::optional<uint64_t> imageToken(const SheetImage& image) {
  auto json = toJson(image);
  if (!json) return std::nullopt;
  Digest d;
  d.word(2);
  d.text(*json);
  // The pictures it shows, as the kept layers tell them apart: one written anew is another.
  auto picture = [&d](const std::optional<Uuid>& id) { d.word(id ? Pictures::token(*id) : uint64_t(-1)); };
  if (image.card) {
    picture(image.card->picture);
    picture(image.card->icon);
    picture(image.card->shot);
  } else {
    picture(image.id);
  }
  return d.value();
}

}  // namespace preview_cache

PreviewCache::Plan PreviewCache::plan(const Sheet& sheet, double width) const {
  using namespace preview_cache;
  Plan plan;
  plan.order = Layers::order(sheet.strokes, sheet.images);
  plan.things.reserve(plan.order.size());
  for (const auto& item : plan.order) {
    if (!item.isImage()) {
      plan.things.push_back(strokeToken(sheet.strokes[item.index]));
    } else if (auto token = imageToken(sheet.images[item.index])) {
      plan.things.push_back(*token);
    } else {
      plan.known = false;
      break;
    }
  }
  // How many things at the bottom are as the kept picture has them.
  if (plan.known && kept_ && kept_->sheet == sheet.id && kept_->width == width)
    while (plan.same < std::min(plan.things.size(), kept_->things.size()) &&
           kept_->things[plan.same] == plan.things[plan.same])
      ++plan.same;
  // Their boxes are known: of thousands of lines only the new ones are measured for the frame.
  std::vector<std::optional<QRectF>> listed(sheet.strokes.size() + sheet.images.size());
  if (plan.known) {
    plan.boxes.reserve(plan.order.size());
    for (size_t i = 0; i < plan.order.size(); ++i) {
      const Layers::Item& item = plan.order[i];
      plan.boxes.push_back(i < plan.same    ? kept_->boxes[i]
                           : item.isImage() ? canvas::thingBox(sheet.images[item.index])
                                            : canvas::bounds(sheet.strokes[item.index]));
      listed[item.isImage() ? sheet.strokes.size() + item.index : item.index] = plan.boxes.back();
    }
  }
  plan.frame = plan.known ? canvas::previewFrame(listed) : canvas::previewFrame(sheet);
  // Pins and threads lie over everything: a thing added would go under them. A picture kept of a
  // sheet with pins would never be drawn on, so none is.
  plan.keep = plan.known && sheet.pins.empty();
  plan.onKept =
      plan.frame && plan.keep && kept_ && plan.same == kept_->things.size() && kept_->frame == *plan.frame;
  return plan;
}

namespace {

// The things of `sheet` that `pick` marks by their place in `order`, in their lists' order, so that
// they stack among themselves as in the sheet.
template <class Pick>
Sheet thingsOf(const Sheet& sheet, const std::vector<Layers::Item>& order, Pick&& pick) {
  Sheet out;
  out.id = sheet.id;
  std::vector<bool> stroke(sheet.strokes.size()), image(sheet.images.size());
  for (size_t i = 0; i < order.size(); ++i)
    if (pick(i)) (order[i].isImage() ? image : stroke)[order[i].index] = true;
  for (size_t i = 0; i < sheet.strokes.size(); ++i)
    if (stroke[i]) out.strokes.push_back(sheet.strokes[i]);
  for (size_t i = 0; i < sheet.images.size(); ++i)
    if (image[i]) out.images.push_back(sheet.images[i]);
  return out;
}

// Plain ink, which any thread draws: what the interface thread alone may draw (words, notes,
// stickers, pictures, ties) is not.
bool drawnAnywhere(const Stroke& stroke) {
  return shell::isPen(stroke.tool) && canvas::isDrawnAsInk(stroke) && !stroke.sticker && !stroke.tie;
}

}  // namespace

std::string PreviewCache::png(const Sheet& sheet, double width) {
  last_ = Drawn::none;
  Plan plan = this->plan(sheet, width);
  if (!plan.frame) {
    forget();
    return {};
  }
  std::optional<QImage> bitmap;
  if (plan.onKept) {
    Sheet added = thingsOf(sheet, plan.order, [&](size_t i) { return i >= plan.same; });
    // Taken out, so it is drawn on in place rather than copied.
    QImage drawn = std::move(kept_->bitmap);
    bitmap = added.strokes.empty() && added.images.empty()
                 ? std::move(drawn)
                 : canvas::renderOver(std::move(drawn), added, width, *plan.frame);
    last_ = Drawn::added;
  } else {
    // Dropped first, so two pictures are never held at once.
    kept_.reset();
    bitmap = canvas::renderBitmap(sheet, width, *plan.frame);
    if (bitmap) last_ = Drawn::whole;
  }
  return finish(sheet.id, width, std::move(plan), std::move(bitmap));
}

std::string PreviewCache::finish(const Uuid& id, double width, Plan plan, std::optional<QImage> bitmap) {
  if (!bitmap) {
    forget();
    return {};
  }
  if (plan.keep)
    kept_ = Kept{id, width, *plan.frame, *bitmap, std::move(plan.things), std::move(plan.boxes)};
  else
    kept_.reset();
  // The paper fills every pixel, so the picture is opaque. Only the rows that changed are
  // deflated again.
  auto png = pictures::pngBytes(*bitmap, true, strips_);
  return png ? png->toStdString() : std::string();
}

std::optional<PreviewCache::Aside> PreviewCache::aside(const Sheet& sheet, double width, size_t heavy) {
  if (!sheet.pins.empty() || !sheet.threads.empty()) return std::nullopt;
  Plan plan = this->plan(sheet, width);
  if (!plan.known || !plan.frame || plan.onKept) return std::nullopt;
  size_t below = 0, points = 0;
  while (below < plan.order.size() && !plan.order[below].isImage() &&
         drawnAnywhere(sheet.strokes[plan.order[below].index]))
    points += sheet.strokes[plan.order[below++].index].points.size() + kLineInk;
  if (points < heavy || below == 0) return std::nullopt;
  Aside aside;
  aside.sheet = sheet.id;
  aside.width = width;
  aside.frame = *plan.frame;
  aside.below = thingsOf(sheet, plan.order, [&](size_t i) { return i < below; });
  aside.above = thingsOf(sheet, plan.order, [&](size_t i) { return i >= below; });
  aside.plan = std::move(plan);
  // The picture kept goes now: it is of a sheet drawn before this one.
  kept_.reset();
  return aside;
}

std::optional<QImage> PreviewCache::drawBelow(const Aside& aside) {
  return canvas::renderBitmap(aside.below, aside.width, aside.frame);
}

std::string PreviewCache::finishAside(Aside aside, std::optional<QImage> below) {
  last_ = Drawn::none;
  if (below && !(aside.above.strokes.empty() && aside.above.images.empty()))
    below = canvas::renderOver(std::move(*below), aside.above, aside.width, aside.frame);
  if (below) last_ = Drawn::whole;
  return finish(aside.sheet, aside.width, std::move(aside.plan), std::move(below));
}

void PreviewCache::forget() {
  kept_.reset();
  strips_.forget();
}

void PreviewCache::forget(const Uuid& id) {
  if (kept_ && kept_->sheet == id) forget();
}

}  // namespace sheets
