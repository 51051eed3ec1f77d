// Moving the user's view for an agent, bringing the panel out, and the numbered sticker sheet.
// Neither changes the sheet: no undo step, nothing saved.
#include <QBuffer>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/agent/Agent.h"
#include "app/canvas/CanvasEditing.h"
#include "app/look/Fonts.h"
#include "app/sheetdrawing/StickerLibrary.h"

namespace agent {

namespace {

// Any zoom ends up between 0.1 and 4. NaN comes out as 0.1 and infinity as 4, so a finiteness test
// has to run before this call: centreOn sees only the clamped value.
double clampZoom(double zoom) { return std::min(4.0, std::max(0.1, zoom)); }

// Sets `zoom` with sheet point `centre` in the middle of the view; refused, naming `key`, when
// the view would not be finite.
Answer<void> centreOn(canvas::CanvasEditing& model, QPointF centre, double zoom, std::string_view key) {
  QPointF middle(model.bounds().width() / 2, model.bounds().height() / 2);
  // As far as things may go and no further: past it the view shows nothing, and adding without
  // a place would look for free space out there.
  if (std::isfinite(centre.x()) && std::isfinite(centre.y()) &&
      !(std::abs(centre.x()) <= kReach && std::abs(centre.y()) <= kReach))
    return vova::err(
        std::string("That would take the view too far out (places stay within 100000000 points), "
                    "so the view stays as it was."));
  // A sheet point p lands at p * zoom + offset, so this offset puts `centre` in the middle. In an
  // 800 by 600 view, centre (100, 50) at zoom 2 gives (400 - 200, 300 - 100) = (200, 200).
  QPointF offset = middle - centre * zoom;
  // A centre that isn't finite skips the reach test above on purpose and is refused here, where
  // the message can name the argument at fault.
  if (!std::isfinite(zoom) || !std::isfinite(offset.x()) || !std::isfinite(offset.y()))
    return vova::err(std::string("`").append(key) + "` needs a finite number.");
  model.setView(false, zoom, offset);
  return {};
}

}  // namespace

// Moves the view only when something lies outside the visible part, so a change the user can
// already see doesn't shift it. The reply is built either way.
json::Object fitAfterChanges(canvas::CanvasEditing& model) {
  QRectF everything = model.everythingBounds();
  // A box past finite numbers is refused after the call; the view is left as it is.
  bool finite = std::isfinite(everything.left()) && std::isfinite(everything.right()) &&
                std::isfinite(everything.top()) && std::isfinite(everything.bottom()) &&
                std::isfinite(everything.width()) && std::isfinite(everything.height());
  if (!everything.isNull() && finite && !model.viewState().visible.contains(everything))
    model.fitRect(everything, 1.0);
  return json::Object{{"view", viewReply(model)}};
}

Agent::Answer<json::Value> Agent::view(const Args& args) {
  VOVA_TRY(app, bound());
  auto& model = app->canvas();
  // `to` is missing from this list because it may be a word as well as a number; the zoom branch
  // tests it itself.
  for (const char* key : {"zoom", "dx", "dy", "amount", "x", "y"}) VOVA_TRY_VOID(finite(args, key));
  auto state = model.viewState();
  QPointF centre = state.visible.center();
  std::string action = args.string("action").value_or("fit");
  if (action == "fit") {
    auto ids = args.strings("ids");
    QRectF box;
    double most = 1.0;
    if (!ids.empty()) {
      Run run;
      run.app = app;
      for (const auto& id : ids) {
        // An id that can't be resolved ends the call here, before the view has been touched.
        VOVA_TRY(item, thing(id, run));
        QRectF b = model.thingBox(item);
        box = box.isNull() ? b : box.united(b);
      }
      // Named things may be brought closer than the whole sheet, which is fitted with a limit of
      // 1.
      most = 2.0;
    } else {
      box = model.everythingBounds();
    }
    // With nothing to fit, as on an empty sheet, the view goes where "home" would take it.
    if (box.isNull())
      model.setView(false, 1, QPointF(0, 0));
    else
      model.fitRect(box, most);
  } else if (action == "zoom") {
    // "in" and "out" are inverse steps until the clamp cuts one short: from 3.5, "in" gives 4.375,
    // held at 4, and "out" then gives 3.2. Otherwise `zoom` wins over a numeric `to`.
    auto to = args.string("to");
    double zoom;
    if (to == "in")
      zoom = state.zoom * 1.25;
    else if (to == "out")
      zoom = state.zoom / 1.25;
    else
      zoom = args.number("zoom").value_or(args.number("to").value_or(1));
    std::string_view named = args.number("zoom") ? "zoom" : "to";
    // Must come before clampZoom, which would turn an infinite zoom into a valid 4.
    if (!std::isfinite(zoom)) return vova::err(std::string("`").append(named) + "` needs a finite number.");
    VOVA_TRY_VOID(centreOn(model, centre, clampZoom(zoom), named));
  } else if (action == "pan") {
    // A missing dx or dy counts as 0, and a `direction` replaces both.
    QPointF shift(args.number("dx").value_or(0), args.number("dy").value_or(0));
    std::string_view named = "dx";
    if (auto direction = args.string("direction")) {
      // `amount` is a share of what is visible, not a distance: with 800 points across, "right" at
      // the default 0.5 moves the centre by 400. "up" adds to y because the sheet's y grows
      // upward.
      double amount = args.number("amount").value_or(0.5);
      named = "amount";
      QSizeF seen = state.visible.size();
      if (*direction == "left")
        shift = {-seen.width() * amount, 0};
      else if (*direction == "right")
        shift = {seen.width() * amount, 0};
      else if (*direction == "up")
        shift = {0, seen.height() * amount};
      else if (*direction == "down")
        shift = {0, -seen.height() * amount};
      else
        return vova::err(std::string("Pan left, right, up or down."));
    } else if (!args.number("dx")) {
      named = "dy";
    }
    // The zoom is clamped here too, so panning from a zoom below 0.1 also raises it to 0.1.
    VOVA_TRY_VOID(centreOn(model, centre + shift, clampZoom(model.zoom()), named));
  } else if (action == "center") {
    QPointF point;
    std::string_view named = "x";
    // An id wins over a place, and a place needs both x and y.
    if (auto id = args.string("id")) {
      Run run;
      run.app = app;
      VOVA_TRY(item, thing(*id, run));
      point = model.thingBox(item).center();
    } else if (auto x = args.number("x"), y = args.number("y"); x && y) {
      point = {*x, *y};
    } else {
      return vova::err(std::string("Center on a thing (id) or a place (x and y)."));
    }
    auto zoom = args.number("zoom");
    if (zoom) named = "zoom";
    VOVA_TRY_VOID(centreOn(model, point, clampZoom(zoom.value_or(model.zoom())), named));
  } else if (action == "home") {
    model.setView(false, 1, QPointF(0, 0));
  } else {
    return vova::err(std::string("The view can fit, zoom, pan, center or go home."));
  }
  return json::Value(viewReply(model));
}

Agent::Answer<json::Value> Agent::show(const Args& args) {
  VOVA_TRY(app, bound());
  // Numbers are tested before any sheet is opened, so a bad one is refused with the same sheet
  // still on screen.
  VOVA_TRY_VOID(finite(args, "x"));
  VOVA_TRY_VOID(finite(args, "y"));
  if (auto sheet = args.string("sheet"); sheet && !sheet->empty()) {
    VOVA_TRY(found, findSheet(*sheet, *app.needs));
    // Asking for the sheet already on screen skips both the leaving check and the reopening.
    if (found.id != app->sheetOnScreen()) {
      if (auto unsaved = leaveOnScreen(*app.needs)) return vova::err(*unsaved);
      app->openSheet(found.id);
    }
  }
  // Fetched after the sheet switch, because the id below is looked up on the sheet now open.
  auto& model = app->canvas();
  if (auto id = args.string("id"); id && !id->empty()) {
    Run run;
    run.app = app;
    VOVA_TRY(item, thing(*id, run));
    VOVA_TRY_VOID(centreOn(model, model.thingBox(item).center(), clampZoom(model.zoom()), "id"));
  } else if (auto x = args.number("x"), y = args.number("y"); x && y) {
    VOVA_TRY_VOID(centreOn(model, QPointF(*x, *y), clampZoom(model.zoom()), "x"));
  }
  app->reveal();
  return json::Value(json::Object{{"shown", app->sheetOnScreen().to_string()}, {"view", viewReply(model)}});
}

// --- the sticker sheet ---------------------------------------------------------------------------

namespace {

// Each cell is 96 square with an 18 high strip for its number, eight cells to a row.
constexpr int kCell = 96, kLabel = 18, kAcross = 8;

}  // namespace

QImage drawStickerSheet(const canvas::StickerGroup& group) {
  int n = static_cast<int>(group.stickers.size());
  // One column for an empty group keeps the division below valid; the rows are then 0 and the
  // image is null. Ten stickers give 8 columns and (10 + 7) / 8 = 2 rows, so 768 by 228.
  int columns = n == 0 ? 1 : std::min(n, kAcross);
  int rows = (n + columns - 1) / columns;
  QImage image(columns * kCell, rows * (kCell + kLabel), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.fill(Qt::white);
  const double height = image.height();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Drawn y up, as the sheet is: the picture is flipped once here.
  painter.translate(0, height);
  painter.scale(1, -1);
  QFont font = look::systemFont(13, QFont::Bold, &image);
  QFontMetricsF metrics(font, &image);
  auto* library = canvas::StickerLibrary::shared();
  for (int i = 0; i < n; ++i) {
    int c = i % columns, r = i / columns;
    // y0 is the cell's lower edge, counted up from the bottom, so the first row is on top: at
    // height 228, row 0 starts at 114 and row 1 at 0.
    double x0 = c * kCell, y0 = height - (r + 1) * (kCell + kLabel);
    if (library)
      if (QImage picture = library->image(group.stickers[static_cast<size_t>(i)]); !picture.isNull()) {
        double w = picture.width(), h = picture.height();
        // Fits the picture into 84 by 84 with its proportions kept, enlarging small ones: 200 by
        // 100 gets min(0.84, 0.42) and becomes 84 by 42. The guards avoid dividing by zero.
        double scale = std::min(h <= 1 ? 84 : 84 / h, 84 / std::max(1.0, w));
        double dw = w * scale, dh = h * scale;
        QRectF target(x0 + (kCell - dw) / 2, y0 + kLabel + 6 + (84 - dh) / 2, dw, dh);
        // The image itself stands upright: unflip it within its rectangle.
        painter.save();
        // Together with the flip, this maps y to top + bottom - y, which mirrors the rectangle
        // onto itself.
        painter.translate(0, target.top() + target.bottom());
        painter.scale(1, -1);
        painter.drawImage(target, picture);
        painter.restore();
      }
    // Drawn even when the picture is missing, so the numbers keep matching positions in the group,
    // counted from 1.
    QString label = QString::number(i + 1);
    double textWidth = metrics.horizontalAdvance(label);
    QPointF at(x0 + (kCell - textWidth) / 2, y0 + 2);
    painter.save();
    // Text, too, stands upright: its baseline sits `descent` above the point.
    painter.translate(at.x(), at.y());
    painter.scale(1, -1);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3));
    painter.drawText(QPointF(0, -metrics.descent()), label);
    painter.restore();
  }
  return image;
}

std::optional<QByteArray> stickerSheet(const canvas::StickerGroup& group) {
  if (group.stickers.empty()) return std::nullopt;
  QImage image = drawStickerSheet(group);
  if (image.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  return png;
}

// The result points into the library's own list, so use it before the next reload. Names match
// regardless of case, and no name means the first group.
vova::Result<const canvas::StickerGroup*, std::string> stickerGroup(const std::optional<std::string>& name) {
  auto* library = canvas::StickerLibrary::shared();
  if (!library || library->groups().empty()) return vova::err(std::string("There are no stickers yet."));
  const auto& groups = library->groups();
  if (!name) return &groups.front();
  auto named = std::find_if(groups.begin(), groups.end(), [&](const canvas::StickerGroup& g) {
    return QString::fromStdString(g.id()).compare(QString::fromStdString(*name), Qt::CaseInsensitive) == 0;
  });
  if (named != groups.end()) return &*named;
  std::string names;
  for (const auto& g : groups) names += (names.empty() ? "" : ", ") + g.id();
  return vova::err("No sticker group called \u201c" + *name + "\u201d. There are: " + names + ".");
}

Agent::Answer<Agent::StickerListing> Agent::listStickers(const std::optional<std::string>& group) {
  VOVA_TRY_VOID(bound());
  // Stickers put in their folder since the last look are listed too; only changed files are read.
  if (auto* library = canvas::StickerLibrary::shared()) library->reload();
  // Chosen after the reload, so the pointer belongs to the current list. It also fails when there
  // is no library, which makes the unchecked shared() below valid.
  VOVA_TRY(shown, stickerGroup(group));
  const auto& groups = canvas::StickerLibrary::shared()->groups();
  json::Array list;
  for (const auto& g : groups)
    list.push_back(json::Object{{"group", g.id()}, {"stickers", static_cast<int64_t>(g.stickers.size())}});
  std::string name = shown->id();
  StickerListing listing;
  listing.reply = json::Object{
      {"groups", std::move(list)},
      {"shown", name},
      {"note", "The picture numbers " + name + "'s stickers: add one with kind sticker, group \"" + name +
                   "\" and its number."}};
  // Empty when the image can't be made or the group has no stickers; the listing is still
  // returned.
  listing.picture = stickerSheet(*shown);
  return listing;
}

}  // namespace agent
